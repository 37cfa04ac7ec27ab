// Creatures on the move, on a test clock: step durations, offsets, walk frames,
// walking tiles, the end of a step, moves the map turns into steps or teleports,
// static walking, smoothed elevation, jumps.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "../allocationcount.h"
#include "../map/worldfixture.h"
#include "core/qxmldocument.h"
#include "game/things/creature.h"
#include "game/things/player.h"

namespace {

using drawrecording::setMillis;
using namespace world;

constexpr uint16_t Walker = 10; // creature type: 4 directions, 3 phases
// Test times are counted in milliseconds from this point: advanceTo(352) puts the clock at 100352.
constexpr int64_t Start = 100'000;
constexpr size_t SpeedLawFeature = 36;
constexpr size_t SmoothElevationFeature = 115;

// Each test gets an 11 by 11 field of ground on floor 7, a server beat of 50 and one monster of
// speed 220 that is not yet on the map. Tests put it there with placeAndStep or call walk
// directly, then move the clock with advanceTo and read offsets, frames and tiles. Handlers set in
// Lua collect the events in the global table log. Squares outside 95 to 105, such as (300, 300),
// have no tile.
class CreatureWalkTest : public WorldTest
{
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        install(makeType(Walker, ThingCategoryCreature, {.px = 4, .phases = 3}));
        // At speed 220 on ground 150 a step takes 150000 / 220 = 681 ms, which this beat rounds up
        // to 700. The times in most of the tests below are worked out from that 700.
        g_game.setServerBeat(50);
        for (int x = 95; x <= 105; ++x)
            for (int y = 95; y <= 105; ++y)
                g_map.addThing(item(Ground), Position(x, y, 7));
        // Made after the type is installed, since its outfit refers to Walker and its walk frames
        // come from that type.
        monster = make<Monster>(7);
    }

    void TearDown() override
    {
        // The global m, set by recordEvents, refers to the creature from the script side, so it is
        // cleared along with the log before the C++ pointer goes and the base fixture is torn
        // down.
        run("m = nil log = nil");
        monster.reset();
        // The walking formula, the speed law and the features are global, not part of the fixture
        // object. Tests change them freely, so they go back here or the next test would compute
        // other step durations.
        setSetup("game\n  creature\n    force-new-walking-formula: true\n");
        Creature::setSpeedFormula(0, 0, 0);
        g_game.setFeature(SpeedLawFeature, false);
        g_game.setFeature(SmoothElevationFeature, false);
        WorldTest::TearDown();
    }

    // The creature comes with an outfit that has walk frames and with speed 220, but without a
    // position or a tile; the caller places it.
    template<typename T> std::shared_ptr<T> make(uint32_t id)
    {
        auto made = std::make_shared<T>(id);
        Outfit look;
        look.setId(Walker);
        made->setOutfit(look, false);
        made->setSpeed(220);
        return made;
    }

    static void run(const std::string& code)
    {
        // Loading leaves the chunk on the Lua stack and the call takes it off again, with no
        // arguments and no results. Values come back through globals, as text() does.
        g_lua.loadBuffer(code, "test");
        g_lua.protectedCall(0, 0);
    }
    static std::string text(const std::string& expression)
    {
        // The expression is wrapped in tostring, so numbers and nil also arrive as strings.
        // getGlobal pushes the result and popString removes it, which leaves the stack as it was.
        run("result_ = tostring(" + expression + ")");
        g_lua.getGlobal("result_");
        return g_lua.popString();
    }
    static void setSetup(const std::string& setup)
    {
        std::istringstream in(setup);
        g_gameConfig.applySetup(*QXMLDocument::parse(in, "setup"));
    }

