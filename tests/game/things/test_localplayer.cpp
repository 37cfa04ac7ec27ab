// The local player on a test clock: canWalk, predicted steps confirmed or
// replaced by the server, the adjust timer, the walk lock, cancels and blocked
// squares, automatic walking with its retries; and the character state: setters
// raising new then old values, bad skills and slots, the worn-duration rule,
// inventory counts, sight and the script class.
#include <gtest/gtest.h>

#include <string>

#include "../map/worldfixture.h"
#include "core/scheduledevent.h"
#include "core/threadpool.h"
#include "game/map/mapview.h"
#include "game/things/container.h"
#include "game/things/localplayer.h"
#include "support/logmarker.h"

namespace {

using drawrecording::setMillis;
using namespace world;

constexpr uint16_t Walker = 10;
constexpr uint16_t Amulet = 150; // worn in slot 2, its duration runs by the clock
constexpr uint16_t Ring = 151;   // worn in slot 9, no expire flag
constexpr int64_t Start = 100'000;
constexpr size_t WornDurationFeature = 88;
constexpr size_t LevelPercentFeature = 131;

// An item type worn in a slot, with optional flags.
ThingTypePtr clothType(uint16_t id, uint16_t slot, std::vector<ThingFlag> flags)
{
    std::string bytes;
    const auto u8 = [&](uint32_t v) { bytes.push_back(static_cast<char>(v)); };
    u8(ThingAttrCloth);
    u8(slot & 0xFF);
    u8(slot >> 8);
    u8(ThingAttrLast);
    for (int i = 0; i < 7; ++i)
        u8(1); // width, height, layers, patterns x/y/z, phases
    u8(1);
    u8(0); // one sprite
    FileStream stream("type.dat", bytes);
    auto type = std::make_shared<ThingType>();
    type->loadFromDat(id, ThingCategoryItem, stream);
    for (const ThingFlag flag : flags)
        type->setFlag(flag, true);
    return type;
}

class LocalPlayerTest : public WorldTest
{
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        clientbindings::registerPlayerClasses();
        clientbindings::registerLocalPlayerClass();
        clientbindings::registerContainerClass();
        install(makeType(Walker, ThingCategoryCreature, {.px = 4, .phases = 3}));
        install(clothType(Amulet, 2, {ThingFlagClockExpire}));
        install(clothType(Ring, 9, {}));
        g_game.setServerBeat(50);
        g_game.setWalkMaxSteps(1);
        for (int x = 95; x <= 105; ++x)
            for (int y = 95; y <= 105; ++y)
                g_map.addThing(item(Ground), Position(x, y, 7));
        setMillis(Start);
        player = std::make_shared<LocalPlayer>();
        player->setId(1);
        Outfit look;
        look.setId(Walker);
        player->setOutfit(look, false);
        player->setSpeed(500); // 300 ms a step on ground of speed 150
        player->setHealthPercent(100);
        g_game.setLocalPlayer(player);
        g_map.addThing(player, Position(100, 100, 7));
        g_dispatcher.poll();
        advanceTo(1000);
        g_lua.pushObject(player);
        g_lua.setGlobal("p");
        run("log = {} "
            "local function note(name, ...) local parts = {} "
            "  for i = 1, select('#', ...) do local v = select(i, ...) parts[#parts + 1] = "
            "    type(v) == 'table' and (v.x and (v.x .. '/' .. v.y) or 'table') or "
            "    type(v) == 'userdata' and ('#' .. v:getId()) or tostring(v) end "
            "  log[#log + 1] = name .. ':' .. table.concat(parts, ',') end "
            "local function rec(name) return function(self, ...) note(name, ...) end end "
            "for _, e in ipairs({'onPositionChange', 'onCancelWalk', 'onWalkFinish', 'onAutoWalkFail', "
            "  'onStatesChange', 'onSkillChange', 'onBaseSkillChange', 'onHealthChange', 'onLevelChange', "
            "  'onInventoryChange', 'onExperienceRateChange', 'onCombatAbsorbValuesChange', 'onSoulChange', "
            "  'onManaChange'}) do p[e] = rec(e) end "
            "g_game = g_game or {} "
            "g_game.onResourcesBalanceChange = function(...) note('onResourcesBalanceChange', ...) end");
    }

