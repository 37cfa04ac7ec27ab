// The HTML layout passes: pages loaded through g_html, their widget rectangles
// read once the deferred flush is idle.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "graphics/bitmapfont.h"
#include "graphics/texture.h"
#include "html/htmllayout.h"
#include "htmldocumenttest.h"
#include "support/logmarker.h"

namespace {

class HtmlLayoutTest : public HtmlDocumentTest
{
protected:
    void SetUp() override
    {
        HtmlDocumentTest::SetUp();
        drain();
    }

    void TearDown() override
    {
        drain();
        HtmlDocumentTest::TearDown();
    }

    static void drain()
    {
        for (int i = 0; i < 64 && UIWidget::pendingHtmlUpdates() > 0; ++i)
            UIWidget::flushHtmlUpdates();
        pump();
    }

    // Loads the body into a 400x300 host and returns the page's root widget.
    UIWidgetPtr page(const std::string& body)
    {
        m_host = make("host");
        m_host->setRect(Rect(0, 0, 400, 300));
        // Blocks as a page's own sheet says (no sheet gives tags a display here).
        write("modules/l/p.html", "<html><style>div { display: block; } span { display: inline; }</style>" + body +
                                      "</html>");
        const uint32_t id = load("l", "p.html", m_host);
        drain();
        m_root = g_html.getRootWidget(id);
        return m_root;
    }

    UIWidgetPtr byId(const std::string& id) const
    {
        return m_root ? m_root->querySelector("#" + id) : nullptr;
    }

    // The rectangle relative to the page root's top-left corner.
    Rect rectOf(const std::string& id) const
    {
        const UIWidgetPtr w = byId(id);
        if (!w)
            return Rect();
        Rect r = w->getRect();
        r.translate(-m_root->getRect().left(), -m_root->getRect().top());
        return r;
    }

    static std::string show(const Rect& r)
    {
        return std::to_string(r.left()) + "," + std::to_string(r.top()) + " " + std::to_string(r.width()) + "x" +
               std::to_string(r.height());
    }

