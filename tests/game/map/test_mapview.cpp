// The map view: geometry and camera, visible floors and fading, the visible-tile
// cache (the parallel rebuild against the serial one), picking and the cursor.
#include <gtest/gtest.h>

#include "core/threadpool.h"
#include "game/map/lightview.h"
#include "game/map/mapview.h"
#include "platform/headless/headlesswindow.h"
#include "platform/mouse.h"
#include "support/logmarker.h"
#include "worldfixture.h"

namespace {

using namespace world;

class MapViewTest : public WorldTest
{
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        view = std::make_shared<MapView>();
    }
    void TearDown() override
    {
        view.reset();
        WorldTest::TearDown();
    }

    TilePtr put(const Position& pos, std::initializer_list<uint16_t> items)
    {
        const TilePtr& tile = g_map.getOrCreateTile(pos);
        for (const uint16_t id : items)
            tile->addThing(item(id), -1);
        return tile;
    }

    // The camera at pos, shown in a map area the size of the visible pixels.
    void lookAt(const Position& pos)
    {
        view->setCameraPosition(pos);
        view->preLoad(area());
    }
    Rect area() const
    {
        return Rect(0, 0, view->getVisibleDimension().width() * view->getTileSize(),
                    view->getVisibleDimension().height() * view->getTileSize());
    }

    MapViewPtr view;
};

TEST_F(MapViewTest, VisibleDimensionRulesAndGeometry)
{
    testsupport::LogMarker log("mapview");
    EXPECT_EQ(view->getVisibleDimension(), Size(15, 11));
    EXPECT_EQ(view->getDrawDimension(), Size(18, 14));
    EXPECT_EQ(view->getTileSize(), 32);
    EXPECT_EQ(view->getRectDimension(), Rect(0, 0, 18 * 32, 14 * 32));
    EXPECT_EQ(view->getVirtualCenterOffset(), Point(8, 6));

    view->setVisibleDimension(Size(16, 11));
    EXPECT_EQ(log.count("visible dimension must be odd", Fw::LogError), 1);
    view->setVisibleDimension(Size(1, 11));
    EXPECT_EQ(log.count("reach max zoom in", Fw::LogError), 1);
    EXPECT_EQ(view->getVisibleDimension(), Size(15, 11));

    // The default aware range (8, 6) limits the view to 16 x 12 while limited.
    view->setVisibleDimension(Size(19, 11));
    EXPECT_EQ(view->getVisibleDimension(), Size(15, 11));
    view->setLimitVisibleDimension(false);
    view->setVisibleDimension(Size(19, 11));
    EXPECT_EQ(view->getVisibleDimension(), Size(19, 11));
    EXPECT_TRUE(view->isDrawingAllTiles());

    struct Case
    {
        int width;
        float scale;
        int tileSize;
        bool parallel;
    };
    for (const Case& c : {Case{101, 0.5f, 16, false}, Case{201, 0.5f, 16, true}, Case{401, 0.25f, 8, true}}) {
        view->setVisibleDimension(Size(c.width, 11));
        EXPECT_EQ(view->getScaleFactor(), c.scale) << c.width;
        EXPECT_EQ(view->getTileSize(), c.tileSize) << c.width;
        EXPECT_EQ(view->isParallelUpdate(), c.parallel) << c.width;
    }

    view->setVisibleDimension(Size(15, 11));
    view->setAntiAliasingMode(Vel::AntialiasingSmoothRetro);
    EXPECT_EQ(view->getTileSize(), 64);
    EXPECT_EQ(view->getRectDimension().size(), Size(1152, 896));
}