    void TearDown() override
    {
        run("p = nil");
        g_threadPool->waitForTasks();
        g_dispatcher.poll();
        g_game.setWalkMaxSteps(1);
        g_game.setFeature(WornDurationFeature, false);
        g_game.setFeature(LevelPercentFeature, false);
        g_map.removeThing(player);
        player->stopAutoWalk();
        player->cancelAdjustInvalidPosEvent();
        player.reset();
        WorldTest::TearDown();
    }

    static void run(const std::string& code)
    {
        g_lua.loadBuffer(code, "test");
        g_lua.protectedCall(0, 0);
    }
    static std::string text(const std::string& expression)
    {
        run("result_ = tostring(" + expression + ")");
        g_lua.getGlobal("result_");
        return g_lua.popString();
    }
    // The events raised since the last call.
    static std::string events()
    {
        const std::string out = text("table.concat(log, ' ')");
        run("log = {}");
        return out;
    }
    // Moves the clock in 16 ms steps up to Start + ms, running the dispatcher.
    static void advanceTo(int64_t ms)
    {
        for (int64_t now = g_clock.millis(); now < Start + ms;) {
            now = std::min<int64_t>(now + 16, Start + ms);
            setMillis(now);
            g_dispatcher.poll();
        }
    }
    static int64_t now() { return g_clock.millis() - Start; }
    // Runs the dispatcher until the path search has answered.
    static void settleSearch()
    {
        // The pool task posts the answer before it ends.
        for (int i = 0; i < 3; ++i) {
            g_threadPool->waitForTasks();
            g_dispatcher.poll();
        }
    }
    // The server moves the player: the stored position changes, then the step.
    void serverMove(const Position& from, const Position& to)
    {
        player->setPosition(to);
        player->walk(from, to);
    }

    std::shared_ptr<LocalPlayer> player;
};

TEST_F(LocalPlayerTest, CanWalkFollowsStepsLockAndDeath)
{
    EXPECT_TRUE(player->canWalk());
    player->preWalk(Vel::East);
    EXPECT_FALSE(player->canWalk()) << "one step pending, still animated";
    advanceTo(now() + 320);
    EXPECT_FALSE(player->isWalking());
    EXPECT_TRUE(player->isPreWalking());
    EXPECT_TRUE(player->canWalk()) << "the animation ended and the duration passed, unconfirmed";
    player->preWalk(Vel::East);
    advanceTo(now() + 320);
    EXPECT_FALSE(player->isWalking());
    EXPECT_EQ(player->getPreWalks().size(), 2u);
    EXPECT_FALSE(player->canWalk()) << "two steps pending with max 1";
    g_game.setWalkMaxSteps(2);
    EXPECT_TRUE(player->canWalk());
    g_game.setWalkMaxSteps(0);
    EXPECT_FALSE(player->canWalk()) << "max 0: a step to another square pending";

    // The adjust timer empties the queue: walking is free again.
    advanceTo(now() + 400);
    EXPECT_FALSE(player->isPreWalking());
    EXPECT_TRUE(player->canWalk());

    player->lockWalk(300);
    EXPECT_TRUE(player->isWalkLocked());
    player->lockWalk(10);
    EXPECT_EQ(player->getWalkLockExpiration(), g_clock.millis() + 300) << "a lock is never shortened";
    EXPECT_FALSE(player->canWalk());
    EXPECT_TRUE(player->canWalk(true));
    advanceTo(now() + 300);
    EXPECT_FALSE(player->isWalkLocked());
    player->lockWalk(300);
    player->unlockWalk();
    EXPECT_FALSE(player->isWalkLocked());

    player->setHealthPercent(0);
    EXPECT_FALSE(player->canWalk(true)) << "death is never ignored";
}

