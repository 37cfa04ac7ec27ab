// g_satelliteMap: the index of pre-rendered satellite and minimap chunks.
#include "bindings/clientbindings.h"
#include "game/map/satellitemap.h"
#include "script/luabinder.h"

namespace clientbindings {

// Creates the script table g_satelliteMap, then binds loading, clearing and chunk queries to the
// one global SatelliteMap object, whose state all these calls share.
void registerSatelliteMapTable()
{
    g_lua.registerGlobalTable("g_satelliteMap");
    g_lua.bindSingletonFunction("g_satelliteMap", "loadDirectory", &SatelliteMap::loadDirectory, &g_satelliteMap);
    g_lua.bindSingletonFunction("g_satelliteMap", "loadFloors", &SatelliteMap::loadFloors, &g_satelliteMap);
    g_lua.bindSingletonFunction("g_satelliteMap", "clear", &SatelliteMap::clear, &g_satelliteMap);
    g_lua.bindSingletonFunction("g_satelliteMap", "hasChunksForFloor", &SatelliteMap::hasChunksForFloor,
                                &g_satelliteMap);
    g_lua.bindSingletonFunction("g_satelliteMap", "hasChunksForView", &SatelliteMap::hasChunksForView,
                                &g_satelliteMap);
    // Minimap chunks have a query of their own, apart from hasChunksForFloor. Only the floor query
    // has such a twin here; hasChunksForView has none.
    g_lua.bindSingletonFunction("g_satelliteMap", "hasMinimapChunksForFloor", &SatelliteMap::hasMinimapChunksForFloor,
                                &g_satelliteMap);
}

} // namespace clientbindings
