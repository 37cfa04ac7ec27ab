// Attached effects: setters, copies, creation and the registry; the draw of image
// effects into recording pools (offsets, size, scale, draw order, pools, waves,
// move, light, children) and of thing-type effects into a frame recorder (phases
// and loops), and a light pass that changes nothing.
#include <gtest/gtest.h>

#include "drawrecording.h"
#include "game/map/lightview.h"
#include "game/things/attachedeffectmanager.h"
#include "graphics/texture.h"
#include "support/logmarker.h"
#include "thingtypes.h"

namespace {

using drawrecording::Drawn;
using drawrecording::setMillis;
using testsupport::LogMarker;

class AttachedEffectTest : public drawrecording::DrawTest
{
protected:
    void SetUp() override
    {
        DrawTest::SetUp();
        g_things.init();
    }
    void TearDown() override
    {
        g_attachedEffects.clear();
        g_things.terminate();
        DrawTest::TearDown();
    }

    AttachedEffectPtr imageEffect()
    {
        if (!g_attachedEffects.getCount())
            g_attachedEffects.registerByImage(1, "glow", "/glow", true);
        return g_attachedEffects.getById(1);
    }
};

TEST_F(AttachedEffectTest, SettersKeepTheirStorage)
{
    AttachedEffect e;
    e.setDirection(static_cast<Vel::Direction>(9));
    EXPECT_EQ(e.getDirection(), Vel::NorthWest);
    e.setSpeed(0.5f);
    EXPECT_FLOAT_EQ(e.getSpeed(), 0.5f);
    e.setSpeed(3.0f); // 300 keeps its low 8 bits
    EXPECT_FLOAT_EQ(e.getSpeed(), 0.44f);
    e.setOpacity(-1.0f);
    EXPECT_FLOAT_EQ(e.getOpacity(), 156 / 100.0f);
    e.setSpeed(1e30f);
    EXPECT_FLOAT_EQ(e.getSpeed(), 0.0f);

    e.setOffset(5, -6);
    e.setDirOffset(Vel::East, 1, 2, true);
    e.setDirOffset(Vel::InvalidDirection, 9, 9, true);
    e.setOnTopByDir(static_cast<Vel::Direction>(12), true);
    EXPECT_EQ(e.getDirectionEntry(Vel::North).x, 5);
    EXPECT_EQ(e.getDirectionEntry(Vel::North).y, -6);
    EXPECT_FALSE(e.getDirectionEntry(Vel::North).onTop);
    EXPECT_TRUE(e.getDirectionEntry(Vel::East).onTop);
    EXPECT_EQ(e.getDirectionEntry(Vel::East).x, 1);
    EXPECT_EQ(e.getDirectionEntry(Vel::NorthWest).x, 5);
    e.setOnTop(true);
    EXPECT_TRUE(e.getDirectionEntry(Vel::SouthWest).onTop);

    e.setShader("no such shader");
    EXPECT_EQ(e.getShader(), nullptr);
}

TEST_F(AttachedEffectTest, CreateRegisterAndCopy)
{
    thingtypes::reserve(ThingCategoryEffect, 10);
    LogMarker log;
    EXPECT_FALSE(AttachedEffect::create(0, ThingCategoryEffect));
    EXPECT_FALSE(AttachedEffect::create(10, ThingCategoryEffect));
    EXPECT_FALSE(AttachedEffect::create(3, ThingInvalidCategory));
    EXPECT_EQ(log.count("AttachedEffectManager::getInstance(", Fw::LogError), 3);
    EXPECT_TRUE(log.contains("AttachedEffectManager::getInstance(3, 4): invalid thing with id or category.", Fw::LogError));
    const auto created = AttachedEffect::create(9, ThingCategoryEffect);
    ASSERT_TRUE(created);
    EXPECT_EQ(created->getThingId(), 9);
    EXPECT_EQ(created->getCategory(), ThingCategoryEffect);

    log.mark();
    const auto byThing = g_attachedEffects.registerByThing(5, "spark", 3, ThingCategoryEffect);
    ASSERT_TRUE(byThing);
    EXPECT_FALSE(g_attachedEffects.registerByThing(5, "again", 4, ThingCategoryEffect));
    EXPECT_TRUE(log.contains("AttachedEffectManager::registerByThing(5, again): has already been registered.", Fw::LogError));
    EXPECT_FALSE(g_attachedEffects.registerByImage(6, "none", "/missing", false));
    EXPECT_TRUE(log.contains("AttachedEffectManager::registerByImage(6, none): Texture(/missing) not found.", Fw::LogError));
    EXPECT_FALSE(g_attachedEffects.registerByImage(5, "taken", "/glow", false));
    EXPECT_TRUE(log.contains("AttachedEffectManager::registerByImage(5, taken): has already been registered.", Fw::LogError));
    EXPECT_FALSE(g_attachedEffects.getById(77));
    EXPECT_TRUE(log.contains("AttachedEffectManager::getById(77): not found.", Fw::LogError));
    g_attachedEffects.registerByThing(8, "far", 200, ThingCategoryEffect);
    EXPECT_FALSE(g_attachedEffects.getById(8));
    EXPECT_TRUE(log.contains("AttachedEffectManager::getById(8): invalid thing with id 200.", Fw::LogError));

    // An image path without its type is found as PNG; only copies load the texture.
    const auto byImage = g_attachedEffects.registerByImage(1, "glow", "/glow", true);
    ASSERT_TRUE(byImage);
    EXPECT_EQ(byImage->getTexture(), nullptr);

    byThing->setLoop(3);
    byThing->setSpeed(0.5f);
    byThing->setDirOffset(Vel::South, 4, 5, true);
    byThing->setBounce(1, 2, 300);
    byThing->attachEffect(created);
    setMillis(200'000);
    const auto copy = g_attachedEffects.getById(5);
    ASSERT_TRUE(copy);
    EXPECT_NE(copy, byThing) << "the registry hands out copies";
    EXPECT_EQ(copy->getName(), "spark");
    EXPECT_EQ(copy->getLoop(), 3);
    EXPECT_FLOAT_EQ(copy->getSpeed(), 0.5f);
    EXPECT_EQ(copy->getDirectionEntry(Vel::South).y, 5);
    EXPECT_EQ(copy->getBounce().speed, 300);
    ASSERT_EQ(copy->getChildren().size(), 1u);
    EXPECT_EQ(copy->getChildren()[0], created) << "children are shared";
    EXPECT_EQ(copy->getAnimationTimer().startMillis(), 200'000);
    EXPECT_EQ(copy->getBounce().timer.startMillis(), 200'000);

    const auto image = g_attachedEffects.getById(1);
    ASSERT_TRUE(image && image->getTexture());
    EXPECT_EQ(image->getTexture()->getSize(), Size(16, 8));

    g_attachedEffects.remove(5);
    g_attachedEffects.remove(5);
    EXPECT_FALSE(g_attachedEffects.getById(5));
    EXPECT_TRUE(copy->getChildren()[0]) << "copies live on";
    g_attachedEffects.clear();
    EXPECT_EQ(g_attachedEffects.getCount(), 0u);
}

TEST_F(AttachedEffectTest, ImageEffectsDrawAtTheirOffsetSizeAndOrder)
{
    const auto e = imageEffect();
    e->setOffset(3, 4);
    LightView light;
    light.setDark(true); // sources are collected only at night
    e->setLight({5, 200});

    auto drawn = record(DrawPoolType::MAP, [&] { e->draw({100, 100}, false, &light); });
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].rect, Rect(97, 96, 16, 8));
    EXPECT_EQ(drawn[0].order, DrawOrder::THIRD);
    ASSERT_EQ(light.getSources().size(), 1u);
    EXPECT_EQ(light.getSources()[0].pos, Point(100, 100)) << "the light stays at the draw point";
    EXPECT_EQ(light.getSources()[0].light.color, 200);

    // Own size, a scaled pool, another draw order; outside the map pool the order stays.
    e->setSize({32, 20});
    e->setDrawOrder(DrawOrder::FIFTH);
    drawn = record(DrawPoolType::MAP, [&] {
        g_drawPools.setScaleFactor(2.0f);
        e->draw({100, 100}, false, nullptr);
    });
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].rect, Rect(94, 92, 64, 40));
    EXPECT_EQ(drawn[0].order, DrawOrder::FIFTH);
    drawn = record(DrawPoolType::FOREGROUND, [&] { e->draw({0, 0}, false, nullptr); });
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].order, DrawOrder::FIRST);

    // The pass that does not match the entry's on-top, and the interface pool when
    // the effect may not be drawn there, draw nothing, children included.
    const auto child = imageEffect();
    e->attachEffect(child);
    EXPECT_TRUE(record(DrawPoolType::MAP, [&] { e->draw({0, 0}, true, nullptr); }).empty());
    e->setCanDrawOnUI(false);
    EXPECT_TRUE(record(DrawPoolType::FOREGROUND, [&] { e->draw({0, 0}, false, nullptr); }).empty());
    drawn = record(DrawPoolType::MAP, [&] { e->draw({50, 50}, false, nullptr); });
    ASSERT_EQ(drawn.size(), 2u);
    // By draw order: the child (order 2) at the same point, then the parent (order 4).
    EXPECT_EQ(drawn[0].rect, Rect(50, 50, 16, 8));
    EXPECT_EQ(drawn[1].rect, Rect(47, 46, 32, 20));

    // An effect with neither image nor thing draws only its children.
    AttachedEffect empty;
    empty.attachEffect(child);
    empty.setOnTop(true);
    drawn = record(DrawPoolType::MAP, [&] { empty.draw({10, 10}, false, nullptr); });
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].rect, Rect(10, 10, 16, 8));
}

