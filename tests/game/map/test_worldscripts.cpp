// The script side of things, tiles, speech bubbles and g_map: every name of the
// classes and the table, the "create" functions, nil objects and nil results.
#include "script/luavaluecasts_game.h"
#include "support/logmarker.h"
#include "worldfixture.h"

namespace {

using namespace world;

// Drives the bindings from small Lua snippets. A test builds its objects with run and reads them
// back with eval; both work on the same global Lua state, so a variable that run assigns without
// "local" can be used by the later calls of the test.
class WorldScriptsTest : public WorldTest
{
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        clientbindings::registerMapTable();
        clientbindings::registerMapQueryFunctions();
    }

    // Runs statements and asks for no results, so nothing is left on the stack.
    void run(const std::string& code)
    {
        g_lua.loadBuffer(code, "=test");
        g_lua.protectedCall(0, 0);
    }
    template<typename T> T eval(const std::string& code)
    {
        // The added "return" means the code must be an expression: "gold:getCount()" runs as
        // "return gold:getCount()". The one result is popped as T, which leaves the stack as it
        // was.
        g_lua.loadBuffer("return " + code, "=test");
        g_lua.protectedCall(0, 1);
        return g_lua.popValue<T>();
    }
};

TEST_F(WorldScriptsTest, EveryNameIsBound)
{
    const std::vector<std::pair<std::string, std::vector<std::string>>> tables = {
        {"Thing",
         {"setId", "setShader", "setMarked", "setHighlight", "setPosition", "setAnimate", "isMarked", "isItem",
          "isMonster", "isNpc", "isCreature", "isEffect", "isMissile", "isPlayer", "isLocalPlayer", "isGround",
          "isGroundBorder", "isOnBottom", "isOnTop", "isContainer", "isForceUse", "isMultiUse", "isRotateable",
          "isNotMoveable", "isPickupable", "isIgnoreLook", "isStackable", "isHookSouth", "isTranslucent",
          "isFullGround", "isMarketable", "isUsable", "isWrapable", "isUnwrapable", "isTopEffect", "isLyingCorpse",
          "isHighlighted", "canAnimate", "isAmmo", "hasExpireStop", "hasWearout", "getId", "getCyclopediaType",
          "getProficiencyId", "getTile", "getPosition", "getStackPos", "getMeanPrice", "getStackPriority",
          "getMarketData", "getNpcSaleData", "getParentContainer", "getDefaultAction", "getClassification",
          "getExactSize", "getScaleFactor", "setScaleFactor"}},
        {"Item",
         {"create", "clone", "setCount", "setTooltip", "setTier", "getCount", "getSubType", "getCountOrSubType",
          "getMeanPrice", "getClothSlot", "getId", "getDurationTime", "getCharges", "getCyclopediaType",
          "getProficiencyId", "getWeaponType", "getMinimumLevel", "getImbueSlots", "getTooltip", "getTier",
          "isStackable", "isMarketable", "isFluidContainer", "hasWearOut", "hasClockExpire", "hasExpire",
          "hasExpireStop", "isDualWield", "getMarketData", "getNpcSaleData", "getRestrictVocation"}},
        {"Effect", {"create", "setId", "setPermanent", "isPermanent"}},
        {"Missile", {"create", "setId", "setPath"}},
        {"StaticText", {"create", "addMessage", "setText", "setFont", "setColor", "getColor"}},
        {"Tile",
         {"clean", "unselect", "addThing", "getThing", "getThings", "getItems", "getThingStackPos", "getThingCount",
          "getTopThing", "getTopLookThing", "getTopUseThing", "getTopMoveThing", "getTopMultiUseThing",
          "removeThing", "getTopCreature", "getPosition", "getCreatures", "getGround", "isWalkable", "hasElevation",
          "canShoot", "hasFloorChange", "isFullGround", "isFullyOpaque", "isLookPossible", "isEmpty", "isClickable",
          "isPathable", "hasCreatures", "isSelected", "isCovered", "isCompletelyCovered", "select"}},
        {"g_map",
         {"isLookPossible", "addThing", "addStaticText", "getThing", "removeThingByPos", "removeThing",
          "removeThingColor", "colorizeThing", "clean", "cleanTexts", "endGhostMode", "cleanTile",
          "setCentralPosition", "getTile", "createTile", "getTiles", "getCentralPosition", "getCreatureById",
          "removeCreatureById", "setWidth", "setHeight", "getSize", "beginGhostMode", "setFloatingEffect",
          "isDrawingFloatingEffects", "isSightClear", "findPath", "getSpectators", "getSpectatorsInRange",
          "getSpectatorsInRangeEx", "getSpectatorsByPattern", "findItemsById", "getMinimapColor", "findEveryPath"}},
    };
    // A name missing from a class gives "nil" instead of a script error, so the loop goes on and
    // reports every missing name by table and name. For the first tile entry the script is "return
    // type(Tile['clean'])".
    for (const auto& [table, names] : tables)
        for (const auto& name : names)
            EXPECT_EQ(eval<std::string>("type(" + table + "['" + name + "'])"), "function") << table << "." << name;
}

