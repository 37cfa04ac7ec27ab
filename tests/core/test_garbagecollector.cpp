/*
 * Checks the gradual sweep that takes textures away from thing types left unused for more than a
 * minute. Each test fills categories of the global g_things, calls sweepThingTextures with a time
 * of its own choosing, and then counts the remaining textures. Between calls the sweep keeps its
 * place in sweepState, a category and an index shared by the whole process, so the order of calls
 * matters and the fixture resets both the cursor and the categories around every test.
 */
#include <gtest/gtest.h>

#include "core/garbagecollector.h"
#include "game/things/thingtype.h"
#include "game/things/thingtypemanager.h"
#include "graphics/texture.h"

namespace {
// Fills a category with `count` thing types, each holding one texture last used at `lastUse`.
void fillCategory(ThingCategory category, size_t count, int64_t lastUse)
{
    auto& types = g_things.getThingTypes(category);
    types.clear();
    for (size_t i = 0; i < count; ++i) {
        auto type = std::make_shared<ThingType>();
        type->getPhaseTextures().push_back({std::make_shared<Texture>()});
        type->setLastTimeUsage(lastUse);
        types.push_back(type);
    }
}

size_t countWithTexture(ThingCategory category)
{
    size_t n = 0;
    // A null entry counts as having no texture.
    for (const auto& type : g_things.getThingTypes(category))
        n += type && type->hasTexture() ? 1 : 0;
    return n;
}

class GarbageCollectorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        garbagecollector::sweepState() = {};
        for (uint8_t c = ThingCategoryItem; c < ThingLastCategory; ++c)
            g_things.getThingTypes(static_cast<ThingCategory>(c)).clear();
    }
    // Clearing again afterwards keeps the filled categories and the moved cursor from reaching
    // other tests in the process.
    void TearDown() override { SetUp(); }
};
} // namespace

TEST_F(GarbageCollectorTest, SweepsAtMost500TypesPerTickAndMovesThroughTheCategories)
{
    const int64_t now = 1'000'000;
    fillCategory(ThingCategoryItem, 1200, now - 60001); // idle for more than a minute
    fillCategory(ThingCategoryCreature, 10, now - 60000); // exactly a minute: kept
    fillCategory(ThingCategoryEffect, 3, now - 70000);

    garbagecollector::sweepThingTextures(now);
    EXPECT_EQ(countWithTexture(ThingCategoryItem), 700u);
    EXPECT_EQ(garbagecollector::sweepState().category, ThingCategoryItem);
    EXPECT_EQ(garbagecollector::sweepState().index, 500u);

    garbagecollector::sweepThingTextures(now);
    // The second tick handles items 500 to 999 and the third the last 200. The 300 left of that
    // tick's share are not spent on creatures; the cursor only moves to their start.
    garbagecollector::sweepThingTextures(now);
    EXPECT_EQ(countWithTexture(ThingCategoryItem), 0u);
    EXPECT_EQ(garbagecollector::sweepState().category, ThingCategoryCreature);
    EXPECT_EQ(garbagecollector::sweepState().index, 0u);

    // A category with fewer than 500 types is finished in one tick.
    garbagecollector::sweepThingTextures(now);
    EXPECT_EQ(countWithTexture(ThingCategoryCreature), 10u);
    EXPECT_EQ(garbagecollector::sweepState().category, ThingCategoryEffect);

    garbagecollector::sweepThingTextures(now);
    EXPECT_EQ(countWithTexture(ThingCategoryEffect), 0u);
    garbagecollector::sweepThingTextures(now); // missiles (empty)
    // After missiles the sweep starts again with items.
    garbagecollector::sweepThingTextures(now);
    // Items lose their textures but stay in the list, so the new round again stops at 500 of 1200.
    EXPECT_EQ(garbagecollector::sweepState().category, ThingCategoryItem);
    EXPECT_EQ(garbagecollector::sweepState().index, 500u);
}

TEST_F(GarbageCollectorTest, TypesDrawnRecentlyKeepTheirTextures)
{
    const int64_t now = 500'000;
    fillCategory(ThingCategoryItem, 4, now - 10);
    garbagecollector::sweepThingTextures(now);
    EXPECT_EQ(countWithTexture(ThingCategoryItem), 4u);
}
