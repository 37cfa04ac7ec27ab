// g_minimap: the minimap cache, its file and image import.
#include "bindings/clientbindings.h"
#include "game/map/minimap.h"
#include "script/luabinder.h"
#include "script/luavaluecasts_game.h"
#include "script/luavaluecasts_records.h"

namespace clientbindings {

// Creates the script table g_minimap and then fills it with calls on the one global Minimap
// object. The table comes first because the bindings add to it; images and Qxmm files each have a
// load key and a save key.
void registerMinimapTable()
{
    g_lua.registerGlobalTable("g_minimap");
    g_lua.bindSingletonFunction("g_minimap", "clean", &Minimap::clean, &g_minimap);
    g_lua.bindSingletonFunction("g_minimap", "loadImage", &Minimap::loadImage, &g_minimap);
    g_lua.bindSingletonFunction("g_minimap", "saveImage", &Minimap::saveImage, &g_minimap);
    g_lua.bindSingletonFunction("g_minimap", "loadQxmm", &Minimap::loadQxmm, &g_minimap);
    g_lua.bindSingletonFunction("g_minimap", "saveQxmm", &Minimap::saveQxmm, &g_minimap);
}

} // namespace clientbindings
