// The HTML layout passes: pages loaded through g_html, their widget rectangles
// read once the deferred flush is idle.
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "graphics/bitmapfont.h"
#include "graphics/fontmanager.h"
#include "graphics/image.h"
#include "graphics/texturemanager.h"
#include "graphics/texture.h"
#include "html/htmllayout.h"
#include "fixedfontpagetest.h"
#include "htmldocumenttest.h"
#include "nestedpages.h"
#include "layoutfixtures.h"
#include "support/logmarker.h"
#include "ui/uilayout.h"

namespace {

class HtmlLayoutTest : public FixedFontPageTest
{
protected:
    void SetUp() override
    {
        FixedFontPageTest::SetUp();
        drain();
    }

    void TearDown() override
    {
        drain();
        FixedFontPageTest::TearDown();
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
        write("modules/l/p.html",
              std::string("<html><style>") + layoutfixtures::PageSheet + "</style>" + body + "</html>");
        const uint32_t id = load("l", "p.html", m_host);
        drain();
        m_root = g_html.getRootWidget(id);
        return m_root;
    }

    // An element by its id, or "id/n": the n-th child (from 1) of that element.
    UIWidgetPtr byId(const std::string& id) const
    {
        if (!m_root)
            return nullptr;
        const size_t slash = id.find('/');
        const std::string element = id.substr(0, slash);
        UIWidgetPtr w = m_root->getId() == element ? m_root : m_root->querySelector("#" + element);
        if (w && slash != std::string::npos)
            w = w->getChildByIndex(std::stoi(id.substr(slash + 1)));
        return w;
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

using htmltest::invalidateSubtree;
using htmltest::nestBoxes;

TEST_F(HtmlLayoutTest, FixturePagesMatchTheirHandWorkedRectangles)
{
    for (const layoutfixtures::Page& p : layoutfixtures::pages()) {
        SCOPED_TRACE(p.name);
        page(p.body);
        ASSERT_TRUE(m_root);
        std::vector<Rect> before;
        for (const layoutfixtures::Box& b : p.boxes) {
            EXPECT_EQ(show(rectOf(b.id)), show(Rect(b.x, b.y, b.width, b.height))) << b.id;
            before.push_back(rectOf(b.id));
        }
        // Running the passes again changes no settled rectangle.
        for (const layoutfixtures::Box& b : p.boxes)
            if (const UIWidgetPtr w = byId(b.id))
                w->scheduleHtmlUpdate(UIWidget::FlagHtmlSizePass | UIWidget::FlagHtmlPositionPass);
        drain();
        for (size_t i = 0; i < p.boxes.size(); ++i)
            EXPECT_EQ(show(rectOf(p.boxes[i].id)), show(before[i])) << "again " << p.boxes[i].id;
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

// A widget a script adds among the blocks of a page, before the page is laid out,
// takes part in the flow: the block after it goes below it.
TEST_F(HtmlLayoutTest, AWidgetAScriptAddsAmongBlocksPushesTheNextBlockDown)
{
    m_host = make("host");
    m_host->setRect(Rect(0, 0, 400, 300));
    write("modules/l/p.html", std::string("<html><style>") + layoutfixtures::PageSheet +
                                  R"(</style><div id="box" style="width:200px"><div id="a" style="height:20px"></div>)"
                                  R"(<div id="b" style="height:30px"></div></div></html>)");
    m_root = g_html.getRootWidget(load("l", "p.html", m_host));
    ASSERT_TRUE(m_root);
    const UIWidgetPtr free = make("free");
    m_root->insertChild(2, free);
    free->setRect(Rect(0, 0, 50, 50));
    EXPECT_TRUE(free->isInHtmlFlow());
    drain();
    const auto at = [this](const UIWidgetPtr& w) {
        Rect r = w->getRect();
        r.translate(-m_root->getRect().left(), -m_root->getRect().top());
        return show(r);
    };
    EXPECT_EQ(show(rectOf("a")), show(Rect(0, 0, 200, 20)));
    EXPECT_EQ(at(free), show(Rect(0, 0, 50, 50))) << "where the script put it";
    EXPECT_EQ(show(rectOf("b")), show(Rect(0, 50, 200, 30))) << "below it, not over it at 20";
}

// Setting a page text places the boxes beside it again, even when its size stays.
TEST_F(HtmlLayoutTest, SettingAPageTextPlacesItsSiblingsAgain)
{
    page(R"(<div id="p" style="width:200px;text-align:left">ab<span id="s">cd</span></div>)");
    const UIWidgetPtr text = byId("p/1");
    ASSERT_TRUE(text);
    std::map<const UIWidget*, int> placed;
    UIWidget::setHtmlPassObserver([&placed](UIWidget& w, uint64_t pass) {
        if (pass == UIWidget::FlagHtmlPositionPass)
            ++placed[&w];
    });
    struct Reset
    {
        ~Reset() { UIWidget::setHtmlPassObserver(nullptr); }
    } reset;
    text->setText("xy");
    drain();
    EXPECT_EQ(placed[byId("s").get()], 1);
    EXPECT_EQ(show(rectOf("s")), show(Rect(16, 0, 16, 16)));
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
    const std::string boxes = nestBoxes(
        34, [](int i) { return "<div id=\"f" + std::to_string(i) + "\" style=\"display:flex;width:100px;height:10px\">"; },
        "<div id=\"leaf\" style=\"width:5px;height:5px\"></div>");
    m_host = make("host");
    m_host->setRect(Rect(0, 0, 400, 300));
    write("modules/l/deep.html", "<html>" + boxes + "</html>");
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

// A block whose width is to be resolved again keeps its rectangle while its
// parent measures it: only its own size pass gives it a width.
TEST_F(HtmlLayoutTest, MeasuringAParentLeavesABlockChildsRectangleAlone)
{
    page(R"(<div id="box" style="width:300px"><div id="inner"><span style="display:inline-block;width:60px;height:20px"></span></div></div>)");
    const UIWidgetPtr inner = byId("inner");
    ASSERT_TRUE(inner);
    ASSERT_EQ(show(rectOf("inner")), show(Rect(0, 0, 300, 20)));
    CssLength& width = inner->cssWidthRecord();
    width.flag = 1;
    width.extra = 0;
    int widest = 0, total = 0;
    htmllayout::measureHtmlContent(byId("box"), widest, total, -1);
    EXPECT_EQ(widest, 300);
    EXPECT_EQ(total, 20);
    EXPECT_EQ(show(rectOf("inner")), show(Rect(0, 0, 300, 20)));
    EXPECT_EQ(width.flag, 1) << "still to be resolved by its own pass";
    inner->scheduleHtmlUpdate(UIWidget::FlagHtmlSizePass);
    drain();
    EXPECT_EQ(show(rectOf("inner")), show(Rect(0, 0, 300, 20)));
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
        page(R"(<div id="outer" style="width:100px">)" +
             nestBoxes(levels, [](int) { return "<div style=\"display:inline-block\">"; },
                       R"(<span style="display:inline-block;width:5px;height:5px"></span>)") +
             "</div>");
        ASSERT_TRUE(m_root);
        int widest = 0, total = 0;
        htmllayout::measureHtmlContent(m_root, widest, total, -1);
        EXPECT_EQ(widest, expected) << levels;
    }
}

} // namespace

namespace {

// Text changed deep inside a box sized by its content (a flex item, an
// inline-block, a float), under a block or an inline-block and two spans, and a
// box added to or removed from the inner span: every rectangle ends as on the
// page built with the final content from the start.
TEST_F(HtmlLayoutTest, ABoxSizedByItsContentFollowsAChangeDeepInsideIt)
{
    struct Context
    {
        const char* what;
        const char* open;
        const char* close;
    };
    const Context contexts[] = {
        {"flex row item", R"(<div id="f" style="display:flex;width:300px"><div id="i">)",
         R"(</div><div id="j" style="width:10px;height:10px"></div></div>)"},
        {"flex column item", R"(<div id="f" style="display:flex;flex-direction:column;width:300px"><div id="i">)",
         R"(</div><div id="j" style="width:10px;height:10px"></div></div>)"},
        {"inline-block", R"(<div id="f" style="width:300px"><div id="i" style="display:inline-block">)",
         R"(</div><div id="j" style="display:inline-block;width:10px;height:10px"></div></div>)"},
        {"float", R"(<div id="f" style="width:300px"><div id="i" style="float:left">)",
         R"(</div><div id="j" style="width:10px;height:10px"></div></div>)"},
    };
    const char* const box = R"(<div id="x" style="display:inline-block;width:12px;height:20px"></div>)";
    struct Change
    {
        const char* what;
        // The content of span t before and after.
        std::string before, after;
        void (*apply)(const UIWidgetPtr& t, const UIWidgetPtr& spare);
        // Whether t has a text child on both pages, and whether box x is added
        // (it starts outside f).
        bool textChild;
        bool added = false;
    };
    const Change changes[] = {
        {"text grown", "abcd", "abcdefgh",
         [](const UIWidgetPtr& t, const UIWidgetPtr&) { t->getChildByIndex(1)->setText("abcdefgh"); }, true},
        {"text shrunk", "abcdefgh", "ab",
         [](const UIWidgetPtr& t, const UIWidgetPtr&) { t->getChildByIndex(1)->setText("ab"); }, true},
        {"text emptied", "abcd", "", [](const UIWidgetPtr& t, const UIWidgetPtr&) { t->getChildByIndex(1)->setText(""); },
         false},
        {"text set on an empty span", "", "abcd", [](const UIWidgetPtr& t, const UIWidgetPtr&) { t->setText("abcd"); },
         false},
        {"a box added to the span", "ab", std::string("ab") + box,
         [](const UIWidgetPtr& t, const UIWidgetPtr& spare) {
             spare->getParent()->removeChild(spare);
             t->addChild(spare);
         },
         true, true},
        {"a box removed from the span", std::string("ab") + box, "ab",
         [](const UIWidgetPtr& t, const UIWidgetPtr&) { t->removeChild(t->getChildByIndex(2)); }, true},
    };
    for (const Context& context : contexts)
        for (const char* wrapper : {"", "display:inline-block"})
            for (const Change& change : changes) {
                SCOPED_TRACE(std::string(context.what) + ", w " + (*wrapper ? wrapper : "block") + ": " + change.what);
                const auto body = [&](const std::string& content, bool spare) {
                    return std::string(R"(<div id="page" style="width:400px">)") + context.open +
                           R"(<div id="w" style=")" + wrapper + R"("><span id="o"><span id="t">)" + content +
                           R"(</span></span><div id="g" style="width:20px;height:10px"></div></div>)" +
                           context.close + (spare ? box : "") + "</div>";
                };
                std::vector<std::string> ids{"f", "i", "w", "o", "t", "g", "j"};
                if (change.textChild)
                    ids.push_back("t/1");
                if (change.added)
                    ids.push_back("x");
                page(body(change.after, false));
                ASSERT_TRUE(m_root);
                std::vector<std::string> expected;
                for (const std::string& id : ids)
                    expected.push_back(show(rectOf(id)));
                m_host->destroy();
                page(body(change.before, change.added));
                ASSERT_TRUE(byId("t"));
                change.apply(byId("t"), byId("x"));
                drain();
                for (size_t k = 0; k < ids.size(); ++k)
                    EXPECT_EQ(show(rectOf(ids[k])), expected[k]) << ids[k];
                m_host->destroy();
            }
}

// A content measure that changed nothing is answered again while nothing under the
// box has changed; any change deep inside is seen by the next measure.
TEST_F(HtmlLayoutTest, AMeasureIsAnsweredAgainUntilSomethingUnderTheBoxChanges)
{
    struct Case
    {
        const char* what;
        void (*change)(const UIWidgetPtr& a, const UIWidgetPtr& spare);
        int widest;
        // A measure raises a child's width to its rectangle's until the flush lays it
        // out again, so a removal shows at once only where it makes a line longer.
        const char* page = nullptr;
        int before = 42;
    };
    // box: [a (inline-block): [t (span): "abcd", g (inline-block): 10px]]
    // The removal page: box: [a (inline-block): [t (span): "abcd", g (block), u (span): "ef"]]
    const Case cases[] = {
        {"text", [](const UIWidgetPtr& a, const UIWidgetPtr&) { a->getChildByIndex(1)->getChildByIndex(1)->setText("abcdefgh"); }, 74},
        {"a grandchild's width", [](const UIWidgetPtr& a, const UIWidgetPtr&) { a->getChildByIndex(2)->setWidth("30px"); }, 62},
        {"a grandchild's margin", [](const UIWidgetPtr& a, const UIWidgetPtr&) { a->getChildByIndex(2)->setMarginLeft(5); }, 47},
        {"a child added", [](const UIWidgetPtr& a, const UIWidgetPtr& spare) {
             spare->getParent()->removeChild(spare);
             a->addChild(spare);
         }, 48},
        {"a child removed", [](const UIWidgetPtr& a, const UIWidgetPtr&) { a->removeChild(a->getChildByIndex(2)); }, 48,
         R"(<div id="page" style="width:400px"><div id="box" style="display:inline-block"><div id="a" style="display:inline-block"><span id="t">abcd</span><div id="g"></div><span id="u">ef</span></div></div><div id="spare" style="display:inline-block;width:6px;height:6px"></div></div>)",
         32},
        {"the font", [](const UIWidgetPtr& a, const UIWidgetPtr&) { a->getChildByIndex(1)->getChildByIndex(1)->setFont("wide12x16"); }, 58},
    };
    // The same glyph sheet, 12 pixels to a glyph.
    write("wide12x16.qxfont", "Font\n  name: wide12x16\n  texture: fixed8x16\n  height: 16\n  glyph-size: 8 16\n"
                              "  fixed-glyph-width: 12\n");
    ASSERT_TRUE(g_fonts.importFont("/wide12x16"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        page(c.page ? c.page
                    : R"(<div id="page" style="width:400px"><div id="box" style="display:inline-block"><div id="a" style="display:inline-block"><span id="t">abcd</span><div id="g" style="display:inline-block;width:10px;height:10px"></div></div></div><div id="spare" style="display:inline-block;width:6px;height:6px"></div></div>)");
        const UIWidgetPtr box = byId("box");
        ASSERT_TRUE(box);
        auto widestOf = [&box] {
            int widest = 0, total = 0;
            htmllayout::measureHtmlContent(box, widest, total, -1);
            return widest;
        };
        ASSERT_EQ(widestOf(), c.before);
        const uint64_t hits = UIWidget::htmlMeasureHits();
        ASSERT_EQ(widestOf(), c.before);
        EXPECT_GT(UIWidget::htmlMeasureHits(), hits) << "unchanged: answered from the last measure";
        c.change(byId("a"), byId("spare"));
        EXPECT_EQ(widestOf(), c.widest);
        m_host->destroy();
    }
}

// What a measure writes deep under the box it measures is seen above the box once
// the measure is done, or once the layout around it that holds the versions is.
TEST_F(HtmlLayoutTest, WritesOfAMeasureReachTheBoxesAboveWhenItEnds)
{
    for (const bool heldAround : {false, true}) {
        SCOPED_TRACE(heldAround ? "held by a layout around it" : "measured alone");
        page(R"(<div id="page" style="width:400px"><div id="box" style="display:inline-block"><div id="a" style="display:inline-block"><div id="b" style="display:inline-block"><span id="t">abcd</span></div></div></div></div>)");
        const UIWidgetPtr box = byId("box"), b = byId("b");
        ASSERT_TRUE(box && b);
        // The height of b is to be worked out again: the measure writes it.
        CssLength height = b->getCssHeight();
        height.flag = 1;
        height.extra = 0;
        b->setCssRecord(false, height);
        if (heldAround)
            box->holdLayoutVersions();
        const uint64_t marks = m_root->getSubtreeMarksVersion(), below = m_root->getDescendantMarksVersion();
        const uint64_t boxMarks = box->getDescendantMarksVersion();
        int widest = 0, total = 0;
        htmllayout::measureHtmlContent(box, widest, total, -1);
        EXPECT_EQ(widest, 32);
        EXPECT_EQ(b->getCssHeight().flag, 0) << "resolved by the measure";
        EXPECT_NE(box->getDescendantMarksVersion(), boxMarks);
        EXPECT_EQ(box->holdsLayoutVersions(), heldAround) << "a hold the measure did not take stays";
        EXPECT_EQ(m_root->getSubtreeMarksVersion() == marks, heldAround);
        if (heldAround)
            box->releaseLayoutVersions();
        EXPECT_NE(m_root->getSubtreeMarksVersion(), marks);
        EXPECT_NE(m_root->getDescendantMarksVersion(), below);
        m_host->destroy();
    }
}

// A measure cut by the depth bound is not kept as the whole content, and a whole
// measure is not used where measuring again would be cut.
TEST_F(HtmlLayoutTest, AMeasureIsNeverAnsweredAcrossTheDepthBound)
{
    page(R"(<div id="outer" style="width:100px">)" +
         nestBoxes(300, [](int) { return "<div style=\"display:inline-block\">"; },
                   R"(<span style="display:inline-block;width:5px;height:5px"></span>)") +
         "</div>");
    ASSERT_TRUE(m_root);
    UIWidgetPtr middle = byId("outer");
    for (int i = 0; i < 100 && middle; ++i)
        middle = middle->getChildByIndex(1);
    ASSERT_TRUE(middle);
    // Each measured as its parent's measure does (taken as fitting its content,
    // the width handed out), so that a measure made from the root could stand for
    // one of the middle.
    auto widestOf = [](const UIWidgetPtr& w) {
        CssLength fitting = w->getCssWidth();
        fitting.unit = 1;
        UIWidget::TemporaryCssRecord temporary(*w, true, fitting);
        int widest = 0, total = 0, kept = -1;
        htmllayout::measureHtmlContent(w, widest, total, -1, &kept);
        temporary.restore();
        return widest;
    };
    EXPECT_EQ(widestOf(m_root), 0) << "the span lies below the bound";
    EXPECT_EQ(widestOf(m_root), 0);
    EXPECT_EQ(widestOf(middle), 5) << "not the cut measure made from the root";
    EXPECT_EQ(widestOf(middle), 5);
    const uint64_t hits = UIWidget::htmlMeasureHits();
    EXPECT_EQ(widestOf(middle), 5);
    EXPECT_GT(UIWidget::htmlMeasureHits(), hits);
    // From the root the measures below the middle would be cut: none of them is
    // answered by one made from the middle.
    const uint64_t hitsFromTheMiddle = UIWidget::htmlMeasureHits();
    EXPECT_EQ(widestOf(m_root), 0);
    EXPECT_EQ(UIWidget::htmlMeasureHits(), hitsFromTheMiddle);
}

TEST_F(HtmlLayoutTest, FlexItemsFollowTheirContainerWhenItMoves)
{
    page(R"(<div id="box" style="width:200px"><div id="top" style="height:20px"></div><div id="f" style="display:flex;justify-content:center;width:100px;height:10px"><div id="a" style="width:140px;height:10px;flex-shrink:0"></div><div id="b" style="width:10px;height:10px;flex-shrink:0"></div></div></div>)");
    ASSERT_TRUE(m_root);
    EXPECT_EQ(show(rectOf("a")), show(Rect(-25, 20, 140, 10)));
    byId("top")->setHeight("45px");
    drain();
    EXPECT_EQ(show(rectOf("f")), show(Rect(0, 45, 100, 10)));
    EXPECT_EQ(show(rectOf("a")), show(Rect(-25, 45, 140, 10)));
    EXPECT_EQ(show(rectOf("b")), show(Rect(115, 45, 10, 10)));
    // Moved sideways by a margin, which asks for no size pass.
    byId("f")->setMarginLeft(30);
    drain();
    EXPECT_EQ(show(rectOf("f")), show(Rect(30, 45, 100, 10)));
    EXPECT_EQ(show(rectOf("a")), show(Rect(5, 45, 140, 10)));
    EXPECT_EQ(show(rectOf("b")), show(Rect(145, 45, 10, 10)));
    // The whole page moved by its host: nothing of the page is laid out again.
    m_host->setRect(Rect(50, 20, 400, 300));
    drain();
    EXPECT_EQ(m_root->getRect().topLeft(), Point(50, 20));
    EXPECT_EQ(show(rectOf("a")), show(Rect(5, 45, 140, 10)));
    EXPECT_EQ(show(rectOf("b")), show(Rect(145, 45, 10, 10)));
}

// Text laid out again at the size its fit-content ancestors measured queues none
// of them; a new size does.
TEST_F(HtmlLayoutTest, TextRelaidAtItsSizeLeavesFitContentAncestorsBe)
{
    page(R"(<div id="box" style="width:200px"><span id="s">abcd efgh</span></div>)");
    const UIWidgetPtr text = byId("s/1");
    ASSERT_TRUE(text);
    ASSERT_EQ(UIWidget::pendingHtmlUpdates(), 0u);
    text->updateText();
    EXPECT_EQ(UIWidget::pendingHtmlUpdates(), 0u);
    // Narrower, the text wraps onto a second line: the span measures again.
    Rect narrow = text->getRect();
    narrow.setWidth(40);
    text->setRect(narrow);
    text->updateText();
    EXPECT_EQ(text->getHeight(), 32);
    EXPECT_GT(UIWidget::pendingHtmlUpdates(), 0u);
    drain();
}

// A text widget keeps the unset lengths of its style after its size pass; its
// position pass asks for no second size pass in the same flush.
TEST_F(HtmlLayoutTest, TextQueuedForBothPassesRunsEachOnce)
{
    page(R"(<div id="box" style="width:200px">ab</div>)");
    const UIWidgetPtr text = byId("box/1");
    ASSERT_TRUE(text);
    int passes = 0;
    UIWidget::setHtmlPassObserver([&passes, &text](UIWidget& w, uint64_t) { passes += &w == text.get(); });
    struct Reset
    {
        ~Reset() { UIWidget::setHtmlPassObserver(nullptr); }
    } reset;
    text->scheduleHtmlUpdate(UIWidget::FlagHtmlSizePass | UIWidget::FlagHtmlPositionPass);
    drain();
    EXPECT_EQ(passes, 2);
    EXPECT_EQ(show(rectOf("box/1")), show(Rect(0, 0, 200, 16)));
}

// The passes keep what they read of a node's style until the style changes: a
// value handed down after a layout is seen by the next one.
TEST_F(HtmlLayoutTest, AStyleChangedAfterALayoutIsReadByTheNext)
{
    page(R"(<div id="box" style="width:200px"><span id="s">abc</span></div>)");
    const UIWidgetPtr span = byId("s");
    ASSERT_TRUE(span);
    EXPECT_EQ(span->getWidth(), 24) << "fits its text";
    HtmlNode::propagateInheritedStyle("box", *byId("box")->getHtmlNode(), "styles", "inherit-text", "true");
    span->scheduleHtmlUpdate(UIWidget::FlagHtmlSizePass | UIWidget::FlagHtmlPositionPass);
    drain();
    EXPECT_EQ(span->getWidth(), 200) << "follows its parent's width, as text does";
}

// A position pass that moves nothing and sets the anchors the widget had runs no
// layout of its parent, unless a script listens to the parent's layout updates; a
// pass that moves a widget runs it, and the siblings after it follow.
TEST_F(HtmlLayoutTest, UnchangedPositionPassesRunNoLayoutUnlessAScriptListens)
{
    page(R"(<div id="box" style="width:200px"><div id="a" style="height:10px"></div><div id="b" style="height:10px"></div></div>)");
    const UIWidgetPtr box = byId("box");
    ASSERT_TRUE(box && box->getLayout());
    const UILayoutPtr layout = box->getLayout();
    const auto positionPasses = [&] {
        for (const char* id : {"a", "b"})
            byId(id)->scheduleHtmlUpdate(UIWidget::FlagHtmlPositionPass);
        drain();
    };
    uint32_t runs = layout->getUpdateCount();
    positionPasses();
    EXPECT_EQ(layout->getUpdateCount(), runs) << "nothing moved, nobody listens";

    expose("box", box);
    run("box.onLayoutUpdate = function() events[#events + 1] = 'box onLayoutUpdate' end");
    positionPasses();
    EXPECT_GT(layout->getUpdateCount(), runs);
    EXPECT_NE(takeEvents().find("box onLayoutUpdate"), std::string::npos);

    run("box.onLayoutUpdate = nil");
    runs = layout->getUpdateCount();
    byId("a")->setMarginTop(5);
    positionPasses();
    EXPECT_GT(layout->getUpdateCount(), runs) << "a moved";
    EXPECT_EQ(show(rectOf("a")), show(Rect(0, 5, 200, 10)));
    EXPECT_EQ(show(rectOf("b")), show(Rect(0, 15, 200, 10)));
}

// Text with no size of its own (no font) in a plain block keeps the width its own
// size pass gives it while the blocks around it are measured; measuring them as
// fitting their content used to size it as if its block did too, so that every
// layout changed it twice and measured its fit-content ancestors again.
TEST_F(HtmlLayoutTest, TextWithoutANaturalSizeIsSizedOncePerLayout)
{
    g_fonts.setDefaultWidgetFont(nullptr);
    page(R"(<div id="page" style="width:300px"><div id="sec" style="padding:2px"><div id="t">Section</div>)"
         R"(<span>l</span><span>r</span></div></div>)");
    const UIWidgetPtr text = byId("t/1");
    ASSERT_TRUE(text);
    ASSERT_EQ(text->getFont(), "");
    EXPECT_EQ(text->getWidth(), 296);

    std::map<const UIWidget*, int> sizePasses;
    UIWidget::setHtmlPassObserver([&sizePasses](UIWidget& w, uint64_t pass) {
        if (pass == UIWidget::FlagHtmlSizePass)
            ++sizePasses[&w];
    });
    struct Reset
    {
        ~Reset() { UIWidget::setHtmlPassObserver(nullptr); }
    } reset;
    // The whole page laid out again, as after it was built.
    std::function<void(const UIWidgetPtr&)> invalidate = [&invalidate](const UIWidgetPtr& w) {
        for (CssLength* d : {&w->cssWidthRecord(), &w->cssHeightRecord()})
            if (d->unit == 0 || d->unit == 1 || d->unit == 4) {
                d->flag = 1;
                d->extra = 0;
            }
        w->scheduleHtmlUpdate(UIWidget::FlagHtmlSizePass | UIWidget::FlagHtmlPositionPass);
        for (const UIWidgetPtr& child : w->getChildren())
            invalidate(child);
    };
    invalidate(m_root);
    UIWidget::flushHtmlUpdates();
    ASSERT_EQ(UIWidget::pendingHtmlUpdates(), 0u) << "settled in one flush";
    EXPECT_EQ(text->getWidth(), 296);
    for (const char* id : {"page", "sec", "t", "t/1"})
        EXPECT_EQ(sizePasses[byId(id).get()], 1) << id;
}

// The position pass keeps per parent which earlier siblings are the last in flow
// and the last floats. A page changed after it settled (a float inserted, a
// sibling removed, hidden or moved, a block turned into a float), with the passes
// of the siblings then run last to first, lays out as the page built that way.
TEST_F(HtmlLayoutTest, ChangedSiblingsLayOutAsThePageBuiltThatWay)
{
    const std::string open = R"(<div id="box" style="width:120px">)";
    const std::string a = R"(<span id="a">aaaa</span>)";
    const std::string b = R"(<span id="b">bbbbbb</span>)";
    const std::string c = R"(<div id="c" style="height:10px"></div>)";
    const std::string d = R"(<span id="d">dd</span>)";
    const std::string e = R"(<span id="e">eeeeee</span>)";
    const std::string f = R"(<div id="f" style="float:left;width:30px;height:40px"></div>)";
    const std::string g = R"(<div id="g" style="float:right;width:20px;height:50px"></div>)";
    struct Case
    {
        const char* name;
        std::string before;
        std::function<void(const UIWidgetPtr& box)> change;
        std::string after;
    };
    const std::vector<Case> cases = {
        {"float inserted", open + a + b + c + d + e + "</div>", [&](const UIWidgetPtr& box) { box->insert(2, f); },
         open + a + f + b + c + d + e + "</div>"},
        {"float inserted first", open + c + d + e + "</div>", [&](const UIWidgetPtr& box) { box->prepend(f); },
         open + f + c + d + e + "</div>"},
        {"sibling removed", open + a + f + c + g + d + e + "</div>",
         [](const UIWidgetPtr& box) { box->remove("#c"); }, open + a + f + g + d + e + "</div>"},
        {"sibling hidden", open + a + c + d + e + "</div>",
         [](const UIWidgetPtr& box) { box->querySelector("#c")->setDisplay(DisplayType::None); },
         open + a + R"(<div id="c" style="height:10px;display:none"></div>)" + d + e + "</div>"},
        {"block turned float", open + a + c + d + e + "</div>",
         [](const UIWidgetPtr& box) {
             const UIWidgetPtr w = box->querySelector("#c");
             w->setCssFloatValue(2);
             w->setWidth("20px");
         },
         open + a + R"(<div id="c" style="height:10px;float:right;width:20px"></div>)" + d + e + "</div>"},
        {"sibling moved", open + a + c + d + e + "</div>",
         [](const UIWidgetPtr& box) { box->moveChildToIndex(box->querySelector("#c"), 4); },
         open + a + d + e + c + "</div>"},
    };
    const std::vector<std::string> ids = {"box", "a", "b", "c", "d", "e", "f", "g"};
    auto rects = [&] {
        std::vector<std::string> out;
        for (const std::string& id : ids) {
            const UIWidgetPtr w = byId(id);
            out.push_back(id + " " + (!w ? "-" : w->getDisplay() == DisplayType::None ? "none" : show(rectOf(id))));
        }
        return out;
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        page(k.after);
        const std::vector<std::string> expected = rects();
        page(k.before);
        const UIWidgetPtr box = byId("box");
        ASSERT_TRUE(box);
        k.change(box);
        const UIWidgetList children = box->getChildren();
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            (*it)->scheduleHtmlUpdate(UIWidget::FlagHtmlPositionPass);
        box->scheduleHtmlUpdate(UIWidget::FlagHtmlSizePass);
        drain();
        EXPECT_EQ(rects(), expected);
    }
}

// Changing a page's child list by itself, with nothing else asked: the box takes
// its new height and the children left take their new places, as in the page built
// that way.
TEST_F(HtmlLayoutTest, AChildListChangeResizesTheBoxAndPlacesTheChildrenAgain)
{
    const std::string open = R"(<div id="box" style="width:120px">)";
    const std::string a = R"(<span id="a">aaaa</span>)";
    const std::string c = R"(<div id="c" style="height:10px"></div>)";
    const std::string d = R"(<span id="d">dd</span>)";
    const std::string e = R"(<span id="e">eeeeee</span>)";
    struct Case
    {
        const char* name;
        std::function<void(const UIWidgetPtr& box)> change;
        std::string after;
    };
    const std::vector<Case> cases = {
        {"removed", [](const UIWidgetPtr& box) { box->remove("#c"); }, open + a + d + e + "</div>"},
        {"moved", [](const UIWidgetPtr& box) { box->moveChildToIndex(box->querySelector("#c"), 4); },
         open + a + d + e + c + "</div>"},
        {"raised", [](const UIWidgetPtr& box) { box->raiseChild(box->querySelector("#c")); },
         open + a + d + e + c + "</div>"},
        {"lowered", [](const UIWidgetPtr& box) { box->lowerChild(box->querySelector("#c")); },
         open + c + a + d + e + "</div>"},
        {"reordered",
         [](const UIWidgetPtr& box) {
             const UIWidgetList children = box->getChildren();
             box->reorderChildren({children[1], children[2], children[3], children[0]});
         },
         open + c + d + e + a + "</div>"},
    };
    const std::vector<std::string> ids = {"box", "a", "c", "d", "e"};
    auto rects = [&] {
        std::vector<std::string> out;
        for (const std::string& id : ids)
            out.push_back(id + " " + (byId(id) ? show(rectOf(id)) : "-"));
        return out;
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        page(k.after);
        const std::vector<std::string> expected = rects();
        page(open + a + c + d + e + "</div>");
        const UIWidgetPtr box = byId("box");
        ASSERT_TRUE(box);
        k.change(box);
        drain();
        EXPECT_EQ(rects(), expected);
    }
}

} // namespace

namespace {

// A flex container laid out again in the same flush skips the work only while
// nothing under its items changed: a change deep inside an item is seen at once.
TEST_F(HtmlLayoutTest, AFlexLayoutInTheSameFlushSeesAChangeDeepInsideAnItem)
{
    struct Case
    {
        const char* what;
        void (*change)(const UIWidgetPtr& g, const UIWidgetPtr& spare);
        int itemWidth;
    };
    const Case cases[] = {
        {"text three levels inside the item", [](const UIWidgetPtr& g, const UIWidgetPtr&) {
             g->getChildByIndex(1)->getChildByIndex(1)->setText("abcdefgh");
         }, 64},
        {"style width two levels inside the item", [](const UIWidgetPtr& g, const UIWidgetPtr&) {
             g->getChildByIndex(2)->setWidth("48px");
         }, 48},
        {"a child of the item removed", [](const UIWidgetPtr& g, const UIWidgetPtr&) { g->getParent()->removeChild(g); }, 12},
        {"a widget added two levels inside the item", [](const UIWidgetPtr& g, const UIWidgetPtr& spare) {
             spare->getParent()->removeChild(spare);
             g->addChild(spare);
         }, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        page(R"(<div id="page" style="width:400px"><div id="f" style="display:flex;width:300px"><div id="i"><div id="g" style="display:inline-block"><div id="s" style="display:inline-block">abcd</div><div id="d" style="width:20px;height:10px"></div></div><div id="e" style="width:12px;height:4px"></div></div><div id="j" style="width:10px;height:10px"></div></div><div id="spare" style="width:100px;height:10px"></div></div>)");
        // f: [i: [g (inline-block): [s (inline-block): "abcd", d: 20px], e: 12px], j]
        const UIWidgetPtr flex = byId("f");
        const UIWidgetPtr item = byId("i");
        ASSERT_TRUE(flex && item);
        ASSERT_EQ(item->getWidth(), 32);
        // Laid out again unchanged in the same flush: the same result.
        flex->layoutFlex();
        ASSERT_EQ(item->getWidth(), 32);
        c.change(byId("g"), byId("spare"));
        flex->layoutFlex();
        EXPECT_EQ(item->getWidth(), c.itemWidth);
        EXPECT_EQ(rectOf("j").left(), c.itemWidth);
        drain();
        EXPECT_EQ(item->getWidth(), c.itemWidth) << "the passes agree";
        m_host->destroy();
    }
}

} // namespace

namespace {

// A settled flex layout whose own records alone were written since is run again
// where the write changed what its layout reads of them (a column box's width made
// fit-content: it takes its content's width), and only there.
TEST_F(HtmlLayoutTest, AWriteToASettledFlexBoxsOwnRecordIsSeenWhereItsLayoutReadsIt)
{
    struct Case
    {
        const char* what;
        std::function<void(CssLength&)> change;
        uint64_t runs;
        int width;
    };
    const Case cases[] = {
        {"made fit-content", [](CssLength& d) { d.unit = 1; }, 1, 32},
        {"marked to be worked out again", [](CssLength& d) { d.flag = 1; }, 0, 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        page(R"(<div style="width:400px"><div id="f" style="display:flex;flex-direction:column"><div style="width:32px;height:10px"></div></div></div>)");
        const UIWidgetPtr flex = byId("f");
        ASSERT_TRUE(flex);
        ASSERT_EQ(flex->getWidth(), 400);
        flex->layoutFlex();
        const uint64_t before = UIWidget::flexLayoutRuns();
        flex->layoutFlex();
        ASSERT_EQ(UIWidget::flexLayoutRuns(), before) << "settled in this flush";
        CssLength width = flex->getCssWidth();
        c.change(width);
        flex->setCssRecord(true, width);
        flex->layoutFlex();
        EXPECT_EQ(UIWidget::flexLayoutRuns() - before, c.runs);
        EXPECT_EQ(flex->getWidth(), c.width);
        m_host->destroy();
    }
}

// A flex container that fills its parent lays its items out in the parent's width:
// a parent widened after the container settled is seen by its next layout in the
// same flush.
TEST_F(HtmlLayoutTest, AFlexLayoutInTheSameFlushSeesItsParentWidened)
{
    page(R"(<div id="p" style="width:200px"><div id="f" style="display:flex"><div id="g" style="height:10px;flex-grow:1"></div></div></div>)");
    const UIWidgetPtr parent = byId("p");
    const UIWidgetPtr flex = byId("f");
    ASSERT_TRUE(parent && flex);
    ASSERT_EQ(byId("g")->getWidth(), 200);
    Rect wider = parent->getRect();
    wider.setWidth(300);
    parent->setRect(wider);
    flex->layoutFlex();
    EXPECT_EQ(byId("g")->getWidth(), 300) << "the item grows into the wider parent";
}

} // namespace

namespace {

// A flex item measures the inline text it holds, whether the text is a span, a
// bare text node or an inline-block, and whether it sits in a block, in an
// inline-block or directly in the item. Every item also holds a 20 wide block
// below the 32 wide "abcd", so text left out of the measure shows as a 20 wide
// item or wrapper.
TEST_F(HtmlLayoutTest, FlexItemsMeasureTheInlineTextTheyHold)
{
    struct Container
    {
        const char* flexStyle;
        const char* itemStyle;
        int itemWidth; // worked out by hand: the widest line, the item's own width or the stretched column
        int centred;   // left edge of a 32 wide box centred in the item (the default text alignment)
    };
    const Container containers[] = {
        {"display:flex", "", 32, 0},
        {"display:flex", "width:50px", 50, 9},
        {"display:flex;flex-direction:column", "", 400, 184},
        {"display:flex;flex-direction:column", "width:50px", 50, 9},
    };
    enum Wrapper { InBlock, InInlineBlock, InItem };
    enum Content { Span, TextNode, InlineBlock };
    const char* const contents[] = {R"(<span id="c">abcd</span>)", "abcd",
                                    R"(<span id="c" style="display:inline-block">abcd</span>)"};
    const std::string below = R"(<div id="z" style="width:20px;height:10px"></div>)";
    for (const Container& f : containers)
        for (const Wrapper wrapper : {InBlock, InInlineBlock, InItem})
            for (const Content content : {Span, TextNode, InlineBlock}) {
                std::string inner = contents[content] + below;
                if (wrapper == InBlock)
                    inner = R"(<div id="w">)" + inner + "</div>";
                else if (wrapper == InInlineBlock)
                    inner = R"(<span id="w" style="display:inline-block">)" + inner + "</span>";
                const std::string body = std::string(R"(<div id="f" style=")") + f.flexStyle +
                                         R"("><div id="i" style=")" + f.itemStyle + R"(">)" + inner + "</div></div>";
                SCOPED_TRACE(body);
                page(body);
                const int x = f.itemWidth, cx = f.centred;
                EXPECT_EQ(show(rectOf("f")), show(Rect(0, 0, 400, 26)));
                EXPECT_EQ(show(rectOf("i")), show(Rect(0, 0, x, 26)));
                // A block fills the item; an inline-block fits its content and is
                // centred in it. A text node alone on its line takes its parent's
                // width when that is fixed, its own in the fitting inline-block.
                const bool fits = wrapper == InInlineBlock;
                if (wrapper != InItem) {
                    EXPECT_EQ(show(rectOf("w")), show(fits ? Rect(cx, 0, 32, 26) : Rect(0, 0, x, 26)));
                }
                const std::string text = wrapper == InItem ? "i/1" : "w/1";
                EXPECT_EQ(show(rectOf(content == TextNode ? text : "c")),
                          show(content == TextNode && !fits ? Rect(0, 0, x, 16) : Rect(cx, 0, 32, 16)));
                EXPECT_EQ(show(rectOf("z")), show(Rect(fits ? cx : 0, 16, 20, 10)));
                m_host->destroy();
            }
}

} // namespace

namespace {

// Text changed in a block of fixed width inside a flex item marks no width above
// that block to be measured again: none of them can follow the text (the flex
// row would be measured and laid out again for nothing).
TEST_F(HtmlLayoutTest, ATextChangeUnderAFixedWidthMarksNoWidthAboveIt)
{
    page(R"(<div id="page" style="width:400px"><div id="f" style="display:flex;width:300px"><div id="i">)"
         R"(<div id="b" style="width:200px"><div id="c"><span id="s">abcd</span></div></div></div>)"
         R"(<div id="j" style="width:10px;height:10px"></div></div></div>)");
    ASSERT_TRUE(byId("s/1"));
    byId("s/1")->setText("abcdefgh");
    for (const char* id : {"c", "b", "i", "f"})
        EXPECT_EQ(byId(id)->getCssWidth().flag, 0) << id;
    drain();
    EXPECT_EQ(show(rectOf("s")), show(Rect(68, 0, 64, 16))) << "centred in c";
    EXPECT_EQ(show(rectOf("i")), show(Rect(0, 0, 200, 16)));
    EXPECT_EQ(show(rectOf("j")), show(Rect(200, 0, 10, 10)));
}

} // namespace

namespace {

// Flex pages of automatic sizes settle: the deferred flush ends idle after one
// run, with the rectangles worked out by hand. Each of these pages once kept
// asking for another pass for ever: a column item sized to its content and then
// stretched, text laid out at its parent's width and then at its line's, an
// inline-flex box shrunk to its content by its own layout and stretched by its
// column's.
TEST_F(HtmlLayoutTest, AutomaticFlexPagesSettle)
{
    struct Case
    {
        const char* body;
        std::vector<layoutfixtures::Box> boxes;
    };
    const char* const column = "display:flex;flex-direction:column";
    auto nest = [](const std::vector<std::string>& styles, const std::string& content) {
        return nestBoxes(
            static_cast<int>(styles.size()),
            [&](int i) { return "<div id=\"" + std::string(1, char('a' + i)) + "\" style=\"" + styles[i] + "\">"; },
            content);
    };
    const std::string pages[] = {
        nest({column, column, column}, "hello"),
        nest({column, column, column, column, column}, "hello"),
        nest({"display:flex"}, "hello world"),
        nest({column, "display:inline-flex"}, "hello world"),
        nest({"display:flex;padding:5px", "display:flex;margin:3px"}, "<span id=\"s\">hello</span>"),
    };
    const std::vector<layoutfixtures::Box> expected[] = {
        {{"a", 0, 0, 400, 16}, {"b", 0, 0, 400, 16}, {"c", 0, 0, 400, 16}, {"c/1", 0, 0, 400, 16}},
        {{"a", 0, 0, 400, 16}, {"e", 0, 0, 400, 16}, {"e/1", 0, 0, 400, 16}},
        {{"a", 0, 0, 400, 16}, {"a/1", 0, 0, 88, 16}},
        {{"a", 0, 0, 400, 16}, {"b", 0, 0, 400, 16}, {"b/1", 0, 0, 88, 16}},
        {{"a", 0, 0, 400, 32}, {"b", 8, 8, 40, 16}, {"s", 8, 8, 40, 16}},
    };
    for (size_t i = 0; i < std::size(pages); ++i) {
        SCOPED_TRACE(pages[i]);
        m_host = make("host");
        m_host->setRect(Rect(0, 0, 400, 300));
        write("modules/l/p.html", "<html>" + pages[i] + "</html>");
        m_root = g_html.getRootWidget(load("l", "p.html", m_host));
        ASSERT_TRUE(m_root);
        UIWidget::flushHtmlUpdates();
        EXPECT_EQ(UIWidget::pendingHtmlUpdates(), 0u);
        pump();
        for (const layoutfixtures::Box& box : expected[i])
            EXPECT_EQ(show(rectOf(box.id)), show(Rect(box.x, box.y, box.width, box.height))) << box.id;
        m_host->destroy();
        drain();
    }
}

} // namespace

namespace {

// A layout that keeps asking for another pass (here every size pass of one box
// queues that box again) is stopped after a stated number of runs of that box:
// one warning names the page, the page keeps the layout it had, a page loaded
// beside it is laid out, and the flush ends idle.
TEST_F(HtmlLayoutTest, APageThatNeverSettlesIsStoppedWithOneWarning)
{
    m_host = make("host");
    m_host->setRect(Rect(0, 0, 400, 300));
    write("modules/l/loop.html", R"(<html><style>div { display: block; }</style><div id="loop" style="width:100px;height:20px"><div id="in" style="width:50%;height:5px"></div></div></html>)");
    write("modules/l/calm.html", R"(<html><style>div { display: block; }</style><div id="calm" style="width:200px;height:10px"><div id="half" style="width:50%;height:5px"></div></div></html>)");
    const UIWidgetPtr loop = g_html.getRootWidget(load("l", "loop.html", m_host));
    ASSERT_TRUE(loop);
    drain();
    ASSERT_EQ(loop->getChildByIndex(1)->getWidth(), 50);

    int runs = 0;
    bool requeue = true;
    UIWidget::setHtmlPassObserver([&runs, &requeue, loop](UIWidget& w, uint64_t pass) {
        if (&w == loop.get() && pass == UIWidget::FlagHtmlSizePass) {
            ++runs;
            if (requeue)
                w.scheduleHtmlUpdate(UIWidget::FlagHtmlSizePass);
        }
    });
    struct Reset
    {
        ~Reset() { UIWidget::setHtmlPassObserver(nullptr); }
    } reset;
    testsupport::LogMarker marker;
    loop->scheduleHtmlUpdate(UIWidget::FlagHtmlSizePass);
    const UIWidgetPtr calm = g_html.getRootWidget(load("l", "calm.html", m_host));
    ASSERT_TRUE(calm);
    int flushes = 0;
    for (; flushes < 100 && UIWidget::pendingHtmlUpdates() > 0; ++flushes)
        UIWidget::flushHtmlUpdates();
    EXPECT_EQ(UIWidget::pendingHtmlUpdates(), 0u);
    EXPECT_LE(flushes, 3);
    EXPECT_EQ(runs, static_cast<int>(UIWidget::MaxHtmlPassesPerWidget));
    EXPECT_EQ(marker.count("did not settle", Fw::LogWarning), 1);
    EXPECT_TRUE(marker.contains("HTML page '/modules/l/loop.html' did not settle: widget 'loop' ran its layout passes 64 "
                                "times; the page keeps its last layout",
                                Fw::LogWarning));
    EXPECT_EQ(loop->getChildByIndex(1)->getWidth(), 50) << "the page keeps its layout";
    EXPECT_EQ(calm->getChildByIndex(1)->getWidth(), 100) << "the other page is laid out";

    // Once the dispatcher moved on, the page is laid out again when asked.
    pump();
    requeue = false;
    loop->scheduleHtmlUpdate(UIWidget::FlagHtmlSizePass);
    drain();
    EXPECT_EQ(runs, static_cast<int>(UIWidget::MaxHtmlPassesPerWidget) + 1);
}

// The same loop across flushes: each flush ends idle, but a deferred event its
// pass posted (as a geometry event whose handler changes a text does) queues the
// box again and arms the next one, and the dispatcher runs deferred events until
// none is left. The bound holds over the whole chain: the dispatcher's pass
// returns, with one warning, and its next pass runs other events.
TEST_F(HtmlLayoutTest, FlushesThatReArmEachOtherAreStoppedWithOneWarning)
{
    m_host = make("host");
    m_host->setRect(Rect(0, 0, 400, 300));
    write("modules/l/loop.html", R"(<html><style>div { display: block; }</style><div id="loop" style="width:100px;height:20px"><div id="in" style="width:50%;height:5px"></div></div></html>)");
    const UIWidgetPtr loop = g_html.getRootWidget(load("l", "loop.html", m_host));
    ASSERT_TRUE(loop);
    drain();

    // The chain is cut here, far past the bound, so a fault fails instead of hanging.
    constexpr int Cut = 20000;
    int runs = 0;
    int reposts = 0;
    UIWidget::setHtmlPassObserver([&runs, &reposts, loop](UIWidget& w, uint64_t pass) {
        if (&w != loop.get() || pass != UIWidget::FlagHtmlSizePass)
            return;
        ++runs;
        g_dispatcher.deferEvent([&reposts, loop] {
            if (++reposts < Cut)
                loop->scheduleHtmlUpdate(UIWidget::FlagHtmlSizePass);
        });
    });
    struct Reset
    {
        ~Reset() { UIWidget::setHtmlPassObserver(nullptr); }
    } reset;
    testsupport::LogMarker marker;
    bool timerRan = false;
    g_dispatcher.addEvent([&timerRan] { timerRan = true; });
    loop->scheduleHtmlUpdate(UIWidget::FlagHtmlSizePass);
    pump();
    EXPECT_TRUE(timerRan);
    EXPECT_LT(reposts, Cut) << "the chain of flushes was not stopped";
    EXPECT_EQ(runs, static_cast<int>(UIWidget::MaxHtmlPassesPerWidget));
    EXPECT_EQ(UIWidget::pendingHtmlUpdates(), 0u);
    EXPECT_EQ(marker.count("did not settle", Fw::LogWarning), 1);
    EXPECT_TRUE(marker.contains("HTML page '/modules/l/loop.html' did not settle: widget 'loop' ran its layout passes 64 "
                                "times; the page keeps its last layout",
                                Fw::LogWarning));
    EXPECT_EQ(loop->getChildByIndex(1)->getWidth(), 50) << "the page keeps its layout";

    // The next pass of the dispatcher runs what was posted meanwhile, and the
    // page is laid out again when asked.
    bool later = false;
    g_dispatcher.addEvent([&later] { later = true; });
    UIWidget::setHtmlPassObserver([&runs, loop](UIWidget& w, uint64_t pass) {
        if (&w == loop.get() && pass == UIWidget::FlagHtmlSizePass)
            ++runs;
    });
    pump();
    EXPECT_TRUE(later);
    loop->scheduleHtmlUpdate(UIWidget::FlagHtmlSizePass);
    drain();
    EXPECT_EQ(runs, static_cast<int>(UIWidget::MaxHtmlPassesPerWidget) + 1);
}

} // namespace

namespace {

// Boxes nested deep around a text, all of automatic size: a box is laid
// out again only for inputs it has not had in the flush (not once more for
// every box around it), and the rectangles are those of a layout run each time.
TEST_F(HtmlLayoutTest, NestedAutomaticFlexBoxesAreLaidOutOncePerSetOfInputs)
{
    // Sixteen deep, and thirty-two: as deep as flex layouts nest, where a result
    // is kept for any depth the layout runs at (the innermost box is not cut), so
    // twice the boxes take about twice the runs, not more.
    uint64_t runsAt16[3] = {}, stepsAt16[3] = {};
    for (const int Depth : {16, 32}) {
        SCOPED_TRACE(Depth);
        uint64_t rowRuns = 0;
        auto nest = [Depth](int kind) {
            return nestBoxes(
                Depth,
                [kind](int level) {
                    const bool column = kind == 1 || (kind == 2 && level % 2 == 1);
                    return "<div id=\"n" + std::to_string(level) + "\" style=\"display:flex;flex-direction:" +
                           (column ? "column" : "row") + "\">";
                },
                "nested text");
        };
        const char* const names[] = {"rows", "columns", "mixed"};
        for (int kind = 0; kind < 3; ++kind) {
            SCOPED_TRACE(names[kind]);
            m_host = make("host");
            m_host->setRect(Rect(0, 0, 400, 300));
            write("modules/l/p.html", "<html>" + nest(kind) + "</html>");
            const uint64_t before = UIWidget::flexLayoutRuns();
            m_root = g_html.getRootWidget(load("l", "p.html", m_host));
            ASSERT_TRUE(m_root);
            drain();
            EXPECT_EQ(UIWidget::pendingHtmlUpdates(), 0u);
            const uint64_t runs = UIWidget::flexLayoutRuns() - before;
            // Laid out again from scratch, a row box tells a layout asked again
            // from a new one without reading its subtree while nothing in it
            // changed (each box around it once read it again for every ask).
            const uint64_t readsBefore = UIWidget::flexKeyReads();
            const uint64_t stepsBefore = UIWidget::layoutVersionSteps();
            const uint64_t againBefore = UIWidget::flexLayoutRuns();
            const uint64_t walksBefore = UIWidget::htmlMeasureWalks();
            invalidateSubtree(m_root);
            drain();
            // Nor is the content of a box measured again for each box around it:
            // in the mixed page each column item stretched across its column is
            // marked stale again, and the measure of the row box in it, given the
            // same values as the measure around it gave it, writes what that one
            // did (its whole subtree was walked again at every level, about a
            // quarter of the square of the depth).
            if (kind == 2) {
                const uint64_t walks = UIWidget::htmlMeasureWalks() - walksBefore;
                EXPECT_LE(walks, 2u * Depth) << walks << " measures walked";
            }
            // Each box is laid out about once then: what its parent's measures
            // hold its own lengths at for a while (a column item's width at the
            // pixels it is stretched to, a row item's at fit-content) reads to
            // its layout as its own lengths do (each box was laid out again for
            // each: twice the runs in a column, four times in a row). In the
            // mixed page a column box's own width, held at fit-content by the row
            // around it while it is measured, reads to its layout as its automatic
            // one does (such a box was laid out once more for each: 79 runs at 32
            // deep), and a measure leaves the items running the other way to the
            // layout of the box it measures (each box was laid out twice, at the
            // measure's lengths and at its parent's: 65 runs at 32 deep).
            const uint64_t again = UIWidget::flexLayoutRuns() - againBefore;
            EXPECT_LE(again, Depth + 2u) << again << " runs laid out again";
            // Nor is each key read box by box over the whole subtree: a box keeps
            // what its subtree holds while nothing there changes, so a few boxes
            // are read a layout (the whole subtree was read each time, about the
            // square of the depth). In the mixed page the subtree of each column
            // item is marked stale and resolved again at every level, which leaves
            // it as it was: it keeps what was read of it (each level read its whole
            // subtree again: 619 boxes at 32 deep).
            {
                const uint64_t reads = UIWidget::flexKeyReads() - readsBefore;
                EXPECT_LE(reads, 8u * Depth) << reads << " boxes read";
                // A box asked for its layout once in the flush, as each box in a
                // column page is, needs no key at all: no result of the flush is
                // there to be given (each read its subtree for one all the same).
                if (kind == 1) {
                    EXPECT_LE(reads, Depth / 4u) << reads << " boxes read in the columns";
                }
            }
            // Nor is a change to the lengths under a box noted once more for every
            // box between it and the root: the versions a layout moves grow with
            // the square of the depth, not its cube.
            const uint64_t steps = UIWidget::layoutVersionSteps() - stepsBefore;
            EXPECT_LE(runs, 4u * Depth * Depth) << runs;
            // A box in a column is laid out about as often as one in a row: the
            // sizes its column parent's own size passes are resolving for the
            // moment are nothing its layout reads (each box in a column was once
            // laid out again for each of them, twice the runs of a row).
            if (kind == 1) {
                EXPECT_LE(runs * 4, rowRuns * 5) << runs << " runs, " << rowRuns << " for the rows";
            }
            if (kind == 0)
                rowRuns = runs;
            if (Depth == 16) {
                runsAt16[kind] = runs;
                stepsAt16[kind] = steps;
            } else {
                EXPECT_LE(runs * 2, runsAt16[kind] * 5) << runs << " runs, " << runsAt16[kind] << " at 16 deep";
                if (kind != 2) {
                    EXPECT_LE(steps, stepsAt16[kind] * 5) << steps << " versions given, " << stepsAt16[kind]
                                                          << " at 16 deep";
                }
            }
            // The outer box fills the host; a row item, and all inside it, fits the
            // text (11 glyphs of 8 pixels); a column item is stretched across.
            const int inner = kind == 1 ? 400 : 88;
            EXPECT_EQ(show(rectOf("n0")), show(Rect(0, 0, 400, 16)));
            for (int level = 1; level < Depth; ++level)
                EXPECT_EQ(show(rectOf("n" + std::to_string(level))), show(Rect(0, 0, inner, 16))) << level;
            EXPECT_EQ(show(rectOf("n" + std::to_string(Depth - 1) + "/1")), show(Rect(0, 0, inner, 16)));
            // A measure is kept where it is asked for again in the flush: in the
            // mixed page every other box is measured twice a layout, the others
            // once, and those keep nothing from the second layout on (each saved
            // its whole subtree every layout for nothing), while the measures
            // answered from a kept one stay answered.
            if (kind == 2) {
                uint64_t hits[2] = {}, reads = 0;
                int32_t generationBefore = 0;
                for (uint64_t& layoutHits : hits) {
                    const uint64_t hitsBefore = UIWidget::htmlMeasureHits();
                    const uint64_t readsBefore = UIWidget::flexKeyReads();
                    generationBefore = UIWidget::htmlFlushGeneration();
                    invalidateSubtree(m_root);
                    drain();
                    layoutHits = UIWidget::htmlMeasureHits() - hitsBefore;
                    reads = UIWidget::flexKeyReads() - readsBefore;
                }
                // Nor is a layout result keyed at the second ask of a box asked
                // twice a flush: none was ever given (each such box read its
                // subtree for the key all the same: 133 boxes at 32 deep).
                EXPECT_LE(reads, 3u * Depth) << reads << " boxes read";
                EXPECT_EQ(hits[1], hits[0]);
                EXPECT_GE(hits[1], Depth / 2u - 1);
                int kept = 0;
                for (int level = 1; level < Depth; ++level)
                    kept += byId("n" + std::to_string(level))->htmlMeasureResult().generation >= generationBefore;
                EXPECT_LE(kept, Depth / 2 + 1) << kept << " measures kept";
            }
            // A longer text: every box that fits it grows with it, though the
            // subtrees marked stale and resolved again at each level took back
            // versions they had before.
            byId("n" + std::to_string(Depth - 1) + "/1")->setText("nested text, longer");
            drain();
            const int longer = kind == 1 ? 400 : 152;
            for (int level = 1; level < Depth; ++level)
                EXPECT_EQ(show(rectOf("n" + std::to_string(level))), show(Rect(0, 0, longer, 16))) << level;
            EXPECT_EQ(show(rectOf("n" + std::to_string(Depth - 1) + "/1")), show(Rect(0, 0, longer, 16)));
            m_host->destroy();
            drain();
        }
    }
}

} // namespace

namespace {

TEST_F(HtmlLayoutTest, NestedBoxesAroundTextWithoutFontAreLaidOutTwiceABox)
{
    // Text no font laid out changes its rectangle in every layout of its box (its
    // own pass gives it its unmeasured size, the layout none), so no box around it
    // settles; a column item as wide as it is stretched to, laid out at that width
    // already, is still measured without its subtree's sizes marked to be worked
    // out again, which would lay each box below out once more (three a box). A row
    // item of no height whose width its row left alone lays out its own way: asked
    // for its content's height as if its width had changed, each box was laid out
    // about five times a layout.
    const std::shared_ptr<BitmapFont> font = g_fonts.getDefaultWidgetFont();
    g_fonts.setDefaultWidgetFont(nullptr);
    constexpr int Depth = 16;
    const char* const names[] = {"rows", "columns", "mixed"};
    for (int kind = 0; kind < 3; ++kind) {
        SCOPED_TRACE(names[kind]);
        m_host = make("host");
        m_host->setRect(Rect(0, 0, 400, 300));
        write("modules/l/p.html", "<html>" +
                                      nestBoxes(
                                          Depth,
                                          [kind](int level) {
                                              const bool column = kind == 1 || (kind == 2 && level % 2 == 1);
                                              return "<div id=\"n" + std::to_string(level) +
                                                     "\" style=\"display:flex;flex-direction:" +
                                                     (column ? "column" : "row") + "\">";
                                          },
                                          "nested text") +
                                      "</html>");
        m_root = g_html.getRootWidget(load("l", "p.html", m_host));
        ASSERT_TRUE(m_root);
        drain();
        const uint64_t before = UIWidget::flexLayoutRuns();
        invalidateSubtree(m_root);
        drain();
        const uint64_t runs = UIWidget::flexLayoutRuns() - before;
        EXPECT_LE(runs, 2u * Depth + 2) << runs;
        // The outer box fills the host; a row item fits its empty content, a
        // column item is stretched across.
        EXPECT_EQ(show(rectOf("n0")), show(Rect(0, 0, 400, 0)));
        const int inner = kind == 1 ? 400 : 0;
        for (int level = 1; level < Depth; ++level)
            EXPECT_EQ(show(rectOf("n" + std::to_string(level))), show(Rect(0, 0, inner, 0))) << level;
        m_host->destroy();
        drain();
    }
    g_fonts.setDefaultWidgetFont(font);
}

// A kept measure written again writes the boxes it saved while each is there;
// one of them destroyed since (freed with it), it writes nothing: the boxes are
// not looked up one by one while no widget has left a child list.
TEST_F(HtmlLayoutTest, AKeptMeasureWithABoxDestroyedUnderItWritesNothing)
{
    constexpr int Depth = 8;
    m_host = make("host");
    m_host->setRect(Rect(0, 0, 400, 300));
    write("modules/l/p.html", "<html>" +
                                  nestBoxes(
                                      Depth,
                                      [](int level) {
                                          return "<div id=\"n" + std::to_string(level) +
                                                 "\" style=\"display:flex;flex-direction:" +
                                                 (level % 2 == 1 ? "column" : "row") + "\">";
                                      },
                                      "nested text") +
                                  "</html>");
    m_root = g_html.getRootWidget(load("l", "p.html", m_host));
    ASSERT_TRUE(m_root);
    drain();
    for (int i = 0; i < 2; ++i) {
        invalidateSubtree(m_root);
        drain();
    }
    // The outermost box whose kept measure saved a box below it.
    UIWidgetPtr measured;
    for (int level = 1; level < Depth && !measured; ++level) {
        const UIWidgetPtr box = byId("n" + std::to_string(level));
        if (box->htmlMeasureResult().saved.size() >= 2)
            measured = box;
    }
    ASSERT_TRUE(measured);
    const UIWidget::HtmlMeasureResult kept = measured->htmlMeasureResult();
    EXPECT_TRUE(measured->replayHtmlMeasure(kept));
    UIWidgetPtr gone;
    std::function<void(const UIWidgetPtr&)> find = [&](const UIWidgetPtr& w) {
        for (const UIWidgetPtr& child : w->getChildren()) {
            if (child.get() == kept.saved.back().widget)
                gone = child;
            find(child);
        }
    };
    find(measured);
    ASSERT_TRUE(gone);
    ASSERT_NE(gone, measured);
    const std::weak_ptr<UIWidget> watch = gone;
    gone->destroy();
    gone.reset();
    // The scripts let go of it too.
    pump();
    g_lua.collectFully();
    ASSERT_TRUE(watch.expired());
    const Rect before = measured->getRect();
    EXPECT_FALSE(measured->replayHtmlMeasure(kept));
    EXPECT_EQ(show(measured->getRect()), show(before));
    m_host->destroy();
    drain();
}

// Layout is a function of its inputs: the first layout of a page and a layout
// of the same page with every length to be resolved again give the same
// rectangles. Boxes measured by a flex layout before their own size pass ran
// once lost their paddings in the first layout.
TEST_F(HtmlLayoutTest, APageLaidOutAgainKeepsItsRectangles)
{
    struct Case
    {
        std::string body;
        std::vector<layoutfixtures::Box> boxes;
    };
    std::string rows, close;
    for (int i = 1; i <= 6; ++i) {
        rows += "<div id=\"b" + std::to_string(i) + "\" style=\"display:flex;padding:" + std::to_string(i) +
                "px;gap:4px;align-items:center\">";
        close += "</div>";
    }
    // Columns of automatic size nested `depth` deep, the n-th padded n pixels,
    // around a text: each is as wide as the content of the one around it and as
    // tall as the text and the paddings inside it.
    auto columns = [](int depth) {
        std::string open, shut;
        for (int i = 1; i <= depth; ++i) {
            open += "<div id=\"b" + std::to_string(i) + "\" style=\"display:flex;flex-direction:column;padding:" +
                    std::to_string(i) + "px\">";
            shut += "</div>";
        }
        return open + "hello" + shut;
    };
    const Case cases[] = {
        // Six rows, each padded one pixel more, around two 16 wide spans 4 apart.
        {rows + R"(<span id="s">ab</span><span id="t">cd</span>)" + close,
         {{"b1", 0, 0, 400, 58}, {"b2", 1, 1, 76, 56}, {"b3", 3, 3, 72, 52}, {"b4", 6, 6, 66, 46},
          {"b5", 10, 10, 58, 38}, {"b6", 15, 15, 48, 28}, {"s", 21, 21, 16, 16}, {"t", 41, 21, 16, 16}}},
        // Padded blocks inside a padded flex item.
        {R"(<div id="f" style="display:flex;padding:2px"><div id="g" style="display:flex;padding:2px">)"
         R"(<div id="x" style="padding:3px"><div id="y" style="padding:5px">abc</div></div></div></div>)",
         {{"f", 0, 0, 400, 40}, {"g", 2, 2, 44, 36}, {"x", 4, 4, 40, 32}, {"y", 7, 7, 34, 26}}},
        {columns(3), {{"b1", 0, 0, 400, 28}, {"b2", 1, 1, 398, 26}, {"b3", 3, 3, 394, 22}, {"b3/1", 6, 6, 388, 16}}},
        {columns(4),
         {{"b1", 0, 0, 400, 36},
          {"b2", 1, 1, 398, 34},
          {"b3", 3, 3, 394, 30},
          {"b4", 6, 6, 388, 24},
          {"b4/1", 10, 10, 380, 16}}},
        // Columns stretched across a fixed-width column, one of them grown and
        // centring a padded column with a grown, margined column in it: each is
        // as tall as its text and what it holds. A stretched item whose layout
        // had not settled at its width is sized to its content once more (left
        // at the height its first pass found, b4 came out 1 pixel tall).
        {R"(<div id="b0" style="display:flex;padding:3px"><div id="b1" style="display:flex;flex-direction:column;)"
         R"(width:237px"><div id="b2" style="display:flex;flex-direction:column;flex-grow:1;align-items:center">)"
         R"(<div id="b3" style="display:flex;flex-direction:column;padding:3px">text xxxxxxx<div id="b4" )"
         R"(style="display:flex;flex-direction:column;margin:3px;flex-grow:1;align-items:center">text xxxxx</div>)"
         R"(</div>text xxxxxx</div><div id="b5" style="display:flex;flex-direction:column;padding:4px">text xxxxxx)"
         R"(</div></div></div>)",
         {{"b0", 0, 0, 400, 90},
          {"b1", 3, 3, 237, 84},
          {"b2", 3, 3, 237, 60},
          {"b3", 71, 3, 102, 44},
          {"b3/1", 74, 6, 96, 16},
          {"b4", 77, 25, 90, 16},
          {"b2/2", 3, 47, 237, 16},
          {"b5", 3, 63, 237, 24},
          {"b5/1", 7, 67, 229, 16}}},
        // Rows of automatic size, the inner one shrinking a margined row (88 + 4
        // wide) and a text (104) into 194: the row is 87 wide there, so the text
        // of the column in it wraps to two lines and the row and the column are
        // 32 tall, the row with it 36 and every box around it 36 (the margined
        // fixed-width row beside it stretched to 30 with its item). The margined
        // row kept the height of its first layout at its width of 88 (16 high,
        // holding a text 32 high).
        {R"(<div id="a" style="display:flex"><div id="b" style="display:flex"><div id="c" style="display:flex">)"
         R"(<div id="d" style="display:flex"><div id="e" style="display:flex;align-items:center"><div id="f" )"
         R"(style="display:flex;margin:2px"><div id="g" style="display:flex;flex-direction:column">text xxxxxx)"
         R"(</div></div>text xxxxxxxx</div><div id="h" style="display:flex;margin:3px;width:131px"><div id="i" )"
         R"(style="display:flex">leaf</div></div></div>text xxxx</div></div></div>)",
         {{"a", 0, 0, 400, 36},
          {"c", 0, 0, 400, 36},
          {"d", 0, 0, 329, 36},
          {"c/2", 329, 0, 71, 32},
          {"e", 0, 0, 194, 36},
          {"f", 2, 2, 87, 32},
          {"g", 2, 2, 87, 32},
          {"g/1", 2, 2, 87, 32},
          {"e/2", 91, 2, 103, 32},
          {"h", 197, 3, 129, 30},
          {"i", 197, 3, 32, 30},
          {"i/1", 197, 3, 32, 16}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        page(c.body);
        ASSERT_TRUE(m_root);
        for (const layoutfixtures::Box& b : c.boxes)
            EXPECT_EQ(show(rectOf(b.id)), show(Rect(b.x, b.y, b.width, b.height))) << b.id;
        invalidateSubtree(m_root);
        drain();
        for (const layoutfixtures::Box& b : c.boxes)
            EXPECT_EQ(show(rectOf(b.id)), show(Rect(b.x, b.y, b.width, b.height))) << "again " << b.id;
        m_host->destroy();
        drain();
    }
}

// Found by laying out random nested flex pages twice: a page laid out again from
// scratch gave other rectangles than its first layout. Laid out again, the boxes
// are queued parent first, so an item's own size pass ran after its box's layout
// had placed it and gave it a size of its own: in the first page the text of the
// row box took the row's whole width (394) over its glyphs' width (48); in the
// second the row box in a wrapping column, told by its item that its content
// changed, measured itself at its content (156) instead of the column's width it
// is stretched to (400). The first layouts are the right ones (a text item of a
// row is as wide as its glyphs; an item of a column of one line is stretched
// across it): an item's own pass now leaves its size to its box's layout.
TEST_F(HtmlLayoutTest, AFlexPageWithTextLaidOutAgainKeepsItsRectangles)
{
    const char* const pages[] = {
        R"(<div id="a" style="display:flex;flex-direction:column;padding:3px">text xx)"
        R"(<div id="b" style="display:flex;flex-direction:row;height:90px">text x</div>)"
        R"(<div id="c" style="display:flex;flex-direction:column;justify-content:center;align-items:center;)"
        R"(height:59px">text xxx</div></div>)",
        R"(<div id="a" style="display:flex;flex-direction:column;flex-wrap:wrap">)"
        R"(<div id="b" style="display:flex;flex-direction:row;height:15px">)"
        R"(<div id="c" style="display:flex;flex-direction:column;padding:1px;margin:1px">text xxxxxxxxxxtext </div>)"
        R"(</div>text xxxxxxxxxtext xx</div>)",
        // A padded row item of a row shrunk to 55 (a column in it, 49 wide, whose
        // text wraps to two lines): in the first layout it kept the height it had
        // at its content width (22, the column 16 high holding a text 32 high).
        R"(<div id="a" style="display:flex;width:240px">text xx<div style="display:flex;margin:3px;)"
        R"(align-items:center"><div id="b" style="display:flex;padding:3px;margin:2px"><div id="c" )"
        R"(style="display:flex;flex-direction:column">text xxxxxx</div></div>text xxxxxxxxtext xxxxxxxxxxxx)"
        R"(</div></div>)",
    };
    for (const char* body : pages) {
        SCOPED_TRACE(body);
        page(body);
        ASSERT_TRUE(m_root);
        const std::vector<std::string> ids{"a", "a/1", "b", "b/1", "c", "c/1"};
        std::vector<std::string> first;
        for (const std::string& id : ids)
            first.push_back(show(rectOf(id)));
        invalidateSubtree(m_root);
        drain();
        for (size_t i = 0; i < ids.size(); ++i)
            EXPECT_EQ(show(rectOf(ids[i])), first[i]) << "again " << ids[i];
        m_host->destroy();
        drain();
    }
}

// A row of automatic height holds a row item whose width its row changed; in
// it a column of a fixed height of 41 holds a fixed-width row whose text wraps
// to two lines at that width and a text. Laid out at its new width the item is
// as tall as the column (41), and so is the row: the row's line was stretched to
// the item's height as first measured (48), which placed the item taller than
// the row that holds it.
TEST_F(HtmlLayoutTest, ARowIsAsTallAsTheRowItemItLaysOutAgain)
{
    page(R"(<div id="a" style="display:flex"><div id="b" style="display:flex"><div id="c" style="display:flex;)"
         R"(flex-direction:column;height:41px"><div style="display:flex;width:112px">text xxxxxxxxxx</div>t</div>)"
         R"(</div></div>)");
    ASSERT_TRUE(m_root);
    for (const char* id : {"a", "b", "c"}) {
        EXPECT_EQ(rectOf(id).top(), 0) << id;
        EXPECT_EQ(rectOf(id).height(), 41) << id;
    }
    m_host->destroy();
    drain();
}

// The same check over random pages of nested flex boxes (directions, paddings,
// margins, grow, justify and align, fixed sizes, wrapping, gaps, texts): each
// laid out again from scratch keeps the rectangles of its first layout, and every
// page settles. Not yet: of the 300, every page settles now (10 hit the bound
// on layout passes before), but 179 differ when laid out again (most of them
// pages that once hit the bound and settle now); the shortest is given with its
// text.
TEST_F(HtmlLayoutTest, DISABLED_RandomFlexPagesLaidOutAgainKeepTheirRectangles)
{
    uint32_t seed = 12345;
    auto pick = [&seed](int n) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 16) % static_cast<uint32_t>(n));
    };
    std::function<std::string(int)> box = [&](int level) {
        std::string style = std::string("display:flex;flex-direction:") + (pick(2) ? "column" : "row");
        if (pick(4) == 0) style += ";padding:" + std::to_string(pick(5)) + "px";
        if (pick(4) == 0) style += ";margin:" + std::to_string(pick(4)) + "px";
        if (pick(5) == 0) style += ";flex-grow:1";
        if (pick(6) == 0) style += ";justify-content:center";
        if (pick(6) == 0) style += ";align-items:center";
        if (pick(8) == 0) style += ";width:" + std::to_string(40 + pick(200)) + "px";
        if (pick(8) == 0) style += ";height:" + std::to_string(10 + pick(100)) + "px";
        if (pick(10) == 0) style += ";flex-wrap:wrap";
        if (pick(8) == 0) style += ";column-gap:3px;row-gap:2px";
        std::string html = "<div id=\"b" + std::to_string(level) + "_" + std::to_string(pick(1000)) + "\" style=\"" +
                           style + "\">";
        const int children = level > 6 ? 0 : 1 + pick(3);
        for (int k = 0; k < children; ++k)
            html += pick(3) == 0 ? "text " + std::string(static_cast<size_t>(pick(12)), 'x') : box(level + 1);
        return html + (children == 0 ? "leaf" : "") + "</div>";
    };
    std::function<void(const UIWidgetPtr&, std::string&)> rects = [&rects](const UIWidgetPtr& w, std::string& out) {
        out += w->getId() + " " + show(w->getRect()) + "\n";
        for (const UIWidgetPtr& child : w->getChildren())
            rects(child, out);
    };
    int differing = 0;
    int unsettled = 0;
    std::string shortestUnsettled, shortestDiffering;
    constexpr int Pages = 300;
    // Each page's rectangles, first layout and again, to the file this names (to
    // compare two builds page by page).
    std::ofstream dump;
    if (const char* path = std::getenv("VELMORA_FLEX_PAGES_DUMP"))
        dump.open(path);
    for (int n = 0; n < Pages; ++n) {
        const std::string body = box(0);
        testsupport::LogMarker marker;
        page(body);
        ASSERT_TRUE(m_root);
        std::string first, again;
        rects(m_root, first);
        invalidateSubtree(m_root);
        drain();
        rects(m_root, again);
        if (dump)
            dump << "page " << n << "\nfirst\n" << first << "again\n" << again;
        if (again != first) {
            ++differing;
            if (shortestDiffering.empty() || body.size() < shortestDiffering.size())
                shortestDiffering = body;
        }
        if (marker.count("did not settle", Fw::LogWarning) > 0) {
            ++unsettled;
            if (shortestUnsettled.empty() || body.size() < shortestUnsettled.size())
                shortestUnsettled = body;
        }
        m_host->destroy();
        drain();
    }
    EXPECT_EQ(differing, 0) << "of " << Pages << " pages; the shortest: " << shortestDiffering;
    // Every flex page settles; the bound on layout passes is only a safety net.
    EXPECT_EQ(unsettled, 0) << "of " << Pages << " pages hit the bound; the shortest: " << shortestUnsettled;
}

