// The map widget on its own map view: zoom steps and limits, the map rectangle
// with and without the aspect ratio and its HUD-scaled copy, odd visible
// dimensions, tile points and rectangles against the view's picking, pixel moves,
// the transparent hole of the foreground pass, the light pass skipping an
// unchanged frame, the draw-lights rule and key, and the view's place in g_map.
#include <gtest/gtest.h>

#include "../allocationcount.h"

#include "core/eventdispatcher.h"
#include "game/map/lightview.h"
#include "game/map/map.h"
#include "game/session/client.h"
#include "game/widgets/uimap.h"
#include "platform/platformwindow.h"
#include "widgettest.h"

namespace {

using namespace widgettest;

class UIMapTest : public GameWidgetTest
{
protected:
    void SetUp() override
    {
        GameWidgetTest::SetUp();
        g_mapDispatcher.init();
        g_map.setupFloors();
        g_map.resetAwareRange();
        g_map.setCentralPosition(Position(100, 100, 7));
        map = make<UIMap>("map");
        run("listen(map, 'onZoomChange')");
    }
    void TearDown() override
    {
        map.reset();
        g_window.setHUDScale(1.0f);
        g_map.clearSessionState();
        g_map.setCentralPosition(Position());
        GameWidgetTest::TearDown();
        g_mapDispatcher.poll();
    }

    // Geometry changes reach the widget on the next dispatcher pass.
    void place(const Rect& rect)
    {
        map->setRect(rect);
        g_dispatcher.poll();
    }

    std::vector<int> walk(bool in)
    {
        std::vector<int> zooms;
        while (in ? map->zoomIn() : map->zoomOut())
            zooms.push_back(map->getZoom());
        return zooms;
    }

