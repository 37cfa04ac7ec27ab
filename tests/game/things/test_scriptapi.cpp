// The script names of thing types, sprite sheets, positions, attached effects and
// paperdolls after the client registration, and spot checks of what they answer.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "bindings/bindingstest.h"
#include "game/session/client.h"
#include "game/things/attachedeffectmanager.h"
#include "game/things/paperdollmanager.h"
#include "thingtypes.h"

namespace {

// This list is used twice: as names the ThingType table must hold, and as methods called without
// arguments that must answer a boolean. A flag added here must therefore answer false for the item
// in the flag test, where only isAnimateAlways is true.
const std::vector<std::string> ThingTypeFlags = {
    "isGround", "isGroundBorder", "isOnBottom", "isOnTop", "isContainer", "isStackable", "isForceUse",
    "isMultiUse", "isWritable", "isChargeable", "isWritableOnce", "isFluidContainer", "isSplash",
    "isNotWalkable", "isNotMoveable", "blockProjectile", "isNotPathable", "isPickupable", "isHangable",
    "isHookSouth", "isHookEast", "isRotateable", "hasLight", "isDontHide", "isTranslucent", "hasDisplacement",
    "hasElevation", "hasFloorChange", "isLyingCorpse", "isAnimateAlways", "hasMiniMapColor", "hasLensHelp",
    "isFullGround", "isIgnoreLook", "isCloth", "isMarketable", "isUsable", "isWrapable", "isUnwrapable",
    "isTopEffect", "hasWearOut", "hasClockExpire", "hasExpire", "hasExpireStop", "isPodium", "isAmmo",
    "isDualWield", "hasSkillWheelGem"};

// Names that must exist but are not run through the flag loop, among them setPathable, which
// changes the type and takes an argument. The test joins both lists and adds create to get the
// whole ThingType table.
const std::vector<std::string> ThingTypeValues = {
    "getId", "getGroundSpeed", "getClassification", "getClothSlot", "getWidth", "getHeight", "getDisplacementX",
    "getDisplacementY", "getRealSize", "getLayers", "getNumPatternX", "getNumPatternY", "getNumPatternZ",
    "getAnimationPhases", "getMaxTextLength", "getMinimapColor", "getLensHelp", "getElevation", "getMeanPrice",
    "getCategory", "getSize", "getDisplacement", "getLight", "setPathable", "getMarketData", "getNpcSaleData",
    "getSprites", "getRestrictVocation", "hasAttribute", "getDefaultAction", "getName", "getDescription",
    "getSkillWheelGemQualityId", "getSkillWheelGemVocationId", "getCyclopediaType", "getProficiencyId",
    "getWeaponType", "getMinimumLevel", "getImbueSlots"};

// Each entry is a global table and the exact set of functions it holds itself. Binding a new
// function without adding it here fails the test, just as removing one does. Inherited functions
// such as getClassName do not belong here.
const std::vector<std::pair<std::string, std::vector<std::string>>> Tables = {
    {"g_attachedEffects", {"getById", "registerByThing", "registerByImage", "remove", "clear"}},
    {"g_paperdolls", {"getById", "register", "remove", "clear"}},
    {"g_spriteAppearances", {"saveSpriteToFile", "saveSheetToFileBySprite"}},
    {"AttachedEffect",
     {"create", "clone", "getId", "getDuration", "getSpeed", "setOnTop", "setDisableWalkAnimation", "setHideOwner",
      "setPermanent", "setTransform", "setCanDrawOnUI", "setFollowOwner", "setSpeed", "setOpacity", "setDuration",
      "setLoop", "isPermanent", "canDrawOnUI", "isFollowingOwner", "setOffset", "setDirOffset", "setOnTopByDir",
      "setShader", "setSize", "attachEffect", "setDrawOrder", "setLight", "setBounce", "setPulse", "setFade",
      "setDirection", "getDirection", "move"}},
    {"Paperdoll",
     {"clone", "getId", "getSpeed", "setOnTop", "setCanDrawOnUI", "setOnlyAddon", "setUseMountPattern",
      "setShowOnMount", "setSpeed", "setOpacity", "setSizeFactor", "setOffset", "setMountOffset", "setDirOffset",
      "setMountDirOffset", "setOnTopByDir", "setMountOnTopByDir", "setShader", "setPriority", "setColor",
      "setHeadColor", "setBodyColor", "setLegsColor", "setFeetColor", "canDrawOnUI", "setAddons", "setAddon",
      "removeAddon", "hasAddon", "reset", "getHeadColor", "getBodyColor", "getLegsColor", "getFeetColor",
      "setColorByOutfit"}},
    {"Container",
     {"getItem", "getItems", "getItemsCount", "getId", "getCapacity", "getSize", "getFirstIndex", "getSlotPosition",
      "getName", "getContainerItem", "hasParent", "isClosed", "isUnlocked", "hasPages"}},
};

class ThingScriptTest : public BindingsTest
{
protected:
    void SetUp() override
    {
        // The base comes first here and last in TearDown, so the script functions are registered
        // and the thing types set up inside the base's lifetime.
        BindingsTest::SetUp();
        Client::registerLuaFunctions();
        g_things.init();
    }
    // The functions a table or class table holds itself (not through its bases).
    std::set<std::string> ownFunctions(const std::string& table)
    {
        std::set<std::string> names;
        // This pushes one value, table or not, and the last pop takes it off again on both paths,
        // so the stack is left as it was found.
        g_lua.getGlobal(table);
        if (!g_lua.isTable()) {
            ADD_FAILURE() << table << " is not a table";
        } else {
            // A nil key starts the traversal at the first entry.
            g_lua.pushNil();
            // Before each step the previous key is on top and the table below it, at -2. The step
            // swaps that key for the next key and its value; at the end it takes the key and
            // pushes nothing, which leaves the table alone on the stack.
            while (g_lua.next(-2)) {
                // The value is now on top and the key below it. Fields that hold something other
                // than a function are passed over.
                if (g_lua.isFunction() && g_lua.isString(-2))
                    names.insert(g_lua.toString(-2));
                // Only the value goes; the key must stay, because the next step continues from it.
                g_lua.pop();
            }
        }
        g_lua.pop();
        return names;
    }