TEST_F(LocalPlayerTest, PredictedStepsAreConfirmedOrReplacedByTheServer)
{
    player->preWalk(Vel::East);
    EXPECT_EQ(player->getPosition(), Position(101, 100, 7));
    EXPECT_EQ(player->Thing::getPosition(), Position(100, 100, 7)) << "the stored position waits for the server";
    EXPECT_TRUE(player->isWalking());
    EXPECT_EQ(events(), "onPositionChange:101/100,100/100");

    // The server confirms the oldest pending step: no second animation, no event.
    advanceTo(now() + 150);
    serverMove(Position(100, 100, 7), Position(101, 100, 7));
    EXPECT_FALSE(player->isPreWalking());
    EXPECT_FALSE(player->isServerWalking());
    EXPECT_EQ(player->getPosition(), Position(101, 100, 7));
    EXPECT_NEAR(player->getWalkTicksElapsed(), 150, 16) << "the running step goes on";
    EXPECT_EQ(events(), "");
    advanceTo(now() + 400);

    // A server move elsewhere drops the prediction and animates its own step.
    player->preWalk(Vel::East);
    events();
    ASSERT_TRUE(player->getAdjustInvalidPosEvent());
    const auto adjust = player->getAdjustInvalidPosEvent();
    serverMove(Position(101, 100, 7), Position(101, 101, 7));
    EXPECT_FALSE(player->isPreWalking());
    EXPECT_TRUE(adjust->isCanceled());
    EXPECT_FALSE(player->getAdjustInvalidPosEvent());
    EXPECT_TRUE(player->isServerWalking());
    EXPECT_EQ(player->getLastStepFromPosition(), Position(101, 100, 7));
    EXPECT_EQ(player->getLastStepToPosition(), Position(101, 101, 7));
    EXPECT_EQ(player->getDirection(), Vel::South);
    EXPECT_EQ(events(), "") << "the stored position changed while a step was pending";
    advanceTo(now() + 400);
    EXPECT_FALSE(player->isServerWalking());
    EXPECT_EQ(events(), "onWalkFinish:");
}

TEST_F(LocalPlayerTest, PreWalkWithoutDirectionAndTheAdjustTimer)
{
    player->preWalk(Vel::East);
    advanceTo(now() + 320);
    events();
    const auto first = player->getAdjustInvalidPosEvent();
    ASSERT_TRUE(first);

    // Direction 8: the square itself is queued, nothing moves, the event repeats
    // the last step and the timer is armed afresh.
    player->preWalk(Vel::InvalidDirection);
    EXPECT_EQ(player->getPreWalks().back(), Position(101, 100, 7));
    EXPECT_FALSE(player->isWalking());
    EXPECT_EQ(events(), "onPositionChange:101/100,100/100");
    EXPECT_TRUE(first->isCanceled());
    ASSERT_TRUE(player->getAdjustInvalidPosEvent());
    // A 300 ms step and no ping yet (-1): due after 400 ms.
    EXPECT_EQ(player->getAdjustInvalidPosEvent()->remainingTicks(), 400);
    const int64_t armed = now();
    advanceTo(armed + 384);
    EXPECT_TRUE(player->isPreWalking());
    advanceTo(armed + 400);
    EXPECT_FALSE(player->isPreWalking());
    EXPECT_FALSE(player->getAdjustInvalidPosEvent()) << "the event lets go of itself";
    EXPECT_EQ(player->getPosition(), Position(100, 100, 7));

    // A slow step is waited for at most a second.
    player->setSpeed(100);
    ASSERT_TRUE(player->getAdjustInvalidPosEvent()) << "a speed change re-arms the timer";
    EXPECT_EQ(player->getAdjustInvalidPosEvent()->remainingTicks(), 1000);
}

