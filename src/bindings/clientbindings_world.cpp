// g_map and the classes of the world it holds: Thing, Item, Effect, Missile,
// StaticText and Tile.
#include <memory>

#include "bindings/clientbindings.h"
#include "game/map/map.h"
#include "game/map/tile.h"
#include "game/things/container.h"
#include "game/things/creature.h"
#include "game/things/effect.h"
#include "game/things/item.h"
#include "game/things/missile.h"
#include "game/things/statictext.h"
#include "script/luabinder.h"
#include "script/luavaluecasts_game.h"
#include "script/luavaluecasts_records.h"

namespace clientbindings {

// Path finding, spectators, item search and the minimap colour join g_map with
// their queries; animated texts with the creatures.
void registerMapTable()
{
    // Creates the table that the lines below fill. Nearly all of them carry the address of g_map,
    // so scripts write g_map.getTile(...) with a dot and can never direct a call at another map.
    g_lua.registerGlobalTable("g_map");
    g_lua.bindSingletonFunction("g_map", "isLookPossible", &Map::isLookPossible, &g_map);
    g_lua.bindSingletonFunction("g_map", "addThing", &Map::addThing, &g_map);
    g_lua.bindSingletonFunction("g_map", "addStaticText", &Map::addStaticText, &g_map);
    g_lua.bindSingletonFunction("g_map", "getThing", &Map::getThing, &g_map);
    g_lua.bindSingletonFunction("g_map", "removeThingByPos", &Map::removeThingByPos, &g_map);
    g_lua.bindSingletonFunction("g_map", "removeThing", &Map::removeThing, &g_map);
    g_lua.bindSingletonFunction("g_map", "removeThingColor", &Map::removeThingColor, &g_map);
    g_lua.bindSingletonFunction("g_map", "colorizeThing", &Map::colorizeThing, &g_map);
    g_lua.bindSingletonFunction("g_map", "clean", &Map::clean, &g_map);
    g_lua.bindSingletonFunction("g_map", "cleanTile", &Map::cleanTile, &g_map);
    g_lua.bindSingletonFunction("g_map", "cleanTexts", &Map::cleanTexts, &g_map);
    g_lua.bindSingletonFunction("g_map", "getTile", &Map::getTile, &g_map);
    g_lua.bindSingletonFunction("g_map", "getTiles", &Map::getTiles, &g_map);
    // The count comes from a static function of Tile, so there is no Map method to point at and no
    // instance to pass. The lambda is wrapped by bind_fun into a ready-made Lua function, which is
    // why this line has no trailing &g_map like its neighbours.
    g_lua.bindSingletonFunction("g_map", "getLiveTileCount", luabinder::bind_fun([] { return Tile::getLiveCount(); }));
    g_lua.bindSingletonFunction("g_map", "setCentralPosition", &Map::setCentralPosition, &g_map);
    g_lua.bindSingletonFunction("g_map", "getCentralPosition", &Map::getCentralPosition, &g_map);
    g_lua.bindSingletonFunction("g_map", "getCreatureById", &Map::getCreatureById, &g_map);
    g_lua.bindSingletonFunction("g_map", "removeCreatureById", &Map::removeCreatureById, &g_map);
    g_lua.bindSingletonFunction("g_map", "createTile", &Map::createTile, &g_map);
    // Width and height are set by separate calls but read back together through getSize, so a
    // script that changes both passes through a state where only one of them is new.
    g_lua.bindSingletonFunction("g_map", "setWidth", &Map::setWidth, &g_map);
    g_lua.bindSingletonFunction("g_map", "setHeight", &Map::setHeight, &g_map);
    g_lua.bindSingletonFunction("g_map", "getSize", &Map::getSize, &g_map);
    // Beginning and ending are two independent calls. Nothing in the binding ends ghost mode for a
    // script that fails in between, so the script itself has to reach endGhostMode on each of its
    // paths.
    g_lua.bindSingletonFunction("g_map", "beginGhostMode", &Map::beginGhostMode, &g_map);
    g_lua.bindSingletonFunction("g_map", "endGhostMode", &Map::endGhostMode, &g_map);
    g_lua.bindSingletonFunction("g_map", "setFloatingEffect", &Map::setFloatingEffect, &g_map);
    g_lua.bindSingletonFunction("g_map", "isDrawingFloatingEffects", &Map::isDrawingFloatingEffects, &g_map);
    g_lua.bindSingletonFunction("g_map", "isSightClear", &Map::isSightClear, &g_map);
    g_lua.bindSingletonFunction("g_map", "findPath", &Map::findPath, &g_map);
}

// The common base of Item, Effect and Missile below, so it has to be registered before them, and
// AttachableObject before it. No create function is bound here: scripts get their things from the
// create functions of the derived classes or from calls that return existing ones. What is bound
// here is meant to reach each derived class by inheritance, so a name added or removed affects all
// of them.
void registerThingClass()
{
    g_lua.registerClass<Thing, AttachableObject>("Thing");
    g_lua.bindClassMemberFunction<Thing>("setId", &Thing::setId);
    g_lua.bindClassMemberFunction<Thing>("setShader", &Thing::setShader);
    g_lua.bindClassMemberFunction<Thing>("setPosition", &Thing::setPosition);
    g_lua.bindClassMemberFunction<Thing>("getId", &Thing::getId);
    g_lua.bindClassMemberFunction<Thing>("getTile", &Thing::getTile);
    g_lua.bindClassMemberFunction<Thing>("getPosition", &Thing::getPosition);
    // The thing reports its own place in the stack here; Tile offers getThingStackPos for asking
    // from the tile's side.
    g_lua.bindClassMemberFunction<Thing>("getStackPos", &Thing::getStackPos);
    g_lua.bindClassMemberFunction<Thing>("getStackPriority", &Thing::getStackPriority);
    g_lua.bindClassMemberFunction<Thing>("getParentContainer", &Thing::getParentContainer);
    g_lua.bindClassMemberFunction<Thing>("getExactSize", &Thing::getExactSize);
    g_lua.bindClassMemberFunction<Thing>("setMarked", &Thing::setMarked);
    g_lua.bindClassMemberFunction<Thing>("isMarked", &Thing::isMarked);
    g_lua.bindClassMemberFunction<Thing>("setHighlight", &Thing::setHighlight);
    g_lua.bindClassMemberFunction<Thing>("isHighlighted", &Thing::isHighlighted);
    g_lua.bindClassMemberFunction<Thing>("setAnimate", &Thing::setAnimate);
    g_lua.bindClassMemberFunction<Thing>("canAnimate", &Thing::canAnimate);
    g_lua.bindClassMemberFunction<Thing>("getScaleFactor", &Thing::getScaleFactor);
    g_lua.bindClassMemberFunction<Thing>("setScaleFactor", &Thing::setScaleFactor);
    // The accessors from here to getClassification share their names with ThingType's, so a script
    // can ask a thing directly without first fetching its type. Several of them are bound once
    // more on Item.
    g_lua.bindClassMemberFunction<Thing>("getMarketData", &Thing::getMarketData);
    g_lua.bindClassMemberFunction<Thing>("getNpcSaleData", &Thing::getNpcSaleData);
    g_lua.bindClassMemberFunction<Thing>("getMeanPrice", &Thing::getMeanPrice);
    g_lua.bindClassMemberFunction<Thing>("getCyclopediaType", &Thing::getCyclopediaType);
    g_lua.bindClassMemberFunction<Thing>("getProficiencyId", &Thing::getProficiencyId);
    g_lua.bindClassMemberFunction<Thing>("getDefaultAction", &Thing::getDefaultAction);
    g_lua.bindClassMemberFunction<Thing>("getClassification", &Thing::getClassification);
    // These kind tests sit on the base class so that a script holding some Thing, for example one
    // returned by a tile, can find out what it is before calling a member that only a derived
    // class has.
    g_lua.bindClassMemberFunction<Thing>("isItem", &Thing::isItem);
    g_lua.bindClassMemberFunction<Thing>("isMonster", &Thing::isMonster);
    g_lua.bindClassMemberFunction<Thing>("isNpc", &Thing::isNpc);
    g_lua.bindClassMemberFunction<Thing>("isCreature", &Thing::isCreature);
    g_lua.bindClassMemberFunction<Thing>("isEffect", &Thing::isEffect);
    g_lua.bindClassMemberFunction<Thing>("isMissile", &Thing::isMissile);
    g_lua.bindClassMemberFunction<Thing>("isPlayer", &Thing::isPlayer);
    g_lua.bindClassMemberFunction<Thing>("isLocalPlayer", &Thing::isLocalPlayer);
    // From here on the names repeat a selection of ThingType's flags, not the full set:
    // isHookSouth is here, for instance, while isHookEast is bound on ThingType alone. A flag
    // added to ThingType does not appear on things until it gets a line here as well.
    g_lua.bindClassMemberFunction<Thing>("isGround", &Thing::isGround);
    g_lua.bindClassMemberFunction<Thing>("isGroundBorder", &Thing::isGroundBorder);
    g_lua.bindClassMemberFunction<Thing>("isOnBottom", &Thing::isOnBottom);
    g_lua.bindClassMemberFunction<Thing>("isOnTop", &Thing::isOnTop);
    g_lua.bindClassMemberFunction<Thing>("isContainer", &Thing::isContainer);
    g_lua.bindClassMemberFunction<Thing>("isForceUse", &Thing::isForceUse);
    g_lua.bindClassMemberFunction<Thing>("isMultiUse", &Thing::isMultiUse);
    g_lua.bindClassMemberFunction<Thing>("isRotateable", &Thing::isRotateable);
    g_lua.bindClassMemberFunction<Thing>("isNotMoveable", &Thing::isNotMoveable);
    g_lua.bindClassMemberFunction<Thing>("isPickupable", &Thing::isPickupable);
    g_lua.bindClassMemberFunction<Thing>("isIgnoreLook", &Thing::isIgnoreLook);
    g_lua.bindClassMemberFunction<Thing>("isStackable", &Thing::isStackable);
    g_lua.bindClassMemberFunction<Thing>("isHookSouth", &Thing::isHookSouth);
    g_lua.bindClassMemberFunction<Thing>("isTranslucent", &Thing::isTranslucent);
    g_lua.bindClassMemberFunction<Thing>("isFullGround", &Thing::isFullGround);
    g_lua.bindClassMemberFunction<Thing>("isMarketable", &Thing::isMarketable);
    g_lua.bindClassMemberFunction<Thing>("isUsable", &Thing::isUsable);
    g_lua.bindClassMemberFunction<Thing>("isWrapable", &Thing::isWrapable);
    g_lua.bindClassMemberFunction<Thing>("isUnwrapable", &Thing::isUnwrapable);
    g_lua.bindClassMemberFunction<Thing>("isTopEffect", &Thing::isTopEffect);
    g_lua.bindClassMemberFunction<Thing>("isLyingCorpse", &Thing::isLyingCorpse);
    g_lua.bindClassMemberFunction<Thing>("isAmmo", &Thing::isAmmo);
    g_lua.bindClassMemberFunction<Thing>("hasExpireStop", &Thing::hasExpireStop);
    // The o is lower case here, while Item and ThingType bind hasWearOut. Lua tells the two apart,
    // so an item answers to both names, the inherited one through Thing's method and the other
    // through Item's own.
    g_lua.bindClassMemberFunction<Thing>("hasWearout", &Thing::hasWearout);
}

// Adds what is particular to items to the members inherited from Thing. Some lines bind a Thing
// method again under the name it already has on the base, so a renamed or removed accessor has to
// be changed in both places.
void registerItemClass()
{
    g_lua.registerClass<Item, Thing>("Item");
    // Item brings its own factory, so the signature of Item::create decides which arguments
    // scripts pass. Effect and Missile have a lambda without parameters in this place.
    g_lua.bindClassStaticFunction<Item>("create", &Item::create);
    g_lua.bindClassMemberFunction<Item>("clone", &Item::clone);
    g_lua.bindClassMemberFunction<Item>("setCount", &Item::setCount);
    g_lua.bindClassMemberFunction<Item>("setTooltip", &Item::setTooltip);
    g_lua.bindClassMemberFunction<Item>("setTier", &Item::setTier);
    g_lua.bindClassMemberFunction<Item>("getCount", &Item::getCount);
    g_lua.bindClassMemberFunction<Item>("getSubType", &Item::getSubType);
    g_lua.bindClassMemberFunction<Item>("getCountOrSubType", &Item::getCountOrSubType);
    // The method is declared in Thing, so its pointer has Thing's type even if written as
    // &Item::getMeanPrice; naming Thing makes that visible. If such a method is virtual, a call
    // through the pointer still runs the override of the actual object.
    g_lua.bindClassMemberFunction<Item>("getMeanPrice", &Thing::getMeanPrice);
    g_lua.bindClassMemberFunction<Item>("getClothSlot", &Item::getClothSlot);
    g_lua.bindClassMemberFunction<Item>("getId", &Thing::getId);
    g_lua.bindClassMemberFunction<Item>("getDurationTime", &Item::getDurationTime);
    g_lua.bindClassMemberFunction<Item>("getCharges", &Item::getCharges);
    g_lua.bindClassMemberFunction<Item>("getCyclopediaType", &Thing::getCyclopediaType);
    g_lua.bindClassMemberFunction<Item>("getProficiencyId", &Thing::getProficiencyId);
    g_lua.bindClassMemberFunction<Item>("getWeaponType", &Item::getWeaponType);
    g_lua.bindClassMemberFunction<Item>("getMinimumLevel", &Item::getMinimumLevel);
    g_lua.bindClassMemberFunction<Item>("getImbueSlots", &Item::getImbueSlots);
    g_lua.bindClassMemberFunction<Item>("getTooltip", &Item::getTooltip);
    g_lua.bindClassMemberFunction<Item>("getTier", &Item::getTier);
    g_lua.bindClassMemberFunction<Item>("isStackable", &Thing::isStackable);
    g_lua.bindClassMemberFunction<Item>("isMarketable", &Thing::isMarketable);
    // This method and isDualWield below belong to Thing in C++ but are not bound on the Thing
    // class above. Scripts therefore reach them on items, not on effects or missiles.
    g_lua.bindClassMemberFunction<Item>("isFluidContainer", &Thing::isFluidContainer);
    g_lua.bindClassMemberFunction<Item>("hasWearOut", &Item::hasWearOut);
    g_lua.bindClassMemberFunction<Item>("hasClockExpire", &Item::hasClockExpire);
    g_lua.bindClassMemberFunction<Item>("hasExpire", &Item::hasExpire);
    g_lua.bindClassMemberFunction<Item>("hasExpireStop", &Thing::hasExpireStop);
    g_lua.bindClassMemberFunction<Item>("isDualWield", &Thing::isDualWield);
    g_lua.bindClassMemberFunction<Item>("getMarketData", &Thing::getMarketData);
    g_lua.bindClassMemberFunction<Item>("getNpcSaleData", &Thing::getNpcSaleData);
    g_lua.bindClassMemberFunction<Item>("getRestrictVocation", &Item::getRestrictVocation);
}

// The create function takes no arguments and returns a default-constructed effect, so the script
// gives it an id afterwards: local e = Effect.create(), then e:setId(10). The object is held by a
// shared_ptr and lives as long as the script or some other owner keeps a reference to it.
void registerEffectClass()
{
    g_lua.registerClass<Effect, Thing>("Effect");
    g_lua.bindClassStaticFunction<Effect>("create", [] { return std::make_shared<Effect>(); });
    g_lua.bindClassMemberFunction<Effect>("setId", &Thing::setId);
    g_lua.bindClassMemberFunction<Effect>("setPermanent", &Effect::setPermanent);
    g_lua.bindClassMemberFunction<Effect>("isPermanent", &Effect::isPermanent);
}

// Follows the same pattern as Effect: create an empty object first, then set the id and, through
// setPath, the path. These are separate calls, so a script should finish them before handing the
// missile to the map.
void registerMissileClass()
{
    g_lua.registerClass<Missile, Thing>("Missile");
    g_lua.bindClassStaticFunction<Missile>("create", [] { return std::make_shared<Missile>(); });
    g_lua.bindClassMemberFunction<Missile>("setId", &Thing::setId);
    g_lua.bindClassMemberFunction<Missile>("setPath", &Missile::setPath);
}

// No base is named, unlike Effect and Missile, so Thing's members such as setId and setPosition do
// not come with this class. It also has its own way into the map, g_map.addStaticText, beside the
// addThing used for things.
void registerStaticTextClass()
{
    g_lua.registerClass<StaticText>("StaticText");
    g_lua.bindClassStaticFunction<StaticText>("create", [] { return std::make_shared<StaticText>(); });
    g_lua.bindClassMemberFunction<StaticText>("addMessage", &StaticText::addMessage);
    g_lua.bindClassMemberFunction<StaticText>("setText", &StaticText::setText);
    g_lua.bindClassMemberFunction<StaticText>("setFont", &StaticText::setFont);
    g_lua.bindClassMemberFunction<StaticText>("setColor", &StaticText::setColor);
    g_lua.bindClassMemberFunction<StaticText>("getColor", &StaticText::getColor);
}

// The text, timer and fill functions join with the tile texts.
void registerTileClass()
{
    // AttachableObject is named as the base and has to be registered earlier. There is no create
    // function, because tiles belong to the map: scripts obtain them through g_map, for example
    // with getTile, and then call these members on the result.
    g_lua.registerClass<Tile, AttachableObject>("Tile");
    g_lua.bindClassMemberFunction<Tile>("clean", &Tile::clean);
    g_lua.bindClassMemberFunction<Tile>("addThing", &Tile::addThing);
    g_lua.bindClassMemberFunction<Tile>("getThing", &Tile::getThing);
    g_lua.bindClassMemberFunction<Tile>("getThings", &Tile::getThings);
    g_lua.bindClassMemberFunction<Tile>("getItems", &Tile::getItems);
    g_lua.bindClassMemberFunction<Tile>("getThingStackPos", &Tile::getThingStackPos);
    g_lua.bindClassMemberFunction<Tile>("getThingCount", &Tile::getThingCount);
    // The getTop functions are separate queries for separate purposes, such as looking, using and
    // moving, and can pick different things from one stack. A script should call the one that fits
    // its action and not reuse the result of another.
    g_lua.bindClassMemberFunction<Tile>("getTopThing", &Tile::getTopThing);
    g_lua.bindClassMemberFunction<Tile>("removeThing", &Tile::removeThing);
    g_lua.bindClassMemberFunction<Tile>("getTopLookThing", &Tile::getTopLookThing);
    g_lua.bindClassMemberFunction<Tile>("getTopUseThing", &Tile::getTopUseThing);
    g_lua.bindClassMemberFunction<Tile>("getTopCreature", &Tile::getTopCreature);
    g_lua.bindClassMemberFunction<Tile>("getTopMoveThing", &Tile::getTopMoveThing);
    g_lua.bindClassMemberFunction<Tile>("getTopMultiUseThing", &Tile::getTopMultiUseThing);
    g_lua.bindClassMemberFunction<Tile>("getPosition", &Tile::getPosition);
    g_lua.bindClassMemberFunction<Tile>("getCreatures", &Tile::getCreatures);
    g_lua.bindClassMemberFunction<Tile>("getGround", &Tile::getGround);
    // Tile names this test in the positive, while ThingType has isNotWalkable; the same holds for
    // isPathable and isNotPathable. Code moved from a type to its tile has to drop or add a
    // negation.
    g_lua.bindClassMemberFunction<Tile>("isWalkable", &Tile::isWalkable);
    g_lua.bindClassMemberFunction<Tile>("isFullGround", &Tile::isFullGround);
    g_lua.bindClassMemberFunction<Tile>("isFullyOpaque", &Tile::isFullyOpaque);
    g_lua.bindClassMemberFunction<Tile>("isLookPossible", &Tile::isLookPossible);
    g_lua.bindClassMemberFunction<Tile>("hasCreatures", &Tile::hasCreatures);
    g_lua.bindClassMemberFunction<Tile>("isEmpty", &Tile::isEmpty);
    g_lua.bindClassMemberFunction<Tile>("isClickable", &Tile::isClickable);
    g_lua.bindClassMemberFunction<Tile>("isPathable", &Tile::isPathable);
    g_lua.bindClassMemberFunction<Tile>("select", &Tile::select);
    g_lua.bindClassMemberFunction<Tile>("unselect", &Tile::unselect);
    g_lua.bindClassMemberFunction<Tile>("isSelected", &Tile::isSelected);
    // This and hasFloorChange exist on ThingType too, but not on Thing, so a script asks either
    // the whole tile or a single type.
    g_lua.bindClassMemberFunction<Tile>("hasElevation", &Tile::hasElevation);
    g_lua.bindClassMemberFunction<Tile>("hasFloorChange", &Tile::hasFloorChange);
    g_lua.bindClassMemberFunction<Tile>("canShoot", &Tile::canShoot);
    // Two distinct tests, this one and isCompletelyCovered; they are bound to different methods
    // and cannot stand in for each other.
    g_lua.bindClassMemberFunction<Tile>("isCovered", &Tile::isCovered);
    g_lua.bindClassMemberFunction<Tile>("isCompletelyCovered", &Tile::isCompletelyCovered);
}

} // namespace clientbindings
