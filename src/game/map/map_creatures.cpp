// What the map does for creatures on the move and for the floating texts over it.
#include "game/map/map.h"

#include "graphics/drawpool.h"
#include "graphics/drawpoolmanager.h"

void Map::notifyCameraMove()
{
    for (const DrawPoolType type : {DrawPoolType::CREATURE_INFORMATION, DrawPoolType::FOREGROUND_MAP})
        if (DrawPool* pool = g_drawPools.get(type))
            pool->repaint();
}
