// Input routing of the UI manager: presses, releases, clicks, drags, drops, moves,
// the wheel, keys, hover passes and widget destruction.
#include <gtest/gtest.h>

#include "core/modulemanager.h"
#include "script/luabinder.h"
#include "platform/platformwindow.h"
#include "support/freshtestprocess.h"
#include "ui/uitest.h"

namespace {

// The pointer position the hover passes read, set as the window's event handling does.
struct WindowAccess : PlatformWindow
{
    // A protected member's address may be taken only through the derived class, yet the resulting
    // pointer belongs to the class that declares the function, so it can be applied to g_window.
    // The parentheses are needed because a call binds tighter than the .* operator.
    static void setPointer(const Point& pos) { (g_window.*&WindowAccess::setMousePosition)(pos); }
};

class InputTest : public UITest
{
protected:
    // Builds the tree whose coordinates the tests rely on: the button spans x 20 to 69 and y 20 to
    // 49 inside the panel, which spans 10 to 209 on both axes, and the other widget lies apart at
    // 300 to 349. The base fixture must run first, since the root is fetched from g_ui.
    void SetUp() override
    {
        UITest::SetUp();
        // Parked outside every widget, so hover passes find nothing under the pointer until a test
        // moves it.
        WindowAccess::setPointer(Point(-100, -100));
        root = g_ui.getRootWidget();
        expose("root", root);
        root->setRect(Rect(0, 0, 800, 600));
        panel = make("panel", root);
        panel->setRect(Rect(10, 10, 200, 200));
        button = make("button", panel);
        button->setRect(Rect(20, 20, 50, 30));
        other = make("other", root);
        other->setRect(Rect(300, 300, 50, 50));
        // Runs the work that building the tree has deferred. The event list is emptied only
        // afterwards, so each test starts with no pending pass and no recorded events.
        pump();
        run("events = {}");
    }
    void TearDown() override
    {
        // The pointer is state of the global window and would otherwise outlive the test.
        WindowAccess::setPointer(Point(0, 0));
        UITest::TearDown();
    }

    // Builds one event and hands it to the manager as the window would. Only wheel events get a
    // wheel direction, and only moves change the window's pointer, so a press or release elsewhere
    // leaves the hover position as it was.
    static void send(Fw::InputEventType type, const Point& pos, Fw::MouseButton button = Fw::MouseLeftButton,
                     const Point& moved = Point())
    {
        InputEvent event;
        event.type = type;
        event.mousePos = pos;
        event.mouseButton = button;
        event.mouseMoved = moved;
        if (type == Fw::MouseWheelInputEvent)
            event.wheelDirection = Fw::MouseWheelUp;
        // Has to come before inputEvent(), because a move runs its hover pass at once and that
        // pass reads the window's position, not the event's.
        if (type == Fw::MouseMoveInputEvent)
            WindowAccess::setPointer(pos);
        g_ui.inputEvent(event);
    }
    static void press(const Point& pos, Fw::MouseButton b = Fw::MouseLeftButton) { send(Fw::MousePressInputEvent, pos, b); }
    static void release(const Point& pos, Fw::MouseButton b = Fw::MouseLeftButton) { send(Fw::MouseReleaseInputEvent, pos, b); }
    // The step is not derived from the previous position: callers must pass a value that fits,
    // because a drag's start point is computed from it.
    static void moveTo(const Point& pos, const Point& moved) { send(Fw::MouseMoveInputEvent, pos, Fw::MouseNoButton, moved); }