    // Every event of the creature appends "name:arg,arg".
    void recordEvents(const CreaturePtr& creature)
    {
        // The creature becomes the global m so that the script can set handlers on it. Each
        // handler closes over its event name and drops self; a table argument is written as x/y. A
        // step gives "onWalk:99/100,100/100", an event without arguments just "onAppear:". Calling
        // this again starts an empty log.
        g_lua.pushObject(creature);
        g_lua.setGlobal("m");
        run("log = {} "
            "local function rec(name) return function(self, ...) local parts = {} "
            "  for _, v in ipairs({...}) do parts[#parts + 1] = type(v) == 'table' and "
            "    (v.x .. '/' .. v.y) or tostring(v) end "
            "  log[#log + 1] = name .. ':' .. table.concat(parts, ',') end end "
            "for _, e in ipairs({'onAppear', 'onDisappear', 'onWalk'}) do m[e] = rec(e) end");
    }
    // Needs recordEvents first, because log does not exist before it. Reading does not empty the
    // log, so a test that wants only later events sets log = {} itself.
    static std::string events() { return text("table.concat(log, ' ')"); }

    // Moves the clock in steps of a walk update, running the dispatcher each time.
    static void advanceTo(int64_t ms)
    {
        // The argument is a time since Start, not a delay: a time already reached does nothing.
        // Tests that need a delay pass g_clock.millis() - Start + delay.
        for (int64_t now = g_clock.millis(); now < Start + ms;) {
            // The last stride is cut short to land exactly on the target: from 0 to 350 the clock
            // goes 16, 32, up to 336 and then 350. One large jump would instead give the
            // dispatcher a single pass for the whole span.
            now = std::min<int64_t>(now + 16, Start + ms);
            setMillis(now);
            g_dispatcher.poll();
        }
    }

    // Puts the creature at a square and then steps it to the next one, as the
    // server's move does.
    void placeAndStep(const CreaturePtr& creature, const Position& from, const Position& to)
    {
        // The pass after the first addition delivers the appearance on its own, so the move that
        // follows starts from a settled creature.
        g_map.addThing(creature, from);
        g_dispatcher.poll();
        // Leave to walk has to be given before the creature is added at its new square; without it
        // the same move is a teleport. No dispatcher pass may come between removal and addition
        // either, since a pass would complete the removal as a disappearance.
        creature->setAllowAppearWalk(true);
        g_map.removeThing(creature);
        g_map.addThing(creature, to);
    }

    std::shared_ptr<Monster> monster;
};