    UIWidgetPtr m_host;
    UIWidgetPtr m_root;
};

struct Expected
{
    const char* id;
    Rect rect;
};

struct PageCase
{
    const char* name;
    const char* body;
    std::vector<Expected> rects;
};

TEST_F(HtmlLayoutTest, FixturePagesMatchTheirHandWorkedRectangles)
{
    const PageCase cases[] = {
        {"blocks stack",
         R"(<div id="box" style="width:200px"><div id="a" style="height:20px"></div><div id="b" style="height:30px"></div></div>)",
         {{"a", Rect(0, 0, 200, 20)}, {"b", Rect(0, 20, 200, 30)}}},
        {"inline boxes wrap and a block hangs below the taller box",
         R"(<div id="box" style="width:100px;text-align:left"><span id="a" style="display:inline-block;width:60px;height:20px"></span><span id="b" style="display:inline-block;width:30px;height:30px"></span><span id="c" style="display:inline-block;width:50px;height:10px"></span><div id="d" style="height:5px"></div></div>)",
         {{"a", Rect(0, 0, 60, 20)}, {"b", Rect(60, 0, 30, 30)}, {"c", Rect(0, 30, 50, 10)}, {"d", Rect(0, 40, 100, 5)}}},
        {"floats and clear both",
         R"(<div id="box" style="width:300px"><div id="l" style="float:left;width:50px;height:100px"></div><div id="r" style="float:right;width:40px;height:120px"></div><div id="c" style="clear:both;height:10px"></div></div>)",
         {{"l", Rect(0, 0, 50, 100)}, {"r", Rect(260, 0, 40, 120)}, {"c", Rect(50, 120, 250, 10)}}},
        {"percent width",
         R"(<div id="box" style="width:200px"><div id="half" style="width:50%;height:10px"></div></div>)",
         {{"half", Rect(0, 0, 100, 10)}}},
        {"absolute box between its insets",
         R"(<div id="box" style="position:relative;width:200px;height:100px"><div id="abs" style="position:absolute;left:10px;right:10px;top:5px;height:20px"></div></div>)",
         {{"abs", Rect(10, 5, 180, 20)}}},
        {"absolute box at the bottom right",
         R"(<div id="box" style="position:relative;width:200px;height:100px"><div id="abs" style="position:absolute;right:0px;bottom:0px;width:30px;height:20px"></div></div>)",
         {{"abs", Rect(170, 80, 30, 20)}}},
        {"flex row",
         R"(<div id="f" style="display:flex;width:300px;height:50px"><div id="a" style="width:50px;height:20px"></div><div id="b" style="width:50px;height:20px"></div><div id="c" style="width:50px;height:20px"></div></div>)",
         {{"a", Rect(0, 0, 50, 20)}, {"b", Rect(50, 0, 50, 20)}, {"c", Rect(100, 0, 50, 20)}}},
        {"flex space-between and align center",
         R"(<div id="f" style="display:flex;justify-content:space-between;align-items:center;width:300px;height:50px"><div id="a" style="width:50px;height:20px"></div><div id="b" style="width:50px;height:20px"></div><div id="c" style="width:50px;height:20px"></div></div>)",
         {{"a", Rect(0, 15, 50, 20)}, {"b", Rect(125, 15, 50, 20)}, {"c", Rect(250, 15, 50, 20)}}},
        {"flex grow 1 and 3",
         R"(<div id="f" style="display:flex;width:100px;height:10px"><div id="a" style="width:10px;height:10px;flex-grow:1"></div><div id="b" style="width:10px;height:10px;flex-grow:3"></div></div>)",
         {{"a", Rect(0, 0, 30, 10)}, {"b", Rect(30, 0, 70, 10)}}},
        {"flex row-reverse",
         R"(<div id="f" style="display:flex;flex-direction:row-reverse;width:300px;height:20px"><div id="a" style="width:50px;height:20px"></div><div id="b" style="width:40px;height:20px"></div></div>)",
         {{"a", Rect(250, 0, 50, 20)}, {"b", Rect(210, 0, 40, 20)}}},
        {"flex column stretches widths",
         R"(<div id="f" style="display:flex;flex-direction:column;width:100px;height:200px"><div id="a" style="height:30px"></div><div id="b" style="height:40px"></div></div>)",
         {{"a", Rect(0, 0, 100, 30)}, {"b", Rect(0, 30, 100, 40)}}},
        {"flex wrap",
         R"(<div id="f" style="display:flex;flex-wrap:wrap;align-content:flex-start;width:100px;height:100px"><div id="a" style="width:60px;height:20px"></div><div id="b" style="width:60px;height:30px"></div></div>)",
         {{"a", Rect(0, 0, 60, 20)}, {"b", Rect(0, 20, 60, 30)}}},
        {"flex order",
         R"(<div id="f" style="display:flex;width:100px;height:10px"><div id="a" style="width:10px;height:10px"></div><div id="b" style="width:20px;height:10px;order:-1"></div></div>)",
         {{"a", Rect(20, 0, 10, 10)}, {"b", Rect(0, 0, 20, 10)}}},
        {"flex shrink by basis",
         R"(<div id="f" style="display:flex;width:100px;height:10px"><div id="a" style="width:80px;height:10px"></div><div id="b" style="width:40px;height:10px"></div></div>)",
         {{"a", Rect(0, 0, 67, 10)}, {"b", Rect(67, 0, 33, 10)}}},
        {"flex auto margin takes the free space",
         R"(<div id="f" style="display:flex;width:100px;height:10px"><div id="a" style="width:20px;height:10px;margin-left:auto"></div></div>)",
         {{"a", Rect(80, 0, 20, 10)}}},
        {"flex wrap-reverse stacks the last line first",
         R"(<div id="f" style="display:flex;flex-wrap:wrap-reverse;align-content:flex-start;width:100px;height:100px"><div id="a" style="width:60px;height:20px"></div><div id="b" style="width:60px;height:30px"></div></div>)",
         {{"a", Rect(0, 30, 60, 20)}, {"b", Rect(0, 0, 60, 30)}}},
        {"flex centre",
         R"(<div id="f" style="display:flex;justify-content:center;width:100px;height:10px"><div id="a" style="width:60px;height:10px"></div></div>)",
         {{"a", Rect(20, 0, 60, 10)}}},
        {"cell content centred both ways",
         R"(<table id="t" style="display:table;width:100px"><tr style="display:table-row"><td id="cell" style="display:table-cell;height:50px;text-align:center;vertical-align:middle"><div id="x" style="width:20px;height:20px"></div></td></tr></table>)",
         {{"cell", Rect(0, 0, 100, 50)}, {"x", Rect(40, 15, 20, 20)}}},
        {"table columns share the width",
         R"(<table id="t" style="display:table;width:301px"><tr id="r" style="display:table-row"><td id="a" style="display:table-cell;height:10px"></td><td id="b" style="display:table-cell;height:10px"></td><td id="c" style="display:table-cell;height:10px"></td></tr></table>)",
         {{"a", Rect(0, 0, 101, 10)}, {"b", Rect(101, 0, 100, 10)}, {"c", Rect(201, 0, 100, 10)}}},
    };
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.name);
        page(c.body);
        for (const Expected& e : c.rects) {
            EXPECT_EQ(show(rectOf(e.id)), show(e.rect)) << e.id;
        }
        // Running the passes again changes no settled rectangle.
        std::vector<Rect> before;
        for (const Expected& e : c.rects)
            before.push_back(rectOf(e.id));
        for (const Expected& e : c.rects) {
            if (const UIWidgetPtr w = byId(e.id))
                w->scheduleHtmlUpdate(UIWidget::FlagHtmlSizePass | UIWidget::FlagHtmlPositionPass);
        }
        drain();
        for (size_t i = 0; i < c.rects.size(); ++i)
            EXPECT_EQ(show(rectOf(c.rects[i].id)), show(before[i])) << "again " << c.rects[i].id;
    }
}

