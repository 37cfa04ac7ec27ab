// Things on the map: stack positions and priorities, parent containers, the pulsing
// mark; items' id rule, pattern rules, sub type, durations, clone and drawing;
// effects' lifetime; missiles' flight, removal and drawing.
#include <cmath>
#include <thread>

#include "game/session/client.h"
#include "game/things/container.h"
#include "support/logmarker.h"
#include "worldfixture.h"

namespace {

using drawrecording::setMillis;
using namespace world;

// The tests take 100'000 ms as the clock's starting point and give later moments as offsets from
// it, so start times and deadlines can be worked out exactly.
class ThingsTest : public WorldTest
{
};

// An item that counts its position changes.
class CountingItem : public Item
{
public:
    void onPositionChange(const Position& newPos, const Position& oldPos) override
    {
        ++changes;
        // The base hook still runs, so apart from the counter this item reacts to a move as any
        // other item does.
        Item::onPositionChange(newPos, oldPos);
    }
    int changes = 0;
};

TEST_F(ThingsTest, StackPositionsOfHeldAndUnplacedThings)
{
    testsupport::LogMarker log("stackpos");
    auto effect = std::make_shared<Effect>();
    // An effect that was never placed has no slot to report. The answer is -1 together with one
    // logged error, not a crash or a silent 0.
    EXPECT_EQ(effect->getStackPos(), -1);
    EXPECT_EQ(log.count("got a thing with invalid stackpos", Fw::LogError), 1);
    EXPECT_FALSE(effect->isDrawable());

    // The default position has x 0xFFFF: an item reports its z as its slot.
    EXPECT_EQ(item(Coin)->getStackPos(), 255);

    auto held = item(Coin);
    // With x 0xFFFF the position points into a container: y 0x43 is 0x40 plus container id 3, and
    // z 7 is the slot. The parent is looked up at each call, so it is null until container 3 is
    // opened.
    held->setPosition(Position(0xFFFF, 0x43, 7));
    EXPECT_EQ(held->getStackPos(), 7);
    EXPECT_EQ(held->getParentContainer(), nullptr);
    auto bag = std::make_shared<Container>(3, 8, "bag", item(Coin), false, true, false, 0, 0);
    g_game.setContainer(3, bag);
    EXPECT_EQ(held->getParentContainer(), bag);
    // g_game outlives this test, so the container is taken out again.
    g_game.setContainer(3, nullptr);

    // A non-item at the same position answers its stack position field.
    auto creature = std::make_shared<Creature>(5);
    creature->setPosition(Position(0xFFFF, 0x43, 7));
    creature->setStackPos(2);
    EXPECT_EQ(creature->getStackPos(), 2);
}

TEST_F(ThingsTest, StackPriorityByKindAndVersion)
{
    // A lower priority lies nearer the bottom of the stack. Creatures (4) fit between the on-top
    // Roof (3) and ordinary items (5), which is why a coin is placed above a creature.
    const struct
    {
        uint16_t id;
        int priority;
    } cases[] = {{Ground, 0}, {Border, 1}, {Wall, 2}, {Roof, 3}, {Coin, 5}, {Splash, 5}};
    for (const auto& c : cases)
        EXPECT_EQ(item(c.id)->getStackPriority(), c.priority) << c.id;
    EXPECT_EQ(std::make_shared<Creature>(1)->getStackPriority(), 4);

    // The versions on both sides of the change: at 800 a splash sorts with the grounds, at 801 it
    // sorts like an ordinary item.
    g_game.setClientVersion(800);
    EXPECT_EQ(item(Splash)->getStackPriority(), 0);
    g_game.setClientVersion(801);
    EXPECT_EQ(item(Splash)->getStackPriority(), 5);
}

TEST_F(ThingsTest, SettingTheSamePositionCallsNoHook)
{
    auto thing = std::make_shared<CountingItem>();
    // The first call differs from the default position and fires the hook. The second is equal to
    // the stored position and returns without calling it, so the count stays at 1.
    thing->setPosition(Position(1, 2, 7));
    thing->setPosition(Position(1, 2, 7));
    EXPECT_EQ(thing->changes, 1);
}

TEST_F(ThingsTest, TypelessThingsAnswerNeutralValues)
{
    // Id 0 has no thing type behind it, so each getter needs a fallback of its own. The torch at
    // the end shows that a typed item does report its type's light.
    auto thing = item(0);
    EXPECT_EQ(thing->getLight(), (Light{0, 215}));
    EXPECT_FALSE(thing->isGround());
    EXPECT_EQ(thing->getMeanPrice(), 0);
    EXPECT_FALSE(thing->isDrawable());
    EXPECT_EQ(item(Torch)->getLight().intensity, 3);
}

TEST_F(ThingsTest, PulsingMarkIsATriangleAndLeavesTheStoredColourAlone)
{
    auto thing = item(Coin);
    EXPECT_FALSE(thing->isMarked());
    // White stands for "no mark": storing it leaves isMarked() false, and the pulsing colour is
    // then plain white with no change of alpha.
    thing->setMarked("white");
    EXPECT_FALSE(thing->isMarked());
    EXPECT_EQ(thing->getPulsingMarkColor(), Color::white);

    thing->setMarked("#ff0000ff");
    // The pulse is worked out from the clock at each call. Keeping the stored colour here lets the
    // test prove that asking for the pulse never writes back to it.
    const uint32_t stored = thing->getMarkedColor().rgba();
    // 153 is 0.6 of 255. Half a second later the alpha has dropped to 25, which is 0.1 of 255
    // rounded down, so x is the distance of t mod 1000 from 500.
    setMillis(100'000); // t mod 1000 = 0: x = 500, alpha byte 153
    EXPECT_EQ(thing->getPulsingMarkColor().a(), 153);
    EXPECT_EQ(thing->getPulsingMarkColor().r(), 255);
    setMillis(100'500); // x = 0: alpha byte 25
    EXPECT_EQ(thing->getPulsingMarkColor().a(), 25);
    EXPECT_EQ(thing->getMarkedColor().rgba(), stored);

    // The map pass and the interface pass ask at once: both read, neither writes.
    Color seen[2];
    // Each thread writes to its own element of seen and the clock stands still, so the two results
    // must be equal. The mark itself is only read.
    std::thread other([&] {
        for (int i = 0; i < 10000; ++i)
            seen[0] = thing->getPulsingMarkColor();
    });
    for (int i = 0; i < 10000; ++i)
        seen[1] = thing->getPulsingMarkColor();
    // The join has to come before the comparison, since seen[0] belongs to the other thread until
    // then.
    other.join();
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(thing->getMarkedColor().rgba(), stored);
}

TEST_F(ThingsTest, ItemIdRule)
{
    // Valid ids run from 0 to ItemCount - 1. The count itself and a negative number both give id
    // 0, while the last id below the count is kept.
    EXPECT_EQ(Item::create(0)->getId(), 0u);
    EXPECT_EQ(Item::create(ItemCount)->getId(), 0u);
    EXPECT_EQ(Item::create(ItemCount - 1)->getId(), ItemCount - 1u);
    EXPECT_EQ(Item::create(-5)->getId(), 0u);
}

TEST_F(ThingsTest, StackSheetPatterns)
{
    // The pairs 9/10, 24/25 and 49/50 lie on both sides of a step, where a wrong comparison would
    // show. The first row serves the small piles and the second row starts at 5. A count of 0
    // looks like a single coin.
    const struct
    {
        int count;
        int x;
        int y;
    } cases[] = {{0, 0, 0}, {1, 0, 0}, {4, 3, 0}, {5, 0, 1}, {9, 0, 1}, {10, 1, 1}, {24, 1, 1},
                 {25, 2, 1}, {49, 2, 1}, {50, 3, 1}, {100, 3, 1}};
    for (const auto& c : cases) {
        auto gold = item(Gold);
        gold->setCount(c.count);
        EXPECT_EQ(gold->getPatternX(), c.x) << c.count;
        EXPECT_EQ(gold->getPatternY(), c.y) << c.count;
    }
}

TEST_F(ThingsTest, PositionPatternsForOtherItems)
{
    auto thing = item(Pattern);
    // The patterns of such an item come from where it lies, one for each axis, so it has to be
    // placed before they are read.
    thing->setPosition(Position(101, 205, 7));
    EXPECT_EQ(thing->getPatternX(), 1);
    EXPECT_EQ(thing->getPatternY(), 1);
    EXPECT_EQ(thing->getPatternZ(), 1);
}

TEST_F(ThingsTest, FluidPatternsWithAndWithoutTheColourTable)
{
    // Without the table the fluid value is split directly: 7 gives x = 7 mod 4 = 3 and y = 7 / 4 =
    // 1. With it, the value is first turned into a colour: fluid 2 becomes 7, hence also 3 and 1.
    const struct
    {
        bool feature;
        int fluid;
        int x;
        int y;
    } cases[] = {{true, 2, 3, 1}, {true, 21, 0, 0}, {true, 19, 2, 0}, {false, 2, 2, 0}, {false, 7, 3, 1}};
    for (const auto& c : cases) {
        g_game.setFeature(47, c.feature);
        for (const uint16_t id : {Vial, Splash}) {
            auto fluid = item(id);
            fluid->setCount(c.fluid);
            EXPECT_EQ(fluid->getPatternX(), c.x) << c.fluid << " " << c.feature;
            EXPECT_EQ(fluid->getPatternY(), c.y) << c.fluid << " " << c.feature;
            // The sub type stays the value that was set. The translation to a colour affects only
            // the patterns.
            EXPECT_EQ(fluid->getSubType(), c.fluid);
        }
    }
}

TEST_F(ThingsTest, HangableItemsFollowTheWallHooks)
{
    const Position pos(100, 100, 7);
    auto wall = item(Wall);
    // Flags belong to the type shared by all walls. They are set before the wall joins the tile,
    // so that the tile's summary flags include both hooks when the picture arrives.
    g_things.getThingType(Wall, ThingCategoryItem)->setFlag(ThingFlagHookSouth, true);
    g_things.getThingType(Wall, ThingCategoryItem)->setFlag(ThingFlagHookEast, true);
    g_map.addThing(wall, pos);
    auto picture = item(Picture);
    g_map.addThing(picture, pos);
    EXPECT_EQ(picture->getPatternX(), 1); // hook south wins

    g_things.getThingType(Wall, ThingCategoryItem)->setFlag(ThingFlagHookSouth, false);
    // Changing the type does not reach results already stored. The tile's flags are refreshed
    // first, because the picture then takes its pattern from them.
    g_map.getTile(pos)->recomputeFlags();
    picture->updatePatterns();
    EXPECT_EQ(picture->getPatternX(), 2);

    auto loose = item(Picture);
    loose->setPosition(Position(300, 300, 7)); // no tile there
    EXPECT_EQ(loose->getPatternX(), 0);
}

TEST_F(ThingsTest, SubTypeOfPlainItemsByVersion)
{
    // At 862 a plain item reports sub type 1, and from 863 it reports 0.
    g_game.setClientVersion(862);
    EXPECT_EQ(item(Coin)->getSubType(), 1);
    g_game.setClientVersion(863);
    EXPECT_EQ(item(Coin)->getSubType(), 0);
}

TEST_F(ThingsTest, DurationRunsDownWhileDecaying)
{
    auto thing = item(Coin);
    thing->setDurationTime(10);
    EXPECT_EQ(thing->getDurationTime(), 10u);
    thing->setDecaying(true);
    // The decay started at 100'000 and ends at 110'000. With 1999 ms left the answer is 1, so
    // whole seconds are rounded down while the item decays.
    setMillis(100'000 + 10'000 - 1999);
    EXPECT_EQ(thing->getDurationTime(), 1u);
    setMillis(100'000 + 10'000);
    EXPECT_EQ(thing->getDurationTime(), 0u);
    // Moving the clock back works because the remaining time is derived from the end time at each
    // call. The 0 read just before has left nothing behind.
    setMillis(100'000 + 7'500);
    thing->setDecaying(false);
    EXPECT_EQ(thing->getDurationTime(), 3u); // 2.5 s left, rounded up
}

TEST_F(ThingsTest, CloneCopiesStateAndOwnsItsAttachmentLists)
{
    auto source = item(Gold, 7);
    source->setTooltip("shiny");
    source->setMarked("red");
    source->setPosition(Position(10, 20, 7));
    source->attachEffect(std::make_shared<AttachedEffect>());
    source->attachEffect(std::make_shared<AttachedEffect>());

    auto copy = source->clone();
    EXPECT_NE(copy, source);
    EXPECT_EQ(copy->getId(), source->getId());
    EXPECT_EQ(copy->getCountOrSubType(), 7);
    EXPECT_EQ(copy->getTooltip(), "shiny");
    EXPECT_EQ(copy->getPosition(), source->getPosition());
    EXPECT_TRUE(copy->isMarked());
    EXPECT_EQ(copy->getPatternX(), source->getPatternX());
    ASSERT_EQ(copy->getAttachedEffects().size(), 2u);
    // The two lists share the same effect objects. What the copy owns is the list, so detaching
    // from it must leave the source with both entries.
    EXPECT_EQ(copy->getAttachedEffects()[0], source->getAttachedEffects()[0]);

    copy->detachEffect(copy->getAttachedEffects()[0]);
    EXPECT_EQ(copy->getAttachedEffects().size(), 1u);
    EXPECT_EQ(source->getAttachedEffects().size(), 2u);
    // Runs any work that is still queued before the items go out of scope.
    g_dispatcher.poll();
}

TEST_F(ThingsTest, ItemDrawsItsFrameAndThePulseOverIt)
{
    // A count of 25 selects pattern (2, 1), the same step as in the stack sheet test, so the
    // recorded frame can be checked against it.
    auto gold = item(Gold, 25);
    auto frames = drawInMapPool([&] { gold->draw(Point(32, 64)); });
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].typeId, Gold);
    EXPECT_EQ(frames[0].frame.dest, Point(32, 64));
    EXPECT_EQ(frames[0].frame.xPattern, 2);
    EXPECT_EQ(frames[0].frame.yPattern, 1);
    EXPECT_EQ(frames[0].frame.color, Color::white);

    gold->setHighlight("#00ff00ff");
    frames = drawInMapPool([&] { gold->draw(Point(32, 64)); });
    // The highlight is a second frame over the normal one. It is drawn without a light view, so
    // the item's light is not added twice.
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1].frame.color.g(), 255);
    EXPECT_EQ(frames[1].frame.color.a(), gold->getPulsingHighlightColor().a());
    EXPECT_EQ(frames[1].frame.lightView, nullptr);

    // A colour removed by the map hides the item; an id-0 item draws nothing.
    g_map.removeThingColor(gold);
    EXPECT_TRUE(drawInMapPool([&] { gold->draw(Point(0, 0)); }).empty());
    EXPECT_TRUE(drawInMapPool([&] { item(0)->draw(Point(0, 0)); }).empty());
}