TEST_F(WorldScriptsTest, ObjectsThroughTheScripts)
{
    // The ground goes on the square first and becomes thing 0, the gold thing 1. The clone is
    // taken after setCount, so it carries the count of 30 as well.
    run(R"(
        pos = {x = 100, y = 100, z = 7}
        ground = Item.create(100)
        g_map.addThing(ground, pos, -1)
        gold = Item.create(105)
        gold:setCount(30)
        g_map.addThing(gold, pos, -1)
        copy = gold:clone()
    )");
    EXPECT_EQ(eval<int>("gold:getCount()"), 30);
    EXPECT_EQ(eval<int>("copy:getCountOrSubType()"), 30);
    EXPECT_EQ(eval<int>("gold:getStackPos()"), 1);
    // Two separate lookups have to give the same Lua object for this comparison to hold.
    EXPECT_TRUE(eval<bool>("gold:getTile() == g_map.getTile(pos)"));
    EXPECT_EQ(eval<int>("g_map.getTile(pos):getThingCount()"), 2);
    // Asking for an empty square gives nil and creates no tile; the count of getTiles below would
    // show it.
    EXPECT_TRUE(eval<bool>("g_map.getTile({x = 5, y = 5, z = 7}) == nil"));
    // The square holds two things, so index 5 is past the end and gives nil, not an error.
    EXPECT_TRUE(eval<bool>("g_map.getThing(pos, 5) == nil"));
    // Both classes bind getId, and for the same item the two functions must agree.
    EXPECT_EQ(eval<int>("Item.getId(gold)"), eval<int>("Thing.getId(gold)"));
    // An id of 0 still makes an item object, not nil.
    EXPECT_EQ(eval<int>("Item.create(0):getId()"), 0);
    EXPECT_FALSE(eval<bool>("Effect.create() == Effect.create()"));
    EXPECT_TRUE(eval<bool>("g_map.removeThingByPos(pos, 1)"));
    // The gold was thing 1 and is gone, which leaves the ground as the only item.
    EXPECT_EQ(eval<int>("#g_map.getTile(pos):getItems()"), 1);
    // With -1 the tile on floor 7 is found without naming its floor; floor 16 gives an empty
    // table.
    EXPECT_EQ(eval<int>("#g_map.getTiles(-1)"), 1);
    EXPECT_EQ(eval<int>("#g_map.getTiles(16)"), 0);
    run("g_map.setWidth(30) g_map.setHeight(20)");
    EXPECT_EQ(eval<int>("g_map.getSize().width"), 30);

    testsupport::LogMarker log("nil");
    // The dot form passes nil as the object. The call is skipped, returns the default of its
    // result type, false here and 0 below, and logs one warning each time, which makes the two
    // counted at the end.
    EXPECT_FALSE(eval<bool>("Thing.isItem(nil)"));
    EXPECT_EQ(eval<int>("Thing.getId(nil)"), 0);
    EXPECT_EQ(log.count("member function call skipped because the passed object is nil", Fw::LogWarning), 2);
    // Only items have the fluid question.
    EXPECT_TRUE(eval<bool>("Effect.create().isFluidContainer == nil"));
}

// Creatures placed on the map come back into scripts as themselves, with their kind.
TEST_F(WorldScriptsTest, CreaturesOnTheMapReachTheScripts)
{
    auto monster = std::make_shared<Monster>(9);
    monster->setName("Orc");
    // Makes the creature known to the map by its id; it gets a square only with the addThing call
    // further down.
    g_map.addCreature(monster);
    // The handler is assigned after the first placement, so that placement is not recorded and the
    // first entry of "moved" comes from the later move.
    run(R"(
        pos = {x = 100, y = 100, z = 7}
        g_map.addThing(Item.create(100), pos, -1)
        made = Creature.create()
        made:setManaPercent(40)
        g_map.addThing(made, pos, -1)
        moved = {}
        made.onPositionChange = function(self, new, old) moved[#moved + 1] = new.x end
    )");
    EXPECT_TRUE(eval<bool>("g_map.getTile(pos):getTopCreature() == made"));
    // The value was set through "made" and is read through the map, so both must lead to the same
    // creature.
    EXPECT_EQ(eval<int>("g_map.getTile(pos):getTopCreature():getManaPercent()"), 40);
    EXPECT_FALSE(eval<bool>("made:isRemoved()"));
    EXPECT_EQ(eval<int>("made:getStackPos()"), 1);

    // No tile was made on this square before; adding the monster creates it, and the script then
    // finds it there.
    g_map.addThing(monster, Position(101, 100, 7));
    EXPECT_EQ(eval<std::string>("g_map.getTile({x = 101, y = 100, z = 7}):getTopCreature():getName()"), "Orc");
    EXPECT_TRUE(eval<bool>("g_map.getCreatureById(9):isMonster()"));
    // The monster's class has no such method. Reading the field with a dot gives nil, where a call
    // would raise an error.
    EXPECT_TRUE(eval<bool>("g_map.getCreatureById(9).getSkillLevel == nil"));

    // The creature still stands on (100, 100), so adding it elsewhere is a move. The handler runs
    // with the new position and stores its x, 102.
    run("g_map.addThing(made, {x = 102, y = 100, z = 7}, -1)");
    EXPECT_EQ(eval<int>("moved[1]"), 102) << "the creature's own event field hears its moves";
    // The Lua state is global, so these variables would otherwise outlive the test and keep the
    // creature referenced.
    run("made = nil moved = nil");
}

} // namespace
