// The widget side of pages: CSS lengths and setters, overflow's scroll bar, the
// deferred pass flush, and the DOM operations scripts call on page widgets.
#include <stdexcept>

#include <gtest/gtest.h>

#include "core/stdext/string.h"
#include "graphics/bitmapfont.h"
#include "graphics/texture.h"
#include "htmldocumenttest.h"
#include "support/logmarker.h"

namespace {

// Drives widgets that carry an HtmlNode and watches the size and position passes their setters ask
// for. A setter or scheduleHtmlUpdate queues the widget, a flush runs the queued passes, and the
// observer installed by SetUp writes each one to m_passes. Most tests therefore follow one order:
// build the widgets, drain the passes that building caused, clear m_passes, make one change, drain
// again and look at what was recorded. The queue, the observer and the flush generation are static
// to UIWidget, so they outlive a test's widgets and have to be reset between tests. The last tests
// load real pages and change their content through widgets and Lua.
class HtmlWidgetTest : public HtmlDocumentTest
{
protected:
    // The scroll bar style has to exist before a test sets overflow to scroll. The queue is
    // drained before the observer goes in, so m_passes starts without passes left from the set-up.
    void SetUp() override
    {
        HtmlDocumentTest::SetUp();
        g_ui.importStyleFromQXML(node("VerticalScrollBar < UIWidget\n"));
        drain();
        UIWidget::setHtmlPassObserver([this](UIWidget& widget, uint64_t pass) {
            m_passes.push_back({&widget, pass, UIWidget::htmlFlushGeneration()});
        });
    }

    // The observer goes first: it refers to this fixture, and some tests leave one behind that
    // refers to their own locals, which are gone by now. Draining with it still in place would
    // call into them.
    void TearDown() override
    {
        UIWidget::setHtmlPassObserver(nullptr);
        drain();
        HtmlDocumentTest::TearDown();
    }

    // Flushes by hand until the queue is empty, because one flush may leave entries behind, then
    // pumps so that a flush already posted does not run in the middle of a later step. It does not
    // return while an observer queues a widget again on every pass.
    static void drain()
    {
        while (UIWidget::pendingHtmlUpdates() > 0)
            UIWidget::flushHtmlUpdates();
        pump();
    }

    // A widget that counts as built from a page. Its style names a height, so its
    // position pass asks no size pass for a height no style set.
    UIWidgetPtr onHtml(const std::string& id, const UIWidgetPtr& parent = nullptr)
    {
        const UIWidgetPtr widget = make(id, parent);
        auto node = std::make_shared<HtmlNode>();
        node->inlineStyle["height"] = "0px";
        widget->setHtmlNode(node);
        return widget;
    }

