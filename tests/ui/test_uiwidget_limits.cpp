// Numbers at and past the int limits given to a widget by an interface file or a
// script: each is held within 2^28 pixels where it comes in, so the sums the widget,
// its text and its layouts make of them never overflow (the sanitizer build
// stops on the first overflow).
#include <string>

#include <gtest/gtest.h>

#include "ui/uifilestest.h"

namespace {

// This is 268435456. Seven such values add up to 1879048192 and still fit an int, while eight
// reach 2^31 and do not, so a sum over many widgets needs its own bound on top of this one.
constexpr int Limit = 1 << 28;

using WidgetLimitsTest = UIFilesTest;

// Every number goes through the style parser first, so this covers both reading text that no int
// can hold and the layout sums made afterwards from the held values.
TEST_F(WidgetLimitsTest, StyleNumbersPastTheIntRangeAreHeldInside)
{
    // Paddings and margins past the range, a text that sizes the widget from its
    // paddings, and a box and a grid that add up children of the largest size.
    const UIWidgetPtr main = g_ui.loadUIFromString("Huge < UIWidget\n"
                                                   "  size: 2147483647 2147483647\n"
                                                   "  margin: 2147483647 -2147483648 99999999999999999999\n"
                                                   "  border-width: 2147483648\n"
                                                   "  icon-size: 2147483647 2147483647\n"
                                                   "  icon-offset: -2147483648 2147483647\n"
                                                   "UIWidget\n"
                                                   "  id: main\n"
                                                   "  pos: 2147483647 -2147483648\n"
                                                   "  padding: 2147483647 2147483648 -2147483648 -2147483649\n"
                                                   "  text: abc\n"
                                                   "  text-auto-resize: true\n"
                                                   "  UIWidget\n"
                                                   "    id: box\n"
                                                   "    layout:\n"
                                                   "      type: verticalBox\n"
                                                   "      fit-children: true\n"
                                                   "    Huge\n"
                                                   "    Huge\n"
                                                   "    Huge\n"
                                                   "  UIWidget\n"
                                                   "    id: grid\n"
                                                   "    layout:\n"
                                                   "      type: grid\n"
                                                   "      cell-size: 2147483647 -2147483648\n"
                                                   "      num-columns: 1\n"
                                                   "      fit-children: true\n"
                                                   "    Huge\n"
                                                   "    Huge\n"
                                                   "    Huge\n",
                                                   g_ui.getRootWidget());
    ASSERT_TRUE(main);
    // Layout and text sizing may queue further work while they run, so several rounds are pumped
    // before anything is read; one round could show a half-finished state.
    for (int i = 0; i < 4; ++i)
        pump();

    EXPECT_EQ(main->getX(), Limit);
    EXPECT_EQ(main->getY(), -Limit);
    // 2147483648 and -2147483649 saturate: they never wrap to the other sign.
    EXPECT_EQ(main->getPaddingTop(), Limit);
    // The four paddings are given in the order top, right, bottom, left, so 2147483648, one past
    // the largest int, lands on the right side and must come out as the positive limit.
    EXPECT_EQ(main->getPaddingRight(), Limit);
    EXPECT_EQ(main->getPaddingBottom(), -Limit);
    EXPECT_EQ(main->getPaddingLeft(), -Limit);
    // The first Huge in the box stands for all six, as they share one style.
    const UIWidgetPtr huge = main->getChildById("box")->getFirstChild();
    ASSERT_TRUE(huge);
    // Three margin values mean top, both sides, bottom. The bottom one, 99999999999999999999, is
    // too large even for 64 bits and still has to end at the positive limit.
    EXPECT_EQ(huge->getMarginTop(), Limit);
    EXPECT_EQ(huge->getMarginRight(), -Limit);
    EXPECT_EQ(huge->getMarginBottom(), Limit);
    EXPECT_EQ(huge->getMarginLeft(), -Limit);
    EXPECT_EQ(huge->getBorderTopWidth(), Limit);
    EXPECT_EQ(huge->getIconRect().width(), Limit);
    EXPECT_EQ(huge->getIconOffset(), Point(-Limit, Limit));
    // In the box, each Huge brings a height and two vertical margins at the limit. Three of them
    // come to 9 * 2^28 = 2415919104, more than an int holds, so the fitted height has to be
    // bounded while it is added up, not just at its inputs.
    for (const char* id : {"box", "grid"}) {
        const UIWidgetPtr parent = main->getChildById(id);
        EXPECT_LE(parent->getHeight(), Limit) << id;
        for (const UIWidgetPtr& child : parent->getChildren()) {
            // Position and size are checked on both signs, because negative margins and the
            // negative cell height can push a child below the range as easily as above it.
            const Rect& r = child->getRect();
            EXPECT_TRUE(r.left() >= -Limit && r.left() <= Limit && r.top() >= -Limit && r.top() <= Limit) << id;
            EXPECT_TRUE(r.width() >= -Limit && r.width() <= Limit && r.height() >= -Limit && r.height() <= Limit)
                << id;
        }
    }
    main->destroy();
}

// The same limits are reached through the Lua setters, which take plain numbers, tables and
// strings with or without a unit.
TEST_F(WidgetLimitsTest, ScriptSettersHoldTheirNumbersInside)
{
    make("w", g_ui.getRootWidget());
    struct Case
    {
        // Lua statements that make the change; a row may set two opposite sides so that their sum
        // is tested as well.
        const char* set;
        // A Lua expression that must yield a single integer, read after the text has resized the
        // widget.
        const char* get;
        int expected;
    };
    // The rows share one widget and nothing is reset between them, so extreme paddings and margins
    // of earlier rows still take part in the sums of later ones. Adding or moving a row changes
    // what the rows after it run against.
    const Case cases[] = {
        {"w:setPaddingLeft(-2147483648) w:setPaddingRight(-2147483648)", "w:getPaddingLeft()", -Limit},
        {"w:setPaddingTop(2147483647) w:setPaddingBottom(2147483647)", "w:getPaddingBottom()", Limit},
        {"w:setPadding(-2147483648)", "w:getPaddingTop()", -Limit},
        {"w:setMarginTop(2147483647)", "w:getMarginTop()", Limit},
        {"w:setMargin(-2147483648)", "w:getMarginLeft()", -Limit},
        {"w:setBorderWidthLeft(2147483647)", "w:getBorderLeftWidth()", Limit},
        {"w:setX(2147483647)", "w:getX()", Limit},
        {"w:setY(-2147483648)", "w:getY()", -Limit},
        {"w:setSize({width = 2147483647, height = 2147483647})", "w:getWidth()", Limit},
        {"w:setRect({x = -2147483648, y = 0, width = 2147483647, height = 1})", "w:getRect().width", Limit},
        {"w:setWidth('2147483647')", "w:getWidth()", Limit},
        {"w:setHeight('2147483648px')", "w:getHeight()", Limit},
        {"w:setMinSize({width = 2147483647, height = -2147483648})", "w:getMinSize().width", Limit},
        {"w:setIconOffsetX(-2147483648)", "w:getIconOffset().x", -Limit},
        {"w:setIconWidth(2147483647)", "w:getIconSize().width", Limit},
        {"w:setBackgroundWidth(2147483647)", "w:getBackgroundWidth()", Limit},
        {"w:setImageBorder(-2147483648)", "w:getImageBorderTop()", -Limit},
        {"w:setVirtualOffset({x = 2147483647, y = 0})", "w:getVirtualOffset().x", Limit},
        {"w:setTextOffset({x = 2147483647, y = -2147483648})", "w:getTextOffset().y", -Limit},
    };
    for (const Case& c : cases) {
        // The text sizes the widget from its paddings and offset after every change.
        run(std::string(c.set) + " w:setText('abc') w:setTextAutoResize(true)");
        // Work put off by the setters runs here, so an overflow in it is tied to the row that
        // caused it.
        pump();
        EXPECT_EQ(eval<int>(c.get), c.expected) << c.set;
        // Only the upper bound is checked: the width is whatever the text and the paddings left so
        // far make of it, and just its ceiling matters for every row.
        EXPECT_LE(eval<int>("w:getWidth()"), Limit) << c.set;
    }
}

} // namespace