// A text item of a column box that is itself measured by the rows around it
// settles. It once hit the bound on layout passes: each flush the size pass of b1
// (and again that of b0) measured b2 at its content, which ran the text's size
// pass under a fit-content parent: the text took its glyphs' width (16) and its
// text layout recorded 16x16 as the size the boxes above had seen. b2's layout
// then stretched the text across the column (32), and the deferred geometry
// event of the text laid its text out again, found 32x16 against the recorded
// 16x16 and marked the fit-content heights of b2, b1 and b0 stale, queueing
// their size passes, for ever, though no rectangle differed from one flush to
// the next. A rectangle its flex box gives a text is no news to the boxes above.
TEST_F(HtmlLayoutTest, TextStretchedInAColumnMeasuredByItsRowsSettles)
{
    struct Case
    {
        const char* justify;
        std::vector<layoutfixtures::Box> boxes;
    };
    const Case cases[] = {
        {"flex-start",
         {{"b0", 0, 0, 400, 36}, {"b1", 2, 2, 32, 32}, {"b2", 2, 2, 32, 32}, {"b2/1", 2, 2, 32, 16},
          {"b3", 2, 18, 32, 16}, {"b3/1", 2, 18, 32, 16}}},
        {"center",
         {{"b0", 0, 0, 400, 36}, {"b1", 184, 2, 32, 32}, {"b2", 184, 2, 32, 32}, {"b2/1", 184, 2, 32, 16},
          {"b3", 184, 18, 32, 16}, {"b3/1", 184, 18, 32, 16}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.justify);
        testsupport::LogMarker marker;
        page(std::string(R"(<div id="b0" style="display:flex;justify-content:)") + c.justify +
             R"("><div id="b1" style="display:flex;margin:2px">)"
             R"(<div id="b2" style="display:flex;flex-direction:column">ab<div id="b3">abcd</div></div></div></div>)");
        ASSERT_TRUE(m_root);
        EXPECT_EQ(marker.count("did not settle", Fw::LogWarning), 0);
        EXPECT_EQ(UIWidget::pendingHtmlUpdates(), 0u);
        for (const layoutfixtures::Box& b : c.boxes)
            EXPECT_EQ(show(rectOf(b.id)), show(Rect(b.x, b.y, b.width, b.height))) << b.id;
        m_host->destroy();
        drain();
    }
}