TEST_F(ThingsTest, ItemAnimationPhaseFollowsTheClock)
{
    // Four phases of 500 ms make a cycle of 2000 ms. At 103'000 the remainder is 1000, which gives
    // phase 2. An item with animation switched off stays at phase 0.
    install(makeType(Coin, ThingCategoryItem, {.phases = 4}));
    auto coin = item(Coin);
    setMillis(100'000 + 500 * 6); // (t mod 2000) / 500
    EXPECT_EQ(coin->getAnimationPhase(), (100'000 + 3000) % 2000 / 500);
    coin->setAnimate(false);
    EXPECT_EQ(coin->getAnimationPhase(), 0);
}

TEST_F(ThingsTest, EffectLifetimeAndRemoval)
{
    const Position pos(100, 100, 7);
    g_map.addThing(item(Ground), pos);
    auto normal = std::make_shared<Effect>();
    normal->setId(1);
    auto slow = std::make_shared<Effect>();
    slow->setId(33);
    // With the optimisation off, the second effect cannot hide the first, so the lifetimes are the
    // only thing that decides what remains.
    g_app.forceEffectOptimization(false);
    g_map.addThing(normal, pos);
    setMillis(100'000 + 1000); // past the waiting rule for another id
    g_map.addThing(slow, pos);
    // One phase lasts 75 ms, so three phases give 225 ms. For id 33 each phase takes four times as
    // long, which makes 900 ms.
    EXPECT_EQ(normal->getDuration(), 75 * 3);
    EXPECT_EQ(slow->getDuration(), 75 * 4 * 3);
    ASSERT_EQ(g_map.getTile(pos)->getEffects().size(), 2u);

    // The slow effect was added at 101'000 and ends at 101'900, so this is one millisecond later.
    // The removal happens in the poll, not when the clock is set.
    setMillis(100'000 + 1000 + 75 * 12 + 1);
    g_dispatcher.poll();
    EXPECT_TRUE(g_map.getTile(pos)->getEffects().empty());

    // Ids outside the table are ignored; a permanent effect is never scheduled.
    auto kept = std::make_shared<Effect>();
    kept->setId(99);
    EXPECT_EQ(kept->getId(), 0u);
    kept->setId(2);
    // This must be set before the effect is added, because the removal is scheduled when it
    // appears on the map.
    kept->setPermanent(true);
    g_map.addThing(kept, pos);
    setMillis(100'000 + 100'000);
    g_dispatcher.poll();
    EXPECT_EQ(g_map.getTile(pos)->getEffects().size(), 1u);
}

TEST_F(ThingsTest, EffectWithStartDelayIsInvisibleAtFirst)
{
    auto effect = std::make_shared<Effect>();
    effect->setId(1);
    effect->setPosition(Position(100, 100, 7));
    // Called by hand because the effect is not put on a tile. It fixes the start time at 100'000.
    effect->onAppear();
    effect->setStartDelay(200);
    EXPECT_TRUE(drawInMapPool([&] { effect->draw(Point(0, 0)); }).empty());
    setMillis(100'000 + 200);
    const auto frames = drawInMapPool([&] { effect->draw(Point(0, 0)); });
    ASSERT_EQ(frames.size(), 1u);
    // The animation is timed from the appearance, not from the end of the delay: 200 / 75 gives
    // phase 2, so the first phases pass unseen.
    EXPECT_EQ(frames[0].frame.phase, 2);
    g_map.clearSessionState();
}

TEST_F(ThingsTest, MissileFlightRemovalAndOrder)
{
    auto missile = std::make_shared<Missile>();
    missile->setId(1);
    const Position from(100, 100, 7);
    const Position to(103, 104, 7);
    // These two get no path and so no end of flight. They surround the tested missile to show that
    // taking it out keeps the order of the others.
    auto before = std::make_shared<Missile>();
    auto after = std::make_shared<Missile>();
    g_map.addThing(before, from);
    g_map.addThing(missile, from);
    g_map.addThing(after, from);
    missile->setPath(from, to);

    EXPECT_EQ(missile->getDirection(), Vel::SouthEast);
    EXPECT_EQ(missile->getPatternX(), 2);
    EXPECT_EQ(missile->getPatternY(), 2);
    // The path is 3 squares east and 4 south, at 32 pixels a square: (96, 128). Its length is 5
    // squares, and the duration is the square root of that times 150, about 335.4 ms.
    EXPECT_EQ(missile->getDelta(), Point(96, 128));
    EXPECT_NEAR(missile->getDuration(), std::sqrt(5.0) * 150, 0.01);

    // The deadline is cut to whole milliseconds: at 334 the missile still flies, at 335 the poll
    // removes it.
    setMillis(100'000 + 334);
    g_dispatcher.poll();
    EXPECT_EQ(g_map.getFloorMissiles(7).size(), 3u);
    setMillis(100'000 + 335);
    g_dispatcher.poll();
    const auto& left = g_map.getFloorMissiles(7);
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0], before);
    EXPECT_EQ(left[1], after);
    // Removing a missile that has already left the map reports false and changes nothing.
    EXPECT_FALSE(g_map.removeThing(missile));
    EXPECT_TRUE(g_map.removeThing(before));
    EXPECT_FALSE(g_map.removeThing(before));
}

TEST_F(ThingsTest, MissileWithoutDistanceGoesAtTheNextPass)
{
    auto missile = std::make_shared<Missile>();
    missile->setId(1);
    g_map.addThing(missile, Position(100, 100, 7));
    missile->setPath(Position(100, 100, 7), Position(100, 100, 7));
    EXPECT_EQ(missile->getDirection(), Vel::InvalidDirection);
    EXPECT_EQ(missile->getPatternX(), 0);
    // With no distance the duration is 0 and there is nothing to divide by, so the flight counts
    // as finished. The missile still stays in its list until the dispatcher runs.
    EXPECT_EQ(missile->getFraction(), 1.0f);
    g_dispatcher.poll();
    EXPECT_TRUE(g_map.getFloorMissiles(7).empty());
}

TEST_F(ThingsTest, MissileDrawMovesAlongItsPathWithTheAlphaOfItsSource)
{
    g_client.setMissileAlpha(0.5f);
    g_client.setOwnSpellEffectAlpha(0.25f);
    auto missile = std::make_shared<Missile>();
    missile->setId(1);
    missile->setPath(Position(100, 100, 7), Position(102, 100, 7));
    // Halfway along a path of two squares, which is 64 pixels, the missile has moved 32 from the
    // point it is drawn at. The time is cut to whole milliseconds, hence the tolerance of one
    // pixel below.
    setMillis(100'000 + static_cast<int64_t>(missile->getDuration() / 2));

    // Source 0 uses the general missile alpha and source 1 the alpha for own spells. The other two
    // values are drawn fully opaque.
    const struct
    {
        uint8_t source;
        float opacity;
    } cases[] = {{0, 0.5f}, {1, 0.25f}, {5, 1.0f}, {7, 1.0f}};
    for (const auto& c : cases) {
        missile->setSource(c.source);
        const auto frames = drawInMapPool([&] { missile->draw(Point(10, 10)); });
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_FLOAT_EQ(frames[0].opacity, c.opacity) << int(c.source);
        EXPECT_EQ(frames[0].order, DrawOrder::FOURTH);
        EXPECT_NEAR(frames[0].frame.dest.x, 10 + 32, 1);
        EXPECT_EQ(frames[0].frame.dest.y, 10);
    }
    // Both alphas live in the global client and would otherwise dim the missiles of later tests.
    g_client.setMissileAlpha(1.0f);
    g_client.setOwnSpellEffectAlpha(1.0f);
    g_dispatcher.poll();
}

} // namespace
