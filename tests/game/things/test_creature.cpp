// Creatures: defaults, the setters and the (new, old) events they raise, health
// colours, outfit changes and refusals, the server's speed law, direction patterns,
// icons and squares, and the script class.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <memory>
#include <string>

#include "bindings/bindingstest.h"
#include "game/session/client.h"
#include "game/session/game.h"
#include "core/stats.h"
#include "game/things/animatedtext.h"
#include "game/things/creature.h"
#include "game/things/item.h"
#include "game/things/localplayer.h"
#include "game/things/player.h"
#include "game/things/paperdoll.h"
#include "core/eventdispatcher.h"
#include "script/luavaluecasts_game.h"
#include "support/logmarker.h"
#include "thingtypes.h"

namespace {

// Feature index handed to g_game.setFeature. One test switches it on, and TearDown switches it off
// again so that it cannot carry over into the tests that follow.
constexpr size_t SpeedLawFeature = 36;

// Keeps one creature with id 77 that C++ reaches through the member and Lua through the global c.
// C++ calls on it run the Lua handlers set on c, which write to the global log, and tests compare
// that whole log as one string. An extra event or a wrong order therefore fails just as a lacking
// one does.
class CreatureTest : public BindingsTest
{
protected:
    // The order matters: the base class sets up first, the script classes are registered before
    // the creature is pushed to Lua, and g_things is initialised before types are installed in it.
    void SetUp() override
    {
        BindingsTest::SetUp();
        Client::registerLuaFunctions();
        // Paperdoll attach events go through the dispatcher.
        g_dispatcher.init();
        g_things.init();
        thingtypes::Description d;
        d.patternX = 4;
        // Look 10 and item 5 are the two types the outfit tests can rely on. An id such as 999 is
        // left uninstalled so that setOutfit has something to refuse.
        thingtypes::install(thingtypes::make(10, ThingCategoryCreature, d));
        thingtypes::install(thingtypes::make(5, ThingCategoryItem, d));
        creature = std::make_shared<Creature>(77);
        g_lua.pushObject(creature);
        // The handlers below are set on this one object, not on its class, so other creatures a
        // test makes write nothing to the log. A table argument is logged by its type field, which
        // is why an outfit shows up as a plain number.
        g_lua.setGlobal("c");
        // Every event appends "name:arg,arg" to a log the tests read.
        run("log = {} "
            "local function rec(name) return function(self, ...) "
            "  local parts = {} for _, v in ipairs({...}) do "
            "    parts[#parts + 1] = type(v) == 'table' and tostring(v.type or '?') or tostring(v) end "
            "  log[#log + 1] = name .. ':' .. table.concat(parts, ',') end end "
            "for _, e in ipairs({'onHealthPercentChange', 'onDeath', 'onSpeedChange', 'onBaseSpeedChange', "
            "  'onChangeName', 'onOutfitChange', 'onIconsChange', 'onPositionChange'}) do c[e] = rec(e) end");
    }
    // Lua lets go of the creature first, then the fixture does, and queued dispatcher work runs
    // while g_things is still up. The base class goes last because run() needs its Lua state.
    void TearDown() override
    {
        run("c = nil log = nil");
        creature.reset();
        g_dispatcher.poll();
        // The speed formula is static, shared by all creatures, so numbers left in it would reach
        // the next test.
        Creature::setSpeedFormula(0, 0, 0);
        g_game.setFeature(SpeedLawFeature, false);
        g_things.terminate();
        BindingsTest::TearDown();
    }
    // Entries are joined by one space, and an empty log gives an empty string, which tests use to
    // show that nothing was raised.
    std::string events() { return eval<std::string>("table.concat(log, ' ')"); }
    // Handlers look up the global log at each call, so they write to the new table without being
    // set again.
    void clearEvents() { run("log = {}"); }

