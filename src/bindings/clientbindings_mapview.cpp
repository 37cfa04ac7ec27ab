// The script functions of what the map view draws for tiles: a square's text, its
// countdown and its fill colour.
#include "bindings/clientbindings.h"
#include "game/map/tile.h"
#include "script/luabinder.h"
#include "script/luainterface.h"
#include "script/luavaluecasts.h"

namespace clientbindings {

void registerTileDrawFunctions()
{
    g_lua.bindClassMemberFunction<Tile>("setText", &Tile::setText);
    g_lua.bindClassMemberFunction<Tile>("getText", &Tile::getText);
    g_lua.bindClassMemberFunction<Tile>("setTimer", &Tile::setTimer);
    g_lua.bindClassMemberFunction<Tile>("getTimer", &Tile::getTimer);
    g_lua.bindClassMemberFunction<Tile>("setFill", &Tile::setFill);
}

} // namespace clientbindings
