// Paperdolls: the registry, copies, addons, reset, colours, and the draw of rows,
// addons, colour layers, mount rules, offsets and the size factor into a frame
// recorder.
#include <gtest/gtest.h>

#include "drawrecording.h"
#include "game/map/lightview.h"
#include "game/things/paperdollmanager.h"
#include "support/logmarker.h"
#include "thingtypes.h"

namespace {

using drawrecording::setMillis;
using testsupport::LogMarker;

class PaperdollTest : public drawrecording::DrawTest
{
protected:
    void SetUp() override
    {
        DrawTest::SetUp();
        g_things.init();
        thingtypes::Description look;
        look.layers = 2;
        look.patternX = 4;
        look.patternY = 3;
        thingtypes::install(thingtypes::make(10, ThingCategoryCreature, look));
    }
    void TearDown() override
    {
        g_paperdolls.clear();
        g_things.terminate();
        DrawTest::TearDown();
    }

    // The frames one draw hands out, as (layer, row, z) with their colour and light view.
    std::vector<thingtypes::RecordedFrame> draw(Paperdoll& p, bool mounted = false, bool onTop = true,
                                                DrawPoolType pool = DrawPoolType::MAP, float scale = 1.0f,
                                                bool drawThings = true, LightView* light = nullptr)
    {
        thingtypes::FrameRecorder recorder;
        record(pool, [&] {
            g_drawPools.setScaleFactor(scale);
            p.draw({100, 100}, 1, mounted, onTop, drawThings, Color::white, light);
            EXPECT_FLOAT_EQ(g_drawPools.getScaleFactor(), scale) << "the pool's factor is put back";
        });
        return recorder.frames;
    }