    struct Pass
    {
        // Serves as an identity only: tests compare the address and do not follow it, so an entry
        // may outlast its widget.
        UIWidget* widget;
        uint64_t pass;
        // The flush generation read during the pass. Equal numbers mean the same flush; tests that
        // do not look at it store 0.
        int32_t generation;
    };
    std::vector<Pass> m_passes;
};

constexpr uint64_t SizePass = UIWidget::FlagHtmlSizePass;
constexpr uint64_t PositionPass = UIWidget::FlagHtmlPositionPass;

TEST_F(HtmlWidgetTest, CssLengthsByUnit)
{
    // Here value is the number with the paddings added when the length is fixed, and computed is
    // the number without them. So "120px" gives computed 120 and value 128, and "12.5px" rounds to
    // 13 and gives 21. A percentage keeps its plain 50 and has computed -1. Text without a number,
    // as "wide", counts as 0 pixels, which leaves the paddings, 8.
    struct Case
    {
        const char* text;
        DisplayType display;
        uint8_t unit;
        int32_t value;
        int32_t computed;
        int rectWidth; // -1: not set
        bool sizePass;
    };
    // A page widget with left and right padding 4 (fixed widths include them).
    const Case cases[] = {
        {"120px", DisplayType::Inline, 2, 128, 120, 128, false},
        {" 2EM ", DisplayType::Inline, 3, 10, 2, 10, false},
        {"10", DisplayType::Inline, 2, 18, 10, 18, false},
        {"wide", DisplayType::Inline, 2, 8, 0, 8, false},
        {"12.5px", DisplayType::Inline, 2, 21, 13, 21, false},
        {"50%", DisplayType::Inline, 4, 50, -1, -1, false},
        {"50%", DisplayType::Block, 4, 50, -1, -1, true},
        {"auto", DisplayType::Block, 0, 0, -1, -1, true},
        {"auto", DisplayType::Inline, 1, 0, -1, -1, true},
        {"fit-content", DisplayType::Block, 1, 0, -1, -1, true},
    };
    const UIWidgetPtr parent = onHtml("parent");
    for (const Case& c : cases) {
        const UIWidgetPtr widget = onHtml("w", parent);
        // Paddings come before the width, since a fixed width takes them in when it is set.
        widget->setPaddingValues(0, 4, 0, 4);
        widget->setDisplayType(c.display);
        // Padding and display changes may queue passes of their own. They are run and forgotten
        // here, so that a size pass found below comes from setWidth.
        drain();
        m_passes.clear();
        widget->setWidth(c.text);
        const CssLength& width = widget->getCssWidth();
        EXPECT_EQ(width.unit, c.unit) << c.text;
        EXPECT_EQ(width.value, c.value) << c.text;
        EXPECT_EQ(width.computed, c.computed) << c.text;
        // Read before the drain: a fixed width reaches the rect in setWidth itself, without
        // waiting for a pass.
        if (c.rectWidth >= 0) {
            EXPECT_EQ(widget->getWidth(), c.rectWidth) << c.text;
        }
        drain();
        const bool sized = std::any_of(m_passes.begin(), m_passes.end(),
                                       [&](const Pass& p) { return p.widget == widget.get() && p.pass == SizePass; });
        EXPECT_EQ(sized, c.sizePass) << c.text;
        // The declaration is kept on the node.
        std::string stored = c.text;
        // The node keeps the text trimmed and in lower case, so " 2EM " is stored as "2em".
        stdext::trim(stored);
        stdext::tolower(stored);
        EXPECT_EQ(widget->getHtmlNode()->styles["styles"]["width"].value, stored);
        // The next case starts with a parent that has no other child.
        widget->destroy();
    }
}

// Without a node the paddings stay out of the width: 120px gives 120, where a page widget with the
// same paddings gets 128. Nothing is queued either, which is checked before the page widgets below
// are made, as those may queue passes.
TEST_F(HtmlWidgetTest, PlainWidgetsTakeLengthsWithoutPaddingsOrPasses)
{
    const UIWidgetPtr widget = make("plain");
    widget->setPaddingValues(0, 4, 0, 4);
    widget->setWidth("120px");
    widget->setHeight("auto");
    EXPECT_EQ(widget->getWidth(), 120);
    EXPECT_EQ(widget->getCssHeight().unit, 1);
    EXPECT_EQ(UIWidget::pendingHtmlUpdates(), 0u);
    // Absolute position turns an auto width into fit-content.
    const UIWidgetPtr absolute = onHtml("abs", onHtml("p"));
    absolute->setDisplayType(DisplayType::Block);
    absolute->setPositionType(PositionType::Absolute);
    absolute->setWidth("auto");
    EXPECT_EQ(absolute->getCssWidth().unit, 1);
}

TEST_F(HtmlWidgetTest, OffsetsLineHeightAndFlexValues)
{
    const UIWidgetPtr widget = onHtml("w");
    widget->setCssOffset("top", "12px");
    // Side names are matched by case: "Top" is ignored, so inset 0 keeps the 12 set above.
    widget->setCssOffset("Top", "99px");
    widget->setCssOffset("left", "auto");
    EXPECT_EQ(widget->getInset(0).unit, 2);
    EXPECT_EQ(widget->getInset(0).value, 12);
    EXPECT_EQ(widget->getInset(3).unit, 0);
    widget->setLineHeight(std::string(" 1.5EM "));
    EXPECT_EQ(widget->getLineHeight().unit, 3);
    // 1.5 is rounded to 2, while the unit stays em.
    EXPECT_EQ(widget->getLineHeight().computed, 2);

    // Negative gaps and shrink factors end at 0, and so does a grow factor as tiny as 0.0000005,
    // so layout does not have to deal with them.
    widget->setGap(-3, 5);
    EXPECT_EQ(widget->getFlexStyle().rowGap, 0);
    EXPECT_EQ(widget->getFlexStyle().columnGap, 5);
    widget->setFlexGrow(0.0000005f);
    EXPECT_EQ(widget->getFlexStyle().grow, 0.0f);
    widget->setFlexShrink(-2.0f);
    EXPECT_EQ(widget->getFlexStyle().shrink, 0.0f);
    // A copy taken before the change: it must still read 0 once the widget's own grow is 2.
    const FlexStyle before = widget->getFlexStyle();
    widget->setFlexGrow(2.0f);
    EXPECT_EQ(widget->getFlexStyle().grow, 2.0f);
    EXPECT_EQ(before.grow, 0.0f);
    widget->setFlexBasis({2, 50.0f});
    EXPECT_EQ(widget->getFlexStyle().basis, (FlexBasis{2, 50.0f}));
}

TEST_F(HtmlWidgetTest, StyleKeysReachTheSetters)
{
    const UIWidgetPtr parent = onHtml("parent");
    const UIWidgetPtr widget = onHtml("w", parent);
    widget->setPaddingValues(0, 3, 0, 3);
    widget->setWidth("20px");
    // Overflow, offsets, line height, flex values and position all arrive through one merged style
    // here, and must be cleaned up as in the direct calls: 5PX is read as 5 and the gap of -4
    // becomes 0.
    widget->mergeStyle(node("x < UIWidget\n  overflow: scroll\n  top: 5PX\n  line-height: 3\n  flex-grow: 2\n"
                            "  gap: -4\n  position: absolute\n"));
    EXPECT_EQ(widget->getOverflow(), OverflowType::Scroll);
    // The second child is the scroll bar, which overflow: scroll adds beside the widget and not
    // inside it.
    EXPECT_EQ(parent->getChildren().size(), 2u);
    EXPECT_EQ(widget->getInset(0).value, 5);
    EXPECT_EQ(widget->getLineHeight().computed, 3);
    EXPECT_EQ(widget->getFlexStyle().grow, 2.0f);
    EXPECT_EQ(widget->getFlexStyle().rowGap, 0);
    // Going absolute applies the width again without adding the paddings twice.
    EXPECT_EQ(widget->getWidth(), 26);
    EXPECT_EQ(widget->getCssWidth().value, 26);
}

TEST_F(HtmlWidgetTest, PageTextListenersHitNonAsciiSpansUpToTheirEdges)
{
    write("modules/d/t.html", "<html><p style=\"events: text-click text-hover\">x</p></html>");
    const uint32_t id = load("d", "t.html", make("host"));
    const UIWidgetPtr p = g_html.getRootWidget(id);
    ASSERT_TRUE(p);
    // The events listed in the style attribute become listeners on the widget, without any script.
    EXPECT_TRUE(p->hasEventListener(EventTextClick));
    EXPECT_TRUE(p->hasEventListener(EventTextHover));

    // A font of 6x10 cells for every byte from 32 up, bytes above 127 included.
    auto font = std::make_shared<BitmapFont>("cells");
    font->setGlyphHeight(10);
    font->setGlyphSpacing(Size(0, 0));
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
    for (int c = 32; c < 256; ++c)
        font->setGlyph(static_cast<uint8_t>(c), Rect(0, 0, 6, 10), Size(6, 10), Point(0, 0), 6);
    font->setTexture(std::make_shared<Texture>());
    p->setFontPtr(font);
    p->setTextAlign(Fw::AlignTopLeft);
    p->setRect(Rect(0, 0, 300, 40));
    // "a " fills two cells, so the span starts at x 12. Each accented letter is two bytes and so
    // two cells: 2 + 1 + 2 cells make 30 pixels, columns 12 to 41. The tags themselves take no
    // room. The letter t may follow the escape directly because it is not a hex digit.
    p->setText("a [text-event]\xc3\xa9t\xc3\xa9[/text-event]", true);
    p->updateText();
    p->updateTextHitAreas();
    ASSERT_EQ(p->getTextEventAreas().size(), 1u);
    // Five bytes of 6 pixels from x 12: the last pixel column is 41, the last row 9.
    EXPECT_EQ(p->getTextByPos(Point(41, 9)), "\xc3\xa9t\xc3\xa9");
    EXPECT_EQ(p->getTextByPos(Point(12, 0)), "\xc3\xa9t\xc3\xa9");
    EXPECT_EQ(p->getTextByPos(Point(42, 9)), "");
    EXPECT_EQ(p->getTextByPos(Point(41, 10)), "");
}

TEST_F(HtmlWidgetTest, TextFontAndMarginChangesAskForTheSizePass)
{
    const UIWidgetPtr parent = onHtml("parent");
    parent->setDisplayType(DisplayType::Flex);
    parent->setHeight("fit-content");
    const UIWidgetPtr child = onHtml("child", parent);
    const UIWidgetPtr plain = make("plain", parent);
    drain();
    // Counts the size passes of one widget since m_passes was last cleared.
    const auto sized = [this](const UIWidgetPtr& widget) {
        return std::count_if(m_passes.begin(), m_passes.end(),
                             [&](const Pass& p) { return p.widget == widget.get() && p.pass == SizePass; });
    };

    m_passes.clear();
    child->setText("hello");
    drain();
    EXPECT_EQ(sized(child), 1);
    EXPECT_GE(sized(parent), 1) << "the fit-content parent follows its content";
    EXPECT_EQ(child->getDrawText(), "hello") << "the size pass lays the text out";

    m_passes.clear();
    child->setMarginLeft(3);
    // This widget has no node: its margin change must not add a second pass for its sibling.
    plain->setMarginLeft(3);
    drain();
    EXPECT_EQ(sized(child), 1);
    EXPECT_EQ(UIWidget::pendingHtmlUpdates(), 0u);
    // Not drained before the clear, so the count of 0 below also covers whatever the change to
    // absolute queued.
    child->setPositionType(PositionType::Absolute);
    m_passes.clear();
    child->setMargin(2);
    drain();
    EXPECT_EQ(sized(child), 0) << "absolute widgets leave the flex line";
}

TEST_F(HtmlWidgetTest, DisplayHidesShowsAndSchedulesOnce)
{
    const UIWidgetPtr widget = onHtml("w");
    widget->setDisplay(DisplayType::None);
    EXPECT_FALSE(widget->isVisible());
    drain();
    m_passes.clear();
    widget->setDisplay(DisplayType::Block);
    // The same display a second time adds nothing: a single position pass runs for both calls.
    widget->setDisplay(DisplayType::Block);
    EXPECT_TRUE(widget->isVisible());
    drain();
    ASSERT_EQ(m_passes.size(), 1u);
    EXPECT_EQ(m_passes[0].pass, PositionPass);
}

TEST_F(HtmlWidgetTest, OverflowClipsAndKeepsAtMostOneScrollBar)
{
    const UIWidgetPtr parent = onHtml("parent");
    const UIWidgetPtr widget = onHtml("box", parent);
    // A new widget reports Hidden yet does not clip. Clipping starts only when overflow is set, as
    // the next step shows, so the reported value alone does not tell whether content is cut off.
    EXPECT_EQ(widget->getOverflow(), OverflowType::Hidden);
    EXPECT_FALSE(widget->isClipping());
    widget->setOverflow("HiDDen");
    EXPECT_TRUE(widget->isClipping());
    widget->setOverflow("auto");
    EXPECT_FALSE(widget->isClipping());

    widget->setOverflow("scroll");
    // Setting scroll twice must not attach a second bar; the parent then holds the box and one
    // bar.
    widget->setOverflow("scroll");
    ASSERT_EQ(parent->getChildren().size(), 2u);
    const UIWidgetPtr bar = parent->getChildren()[1];
    EXPECT_EQ(widget->getHtmlScrollBar().lock(), bar);
    EXPECT_FALSE(bar->isInHtmlFlow());
    // While overflow is scroll, a request to stop clipping has no effect.
    widget->setClipping(false);
    EXPECT_TRUE(widget->isClipping());

    // Leaving scroll takes the bar away; coming back attaches one again.
    widget->setOverflow("visible");
    // The local pointer keeps the bar object alive, so its destroyed state can still be read after
    // it has left the parent.
    EXPECT_TRUE(bar->isDestroyed());
    EXPECT_EQ(parent->getChildren().size(), 1u);
    widget->setOverflow("scroll");
    widget->setOverflow("hidden");
    widget->setOverflow("scroll");
    EXPECT_EQ(parent->getChildren().size(), 2u);
}

TEST_F(HtmlWidgetTest, OneEntryPerWidgetSizeBeforePosition)
{
    const UIWidgetPtr plain = make("plain");
    // A widget without a node is never queued, whatever passes are asked for.
    plain->scheduleHtmlUpdate(SizePass | PositionPass);
    EXPECT_EQ(UIWidget::pendingHtmlUpdates(), 0u);

    const UIWidgetPtr widget = onHtml("w", onHtml("parent"));
    drain();
    m_passes.clear();
    widget->setDisplay(DisplayType::Block);
    widget->setDisplay(DisplayType::Flex);
    widget->setWidth("50%");
    widget->scheduleHtmlUpdate(0x1);
    // Several requests share one entry, with the passes wanted kept as flags on the widget. The
    // request for 0x1 adds no pass to the two that run below.
    EXPECT_EQ(UIWidget::pendingHtmlUpdates(), 1u);
    EXPECT_TRUE(widget->hasFlag(SizePass));
    EXPECT_TRUE(widget->hasFlag(PositionPass));
    pump();
    ASSERT_EQ(m_passes.size(), 2u);
    // Size runs first although setDisplay asked for the position pass before setWidth asked for
    // the size pass.
    EXPECT_EQ(m_passes[0].pass, SizePass);
    EXPECT_EQ(m_passes[1].pass, PositionPass);
    EXPECT_FALSE(widget->hasFlag(SizePass | PositionPass));
}

TEST_F(HtmlWidgetTest, PassesThatQueueOthersRunInTheNextSweepOfTheSameFlush)
{
    const UIWidgetPtr parent = onHtml("parent");
    const UIWidgetPtr child = onHtml("child", parent);
    const UIWidgetPtr doomed = onHtml("doomed", parent);
    drain();
    m_passes.clear();
    // Replaces the observer of the fixture, so it has to fill m_passes itself. It queues the child
    // while the parent's pass is running, which is the case under test.
    UIWidget::setHtmlPassObserver([&](UIWidget& widget, uint64_t pass) {
        m_passes.push_back({&widget, pass, UIWidget::htmlFlushGeneration()});
        if (&widget == parent.get())
            child->scheduleHtmlUpdate(SizePass);
    });
    parent->scheduleHtmlUpdate(SizePass);
    doomed->scheduleHtmlUpdate(SizePass);
    // Destroyed while its entry is already queued: the flush has to skip it.
    doomed->destroy();
    UIWidget::flushHtmlUpdates();
    // Removing doomed also places the child left again; the destroyed widget has
    // no pass, and the size pass the parent's queued runs in the same flush.
    ASSERT_GE(m_passes.size(), 2u);
    EXPECT_EQ(m_passes[0].widget, parent.get());
    bool childSized = false;
    for (const auto& pass : m_passes) {
        EXPECT_NE(pass.widget, doomed.get());
        // One generation throughout shows that the child's pass did not wait for another flush.
        EXPECT_EQ(pass.generation, m_passes[0].generation);
        childSized = childSized || (pass.widget == child.get() && (pass.pass & SizePass) != 0);
    }
    EXPECT_TRUE(childSized);
    EXPECT_EQ(UIWidget::pendingHtmlUpdates(), 0u);
}

TEST_F(HtmlWidgetTest, AFlushHandles2048EntriesThenPostsItselfAgain)
{
    std::vector<UIWidgetPtr> widgets;
    for (int i = 0; i < 3000; ++i) {
        // Made directly, without a parent or siblings, so that no other widget's layout adds to
        // the 3000 entries.
        widgets.push_back(std::make_shared<UIWidget>());
        widgets.back()->setHtmlNode(std::make_shared<HtmlNode>());
        widgets.back()->scheduleHtmlUpdate(PositionPass);
    }
    EXPECT_EQ(UIWidget::pendingHtmlUpdates(), 3000u);
    // The first pass queues one more widget: it waits behind the rest of the sweep.
    const UIWidgetPtr late = std::make_shared<UIWidget>();
    late->setHtmlNode(std::make_shared<HtmlNode>());
    UIWidget::setHtmlPassObserver([&](UIWidget& widget, uint64_t pass) {
        m_passes.push_back({&widget, pass, UIWidget::htmlFlushGeneration()});
        if (&widget == widgets.front().get())
            late->scheduleHtmlUpdate(PositionPass);
    });
    // Read before the flush, this is the number the first flush runs under; the counter moves on
    // when a flush ends.
    const int32_t generation = UIWidget::htmlFlushGeneration();
    pump();
    // The first flush handles entries 0 to 2047. The second takes the other 952 and the late one,
    // 953 together, which makes 3001 passes and moves the generation on by two.
    ASSERT_EQ(m_passes.size(), 3001u);
    EXPECT_EQ(m_passes[2047].generation, generation);
    EXPECT_EQ(m_passes[2048].generation, generation + 1);
    EXPECT_EQ(m_passes.back().generation, generation + 1);
    for (size_t i = 0; i < widgets.size(); ++i)
        ASSERT_EQ(m_passes[i].widget, widgets[i].get()) << "in the order queued, at " << i;
    EXPECT_EQ(m_passes.back().widget, late.get());
    EXPECT_EQ(UIWidget::htmlFlushGeneration(), generation + 2);
    EXPECT_EQ(UIWidget::pendingHtmlUpdates(), 0u);
    UIWidget::setHtmlPassObserver(nullptr);
}

TEST_F(HtmlWidgetTest, AWidgetThatKeepsQueueingItselfStopsAfter48Sweeps)
{
    const UIWidgetPtr widget = onHtml("loop");
    drain();
    m_passes.clear();
    UIWidget::setHtmlPassObserver([&](UIWidget& w, uint64_t pass) {
        m_passes.push_back({&w, pass, 0});
        w.scheduleHtmlUpdate(SizePass);
    });
    widget->scheduleHtmlUpdate(SizePass);
    // One direct flush and not drain, which would go on for as long as the observer fills the
    // queue. Each sweep runs the single entry and the pass queues it for the next one, so 48
    // sweeps give 48 passes and leave one entry waiting.
    UIWidget::flushHtmlUpdates();
    EXPECT_EQ(m_passes.size(), 48u);
    EXPECT_EQ(UIWidget::pendingHtmlUpdates(), 1u);
    // With the observer gone the entry left over no longer queues itself, and the drain in
    // TearDown can finish.
    UIWidget::setHtmlPassObserver(nullptr);
}

TEST_F(HtmlWidgetTest, AThrowingPassIsLoggedAndTheFlushGoesOn)
{
    const UIWidgetPtr first = onHtml("first");
    const UIWidgetPtr second = onHtml("second");
    drain();
    m_passes.clear();
    UIWidget::setHtmlPassObserver([&](UIWidget& widget, uint64_t pass) {
        m_passes.push_back({&widget, pass, 0});
        // An exception from the observer stands in for a pass that fails.
        if (&widget == first.get())
            throw std::runtime_error("broken pass");
    });
    testsupport::LogMarker log;
    first->scheduleHtmlUpdate(SizePass | PositionPass);
    second->scheduleHtmlUpdate(PositionPass);
    pump();
    // Two passes and not three: the failed size pass of the first widget also ends its turn, so
    // its position pass does not run, while the second widget still gets its own.
    ASSERT_EQ(m_passes.size(), 2u);
    EXPECT_EQ(m_passes[1].widget, second.get());
    EXPECT_EQ(log.count("broken pass", Fw::LogError), 1);
    // The flush is idle again: a new request arms it.
    m_passes.clear();
    second->scheduleHtmlUpdate(PositionPass);
    pump();
    EXPECT_EQ(m_passes.size(), 1u);
}

TEST_F(HtmlWidgetTest, FitContentWalkReappliesTheOutermostAncestor)
{
    const UIWidgetPtr grand = onHtml("grand");
    const UIWidgetPtr parent = onHtml("parent", grand);
    const UIWidgetPtr child = onHtml("child", parent);
    grand->setDisplayType(DisplayType::Block);
    grand->setWidth("fit-content");
    // The fixed width between the two does not stop the walk: a change in the child still has the
    // fit-content grandparent sized again, once, and the parent itself is left out.
    parent->setWidth("100px");
    drain();
    m_passes.clear();
    child->setWidth("10px");
    drain();
    int grandSized = 0;
    int parentSized = 0;
    for (const Pass& p : m_passes) {
        // The conditional binds more loosely than && and ==, so this adds 1 only when both
        // comparisons hold.
        grandSized += p.widget == grand.get() && p.pass == SizePass ? 1 : 0;
        parentSized += p.widget == parent.get() && p.pass == SizePass ? 1 : 0;
    }
    EXPECT_EQ(grandSized, 1);
    EXPECT_EQ(parentSized, 0);
    EXPECT_EQ(grand->getCssWidth().flag, 1);
}

TEST_F(HtmlWidgetTest, DomOperationsQueryAddAndRemoveContent)
{
    write("modules/d/page.html", "<html><ul id=list><li class=i>a</li><!--c--><li class=i>b</li></ul></html>");
    const uint32_t id = load("d", "page.html", make("host"));
    const UIWidgetPtr list = g_html.getRootWidget(id);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->getId(), "list");

