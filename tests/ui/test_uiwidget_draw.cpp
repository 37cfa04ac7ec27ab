// Drawing a widget tree into a recording pool: order, skipped children, overflow,
// the lowest opacity on the path, clipping, rotation and debug boxes.
#include <cmath>

#include "graphics/drawpool.h"
#include "graphics/drawpoolmanager.h"
#include "uitest.h"

namespace {

using Objects = DrawPool::DrawObjects;

// Records what a widget tree draws and compares the color, opacity, clip rectangle and transform
// stored with each object. Each box has its own color, so the list of colors tells which widgets
// drew and in what order. Drawing goes through frame(), which needs the pool that SetUp()
// installs. The root has no background and adds nothing to the list.
class DrawTest : public UITest
{
protected:
    void SetUp() override
    {
        UITest::SetUp();
        // The light pool records without batching or frame buffer; the widgets are
        // asked to draw as the foreground interface.
        g_drawPools.setPool(DrawPoolType::LIGHT, std::make_unique<DrawPool>(DrawPoolType::LIGHT));
        root = make("top");
        root->setRect(Rect(0, 0, 100, 100));
    }
    void TearDown() override
    {
        // The flag belongs to the global interface, so it is reset here too, in case a test stops
        // at a failed assertion while it is on.
        g_ui.setDebugBoxesDrawing(false);
        g_drawPools.terminate();
        UITest::TearDown();
    }

    // Runs the callback as the LIGHT pool's frame and returns the recorded objects by value, so a
    // test can keep one list while it draws another. If the pool reports no frame to take, the
    // list is empty.
    Objects frame(const std::function<void()>& draw)
    {
        g_drawPools.preDraw(DrawPoolType::LIGHT, draw);
        DrawPool* pool = g_drawPools.get(DrawPoolType::LIGHT);
        if (!pool->takeFrame())
            return {};
        return pool->getRenderingList();
    }

    Objects drawTree() { return frame([&] { root->draw(root->getRect(), DrawPoolType::FOREGROUND); }); }

    UIWidgetPtr box(const std::string& id, const UIWidgetPtr& parent, const Rect& rect, const Color& color)
    {
        auto w = make(id, parent);
        w->setRect(rect);
        w->setBackgroundColor(color);
        return w;
    }

    static std::vector<Color> colors(const Objects& objects)
    {
        std::vector<Color> out;
        for (const auto& o : objects)
            out.push_back(o.state.color);
        return out;
    }

    UIWidgetPtr root;
    const Color red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255}, gray{128, 128, 128}, pink{255, 0, 255};
};

// Seven children go in and two come out. Each of the other five is left out for a reason of its
// own, so the one comparison covers them all.
TEST_F(DrawTest, ChildrenDrawInOrderAndInvisibleOnesAreSkipped)
{
    box("a", root, Rect(0, 0, 10, 10), red);
    box("b", root, Rect(5, 5, 10, 10), green);
    box("hidden", root, Rect(0, 0, 10, 10), blue)->setVisible(false);
    // The opacity need not be exactly zero: 0.003 is less than one step of an 8-bit alpha (1/255
    // is about 0.0039) and counts as invisible.
    box("faint", root, Rect(0, 0, 10, 10), gray)->setOpacity(0.003f);
    box("none", root, Rect(0, 0, 10, 10), pink)->setDisplayType(DisplayType::None);
    box("invalid", root, Rect(), Color(1, 2, 3));
    box("clear", root, Rect(0, 0, 10, 10), Color(0, 0, 0, 0)); // alpha 0: no background
    EXPECT_EQ(colors(drawTree()), (std::vector<Color>{red, green}));

    // drawSelf only draws into the foreground interface.
    EXPECT_TRUE(frame([&] { root->getChildById("a")->drawSelf(DrawPoolType::MAP); }).empty());
}

// The child lies at 200,200, beyond the panel's 50x50 and also beyond the root's 100x100. With the
// default overflow the panel skips it; with Visible it is drawn although it does not touch the
// visible rectangle.
TEST_F(DrawTest, ChildrenOutsideTheVisibleRectDependOnOverflow)
{
    auto panel = box("panel", root, Rect(0, 0, 50, 50), red);
    box("outside", panel, Rect(200, 200, 10, 10), green);
    EXPECT_EQ(colors(drawTree()), (std::vector<Color>{red}));
    panel->setOverflowType(OverflowType::Visible);
    EXPECT_EQ(colors(drawTree()), (std::vector<Color>{red, green}));
}