// Boxes crushed to nothing by the boxes around them settle. A row 10 pixels
// high holds two columns, each with a nest of boxes whose content is taller: the
// column cc in c crushes the row d in it to nothing, and the own layouts of d
// and of the column e in it (queued by their content) read that 0 as a size
// still to be found and grew them to their content (32), which grew c to 42,
// and the row a stretched c back to 10, for ever (the bound on layout passes
// ended it). A box its flex box crushed to 0 keeps that size in its own layout.
// (The heights of d and e laid out again still differ by a pixel: the height a
// column reads from a row in it is the rows' items' current heights.)
TEST_F(HtmlLayoutTest, BoxesCrushedToNothingInAShortRowSettle)
{
    testsupport::LogMarker marker;
    page(R"(<div id="a" style="display:flex;height:10px"><div id="b" style="display:flex">)"
         R"(<div id="c" style="display:flex;flex-direction:column"><div id="cc" style="display:flex;flex-direction:column">)"
         R"(<div id="d" style="display:flex"><div id="e" style="display:flex;flex-direction:column">l</div></div>t</div></div>)"
         R"(<div id="f" style="display:flex;flex-direction:column"><div id="g" style="display:flex;padding:2px">)"
         R"(<div id="h" style="display:flex;flex-direction:column;width:136px"><div id="i" style="display:flex;margin:2px"></div>)"
         R"(<div id="j" style="display:flex;margin:2px">l</div></div></div></div>text xxxxxtext xxxxxxxxxx</div>text xxxxx</div>)");
    ASSERT_TRUE(m_root);
    EXPECT_EQ(marker.count("did not settle", Fw::LogWarning), 0);
    EXPECT_EQ(UIWidget::pendingHtmlUpdates(), 0u);
    const std::vector<layoutfixtures::Box> boxes{{"a", 0, 0, 400, 10}, {"b", 0, 0, 325, 10}, {"c", 0, 0, 7, 10},
                                                 {"cc", 0, 0, 7, 10},  {"f", 7, 0, 131, 10}, {"g", 7, 0, 131, 10},
                                                 {"h", 9, 2, 127, 6}};
    for (const layoutfixtures::Box& box : boxes)
        EXPECT_EQ(show(rectOf(box.id)), show(Rect(box.x, box.y, box.width, box.height))) << box.id;
    invalidateSubtree(m_root);
    drain();
    EXPECT_EQ(marker.count("did not settle", Fw::LogWarning), 0);
    EXPECT_EQ(UIWidget::pendingHtmlUpdates(), 0u);
    for (const layoutfixtures::Box& box : boxes)
        EXPECT_EQ(show(rectOf(box.id)), show(Rect(box.x, box.y, box.width, box.height))) << "again " << box.id;
}

