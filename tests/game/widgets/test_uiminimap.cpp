// The minimap widget: zoom steps and limits, camera and floors with their events,
// the separator opacity, tile positions with their asymmetric rounding, and
// children glued to map positions by position anchors that follow zoom and camera.
#include <gtest/gtest.h>

#include "game/widgets/uiminimap.h"
#include "widgettest.h"

namespace {

using namespace widgettest;

// Drives a 100 x 51 minimap widget through direct calls and through scripts, where it is known as
// mm, and compares the events it logs with the zoom and camera changes made. Zoom and camera
// position together decide how pixels map to tiles, and the later tests check that mapping in both
// directions. Children tied to map positions depend on it too: their anchors take effect only
// after a first draw has put a UIMapAnchorLayout in place, so fillPosition has to be called again
// after that draw.
class UIMinimapTest : public GameWidgetTest
{
protected:
    void SetUp() override
    {
        GameWidgetTest::SetUp();
        minimap = make<UIMinimap>("mm");
        // The odd height matters at scale 2: 51 / 2 = 25.5 tiles, which is covered by 26 rows.
        minimap->setRect(Rect(0, 0, 100, 51));
        run("listen(mm, 'onZoomChange', 'onCameraPositionChange')");
    }

    // The recorded frame is thrown away; the call is made for what drawing does to the widget's
    // layout.
    void draw() { record([&] { minimap->drawSelf(DrawPoolType::FOREGROUND); }); }

