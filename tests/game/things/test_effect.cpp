// Magic effects: patterns counted from the central position (never a negative
// column), alpha by source kind, and leaving the map even without an idle animation.
#include <gtest/gtest.h>

#include "../map/worldfixture.h"
#include "game/session/client.h"

namespace {

using drawrecording::setMillis;
using namespace world;

constexpr uint16_t Wide = 5; // 3 x 2 patterns, 3 phases
constexpr size_t PhaseTimingFeature = 59;
constexpr size_t CentredPatternFeature = 80;

// Effects are drawn through drawInMapPool, which returns the recorded frames, so the tests can
// compare the chosen pattern and opacity without looking at pixels.
class EffectTest : public WorldTest
{
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        install(makeType(Wide, ThingCategoryEffect, {.px = 3, .py = 2, .phases = 3}));
        g_map.addThing(item(Ground), Position(100, 100, 7));
    }
    void TearDown() override
    {
        // The features and the alpha live in global objects, so they are put back here or they
        // would carry over into later tests.
        g_game.setFeature(PhaseTimingFeature, false);
        g_game.setFeature(CentredPatternFeature, false);
        g_client.setOwnSpellEffectAlpha(1.0f);
        WorldTest::TearDown();
    }

    // The effect is given a position and told it appeared, but is not added to the map: no tile
    // holds it, and the returned pointer keeps it alive.
    static EffectPtr effect(uint16_t id, const Position& at)
    {
        auto made = std::make_shared<Effect>();
        made->setId(id);
        made->setPosition(at);
        made->onAppear();
        return made;
    }
};

// The first three cases count backwards from the centre, the centred ones forwards: x = 102 is 2
// columns away, giving 2 mod 3 = 2. In C++ -4 % 3 is -1, so a negative remainder needs 3 added,
// giving 2.
TEST_F(EffectTest, PatternsCountFromTheCentralPosition)
{
    // Central position (100, 100, 7).
    const struct
    {
        bool centred;
        int x, y;
        int px, py;
    } cases[] = {
        {false, 100, 100, 1, 0}, // 1 - 3 - 0 = -2 -> 1
        {false, 101, 101, 0, 1}, // 1 - 3 - 1 = -3 -> 0
        {false, 102, 100, 2, 0}, // 1 - 3 - 2 = -4 -> 2, not -1
        {true, 102, 101, 2, 1},
        {true, 99, 99, 2, 1}, // -1 mod 3 made non-negative
    };
    for (const auto& c : cases) {
        // Set for each case before the effect is made, since the table mixes both modes.
        g_game.setFeature(CentredPatternFeature, c.centred);
        auto e = effect(Wide, Position(c.x, c.y, 7));
        const auto frames = drawInMapPool([&] { e->draw(Point(0, 0)); });
        ASSERT_EQ(frames.size(), 1u) << c.x;
        EXPECT_EQ(frames[0].frame.xPattern, c.px) << c.centred << " " << c.x;
        EXPECT_EQ(frames[0].frame.yPattern, c.py) << c.centred << " " << c.y;
    }
}

TEST_F(EffectTest, SourceAlphaAppliesToItsSourceOnly)
{
    g_client.setOwnSpellEffectAlpha(0.5f);
    auto own = effect(1, Position(100, 100, 7));
    own->setSource(1);
    auto other = effect(1, Position(100, 100, 7));
    // The effect without a source is drawn first, so frame 0 must stay at full opacity and frame 1
    // takes the 0.5.
    const auto frames = drawInMapPool([&] {
        other->draw(Point(0, 0));
        own->draw(Point(0, 0));
    });
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_FLOAT_EQ(frames[0].opacity, 1.0f);
    EXPECT_FLOAT_EQ(frames[1].opacity, 0.5f);
}

TEST_F(EffectTest, PhaseTimingWithoutIdleAnimationStillLeavesTheMap)
{
    g_game.setFeature(PhaseTimingFeature, true);
    auto e = std::make_shared<Effect>();
    e->setId(Wide);
    // Goes through the map rather than the helper, because the test needs a tile that the effect
    // can leave.
    g_map.addThing(e, Position(100, 100, 7));
    ASSERT_EQ(g_map.getTile(Position(100, 100, 7))->getEffects().size(), 1u);
    EXPECT_TRUE(drawInMapPool([&] { e->draw(Point(0, 0)); }).empty()) << "nothing to show";
    setMillis(100'000 + 75 * 3);
    // The clock was moved to 100,225, which is 75 ms for each of the type's three phases, and this
    // pass runs the removal due by then.
    g_dispatcher.poll();
    EXPECT_TRUE(g_map.getTile(Position(100, 100, 7))->getEffects().empty());
}

} // namespace
