#include "bindings/clientbindings.h"

#include "game/session/client.h"

// The order is part of the interface: every table is created before its functions
// and every class is registered after its script base. A family that is not built
// yet keeps its place as a comment; it joins by turning its line into the call.
void Client::registerLuaFunctions()
{
    using namespace clientbindings;

    registerThingsTable();
    registerThingsAssetFunctions();
    registerSpritesTable();
    registerSpriteAppearancesTable();

    registerViewportEdgeFunctions();

    registerMapTable();
    registerMapQueryFunctions();
    registerMinimapTable();
    registerSatelliteMapTable();
    registerGameTable();
    registerGameSessionFunctions();
    registerGameActionFunctions();
    registerGameWindowFunctions();
    registerGameConfigTable();
    registerClientTable();
    registerAttachedEffectsTable();
    registerPaperdollsTable();

    registerOutfitColorFunction();
    registerPositionFunctions();

    registerProtocolGameClass();
    registerContainerClass();
    registerAttachableObjectClass();
    registerThingClass();
    registerCreatureClass();
    registerThingTypeClass();
    registerThingTypeMembers();
    registerItemClass();
    registerEffectClass();
    registerMissileClass();
    registerAttachedEffectClass();
    registerPaperdollClass();
    registerStaticTextClass();
    registerAnimatedTextClass();
    registerPlayerClasses();
    registerLocalPlayerClass();
    registerTileClass();
    registerTileDrawFunctions();
    registerUIItemClass();
    registerUIEffectClass();
    registerUIMissileClass();
    registerUISpriteClass();
    registerUICreatureClass();
    registerUIMapClass();

    registerSoundsDebugSnapshot();

    registerUIMinimapClass();
    registerUIProgressRectClass();
    registerUIGraphClass();
    registerUIMapAnchorLayoutClass();
}
