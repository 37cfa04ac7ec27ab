// UIWidget accessors called from scripts: overlap tests, CSS offsets, conditional
// display, overflow, layouts, and the setters whose change must reach the screen.
#include "bindings/bindingstest.h"
#include "core/eventdispatcher.h"
#include "graphics/drawpool.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/framebuffer.h"
#include "ui/uimanager.h"

namespace {

// The tests set widget state from Lua and check it through script getters, or through a
// UIWidgetPtr where the C++ side is read directly. Tables of cases cover the overlap and overflow
// rules; the others follow one widget or a small tree through a series of changes. The fixture
// starts the dispatcher and the UI manager after the script state and stops them before it.
// scriptError turns a raised error into text, so a test can tell a skipped call from a failed one.
class UIWidgetProperties : public BindingsTest
{
protected:
    void SetUp() override
    {
        BindingsTest::SetUp();
        g_dispatcher.init();
        g_ui.init();
    }
    void TearDown() override
    {
        // The poll sits between the two teardowns so that events still queued run after the UI has
        // ended but while the base fixture is still up.
        g_ui.terminate();
        g_dispatcher.poll();
        BindingsTest::TearDown();
    }

    // The error a piece of script raises, or empty when it ran through.
    std::string scriptError(const std::string& code)
    {
        // The chunk leaves one string on the Lua stack, which popValue takes off. The "ok and ''
        // or" form works because an empty string counts as true in Lua. Only run-time errors are
        // caught: code is pasted into the chunk, so a syntax error in it breaks the chunk before
        // pcall runs.
        run("local ok, err = pcall(function() " + code + " end) return ok and '' or tostring(err)");
        return g_lua.popValue<std::string>();
    }
};

TEST_F(UIWidgetProperties, OverlapTestsCountSharedEdgesAndFollowMarginsAndPaddings)
{
    // The widget covers x 10..19, y 10..19; margins and paddings of 2 on every side.
    run(R"(
w = UIWidget.create()
w:setRect({x = 10, y = 10, width = 10, height = 10})
w:setMargin(2)
w:setPadding(2)
function hit(kind, x, y, width, height)
  return w[kind](w, {x = x, y = y, width = width, height = height})
end
)");
    // kind is the name of a widget method, which the script's hit function looks up with w[kind];
    // one table can so drive all three overlap tests.
    struct Case
    {
        const char* kind;
        int x, y, width, height;
        bool expected;
    };
    // A rect covers x to x + width - 1. With the sides of 2, the margin box spans 8..21 and the
    // padding box 12..17 on both axes. The rect at 5 with width 4 ends at 8 and so just touches
    // the margin box, while one starting at 18 misses the padding box by one pixel.
    const Case cases[] = {
        {"intersects", 19, 19, 5, 5, true},         // shares the bottom-right pixel
        {"intersects", 20, 10, 5, 5, false},        // starts one pixel right of the edge
        {"intersects", 0, 15, 10, 1, false},        // ends one pixel left of the edge
        {"intersects", 0, 0, 100, 100, true},       // contains the widget
        {"intersectsMargin", 20, 10, 5, 5, true},   // inside the right margin
        {"intersectsMargin", 22, 10, 5, 5, false},  // just past it
        {"intersectsMargin", 5, 5, 4, 4, true},     // reaches the top-left margin at (8, 8)
        {"intersectsPadding", 18, 10, 5, 5, false}, // only in the right padding
        {"intersectsPadding", 17, 17, 1, 1, true},  // the last pixel inside the paddings
    };
    for (const Case& c : cases)
        EXPECT_EQ(eval<bool>(fmt::format("hit('{}', {}, {}, {}, {})", c.kind, c.x, c.y, c.width, c.height)),
                  c.expected)
            << c.kind << " " << c.x << "," << c.y << " " << c.width << "x" << c.height;
}

TEST_F(UIWidgetProperties, ConditionalDisplayHidesAndRestoresTheDisplay)
{
    // The display is set to 4 first, so the value that comes back can be told from the 0 that a
    // false condition stores.
    run(R"(
w = UIWidget.create()
w:setDisplay(4)
w:setConditionIf(false)
)");
    EXPECT_EQ(eval<int>("w:getDisplay()"), 0);
    EXPECT_FALSE(eval<bool>("w:isVisible()"));
    run("w:setConditionIf(true)");
    EXPECT_EQ(eval<int>("w:getDisplay()"), 4) << "the display it had comes back";
    EXPECT_TRUE(eval<bool>("w:isVisible()"));
    run("w:setConditionIf(true)");
    EXPECT_EQ(eval<int>("w:getDisplay()"), 4) << "true on a shown widget changes nothing";

    // A second false remembers none, so the widget stays hidden.
    run("w:setConditionIf(false) w:setConditionIf(false) w:setConditionIf(true)");
    // The first false keeps 4 and stores 0; the second finds the widget already at 0, so the 4 is
    // lost and true has nothing else to bring back.
    EXPECT_EQ(eval<int>("w:getDisplay()"), 0);
    EXPECT_FALSE(eval<bool>("w:isVisible()"));
}

TEST_F(UIWidgetProperties, CssOffsetsStorePixelsOfTheirOwnSide)
{
    // Sides are indexed clockwise from the top: 0 top, 1 right, 2 bottom, 3 left. The right one is
    // negative to show that the sign is kept.
    run("w = UIWidget.create() w:setTop(5) w:setRight(-6) w:setBottom(7) w:setLeft(8)");
    const auto widget = eval<UIWidgetPtr>("w");
    // Stops the test here on a null pointer, since the loop below dereferences it.
    ASSERT_TRUE(widget);
    const int expected[] = {5, -6, 7, 8};
    for (int side = 0; side < 4; ++side) {
        EXPECT_NE(widget->getInset(side).unit, 0) << "side " << side << " is given";
        EXPECT_EQ(widget->getInset(side).value, expected[side]) << "side " << side;
    }
    run("v = UIWidget.create() v:setLeft(3)");
    const auto other = eval<UIWidgetPtr>("v");
    EXPECT_EQ(other->getInset(0).unit, 0) << "the other sides stay unset";
    EXPECT_EQ(other->getInset(3).value, 3);
}

TEST_F(UIWidgetProperties, OverflowWordsSetTheTypeAndClipping)
{
    run("w = UIWidget.create()");
    struct Case
    {
        const char* word;
        int type;
        bool clipping;
    };
    // Case is ignored but blanks are not, so " hidden" is an unknown word. One widget takes the
    // words in this order, so the 0 after "Clip" also shows that an unknown word resets the type
    // instead of leaving the 4 in place.
    const Case cases[] = {
        {"HIDDEN", 1, true}, {"auto", 3, false}, {"Clip", 4, true}, {" hidden", 0, false}, {"visible", 0, false},
    };
    for (const Case& c : cases) {
        run(fmt::format("w:setOverflow('{}')", c.word));
        EXPECT_EQ(eval<int>("w:getOverflow()"), c.type) << c.word;
        EXPECT_EQ(eval<bool>("w:isClipping()"), c.clipping) << c.word;
    }
}

TEST_F(UIWidgetProperties, OverflowScrollAttachesOneBarAfterTheWidget)
{
    // The style has to be known before overflow is set to scroll, because the bar checked below
    // carries the style name VerticalScrollBar.
    g_ui.loadUIFromString("VerticalScrollBar < UIWidget\n  width: 12\n\nUIWidget\n  id: top\n", nullptr);
    // The script puts its own setVerticalScrollBar on w, and that function gives the bar recording
    // versions of setStep and setPixelsScroll. This works only if the bar is handed to the widget
    // before its step and pixel mode are set. The sibling named after is there to show that the
    // bar goes between the two and not at the end.
    run(R"(
parent = UIWidget.create()
w = UIWidget.create()
w:setId('box')
after = UIWidget.create()
parent:addChild(w)
parent:addChild(after)
calls = {}
function w:setVerticalScrollBar(bar)
  table.insert(calls, 'bar')
  function bar:setStep(step) table.insert(calls, 'step ' .. step) end
  function bar:setPixelsScroll(on) table.insert(calls, 'pixels ' .. tostring(on)) end
end
w:setOverflow('scroll')
)");
    EXPECT_EQ(eval<int>("parent:getChildCount()"), 3);
    EXPECT_TRUE(eval<bool>("parent:getChildByIndex(2):getStyleName() == 'VerticalScrollBar'"));
    EXPECT_TRUE(eval<bool>("parent:getChildByIndex(3) == after"));
    // The record proves the order of calls: the bar is handed over first, then gets step 48 and
    // pixel scrolling.
    EXPECT_EQ(eval<std::string>("table.concat(calls, ', ')"), "bar, step 48, pixels true");
    EXPECT_TRUE(eval<bool>("w:isClipping()"));

    run("w:setOverflow('scroll')");
    EXPECT_EQ(eval<int>("parent:getChildCount()"), 3) << "scroll again is no change";
    run("w:setOverflow('auto')");
    EXPECT_EQ(eval<int>("parent:getChildCount()"), 2) << "leaving scroll takes the bar away";
    run("w:setOverflow('scroll')");
    EXPECT_EQ(eval<int>("parent:getChildCount()"), 3) << "coming back attaches one bar again, never a second";
    run("parent:destroy()");
}

TEST_F(UIWidgetProperties, LayoutAccessorsAnswerWithTheDynamicClass)
{
    // Each layout is created with the widget it is for, so p has to exist before its layout does.
    run(R"(
p = UIWidget.create()
c = UIWidget.create()
p:addChild(c)
p:setLayout(UIVerticalLayout.create(p))
)");
    EXPECT_EQ(eval<std::string>("p:getLayout():getClassName()"), "UIVerticalLayout");
    // c has a parent with a layout, but a vertical one; getAnchoredLayout gives nil unless the
    // parent's layout is an anchor layout.
    EXPECT_TRUE(eval<bool>("c:getAnchoredLayout() == nil and not c:hasAnchoredLayout()"));
    run("p:setLayout(UIAnchorLayout.create(p))");
    EXPECT_EQ(eval<std::string>("c:getAnchoredLayout():getClassName()"), "UIAnchorLayout");
    // The child has no layout object of its own here: it answers with the very object its parent
    // holds.
    EXPECT_TRUE(eval<bool>("c:getAnchoredLayout() == p:getLayout()"));
    EXPECT_TRUE(eval<bool>("UIWidget.create():getLayout() == nil"));
    EXPECT_EQ(eval<std::string>("UIWidget.create():getHtmlId()"), "");
    run("p:destroy()");
}

TEST_F(UIWidgetProperties, BackgroundOffsetYMovesTheVerticalEdgeOnly)
{
    // The offset replaces the top edge: y goes from 4 to 5, not to 9, and x stays at 3.
    run(R"(
w = UIWidget.create()
w:setBackgroundRect({x = 3, y = 4, width = 20, height = 30})
w:setBackgroundOffsetY(5)
)");
    EXPECT_EQ(eval<int>("w:getBackgroundOffsetY()"), 5);
    EXPECT_EQ(eval<int>("w:getBackgroundOffsetX()"), 3);
}

TEST_F(UIWidgetProperties, ScriptValuesAreClampedAndTruncatedAsStored)
{
    // Each value lies outside what the widget keeps or, for the rect, has a centre that falls
    // between two pixels. 70000 - 65536 = 4464 is what is left of the delay, without an error. The
    // rect covers -3..0 on both axes, where rounding down would give -2 instead of -1.
    run(R"(
w = UIWidget.create()
w:setAutoRepeatDelay(70000)
w:setOpacity(1.5)
w:setBackgroundDrawOrder(9)
w:setRect({x = -3, y = -3, width = 4, height = 4})
)");
    EXPECT_EQ(eval<int>("w:getAutoRepeatDelay()"), 4464) << "the low 16 bits of 70000";
    EXPECT_EQ(eval<float>("w:getOpacity()"), 1.0f);
    EXPECT_EQ(eval<std::string>("pointtostring(w:getCenter())"), "-1 -1") << "(-3 + 0) / 2 truncates toward zero";
    const auto widget = eval<UIWidgetPtr>("w");
    EXPECT_EQ(widget->getBackgroundDrawOrder(), 4) << "an order past the last is stored as the last";
    run("w:setBackgroundDrawOrder(2)");
    EXPECT_EQ(widget->getBackgroundDrawOrder(), 2);
    run("w:setOpacity(-0.2)");
    EXPECT_EQ(eval<float>("w:getOpacity()"), 0.0f);
}

TEST_F(UIWidgetProperties, NilObjectsAndWrongTypesNeverCrash)
{
    // The three calls share one chunk, so an error in the first would hide the other two. The
    // empty result together with three warnings shows that each call was reached and skipped.
    EXPECT_EQ(scriptError("UIWidget.setConditionIf(nil, true) UIWidget.intersects(nil, {x = 0, y = 0, width = 1, "
                          "height = 1}) UIWidget.setOverflow(nil, 'scroll')"),
              "");
    EXPECT_EQ(countLogs("member function call skipped because the passed object is nil"), 3);
    run("w = UIWidget.create()");
    // A nil object is only skipped with a warning, but an argument of the wrong type raises a
    // script error, which pcall hands back as text.
    EXPECT_NE(scriptError("w:intersects('x')"), "") << "a text is no rectangle";
    EXPECT_NE(scriptError("w:setLayout(UIWidget.create())"), "") << "a widget is no layout";
}

TEST_F(UIWidgetProperties, OpacityAndRotationRequestARepaint)
{
    // The refresh delay holds back the next frame once one has been taken, so within that time
    // canRepaint turns true only when something asks for a repaint.
    auto pool = std::make_unique<DrawPool>(DrawPoolType::FOREGROUND);
    pool->setFrameBuffer(std::make_shared<FrameBuffer>());
    pool->setRefreshDelay(500);
    // setPool takes ownership of the pool, so a plain pointer is kept for the checks. It is valid
    // until the manager is given nullptr at the end of the test.
    DrawPool* foreground = pool.get();
    g_drawPools.setPool(DrawPoolType::FOREGROUND, std::move(pool));
    run("w = UIWidget.create()");

    for (const char* call : {"w:setOpacity(0.5)", "w:setRotation(30)", "w:rotate(60)"}) {
        // A recorded frame settles the pool: no new frame until its delay passes.
        foreground->resetFrameHash();
        foreground->commitFrame();
        foreground->takeFrame();
        // Without a settled pool the check after the call would pass even if the setter asked for
        // nothing.
        ASSERT_FALSE(foreground->canRepaint()) << call;
        run(call);
        EXPECT_TRUE(foreground->canRepaint()) << call << " shows on the next frame";
    }
    EXPECT_EQ(eval<float>("w:getOpacity()"), 0.5f);
    // 60 and not 90: rotate sets the angle and does not add to the 30 from setRotation.
    EXPECT_EQ(eval<float>("w:getRotation()"), 60.0f);
    // The manager is global, so the pool is taken out again before the next test.
    g_drawPools.setPool(DrawPoolType::FOREGROUND, nullptr);
}

} // namespace