TEST_F(HtmlLayoutTest, DisplayNoneLosesItsAnchors)
{
    page(R"(<div id="box" style="width:100px"><div id="a" style="height:10px"></div></div>)");
    const UIWidgetPtr a = byId("a");
    ASSERT_TRUE(a);
    EXPECT_FALSE(a->getAnchors().empty());
    a->setDisplay(DisplayType::None);
    a->scheduleHtmlUpdate(UIWidget::FlagHtmlPositionPass);
    drain();
    EXPECT_TRUE(a->getAnchors().empty());
}

TEST_F(HtmlLayoutTest, ContainingParentEndsAtTheTopmostAncestor)
{
    const UIWidgetPtr top = make("top");
    const UIWidgetPtr mid = make("mid", top);
    const UIWidgetPtr leaf = make("leaf", mid);
    EXPECT_EQ(leaf->getContainingParent(), mid);
    leaf->setPositionType(PositionType::Absolute);
    EXPECT_EQ(leaf->getContainingParent(), top);
    mid->setPositionType(PositionType::Relative);
    EXPECT_EQ(leaf->getContainingParent(), mid);
    const UIWidgetPtr lone = make("lone");
    lone->setPositionType(PositionType::Absolute);
    EXPECT_EQ(lone->getContainingParent(), nullptr);
}

TEST_F(HtmlLayoutTest, FixedWidthMeasureStopsAtDepth32)
{
    UIWidgetPtr outer = make("w0");
    UIWidgetPtr inner = outer;
    for (int i = 1; i < 40; ++i) {
        inner = make("w" + std::to_string(i), inner);
        inner->cssWidthRecord().unit = 0;
    }
    outer->cssWidthRecord().unit = 0;
    const UIWidgetPtr fixed = make("fixed", inner);
    fixed->cssWidthRecord() = CssLength{2, 100, 100, 0, 0};
    EXPECT_EQ(htmllayout::measureFixedWidth(outer, 0), 0);
    EXPECT_EQ(htmllayout::measureFixedWidth(inner, 0), 100);
    inner->setPaddingValues(0, 3, 0, 2);
    EXPECT_EQ(htmllayout::measureFixedWidth(inner, 0), 105);
}

TEST_F(HtmlLayoutTest, PercentRoundingStaysInRange)
{
    EXPECT_EQ(htmllayout::roundPixels(2.5), 3);
    EXPECT_EQ(htmllayout::roundPixels(-2.5), -3);
    EXPECT_EQ(htmllayout::roundPixels(1e12), 0);
}

} // namespace