    UIMapPtr map;
};

TEST_F(UIMapTest, ZoomStepsAndLimits)
{
    EXPECT_EQ(map->getZoom(), 11);
    EXPECT_TRUE(map->isDraggable());
    EXPECT_EQ(walk(true), (std::vector<int>{9, 7, 5, 3}));
    EXPECT_EQ(takeEvents(), "onZoomChange 9 11|onZoomChange 7 9|onZoomChange 5 7|onZoomChange 3 5");
    map->setZoom(4);
    EXPECT_EQ(walk(true), (std::vector<int>{3}));
    map->setZoom(511);
    EXPECT_EQ(walk(false), (std::vector<int>{513}));
    map->setZoom(512);
    EXPECT_EQ(walk(false), (std::vector<int>{513}));
    takeEvents();

    EXPECT_FALSE(eval<bool>("map:setZoom(1)"));
    EXPECT_EQ(map->getZoom(), 3);
    EXPECT_FALSE(eval<bool>("map:setZoom(1000)"));
    EXPECT_EQ(map->getZoom(), 513);
    EXPECT_EQ(takeEvents(), "") << "setZoom raises nothing";
    map->setMaxZoomOut(20);
    EXPECT_EQ(map->getZoom(), 513) << "limits are stored only";
}

TEST_F(UIMapTest, TheMapRectangleKeepsTheAspectOrFillsWithOddDimensions)
{
    // 300 x 100, keep aspect: 98 rows high, 98 * 15 / 11 = 133 wide, centred.
    place(Rect(0, 0, 300, 100));
    EXPECT_EQ(map->getMapRect(), Rect(Point(83, 1), Point(215, 98)));
    g_window.setHUDScale(2.0f);
    place(Rect(0, 0, 300, 101));
    place(Rect(0, 0, 300, 100));
    EXPECT_EQ(map->getScaledMapRect(), Rect(Point(166, 2), Point(166 + 266 - 1, 2 + 196 - 1)));
    g_window.setHUDScale(1.0f);

    // Without it: the whole padding rectangle less one pixel, and the visible width
    // follows its shape, always odd, while the height stays the zoom.
    run("map:setLimitVisibleDimension(false) map:setKeepAspectRatio(false)");
    place(Rect(0, 0, 301, 100));
    EXPECT_EQ(map->getMapRect(), Rect(Point(1, 1), Point(299, 98)));
    EXPECT_EQ(map->getVisibleDimension(), Size(33, 11)) << "int(11 * 299 / 98) = 33";
    place(Rect(0, 0, 200, 100));
    EXPECT_EQ(map->getVisibleDimension(), Size(23, 11)) << "int(11 * 198 / 98) = 22, made odd";
    map->setZoom(12);
    EXPECT_EQ(map->getVisibleDimension().height(), 13);

    // The view refuses what its limits refuse; the widget keeps its own state.
    run("map:setLimitVisibleDimension(true)");
    map->setVisibleDimension(Size(14, 9));
    EXPECT_EQ(map->getVisibleDimension().width() % 2, 1);
    EXPECT_FLOAT_EQ(map->getAspectRatio(), 14.0f / 9.0f);
}

TEST_F(UIMapTest, TilePointsAndRectanglesMeetThePicking)
{
    place(Rect(0, 0, 482, 354)); // 480 x 352 inside: 15 x 11 tiles of 32
    map->setCameraPosition(Position(100, 100, 7));
    const Position pos(102, 99, 7);
    // Before the view has placed its camera for a frame no square is on screen.
    EXPECT_FALSE(map->getTileRect(pos).isValid());
    EXPECT_EQ(map->getTilePoint(pos), Point(0, 0));
    map->getMapView()->preLoad(map->getMapArea());

    const Point point = map->getTilePoint(pos);
    const Rect rect = map->getTileRect(pos);
    EXPECT_EQ(rect.topLeft(), point);
    EXPECT_EQ(rect.size(), Size(32, 32));
    EXPECT_EQ(map->getPosition(point + Point(16, 16)), pos) << "the tile's centre picks the tile";
    EXPECT_EQ(map->getTilePoint(Position(101, 99, 7)), point - Point(32, 0));

    EXPECT_EQ(map->getTilePoint(Position(65535, 99, 7)), Point(0, 0));
    EXPECT_FALSE(map->getTileRect(Position(65535, 99, 7)).isValid());
    EXPECT_EQ(map->getTilePoint(Position(100, 100, 16)), Point(0, 0)) << "above max-z";
    EXPECT_EQ(map->getPosition(Point(-5, 10)), Position()) << "outside the map";

    // HUD scale 2: the map area doubles, points in interface units stay put.
    g_window.setHUDScale(2.0f);
    place(Rect(0, 0, 482, 355));
    place(Rect(0, 0, 482, 354));
    map->getMapView()->preLoad(map->getMapArea());
    EXPECT_EQ(map->getTilePoint(pos), point);
    EXPECT_EQ(map->getTileRect(pos).size(), Size(32, 32));
}

TEST_F(UIMapTest, TheGlobalViewportEdgeGoesThroughTheGameMapWidget)
{
    g_client.setMapPanel(map);
    const Size visible = map->getVisibleDimension();
    run("setDrawViewportEdge(true)");
    EXPECT_TRUE(eval<bool>("isDrawingViewportEdge()"));
    EXPECT_EQ(map->getVisibleDimension(), visible) << "the widget applied its dimension again";
    run("setDrawViewportEdge(false)");
    EXPECT_FALSE(eval<bool>("isDrawingViewportEdge()"));
    EXPECT_EQ(map->getVisibleDimension(), visible);
    g_client.clearMapPanel();
}

TEST_F(UIMapTest, PixelMovesCarryWholeTilesToTheCamera)
{
    map->setCameraPosition(Position(100, 100, 7));
    run("map:movePixels(70, -40)");
    EXPECT_EQ(map->getCameraPosition(), Position(102, 99, 7));
    EXPECT_EQ(map->getMapView()->getMoveOffset(), Point(6, -8));
}

TEST_F(UIMapTest, TheForegroundLeavesATransparentHoleWithAnOutline)
{
    place(Rect(0, 0, 300, 100));
    const Rect r = map->getMapRect();
    const Frame frame = record([&] { map->drawSelf(DrawPoolType::FOREGROUND); });
    EXPECT_EQ(frame.actions, 1u) << "the hole: blending off, a transparent rectangle, blending on";
    ASSERT_EQ(frame.shapes.size(), 1u);
    EXPECT_EQ(frame.shapes[0].rgba, Color::black.rgba());
    float left = 1e9f, top = 1e9f;
    for (size_t i = 0; i + 1 < frame.shapes[0].vertices.size(); i += 2) {
        left = std::min(left, frame.shapes[0].vertices[i]);
        top = std::min(top, frame.shapes[0].vertices[i + 1]);
    }
    EXPECT_EQ(Point(int(left), int(top)), r.topLeft() - Point(1, 1));
    Rect hole;
    g_drawPools.preDraw(DrawPoolType::FOREGROUND, [&] {
        map->drawSelf(DrawPoolType::FOREGROUND);
        for (const auto& object : g_drawPools.get(DrawPoolType::FOREGROUND)->getObjects(DrawOrder::FIRST))
            if (object.frameBufferStep.kind == DrawPool::FrameBufferStep::Clear) {
                hole = object.frameBufferStep.dest;
                EXPECT_EQ(object.state.color.rgba(), 0u) << "the hole in fully transparent colour";
            }
    });
    EXPECT_EQ(hole, r);

    EXPECT_EQ(record([&] { map->drawSelf(DrawPoolType::MAP); }).actions, 0u);
}

TEST_F(UIMapTest, TheLightPassSkipsAnUnchangedFrame)
{
    g_drawPools.setPool(DrawPoolType::LIGHT, std::make_unique<DrawPool>(DrawPoolType::LIGHT));
    place(Rect(0, 0, 482, 354));
    map->setCameraPosition(Position(100, 100, 7));
    map->setDrawLights(true);
    map->getMapView()->preLoad(map->getMapArea());
    const LightViewPtr& light = map->getMapView()->getLightView();
    const auto pass = [&] {
        map->draw(DrawPoolType::LIGHT);
        g_drawPools.get(DrawPoolType::LIGHT)->takeFrame();
    };
    pass();
    const uint64_t first = light->getComputeCount();
    pass();
    EXPECT_EQ(light->getComputeCount(), first) << "same sources, same corner: not computed again";
    map->setCameraPosition(Position(101, 100, 7));
    map->movePixels(5, 0);
    map->getMapView()->preLoad(map->getMapArea());
    pass();
    EXPECT_GT(light->getComputeCount(), first) << "a new source corner";
}

TEST_F(UIMapTest, ASteadyLightPassAllocatesNothing)
{
    if (!testalloc::counting())
        GTEST_SKIP() << "allocations are not counted in this build";
    // Every frame records the light view's action; it holds the view beside a
    // callable of the view and a slot, which the action's storage takes in.
    g_drawPools.setPool(DrawPoolType::LIGHT, std::make_unique<DrawPool>(DrawPoolType::LIGHT));
    place(Rect(0, 0, 482, 354));
    map->setCameraPosition(Position(100, 100, 7));
    map->setDrawLights(true);
    map->getMapView()->preLoad(map->getMapArea());
    const LightViewPtr& light = map->getMapView()->getLightView();
    DrawPool& pool = *g_drawPools.get(DrawPoolType::LIGHT);
    const auto pass = [&] {
        map->draw(DrawPoolType::LIGHT);
        pool.takeFrame();
    };
    for (int i = 0; i < 3; ++i)
        pass();
    const long holders = light.use_count();
    const uint64_t allocations = testalloc::threadCount();
    for (int i = 0; i < 5; ++i)
        pass();
    EXPECT_EQ(testalloc::threadCount() - allocations, 0u);
    const auto& frame = pool.getRenderingList();
    const bool drawsLight = std::any_of(frame.begin(), frame.end(), [&](const DrawPool::DrawObject& object) {
        return object.action && object.hold == light;
    });
    EXPECT_TRUE(drawsLight) << "the frame's action holds the view";
    EXPECT_EQ(light.use_count(), holders) << "the frames replaced let go of it";
}

TEST_F(UIMapTest, LightsRuleKeyAndTheViewsPlaceInTheMap)
{
    const MapViewPtr view = map->getMapView();
    const auto& views = g_map.getMapViews();
    EXPECT_NE(std::find(views.begin(), views.end(), view), views.end());

    // Drawing lights: the flag and the light view's enabled flag, not its darkness.
    g_drawPools.setPool(DrawPoolType::LIGHT, std::make_unique<DrawPool>(DrawPoolType::LIGHT));
    map->setDrawLights(true);
    view->getLightView()->setDark(false);
    EXPECT_TRUE(map->isDrawingLights());
    view->getLightView()->setEnabled(false);
    EXPECT_FALSE(map->isDrawingLights());
    view->getLightView()->setEnabled(true);

    auto styled = std::dynamic_pointer_cast<UIMap>(
        g_ui.loadUIFromString("UIMap\n  id: styled\n  draw-lights: false\n", g_ui.getRootWidget()));
    ASSERT_TRUE(styled);
    EXPECT_FALSE(styled->isDrawingLights());
    styled->destroy();

    // A widget's end takes exactly its own view out of the map's list.
    const size_t before = g_map.getMapViews().size();
    {
        const auto extra = std::make_shared<UIMap>();
        EXPECT_EQ(g_map.getMapViews().size(), before + 1);
    }
    EXPECT_EQ(g_map.getMapViews().size(), before);
    EXPECT_NE(std::find(views.begin(), views.end(), view), views.end());
}

} // namespace

namespace {

struct MouseAccess : PlatformWindow
{
    using PlatformWindow::setMousePosition;
};

// A mouse move over the hovered map stores the square under it as the view's
// last mouse position, so that moves within the square do not pick again.
TEST_F(UIMapTest, AMouseMoveStoresTheSquareUnderTheMouse)
{
    g_ui.getRootWidget()->setRect(Rect(0, 0, 1000, 1000));
    g_ui.getRootWidget()->addChild(map);
    place(Rect(0, 0, 482, 354));
    map->setCameraPosition(Position(100, 100, 7));
    map->getMapView()->preLoad(map->getMapArea());
    const Position pos(102, 99, 7);
    const Point point = map->getTilePoint(pos) + Point(16, 16);
    (g_window.*&MouseAccess::setMousePosition)(point);
    g_ui.updateHoveredWidget(true);
    ASSERT_TRUE(map->isHovered());

    map->onMouseMove(point, Point(1, 0));
    EXPECT_EQ(map->getMapView()->getMousePosition(), pos);

    (g_window.*&MouseAccess::setMousePosition)(Point(0, 0));
    g_ui.getRootWidget()->removeChild(map);
}

} // namespace