    std::shared_ptr<Creature> creature;
};

// Health and mana start at 101, above the range of a percentage. The next test sees that number as
// the old value of its first health event.
TEST_F(CreatureTest, StartsWithItsDefaults)
{
    const Creature fresh;
    EXPECT_EQ(fresh.getHealthPercent(), 101);
    EXPECT_EQ(fresh.getManaPercent(), 101);
    EXPECT_EQ(fresh.getType(), 255);
    EXPECT_EQ(fresh.getDirection(), Vel::South);
    EXPECT_EQ(fresh.getOutfit().getCategory(), ThingInvalidCategory);
    EXPECT_TRUE(fresh.isRemoved());
    EXPECT_TRUE(fresh.isDrawingOutfitColor());
    EXPECT_TRUE(fresh.isShowingShield());
    EXPECT_EQ(fresh.getLight(), Light{});
    EXPECT_FALSE(fresh.isDead());
    EXPECT_EQ(fresh.getInformationColor(), Color::white);
}

// Setting the same value twice must leave one log entry. Reaching 0 health raises the health event
// first and onDeath after it. Mana is checked by its getter alone, since the fixture records no
// mana event.
TEST_F(CreatureTest, SettersRaiseNewThenOldOnceAChange)
{
    creature->setHealthPercent(50);
    creature->setHealthPercent(50);
    creature->setHealthPercent(0);
    creature->setSpeed(220);
    creature->setSpeed(220);
    creature->setBaseSpeed(110);
    creature->setBaseSpeed(110);
    creature->setName("Rat");
    creature->setName("Rat");
    creature->setManaPercent(30);
    // The comma at the end of onChangeName:Rat, is followed by the old name, which was empty. An
    // event without arguments, such as onDeath, ends at its colon.
    EXPECT_EQ(events(), "onHealthPercentChange:50,101 onHealthPercentChange:0,50 onDeath: "
                        "onSpeedChange:220,0 onBaseSpeedChange:110,0 onChangeName:Rat,");
    EXPECT_TRUE(creature->isDead());
    EXPECT_EQ(creature->getManaPercent(), 30);
}

// Neighbouring percentages stand on both sides of each threshold: 93 and 92, 61 and 60, 31 and 30,
// 9 and 8, 4 and 3. Moving a limit by one changes the colour of one of them. The starting value
// 101 shares the colour of 100.
TEST_F(CreatureTest, HealthColoursFollowTheThresholds)
{
    const struct { uint8_t percent; Color color; } cases[] = {
        {101, Color(0, 188, 0)}, {100, Color(0, 188, 0)}, {93, Color(0, 188, 0)},    {92, Color(80, 161, 80)},
        {61, Color(80, 161, 80)}, {60, Color(161, 161, 0)}, {31, Color(161, 161, 0)}, {30, Color(191, 10, 10)},
        {9, Color(191, 10, 10)},  {8, Color(145, 15, 15)},  {4, Color(145, 15, 15)},  {3, Color(133, 12, 12)},
        {0, Color(133, 12, 12)},
    };
    // The percentage is printed as an int because a uint8_t would go to the stream as a character.
    for (const auto& c : cases)
        EXPECT_EQ(Creature::healthColor(c.percent), c.color) << int(c.percent);
    // The information colour is white on a new creature and takes the health colour once a
    // percentage is set.
    creature->setHealthPercent(8);
    EXPECT_EQ(creature->getInformationColor(), Color(145, 15, 15));
}

// An outfit whose category is still undecided gets one from its aux id: 0 makes it a creature
// look, 5 an item. The second argument of setOutfit says whether onOutfitChange is raised. A type
// that is not installed is refused as a whole, with an error in the log and the former outfit
// kept.
TEST_F(CreatureTest, OutfitChangesDecideTheCategoryAndRefuseUnknownTypes)
{
    Outfit look;
    look.setId(10);
    creature->setOutfit(look, true);
    EXPECT_EQ(creature->getOutfit().getCategory(), ThingCategoryCreature) << "undecided with aux id 0";
    EXPECT_EQ(creature->getId(), 77u) << "the creature keeps its own id";
    EXPECT_EQ(events(), "onOutfitChange:10,0");
    clearEvents();

    // Equal in everything compared: nothing happens.
    Outfit same = creature->getOutfit();
    // The temp flag is not part of the comparison, so an outfit that differs only in it counts as
    // the same and raises nothing, even though an event is asked for.
    same.setTemp(true);
    creature->setOutfit(same, true);
    EXPECT_EQ(events(), "");

    Outfit item;
    item.setAuxId(5);
    creature->setOutfit(item, false);
    EXPECT_EQ(creature->getOutfit().getCategory(), ThingCategoryItem) << "undecided with an aux id";
    EXPECT_EQ(events(), "") << "no event when not asked";

    // Made before the refused call, so that the line this call logs comes after the marker.
    testsupport::LogMarker marker;
    Outfit unknown;
    unknown.setId(999);
    creature->setOutfit(unknown, true);
    EXPECT_TRUE(marker.contains("Creature::setOutfit - Invalid thing type for creature 77.", Fw::LogError));
    EXPECT_EQ(creature->getOutfit().getAuxId(), 5) << "the old outfit is kept";
    EXPECT_EQ(events(), "");
}

TEST_F(CreatureTest, InvisibleLookHidesAllButPlayers)
{
    EXPECT_TRUE(creature->canBeSeen());
    Outfit invisible;
    // The category is set by hand here, because an undecided outfit with an aux id would be taken
    // for an item.
    invisible.setCategory(ThingCategoryEffect);
    invisible.setAuxId(13);
    // Effect 13 has to be installed before setOutfit, which refuses types it cannot find.
    thingtypes::install(thingtypes::make(13, ThingCategoryEffect, {}));
    creature->setOutfit(invisible, false);
    EXPECT_TRUE(creature->isInvisible());
    EXPECT_FALSE(creature->canBeSeen());
    EXPECT_EQ(creature->getDisplacement(), Point(8, 8));
}

// With the feature on and no number 0, the step speed is a x ln(speed + b) + c, rounded and held
// between 1 and 65535. For speed 220 that is 857.36 x ln(481.29) - 4795.01, about 500.45, so 500.
TEST_F(CreatureTest, SpeedLawNeverDividesOrTakesTheLogarithmOfNothing)
{
    // Without the feature or with any number 0, the step speed stays as it was.
    Creature::setSpeedFormula(857.36, 261.29, -4795.01);
    creature->setSpeed(220);
    EXPECT_EQ(creature->getStepSpeed(), 0) << "feature off";
    g_game.setFeature(SpeedLawFeature, true);
    Creature::setSpeedFormula(857.36, 0, -4795.01);
    // Differs from the 220 set before, so that the setter sees a change and has a reason to work
    // out the step speed.
    creature->setSpeed(230);
    EXPECT_EQ(creature->getStepSpeed(), 0) << "a number of 0";

    // The row with speed 40000 shows that the speed is doubled in 16 bits and then halved: 80000
    // becomes 14464, half of it is 7232, and 1000 x ln(7233) gives 8886. The row with speed 0
    // comes to about -23 and is lifted to 1.
    const struct { double a, b, c; uint16_t speed; uint16_t expected; } cases[] = {
        {857.36, 261.29, -4795.01, 220, static_cast<uint16_t>(std::floor(857.36 * std::log(220 + 261.29) - 4795.01 + 0.5))},
        {857.36, 261.29, -4795.01, 0, 1},       // the law is negative there: at least 1
        {1, -100, 1, 50, 1},                    // speed below -b: no logarithm
        {1, -100, 1, 100, 1},                   // the argument is exactly 0
        {1000, 1, 0, 40000, static_cast<uint16_t>(std::floor(1000 * std::log(static_cast<uint16_t>(80000) * 0.5 + 1) + 0.5))},
        {1e9, 1, 1, 1000, 65535},               // clamped, not wrapped
    };
    // computeStepSpeed is static and reads the shared formula, so each row sets its own numbers
    // first. The lines after the loop go back to the first row's numbers and take the path through
    // setSpeed.
    for (const auto& c : cases) {
        Creature::setSpeedFormula(c.a, c.b, c.c);
        EXPECT_EQ(Creature::computeStepSpeed(c.speed), c.expected) << c.a << " " << c.b << " " << c.speed;
    }
    Creature::setSpeedFormula(857.36, 261.29, -4795.01);
    creature->setSpeed(220);
    EXPECT_EQ(creature->getStepSpeed(), cases[0].expected);
}

// The creature remembers the exact direction, but a diagonal is drawn with the pattern of its east
// or west side: NorthEast and SouthEast give 1, SouthWest and NorthWest give 3.
TEST_F(CreatureTest, DirectionsFaceDiagonallyButDrawStraight)
{
    const struct { Vel::Direction dir; uint8_t pattern; } cases[] = {
        {Vel::North, 0}, {Vel::East, 1}, {Vel::NorthEast, 1}, {Vel::SouthEast, 1}, {Vel::SouthWest, 3},
        {Vel::NorthWest, 3}, {Vel::South, 2},
    };
    for (const auto& c : cases) {
        creature->setDirection(c.dir);
        EXPECT_EQ(creature->getDirection(), c.dir);
        EXPECT_EQ(creature->getPatternX(), c.pattern) << int(c.dir);
    }
    // The table ends with South, so the creature faces south before the invalid direction arrives,
    // and still does afterwards.
    creature->setDirection(Vel::InvalidDirection);
    EXPECT_EQ(creature->getDirection(), Vel::South);
}

TEST_F(CreatureTest, IconsSquaresAndShield)
{
    // One event is raised for each icon, in list order. The 300 does not fit in a byte, so a
    // narrower type on the way to Lua would show.
    creature->setIcons({{1, 2, 300}, {4, 5, 6}});
    EXPECT_EQ(events(), "onIconsChange:1,2,300 onIconsChange:4,5,6");
    EXPECT_EQ(eval<int>("c:getIcons()[1][3]"), 300);
    EXPECT_EQ(eval<int>("#c:getIcons()"), 2);

    creature->addTimedSquare(0);
    EXPECT_TRUE(creature->isTimedSquareVisible());
    EXPECT_EQ(creature->getTimedSquareColor(), Color::fromCubeIndex(1)) << "index 0 counts as 1";
    creature->showStaticSquare(Color(1, 2, 3));
    EXPECT_TRUE(eval<bool>("c:isStaticSquareVisible()"));
    creature->hideStaticSquare();
    EXPECT_FALSE(creature->isStaticSquareVisible());

    // Blinking toggles while the creature has a shield; stopping shows it again.
    creature->setShield(2);
    // The texture path names no real picture, yet the blink flag passed with it takes effect. One
    // updateShield() then hides the shield, and with the flag off the next call shows it.
    creature->setShieldTexture("/missing/shield", true);
    EXPECT_TRUE(creature->isShieldBlinking());
    creature->updateShield();
    EXPECT_FALSE(creature->isShowingShield());
    creature->setShieldTexture("/missing/shield", false);
    creature->updateShield();
    EXPECT_TRUE(creature->isShowingShield());
}

// Paperdolls are kept sorted by priority. Doll 1 and doll 2 both have 5 and stay in attach order,
// while doll 3 with 1 goes in front, which gives 312. A null pointer is ignored, so the loop over
// the list can use each entry directly.
TEST_F(CreatureTest, PaperdollsKeepPriorityOrderAndTellAttachAndDetach)
{
    const auto doll = [](uint16_t id, uint8_t priority) {
        auto made = std::make_shared<Paperdoll>(id, 0);
        made->setPriority(priority);
        return made;
    };
    creature->attachPaperdoll(doll(1, 5));
    creature->attachPaperdoll(doll(2, 5));
    creature->attachPaperdoll(doll(3, 1));
    creature->attachPaperdoll(nullptr);
    std::string order;
    for (const auto& paperdoll : creature->getPaperdolls())
        order += std::to_string(paperdoll->getId());
    EXPECT_EQ(order, "312") << "lower first, equal ones in attach order";

    run("hits = {} local d = c:getPaperdollById(2) "
        "d.onAttach = function(self, owner) hits[#hits + 1] = 'attach' .. owner:getId() end "
        "d.onDetach = function(self, owner) hits[#hits + 1] = 'detach' .. owner:getId() end");
    EXPECT_EQ(eval<int>("#hits"), 0) << "the attach waits for the dispatcher";
    // onAttach was set after the attach and is still called, since the event only runs on this
    // poll.
    g_dispatcher.poll();
    EXPECT_EQ(eval<std::string>("hits[1]"), "attach77");
    EXPECT_FALSE(creature->detachPaperdollById(9));
    // The detach event needs no poll: its entry is in hits as soon as the call returns. Id 9 was
    // never attached, so the call above returns false.
    EXPECT_TRUE(creature->detachPaperdollById(2));
    EXPECT_EQ(eval<std::string>("hits[2]"), "detach77");
    EXPECT_FALSE(creature->getPaperdollById(2));
    creature->clearPaperdolls();
    EXPECT_TRUE(creature->getPaperdolls().empty());
    run("hits = nil");
}

TEST_F(CreatureTest, ScriptClassAnswersAndNameShaderIgnoresNil)
{
    run("made = Creature.create()");
    EXPECT_TRUE(eval<bool>("made:isCreature()"));
    EXPECT_FALSE(eval<bool>("made:isLocalPlayer()"));
    EXPECT_EQ(eval<int>("made:getHealthPercent()"), 101);
    run("made:setNameShader('Glow')");
    EXPECT_EQ(eval<std::string>("made:getNameShader()"), "Glow");
    EXPECT_EQ(eval<std::string>("c:getNameShader()"), "");
    // Called with a dot, so nil arrives in place of the creature. The getter answers with an empty
    // string, and the setter below does nothing.
    EXPECT_EQ(eval<std::string>("Creature.getNameShader(nil)"), "");
    run("Creature.setNameShader(nil, 'Glow')");

    auto monster = std::make_shared<Monster>(5);
    monster->setName("Orc");
    g_lua.pushObject(monster);
    g_lua.setGlobal("m");
    EXPECT_EQ(eval<std::string>("m:getName()"), "Orc");
    EXPECT_TRUE(eval<bool>("m:isMonster() and not m:isNpc()"));
    // Skill levels belong to the local player's class, and a monster must not offer the method to
    // scripts.
    EXPECT_TRUE(eval<bool>("m.getSkillLevel == nil"));
    // The outfit crosses as a Lua table whose type field becomes the look id, and comes back the
    // same way.
    run("c:setOutfit({type = 10}, true)");
    EXPECT_EQ(eval<int>("c:getOutfit().type"), 10);
    // TearDown clears only c and log, so a test drops its other globals itself.
    run("m = nil made = nil");
}

TEST_F(CreatureTest, LocalPlayerStateIsSafeOutsideItsTables)
{
    auto player = std::make_shared<LocalPlayer>();
    g_lua.pushObject(player);
    g_lua.setGlobal("p");
    EXPECT_EQ(eval<int>("p:getSkillLevel(16)"), 0);
    // A negative number is tried because it would turn into a huge index once converted to an
    // unsigned type.
    for (const char* call : {"p:getSkillLevel(17)", "p:getSkillBaseLevel(200)", "p:getSkillLevelPercent(-1)"})
        EXPECT_EQ(eval<int>(call), 0) << call;
    EXPECT_TRUE(eval<bool>("p:getInventoryItem(16) == nil"));
    EXPECT_TRUE(eval<bool>("p:getInventoryItem(-1) == nil"));
    EXPECT_EQ(eval<int>("p:getResourceBalance(5)"), 0) << "a type never sent";
    EXPECT_EQ(eval<int>("p:getTotalMoney()"), 0);
    run("p:setKnown(true)");
    EXPECT_TRUE(player->isKnown());

    // The creature's vocation number is not the player's own vocation, for the
    // local player and for any other player alike.
    run("p:setVocation(4)");
    // Two numbers are kept apart. The colon call finds the player's own getter, which still gives
    // 0, while Creature.getVocation(p) reads the number that was just set.
    EXPECT_EQ(eval<int>("p:getVocation()"), 0);
    EXPECT_EQ(eval<int>("Creature.getVocation(p)"), 4);
    auto other = std::make_shared<Player>(9);
    other->setVocation(2);
    g_lua.pushObject(other);
    g_lua.setGlobal("o");
    // Naming the Creature table picks the creature's setter, so the 2 stored from C++ as the
    // player's own vocation stays.
    run("Creature.setVocation(o, 4)");
    EXPECT_EQ(eval<int>("o:getVocation()"), 2);
    EXPECT_EQ(eval<int>("Creature.getVocation(o)"), 4);
    run("p = nil o = nil");
}

// The first row stores 1.5, and the refused factors after it must leave that value in place.
// Factors that are too large are clamped to 655.35, which is 65535 hundredths, without a warning.
// Factors are strings so that Lua itself works out 0/0 and 1/0.
TEST_F(CreatureTest, ScaleFactorsOutsideTheStoredRangeAreRefusedOrClamped)
{
    const std::vector<std::pair<std::string, float>> cases{
        {"1.5", 1.5f}, {"-1", 1.5f}, {"0/0", 1.5f}, {"0", 0.0f}, {"1000", 655.35f}, {"1/0", 655.35f},
    };
    for (const auto& [factor, expected] : cases) {
        run("c:setScaleFactor(" + factor + ", 0)");
        EXPECT_NEAR(eval<double>("c:getScaleFactor()"), expected, 1e-3) << factor;
    }
    EXPECT_EQ(countLogs("scale factor", Fw::LogWarning), 2) << "the negative and the non-number";
}

TEST_F(CreatureTest, ThingsAndCreaturesAreCountedForTheObjectReport)
{
    // The plain report's count lines: "live|destroyed|created" for textures,
    // creatures and things after the widgets'.
    const auto counts = [] {
        // Reads just the first four lines. With a shorter report, at() throws and the test fails
        // instead of comparing lines that do not exist.
        std::istringstream report(g_stats.getWidgetsInfo(nullptr, 0, false));
        std::string line;
        std::vector<std::string> lines;
        while (lines.size() < 4 && std::getline(report, line))
            lines.push_back(line);
        return std::make_pair(lines.at(2), lines.at(3));
    };
    const auto parse = [](const std::string& line) {
        // Starts at zero, so a number sscanf cannot read stays 0.
        std::array<int, 3> v{};
        std::sscanf(line.c_str(), "%d|%d|%d", &v[0], &v[1], &v[2]);
        return v;
    };
    // Only differences are compared, because the fixture's own creature and earlier tests have
    // already moved the totals.
    const auto [creaturesBefore, thingsBefore] = counts();
    {
        auto item = Item::create(5);
        // The item adds one thing and the monster adds one creature and one thing, hence 1 and 2.
        // Both are destroyed at the end of this block, which the checks after it rely on.
        auto monster = std::make_shared<Monster>(3);
        const auto [creatures, things] = counts();
        EXPECT_EQ(parse(creatures)[2] - parse(creaturesBefore)[2], 1);
        EXPECT_EQ(parse(things)[2] - parse(thingsBefore)[2], 2) << "a creature is a thing too";
        EXPECT_EQ(parse(things)[0] - parse(thingsBefore)[0], 2);
    }
    const auto [creatures, things] = counts();
    EXPECT_EQ(parse(creatures)[1] - parse(creaturesBefore)[1], 1);
    EXPECT_EQ(parse(things)[1] - parse(thingsBefore)[1], 2);
    EXPECT_EQ(parse(things)[0], parse(thingsBefore)[0]);
}

// Calls the script functions for bounce, text, jump and walking on a creature without speed. With
// no speed the step duration must be 0, not the result of a division by 0.
TEST_F(CreatureTest, ScriptsWalkJumpAndWriteText)
{
    run("c:setBounce(2, 8, 100) c:setText('hello', '#ff0000') c:jump(0, 100) c:setStaticWalking(0)");
    EXPECT_EQ(creature->getBounceHeight(), 8);
    EXPECT_EQ(eval<std::string>("c:getText()"), "hello");
    EXPECT_FALSE(creature->isJumping());
    EXPECT_EQ(eval<int>("c:getStepDuration(false, 2)"), 0) << "no speed, no step";
    run("c:clearText()");
    EXPECT_EQ(eval<std::string>("c:getText()"), "");

    auto text = std::make_shared<AnimatedText>("12", 18);
    g_lua.pushObject(text);
    g_lua.setGlobal("t");
    EXPECT_EQ(eval<std::string>("t:getText()"), "12");
    EXPECT_EQ(eval<int>("t:getOffset().y"), 0);
    EXPECT_EQ(eval<int>("t:getColor().r"), Color::fromCubeIndex(18).r());
    // Only the presence of the function is checked; it is not called.
    EXPECT_EQ(eval<std::string>("type(g_map.addAnimatedText)"), "function");
    run("t = nil");
}

} // namespace