// The child gets min(0.8, 0.5) = 0.5 and the grandchild min(0.5, 0.9) = 0.5. Multiplying would
// give 0.4 and 0.36 instead.
TEST_F(DrawTest, TheLowestOpacityOnThePathWins)
{
    auto parent = box("parent", root, Rect(0, 0, 50, 50), red);
    auto child = box("child", parent, Rect(0, 0, 20, 20), green);
    auto grandchild = box("grandchild", child, Rect(0, 0, 10, 10), blue);
    parent->setOpacity(0.8f);
    child->setOpacity(0.5f);
    grandchild->setOpacity(0.9f);
    const Objects objects = drawTree();
    ASSERT_EQ(objects.size(), 3u);
    EXPECT_FLOAT_EQ(objects[0].state.opacity, 0.8f);
    EXPECT_FLOAT_EQ(objects[1].state.opacity, 0.5f);
    EXPECT_FLOAT_EQ(objects[2].state.opacity, 0.5f) << "opacity does not multiply";
}

TEST_F(DrawTest, ClippingUsesTheVisibleRectThenThePaddingRect)
{
    auto panel = box("panel", root, Rect(10, 10, 50, 50), red);
    panel->setClipping(true);
    // The values are top, right, bottom, left. The panel's inclusive corners are 10,10 and 59,59,
    // so its children are clipped to left 10 + 5 = 15, top 10 + 2 = 12, right 59 - 3 = 56 and
    // bottom 59 - 4 = 55.
    panel->setPaddingValues(2, 3, 4, 5);
    box("inner", panel, Rect(10, 10, 60, 60), green);
    auto after = box("after", root, Rect(0, 0, 5, 5), blue);
    const Objects objects = drawTree();
    ASSERT_EQ(objects.size(), 3u);
    // The panel's own background is clipped to its whole rectangle; the padding narrows the clip
    // for its children only.
    EXPECT_EQ(objects[0].state.clipRect, Rect(10, 10, 50, 50));
    EXPECT_EQ(objects[1].state.clipRect, Rect::fromCorners(15, 12, 56, 55));
    EXPECT_EQ(objects[2].state.clipRect, Rect()) << "restored after the clipping widget";
}

// The centre is halfway between the inclusive corners 0,0 and 9,19, rounded down: 4,9 and not
// 5,10.
TEST_F(DrawTest, RotationTurnsAboutTheIntegerCentre)
{
    auto w = box("w", root, Rect(0, 0, 10, 20), red);
    w->setRotation(90.0f);
    Matrix3 expected;
    // The expected matrix is made by the same pool calls as a widget's rotation, so that it can be
    // compared exactly, without a tolerance. The angle is turned from degrees into radians.
    frame([&] {
        g_drawPools.pushTransformMatrix();
        g_drawPools.rotate(Point(4, 9), 90.0f * 0.017453292519943295f);
        g_drawPools.addFilledRect(Rect(0, 0, 1, 1), red);
        g_drawPools.popTransformMatrix();
    });
    // The matrix is copied out now because the next frame replaces the pool's list.
    expected = g_drawPools.get(DrawPoolType::LIGHT)->getRenderingList().at(0).state.transform;
    auto next = box("next", root, Rect(0, 0, 5, 5), green);
    const Objects objects = drawTree();
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0].state.transform, expected);
    EXPECT_EQ(objects[1].state.transform, Matrix3()) << "the matrix is popped after the widget";
}

TEST_F(DrawTest, DebugBoxesMarkTheFocusedChildYellow)
{
    auto a = box("a", root, Rect(0, 0, 10, 10), red);
    auto b = box("b", root, Rect(20, 0, 10, 10), blue);
    root->focusChild(b, Fw::ActiveFocusReason);
    g_ui.setDebugBoxesDrawing(true);
    const Objects objects = drawTree();
    ASSERT_EQ(objects.size(), 4u);
    // Each child is followed at once by its own box, green as a rule and yellow for the focused
    // one. The root gets no box, which makes four objects.
    EXPECT_EQ(colors(objects), (std::vector<Color>{red, Color::green, blue, Color::yellow}));
    g_ui.setDebugBoxesDrawing(false);
    EXPECT_EQ(drawTree().size(), 2u);
}

} // namespace