    static std::vector<std::array<int, 3>> layout(const std::vector<thingtypes::RecordedFrame>& frames)
    {
        std::vector<std::array<int, 3>> out;
        for (const auto& f : frames)
            out.push_back({f.frame.layer, f.frame.yPattern, f.frame.zPattern});
        return out;
    }
};

TEST_F(PaperdollTest, RegistryResolvesTheLookOnceAndSharesTheTemplate)
{
    LogMarker log;
    const auto doll = g_paperdolls.registerPaperdoll(3, 10);
    ASSERT_TRUE(doll);
    EXPECT_FALSE(g_paperdolls.registerPaperdoll(3, 11));
    EXPECT_TRUE(log.contains("PaperdollManager::register(3, 11): has already been registered.", Fw::LogError));
    EXPECT_FALSE(g_paperdolls.getById(4));
    EXPECT_TRUE(log.contains("PaperdollManager::getById(4): not found.", Fw::LogError));

    EXPECT_EQ(doll->getThingType(), nullptr);
    EXPECT_EQ(g_paperdolls.getById(3), doll) << "the template itself";
    ASSERT_NE(doll->getThingType(), nullptr);
    EXPECT_EQ(doll->getThingType()->getId(), 10);

    g_paperdolls.registerPaperdoll(5, 99);
    EXPECT_FALSE(g_paperdolls.getById(5));
    EXPECT_FALSE(g_paperdolls.getById(5));
    EXPECT_EQ(log.count("PaperdollManager::getById(5): invalid thing with id 99.", Fw::LogError), 2);
    g_paperdolls.registerPaperdoll(6, 0);
    EXPECT_TRUE(g_paperdolls.getById(6));

    g_paperdolls.remove(3);
    EXPECT_FALSE(g_paperdolls.getById(3));
    EXPECT_EQ(doll->getId(), 3) << "handed-out paperdolls live on";
}

TEST_F(PaperdollTest, ThingTypesLoadedAgainNeverLeaveADestroyedLook)
{
    const auto registered = g_paperdolls.registerPaperdoll(3, 10);
    const auto worn = g_paperdolls.getById(3)->clone();
    ASSERT_TRUE(worn->getThingType());

    // The types are loaded again, as a change of client version does: the old
    // objects go, and what holds id 10 now is a type with one row.
    thingtypes::Description look;
    look.patternX = 4;
    const ThingTypePtr reloaded = thingtypes::make(10, ThingCategoryCreature, look);
    g_things.terminate();
    g_things.init();
    thingtypes::install(reloaded);
    for (const auto& doll : {registered, worn}) {
        const auto frames = draw(*doll);
        ASSERT_EQ(frames.size(), 2u) << "the base look and its row, of the new type";
        for (const auto& frame : frames)
            EXPECT_EQ(frame.type, reloaded.get());
    }

    // Types that no longer have the id draw nothing.
    g_things.terminate();
    g_things.init();
    EXPECT_TRUE(draw(*worn).empty());
}

TEST_F(PaperdollTest, AddonsResetColoursAndCopies)
{
    Paperdoll p(1, 10);
    EXPECT_EQ(p.hasAddon(0), 1u);
    p.setAddons(3);
    EXPECT_EQ(p.hasAddon(2), 1u);
    EXPECT_EQ(p.hasAddon(6), 0u);
    p.setAddon(4);
    EXPECT_EQ(p.hasAddon(6), 1u);
    p.removeAddon(1);
    EXPECT_EQ(p.getAddons(), 6u);

    p.setColor(7);
    p.setFeetColor(9);
    p.setOffset(4, 5);
    p.setMountOffset(-1, -2);
    p.setOnTopByDir(Vel::West, false);
    p.setMountDirOffset(Vel::South, 3, 3, false);
    p.setDirOffset(Vel::NorthEast, 50, 50, false); // no entry for a diagonal
    p.setSizeFactor(2.0f);
    p.setOnlyAddon(true);
    p.setSpeed(3.0f);
    p.setPriority(9);
    p.setDirection(Vel::West);

    const auto copy = p.clone();
    EXPECT_EQ(copy->getAddons(), 6u);
    EXPECT_EQ(copy->getFeetColor(), 9);
    EXPECT_EQ(copy->getHeadColor(), 7);
    EXPECT_EQ(copy->getDirectionEntry(Vel::North, false).x, 4);
    EXPECT_FALSE(copy->getDirectionEntry(Vel::West, false).onTop);
    EXPECT_EQ(copy->getDirectionEntry(Vel::South, true).y, 3);
    EXPECT_EQ(copy->getDirectionEntry(Vel::East, true).y, -2);
    EXPECT_FLOAT_EQ(copy->getSpeed(), 0.44f);
    EXPECT_EQ(copy->getPriority(), 9);
    EXPECT_EQ(copy->getDirection(), Vel::West);
    EXPECT_EQ(copy->getThingId(), 10);

    p.reset();
    EXPECT_FALSE(p.isOnlyAddon());
    EXPECT_TRUE(p.canDrawOnUI());
    EXPECT_EQ(p.getAddons(), 0u);
    EXPECT_FLOAT_EQ(p.getSizeFactor(), 1.0f);
    for (const bool mounted : {false, true}) {
        for (const auto d : {Vel::North, Vel::East, Vel::South, Vel::West}) {
            const auto& e = p.getDirectionEntry(d, mounted);
            EXPECT_TRUE(e.onTop && e.x == 0 && e.y == 0) << int(d) << mounted;
        }
    }
    EXPECT_EQ(p.getFeetColor(), 9) << "colours stay";
    EXPECT_EQ(p.getPriority(), 9);

    Outfit outfit;
    outfit.setHead(1);
    outfit.setBody(2);
    outfit.setLegs(3);
    outfit.setFeet(4);
    p.setColorByOutfit(outfit);
    EXPECT_EQ(p.getHeadColor() * 1000 + p.getBodyColor() * 100 + p.getLegsColor() * 10 + p.getFeetColor(), 1234);
}

TEST_F(PaperdollTest, RowsAddonsAndColourLayers)
{
    Paperdoll p(1, 10);
    p.setThingType(g_things.getThingType(10, ThingCategoryCreature));
    p.setHeadColor(1);
    p.setBodyColor(2);
    p.setLegsColor(3);
    p.setFeetColor(4);
    p.setDirection(Vel::East);
    LightView light;
    light.setDark(true); // sources are collected only at night

    // The base look first (with the light view), then row 0 again with its colour
    // layers: head (4), body (1), legs (2), feet (3).
    auto frames = draw(p, false, true, DrawPoolType::MAP, 1.0f, true, &light);
    using Rows = std::vector<std::array<int, 3>>;
    EXPECT_EQ(layout(frames), (Rows{{0, 0, 0}, {0, 0, 0}, {4, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}));
    ASSERT_EQ(frames.size(), 6u);
    EXPECT_EQ(frames[0].frame.lightView, &light);
    EXPECT_EQ(frames[1].frame.lightView, nullptr);
    EXPECT_EQ(frames[2].frame.color, getOutfitColor(1));
    EXPECT_EQ(frames[5].frame.color, getOutfitColor(4));
    EXPECT_EQ(frames[0].frame.xPattern, Vel::East);

    // A look with one picture shows it whichever way the paperdoll faces.
    thingtypes::install(thingtypes::make(11, ThingCategoryCreature, {}));
    Paperdoll single(2, 11);
    single.setThingType(g_things.getThingType(11, ThingCategoryCreature));
    for (const Vel::Direction direction : {Vel::East, Vel::South, Vel::West}) {
        single.setDirection(direction);
        const auto drawn = draw(single);
        ASSERT_FALSE(drawn.empty());
        EXPECT_EQ(drawn[0].frame.xPattern, 0) << static_cast<int>(direction);
    }

    // Only the addon of bit 0: row 1 alone.
    p.setOnlyAddon(true);
    p.setAddons(1);
    EXPECT_EQ(layout(draw(p)), (Rows{{0, 1, 0}, {4, 1, 0}, {1, 1, 0}, {2, 1, 0}, {3, 1, 0}}));
    // Bit 1 is the second addon, row 2.
    p.setAddons(2);
    EXPECT_EQ(layout(draw(p)), (Rows{{0, 2, 0}, {4, 2, 0}, {1, 2, 0}, {2, 2, 0}, {3, 2, 0}}));

    // Mount rules: not shown on a mount, or shown with the mount pattern.
    p.setShowOnMount(false);
    EXPECT_TRUE(draw(p, true).empty());
    p.setShowOnMount(true);
    p.setUseMountPattern(true);
    EXPECT_EQ(layout(draw(p, true)), (Rows{{0, 2, 1}, {4, 2, 1}, {1, 2, 1}, {2, 2, 1}, {3, 2, 1}}));
    EXPECT_EQ(layout(draw(p, false)).front(), (std::array<int, 3>{0, 2, 0}));

    // The pass that does not match the entry, and the interface pool when refused.
    EXPECT_TRUE(draw(p, false, false).empty());
    p.setMountOnTopByDir(Vel::East, false);
    EXPECT_TRUE(draw(p, true, true).empty());
    EXPECT_FALSE(draw(p, true, false).empty());
    p.setCanDrawOnUI(false);
    EXPECT_TRUE(draw(p, false, true, DrawPoolType::FOREGROUND).empty());
}

TEST_F(PaperdollTest, OffsetsSizeFactorAndTheLightPass)
{
    Paperdoll p(1, 10);
    p.setThingType(g_things.getThingType(10, ThingCategoryCreature));
    p.setOffset(4, 6);
    p.setSizeFactor(2.0f);
    auto frames = draw(p, false, true, DrawPoolType::MAP, 1.5f);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames[0].frame.dest, Point(94, 91)) << "offsets at the pool's own factor";
    for (const auto& f : frames)
        EXPECT_FLOAT_EQ(f.scale, 2.0f) << "drawn at the size factor, not multiplied";

    // The light pass hands out one light-only frame and leaves the timer alone.
    LightView light;
    light.setDark(true); // sources are collected only at night
    const int64_t start = p.getAnimationTimer().startMillis();
    setMillis(900'000);
    frames = draw(p, false, true, DrawPoolType::LIGHT, 1.0f, false, &light);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_FALSE(frames[0].frame.drawThings);
    EXPECT_EQ(frames[0].frame.lightView, &light);
    EXPECT_EQ(p.getAnimationTimer().startMillis(), start);
}

} // namespace