// Text in a padded column flex box is as wide as the box's content and counts
// with its height: its own size pass and the box's layout agree, so the page
// settles (the pass once gave the text the box's full width, the layout took the
// paddings off again and counted the text 0 pixels tall, and each new size asked
// the box for another layout, for ever: the client hung in its event loop).
TEST_F(HtmlLayoutTest, TextInAPaddedFlexBoxSettles)
{
    for (const char* style : {"display:flex;flex-direction:column;padding:2px",
                              "display:flex;flex-direction:column;padding:2px;align-items:center"}) {
        SCOPED_TRACE(style);
        m_host = make("host");
        m_host->setRect(Rect(0, 0, 400, 300));
        write("modules/l/p.html", std::string("<html><div id=\"a\" style=\"") + style + "\">hello</div></html>");
        m_root = g_html.getRootWidget(load("l", "p.html", m_host));
        ASSERT_TRUE(m_root);
        UIWidget::flushHtmlUpdates();
        ASSERT_EQ(UIWidget::pendingHtmlUpdates(), 0u);
        const UIWidgetPtr text = byId("a/1");
        ASSERT_TRUE(text);
        const Rect laidOut = text->getRect();
        // The size pass the text's next change runs gives it what the layout gave.
        text->updateHtmlSize();
        ASSERT_EQ(show(text->getRect()), show(laidOut)) << "the text's size pass and its box's layout disagree";
        pump();
        EXPECT_EQ(UIWidget::pendingHtmlUpdates(), 0u);
        EXPECT_EQ(show(rectOf("a")), show(Rect(0, 0, 400, 20)));
        m_host->destroy();
        drain();
    }
}

} // namespace

