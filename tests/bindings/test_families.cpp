// What every binding family does alike, once per family (global functions, framework
// and game tables, framework and game classes, "create"): argument counts brought to
// the declared number, nil objects skipped with a default result, calls through a
// base class's binding reaching the object's own override, and the functions whose
// script name or result differs from the plain native form.
#include <memory>
#include <string>

#include "bindings/bindingstest.h"
#include "game/session/client.h"
#include "game/things/creature.h"
#include "game/things/localplayer.h"
#include "game/things/paperdoll.h"
#include "game/things/player.h"
#include "game/widgets/uiminimap.h"

namespace {

struct Case
{
    const char* code; // a chunk whose last statement is "return <value>"
    const char* want; // tostring of the value
};

class BindingFamilies : public BindingsTest
{
protected:
    void SetUp() override
    {
        BindingsTest::SetUp();
        Client::registerLuaFunctions();
        push("monster", std::make_shared<Monster>(7));
        push("npc", std::make_shared<Npc>(8));
        push("player", std::make_shared<Player>(9));
        push("localPlayer", std::make_shared<LocalPlayer>());
        push("mapLayout", std::make_shared<UIMapAnchorLayout>(nullptr));
        push("paperdoll", std::make_shared<Paperdoll>(1, 1));
    }

    void push(const std::string& name, const LuaObjectPtr& object)
    {
        g_lua.pushObject(object);
        g_lua.setGlobal(name);
    }

    std::string value(const std::string& code)
    {
        return eval<std::string>("tostring(((function() " + code + " end)()))");
    }