TEST_F(CreatureWalkTest, StepDurationsFollowSpeedGroundBeatAndFormula)
{
    // One setting of the globals and the durations expected from it. The straight value is what
    // getStepDuration(true) gives, the diagonal one what getStepDuration(false) gives after a
    // diagonal step.
    struct Case
    {
        const char* name;
        uint16_t version;
        bool newFormula;
        uint16_t beat;
        uint16_t speed;
        Position at; // the square the step goes to
        uint16_t straight;
        uint16_t diagonal;
        uint16_t interval;
    };
    // With the new formula 681 is rounded up to the beat, 700, and a diagonal takes three times
    // that, 2100. The old one does not round and doubles: 681 and 1362. A beat of 1 leaves 681, so
    // the diagonal is 2043. At speed 3000 the step is 150000 / 3000 = 50, already a whole beat.
    const Case cases[] = {
        {"no tile: 150", 860, true, 50, 220, Position(300, 300, 7), 700, 2100, 16},
        {"ground 150", 860, true, 50, 220, Position(100, 100, 7), 700, 2100, 16},
        {"old formula", 800, false, 50, 220, Position(300, 300, 7), 681, 1362, 16},
        {"old version, new formula forced", 800, true, 50, 220, Position(300, 300, 7), 700, 2100, 16},
        {"beat 0 is a beat of 1", 860, true, 0, 220, Position(300, 300, 7), 681, 2043, 16},
        {"fast", 860, true, 50, 3000, Position(300, 300, 7), 50, 150, 1},
        {"speed 0 does not move", 860, true, 50, 0, Position(300, 300, 7), 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_game.setClientVersion(c.version);
        setSetup(std::string("game\n  creature\n    force-new-walking-formula: ") + (c.newFormula ? "true" : "false") + "\n");
        g_game.setServerBeat(c.beat);
        auto creature = std::make_shared<Monster>(1);
        creature->setSpeed(c.speed);
        creature->setPosition(c.at);
        EXPECT_EQ(creature->getStepDuration(true), c.straight);
        EXPECT_EQ(creature->getWalkUpdateInterval(), c.interval);
        // The step comes from the north-west neighbour, which makes the last step diagonal.
        // getStepDuration(false) then reports the diagonal time, while passing true still gives
        // the straight one.
        creature->walk(Position(c.at.x - 1, c.at.y - 1, 7), c.at);
        EXPECT_EQ(creature->getStepDuration(false), c.diagonal);
        EXPECT_EQ(creature->getStepDuration(true), c.straight);
        creature->terminateWalk();
    }
    // The fixture's own SetUp and TearDown do not touch the client version, so the test puts it
    // back itself.
    g_game.setClientVersion(860);
}

TEST_F(CreatureWalkTest, FollowedLocalPlayerStepsTenMillisecondsLonger)
{
    auto player = std::make_shared<PlayerShell>(1);
    player->setSpeed(220);
    player->setPosition(Position(300, 300, 7));
    EXPECT_EQ(player->getStepDuration(true), 700);
    player->setCameraFollowing(true);
    EXPECT_EQ(player->getStepDuration(true), 710) << "10 x at least one queued step";
    monster->setCameraFollowing(true);
    monster->setPosition(Position(300, 300, 7));
    EXPECT_EQ(monster->getStepDuration(true), 700) << "only for the local player";
}

TEST_F(CreatureWalkTest, SpeedLawDividesByTheStepSpeedEvenWhenItArrivedLate)
{
    // The speed comes before the law: the step speed is derived when first needed.
    g_game.setFeature(SpeedLawFeature, true);
    // make() has already set speed 220 while the formula was still unset, so no step speed is
    // stored yet. Setting the formula does not fill it in, as the zero below shows; asking for a
    // duration does.
    monster->setPosition(Position(300, 300, 7));
    Creature::setSpeedFormula(857.36, 261.29, -4795.01);
    EXPECT_EQ(monster->getStepSpeed(), 0);
    const uint16_t stepSpeed = Creature::computeStepSpeed(220);
    const uint32_t raw = 150'000u / stepSpeed;
    // Integer rounding up to the beat of 50: a raw 681 gives 730 / 50 = 14, times 50 is 700, while
    // an exact 700 stays 700.
    EXPECT_EQ(monster->getStepDuration(true), (raw + 49) / 50 * 50);
    EXPECT_EQ(monster->getStepSpeed(), stepSpeed);
}

TEST_F(CreatureWalkTest, AStepSlidesFromTheOldSquareAndStandsOneBeatLater)
{
    recordEvents(monster);
    placeAndStep(monster, Position(99, 100, 7), Position(100, 100, 7));
    EXPECT_EQ(events(), "onAppear: onWalk:99/100,100/100") << "a removal and an addition next door is a step";
    EXPECT_TRUE(monster->isWalking());
    EXPECT_EQ(monster->getDirection(), Vel::East);
    // The creature already belongs to the new square; the offset draws it 32 pixels to the west,
    // where it came from, and shrinks to zero.
    EXPECT_EQ(monster->getWalkOffset(), Point(-32, 0));

    // Updates every 16 ms: the one at 352 ms has walked 352 * 32 / 700 = 16 pixels.
    advanceTo(352);
    EXPECT_EQ(monster->getWalkOffset(), Point(-16, 0));
    EXPECT_NEAR(monster->getStepProgress(), 0.5f, 0.03f);
    EXPECT_GT(monster->getWalkAnimationPhase(), 0) << "walk frames run";

    // At 688 ms it has gone 688 * 32 / 700 = 31 pixels, one short of the square. The next update,
    // at 704, is the first one past 700 and ends the step.
    advanceTo(688);
    EXPECT_TRUE(monster->isWalking());
    advanceTo(704);
    EXPECT_FALSE(monster->isWalking());
    EXPECT_EQ(monster->getWalkOffset(), Point(0, 0));
    EXPECT_GT(monster->getWalkAnimationPhase(), 0) << "the standing frame waits a beat";
    // 704, when the step ended, plus the beat of 50.
    advanceTo(754);
    EXPECT_EQ(monster->getWalkAnimationPhase(), 0);
    EXPECT_FALSE(monster->isRemoved());
}

TEST_F(CreatureWalkTest, WalkUpdatesAllocateNothingOnceTheStepRuns)
{
    if (!testalloc::counting())
        GTEST_SKIP() << "allocations are not counted in this build";
    // Many creatures walk at once and each updates every few milliseconds, the
    // followed one every pass: the updates of a step reuse its timer.
    for (const bool followed : {false, true}) {
        SCOPED_TRACE(followed ? "followed" : "not followed");
        const auto walker = make<Monster>(followed ? 21 : 20);
        walker->setCameraFollowing(followed);
        placeAndStep(walker, Position(99, 101, 7), Position(100, 101, 7));
        // The first 48 ms are left out of the count, so whatever the start of the step allocates
        // does not matter.
        advanceTo(g_clock.millis() - Start + 48);
        ASSERT_TRUE(walker->isWalking());

        const int64_t before = walker->getWalkOffset().x;
        const uint64_t allocations = testalloc::threadCount();
        // The counted span runs from 48 to 288 ms of a 700 ms step, so it holds updates only and
        // not the step's end.
        advanceTo(g_clock.millis() - Start + 240);
        EXPECT_EQ(testalloc::threadCount() - allocations, 0u);
        EXPECT_GT(walker->getWalkOffset().x, before) << "the step went on meanwhile";
        ASSERT_TRUE(walker->isWalking());

        advanceTo(g_clock.millis() - Start + 800);
        EXPECT_FALSE(walker->isWalking());
        EXPECT_EQ(walker->getWalkOffset(), Point(0, 0));
        g_map.removeThing(walker);
        g_dispatcher.poll();
    }
}

TEST_F(CreatureWalkTest, StepsAfterTheFirstAllocateNothing)
{
    if (!testalloc::counting())
        GTEST_SKIP() << "allocations are not counted in this build";
    // Fifty creatures in view step about once a second each: the move's removal,
    // the step, its end and the standing frame a beat later reuse the creature's
    // events. Back and forth over squares it stood on before (their lists have
    // room); one step starts before the last one's beat, the next after it.
    recordEvents(monster);
    placeAndStep(monster, Position(100, 100, 7), Position(101, 100, 7));
    advanceTo(800);
    const auto step = [&](int x, int64_t until) {
        monster->setAllowAppearWalk(true);
        g_map.removeThing(monster);
        g_map.addThing(monster, Position(x, 100, 7));
        advanceTo(until);
    };
    // Two uncounted steps first, so that both squares and the creature's events have been used in
    // each direction before the count starts.
    step(100, 1520);
    step(101, 2240);
    // The counted steps start at 2240 and 2960. The second ends at 3664 and its standing frame
    // comes at 3714, so running to 4000 counts the end of a step as well as its updates.
    const uint64_t allocations = testalloc::threadCount();
    step(100, 2960); // starts before the last step's beat
    step(101, 4000); // and this one after it
    EXPECT_EQ(testalloc::threadCount() - allocations, 0u);

    EXPECT_EQ(monster->getPosition(), Position(101, 100, 7));
    EXPECT_FALSE(monster->isWalking());
    EXPECT_EQ(monster->getWalkAnimationPhase(), 0) << "stands a beat after the last step";
    EXPECT_EQ(events(), "onAppear: onWalk:100/100,101/100 onWalk:101/100,100/100 onWalk:100/100,101/100 "
                        "onWalk:101/100,100/100 onWalk:100/100,101/100")
        << "no step was taken for a disappearance";
}

TEST_F(CreatureWalkTest, NextStepBeforeTheBeatKeepsTheWalkFrame)
{
    placeAndStep(monster, Position(99, 100, 7), Position(100, 100, 7));
    advanceTo(704);
    const uint8_t phase = monster->getWalkAnimationPhase();
    ASSERT_GT(phase, 0);
    monster->setAllowAppearWalk(true);
    g_map.removeThing(monster);
    g_map.addThing(monster, Position(101, 100, 7));
    // The first step ended at 704, so its standing frame would have come at 754. At 760 that
    // moment is past and the new step must still show a walk frame.
    advanceTo(760);
    EXPECT_TRUE(monster->isWalking());
    EXPECT_GT(monster->getWalkAnimationPhase(), 0) << "no standing frame between consecutive steps";
}

TEST_F(CreatureWalkTest, MovesWithoutLeaveAreTeleportsAndRemovalsTakeAPass)
{
    recordEvents(monster);
    g_map.addThing(monster, Position(100, 100, 7));
    g_dispatcher.poll();
    // Next door but not allowed, then two squares away although allowed.
    g_map.removeThing(monster);
    // Without leave even a neighbouring square is a teleport, logged as onDisappear and onAppear.
    // The second move has leave but covers two squares, from 101 to 103, so it is logged the same
    // way.
    g_map.addThing(monster, Position(101, 100, 7));
    monster->setAllowAppearWalk(true);
    g_map.removeThing(monster);
    g_map.addThing(monster, Position(103, 100, 7));
    g_dispatcher.poll();
    EXPECT_EQ(events(), "onAppear: onDisappear: onAppear: onDisappear: onAppear:");
    EXPECT_FALSE(monster->isWalking());

    // Same square again: nothing.
    run("log = {}");
    g_map.removeThing(monster);
    g_map.addThing(monster, Position(103, 100, 7));
    g_dispatcher.poll();
    EXPECT_EQ(events(), "");

    // Removed and not added back: gone on the next pass.
    g_map.removeThing(monster);
    // removeThing alone does not yet make the creature removed: the state, the event and the
    // cleared position come with the next dispatcher pass. That delay is what lets a removal
    // followed by an addition count as a move.
    EXPECT_FALSE(monster->isRemoved());
    g_dispatcher.poll();
    EXPECT_EQ(events(), "onDisappear:");
    EXPECT_TRUE(monster->isRemoved());
    EXPECT_EQ(monster->getPosition(), Position());
}

// Counts its walk updates.
class CountingMonster : public Monster
{
public:
    using Monster::Monster;
    // Only counts; the base version is not called.
    void onWalkStep() override { ++updates; }
    int updates = 0;
};

TEST_F(CreatureWalkTest, AtSpeedZeroAStepHoldsWithoutUpdatesUntilTheSpeedReturns)
{
    g_lua.registerClass<CountingMonster, Creature>("CountingMonster");
    auto walker = make<CountingMonster>(8);
    walker->setSpeed(0);
    walker->setPosition(Position(100, 100, 7));
    walker->walk(Position(99, 100, 7), Position(100, 100, 7));
    // The single update comes from walk() itself. At speed 0 none is scheduled after it, so the
    // count stays at 1.
    EXPECT_EQ(walker->updates, 1);
    advanceTo(300);
    EXPECT_TRUE(walker->isWalking()) << "a step at speed 0 does not advance";
    EXPECT_EQ(walker->getWalkOffset(), Point(-32, 0));
    EXPECT_EQ(walker->updates, 1) << "nor is it updated again on every pass";

    // A new speed lets the step go on from its start: 300 * 32 / 700 = 13 pixels.
    walker->setSpeed(220);
    EXPECT_EQ(walker->getWalkOffset(), Point(-19, 0));
    // The step's time still counts from its start at 0, not from the change of speed at 300, so it
    // is over by 704.
    advanceTo(704);
    EXPECT_FALSE(walker->isWalking());

    // A step at speed 0 still ends when it is finished.
    walker->setSpeed(0);
    walker->walk(Position(100, 100, 7), Position(101, 100, 7));
    walker->finishWalk();
    EXPECT_FALSE(walker->isWalking());
    EXPECT_EQ(walker->getWalkOffset(), Point(0, 0));
}

TEST_F(CreatureWalkTest, DiagonalStepsStartFromTheCornerAndEndStanding)
{
    placeAndStep(monster, Position(101, 101, 7), Position(100, 100, 7));
    EXPECT_EQ(monster->getDirection(), Vel::NorthWest);
    EXPECT_EQ(monster->getWalkOffset(), Point(32, 32));
    EXPECT_EQ(monster->getStepDuration(), 2100);
    // The offset reaches zero after the straight 700 ms, though the step lasts 2100. At 704 there
    // are 2100 - 704 = 1396 ms left, and the standing frame shows at once instead of a beat later.
    advanceTo(704);
    // Reached after the straight duration; the rest of the diagonal is spent standing.
    EXPECT_FALSE(monster->isWalking());
    EXPECT_EQ(monster->getWalkAnimationPhase(), 0);
    EXPECT_NEAR(monster->getStepTicksLeft(), 1396, 1);
}

TEST_F(CreatureWalkTest, WalkingTileFollowsTheDrawnSquare)
{
    // Looks the tile up without a null check, so it may only be asked about squares of the
    // fixture's ground.
    const auto walkers = [](int x, int y) { return g_map.getTile(Position(x, y, 7))->getWalkingCreatures().size(); };
    placeAndStep(monster, Position(99, 100, 7), Position(100, 100, 7));
    EXPECT_EQ(walkers(99, 100), 1u) << "drawn on the square it leaves at first";
    EXPECT_EQ(monster->getWalkingTile()->getPosition(), Position(99, 100, 7));
    // After 32 ms the creature has moved 32 * 32 / 700 = 1 pixel, and that is enough to hand it
    // over to the new square's list.
    advanceTo(32);
    EXPECT_EQ(walkers(99, 100), 0u);
    EXPECT_EQ(walkers(100, 100), 1u);
    advanceTo(704);
    EXPECT_EQ(walkers(100, 100), 0u) << "the end of the step leaves no walker behind";
    EXPECT_EQ(monster->getWalkingTile(), nullptr);

    // South-east: the first half is drawn on the square it came from.
    placeAndStep(monster, Position(100, 100, 7), Position(101, 101, 7));
    // This step began at 704. At 900 it is 196 ms in, 8 pixels, still in the first half; at 1100
    // it is 396 ms in, 18 pixels, past the middle at 16.
    advanceTo(900);
    EXPECT_EQ(monster->getWalkingTile()->getPosition(), Position(100, 100, 7));
    advanceTo(1100);
    EXPECT_EQ(monster->getWalkingTile()->getPosition(), Position(101, 101, 7));
}

TEST_F(CreatureWalkTest, WalkFramesCycleAtTheirClampedPace)
{
    // 3 phases without phase timing: frames 1, 2, 1, ... every min(700 / 2, 205) ms.
    setMillis(Start - 1000); // the foot timer is long past
    auto walker = make<Monster>(8);
    setMillis(Start);
    walker->setPosition(Position(100, 100, 7));
    walker->walk(Position(99, 100, 7), Position(100, 100, 7));
    std::string phases;
    for (const int at : {0, 100, 200, 210, 400, 420, 620})
    {
        advanceTo(at);
        phases += std::to_string(walker->getWalkAnimationPhase());
    }
    // A frame changes with the first walk update after its 205 ms, not at that instant: 210 still
    // reads 1, 400 and 420 read 2, and by 620 the cycle is back at 1. Phase 0, the standing frame,
    // never turns up during the step.
    EXPECT_EQ(phases, "1111221");
}

TEST_F(CreatureWalkTest, StaticWalkingAnimatesInPlaceAndStops)
{
    monster->setStaticWalking(400);
    advanceTo(600);
    EXPECT_GT(monster->getWalkAnimationPhase(), 0);
    EXPECT_FALSE(monster->isWalking());
    monster->setStaticWalking(0);
    EXPECT_EQ(monster->getWalkAnimationPhase(), 0);
    advanceTo(1200);
    EXPECT_EQ(monster->getWalkAnimationPhase(), 0) << "the cycle is gone";

    // A creature nothing else holds ends its own cycle.
    monster->setStaticWalking(400);
    // A weak pointer watches the creature without keeping it alive. The fixture's pointer and the
    // script's reference both go, so a running cycle that held on to its creature would show here.
    std::weak_ptr<Creature> gone = monster;
    monster.reset();
    g_lua.collectFully(); // the script side let go of it too
    advanceTo(1300);
    EXPECT_TRUE(gone.expired());

    // One that cannot be drawn ignores it.
    auto bare = std::make_shared<Creature>(9);
    bare->setStaticWalking(400);
    EXPECT_EQ(bare->getStaticWalkSpeed(), 0);
}

TEST_F(CreatureWalkTest, DisabledWalkAnimationCountsDownToZero)
{
    // Switching off at zero must not push the count below it. After that, two calls with true need
    // two with false: one leaves the animation disabled, the second enables it.
    monster->setDisableWalkAnimation(false);
    EXPECT_FALSE(monster->isDisabledWalkAnimation());
    monster->setDisableWalkAnimation(true);
    monster->setDisableWalkAnimation(true);
    monster->setDisableWalkAnimation(false);
    EXPECT_TRUE(monster->isDisabledWalkAnimation());
    monster->setDisableWalkAnimation(false);
    EXPECT_FALSE(monster->isDisabledWalkAnimation());
}

TEST_F(CreatureWalkTest, ElevationBlendsOverTheStepWhenSmoothed)
{
    g_map.addThing(item(Table), Position(100, 100, 7));
    ASSERT_EQ(g_map.getTile(Position(100, 100, 7))->getDrawElevation(), 10);
    placeAndStep(monster, Position(99, 100, 7), Position(100, 100, 7));
    // Half of the 700 ms step. Without the feature the full 10 of the table's square applies; with
    // it the value lies halfway between 0 on the old square and 10 on the new one. The feature is
    // switched in the middle of the step and takes effect on the next call.
    advanceTo(350);
    EXPECT_EQ(monster->getSmoothedElevation(), 10) << "the walking tile's own elevation";
    g_game.setFeature(SmoothElevationFeature, true);
    EXPECT_EQ(monster->getSmoothedElevation(), 5);
    advanceTo(704);
    EXPECT_EQ(monster->getSmoothedElevation(), 10) << "standing: the tile under it";
}

TEST_F(CreatureWalkTest, JumpFollowsAParabolaAndIgnoresEmptyOnes)
{
    monster->jump(40, 800);
    advanceTo(200);
    // The height at a fraction t of the time is 4 * 40 * t * (1 - t): at 200 of 800 ms t is 0.25,
    // which gives 30, and at 400 ms it is 0.5, the peak of 40.
    EXPECT_NEAR(monster->getJumpOffset().y, 30, 1.5);
    // Had this jump replaced the running one, it would be over long before 400 ms and the offset
    // there would not be 40.
    monster->jump(100, 100);
    advanceTo(400);
    EXPECT_NEAR(monster->getJumpOffset().y, 40, 0.5) << "the second jump was ignored";
    EXPECT_EQ(monster->getJumpOffset().x, monster->getJumpOffset().y);
    advanceTo(800);
    EXPECT_FALSE(monster->isJumping());

    // No height or no time: nothing to divide by, nothing runs.
    for (const auto& [height, duration] : {std::pair{0, 800}, {40, 0}, {-20, 400}, {40, -5}}) {
        monster->jump(height, duration);
        // Only 100 ms pass, so a jump of 800 or 400 ms that had been accepted would still be
        // running at the check.
        advanceTo(g_clock.millis() - Start + 100);
        EXPECT_FALSE(monster->isJumping()) << height << " " << duration;
    }
}

} // namespace