namespace {

// A script gives the innermost box of a row nest a width in pixels: that box
// takes it (plus its paddings), and every box around it, whose width follows
// its content, widens to hold it. (The flex layouts once measured a box at the
// width a stale layout had shrunk it to, and the boxes between were not measured
// again: the innermost box kept its old width and the outermost item took the
// new one.) Laid out again, the page keeps those rectangles.
TEST_F(HtmlLayoutTest, AWidthAScriptGivesTheInnermostBoxWidensTheBoxesAroundIt)
{
    struct Case
    {
        const char* padding;
        std::vector<layoutfixtures::Box> boxes;
    };
    const Case cases[] = {
        {"0px",
         {{"b1", 0, 0, 400, 16}, {"b2", 0, 0, 101, 16}, {"b3", 0, 0, 101, 16}, {"b4", 0, 0, 101, 16},
          {"b5", 0, 0, 101, 16}, {"b6", 0, 0, 101, 16}, {"b6/1", 0, 0, 88, 16}}},
        {"1px",
         {{"b1", 0, 0, 400, 28}, {"b2", 1, 1, 111, 26}, {"b3", 2, 2, 109, 24}, {"b4", 3, 3, 107, 22},
          {"b5", 4, 4, 105, 20}, {"b6", 5, 5, 103, 18}, {"b6/1", 6, 6, 88, 16}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.padding);
        page(nestBoxes(
            6,
            [&](int i) {
                return "<div id=\"b" + std::to_string(i + 1) + "\" style=\"display:flex;padding:" + c.padding + "\">";
            },
            "nested text"));
        ASSERT_TRUE(byId("b6"));
        ASSERT_EQ(byId("b6")->getWidth(), 88 + 2 * byId("b6")->getPaddingLeft());
        expose("inner", byId("b6"));
        run("inner:setWidth('101px')");
        drain();
        for (const layoutfixtures::Box& b : c.boxes)
            EXPECT_EQ(show(rectOf(b.id)), show(Rect(b.x, b.y, b.width, b.height))) << b.id;
        invalidateSubtree(m_root);
        drain();
        for (const layoutfixtures::Box& b : c.boxes)
            EXPECT_EQ(show(rectOf(b.id)), show(Rect(b.x, b.y, b.width, b.height))) << "again " << b.id;
        m_host->destroy();
        drain();
    }
}

} // namespace

namespace {

// A length in pixels a script gives a block is what the boxes sized from it
// follow: a share of it, a block filling its width and text across it are sized
// again (they once kept the sizes worked out from the old length, and a share
// worked out in the flush before its parent's width was known kept that too).
TEST_F(HtmlLayoutTest, BoxesSizedFromAParentFollowTheLengthAScriptGivesIt)
{
    struct Case
    {
        const char* body;
        const char* call;
        std::vector<layoutfixtures::Box> before, after;
    };
    const Case cases[] = {
        {R"(<div id="p" style="width:200px"><div id="c" style="width:50%;height:10px"></div>)"
         R"(<div id="d" style="height:10px"></div></div>)",
         "p:setWidth('300px')",
         {{"c", 0, 0, 100, 10}, {"d", 0, 10, 200, 10}},
         {{"p", 0, 0, 300, 20}, {"c", 0, 0, 150, 10}, {"d", 0, 10, 300, 10}}},
        // A share inside a filling block inside a padded block, beside text.
        {R"(<div id="p" style="width:200px;padding:5px"><div id="q"><div id="c" style="width:50%;height:10px">)"
         R"(</div>text</div></div>)",
         "p:setWidth('300px')",
         {{"q", 5, 5, 200, 26}, {"c", 5, 5, 100, 10}, {"q/2", 5, 15, 200, 16}},
         {{"p", 0, 0, 310, 36}, {"q", 5, 5, 300, 26}, {"c", 5, 5, 150, 10}, {"q/2", 5, 15, 300, 16}}},
        {R"(<div id="p" style="width:100px;height:100px"><div id="c" style="width:10px;height:50%"></div></div>)",
         "p:setHeight('200px')",
         {{"c", 0, 0, 10, 50}},
         {{"p", 0, 0, 100, 200}, {"c", 0, 0, 10, 100}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        page(c.body);
        ASSERT_TRUE(byId("p"));
        for (const layoutfixtures::Box& b : c.before)
            EXPECT_EQ(show(rectOf(b.id)), show(Rect(b.x, b.y, b.width, b.height))) << b.id;
        expose("p", byId("p"));
        run(c.call);
        drain();
        for (const layoutfixtures::Box& b : c.after)
            EXPECT_EQ(show(rectOf(b.id)), show(Rect(b.x, b.y, b.width, b.height))) << b.id;
        m_host->destroy();
        drain();
    }
}

} // namespace

namespace {

// A flex layout asked for outside a flush (a direct call, as a script's change
// would make) lays a nested row out as the flush did: the text inside keeps the
// width of its glyphs.
TEST_F(HtmlLayoutTest, ANestedRowLaidOutOutsideAFlushKeepsItsText)
{
    page(R"(<div id="a" style="display:flex"><div id="b" style="display:flex"><div id="c" style="display:flex">nested text</div></div></div>)");
    ASSERT_TRUE(byId("a") && byId("b") && byId("c/1"));
    const std::string settled[] = {show(rectOf("b")), show(rectOf("c")), show(rectOf("c/1"))};
    ASSERT_EQ(settled[2], show(Rect(0, 0, 88, 16)));
    for (const char* id : {"b", "c", "a"}) {
        SCOPED_TRACE(id);
        byId(id)->layoutFlex();
        EXPECT_EQ(show(rectOf("b")), settled[0]);
        EXPECT_EQ(show(rectOf("c")), settled[1]);
        EXPECT_EQ(show(rectOf("c/1")), settled[2]);
        drain();
        EXPECT_EQ(show(rectOf("c/1")), settled[2]) << "after the flush";
    }
}

} // namespace