TEST_F(LocalPlayerTest, CancelsLockTurnAndTellTheScripts)
{
    player->preWalk(Vel::East);
    events();
    player->cancelWalk(Vel::West);
    EXPECT_FALSE(player->isWalking());
    EXPECT_FALSE(player->isPreWalking());
    EXPECT_FALSE(player->getAdjustInvalidPosEvent());
    EXPECT_EQ(player->getWalkLockExpiration(), g_clock.millis() + 250);
    EXPECT_EQ(player->getDirection(), Vel::West);
    EXPECT_EQ(events(), "onWalkFinish: onCancelWalk:3");
    player->cancelWalk(Vel::InvalidDirection);
    EXPECT_EQ(player->getDirection(), Vel::West);
    EXPECT_EQ(events(), "onCancelWalk:8");

    // A creature that may not be passed walking onto the predicted square cancels
    // the step; one that may be passed does not.
    advanceTo(now() + 400);
    auto blocker = std::make_shared<Monster>(7);
    g_map.addThing(blocker, Position(100, 99, 7));
    blocker->setPassable(true);
    g_map.getTile(Position(100, 99, 7))->addWalkingCreature(blocker);
    player->preWalk(Vel::North);
    EXPECT_TRUE(player->isPreWalking());
    advanceTo(now() + 400);
    events();
    blocker->setPassable(false);
    player->preWalk(Vel::North);
    EXPECT_FALSE(player->isWalking());
    EXPECT_EQ(player->getWalkLockExpiration(), g_clock.millis() + 250);
    // The cancel comes in the step's first update, before the step's own event
    // and before its timer is armed: the square stays predicted until the timer.
    EXPECT_EQ(events(), "onWalkFinish: onCancelWalk:8 onPositionChange:100/99,100/100");
    EXPECT_TRUE(player->isPreWalking());
    advanceTo(now() + 400);
    EXPECT_FALSE(player->isPreWalking());
    g_map.getTile(Position(100, 99, 7))->removeWalkingCreature(blocker);
    g_map.removeThing(blocker);
}

TEST_F(LocalPlayerTest, AutoWalkSearchesRetriesAndFails)
{
    // To the stored square: nothing to do.
    EXPECT_TRUE(player->autoWalk(Position(100, 100, 7)));
    EXPECT_FALSE(player->isAutoWalking());

    // A goal without a tile inside the range: the search fails, the scripts hear it.
    EXPECT_TRUE(player->autoWalk(Position(107, 100, 7)));
    EXPECT_TRUE(player->isAutoWalking());
    EXPECT_TRUE(player->isWalkLocked());
    settleSearch();
    EXPECT_FALSE(player->isAutoWalking());
    EXPECT_EQ(events(), "onAutoWalkFail:4");

    // A search that succeeds with no known square to walk (the next one was never
    // seen) fails with 0.
    player->unlockWalk();
    g_map.removeThing(player);
    g_map.addThing(player, Position(105, 100, 7));
    events();
    player->autoWalk(Position(112, 100, 7));
    settleSearch();
    EXPECT_FALSE(player->isAutoWalking());
    EXPECT_EQ(events(), "onAutoWalkFail:0");

    // A found path keeps the walk going (offline nothing is sent). Four server
    // cancels retry it 200 ms later each, quietly; the fifth stops it and is told
    // like a manual cancel.
    player->autoWalk(Position(101, 100, 7));
    settleSearch();
    EXPECT_TRUE(player->isAutoWalking());
    for (int i = 1; i <= 4; ++i) {
        player->cancelWalk(Vel::North);
        EXPECT_TRUE(player->isAutoWalking()) << i;
        EXPECT_EQ(player->getAutoWalkRetries(), i);
        ASSERT_TRUE(player->getAutoWalkContinueEvent());
        EXPECT_EQ(player->getAutoWalkContinueEvent()->remainingTicks(), 200);
    }
    EXPECT_EQ(events(), "");
    player->cancelWalk(Vel::North);
    EXPECT_FALSE(player->isAutoWalking());
    EXPECT_EQ(player->getDirection(), Vel::North);
    EXPECT_EQ(events(), "onCancelWalk:0");

    // While a retry runs, a failed search tries again after 200 + 100 x retries.
    player->unlockWalk();
    player->autoWalk(Position(101, 100, 7));
    settleSearch();
    player->cancelWalk(Vel::North);
    g_map.addThing(item(Wall), Position(101, 100, 7));
    advanceTo(now() + 200);
    settleSearch();
    EXPECT_TRUE(player->isAutoWalking());
    ASSERT_TRUE(player->getAutoWalkContinueEvent());
    EXPECT_FALSE(player->getAutoWalkContinueEvent()->isCanceled());
    EXPECT_EQ(player->getAutoWalkContinueEvent()->remainingTicks(), 300);
    EXPECT_EQ(events(), "");
    // A stop cancels the pending retry and keeps it.
    const auto pending = player->getAutoWalkContinueEvent();
    player->stopAutoWalk();
    EXPECT_TRUE(pending->isCanceled());
    EXPECT_EQ(player->getAutoWalkContinueEvent(), pending);
    // A result for an older destination is dropped.
    player->autoWalk(Position(103, 103, 7));
    player->stopAutoWalk();
    settleSearch();
    EXPECT_EQ(events(), "");
}