    UIMinimapPtr minimap;
};

TEST_F(UIMinimapTest, ZoomCameraFloorsAndOpacity)
{
    // Each step in doubles the scale, from 1 at zoom 0 to 32 at zoom 5, where zoomIn returns false
    // and ends the loop.
    std::vector<float> scales;
    while (minimap->zoomIn())
        scales.push_back(minimap->getScale());
    EXPECT_EQ(scales, (std::vector<float>{2, 4, 8, 16, 32}));
    EXPECT_TRUE(minimap->setZoom(5)) << "the current zoom: true, no event";
    run("mm:setZoom(-5)");
    EXPECT_FLOAT_EQ(minimap->getScale(), 1.0f / 32);
    EXPECT_FALSE(minimap->zoomOut());
    run("mm:setMixZoom(-6)");
    EXPECT_EQ(eval<int>("mm:getMinZoom()"), -6);
    EXPECT_TRUE(minimap->zoomOut());
    // Each entry holds the new zoom, then the old one. The jump from 5 to -5 is one event, and
    // neither the repeated setZoom(5) nor the refused zoomOut adds any.
    EXPECT_EQ(takeEvents(), "onZoomChange 1 0|onZoomChange 2 1|onZoomChange 3 2|onZoomChange 4 3|onZoomChange 5 4"
                            "|onZoomChange -5 5|onZoomChange -6 -5");

    minimap->setCameraPosition(Position(100, 200, 0));
    EXPECT_FALSE(minimap->floorUp()) << "no floor above 0";
    EXPECT_TRUE(minimap->floorDown());
    minimap->setCameraPosition(Position(100, 200, 15));
    EXPECT_FALSE(minimap->floorDown()) << "no floor below max-z";
    takeEvents();

    // Values are clamped to 0..1 when stored: 2.5 becomes 1, -1 becomes 0, and 0.25 stays as it
    // is.
    const std::pair<float, float> opacities[] = {{2.5f, 1.0f}, {-1.0f, 0.0f}, {0.25f, 0.25f}};
    for (const auto& [given, stored] : opacities) {
        minimap->setFloorSeparatorOpacity(given);
        EXPECT_FLOAT_EQ(minimap->getFloorSeparatorOpacity(), stored) << given;
    }
}

TEST_F(UIMinimapTest, CameraEventsCarryNewAndOldPositions)
{
    // Replaces the handler set up by listen so that only the floors are logged. The old position
    // is missing on the first move, hence the 'none' branch.
    run("mm.onCameraPositionChange = function(self, new, old)"
        " events[#events + 1] = new.z .. ' ' .. (old and old.z or 'none') end");
    minimap->setCameraPosition(Position(100, 200, 7));
    minimap->floorUp();
    minimap->floorUp();
    EXPECT_EQ(takeEvents(), "7 none|6 7|5 6");
}

TEST_F(UIMinimapTest, TilePositionsTruncateAcrossAndRoundUpDown)
{
    // 100 x 51 pixels: 100 x 51 tiles at scale 1, 50 x 26 at scale 2.
    minimap->setCameraPosition(Position(1000, 1000, 7));
    EXPECT_EQ(minimap->getTilePosition(Point(0, 0)), Position(951, 975, 7));
    EXPECT_EQ(minimap->getTilePosition(Point(99, 50)), Position(1050, 1025, 7));
    minimap->setZoom(1);
    EXPECT_EQ(minimap->getTilePosition(Point(0, 0)), Position(976, 988, 7));
    // Pixel 99 is tile column 99 / 2 = 49, and 976 + 49 = 1025; pixel 50 is row 25, and 988 + 25 =
    // 1013.
    EXPECT_EQ(minimap->getTilePosition(Point(99, 50)), Position(1025, 1013, 7));
    EXPECT_EQ(minimap->getTilePosition(Point(-40, 0)).x, 956) << "points outside are not clipped";

    // The tile rectangle: sprite size x scale, centred on the tile point.
    const Point p = minimap->getTilePoint(Position(1000, 1000, 7));
    // At scale 2 a 32 pixel sprite covers 64 pixels, running from p - 31 to p + 32 on each axis.
    EXPECT_EQ(minimap->getTileRect(Position(1000, 1000, 7)), Rect(p.x - 31, p.y - 31, 64, 64));
    EXPECT_FALSE(minimap->getTileRect(Position(1000, 1000, 6)).isValid()) << "another floor";
    minimap->setRect(Rect(0, 0, 0, 10));
    EXPECT_EQ(minimap->getTilePosition(Point(0, 0)), Position(0xFFFF, 0xFFFF, 255));
}

TEST_F(UIMinimapTest, ChildrenStayOnTheirPositions)
{
    minimap->setCameraPosition(Position(1000, 1000, 7));
    minimap->setZoom(-5); // 1/32: one sprite size per tile, 32 x 32 pixels
    const auto flag = make<UIWidget>("flag");
    minimap->addChild(flag);
    const Position spot(1001, 1000, 7);

    // A child anchored the ordinary way keeps its anchor when the layout changes.
    const auto corner = make<UIWidget>("corner");
    minimap->addChild(corner);
    corner->resize(3, 3);
    corner->addAnchor(Fw::AnchorRight, "parent", Fw::AnchorRight);

    minimap->fillPosition(flag, spot);
    EXPECT_FALSE(std::dynamic_pointer_cast<UIAnchorLayout>(minimap->getLayout())->hasAnchors(flag.get())) << "no position anchors before the first draw";
    draw();
    ASSERT_TRUE(eval<bool>("mm:getLayout():getClassName() == 'UIMapAnchorLayout'"));

    EXPECT_EQ(std::dynamic_pointer_cast<UIAnchorLayout>(minimap->getLayout())->getAnchors(corner.get()).size(), 1u);
    // Widening the map shows that the kept anchor still works: the right edge is inclusive, so a
    // width of 120 puts it at 119.
    minimap->setRect(Rect(0, 0, 120, 51));
    EXPECT_EQ(corner->getRect().right(), 119);

    minimap->setZoom(0);
    minimap->fillPosition(flag, spot);
    EXPECT_EQ(flag->getRect(), minimap->getTileRect(spot));
    const auto layout = std::dynamic_pointer_cast<UIMapAnchorLayout>(minimap->getLayout());
    ASSERT_TRUE(layout);
    // One anchor for each edge of the child; filling again replaces them by edge, so the count
    // stays 4 instead of growing to 8.
    EXPECT_EQ(layout->getAnchors(flag.get()).size(), 4u);
    minimap->fillPosition(flag, spot);
    EXPECT_EQ(layout->getAnchors(flag.get()).size(), 4u) << "same edges replace";

    // Camera and zoom moves carry the child along.
    minimap->setCameraPosition(Position(990, 1000, 7));
    EXPECT_EQ(flag->getRect(), minimap->getTileRect(spot));
    minimap->setZoom(2);
    EXPECT_EQ(flag->getRect(), minimap->getTileRect(spot));

    // A position on another floor has no tile rectangle: every edge resolves to 0.
    minimap->fillPosition(flag, Position(1001, 1000, 6));
    // Rect takes inclusive corners here, so this is a single pixel at the origin, not an empty
    // rectangle.
    EXPECT_EQ(flag->getRect(), Rect(Point(0, 0), Point(0, 0)));

    // An empty widget adds nothing and updates nothing.
    const uint32_t updates = layout->getUpdateCount();
    minimap->anchorPosition(nullptr, Fw::AnchorLeft, spot, Fw::AnchorLeft);
    EXPECT_EQ(layout->getUpdateCount(), updates);

    // Centring keeps the child's size.
    const auto dot = make<UIWidget>("dot");
    minimap->addChild(dot);
    dot->resize(4, 4);
    run("mm:centerInPosition(dot, {x = 1000, y = 1000, z = 7})");
    const Rect tile = minimap->getTileRect(Position(1000, 1000, 7));
    EXPECT_EQ(dot->getRect().size(), Size(4, 4));
    // A 4 pixel child spans left to left + 3, so its centre in whole numbers is left + 3 / 2 =
    // left + 1.
    EXPECT_EQ(dot->getRect().left() + 1, tile.left() + (tile.right() - tile.left()) / 2);
}

TEST_F(UIMinimapTest, StyleKeysInTheirOrder)
{
    // Keys are applied in the order written, and the refused zoom is not tried again once max-zoom
    // has risen to 8.
    auto styled = std::dynamic_pointer_cast<UIMinimap>(
        g_ui.loadUIFromString("UIMinimap\n  id: s\n  zoom: 7\n  max-zoom: 8\n  min-zoom: -2\n", g_ui.getRootWidget()));
    ASSERT_TRUE(styled);
    EXPECT_EQ(styled->getZoom(), 0) << "7 checked against the old maximum 5";
    EXPECT_EQ(styled->getMaxZoom(), 8);
    EXPECT_EQ(styled->getMinZoom(), -2);
    styled->destroy();
}

} // namespace