    UIWidgetPtr root, panel, button, other;
};

TEST_F(InputTest, ReleaseReachesThePressedWidgetFirstAndOnceAndClicksOnlyInside)
{
    run("listen(button, 'onMousePress', 'onMouseRelease', 'onClick') listen(panel, 'onMouseRelease')");
    press(Point(35, 35));
    EXPECT_EQ(g_ui.getPressedWidget(), button);
    EXPECT_TRUE(button->isPressed());
    release(Point(35, 35));
    // The button is both the pressed widget and under the pointer, yet it hears the release once.
    // The click comes last, after the panel has heard the release too.
    EXPECT_EQ(takeEvents(), "button onMousePress {35,35} 1|button onMouseRelease {35,35} 1|"
                            "panel onMouseRelease {35,35} 1|button onClick {35,35}");
    EXPECT_FALSE(g_ui.getPressedWidget());
    EXPECT_FALSE(button->isPressed());

    // Released away from it: it still hears the release first, but gets no click.
    press(Point(35, 35));
    takeEvents();
    // 150,150 is outside the button but still inside the panel, so the button hears this only as
    // the pressed widget.
    release(Point(150, 150));
    EXPECT_EQ(takeEvents(), "button onMouseRelease {150,150} 1|panel onMouseRelease {150,150} 1");

    // Other buttons press nothing and click nothing.
    press(Point(35, 35), Fw::MouseRightButton);
    EXPECT_FALSE(g_ui.getPressedWidget());
    release(Point(35, 35), Fw::MouseRightButton);
    EXPECT_EQ(takeEvents(), "button onMousePress {35,35} 2|button onMouseRelease {35,35} 2|panel onMouseRelease {35,35} 2");
}

TEST_F(InputTest, PressOnADisabledWidgetPressesNothingButTargetsHearIt)
{
    run("listen(panel, 'onMousePress', 'onClick')");
    button->setEnabled(false);
    press(Point(35, 35));
    EXPECT_FALSE(g_ui.getPressedWidget());
    release(Point(35, 35));
    // The panel listens for clicks as well, so their absence shows that the press it heard did not
    // make it the pressed widget.
    EXPECT_EQ(takeEvents(), "panel onMousePress {35,35} 1");
}

TEST_F(InputTest, PressFocusesTheTargetsUntilOneTakesIt)
{
    // Returning true takes the press at the button. The panel still ends up focused, because focus
    // is a chain: the root's focused child is the panel, not the button itself.
    run("button.onMousePress = function() return true end");
    press(Point(35, 35));
    EXPECT_TRUE(button->isFocused());
    EXPECT_TRUE(panel->isFocused());
    EXPECT_EQ(root->getFocusedChild(), panel);
}

TEST_F(InputTest, DragStartsAtFourPixelsAndAnAcceptedDropSuppressesReleaseAndClick)
{
    button->setDraggable(true);
    run(R"(
listen(button, 'onMouseRelease', 'onClick')
function button.onDragEnter(self, pos) events[#events + 1] = 'enter ' .. pos.x .. ',' .. pos.y return true end
function button.onDragLeave(self, target, pos) events[#events + 1] = 'leave ' .. (target and target:getId() or 'none') return true end
function other.onDrop(self, dragged, pos) events[#events + 1] = 'drop ' .. dragged:getId() return true end
)");
    press(Point(30, 30));
    moveTo(Point(33, 30), Point(3, 0));
    EXPECT_FALSE(g_ui.getDraggingWidget()) << "3 pixels are not a drag";
    // The distance counts from the press, 34 - 30 = 4, although this move is a single pixel. The
    // start passed to onDragEnter is the position minus the step, 34 - 1 = 33.
    moveTo(Point(34, 30), Point(1, 0));
    EXPECT_EQ(g_ui.getDraggingWidget(), button);
    EXPECT_TRUE(button->isDragging());
    // Lands inside the other widget, which accepts the drop and is then passed to onDragLeave as
    // the target. The button listens for release and click too, so their absence from the list
    // proves the suppression.
    release(Point(310, 310));
    EXPECT_EQ(takeEvents(), "enter 33,30|drop button|leave other") << "the start is the point before the last move";
    EXPECT_FALSE(g_ui.getDraggingWidget());
    EXPECT_FALSE(g_ui.getPressedWidget());
    EXPECT_FALSE(button->isDragging());
}

TEST_F(InputTest, TheWheelIgnoresGrabsAndPressesDoNot)
{
    run("listen(other, 'onMouseWheel', 'onMousePress')");
    panel->grabMouse();
    // The point is over the other widget, outside the panel that holds the grab, so the press does
    // not reach it. The wheel event at the same point does.
    press(Point(310, 310));
    EXPECT_EQ(takeEvents(), "");
    send(Fw::MouseWheelInputEvent, Point(310, 310));
    EXPECT_EQ(takeEvents(), "other onMouseWheel {310,310} 1");
    panel->ungrabMouse();
}

TEST_F(InputTest, KeysGoDownTheFocusChainOfTheKeyboardReceiver)
{
    run("listen(button, 'onKeyPress', 'onKeyText') listen(other, 'onKeyPress')");
    // Both links are needed: keys start at the root, the default receiver, and go to the panel and
    // then the button through each one's focused child.
    root->focusChild(panel, Fw::KeyboardFocusReason);
    panel->focusChild(button, Fw::KeyboardFocusReason);
    InputEvent key;
    key.type = Fw::KeyPressInputEvent;
    key.keyCode = Fw::KeyEnter;
    g_ui.inputEvent(key);
    key.type = Fw::KeyTextInputEvent;
    key.keyText = "x";
    g_ui.inputEvent(key);
    EXPECT_EQ(takeEvents(), "button onKeyPress 5 0 0|button onKeyText x");

    // The button keeps its place in the root's focus chain, but the grab makes the other widget
    // the starting point, so the key no longer reaches the button.
    other->grabKeyboard();
    key.type = Fw::KeyPressInputEvent;
    g_ui.inputEvent(key);
    EXPECT_EQ(takeEvents(), "other onKeyPress 5 0 0");
    other->ungrabKeyboard();
}

TEST_F(InputTest, HoverFollowsMovesAtOnceAndTreeChangesOncePerPass)
{
    run("listen(button, 'onHoverChange') listen(other, 'onHoverChange')");
    moveTo(Point(35, 35), Point(1, 1));
    EXPECT_EQ(g_ui.getHoveredWidget(), button) << "a move runs the hover pass at once";
    EXPECT_EQ(takeEvents(), "button onHoverChange true");

    // Changes away from the pointer ask for nothing.
    make("far", root)->setRect(Rect(500, 500, 10, 10));
    other->hide();
    other->show();
    EXPECT_FALSE(g_ui.isHoverUpdateScheduled());

    // Many changes under the pointer in one pass: one deferred pass.
    const auto cover = std::make_shared<UIWidget>();
    cover->setId("cover");
    // Spans 30 to 49 on both axes and so contains the pointer at 35,35. Added to the root after
    // the panel, it lies above the button.
    cover->setRect(Rect(30, 30, 20, 20));
    root->addChild(cover);
    cover->hide();
    cover->show();
    EXPECT_TRUE(g_ui.isHoverUpdateScheduled());
    // Scheduling alone changes nothing: the hovered widget stays the same until the deferred pass
    // runs in pump().
    EXPECT_EQ(g_ui.getHoveredWidget(), button);
    pump();
    EXPECT_FALSE(g_ui.isHoverUpdateScheduled());
    EXPECT_EQ(g_ui.getHoveredWidget(), cover);
    EXPECT_EQ(takeEvents(), "button onHoverChange false");

    // The hovered widget's destruction defers the pass that replaces it.
    cover->destroy();
    EXPECT_TRUE(g_ui.isHoverUpdateScheduled());
    pump();
    EXPECT_EQ(g_ui.getHoveredWidget(), button);
}

TEST_F(InputTest, AHoverHandlerThatHidesItsWidgetCannotHoldTheDispatcher)
{
    // Hidden when hovered, shown when left: every hover pass asks for another.
    // The script stops after many rounds so that the test ends either way.
    run(R"(
rounds = 0
button.onHoverChange = function(self, hovered)
  rounds = rounds + 1
  if rounds > 100000 then return end
  if hovered then self:hide() else self:show() end
end
)");
    // The move's own pass calls the handler once. Hiding the button there only schedules another
    // pass, so the count stays at 1 until pump().
    moveTo(Point(35, 35), Point(1, 1));
    EXPECT_EQ(eval<int>("rounds"), 1);
    pump();
    const int perPass = static_cast<int>(UIManager::MaxChainedHoverPasses) + 1;
    // With the limit of 100 named in the log message, perPass is 101, so this pump takes the count
    // from 1 to 102.
    EXPECT_EQ(eval<int>("rounds"), 1 + perPass) << "a bounded run of passes, the rest in the next pass";
    EXPECT_TRUE(g_ui.isHoverUpdateScheduled());
    pump();
    EXPECT_EQ(eval<int>("rounds"), 2 + 2 * perPass);
    // Both pumps ran into the limit, but the warning is logged only once.
    EXPECT_EQ(countLogs("the hovered widget changed again after each of 100 hover passes in a row"), 1);
    // Without the handler nothing toggles the button's visibility any more, so the passes can
    // settle.
    run("button.onHoverChange = nil");
    pump();
    pump();
    EXPECT_FALSE(g_ui.isHoverUpdateScheduled());
}

// Script fields are gone by the time the manager hears of a destruction: the
// native events are what remain.
class Probe : public UIWidget
{
public:
    bool onClick(const Point& pos) override
    {
        heard += "click " + std::to_string(pos.x) + "," + std::to_string(pos.y) + ";";
        return UIWidget::onClick(pos);
    }
    bool onDragEnter(const Point&) override { return true; }
    // Records the target's id, or "none" when the drag ends without one, and the x coordinate,
    // which tells a real position from the corner.
    bool onDragLeave(const UIWidgetPtr& target, const Point& pos) override
    {
        heard += std::string("leave ") + (target ? target->getId() : "none") + " " + std::to_string(pos.x) + ";";
        return false;
    }
    std::string heard;
};

TEST_F(InputTest, DestroyingThePressedWidgetReleasesItAtTheScreenCorner)
{
    g_lua.registerClass<Probe, UIWidget>("Probe");
    auto corner = std::make_shared<Probe>();
    root->addChild(corner);
    // Contains 0,0, the point where destruction releases a pressed widget, so that release counts
    // as inside and gives a click.
    corner->setRect(Rect(0, 0, 8, 8));
    press(Point(4, 4));
    ASSERT_EQ(g_ui.getPressedWidget(), corner);
    const std::weak_ptr<UIWidget> weak = corner;
    corner->destroy();
    EXPECT_EQ(corner->heard, "click 0,0;");
    EXPECT_FALSE(g_ui.getPressedWidget());
    corner.reset();
    // Deferred work and uncollected script values could still hold the widget, so both are cleared
    // before the weak pointer is checked.
    pump();
    g_lua.collectFully();
    EXPECT_TRUE(weak.expired()) << "the manager keeps no reference";
    // Ends the press begun above, so that the next one starts from a released button.
    release(Point(4, 4));

    // A pressed widget away from the corner gets no click.
    auto away = std::make_shared<Probe>();
    panel->addChild(away);
    away->setRect(Rect(100, 100, 10, 10));
    press(Point(105, 105));
    ASSERT_EQ(g_ui.getPressedWidget(), away);
    away->destroy();
    EXPECT_EQ(away->heard, "");
    EXPECT_FALSE(g_ui.getPressedWidget());
    release(Point(105, 105));
}

TEST_F(InputTest, DestroyingGrabbersAndTheDraggedWidgetRestoresTheManager)
{
    g_lua.registerClass<Probe, UIWidget>("Probe");
    const auto dragged = std::make_shared<Probe>();
    panel->addChild(dragged);
    dragged->setRect(Rect(100, 100, 10, 10));
    dragged->setDraggable(true);
    press(Point(105, 105));
    // Ten pixels is past the four that start a drag, and Probe accepts it in onDragEnter.
    moveTo(Point(115, 105), Point(10, 0));
    ASSERT_EQ(g_ui.getDraggingWidget(), dragged);
    other->grabMouse();
    other->grabKeyboard();
    dragged->destroy();
    other->destroy();
    EXPECT_FALSE(g_ui.getDraggingWidget());
    EXPECT_FALSE(g_ui.isMouseGrabbed());
    EXPECT_FALSE(g_ui.isKeyboardGrabbed());
    // The leave is reported at x 0 with no target, although the widget was last dragged at x 115.
    EXPECT_EQ(dragged->heard, "leave none 0;") << "no drop search at the corner";
}

TEST_F(InputTest, LeakCheckRunsOnlyWithAutoReload)
{
    auto kept = make("kept", root);
    kept->destroy();
    EXPECT_FALSE(g_ui.isLeakCheckScheduled());
    EXPECT_EQ(g_ui.getDestroyedWidgetCount(), 0u);

    // Auto-reload cannot be switched off again: the rest runs in a fresh copy of the
    // test program.
    if (!testsupport::FreshTestProcess::inChild()) {
        EXPECT_TRUE(testsupport::FreshTestProcess::runCurrentTest().exitedWith(0));
        return;
    }
    g_modules.enableAutoReload();
    // Made without the fixture, which keeps what make() builds.
    const auto plain = [this](const std::string& id) {
        auto w = std::make_shared<UIWidget>();
        w->setId(id);
        root->addChild(w);
        expose(id, w);
        return w;
    };
    // Only this widget is also held by a C++ variable. The other two outlive their destroy()
    // through the script globals that expose() made.
    auto leaky = plain("leaky");
    plain("gone")->destroy();
    plain("late")->destroy();
    leaky->destroy();
    EXPECT_TRUE(g_ui.isLeakCheckScheduled());
    // The widget destroyed before auto-reload was switched on is not counted.
    EXPECT_EQ(g_ui.getDestroyedWidgetCount(), 3u);
    // Drops two of the three script references. "late" keeps its own for now, so that it is still
    // alive in the first stage.
    run("leaky = nil gone = nil");
    g_clock.setMicrosForTesting(100'000'000 + 1'100'000);
    pump();
    // Dropped between the two stages: the second stage collects again first.
    run("late = nil");
    // The clock is in microseconds, so this is 0.1 seconds after the first stage, enough for the
    // second one to run and log.
    g_clock.setMicrosForTesting(100'000'000 + 1'200'000);
    pump();
    // The one reference left is the local variable above. The other two widgets were collected and
    // so must not be reported.
    EXPECT_EQ(countLogs("Widget 'leaky' destroyed but still have 1 reference(s) left"), 1)
        << ::testing::PrintToString(logs(Fw::LogWarning));
    EXPECT_EQ(countLogs("Widget 'gone'"), 0);
    EXPECT_EQ(countLogs("Widget 'late'"), 0);
}

} // namespace