namespace {

TEST_F(HtmlLayoutTest, TableColumnWidthsByHand)
{
    struct Case
    {
        const char* name;
        int tableWidth;
        std::vector<std::string> cellWidths; // one row; "" for none
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"even shares", 300, {"", "", ""}, {100, 100, 100}},
        {"remainder to the first", 301, {"", "", ""}, {101, 100, 100}},
        {"fixed columns scaled down", 300, {"200px", "200px"}, {150, 150}},
        {"percent by integer division", 250, {"10%", ""}, {25, 225}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string cells;
        for (size_t i = 0; i < c.cellWidths.size(); ++i)
            cells += "<td id=\"c" + std::to_string(i) + "\" style=\"display:table-cell;height:10px" +
                     (c.cellWidths[i].empty() ? "" : ";width:" + c.cellWidths[i]) + "\"></td>";
        page("<table id=\"t\" style=\"display:table;width:" + std::to_string(c.tableWidth) +
             "px\"><tr style=\"display:table-row\">" + cells + "</tr></table>");
        ASSERT_TRUE(m_root);
        EXPECT_EQ(htmllayout::countTableColumns(*m_root), static_cast<int>(c.cellWidths.size()));
        htmllayout::computeAndApplyTableColumns(*m_root);
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_EQ(byId("c" + std::to_string(i))->getWidth(), c.expected[i]) << i;
    }
}

TEST_F(HtmlLayoutTest, TableSpansShareRowsAndColumns)
{
    // Row 1: a spans two columns, b spans two rows; row 2: c takes the first
    // column left free. Columns 100 each in a 300 table; rows 10 and 20.
    page(R"(<table id="t" style="display:table;width:300px"><tr id="r1" style="display:table-row"><td id="a" colspan="2" style="display:table-cell;height:10px"></td><td id="b" rowspan="2" style="display:table-cell;height:30px"></td></tr><tr id="r2" style="display:table-row"><td id="c" style="display:table-cell;height:20px"></td></tr></table>)");
    EXPECT_EQ(show(rectOf("r1")), show(Rect(0, 0, 300, 15)));
    EXPECT_EQ(show(rectOf("r2")), show(Rect(0, 15, 300, 20)));
    EXPECT_EQ(rectOf("c").top(), 15);
}

TEST_F(HtmlLayoutTest, SpanAttributesAreBoundedNumbers)
{
    struct Case
    {
        const char* text;
        int64_t limit;
        int expected;
    };
    const Case cases[] = {{"0", 1000, 1}, {"-2", 1000, 1}, {"abc", 1000, 1}, {"5", 3, 3}, {"7", 1000, 7}, {"", 1000, 1}};
    for (const Case& c : cases) {
        HtmlNode node;
        node.attributes["colspan"] = c.text;
        EXPECT_EQ(htmllayout::readSpanAttribute(c.limit, &node, "colspan", ""), c.expected) << c.text;
    }
    HtmlNode alternative;
    alternative.attributes["colrows"] = "4";
    EXPECT_EQ(htmllayout::readSpanAttribute(1000, &alternative, "rowspan", "colrows"), 4);
    EXPECT_EQ(htmllayout::readSpanAttribute(1000, nullptr, "rowspan", ""), 1);
}

TEST_F(HtmlLayoutTest, FlexNestingDeeperThan32IsSkippedWithAWarning)
{
    std::string open, close;
    for (int i = 0; i < 34; ++i) {
        open += "<div id=\"f" + std::to_string(i) + "\" style=\"display:flex;width:100px;height:10px\">";
        close += "</div>";
    }
    m_host = make("host");
    m_host->setRect(Rect(0, 0, 400, 300));
    write("modules/l/deep.html", "<html>" + open + "<div id=\"leaf\" style=\"width:5px;height:5px\"></div>" + close + "</html>");
    const uint32_t id = load("l", "deep.html", m_host);
    m_root = g_html.getRootWidget(id);
    ASSERT_TRUE(m_root);
    testsupport::LogMarker marker;
    m_root->layoutFlex();
    EXPECT_TRUE(marker.contains("LayoutFlex: maximum nesting depth (32) exceeded, skipping layout", Fw::LogWarning));
    drain();
}

} // namespace

namespace {

TEST_F(HtmlLayoutTest, ContentMeasureWrapsInlineBoxesAtTheAvailableWidth)
{
    page(R"(<div id="box" style="width:300px"><span id="a" style="display:inline-block;width:60px;height:20px"></span><span id="b" style="display:inline-block;width:50px;height:30px"></span></div>)");
    ASSERT_TRUE(m_root);
    struct Case
    {
        int available;
        int widest;
        int total;
    };
    for (const Case c : {Case{100, 60, 50}, Case{200, 110, 30}}) {
        int widest = 0, total = 0;
        htmllayout::measureHtmlContent(m_root, widest, total, c.available);
        EXPECT_EQ(widest, c.widest) << c.available;
        EXPECT_EQ(total, c.total) << c.available;
    }
}

TEST_F(HtmlLayoutTest, RowFlexContentCountsTheColumnGap)
{
    page(R"(<div id="f" style="display:flex;column-gap:8px;width:300px;height:10px"><div style="width:10px;height:10px"></div><div style="width:10px;height:10px"></div><div style="width:10px;height:10px"></div></div>)");
    ASSERT_TRUE(m_root);
    int widest = 0, total = 0;
    htmllayout::measureHtmlContent(m_root, widest, total, -1);
    EXPECT_EQ(widest, 46);
}

} // namespace

namespace {

TEST_F(HtmlLayoutTest, DeepPagesMeasureWithoutExhaustingTheStack)
{
    // Content below the depth bound measures as empty; shallow content counts.
    for (const auto& [levels, expected] : {std::pair{10, 5}, std::pair{600, 0}}) {
        std::string open, close;
        for (int i = 0; i < levels; ++i) {
            open += "<div style=\"display:inline-block\">";
            close += "</div>";
        }
        page(R"(<div id="outer" style="width:100px">)" + open +
             R"(<span style="display:inline-block;width:5px;height:5px"></span>)" + close + "</div>");
        ASSERT_TRUE(m_root);
        int widest = 0, total = 0;
        htmllayout::measureHtmlContent(m_root, widest, total, -1);
        EXPECT_EQ(widest, expected) << levels;
    }
}

} // namespace