TEST_F(LocalPlayerTest, PositionChangesWaitForPendingStepsAndEndTheAutoWalk)
{
    player->preWalk(Vel::East);
    events();
    player->onPositionChange(Position(101, 100, 7), Position(100, 100, 7));
    EXPECT_EQ(events(), "") << "steps pending";
    advanceTo(now() + 400);
    EXPECT_FALSE(player->isPreWalking());
    events();

    player->unlockWalk();
    player->autoWalk(Position(102, 100, 7));
    player->onPositionChange(Position(102, 100, 7), Position(101, 100, 7));
    EXPECT_FALSE(player->isAutoWalking());
    EXPECT_EQ(events(), "onPositionChange:102/100,101/100");
    settleSearch();
}

TEST_F(LocalPlayerTest, RemovingAPreWalkingPlayerTakesItFromItsStoredSquare)
{
    player->preWalk(Vel::East);
    ASSERT_EQ(player->getPosition(), Position(101, 100, 7));
    EXPECT_TRUE(g_map.removeThing(player));
    EXPECT_EQ(g_map.getTile(Position(100, 100, 7))->getThingStackPos(player), -1);
    // The next pass ends its step: the square it was drawn on lets go of it.
    g_dispatcher.poll();
    EXPECT_FALSE(player->isWalking());
    EXPECT_EQ(player->getWalkingTile(), nullptr);
    g_map.addThing(player, Position(100, 100, 7));
}

TEST_F(LocalPlayerTest, SettersRaiseNewThenOldOnlyOnAChange)
{
    player->setSkill(16, 80, 40);
    player->setSkill(16, 80, 40);
    player->setSkill(16, 80, 41);
    player->setBaseSkill(3, 70);
    player->setLevel(8, 10);
    player->setLevel(8, 20);
    player->setSoul(100);
    player->setMana(10, 20);
    player->setMana(10, 20);
    player->setStates(0x4);
    EXPECT_EQ(events(), "onSkillChange:16,80,40,0,0 onSkillChange:16,80,41,80,40 onBaseSkillChange:3,70,0 "
                        "onLevelChange:8,10,0,0 onLevelChange:8,20,8,10 onSoulChange:100,0 "
                        "onManaChange:10,20,0,0 onStatesChange:4,0");
    EXPECT_EQ(player->getSkillLevel(16), 80);
    EXPECT_EQ(player->getSkillLevelPercent(16), 41);
    EXPECT_EQ(player->getSkillBaseLevel(3), 70);

    testsupport::LogMarker log;
    player->setSkill(17, 1, 1);
    player->setBaseSkill(200, 1);
    player->setInventoryItem(16, item(Coin));
    EXPECT_EQ(events(), "");
    EXPECT_EQ(log.count("invalid skill", Fw::LogError), 2);
    EXPECT_EQ(log.count("invalid slot", Fw::LogError), 1);
    EXPECT_EQ(player->getSkillLevel(17), 0);

    // Experience rates: a new type at 0 is stored silently; the event carries the
    // type and the new value only.
    player->setExperienceRate(3, 0);
    player->setExperienceRate(3, 150);
    player->setCombatAbsorbValues({{1, 0.5}});
    player->setCombatAbsorbValues({{1, 0.5}});
    EXPECT_EQ(events(), "onExperienceRateChange:3,150 onCombatAbsorbValuesChange:table");
    EXPECT_EQ(player->getExperienceRates().at(3), 150);

    // Balances raise on g_game; the total adds types 0 and 1.
    player->setResourceBalance(0, 500);
    player->setResourceBalance(1, 25);
    player->setResourceBalance(1, 25);
    player->setResourceBalance(7, 9);
    EXPECT_EQ(events(), "onResourcesBalanceChange:500,0,0 onResourcesBalanceChange:25,0,1 "
                        "onResourcesBalanceChange:9,0,7");
    EXPECT_EQ(player->getTotalMoney(), 525u);
    EXPECT_EQ(player->getResourceBalance(4), 0u);

    // The level percent in hundredths with the feature on.
    player->setLevel(8, 4550);
    EXPECT_EQ(player->getLevelPercent(), 4550);
    g_game.setFeature(LevelPercentFeature, true);
    EXPECT_EQ(player->getLevelPercent(), 45);
}