    // Only nodes with widgets are answered (not the comment), in match order.
    const std::vector<UIWidgetPtr> items = list->querySelectorAll(":nodes");
    // Two li and the text node inside each. The list itself is not part of its own answer.
    ASSERT_EQ(items.size(), 4u);
    for (const UIWidgetPtr& item : items)
        EXPECT_TRUE(item && item->isOnHtml());
    EXPECT_EQ(list->querySelector(".i"), list->getChildren()[0]);
    EXPECT_EQ(list->querySelector(".none"), nullptr);

    // A node inserted under the list gives the list a fresh html id.
    const std::string listId = list->getHtmlId();
    const UIWidgetPtr first = list->prepend("<li class=p>first</li>");
    EXPECT_NE(list->getHtmlId(), listId);
    EXPECT_EQ(list->getId(), "list");
    const UIWidgetPtr last = list->append("<li class=e>last</li>");
    // Positions count from 1, so 2 puts the new item at index 1, behind the prepended one. The
    // order is then first, second, a, b, last.
    const UIWidgetPtr second = list->insert(2, "<li class=s>second</li>");
    ASSERT_TRUE(first && last && second);
    const UIWidgetList& children = list->getChildren();
    ASSERT_EQ(children.size(), 5u);
    EXPECT_EQ(children[0], first);
    EXPECT_EQ(children[1], second);
    EXPECT_EQ(children[4], last);
    EXPECT_EQ(list->getHtmlNode()->children[1], second->getHtmlNode());
    // The insert position is set back to -1 after use; a leftover one could steer a later child to
    // the wrong place.
    EXPECT_EQ(list->getHtmlInsertIndex(), -1);