    void expectCases(std::initializer_list<Case> cases)
    {
        for (const Case& c : cases)
            EXPECT_EQ(value(c.code), c.want) << c.code;
    }
};

TEST_F(BindingFamilies, ObjectsOfEveryHandedClassReachScripts)
{
    // Classes without functions of their own are registered so that such objects can
    // be pushed at all; each answers its bases' functions.
    expectCases({
        {"return monster:getClassName()", "Monster"},
        {"return monster:getId()", "7"},
        {"return monster.getSkillLevel", "nil"},
        {"return npc:getClassName()", "Npc"},
        {"return npc:isNpc()", "true"},
        {"return player:getClassName()", "Player"},
        {"return player:isCreature()", "true"},
        {"return localPlayer:getClassName()", "LocalPlayer"},
        {"return localPlayer:getSkillLevel(0)", "0"},
        {"return mapLayout:getClassName()", "UIMapAnchorLayout"},
        {"return mapLayout:isUIAnchorLayout()", "true"},
        {"return mapLayout.addPositionAnchor", "nil"},
    });
    EXPECT_EQ(countLogs("Metatable for class", Fw::LogDebug), 0);
}

TEST_F(BindingFamilies, ArgumentsAreTrimmedAndPadded)
{
    expectCases({
        // global functions
        {"return topoint('5 -7', 'surplus').y", "-7"},
        {"return iptostring()", "0.0.0.0"},
        // framework and game tables
        {"return g_app.getName(1, 2) == g_app.getName()", "true"},
        {"g_app.setMaxFps(30, 'surplus') return g_app.getMaxFps()", "30"},
        {"g_app.setMaxFps() return g_app.getMaxFps()", "0"},
        {"return g_map.getCreatureById()", "nil"},
        {"return g_gameConfig.getSpriteSize(1, 2, 3) == g_gameConfig.getSpriteSize()", "true"},
        // framework classes and "create"
        {"local w = UIWidget.create() w:setId('a', 'b', 'c') return w:getId(1)", "a"},
        {"local w = UIWidget.create() w:setText('x') w:setText() return '[' .. w:getText() .. ']'", "[]"},
        {"return UIGridLayout.create():getParentWidget()", "nil"},
        // game classes and "create"
        {"local c = Creature.create() c:setManaPercent(50, 'x') return c:getManaPercent()", "50"},
        {"local c = Creature.create() c:setManaPercent(50) c:setManaPercent() return c:getManaPercent()", "0"},
        {"return ThingType.create(1, 2, 3):getId()", "0"},
        {"local g = UIGraph.create() g:createGraph('x') return g:getGraphsCount(9)", "1"},
    });
}

TEST_F(BindingFamilies, NilObjectsAreSkippedWithTheDefaultResult)
{
    const std::initializer_list<Case> cases = {
        // framework classes
        {"return UIWidget.getId(nil)", ""},
        {"return UIWidget.isVisible(nil)", "false"},
        {"return UIWidget.getChildCount(nil)", "0"},
        {"return UIWidget.getParent(nil)", "nil"},
        {"return Config.getValue(nil, 'key')", ""},
        {"return Event.isCanceled(nil)", "false"},
        {"return UILayout.getParentWidget(nil)", "nil"},
        // game classes
        {"return Thing.getId(nil)", "0"},
        {"return Thing.isItem(nil)", "false"},
        {"return Creature.getName(nil)", ""},
        {"return Creature.isWalking(nil)", "false"},
        {"return LocalPlayer.getHealth(nil)", "0"},
        {"return Item.getTooltip(nil)", ""},
        {"return #Tile.getThings(nil)", "0"},
        {"return Paperdoll.hasAddon(nil, 1)", "0"},
        {"return #UIMap.getSpectators(nil, true)", "0"},
        {"return UIGraph.createGraph(nil)", "0"},
        {"return ProtocolGame.sendExtendedOpcode(nil, 1, 'x')", "nil"},
    };
    expectCases(cases);
    EXPECT_EQ(countLogs("Lua warning: member function call skipped because the passed object is nil"),
              static_cast<int>(cases.size()));

    // The two script-only members of Creature take their object as a plain argument.
    expectCases({{"Creature.setNameShader(nil, 'Glow') return Creature.getNameShader(nil)", ""}});
}

TEST_F(BindingFamilies, NilObjectArgumentsReachTheOperationAsEmptyReferences)
{
    // Offline, with nothing to act on: each call returns its empty answer and nothing breaks.
    expectCases({
        {"g_game.look(nil, false) g_game.attack(nil) g_game.follow(nil) g_game.use(nil) return 'done'", "done"},
        {"g_game.useWith(nil, nil) g_game.move(nil, {x = 1, y = 1, z = 7}, 1) g_game.rotate(nil) return 'done'",
         "done"},
        {"return g_game.open(nil, nil)", "-1"},
        {"g_game.requestTrade(nil, nil) g_game.sendQuickLoot(1, nil) g_game.close(nil) return 'done'", "done"},
        {"return g_game.getLocalPlayer()", "nil"},
        {"return g_map.removeThing(nil)", "false"},
        {"g_map.addThing(nil, {x = 100, y = 100, z = 7}, -1) g_map.colorizeThing(nil, 'red') return 'done'", "done"},
        {"local w = UICreature.create() w:setCreature(nil) return w:getCreature()", "nil"},
        {"local w = UIItem.create() w:setItem(nil) return w:getItem()", "nil"},
        {"local w = UIMap.create() w:followCreature(nil) return w:getFollowingCreature()", "nil"},
        {"local w = UIWidget.create() w:addChild(nil) w:setParent(nil) return w:getChildCount()", "0"},
        {"monster:attachEffect(nil) monster:attachPaperdoll(nil) return #monster:getAttachedEffects()", "0"},
    });
}

TEST_F(BindingFamilies, BaseBindingsReachTheObjectsOwnOverride)
{
    expectCases({
        {"return UILayout.isUIGridLayout(UIGridLayout.create(nil))", "true"},
        {"return UILayout.isUIBoxLayout(UIVerticalLayout.create(nil))", "true"},
        {"return UILayout.isUIVerticalLayout(UIHorizontalLayout.create(nil))", "false"},
        {"return UILayout.isUIAnchorLayout(mapLayout)", "true"},
        {"return Thing.isCreature(monster) and Thing.isMonster(monster)", "true"},
        {"return Thing.isNpc(npc)", "true"},
        {"return Thing.isLocalPlayer(localPlayer)", "true"},
        {"return Thing.getId(monster)", "7"},
        {"return Thing.isItem(Item.create(0))", "true"},
        {"return Thing.isEffect(Effect.create())", "true"},
        {"return Thing.isMissile(Missile.create())", "true"},
        // A scheduled event counts its cycle in its own execute; the base counts none.
        {"local e = g_dispatcher.scheduleEvent(function() end, 100000) Event.execute(e) return e:cyclesExecuted()",
         "1"},
    });
}

TEST_F(BindingFamilies, NamesAndResultsThatDifferFromTheNativeForm)
{
    expectCases({
        {"return g_app.getGraphicsFps() == g_app.getFps()", "true"},
        {"local m = UIMinimap.create() m:setMixZoom(-3) return m:getMinZoom()", "-3"},
        {"local i = Item.create(0) return Item.getId(i) == Thing.getId(i)", "true"},
        // A derived table's own binding of a base's name is found first.
        {"local i = Item.create(0) return i.getId == Item.getId and Item.getId ~= Thing.getId", "true"},
        {"return localPlayer.getVocation == LocalPlayer.getVocation and LocalPlayer.getVocation ~= Creature.getVocation",
         "true"},
        {"local i = Item.create(0) return tostring(i:hasWearOut()) .. tostring(Thing.hasWearout(i))", "falsefalse"},
        {"local t = ThingType.create() return tostring(t:hasMiniMapColor()) .. tostring(t:blockProjectile())",
         "falsefalse"},
        {"return type(UIMap.create():getShader())", "nil"},
        // The addon answer is a number: 0 is true in a condition.
        {"return type(paperdoll:hasAddon(2)) .. paperdoll:hasAddon(2)", "number0"},
        {"paperdoll:setAddon(2) return paperdoll:hasAddon(2)", "1"},
    });
}

TEST_F(BindingFamilies, OutfitColourIndexesOutsideTheTableCountAsZero)
{
    const std::string white = value("local c = getOutfitColor(0) return c.r .. ' ' .. c.g .. ' ' .. c.b");
    EXPECT_EQ(white, "255 255 255");
    for (const char* index : {"-1", "-19", "-133", "-2147483648", "133", "2147483647"})
        EXPECT_EQ(value(std::string("local c = getOutfitColor(") + index + ") return c.r .. ' ' .. c.g .. ' ' .. c.b"),
                  white)
            << index;
}

} // namespace