TEST_F(LocalPlayerTest, HealthWhileDeadLocksWalking)
{
    player->setHealth(100, 100);
    EXPECT_FALSE(player->isWalkLocked());
    player->preWalk(Vel::East);
    player->setHealthPercent(0);
    events();
    player->setHealth(50, 100); // changed while the creature's percent is 0
    EXPECT_FALSE(player->isWalking()) << "the predicted step stops";
    EXPECT_EQ(player->getWalkLockExpiration(), g_clock.millis() + 250);
    EXPECT_EQ(events(), "onHealthChange:50,100,100,100 onWalkFinish:");
    player->unlockWalk();
    player->setHealth(50, 100);
    EXPECT_FALSE(player->isWalkLocked()) << "an unchanged value does nothing";
}

TEST_F(LocalPlayerTest, InventorySlotsWornDurationAndCounts)
{
    auto coin = item(Coin);
    player->setInventoryItem(3, coin);
    player->setInventoryItem(3, coin);
    player->setInventoryItem(4, nullptr);
    EXPECT_EQ(events(), "onInventoryChange:3,#104,nil");
    player->setInventoryItem(3, nullptr);
    EXPECT_EQ(events(), "onInventoryChange:3,nil,#104");

    // With the feature, an amulet with a running clock starts when worn in its slot.
    g_game.setFeature(WornDurationFeature, true);
    auto amulet = item(Amulet);
    amulet->setDurationTime(120);
    player->setInventoryItem(5, amulet);
    EXPECT_FALSE(amulet->isDecaying()) << "not its slot";
    player->setInventoryItem(2, amulet);
    EXPECT_TRUE(amulet->isDecaying());
    advanceTo(now() + 119'000);
    EXPECT_EQ(amulet->getDurationTime(), 1u) << "it ends 120,000 ms after it was put on";
    player->setInventoryItem(2, nullptr);
    EXPECT_TRUE(amulet->isDecaying()) << "the item taken out keeps its state";

    // A ring decaying without either flag stops with the seconds left, rounded up.
    auto ring = item(Ring);
    ring->setDurationTime(2);
    ring->setDecaying(true);
    advanceTo(now() + 500);
    player->setInventoryItem(9, ring);
    EXPECT_FALSE(ring->isDecaying());
    EXPECT_EQ(ring->getDurationTime(), 2u);

    // Counts: the server's number when it gave one, else inventory and containers.
    auto gold = item(Gold, 30);
    player->setInventoryItem(6, gold);
    gold->setTier(0);
    auto bag = std::make_shared<Container>(0, 8, "bag", item(Coin), false, true, false, 8, 0);
    bag->addItemAt(item(Gold, 12), 0);
    bag->addItemAt(item(Gold, 5), 1);
    g_game.setContainer(0, bag);
    EXPECT_EQ(player->getInventoryCount(Gold, 0), 47u);
    EXPECT_EQ(player->getInventoryCount(Gold, 1), 0u);
    EXPECT_EQ(player->getInventoryCount(0, 0), 0u);
    EXPECT_TRUE(player->hasEquippedItemId(Gold, 0));
    EXPECT_FALSE(player->hasEquippedItemId(Gold, 1));
    EXPECT_FALSE(player->hasEquippedItemId(0, 0));
    player->setItemCounts({{{Gold, 0}, 3}});
    EXPECT_EQ(player->getInventoryCount(Gold, 0), 3u);
    g_game.setContainer(0, nullptr);
}

TEST_F(LocalPlayerTest, SightUsesTheStoredPositionAndTheAwareRange)
{
    // The default range (8, 6, 9, 7): within 7 columns and 5 rows, same floor.
    const struct
    {
        Position pos;
        bool seen;
    } cases[] = {
        {{107, 105, 7}, true}, {{93, 95, 7}, true}, {{108, 100, 7}, false},
        {{100, 106, 7}, false}, {{100, 100, 6}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(player->hasSight(c.pos), c.seen) << c.pos.toString();
    player->preWalk(Vel::East);
    EXPECT_FALSE(player->hasSight(Position(108, 100, 7))) << "not the predicted square";
}

TEST_F(LocalPlayerTest, ScriptClass)
{
    run("p:setHealth(40, 80) p:setVocation(5)");
    EXPECT_EQ(text("p:getHealth() .. '/' .. p:getMaxHealth()"), "40/80");
    EXPECT_EQ(text("p:getVocation()"), "0") << "the player's own vocation, not the creature's";
    player->Player::setVocation(3);
    EXPECT_EQ(text("p:getVocation()"), "3");
    EXPECT_EQ(text("p:canWalk(false)"), "true");
    run("p:preWalk(1)");
    EXPECT_EQ(text("p:isPreWalking()"), "true");
    EXPECT_EQ(text("p:getPosition().x"), "101");
    EXPECT_EQ(text("p:hasSight({x = 106, y = 100, z = 7})"), "true");
    run("p:lockWalk(100)");
    EXPECT_EQ(text("p:isWalkLocked()"), "true");
    run("p:setSkill(2, 10, 5) p:setInventoryItem(1, Item.create(104))");
    EXPECT_EQ(text("p:getSkillLevel(2)"), "10");
    EXPECT_EQ(text("p:getInventoryItem(1):getId()"), "104");
    EXPECT_EQ(text("p:autoWalk({x = 100, y = 100, z = 7}, false)"), "true");
}

} // namespace

namespace {

// A predicted step that a creature blocks tells the views: a highlight on the
// square the player stands on again is released and the tiles are collected anew.
TEST_F(LocalPlayerTest, ABlockedPredictedStepTellsTheViews)
{
    auto view = std::make_shared<MapView>();
    g_map.addView(view);
    view->setCameraPosition(Position(100, 100, 7));
    view->preLoad(Rect(0, 0, 480, 352));
    view->setDrawHighlightTarget(true);
    view->updateHighlightTile(Position(100, 99, 7));
    ASSERT_TRUE(view->getHighlightedTile());
    ASSERT_FALSE(view->mustUpdateVisibleTiles());

    auto blocker = std::make_shared<Monster>(7);
    g_map.addThing(blocker, Position(100, 99, 7));
    blocker->setPassable(false);
    g_map.getTile(Position(100, 99, 7))->addWalkingCreature(blocker);
    player->preWalk(Vel::North);
    EXPECT_NE(events().find("onCancelWalk:8"), std::string::npos);
    EXPECT_TRUE(view->mustUpdateVisibleTiles());
    EXPECT_EQ(view->getHighlightedTile(), nullptr);

    g_map.getTile(Position(100, 99, 7))->removeWalkingCreature(blocker);
    g_map.removeThing(blocker);
    g_map.removeView(view);
}

} // namespace
