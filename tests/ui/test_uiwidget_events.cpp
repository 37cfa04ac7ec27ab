// Widget events seen from scripts: the double click, the answers of boolean
// events, key delivery down the focus chain, mouse and move targets, text clicks.
#include <functional>
#include <vector>

#include "uitest.h"

namespace {

// Calls a widget's event methods directly and compares what its Lua handlers heard. listen()
// installs handlers that log the widget, the event and the arguments; takeEvents() returns the
// entries joined by "|" and empties the log, so each check sees only what came after the one
// before. Tests that need an answer install a handler of their own and read the method's return
// value.
class EventsTest : public UITest
{
protected:
    // Times in the tests count from 100'000 ms, so even at(0) is far more than one double-click
    // interval away from clock zero.
    void at(int64_t millis) { g_clock.setMicrosForTesting((100'000 + millis) * 1000); }
};

// A left press starts a timer. A second left press at most 200 ms later raises onDoubleClick
// before onMousePress, and unless the double click is handled it stops the timer, so the next
// press counts as a first one. The table walks through this: 0 starts, 100 is double, 200 starts,
// 400 is double, 1000 starts, and 1201 is 1 ms too late and starts again.
TEST_F(EventsTest, DoubleClickWithinTwoHundredMilliseconds)
{
    auto w = make("w");
    run("listen(w, 'onMousePress', 'onDoubleClick')");
    struct Press
    {
        int64_t time;
        Fw::MouseButton button;
        const char* events;
    };
    const std::vector<Press> presses = {
        {0, Fw::MouseLeftButton, "w onMousePress {1,1} 1"},
        {100, Fw::MouseLeftButton, "w onDoubleClick {1,1}|w onMousePress {1,1} 1"},
        {200, Fw::MouseLeftButton, "w onMousePress {1,1} 1"}, // the timer was stopped
        {400, Fw::MouseLeftButton, "w onDoubleClick {1,1}|w onMousePress {1,1} 1"}, // exactly 200 ms
        {1000, Fw::MouseLeftButton, "w onMousePress {1,1} 1"},
        {1201, Fw::MouseLeftButton, "w onMousePress {1,1} 1"}, // 201 ms: a first click again
        {1250, Fw::MouseRightButton, "w onMousePress {1,1} 2"},
    };
    for (const Press& p : presses) {
        at(p.time);
        w->onMousePress(Point(1, 1), p.button);
        EXPECT_EQ(takeEvents(), p.events) << "press at " << p.time;
    }

    // A handled double click ends the press: no "onMousePress", no new position.
    run("w.onDoubleClick = function() return true end");
    // 799 ms after the last left press this is a first click, so its position 3,3 is stored. The
    // press at 2050 is the double click, and its answer true becomes the answer of onMousePress.
    at(2000);
    w->onMousePress(Point(3, 3), Fw::MouseLeftButton);
    at(2050);
    EXPECT_TRUE(w->onMousePress(Point(9, 9), Fw::MouseLeftButton));
    EXPECT_EQ(w->getLastClickPosition(), Point(3, 3));
    takeEvents();
    // The right press falls within the interval but is no double click, and it leaves the timer
    // running, as the press at 2100 shows.
    at(2060);
    w->onMousePress(Point(5, 5), Fw::MouseRightButton);
    EXPECT_EQ(w->getLastClickPosition(), Point(3, 3)) << "right presses keep the position";
    // Within 200 ms of the first press a third one is a double click again, because
    // the handled second one left the timer running.
    at(2100);
    EXPECT_TRUE(w->onMousePress(Point(4, 4), Fw::MouseLeftButton));
    // Puts the logging handlers back in place of the one that returned true; takeEvents() then
    // drops what the presses above have logged.
    run("listen(w, 'onMousePress', 'onDoubleClick')");
    takeEvents();
    at(3000);
    w->onMousePress(Point(1, 1), Fw::MouseLeftButton);
    at(3050);
    w->onMousePress(Point(1, 1), Fw::MouseLeftButton);
    // Only 100 ms after the first press, yet not a double click: the unhandled one at 3050 stopped
    // the timer.
    at(3100);
    w->onMousePress(Point(1, 1), Fw::MouseLeftButton);
    EXPECT_EQ(takeEvents(), "w onMousePress {1,1} 1|w onDoubleClick {1,1}|w onMousePress {1,1} 1|"
                            "w onMousePress {1,1} 1")
        << "after an unhandled double click the third press starts a new sequence";
}

// Every event field hears its arguments in the documented order, converted to
// script values: points and rects as tables, widgets as their objects (nil when
// none), enumerations and counts as numbers.
TEST_F(EventsTest, EveryEventPassesItsArgumentsInOrder)
{
    auto w = make("w");
    auto other = make("other");
    w->setRect(Rect(0, 0, 50, 50));
    run("listen(w, 'onKeyText', 'onKeyDown', 'onKeyPress', 'onKeyUp', 'onMousePress', 'onMouseRelease', "
        "'onMouseMove', 'onMouseWheel', 'onClick', 'onDoubleClick', 'onDragEnter', 'onDragMove', 'onDrop', "
        "'onDragLeave', 'onFocusChange', 'onChildFocusChange', 'onHoverChange', 'onVisibilityChange', "
        "'onLayoutUpdate', 'onTextHoverChange', 'onTextChange', 'onFontChange', 'onGeometryChange')");
    // Wrapping each call in a function lets events with different signatures share one table. The
    // lambdas hold `w` and `other` by reference, so the table must not outlive them.
    struct Case
    {
        std::function<void()> raise;
        const char* logged;
    };
    const std::vector<Case> cases = {
        {[&] { w->onKeyText("\xc3\xa9"); }, "w onKeyText \xc3\xa9"},
        {[&] { w->onKeyDown(Fw::KeyB, 4); }, "w onKeyDown 66 4"},
        {[&] { w->onKeyPress(Fw::KeyA, 2, 30); }, "w onKeyPress 65 2 30"},
        {[&] { w->onKeyUp(200, -1); }, "w onKeyUp 200 -1"},
        {[&] { w->onMousePress(Point(3, 4), Fw::MouseMidButton); }, "w onMousePress {3,4} 3"},
        {[&] { w->onMouseRelease(Point(-3, 4), Fw::MouseRightButton); }, "w onMouseRelease {-3,4} 2"},
        {[&] { w->onMouseMove(Point(5, 6), Point(-1, 2)); }, "w onMouseMove {5,6} {-1,2}"},
        {[&] { w->onMouseWheel(Point(1, 2), Fw::MouseWheelDown); }, "w onMouseWheel {1,2} 2"},
        {[&] { w->onClick(Point(7, 7)); }, "w onClick {7,7}"},
        {[&] { w->onDoubleClick(Point(8, 8)); }, "w onDoubleClick {8,8}"},
        {[&] { w->onDragEnter(Point(7, 8)); }, "w onDragEnter {7,8}"},
        {[&] { w->onDragMove(Point(9, 10), Point(1, 0)); }, "w onDragMove {9,10} {1,0}"},
        {[&] { w->onDrop(other, Point(2, 2)); }, "w onDrop other {2,2}"},
        {[&] { w->onDragLeave(nullptr, Point(3, 3)); }, "w onDragLeave nil {3,3}"},
        {[&] { w->onDragLeave(other, Point(3, 3)); }, "w onDragLeave other {3,3}"},
        {[&] { w->onFocusChange(true, Fw::KeyboardFocusReason); }, "w onFocusChange true 1"},
        {[&] { w->onChildFocusChange(other, nullptr, Fw::ActiveFocusReason); }, "w onChildFocusChange other nil 2"},
        {[&] { w->onChildFocusChange(nullptr, other, Fw::MouseFocusReason); }, "w onChildFocusChange nil other 0"},
        {[&] { w->onHoverChange(false); }, "w onHoverChange false"},
        {[&] { w->onVisibilityChange(true); }, "w onVisibilityChange true"},
        {[&] { w->onLayoutUpdate(); }, "w onLayoutUpdate"},
        {[&] { w->onTextHoverChange("north gate", true); }, "w onTextHoverChange north gate true"},
        {[&] { w->onTextChange("new", "old"); }, "w onTextChange new old"},
        {[&] { w->onFontChange("sans_14_s2_000000ff"); }, "w onFontChange sans_14_s2_000000ff"},
        {[&] { w->onGeometryChange(Rect(1, 2, 3, 4), Rect(5, 6, 7, 8)); }, "w onGeometryChange {5,6,7,8} {1,2,3,4}"},
    };
    // The whole log is compared, so a case also fails if its call raises a second event from the
    // list above. Most arguments reach the script in the order of the call, but onGeometryChange
    // is called with the old rectangle first and the script hears the new one first.
    for (const Case& c : cases) {
        c.raise();
        EXPECT_EQ(takeEvents(), c.logged);
    }
    // Whatever the calls pushed on the Lua stack has been popped again.
    EXPECT_EQ(g_lua.getTop(), 0);
}

// The last value decides, by Lua's own rule that only nil and false are false: "true, false"
// answers false, and "false, nil, 1" answers true because 1 is true. No handler, no returned value
// and a script error answer false. In a table of handlers, the true of the second one wins over
// the false of the first.
TEST_F(EventsTest, BooleanAnswersAreTheLastValueReturned)
{
    auto w = make("w");
    struct Case
    {
        const char* handler;
        bool answer;
    };
    for (const Case& c : std::vector<Case>{{"nil", false},
                                           {"function() end", false},
                                           {"function() return true end", true},
                                           {"function() return true, false end", false},
                                           {"function() return false, nil, 1 end", true},
                                           {"function() error('boom') end", false},
                                           {"{function() return false end, function() return true end}", true},
                                           {"{}", false}}) {
        run(std::string("w.onClick = ") + c.handler);
        EXPECT_EQ(w->onClick(Point(0, 0)), c.answer) << c.handler;
        // The wheel event has no handler, so its answer must stay false whatever the click handler
        // has just returned.
        EXPECT_EQ(w->onMouseWheel(Point(0, 0), Fw::MouseWheelUp), false);
    }
    EXPECT_EQ(g_lua.getTop(), 0) << "every result is popped";
}

// The last argument of deliverKeyPress() is the repeat time that is held against each widget's
// delay. A value of 0 is the first press and passes at once; later ones reach a widget only from
// its own delay on.
TEST_F(EventsTest, KeysGoDownTheFocusChainWithTheRepeatDelay)
{
    auto parent = make("parent");
    auto child = make("child", parent);
    auto other = make("other", parent);
    parent->focusChild(child, Fw::ActiveFocusReason);
    run("listen(parent, 'onKeyPress', 'onKeyDown') listen(child, 'onKeyPress') listen(other, 'onKeyPress')");
    EXPECT_FALSE(parent->deliverKeyPress(Fw::KeyA, 0, 0));
    EXPECT_EQ(takeEvents(), "child onKeyPress 65 0 0|parent onKeyPress 65 0 0") << "deepest first; other unfocused";

    // 100 is below the default delay of both widgets, so neither hears the repeat.
    EXPECT_FALSE(parent->deliverKeyPress(Fw::KeyA, 0, 100));
    EXPECT_EQ(takeEvents(), "") << "each widget holds repeats back for its own delay";
    child->setAutoRepeatDelay(50);
    EXPECT_FALSE(parent->deliverKeyPress(Fw::KeyA, 0, 100));
    EXPECT_EQ(takeEvents(), "child onKeyPress 65 0 100") << "below the parent's delay only its children see it";
    // A handler that answers true ends the delivery, and deliverKeyPress() passes that answer on.
    run("child.onKeyPress = function(self, key, mods, ticks) events[#events + 1] = 'child ' .. ticks return true end");
    EXPECT_TRUE(parent->deliverKeyPress(Fw::KeyA, 0, 100));
    EXPECT_EQ(takeEvents(), "child 100");
    run("listen(child, 'onKeyPress')");
    // The delay now equals the repeat time of 100, which shows that the limit itself already
    // counts as reached.
    parent->setAutoRepeatDelay(100);
    EXPECT_FALSE(parent->deliverKeyPress(Fw::KeyA, 0, 100));
    EXPECT_EQ(takeEvents(), "child onKeyPress 65 0 100|parent onKeyPress 65 0 100") << "at its delay the parent hears it too";

    child->setEnabled(false);
    EXPECT_FALSE(parent->deliverKeyDown(Fw::KeyB, 4));
    EXPECT_EQ(takeEvents(), "parent onKeyDown 66 4") << "a disabled child is passed over";
}

// The search goes from the child added last to the one added first and puts the widget itself
// after its children. That is why `ghost`, which covers the same area as `below`, comes first.
TEST_F(EventsTest, MouseTargetsDeepestFirstAndPhantomsLetThrough)
{
    auto parent = make("parent");
    parent->setRect(Rect(0, 0, 100, 100));
    auto below = make("below", parent);
    below->setRect(Rect(0, 0, 50, 50));
    auto ghost = make("ghost", parent);
    ghost->setRect(Rect(0, 0, 50, 50));
    ghost->setPhantom(true);

    UIWidgetList targets;
    EXPECT_TRUE(parent->collectMouseTargets(Point(10, 10), targets, false));
    EXPECT_EQ(targets.size(), 3u);
    EXPECT_EQ(targets[0], ghost);
    EXPECT_EQ(targets[1], below) << "the phantom did not stop the search";
    EXPECT_EQ(targets[2], parent);

    // Still a phantom, but now it ends the search among its siblings: `ghost` and `parent` remain,
    // and `below` is no longer reached.
    ghost->setDraggable(true);
    targets.clear();
    parent->collectMouseTargets(Point(10, 10), targets, false);
    EXPECT_EQ(targets.size(), 2u) << "a draggable widget takes the point";

    // This child spans 40 to 69 and contains 60,60, but its parent `below` ends at 49. As `below`
    // clips, the point is turned away there before its children are asked.
    auto sticking = make("sticking", below);
    sticking->setRect(Rect(40, 40, 30, 30));
    below->setClipping(true);
    targets.clear();
    parent->collectMouseTargets(Point(60, 60), targets, false);
    ASSERT_EQ(targets.size(), 1u) << "outside a clipping widget's padding nothing inside is collected";
    EXPECT_EQ(targets[0], parent);

    targets.clear();
    EXPECT_TRUE(parent->collectMoveTargets(Point(60, 60), Point(1, 0), targets));
    EXPECT_EQ(targets.size(), 1u);
    // `ghost` is still draggable here, yet `below` is collected as well: a draggable widget ends
    // the search for mouse targets but not the one for move targets.
    targets.clear();
    parent->collectMoveTargets(Point(10, 10), Point(1, 0), targets);
    EXPECT_EQ(targets.size(), 3u) << "ghost, below, parent";
}

// The areas are tried in list order and the first match with a text wins. The point 5,5 lies in
// both of the first two and reports only "first"; 15,15 lies in the second alone. The area hit by
// 31,1 has no text, and 90,90 hits none, so both raise only the plain click.
TEST_F(EventsTest, TextClicksComeBeforeTheClick)
{
    auto w = make("w");
    w->setEventListenerBits(EventTextClick);
    w->setTextEventAreas({{Rect(0, 0, 10, 10), "first"}, {Rect(0, 0, 20, 20), "second"}, {Rect(30, 0, 5, 5), ""}});
    run("listen(w, 'onTextClick', 'onClick')");
    w->onClick(Point(5, 5));
    w->onClick(Point(15, 15));
    w->onClick(Point(31, 1));
    w->onClick(Point(90, 90));
    EXPECT_EQ(takeEvents(), "w onTextClick first {5,5}|w onClick {5,5}|w onTextClick second {15,15}|"
                            "w onClick {15,15}|w onClick {31,1}|w onClick {90,90}");
    // The areas are still there and 1,1 lies in the first, but without the listener bit no text
    // click is raised.
    w->setEventListenerBits(EventNone);
    w->onClick(Point(1, 1));
    EXPECT_EQ(takeEvents(), "w onClick {1,1}");
}

TEST_F(EventsTest, ShaderNamesApplyOnTheNextPass)
{
    auto w = make("w");
    w->setShader("no such shader");
    // Setting a shader by name is deferred work, so the dispatcher has to run before the result
    // can be checked.
    pump();
    EXPECT_FALSE(w->hasShader()) << "an unknown name leaves no shader";
    w->setShader("");
    EXPECT_FALSE(w->hasShader());
}

} // namespace