    void TearDown() override
    {
        // Effects and paperdolls refer to thing types by id, so their registries are emptied
        // before the types go.
        g_attachedEffects.clear();
        g_paperdolls.clear();
        g_things.terminate();
        BindingsTest::TearDown();
    }
};

TEST_F(ThingScriptTest, TablesHoldExactlyTheirNames)
{
    // A copy, because the shared list is constant and two more tables are added to it here.
    std::vector<std::pair<std::string, std::vector<std::string>>> tables = Tables;
    std::vector<std::string> thingType = ThingTypeValues;
    thingType.insert(thingType.end(), ThingTypeFlags.begin(), ThingTypeFlags.end());
    thingType.push_back("create");
    tables.emplace_back("ThingType", thingType);
    tables.emplace_back("AttachableObject",
                        std::vector<std::string>{"getAttachedEffects", "attachEffect", "detachEffect",
                                                 "detachEffectById", "getAttachedEffectById", "clearAttachedEffects",
                                                 "detachParticleEffectByName", "detachWidgetById",
                                                 "clearAttachedParticlesEffect", "getAttachedWidgets", "attachWidget",
                                                 "detachWidget", "getAttachedWidgetById", "attachParticleEffect"});
    // Both sides are sets, so the order of the names does not matter, while a missing name and an
    // extra one both fail.
    for (const auto& [table, names] : tables)
        EXPECT_EQ(ownFunctions(table), std::set<std::string>(names.begin(), names.end())) << table;
    // These two are global functions outside any table, so the table comparison does not reach
    // them.
    for (const char* global : {"getAngleFromPos", "getDirectionFromPos"})
        EXPECT_TRUE(eval<bool>(std::string("type(") + global + ") == 'function'")) << global;
    // The comparison above has just shown that AttachedEffect does not hold getClassName itself,
    // so finding it here proves that the lookup goes on to the base.
    EXPECT_EQ(eval<std::string>("type(AttachedEffect.getClassName)"), "function") << "derives from LuaObject";
}

TEST_F(ThingScriptTest, ThingTypesAnswerTheirValuesAndFlags)
{
    run("empty = ThingType.create()");
    // A type made by a script is blank: id 0, no sprites, and category 4, which
    // AttachedEffect.create refuses as a category in the next test.
    EXPECT_EQ(eval<int>("empty:getId()"), 0);
    EXPECT_EQ(eval<int>("empty:getCategory()"), 4);
    EXPECT_EQ(eval<int>("#empty:getSprites()"), 0);

    // Only bit 28: every flag answers false but isAnimateAlways.
    thingtypes::Description d;
    d.animateAlways = true;
    d.layers = 2;
    d.patternY = 3;
    thingtypes::install(thingtypes::make(5, ThingCategoryItem, d));
    run("t = g_things.getThingType(5, 0)");
    for (const auto& flag : ThingTypeFlags)
        EXPECT_EQ(eval<bool>("t:" + flag + "()"), flag == "isAnimateAlways") << flag;
    EXPECT_EQ(eval<int>("t:getLayers()"), 2);
    EXPECT_EQ(eval<int>("t:getNumPatternY()"), 3);
    // One sprite for each combination: a size of 1 by 1, two layers and three rows give 6.
    EXPECT_EQ(eval<int>("#t:getSprites()"), 6);
    EXPECT_EQ(eval<int>("t:getSize().width"), 1);

    // The stored type changes for everyone who holds it.
    run("t:setPathable(false)");
    // The type is fetched again instead of asking t, so a change made only to a copy would not
    // show. The flag loop above saw the same flag as false.
    EXPECT_TRUE(eval<bool>("g_things.getThingType(5, 0):isNotPathable()"));
}

TEST_F(ThingScriptTest, EffectsPaperdollsAndPositionsFromScripts)
{
    // Makes effect id 3 available for the scripts below. The two calls that follow fail for
    // different reasons: id 0 in a valid category, and id 3 in category 4.
    thingtypes::reserve(ThingCategoryEffect, 4);
    EXPECT_TRUE(eval<bool>("AttachedEffect.create(0, 2) == nil and AttachedEffect.create(3, 4) == nil"));
    // Each refusal logs one error and answers nil instead of raising a script error.
    EXPECT_EQ(countLogs("invalid thing with id or category", Fw::LogError), 2);
    EXPECT_TRUE(eval<bool>("g_attachedEffects.getById(9) == nil"));

    run(R"(
        e = AttachedEffect.create(3, 2)
        e:setSpeed(3) e:setDirection(9) e:setLoop(-1) e:setDuration(250)
        t = g_attachedEffects.registerByThing(1, 'spark', 3, 2)
        t:setOffset(1, 2)
        copy = g_attachedEffects.getById(1)
    )");
    // Speed does not read back as it was set: 3 comes out as 0.44, as it does for paperdolls.
    EXPECT_NEAR(eval<double>("e:getSpeed()"), 0.44, 1e-6);
    // Direction 9 is out of range and is held at 7; wrapping round the eight directions would have
    // given 1.
    EXPECT_EQ(eval<int>("e:getDirection()"), 7);
    EXPECT_EQ(eval<int>("e:getDuration()"), 250);
    // Registering hands out the template, while getById hands out a separate object with the same
    // id. Changes to the copy are therefore no way to change the template.
    EXPECT_TRUE(eval<bool>("copy ~= t and copy:getId() == 1"));

    // Thing id 0 is accepted as a paperdoll without a look. Addons 3 sets bits 0 and 1.
    run("p = g_paperdolls.register(2, 0) p:setAddons(3)");
    EXPECT_EQ(eval<std::string>("type(p:hasAddon(6))"), "number");
    // Every bit asked for must be set: 6 is bits 1 and 2, and bit 2 is missing from 3. The answer
    // is a number, and in Lua 0 counts as true, so scripts must compare it with 0.
    EXPECT_EQ(eval<int>("p:hasAddon(6)"), 0);
    EXPECT_EQ(eval<int>("p:hasAddon(2)"), 1);
    // Unlike attached effects, getById answers the registered paperdoll itself, so a script that
    // changes it changes the template.
    EXPECT_TRUE(eval<bool>("g_paperdolls.getById(2) == p"));

    // Positions come in as plain tables with x, y and z. One step east and one north is an eighth
    // of a turn, pi / 4, and direction 4, northeast.
    EXPECT_NEAR(eval<double>("getAngleFromPos({x = 1, y = 1, z = 7}, {x = 2, y = 0, z = 7})"), 0.785398, 1e-6);
    EXPECT_EQ(eval<int>("getDirectionFromPos({x = 1, y = 1, z = 7}, {x = 2, y = 0, z = 7})"), 4);
    // Only the floor differs, so the answer is 1, east, the same as for identical positions.
    EXPECT_EQ(eval<int>("getDirectionFromPos({x = 1, y = 1, z = 7}, {x = 1, y = 1, z = 8})"), 1);
}

} // namespace