TEST_F(MapViewTest, VisibleFloorsAboveAndBelowTheSeaFloor)
{
    lookAt(Position(100, 100, 7));
    EXPECT_EQ(view->getCachedFirstVisibleFloor(), 0);
    EXPECT_EQ(view->getCachedLastVisibleFloor(), 7);

    // A ground over the camera hides the floors above it.
    put(Position(100, 100, 6), {Ground});
    lookAt(Position(101, 100, 7));
    lookAt(Position(100, 100, 7));
    EXPECT_EQ(view->getCachedFirstVisibleFloor(), 7);

    lookAt(Position(100, 100, 8));
    EXPECT_EQ(view->getCachedLastVisibleFloor(), 10);
    EXPECT_GE(view->getCachedFirstVisibleFloor(), 6);

    // Locked floors: the camera floor is the first one shown.
    view->setFloorViewMode(Vel::LockedFloors);
    view->preLoad(area());
    EXPECT_EQ(view->getCachedFirstVisibleFloor(), 8);
    EXPECT_EQ(view->getLockedFirstVisibleFloor(), 8);
}

TEST_F(MapViewTest, FloorsFadeAfterAStepAndResetAfterAJump)
{
    view->setFloorViewMode(Vel::FadeFloors);
    const TilePtr roof = put(Position(100, 100, 6), {Ground});
    lookAt(Position(100, 100, 7));
    ASSERT_EQ(view->getCachedFirstVisibleFloor(), 7);
    EXPECT_EQ(view->getFloorFadeFactor(7), 1.0f);

    // One step out from under the roof: the floors above start fading in.
    lookAt(Position(102, 102, 7));
    ASSERT_LT(view->getCachedFirstVisibleFloor(), 7);
    EXPECT_EQ(view->getFadingState(), 1);
    EXPECT_EQ(view->getFloorFadeFactor(6), 0.0f);
    drawrecording::setMillis(100'250);
    EXPECT_FLOAT_EQ(view->getFloorFadeFactor(6), 0.5f);

    // A jump of three squares shows every floor at once.
    lookAt(Position(105, 102, 7));
    EXPECT_EQ(view->getFadingState(), 0);
    EXPECT_EQ(view->getFloorFadeFactor(6), 1.0f);
}

// Floor 7 full of grounds, walls and water, corpses and things above: the rebuild
// split over the pool's workers lists what the single pass lists, in its order.
TEST_F(MapViewTest, ParallelRebuildEqualsTheSerialOne)
{
    ASSERT_TRUE(g_threadPool);
    auto corpse = makeType(150, ThingCategoryItem, {.width = 2, .height = 2, .flags = {ThingFlagLyingCorpse}});
    install(corpse);
    g_map.setLight({0, 215});
    g_map.setAwareRange({110, 80, 111, 81});
    view->setLimitVisibleDimension(false);
    view->setVisibleDimension(Size(201, 151));
    ASSERT_TRUE(view->isParallelUpdate());
    view->updateLight();
    ASSERT_TRUE(view->getLightView()->isDark());

    const Position camera(1000, 1000, 7);
    for (int y = -80; y <= 80; ++y) {
        for (int x = -105; x <= 105; ++x) {
            const Position p(camera.x + x, camera.y + y, 7);
            const int kind = (x * 7 + y * 13) & 7;
            if (kind == 0)
                put(p, {Water});
            else if (kind == 1)
                put(p, {Ground, Wall});
            else if (kind == 2)
                put(p, {Ground, 150});
            else
                put(p, {Ground});
            if (kind == 3)
                put(Position(p.x - 1, p.y - 1, 6), {Ground, Coin});
        }
    }

    auto snapshot = [&] {
        std::vector<std::vector<Tile*>> lists;
        for (const auto& floor : view->getFloors()) {
            std::vector<Tile*> shown, light;
            for (const auto& t : floor.shownTiles)
                shown.push_back(t.get());
            for (const auto& t : floor.lightTiles)
                light.push_back(t.get());
            lists.push_back(shown);
            lists.push_back(light);
        }
        for (const auto& floor : view->getFloors()) {
            for (const auto& t : floor.shownTiles) {
                std::vector<Tile*> redraw{reinterpret_cast<Tile*>(uintptr_t(t->isDrawingTopAndCreatures()))};
                if (const auto* list = t->getRedrawTiles())
                    for (const auto& r : *list)
                        redraw.push_back(r.get());
                lists.push_back(redraw);
            }
        }
        lists.push_back({reinterpret_cast<Tile*>(uintptr_t(view->getFloorMin())),
                         reinterpret_cast<Tile*>(uintptr_t(view->getFloorMax()))});
        return lists;
    };

    lookAt(camera);
    const auto parallel = snapshot();
    size_t shown = 0;
    for (const auto& floor : view->getFloors())
        shown += floor.shownTiles.size();
    EXPECT_GT(shown, 30000u);

    view->setParallelUpdate(false);
    view->requestVisibleTilesUpdate();
    view->preLoad(area());
    EXPECT_EQ(snapshot(), parallel);
}

TEST_F(MapViewTest, FramebufferSourceAndPositionsUnderPoints)
{
    lookAt(Position(100, 100, 7));
    // 15 x 11 tiles of 32: the shown part starts one tile into the frame buffer.
    EXPECT_EQ(view->calcFramebufferSource(Size(480, 352)), Rect(32, 32, 480, 352));
    // Wider than the visible area: the full width stays and the height is cropped.
    EXPECT_EQ(view->calcFramebufferSource(Size(960, 352)), Rect(32, 32 + 88, 480, 176));
    // Narrower: the full height stays and the width is cropped, centred.
    EXPECT_EQ(view->calcFramebufferSource(Size(240, 352)), Rect(32 + 120, 32, 240, 352));

    const Size size(480, 352);
    EXPECT_EQ(view->getPosition(Point(7 * 32 + 5, 5 * 32 + 5), size), Position(100, 100, 7));
    EXPECT_EQ(view->getPosition(Point(0, 0), size), Position(93, 95, 7));
    EXPECT_EQ(view->getPosition(Point(479, 351), size), Position(107, 105, 7));
    // In widget units, through the frame rectangle.
    EXPECT_EQ(view->getPosition(Point(7 * 32 + 5, 5 * 32 + 5)), Position(100, 100, 7));
    EXPECT_EQ(view->getPosition(Point(481, 10)), Position()) << "outside the map area";

    // Near the map's corner both coordinates are negative: no position.
    lookAt(Position(2, 2, 7));
    EXPECT_EQ(view->getPosition(Point(0, 0), size), Position());

    // A free camera moved by pixels moves the source rectangle; whole tiles move the camera.
    view->move(10, -40);
    EXPECT_EQ(view->getCameraPosition(), Position(2, 1, 7));
    EXPECT_EQ(view->getMoveOffset(), Point(10, -8));
    EXPECT_EQ(view->calcFramebufferSource(size).topLeft(), Point(42, 24));

    EXPECT_TRUE(view->isInAwareRange(Position(2, 1, 7)));
    EXPECT_FALSE(view->isInAwareRange(Position(2, 1, 6)));
}

TEST_F(MapViewTest, TopTileLooksThroughTheFloorsAbove)
{
    const TilePtr below = put(Position(100, 100, 7), {Ground});
    lookAt(Position(100, 100, 7));
    EXPECT_EQ(view->getTopTile(Position(100, 100, 7)), below);

    // A clickable square one floor up that covers it is the top tile (with every
    // floor shown; otherwise it would limit the view to the camera floor).
    const TilePtr above = put(Position(101, 101, 6), {Ground});
    view->setFloorViewMode(Vel::AlwaysFloors);
    lookAt(Position(100, 100, 7));
    EXPECT_EQ(view->getTopTile(Position(100, 100, 7)), above);
    EXPECT_EQ(view->getTopTile(Position(100, 101, 7)), nullptr) << "nothing clickable covers it";

    view->setFloorViewMode(Vel::AlwaysWithTransparencyFloors);
    lookAt(Position(100, 100, 7));
    EXPECT_EQ(view->getTopTile(Position(100, 100, 7)), below) << "within the transparent range: its own tile";
    EXPECT_EQ(view->getTopTile(Position()), nullptr);
}

TEST_F(MapViewTest, HighlightFollowsShiftAndCursorRulesFallThrough)
{
    HeadlessWindow window;
    Mouse mouse{window};
    MapView::setCursorTargets(&mouse, &window);

    const TilePtr ground = put(Position(100, 100, 7), {Ground});
    const TilePtr wall = put(Position(101, 100, 7), {Ground, Wall});
    lookAt(Position(100, 100, 7));

    // No cursor known at all: the window's own cursor.
    view->onMouseMove(Position(100, 100, 7));
    EXPECT_EQ(window.getShownCursor(), -1);

    mouse.addCursor("default", "glow.png", Point(0, 0));
    mouse.addCursor("walk", "glow.png", Point(0, 0));
    const int defaultId = mouse.getCursorId("default");
    const int walkId = mouse.getCursorId("walk");
    ASSERT_GE(walkId, 0);

    view->onMouseMove(Position(100, 100, 7));
    EXPECT_EQ(window.getShownCursor() / 1000, walkId);
    // Not walkable, no "pointinghand" registered: the default cursor.
    view->onMouseMove(Position(101, 100, 7));
    EXPECT_EQ(window.getShownCursor() / 1000, defaultId);
    view->setCursorAnimations(false);
    view->onMouseMove(Position(100, 100, 7));
    EXPECT_EQ(window.getShownCursor() / 1000, defaultId);

    view->setDrawHighlightTarget(true);
    view->onMouseMove(Position(100, 100, 7));
    EXPECT_EQ(view->getHighlightedTile(), ground);
    EXPECT_TRUE(ground->isSelected());
    view->onMouseMove(Position(101, 100, 7));
    EXPECT_FALSE(ground->isSelected()) << "the old target is unselected";
    EXPECT_TRUE(wall->isSelected());
    view->onShiftChange(true);
    EXPECT_TRUE(view->isShiftPressed());

    MapView::setCursorTargets(nullptr, nullptr);
}

} // namespace