    EXPECT_EQ(list->remove(".none"), 0u);
    EXPECT_EQ(list->remove(".i"), 2u);
    // The reference follows the live list: first, second and last remain of the five.
    EXPECT_EQ(children.size(), 3u);
    EXPECT_TRUE(list->querySelectorAll(".i").empty());

    const UIWidgetPtr replaced = list->html("<li class=n>new</li>");
    ASSERT_TRUE(replaced);
    ASSERT_EQ(list->getChildren().size(), 1u);
    EXPECT_EQ(list->querySelector("li"), replaced);
    // Replacing the content destroys the old widgets, even those a caller still holds.
    EXPECT_TRUE(first->isDestroyed());

    // A widget not on a page answers empty, but html still clears it.
    const UIWidgetPtr plain = make("plain");
    make("kid", plain);
    EXPECT_TRUE(plain->querySelectorAll("*").empty());
    EXPECT_EQ(plain->append("<p>x</p>"), nullptr);
    EXPECT_EQ(plain->remove("*"), 0u);
    EXPECT_EQ(plain->html("<p>x</p>"), nullptr);
    EXPECT_TRUE(plain->getChildren().empty());
}

TEST_F(HtmlWidgetTest, ScriptsReachTheDomOperations)
{
    write("modules/d/page.html", "<html><div id=box><p>a</p></div></html>");
    const uint32_t id = load("d", "page.html", make("host"));
    expose("box", g_html.getRootWidget(id));
    run(R"(
added = box:append('<span class="x">s</span>')
count = #box:querySelectorAll('p, span')
removed = box:remove('p')
)");
    // A widget returned to Lua is a usable object, and a query without a match arrives there as
    // nil. The sub call takes the first five characters, the prefix of generated html ids.
    EXPECT_TRUE(eval<bool>("added ~= nil and added:getHtmlId():sub(1, 5) == 'html_'"));
    EXPECT_EQ(eval<int>("count"), 2);
    EXPECT_EQ(eval<int>("removed"), 1);
    EXPECT_TRUE(eval<bool>("box:querySelector('p') == nil"));
}

} // namespace
