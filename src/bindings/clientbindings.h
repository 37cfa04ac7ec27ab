#pragma once
// The client's script API (the game layer), one function per table or class family,
// called in registration order by Client::registerLuaFunctions (main thread, once,
// after the framework's API and before the game configuration is read). Each family
// lives in its own clientbindings_*.cpp; a family joins by defining its function
// there and adding its one call at its place in clientbindings.cpp.
namespace clientbindings {

// Service tables: data stores. g_things is created with its thing-type file
// functions; the asset-directory, static-data and override functions join it.
void registerThingsTable();
void registerThingsAssetFunctions();
void registerSpritesTable();
void registerSpriteAppearancesTable();

// Global functions of the game map's viewport edge.
void registerViewportEdgeFunctions();

// Service tables: world, session, configuration, hooks, registries.
void registerMapTable();
// The g_map searches, bound into the table made above.
void registerMapQueryFunctions();
void registerMinimapTable();
void registerSatelliteMapTable();
// Creates g_game and binds its version and feature functions.
void registerGameTable();
// The other g_game families, each bound into the table made above.
void registerGameSessionFunctions();
void registerGameActionFunctions();
void registerGameWindowFunctions();
void registerGameConfigTable();
void registerClientTable();
void registerAttachedEffectsTable();
void registerPaperdollsTable();

// Global functions: outfit colours, then angles and directions between positions.
void registerOutfitColorFunction();
void registerPositionFunctions();

// Classes, each after its script base.
void registerProtocolGameClass();
void registerContainerClass();
void registerAttachableObjectClass();
void registerThingClass();
void registerCreatureClass();
void registerThingTypeClass();
void registerThingTypeMembers();
void registerItemClass();
void registerEffectClass();
void registerMissileClass();
void registerAttachedEffectClass();
void registerPaperdollClass();
void registerStaticTextClass();
void registerAnimatedTextClass();
void registerPlayerClasses(); // Player, Npc, Monster
void registerLocalPlayerClass();
void registerTileClass();
// The Tile functions of texts, timers and fills (bound into the class made above).
void registerTileDrawFunctions();
void registerUIItemClass();
void registerUIEffectClass();
void registerUIMissileClass();
void registerUISpriteClass();
void registerUICreatureClass();
void registerUIMapClass();

// The one function the client adds to the framework's g_sounds.
void registerSoundsDebugSnapshot();

void registerUIMinimapClass();
void registerUIProgressRectClass();
void registerUIGraphClass();
void registerUIMapAnchorLayoutClass();

} // namespace clientbindings