namespace {

// The followed creature's step scrolls the view: the source carries the walk's
// offset while it lasts and comes back to the creature's square when it ends.
TEST_F(MapViewTest, TheViewFollowsAStepBackToTheCreaturesSquare)
{
    const auto walker = std::make_shared<Creature>();
    walker->setSpeed(220);
    walker->setPosition(Position(100, 100, 7));
    view->followCreature(walker);
    view->preLoad(area());
    const Rect still = view->getFrameInfo().srcRect;

    walker->setPosition(Position(100, 99, 7));
    walker->walk(Position(100, 100, 7), Position(100, 99, 7));
    ASSERT_TRUE(walker->isWalking());
    view->preLoad(area());
    EXPECT_NE(view->getFrameInfo().srcRect, still) << "the step's offset moves the source";

    walker->terminateWalk();
    view->preLoad(area());
    EXPECT_EQ(view->getFrameInfo().srcRect, still);
    EXPECT_EQ(view->getFrameInfo().camera, Position(100, 99, 7));
}

} // namespace

namespace {

// The map tells its views what changed: a square cleaned or dropped releases the
// highlight standing there and makes the views collect their tiles again; a full
// ground taken away makes them test covering anew; a camera move recomputes the
// frame; the end of a session lets go of the followed creature.
class MapViewNoticeTest : public MapViewTest
{
protected:
    void SetUp() override
    {
        MapViewTest::SetUp();
        g_map.addView(view);
    }
    void TearDown() override
    {
        g_map.removeView(view);
        MapViewTest::TearDown();
    }
    // One frame that leaves every flag of the view cleared.
    void settle()
    {
        view->requestVisibleTilesUpdate();
        view->preLoad(area());
        ASSERT_FALSE(view->mustUpdateVisibleTiles() || view->mustRefresh() || view->mustResetCoveredCache());
    }
};

TEST_F(MapViewNoticeTest, SquaresCleanedOrDroppedReleaseTheHighlightAndRebuild)
{
    const Position here(100, 100, 7), east(101, 100, 7);
    const TilePtr ground = put(here, {Ground});
    put(east, {Ground});
    lookAt(here);
    view->setDrawHighlightTarget(true);
    // A rebuild highlights the square under the mouse: the highlight is set after it.
    settle();
    view->updateHighlightTile(here);
    ASSERT_EQ(view->getHighlightedTile(), ground);

    g_map.cleanTile(east);
    EXPECT_TRUE(view->mustUpdateVisibleTiles());
    EXPECT_EQ(view->getHighlightedTile(), ground) << "another square keeps the highlight";
    settle();
    view->updateHighlightTile(here);
    g_map.cleanTile(Position(100, 90, 7)); // nothing there
    EXPECT_FALSE(view->mustUpdateVisibleTiles());

    g_map.cleanTile(here);
    EXPECT_TRUE(view->mustUpdateVisibleTiles());
    EXPECT_EQ(view->getHighlightedTile(), nullptr);
    EXPECT_FALSE(ground->isSelected());

    // A tile the new central position leaves out of range goes the same way.
    const TilePtr far = put(Position(90, 100, 7), {Ground});
    settle();
    view->updateHighlightTile(Position(90, 100, 7));
    ASSERT_EQ(view->getHighlightedTile(), far);
    g_map.setCentralPosition(Position(110, 100, 7));
    ASSERT_FALSE(g_map.getTile(Position(90, 100, 7)));
    EXPECT_EQ(view->getHighlightedTile(), nullptr);
    EXPECT_TRUE(view->mustUpdateVisibleTiles());
}

TEST_F(MapViewNoticeTest, RemovalsCentreAndCameraMovesSetTheirFlags)
{
    const Position at(100, 100, 7);
    lookAt(at);
    const ItemPtr coin = item(Coin), water = item(Water);
    g_map.addThing(coin, at);
    g_map.addThing(water, Position(101, 100, 7));
    struct Case
    {
        const char* what;
        std::function<void()> change;
        bool update, refresh, covered;
    };
    const Case cases[] = {
        {"an ordinary item removed", [&] { g_map.removeThing(coin); }, false, false, false},
        {"a full ground removed", [&] { g_map.removeThing(water); }, false, false, true},
        {"the central position moved", [&] { g_map.setCentralPosition(Position(101, 100, 7)); }, true, false, false},
        {"a drawn creature moved", [] { g_map.notifyCameraMove(); }, false, true, false},
    };
    for (const Case& c : cases) {
        settle();
        c.change();
        EXPECT_EQ(view->mustUpdateVisibleTiles(), c.update) << c.what;
        EXPECT_EQ(view->mustRefresh(), c.refresh) << c.what;
        EXPECT_EQ(view->mustResetCoveredCache(), c.covered) << c.what;
    }
}

TEST_F(MapViewNoticeTest, TheSessionsEndLetsGoOfTheFollowedCreature)
{
    auto walker = std::make_shared<Creature>(7);
    walker->setSpeed(220);
    g_map.addCreature(walker);
    g_map.addThing(item(Ground), Position(100, 100, 7));
    g_map.addThing(item(Ground), Position(101, 100, 7));
    g_map.addThing(walker, Position(101, 100, 7));
    view->followCreature(walker);
    view->preLoad(area());
    // Mid-step at the end: its walk goes on for a pass or two before it is removed.
    walker->walk(Position(100, 100, 7), Position(101, 100, 7));
    ASSERT_TRUE(walker->isWalking());

    g_map.clearSessionState();
    EXPECT_EQ(view->getFollowingCreature(), nullptr);
    EXPECT_EQ(view->getCameraPosition(), Position(101, 100, 7));
    EXPECT_FALSE(walker->isCameraFollowing());
    for (int pass = 0; pass < 3; ++pass) {
        drawrecording::setMillis(g_clock.millis() + 100);
        g_dispatcher.poll();
    }
    EXPECT_FALSE(walker->isWalking());
    EXPECT_TRUE(g_map.getTiles(-1).empty()) << "no square is known after the end of a session";
    const std::weak_ptr<Creature> gone = walker;
    walker.reset();
    g_lua.collectFully(); // the scripts saw it in its events
    EXPECT_TRUE(gone.expired()) << "the view keeps the creature of an ended session alive";
}

} // namespace