TEST_F(AttachedEffectTest, WavesMoveAndOpacity)
{
    AttachedEffect::Wave bounce;
    bounce.height = 10;
    bounce.speed = 100;
    struct Case
    {
        int64_t elapsed;
        int value;
    };
    for (const Case& c : {Case{0, 0}, Case{5, 5}, Case{10, 10}, Case{15, 5}, Case{20, 0}, Case{27, 7}}) {
        setMillis(100'000);
        bounce.timer.restart();
        setMillis(100'000 + c.elapsed);
        EXPECT_EQ(bounce.value(1.0f), c.value) << c.elapsed;
        bounce.speed = 200; // twice as slow: the cycle takes 40 ms
        EXPECT_EQ(bounce.value(1.0f), c.elapsed % 40 <= 20 ? int(c.elapsed % 40) / 2 : 20 - int(c.elapsed % 40) / 2)
            << c.elapsed;
        bounce.speed = 100;
    }
    bounce.minimum = 3;
    setMillis(100'000);
    bounce.timer.restart();
    EXPECT_EQ(bounce.value(2.0f), 6) << "the minimum scales";
    bounce.height = 0;
    EXPECT_EQ(bounce.value(0.01f), 0) << "a period of 0 counts as 1";

    const auto e = imageEffect();
    e->setBounce(0, 10, 100);
    e->setDuration(100);
    e->move(Position(10, 10, 7), Position(12, 11, 7));
    EXPECT_EQ(e->getMoveOffset(), Point(64, 32));
    setMillis(100'050);
    auto drawn = record(DrawPoolType::MAP, [&] { e->draw({0, 0}, false, nullptr); });
    ASSERT_EQ(drawn.size(), 1u);
    // Half way: (32, 16), lifted by the bounce (10 at 50 ms... 50 mod 20 = 10).
    EXPECT_EQ(drawn[0].rect.topLeft(), Point(32 - 10, 16 - 10));
    setMillis(100'500);
    drawn = record(DrawPoolType::MAP, [&] { e->draw({0, 0}, false, nullptr); });
    EXPECT_EQ(drawn[0].rect.topLeft(), Point(64, 32)) << "the move ends at its full distance";
    e->setBounce(0, 0, 0);
    e->setDuration(0);
    e->move(Position(10, 10, 7), Position(9, 10, 7));
    drawn = record(DrawPoolType::MAP, [&] { e->draw({0, 0}, false, nullptr); });
    EXPECT_EQ(drawn[0].rect.topLeft(), Point(-32, 0)) << "a move without a duration is made at once";

    // Opacity below 100 for one draw; a pulse scales the draw and is undone after it.
    const auto faint = imageEffect();
    faint->setOpacity(0.5f);
    faint->setPulse(0, 50, 100);
    setMillis(100'000);
    faint->setPulse(0, 50, 100);
    setMillis(100'025);
    float after = 0;
    drawn = record(DrawPoolType::MAP, [&] {
        faint->draw({0, 0}, false, nullptr);
        after = g_drawPools.getScaleFactor();
    });
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_FLOAT_EQ(drawn[0].opacity, 0.5f);
    EXPECT_EQ(drawn[0].rect.size(), Size(20, 10)) << "scale 1 + 25 / 100";
    EXPECT_FLOAT_EQ(after, 1.0f);
}

TEST_F(AttachedEffectTest, ThingEffectsStepPhasesCountLoopsAndTheLightPassChangesNothing)
{
    thingtypes::FrameRecorder frames;
    // Two phases of 100 ms in an idle animation, with a light of its own.
    thingtypes::Description d;
    d.phases = 2;
    d.durations = {{100, 100}, {100, 100}};
    d.lightIntensity = 4;
    d.lightColor = 9;
    thingtypes::install(thingtypes::make(7, ThingCategoryEffect, d));

    setMillis(100'000);
    const auto e = AttachedEffect::create(7, ThingCategoryEffect);
    ASSERT_TRUE(e);
    e->setLoop(1);
    e->setDirection(Vel::South);
    std::vector<int> phases;
    for (int64_t t : {0, 100, 200, 250, 300}) {
        setMillis(100'000 + t);
        frames.frames.clear();
        record(DrawPoolType::MAP, [&] { e->draw({64, 64}, false, nullptr); });
        phases.push_back(frames.frames.empty() ? -1 : frames.frames[0].frame.phase);
        if (!frames.frames.empty()) {
            EXPECT_EQ(frames.frames[0].frame.xPattern, Vel::South);
            EXPECT_TRUE(frames.frames[0].frame.drawThings);
        }
    }
    // Phase 0, 1, 1 (the timer restarts past the last phase), then back on 0 the
    // only loop has ended: nothing more is drawn.
    EXPECT_EQ(phases, (std::vector<int>{0, 1, 1, -1, -1}));
    EXPECT_EQ(e->getLoop(), 0);

    // The light pass: only light-only frames, and no phase, loop or timer moves.
    const auto lit = AttachedEffect::create(7, ThingCategoryEffect);
    lit->setLoop(2);
    lit->setLight({3, 1});
    const int64_t start = lit->getAnimationTimer().startMillis();
    LightView light;
    light.setDark(true); // sources are collected only at night
    for (int64_t t : {1'000, 1'100, 1'250, 5'000}) {
        setMillis(100'000 + t);
        frames.frames.clear();
        record(DrawPoolType::LIGHT, [&] { lit->draw({8, 8}, false, &light, false); });
        ASSERT_EQ(frames.frames.size(), 1u);
        EXPECT_FALSE(frames.frames[0].frame.drawThings);
        EXPECT_EQ(frames.frames[0].frame.lightView, &light);
    }
    EXPECT_EQ(lit->getLoop(), 2);
    EXPECT_EQ(lit->getLastPhase(), 0);
    EXPECT_EQ(lit->getAnimationTimer().startMillis(), start);
    // One light each frame; the light view merges a source at the point and colour of the last one.
    ASSERT_EQ(light.getSources().size(), 1u);
    EXPECT_EQ(light.getSources()[0].light.intensity, 3);

    // Without an animation an effect type shows its phases by the effect ticks.
    thingtypes::Description plain;
    plain.phases = 3;
    thingtypes::install(thingtypes::make(8, ThingCategoryEffect, plain));
    setMillis(300'000);
    const auto ticking = AttachedEffect::create(8, ThingCategoryEffect);
    phases.clear();
    for (int64_t t : {0, 74, 75, 150, 151, 160}) {
        setMillis(300'000 + t);
        frames.frames.clear();
        record(DrawPoolType::MAP, [&] { ticking->draw({0, 0}, false, nullptr); });
        ASSERT_EQ(frames.frames.size(), 1u);
        phases.push_back(frames.frames[0].frame.phase);
    }
    EXPECT_EQ(phases, (std::vector<int>{0, 0, 1, 2, 0, 0}));
}

} // namespace
