// g_game's versions and features, g_gameConfig, g_client, and the global functions
// of the game map's viewport edge and of outfit colours.
#include "bindings/clientbindings.h"
#include "game/session/client.h"
#include "game/session/game.h"
#include "game/session/gameconfig.h"
#include "game/things/outfit.h"
#include "script/luabinder.h"

namespace clientbindings {

// Registers the script side of the session: two viewport switches and a colour function as plain
// globals, and the tables g_game, g_gameConfig and g_client, each tied to one global C++ object.
// Every table is registered before its keys are bound. The functions here do not call each other,
// but registerGameTable must run before registerGameWindowFunctions, which adds to the same g_game
// table.
void registerViewportEdgeFunctions()
{
    // A global function has no object argument in its binding, so a lambda supplies g_client. It
    // captures nothing and reaches the global object when the script calls it.
    g_lua.bindGlobalFunction("setDrawViewportEdge", [](bool enable) { g_client.setDrawViewportEdge(enable); });
    g_lua.bindGlobalFunction("isDrawingViewportEdge", [] { return g_client.isDrawingViewportEdge(); });
}

// Creates g_game and binds the version and feature keys. Later additions to the table must not
// reuse one of these keys, as a Lua table keeps a single value for each.
void registerGameTable()
{
    g_lua.registerGlobalTable("g_game");
    g_lua.bindSingletonFunction("g_game", "setProtocolVersion", &Game::setProtocolVersion, &g_game);
    g_lua.bindSingletonFunction("g_game", "getProtocolVersion", &Game::getProtocolVersion, &g_game);
    g_lua.bindSingletonFunction("g_game", "setClientVersion", &Game::setClientVersion, &g_game);
    g_lua.bindSingletonFunction("g_game", "getClientVersion", &Game::getClientVersion, &g_game);
    g_lua.bindSingletonFunction("g_game", "isUsingProtobuf", &Game::isUsingProtobuf, &g_game);
    g_lua.bindSingletonFunction("g_game", "setCustomOs", &Game::setCustomOs, &g_game);
    g_lua.bindSingletonFunction("g_game", "getOs", &Game::getOs, &g_game);
    g_lua.bindSingletonFunction("g_game", "getFeature", &Game::getFeature, &g_game);
    // Takes its place beside enableFeature and disableFeature as a separate member, so a change to
    // how features are stored has to cover all three entry points.
    g_lua.bindSingletonFunction("g_game", "setFeature", &Game::setFeature, &g_game);
    g_lua.bindSingletonFunction("g_game", "enableFeature", &Game::enableFeature, &g_game);
    g_lua.bindSingletonFunction("g_game", "disableFeature", &Game::disableFeature, &g_game);
}

// Exposes the configuration mostly for reading: apart from loadFonts and setLastSupportedVersion,
// the keys are getters.
void registerGameConfigTable()
{
    g_lua.registerGlobalTable("g_gameConfig");
    g_lua.bindSingletonFunction("g_gameConfig", "loadFonts", &GameConfig::loadFonts, &g_gameConfig);
    g_lua.bindSingletonFunction("g_gameConfig", "getSpriteSize", &GameConfig::getSpriteSize, &g_gameConfig);
    g_lua.bindSingletonFunction("g_gameConfig", "isDrawingInformationByWidget",
                                &GameConfig::isDrawingInformationByWidget, &g_gameConfig);
    g_lua.bindSingletonFunction("g_gameConfig", "isAdjustCreatureInformationBasedCropSize",
                                &GameConfig::isAdjustCreatureInformationBasedCropSize, &g_gameConfig);
    g_lua.bindSingletonFunction("g_gameConfig", "isUseCropSizeForUIDraw", &GameConfig::isUseCropSizeForUIDraw,
                                &g_gameConfig);
    g_lua.bindSingletonFunction("g_gameConfig", "isExtendedViewUI", &GameConfig::isExtendedViewUI, &g_gameConfig);
    g_lua.bindSingletonFunction("g_gameConfig", "getShieldBlinkTicks", &GameConfig::getShieldBlinkTicks, &g_gameConfig);
    g_lua.bindSingletonFunction("g_gameConfig", "getCreatureNameFontName", &GameConfig::getCreatureNameFontName,
                                &g_gameConfig);
    g_lua.bindSingletonFunction("g_gameConfig", "getAnimatedTextFontName", &GameConfig::getAnimatedTextFontName,
                                &g_gameConfig);
    g_lua.bindSingletonFunction("g_gameConfig", "getStaticTextFontName", &GameConfig::getStaticTextFontName,
                                &g_gameConfig);
    g_lua.bindSingletonFunction("g_gameConfig", "getWidgetTextFontName", &GameConfig::getWidgetTextFontName,
                                &g_gameConfig);
    g_lua.bindSingletonFunction("g_gameConfig", "setLastSupportedVersion", &GameConfig::setLastSupportedVersion,
                                &g_gameConfig);
}

// Binds opacity setters alone, with no getters. The viewport edge switch also acts on g_client but
// is a global function, so it is not found as a key of this table.
void registerClientTable()
{
    g_lua.registerGlobalTable("g_client");
    g_lua.bindSingletonFunction("g_client", "setEffectAlpha", &Client::setEffectAlpha, &g_client);
    g_lua.bindSingletonFunction("g_client", "setOwnSpellEffectAlpha", &Client::setOwnSpellEffectAlpha, &g_client);
    g_lua.bindSingletonFunction("g_client", "setOtherPlayerSpellEffectAlpha", &Client::setOtherPlayerSpellEffectAlpha,
                                &g_client);
    g_lua.bindSingletonFunction("g_client", "setCreatureSpellEffectAlpha", &Client::setCreatureSpellEffectAlpha,
                                &g_client);
    g_lua.bindSingletonFunction("g_client", "setBossAreaCreatureEffectAlpha", &Client::setBossAreaCreatureEffectAlpha,
                                &g_client);
    g_lua.bindSingletonFunction("g_client", "setMissileAlpha", &Client::setMissileAlpha, &g_client);
}

void registerOutfitColorFunction()
{
    // getOutfitColor is a free function, so its address is enough and no lambda or object is
    // needed.
    g_lua.bindGlobalFunction("getOutfitColor", &getOutfitColor);
}

} // namespace clientbindings
