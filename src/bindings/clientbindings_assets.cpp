// The g_things functions of the asset directory, the static data and the per-type
// overrides.
#include "bindings/clientbindings.h"
#include "game/things/thingtypemanager.h"
#include "script/luabinder.h"
#include "script/luavaluecasts_bestiary.h"
#include "script/luavaluecasts_game.h"

namespace clientbindings {

// Adds to the g_things table and does not create it, so registerThingsTable has to run first, as
// Client::registerLuaFunctions does. Each entry pairs a method with the address of the global
// g_things, so scripts call these functions on the table and never pass an object. The quoted
// names are what scripts depend on: renaming a C++ method leaves them working as long as the
// string stays.
void registerThingsAssetFunctions()
{
    g_lua.bindSingletonFunction("g_things", "loadAppearances", &ThingTypeManager::loadAppearances, &g_things);
    g_lua.bindSingletonFunction("g_things", "loadStaticData", &ThingTypeManager::loadStaticData, &g_things);
    g_lua.bindSingletonFunction("g_things", "resolveProficienciesFile", &ThingTypeManager::resolveProficienciesFile,
                                &g_things);
    g_lua.bindSingletonFunction("g_things", "getProficienciesFile", &ThingTypeManager::getProficienciesFile,
                                &g_things);
    // This and the race look-ups below hand their results to scripts, so a change of a return type
    // also needs a matching conversion to a script value.
    g_lua.bindSingletonFunction("g_things", "getProficiencyThings", &ThingTypeManager::getProficiencyThings,
                                &g_things);
    g_lua.bindSingletonFunction("g_things", "getRaceData", &ThingTypeManager::getRaceData, &g_things);
    g_lua.bindSingletonFunction("g_things", "getRacesByName", &ThingTypeManager::getRacesByName, &g_things);
    g_lua.bindSingletonFunction("g_things", "getCyclopediaItemName", &ThingTypeManager::getCyclopediaItemName,
                                &g_things);
    g_lua.bindSingletonFunction("g_things", "loadQxml", &ThingTypeManager::loadQxml, &g_things);
}

} // namespace clientbindings
