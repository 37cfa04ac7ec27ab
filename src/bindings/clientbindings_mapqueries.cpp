// The g_map searches: spectators, every path within a number of steps, items by id
// and the minimap colour of a square.
#include "bindings/clientbindings.h"
#include "game/map/map.h"
#include "game/things/creature.h"
#include "game/things/item.h"
#include "script/luabinder.h"
#include "script/luavaluecasts_game.h"
#include "script/luavaluecasts_records.h"

namespace {
// Items by square, handed to scripts as a table keyed by position tables.
struct ItemsBySquare
{
    absl::flat_hash_map<Position, ItemPtr, Position::Hasher> items;
};

// Found by argument-dependent lookup from the binder.
int luavalue_push(const ItemsBySquare& found)
{
    return luabinder::push_map(found.items);
}
} // namespace

namespace clientbindings {

void registerMapQueryFunctions()
{
    g_lua.bindSingletonFunction("g_map", "getSpectators", &Map::getSpectators, &g_map);
    g_lua.bindSingletonFunction("g_map", "getSpectatorsInRange", &Map::getSpectatorsInRange, &g_map);
    g_lua.bindSingletonFunction("g_map", "getSpectatorsInRangeEx", &Map::getSpectatorsInRangeEx, &g_map);
    g_lua.bindSingletonFunction("g_map", "getSpectatorsByPattern", &Map::getSpectatorsByPattern, &g_map);
    g_lua.bindSingletonFunction("g_map", "findItemsById", luabinder::bind_fun([](uint16_t id, uint32_t max) {
                                    return ItemsBySquare{g_map.findItemsById(id, max)};
                                }));
    g_lua.bindSingletonFunction("g_map", "getMinimapColor", &Map::getMinimapColor, &g_map);
    g_lua.bindSingletonFunction("g_map", "findEveryPath", &Map::findEveryPath, &g_map);
}

} // namespace clientbindings
