/*
 * Checks the starting values, state changes and cleanup of the game's services, from the map and
 * the draw gate to thing types, features and sprite sheets. Some tests use global objects such as
 * g_map, g_game and g_drawPools, while others build a local object and leave the globals alone.
 * There is no fixture, so nothing resets the globals between tests: a test that changes one has to
 * leave it fit for the next.
 */
#include <gtest/gtest.h>

#include <memory>

#include "core/stdext/exception.h"
#include "game/map/map.h"
#include "game/map/minimap.h"
#include "game/session/client.h"
#include "game/session/game.h"
#include "game/session/gameconfig.h"
#include "game/things/spriteappearances.h"
#include "game/things/thingtypemanager.h"
#include "graphics/drawpoolmanager.h"
#include "platform/platformwindow.h"

namespace {

TEST(MapTest, InitSizesFloorsAndListensToTheWindow)
{
    // Taken before init(), so the check below measures the one listener added and not how many
    // others there are.
    const size_t listeners = g_window.getKeyListenerCount();
    g_map.init();

    // Floors run from 0 to the deepest one, so 15 gives 16. The minimap gets the same number from
    // g_map.init() alone.
    const size_t floors = static_cast<size_t>(g_gameConfig.getMapMaxZ()) + 1;
    EXPECT_EQ(floors, 16u);
    EXPECT_EQ(g_map.getFloorCount(), floors);
    EXPECT_EQ(g_minimap.getFloorCount(), floors);
    EXPECT_EQ(g_window.getKeyListenerCount(), listeners + 1);

    const AwareRange& range = g_map.getAwareRange();
    // Left and top equal the 8 by 6 viewport, and right and bottom are one more. With the centre
    // tile that spans 18 by 14 tiles.
    EXPECT_EQ(range.left, 8);
    EXPECT_EQ(range.top, 6);
    EXPECT_EQ(range.right, 9);
    EXPECT_EQ(range.bottom, 7);

    g_map.clean();
    g_minimap.clean();
    EXPECT_EQ(g_map.getFloorCount(), floors) << "cleaning empties floors, it does not remove them";
    EXPECT_EQ(g_minimap.getFloorCount(), floors);
}

TEST(ClientTest, OfflineOnlyTheInterfaceMayBeDrawn)
{
    // The checks below hold only offline, so the test stops here if a session is open.
    ASSERT_FALSE(g_game.isOnline());
    for (const DrawPoolType type : {DrawPoolType::MAP, DrawPoolType::CREATURE_INFORMATION, DrawPoolType::LIGHT,
                                    DrawPoolType::FOREGROUND_MAP, DrawPoolType::LAST})
        EXPECT_FALSE(g_client.canDraw(type)) << static_cast<int>(type);

    EXPECT_FALSE(g_client.canDraw(DrawPoolType::FOREGROUND)) << "no foreground pool exists yet";

    auto pool = std::make_unique<DrawPool>(DrawPoolType::FOREGROUND);
    pool->setRefreshDelay(100);
    // Ownership moves to g_drawPools on the next line; this plain pointer keeps access to the pool
    // until terminate().
    DrawPool* foreground = pool.get();
    g_drawPools.setPool(DrawPoolType::FOREGROUND, std::move(pool));
    EXPECT_FALSE(g_client.canDraw(DrawPoolType::FOREGROUND)) << "the refresh delay has not passed";
    // Asks for a redraw at once, so the test need not wait for the delay to pass.
    foreground->repaint();
    EXPECT_TRUE(g_client.canDraw(DrawPoolType::FOREGROUND)) << "the interface is drawn also when offline";
    foreground->setEnabled(false);
    EXPECT_FALSE(g_client.canDraw(DrawPoolType::FOREGROUND));
    // The pool sits in a global manager, so the manager is shut down before other tests run.
    g_drawPools.terminate();
}

TEST(ClientTest, ConstructionValues)
{
    for (size_t kind = 0; kind < Client::EffectSourceCount; ++kind)
        EXPECT_FLOAT_EQ(g_client.getEffectAlpha(kind), 1.0f);
    EXPECT_FLOAT_EQ(g_client.getMissileAlpha(), 1.0f);
    EXPECT_FALSE(g_client.usesProtobufAssets());
    EXPECT_FALSE(g_client.forcesAsyncTextureLoading());
    g_client.clearMapPanel();
    EXPECT_EQ(g_client.getMapPanel(), nullptr);
}

TEST(ThingTypeManagerTest, InitFillsEveryCategoryWithTheNullType)
{
    ThingTypeManager things;
    things.init();
    for (const ThingCategory category :
         {ThingCategoryItem, ThingCategoryCreature, ThingCategoryEffect, ThingCategoryMissile}) {
        const auto& types = things.getThingTypes(category);
        // An ASSERT, because the next line reads the first element. That slot holds the null type
        // itself, the same object in each category.
        ASSERT_EQ(types.size(), 1u);
        EXPECT_EQ(types[0], things.getNullThingType());
    }
    EXPECT_TRUE(things.getNullThingType()->isNull());
    EXPECT_EQ(things.getNullThingType()->getCategory(), ThingInvalidCategory);

    // An unknown id gives the null type and not a null pointer, so the result can be used without
    // a check. An invalid category throws instead.
    EXPECT_EQ(things.getThingType(5, ThingCategoryItem), things.getNullThingType()) << "an unknown id is logged";
    EXPECT_THROW(things.getThingTypes(ThingInvalidCategory), stdext::exception);

    // After this even the null type is gone, so that promise holds only between init() and
    // terminate().
    things.terminate();
    EXPECT_TRUE(things.getThingTypes(ThingCategoryItem).empty());
    EXPECT_EQ(things.getNullThingType(), nullptr);
}

TEST(ThingTypeTest, UnloadDropsPhaseTextures)
{
    ThingType type;
    EXPECT_FALSE(type.hasTexture());
    type.getPhaseTextures().resize(2);
    type.getPhaseTextures()[0].texture = std::make_shared<Texture>();
    type.getPhaseTextures()[1].texture = std::make_shared<Texture>();
    EXPECT_TRUE(type.hasTexture());
    type.unload();
    EXPECT_FALSE(type.hasTexture());
    // Looks at the second phase to show that unload() goes beyond the first one.
    EXPECT_EQ(type.getPhaseTextures()[1].texture.load(), nullptr);
    EXPECT_EQ(type.getPhaseTextures().size(), 2u) << "the phases stay to be built again";
}

TEST(GameTest, FeaturesOutsideTheSetAreRefused)
{
    Game game;
    game.enableFeature(137);
    EXPECT_TRUE(game.getFeature(137));
    // The set ends at 137. Enabling a feature past the end throws, while asking for it just
    // answers false.
    EXPECT_THROW(game.enableFeature(138), stdext::exception);
    EXPECT_FALSE(game.getFeature(138));
    game.disableFeature(137);
    EXPECT_FALSE(game.getFeature(137));

    EXPECT_FALSE(game.isTileThingLuaCallbackEnabled());
    game.enableTileThingLuaCallback(true);
    EXPECT_TRUE(game.isTileThingLuaCallbackEnabled());
    EXPECT_EQ(game.getClientVersion(), 0);
    EXPECT_FALSE(game.isUsingProtobuf());
}

TEST(GameTest, ResetLeavesTheGameOfflineWithTheDefaultAwareRange)
{
    g_game.resetGameStates();
    EXPECT_FALSE(g_game.isOnline());
    // One more than the 8 of the built-in viewport, as after g_map.init().
    EXPECT_EQ(g_map.getAwareRange().right, 9);
    // There is no connection at this point, and the call must cope with that.
    g_game.dropProtocolGame();
    EXPECT_EQ(g_game.getProtocolGame(), nullptr);
}

TEST(SpriteAppearancesTest, UnloadEmptiesTheSheets)
{
    SpriteAppearances appearances;
    // Reserving only makes room: after one addSheet() the size is 1.
    appearances.reserveSheets(SpriteAppearances::ReservedSheets);
    appearances.addSheet(std::make_shared<SpriteSheet>(1, 144, 0, "sprites-1.bmp.lzma"));
    ASSERT_EQ(appearances.getSheets().size(), 1u);
    // Adding a sheet only registers it; its file is not read yet.
    EXPECT_EQ(appearances.getSheets()[0]->getLoadState(), SpriteSheet::NotLoaded);
    appearances.unload();
    EXPECT_TRUE(appearances.getSheets().empty());
    EXPECT_EQ(appearances.getSpritesCount(), 0);
}

} // namespace
