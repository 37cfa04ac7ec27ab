// The rectangle and its one geometry event per dispatcher pass, size limits,
// binding into the parent, the anchor entry points, property setters and sounds.
#include <vector>

#include "ui/uianchorlayout.h"
#include "ui/uisounds.h"
#include "uitest.h"

namespace {

using GeometryTest = UITest;

// Changes widgets through their setters and checks both the value and the events that follow. The
// rectangle itself changes at once, but its events wait for pump(), which runs the dispatcher,
// while visibility, enabled and checked events come straight from the setter. Tests that count
// geometry events therefore call pump() once before listen(), so that the set-up's own change is
// not logged.
TEST_F(GeometryTest, SizeLimits)
{
    struct Case
    {
        Size minSize, maxSize, requested, result;
    };
    // A negative limit means no limit, and width and height are treated apart: 50x50 with a
    // maximum of 20,-1 becomes 20x50. A negative size becomes 0 even when no limit is set, as the
    // last row shows.
    for (const Case& c : std::vector<Case>{{{10, 10}, {-1, -1}, {5, 5}, {10, 10}},
                                           {{-1, -1}, {20, -1}, {50, 50}, {20, 50}},
                                           {{10, -1}, {20, 30}, {15, 40}, {15, 30}},
                                           {{-5, -5}, {-1, -1}, {-3, 0}, {0, 0}}}) {
        auto w = std::make_shared<UIWidget>();
        w->setRect(Rect(7, 8, 1, 1));
        w->setMinSize(c.minSize);
        w->setMaxSize(c.maxSize);
        w->resize(c.requested.width(), c.requested.height());
        EXPECT_EQ(w->getSize(), c.result) << c.requested.width() << "x" << c.requested.height();
        EXPECT_EQ(w->getPosition(), Point(7, 8));
    }
}

TEST_F(GeometryTest, OneGeometryEventPerPassWithTheFirstOldRect)
{
    auto w = make("w");
    w->setRect(Rect(0, 0, 10, 10));
    pump();
    run("listen(w, 'onWidthChange', 'onHeightChange', 'onResize', 'onGeometryChange')");

    EXPECT_FALSE(w->setRect(Rect(0, 0, 10, 10)));
    pump();
    EXPECT_EQ(takeEvents(), "") << "an unchanged rect schedules nothing";

    // The three changes end in one pass that compares the first old rectangle with the last new
    // one, so the width 20 in between is never reported. onWidthChange, onHeightChange and
    // onGeometryChange give the new value first; onResize gives the old rectangle first.
    EXPECT_TRUE(w->setRect(Rect(0, 0, 20, 10)));
    EXPECT_TRUE(w->setRect(Rect(5, 5, 20, 30)));
    EXPECT_TRUE(w->resize(40, 30));
    EXPECT_EQ(takeEvents(), "") << "nothing before the dispatcher runs";
    pump();
    EXPECT_EQ(takeEvents(), "w onWidthChange 40 10|w onHeightChange 30 10|w onResize {0,0,10,10} {5,5,40,30}|"
                            "w onGeometryChange {5,5,40,30} {0,0,10,10}");

    // The old rectangle is now the result of the previous pass. The height stays 30, so
    // onHeightChange is not raised.
    w->resize(41, 30);
    pump();
    EXPECT_EQ(takeEvents(), "w onWidthChange 41 40|w onResize {5,5,40,30} {5,5,41,30}|"
                            "w onGeometryChange {5,5,41,30} {5,5,40,30}");

    // The rectangle did change, but when the pass runs it equals the old one again, and the events
    // depend on that comparison.
    w->resize(50, 50);
    w->resize(41, 30);
    pump();
    EXPECT_EQ(takeEvents(), "") << "a change and back raises nothing";
}

TEST_F(GeometryTest, MovesCoalesceIntoOneGeometryPass)
{
    auto w = make("w");
    w->setRect(Rect(0, 0, 10, 10));
    pump();
    run("listen(w, 'onWidthChange', 'onHeightChange', 'onResize')");
    w->move(0, 0);
    pump();
    EXPECT_EQ(takeEvents(), "");
    // Ten moves lead to one set of events, which carries only the last position, 10,20.
    for (int i = 1; i <= 10; ++i) {
        w->move(i, i * 2);
        EXPECT_EQ(w->getPosition(), Point(i, i * 2)) << "the rect moves at once";
    }
    pump();
    // The deferred half re-applies the rect from the empty one.
    EXPECT_EQ(takeEvents(), "w onWidthChange 10 0|w onHeightChange 10 0|w onResize {0,0,0,0} {10,20,10,10}");
    EXPECT_EQ(w->getRect(), Rect(10, 20, 10, 10));

    // When a geometry pass is pending as the move's own pass runs, the move joins
    // it: the old rect is the real one.
    w->move(30, 30);
    // The move has already changed the rectangle when this is called, so the old one is at 30,30
    // with size 10x10, and only the width differs.
    w->resize(20, 10);
    pump();
    EXPECT_EQ(takeEvents(), "w onWidthChange 20 10|w onResize {30,30,10,10} {30,30,20,10}");
}

// The steps build on each other. Only entering or leaving None changes the visibility and raises
// the event; a repeated None, or a change from Flex to Inline, raises nothing.
TEST_F(GeometryTest, DisplayNoneHidesAndLeavingNoneShows)
{
    auto w = make("w");
    run("listen(w, 'onVisibilityChange')");
    struct Step
    {
        DisplayType display;
        bool visible;
        const char* events;
    };
    for (const Step& step : std::vector<Step>{{DisplayType::Block, true, ""},
                                              {DisplayType::None, false, "w onVisibilityChange false"},
                                              {DisplayType::None, false, ""},
                                              {DisplayType::Flex, true, "w onVisibilityChange true"},
                                              {DisplayType::Inline, true, ""}}) {
        w->setDisplay(step.display);
        EXPECT_EQ(w->getDisplay(), step.display);
        EXPECT_EQ(w->isExplicitlyVisible(), step.visible) << static_cast<int>(step.display);
        EXPECT_EQ(takeEvents(), step.events) << static_cast<int>(step.display);
    }
    // A widget hidden by its script stays hidden when its display changes between
    // two shown values.
    w->hide();
    w->setDisplay(DisplayType::Block);
    EXPECT_FALSE(w->isExplicitlyVisible());
}

TEST_F(GeometryTest, BindRectToParentMovesWithoutResizing)
{
    auto parent = make("parent");
    parent->setRect(Rect(0, 0, 100, 100));
    parent->setPaddingValues(5, 5, 5, 5);
    auto child = make("child", parent);
    // With a padding of 5 the parent's inside ends at 95. The child is moved to 95 - 30 = 65 and
    // 95 - 20 = 75 and keeps its size. A second call finds it inside and returns false.
    child->setRect(Rect(80, 90, 30, 20));
    EXPECT_TRUE(child->bindRectToParent());
    EXPECT_EQ(child->getRect(), Rect(65, 75, 30, 20));
    EXPECT_FALSE(child->bindRectToParent());

    // Without a parent there is nothing to bind to: the call returns false and even a negative
    // position stays.
    auto orphan = make("orphan");
    orphan->setRect(Rect(-10, -10, 5, 5));
    EXPECT_FALSE(orphan->bindRectToParent());
    EXPECT_EQ(orphan->getRect(), Rect(-10, -10, 5, 5));

    // A geometry change clamps unanchored, shown children into the parent.
    child->setRect(Rect(0, 0, 10, 10));
    parent->resize(50, 50);
    // Set after the parent's resize but before its pass, so the pass finds the child at 60,60. The
    // inside of the parent now ends at 45, which puts the child at 45 - 10 = 35.
    child->setRect(Rect(60, 60, 10, 10));
    pump();
    EXPECT_EQ(child->getRect(), Rect(35, 35, 10, 10));
}

TEST_F(GeometryTest, AnchorsNeedAnAnchorLayout)
{
    auto parent = make("parent");
    auto child = make("child", parent);
    // No layout has been set on the parent, and the anchor is accepted all the same. centerIn()
    // then adds the two centre edges behind it.
    child->addAnchor(Fw::AnchorLeft, "parent", Fw::AnchorLeft);
    child->centerIn("parent");
    EXPECT_TRUE(child->isAnchored());
    const std::vector<Fw::AnchorEdge> edges = {Fw::AnchorLeft, Fw::AnchorHorizontalCenter, Fw::AnchorVerticalCenter};
    EXPECT_EQ(child->getAnchors(), edges);
    EXPECT_EQ(child->getAnchorType(Fw::AnchorVerticalCenter), Fw::AnchorVerticalCenter);
    EXPECT_EQ(child->getAnchorType(Fw::AnchorBottom), Fw::AnchorNone);
    child->clearAnchors();
    EXPECT_TRUE(child->isAnchored()) << "cleared, but the entry stays";
    EXPECT_TRUE(child->getAnchors().empty());
    child->fill("parent");
    EXPECT_EQ(child->getAnchors().size(), 4u);
    // Unlike clearAnchors(), which only empties the list of edges, this removes the child's entry
    // from the layout.
    child->breakAnchors();
    EXPECT_FALSE(child->isAnchored());

    EXPECT_THROW(parent->setLayout(nullptr), stdext::exception);
    // A plain layout is not an anchor layout. It is created without a parent widget and gets one
    // from setLayout().
    auto plain = std::make_shared<UILayout>(nullptr);
    parent->setLayout(plain);
    EXPECT_EQ(plain->getParentWidget(), parent);
    child->addAnchor(Fw::AnchorTop, "parent", Fw::AnchorTop);
    child->fill("parent");
    // One message for each call: fill() stands for four edges but logs once.
    EXPECT_EQ(countLogs("cannot add anchors to widget 'child': the parent doesn't use anchors layout"), 2);
    child->breakAnchors();
    EXPECT_EQ(countLogs("anchors"), 2) << "breaking anchors logs nothing";
    EXPECT_FALSE(child->isAnchored());
}

TEST_F(GeometryTest, PropertySettersRaiseTheirEvents)
{
    auto w = make("w", g_ui.getRootWidget());
    run("listen(w, 'onEnabled', 'onCheckChange', 'onVisibilityChange')");
    w->setEnabled(false);
    // The same value a second time raises no event, so the log holds a single onEnabled.
    w->setEnabled(false);
    w->setChecked(true);
    w->setOn(true);
    w->setVisible(false);
    w->setVisible(true);
    EXPECT_EQ(takeEvents(), "w onEnabled false|w onCheckChange true|w onVisibilityChange false|"
                            "w onVisibilityChange true");
    EXPECT_TRUE(w->isChecked());
    EXPECT_TRUE(w->isOn());
    EXPECT_TRUE(w->isDisabled());

    // Values are held between 0 and 1. NaN needs care because every ordering comparison with it is
    // false, so a clamp made of comparisons alone can let it through.
    w->setOpacity(-1.0f);
    EXPECT_EQ(w->getOpacity(), 0.0f);
    w->setOpacity(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(w->getOpacity(), 0.0f);
    w->setOpacity(2.0f);
    EXPECT_EQ(w->getOpacity(), 1.0f);
}

// The player is replaced by one that notes the ids. It holds the local list by reference, so it
// has to be removed again before the test ends.
TEST_F(GeometryTest, SoundsAndTheirSeam)
{
    std::vector<int32_t> played;
    uisounds::setPlayer([&](int32_t id) { played.push_back(id); });
    auto w = make("w");
    w->addSound(UIWidget::ClickSound, 7);
    w->addSound(UIWidget::DisplaySound, 9);
    w->addSound(0, 5); // ignored kind
    w->onClick(Point(0, 0));
    // Hiding plays nothing; the display sound 9 comes when the widget is shown again.
    w->setVisible(false);
    w->setVisible(true);
    EXPECT_EQ(played, (std::vector<int32_t>{7, 9}));

    // The id 0 takes the sound of that kind away.
    w->addSound(UIWidget::ClickSound, 0);
    EXPECT_EQ(w->getSound(UIWidget::ClickSound), 0);
    w->setClickSound(3);
    // The kind 0 stands for all kinds here: the click sound set just before and the display sound
    // are both gone.
    w->removeSound(0);
    EXPECT_EQ(w->getSound(UIWidget::ClickSound), 0);
    EXPECT_EQ(w->getSound(UIWidget::DisplaySound), 0);
    uisounds::setPlayer(nullptr);
}

} // namespace
