// The size pass of the HTML layout and the subtree helpers it measures with:
// content measurement in normal flow, percent and fill sizes down a subtree, the
// widest fixed width, and whether an inline box shares its line.
#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <vector>

#include "graphics/bitmapfont.h"
#include "html/htmllayout.h"
#include "html/htmlnode.h"
#include "ui/uiwidget.h"

namespace {

constexpr uint8_t UnitAuto = 0;
constexpr uint8_t UnitFitContent = 1;
constexpr uint8_t UnitPx = 2;
constexpr uint8_t UnitPercent = 4;
constexpr int MaxFixedWidthDepth = 32;
constexpr int MaxMeasureDepth = 256;
constexpr int MaxMeasureWalks = 4;
// Flushes in which the measures of a widget found to lay out or size what it
// measures are not kept by their values.
constexpr int32_t KeyingPause = 16;

int32_t generation() { return UIWidget::htmlFlushGeneration(); }

// Stale: to be resolved again and not yet resolved in this flush.
bool stale(const CssLength& d) { return d.flag != 0 && d.extra != generation(); }
bool staleMeasured(const CssLength& d)
{
    return stale(d) && (d.unit == UnitAuto || d.unit == UnitFitContent || d.unit == UnitPercent);
}
CssLength resolved(CssLength d, int pixels)
{
    d.computed = pixels;
    d.extra = generation();
    d.flag = 0;
    return d;
}
void record(UIWidget& w, bool width, int pixels)
{
    w.setCssRecord(width, resolved(width ? w.getCssWidth() : w.getCssHeight(), pixels));
}

// Marks both lengths resolved; a record that already was is left untouched.
void clearStaleMarks(UIWidget& w)
{
    for (const bool width : {true, false}) {
        CssLength d = width ? w.getCssWidth() : w.getCssHeight();
        d.flag = 0;
        w.setCssRecord(width, d);
    }
}

void setWidthKeepingCorner(UIWidget& w, int width)
{
    Rect rect = w.getRect();
    rect.setWidth(width);
    w.setRect(rect);
}
void setHeightKeepingCorner(UIWidget& w, int height)
{
    Rect rect = w.getRect();
    rect.setHeight(height);
    w.setRect(rect);
}

int contentWidthOf(const UIWidget& w) { return std::max(0, w.getWidth() - w.getPaddingLeft() - w.getPaddingRight()); }
int contentHeightOf(const UIWidget& w)
{
    return std::max(0, w.getHeight() - w.getPaddingTop() - w.getPaddingBottom());
}
int positive(int v) { return std::max(0, v); }

bool isRowFlex(const UIWidget& w) { return w.getFlexStyle().direction <= 1; }

// What a length no style set holds (one holding anything else was set).
bool mayBeUnset(const CssLength& d) { return d.unit == UnitPx && d.value == 0 && d.flag == 0; }

} // namespace

namespace htmllayout {

bool isUnsetLength(const UIWidget& w, bool width)
{
    const CssLength& d = width ? w.getCssWidth() : w.getCssHeight();
    // The pixels it computed to do not tell: a widget whose font sized it to its
    // (empty) text has a computed height without any style having set one.
    if (!mayBeUnset(d) || !w.getHtmlNode())
        return false;
    return w.getHtmlNode()->getStyle(width ? "width" : "height").empty();
}

void normalizeUnsetLength(UIWidget& w, bool width)
{
    if (!htmllayout::isUnsetLength(w, width))
        return;
    CssLength d = width ? w.getCssWidth() : w.getCssHeight();
    const DisplayType display = w.getDisplay();
    const bool fill = width && w.getPositionType() != PositionType::Absolute &&
                      (display == DisplayType::Block || display == DisplayType::Flex ||
                       display == DisplayType::Grid || display == DisplayType::ListItem);
    d.unit = fill ? UnitAuto : UnitFitContent;
    d.value = 0;
    d.computed = -1;
    d.flag = 1;
    d.extra = 0;
    w.setCssRecord(width, d);
    // The unit changed for good.
    w.noteLayoutChange();
}

int32_t roundPixels(double value)
{
    const double r = std::round(value);
    if (!std::isfinite(r) || r < std::numeric_limits<int32_t>::min() || r > std::numeric_limits<int32_t>::max())
        return 0;
    return static_cast<int32_t>(r);
}

bool hasInlineFlowSibling(const UIWidget& w)
{
    const UIWidgetPtr parent = w.getParent();
    if (!parent || !isInlineLevel(w))
        return false;
    for (const UIWidgetPtr& child : parent->getChildren())
        if (child.get() != &w && takesPartInFlow(*child) && floatSide(*child) == 0 && isInlineLevel(*child))
            return true;
    return false;
}

int measureFixedWidth(const UIWidgetPtr& w, int depth)
{
    if (!w || depth > MaxFixedWidthDepth || !w->isExplicitlyVisible())
        return 0;
    const int margins = positive(w->getMarginLeft()) + positive(w->getMarginRight());
    const CssLength& width = w->getCssWidth();
    if (width.unit == UnitPx)
        return positive(width.value) + margins;
    int widest = 0;
    for (const UIWidgetPtr& child : w->getChildren())
        widest = std::max(widest, measureFixedWidth(child, depth + 1));
    return widest > 0 ? w->getPaddingLeft() + w->getPaddingRight() + widest + margins : 0;
}

void applyPercentSizes(const UIWidgetPtr& w, int parentWidth, int parentHeight)
{
    const UIWidgetPtr parent = w->getParent();
    const bool flexItem = w->isFlexItem();
    bool changed = false;
    const CssLength& width = w->getCssWidth();
    if (parentWidth >= 0) {
        int newWidth = -1;
        if (width.unit == UnitPercent && stale(width))
            newWidth = roundPixels(width.value * 0.01 * parentWidth);
        else if (!flexItem && width.unit == UnitAuto && (stale(width) || isFillWidthDisplay(w->getDisplay())) &&
                 w->getDisplay() != DisplayType::Table)
            newWidth = parentWidth;
        if (newWidth >= 0) {
            setWidthKeepingCorner(*w, newWidth);
            record(*w, true, newWidth);
            changed = true;
        }
    }
    const CssLength& height = w->getCssHeight();
    if (parentHeight >= 0 && height.unit == UnitPercent && stale(height)) {
        const int newHeight = roundPixels(height.value * 0.01 * parentHeight);
        setHeightKeepingCorner(*w, newHeight);
        record(*w, false, newHeight);
        changed = true;
    }
    if (!changed || isFlexDisplay(w->getDisplay()))
        return;
    const int cw = contentWidthOf(*w), ch = contentHeightOf(*w);
    for (const UIWidgetPtr& child : w->getChildren()) {
        // Text takes its parent's width in its own size pass: a parent widened
        // here may have been measured (and its height resolved) before.
        if (child->isOnHtml() && child->getHtmlNode()->isText() && child->getWidth() != w->getWidth()) {
            const UIWidgetPtr held = child;
            held->updateHtmlSize();
            continue;
        }
        // A share resolved earlier in this flush, from what w measured then, is
        // resolved again from what w measures now.
        for (const bool horizontal : {true, false}) {
            CssLength d = horizontal ? child->getCssWidth() : child->getCssHeight();
            const int share = roundPixels(d.value * 0.01 * (horizontal ? cw : ch));
            if (d.unit == UnitPercent && !stale(d) && share != (horizontal ? child->getWidth() : child->getHeight())) {
                d.flag = 1;
                d.extra = 0;
                child->setCssRecord(horizontal, d);
            }
        }
        const uint8_t wu = child->getCssWidth().unit;
        if (wu == UnitAuto || wu == UnitPercent || child->getCssHeight().unit == UnitPercent)
            applyPercentSizes(child, cw, ch);
    }
}

void measureHtmlContent(const UIWidgetPtr& c, int& widest, int& total, int available, int* keptWidth)
{
    // Measuring descends the subtree depth first; a page nested deeper than this
    // measures its deepest content as empty instead of exhausting the stack.
    static thread_local int depth = 0;
    // Of the measures under way: the deepest level reached, and whether one was cut
    // (or left something out that a measure at another time may not).
    static thread_local int deepest = 0;
    static thread_local bool cut = false;
    // Of the measures under way: whether one had a layout or a text under it
    // change something (what it wrote is then more than its own sizes).
    static thread_local bool impure = false;
    if (depth >= MaxMeasureDepth) {
        cut = true;
        return;
    }

    // A measure that changed nothing gives the same again while nothing it reads
    // has changed: the widget's subtree (its versions), its own records, the flush
    // (what is stale), the width given and where the width goes. What it reads
    // above the widget is read only by the flex layouts under it, and those were
    // settled by it (they changed nothing) for this flush and their parents as
    // they are: measured again, each would stop at once just the same. Its other
    // work on the children (text laid out at its width, records put back) changed
    // nothing either, and would change nothing again. A memo that reaches too deep
    // for this level stands for nothing: measured here the walk would be cut.
    UIWidget::HtmlMeasureMemo& memo = c->htmlMeasureMemo();
    const uint64_t versionBefore = c->getSubtreeVersion();
    const uint64_t marksBefore = c->getDescendantMarksVersion();
    const CssLength widthBefore = c->getCssWidth(), heightBefore = c->getCssHeight();
    const int availableGiven = available;
    // The measure answered as one before answered it.
    auto answer = [&](int32_t foundWidest, int32_t foundTotal, int32_t handed, int32_t reach) {
        UIWidget::countHtmlMeasureHit();
        widest = std::max(widest, foundWidest);
        total += foundTotal;
        if (keptWidth && handed >= 0)
            *keptWidth = handed;
        deepest = std::max(deepest, depth + reach);
    };
    if (memo.valid && memo.version == versionBefore && memo.descendantMarks == marksBefore &&
        memo.width == widthBefore && memo.height == heightBefore && memo.generation == generation() &&
        memo.available == available && memo.keepsWidth == (keptWidth != nullptr) &&
        depth + memo.reach < MaxMeasureDepth) {
        answer(memo.widest, memo.total, memo.keptWidth, memo.reach);
        return;
    }
    memo.valid = false;
    // The same measure from the same values in this flush: what it gave, and
    // what it wrote, again. (A box marked stale again by the layout around it, as
    // each item stretched across a column is, holds the values it held when first
    // measured in the flush; its versions have moved on.)
    // The width given breaks lines only outside flex boxes.
    UIWidget::HtmlMeasureResult& kept = c->htmlMeasureResult();
    // Kept only where it may be asked for again in this flush: from its first ask
    // when it was asked again in the flush it was last asked in, else from its
    // second (a box measured once a flush, as every other level of a nest of rows
    // and columns is, would save its subtree for nothing every flush).
    kept.asks.ask(generation());
    uint64_t valueKey = 0;
    const bool keyed = (kept.asks.asks >= 2 || kept.asks.asksBefore >= 2) &&
                       generation() - kept.unkeptGeneration >= KeyingPause &&
                       c->htmlMeasureKey(isFlexDisplay(c->getDisplay()) ? -1 : available, keptWidth != nullptr,
                                         valueKey);
    if (keyed && kept.generation == generation() && kept.key == valueKey && depth + kept.reach < MaxMeasureDepth &&
        c->replayHtmlMeasure(kept)) {
        answer(kept.widest, kept.total, kept.keptWidth, kept.reach);
        return;
    }
    UIWidget::countHtmlMeasureWalk();
    const uint64_t writtenAfter = UIWidget::layoutVersionNow();
    const int level = depth;
    struct Leave
    {
        const int outerDeepest = deepest;
        const bool outerCut = cut;
        const bool outerImpure = impure;
        ~Leave()
        {
            --depth;
            deepest = std::max(deepest, outerDeepest);
            cut = cut || outerCut;
            impure = impure || outerImpure;
        }
    } leave;
    ++depth;
    deepest = level;
    cut = false;
    impure = false;
    // While the content is measured, a version given below the widget goes up to
    // it and no further, as under a flex layout: nothing above it is read before
    // the measure ends, when the versions are handed on up at once. A nest
    // measured level by level inside itself so moves the versions of a level for
    // each write there, not those of every box up to the layout around it.
    struct Hold
    {
        UIWidget& w;
        const bool own;
        ~Hold()
        {
            if (own)
                w.releaseLayoutVersions();
        }
    } hold{*c, !c->holdsLayoutVersions()};
    if (hold.own)
        c->holdLayoutVersions();
    // Whether a size pass or a layout run on a child below wrote anything (any
    // version given anywhere; read so, no version read ends their sharing).
    auto changesNothing = [](auto&& run) {
        const uint64_t steps = UIWidget::layoutVersionSteps();
        run();
        if (UIWidget::layoutVersionSteps() != steps)
            impure = true;
    };
    const bool flex = isFlexDisplay(c->getDisplay());
    const bool rowFlex = flex && isRowFlex(*c);
    const bool columnFlex = flex && !rowFlex;
    const int gap = positive(rowFlex ? c->getFlexStyle().columnGap : columnFlex ? c->getFlexStyle().rowGap : 0);
    const bool fitsContent = c->getCssWidth().unit == UnitFitContent;
    if (available < 0)
        available = fitsContent ? 0 : contentWidthOf(*c);

    int found = 0, sum = 0, lineWidth = 0, lineHeight = 0;
    bool first = true;
    auto closeLine = [&] {
        found = std::max(found, lineWidth);
        sum += lineHeight;
        lineWidth = lineHeight = 0;
    };
    // The walk reads the list in place. Measuring a child may run its size pass,
    // which is meant to leave the list alone: the child is held while that runs,
    // and a list found changed after it is walked again from its start (a few
    // times at most, then what was measured stands). Nothing else the walk does
    // to a child touches the list: its place and length are read again only after
    // a child held.
    const UIWidgetList& list = c->getChildren();
    for (int walk = 0;; ++walk) {
        found = sum = lineWidth = lineHeight = 0;
        first = true;
        bool changed = false;
        size_t count = list.size();
        auto at = list.begin();
        for (size_t i = 0; i < count; ++i, ++at) {
            UIWidget* const k = at->get();
            UIWidgetPtr held;
            // A child of display none takes no room: counted with the rectangle it
            // keeps from before it was hidden, it would size the box by content not
            // shown (and differently than were it hidden from the start).
            if (floatSide(*k) != 0 || k->getPositionType() == PositionType::Absolute ||
                k->getDisplay() == DisplayType::None)
                continue;
            // A box measured before its own size pass ran is measured with the
            // lengths that pass gives it: left unset, its paddings were left out of
            // its size (and a flex box was laid out at no width), so the first
            // layout of a page differed from any later one.
            k->normalizeUnsetHtmlLengths();
            Size box;
            if (k->isOnHtml() && k->getHtmlNode()->isText()) {
                const Size natural = k->getNaturalTextSize();
                if (c->getCssWidth().unit == UnitFitContent) {
                    box = Size(natural.width(), std::max(natural.height(), k->getHeight()));
                } else {
                    held = *at;
                    changesNothing([k] { k->updateHtmlSize(); });
                    box = k->getSize();
                }
            } else {
                box = k->getSize();
            }
            const CssLength& kw = k->getCssWidth();
            const CssLength& kh = k->getCssHeight();
            // A box of a fixed length measures that length: its rectangle may hold
            // what a flex layout shrank it to, which its container's content measure
            // would otherwise keep for good.
            if (k->isOnHtml() && !k->getHtmlNode()->isText()) {
                if (kw.unit == UnitPx && !isUnsetLength(*k, true))
                    box.setWidth(kw.value);
                if (kh.unit == UnitPx && !isUnsetLength(*k, false))
                    box.setHeight(kh.value);
            }
            const DisplayType kd = k->getDisplay();
            Size measured(0, 0);
            // A width to be worked out again is what its content measures now (not
            // below its minimum): the rectangle still has the width of the old
            // content, wider or not. A box with no content to measure (an image)
            // keeps its rectangle's width.
            const bool widthStale = staleMeasured(kw) && (!k->getChildren().empty() || !k->getText().empty());
            // A block of automatic width in a box that fits its content has the
            // width it filled of that box: it tells nothing of its own content,
            // which may have changed since (the box would keep its old width).
            const bool fillsThisBox =
                fitsContent && kw.unit == UnitAuto && (isFillWidthDisplay(kd) || kd == DisplayType::Table);
            const bool measure = (k->getWidth() <= 0 && kw.computed < 0) || staleMeasured(kw) ||
                                 (kd >= DisplayType::Inline && kd <= DisplayType::TableCaption) ||
                                 (k->getHeight() <= 0 && kh.computed < 0) || staleMeasured(kh) || fillsThisBox;
            if (measure) {
                if (!k->getChildren().empty()) {
                    held = *at;
                    const int kAvailable =
                        kw.unit == UnitAuto && isBlockLevel(kd) && k->getWidth() > 0 ? contentWidthOf(*k) : -1;
                    CssLength fitting = kw;
                    fitting.unit = UnitFitContent;
                    int w = 0, h = 0;
                    // Only a flex box is laid out at the width it fits: any other
                    // child keeps its rectangle's width (its record is restored
                    // below, so its own size pass sets the width it ends with).
                    const bool flexChild = isFlexDisplay(kd);
                    int fitWidth = -1;
                    {
                        UIWidget::TemporaryCssRecord temporary(*k, true, fitting);
                        measureHtmlContent(held, w, h, kAvailable, flexChild ? nullptr : &fitWidth);
                        temporary.restore();
                    }
                    // A box laid out further up is left as it is: a measure that
                    // skipped it is not kept (measured again it may not be skipped).
                    // Nor is an item laid out here that runs the other way than
                    // the flex box measured: that box's own layout lays it out
                    // next, at the lengths it gives it there (a column item at
                    // the width it is stretched to, a row item at its content
                    // width). Laid out here at this measure's lengths it was laid
                    // out again there for other inputs, and every box under it
                    // with it, at each level of a nest of rows and columns. An
                    // item with no size yet is laid out here all the same: read
                    // as not measured, it would have that layout lay it out twice.
                    if (flexChild && k->isFlexLayoutBusy())
                        cut = true;
                    else if (flexChild && !(flex && isRowFlex(*k) != rowFlex && k->getWidth() > 0 && k->getHeight() > 0)) {
                        // A layout not settled already settles, or runs, here:
                        // more than sizes. Skipped where the measure is given
                        // again, it would run later instead.
                        if (!k->isFlexLayoutSettled())
                            impure = true;
                        changesNothing([k] { k->layoutFlex(); });
                    }
                    measured = Size(std::max(w, fitWidth >= 0 ? fitWidth : k->getWidth()),
                                    std::max(h, k->getHeight()));
                } else if (!k->getText().empty()) {
                    measured = k->getNaturalTextSize();
                }
            }
            int width = box.width();
            if (measure && widthStale && (kw.unit == UnitFitContent || fillsThisBox))
                width = std::max(measured.width(), k->getMinSize().width());
            else if (width > 0)
                width = std::max(width, measured.width());
            else if (kw.computed >= 0 && !isUnsetLength(*k, true))
                width = kw.computed;
            else
                // A width no style set was never resolved before k's own size
                // pass made it automatic: the pixels it holds are those of the
                // rectangle k had before it joined the page, not its content's.
                width = measured.width();
            int height = box.height();
            if (height > 0)
                height = std::max(height, measured.height());
            else
                height = kh.computed >= 0 ? kh.computed : measured.height();
            const int outerW = positive(width + k->getMarginLeft() + k->getMarginRight());
            const int outerH = positive(height + k->getMarginTop() + k->getMarginBottom());

            if (columnFlex || (!flex && isBlockLevel(kd))) {
                if (lineWidth > 0 || lineHeight > 0)
                    closeLine();
                if (columnFlex && !first)
                    sum += gap;
                sum += outerH;
                found = std::max(found, outerW);
            } else {
                if (!flex && (lineWidth > 0 || lineHeight > 0) && available > 0 && lineWidth + outerW > available)
                    closeLine();
                if (rowFlex && !first)
                    lineWidth += gap;
                lineWidth += outerW;
                lineHeight = std::max(lineHeight, outerH);
            }
            first = false;
            if (held) {
                count = list.size();
                if (i >= count || list[i] != held) {
                    changed = true;
                    break;
                }
                at = list.begin() + static_cast<std::ptrdiff_t>(i);
            }
        }
        if (changed)
            impure = true;
        if (!changed || walk == MaxMeasureWalks)
            break;
    }
    if (lineWidth > 0 || lineHeight > 0)
        closeLine();
    if (list.empty() && !c->getText().empty()) {
        const Size text = c->getNaturalTextSize();
        found = text.width();
        sum = text.height();
    }
    widest = std::max(widest, found);
    total += sum;

    int handedOut = -1;
    if (stale(c->getCssWidth())) {
        const int width = positive(c->getPaddingLeft() + c->getPaddingRight() + found);
        if (keptWidth) {
            *keptWidth = width;
            handedOut = width;
        } else {
            setWidthKeepingCorner(*c, width);
            record(*c, true, width);
        }
    }
    if (stale(c->getCssHeight())) {
        const int height = positive(c->getPaddingTop() + c->getPaddingBottom() + sum);
        setHeightKeepingCorner(*c, height);
        record(*c, false, height);
    }
    if (!cut && c->getSubtreeVersion() == versionBefore && c->getDescendantMarksVersion() == marksBefore &&
        c->getCssWidth() == widthBefore && c->getCssHeight() == heightBefore) {
        memo = UIWidget::HtmlMeasureMemo{versionBefore, marksBefore, widthBefore, heightBefore, generation(),
                                         availableGiven, keptWidth != nullptr, true, deepest - level, found, sum,
                                         handedOut};
    }
    kept.generation = -1;
    if (keyed && impure)
        kept.unkeptGeneration = generation();
    if (keyed && !cut && !impure && c->keepHtmlMeasure(kept, writtenAfter)) {
        kept.key = valueKey;
        kept.generation = generation();
        kept.reach = deepest - level;
        kept.widest = found;
        kept.total = sum;
        kept.keptWidth = handedOut;
    }
}

} // namespace htmllayout

using namespace htmllayout;

Size UIWidget::getNaturalTextSize() const
{
    // Kept by updateTextNaturalSize; a widget that never measured its text (a text
    // editor on a page) is measured here.
    if (m_text.empty())
        return Size(0, 0);
    if (m_naturalTextSize.width() >= 0 && m_naturalTextSize.height() >= 0)
        return m_naturalTextSize;
    if (!m_font)
        return Size(0, 0);
    std::vector<Point> positions;
    Size size(0, 0);
    m_font->layoutGlyphs(m_text, Fw::AlignTopLeft, positions, &size);
    return size;
}

int UIWidget::flexContentHeight(int depth) const
{
    // What it read is still what it worked out while the subtree's versions and
    // the flush are the ones it read them at.
    FlexContentMemo& memo = m_flexContentMemo;
    noteMarksVersionRead();
    if (memo.valid && memo.version == m_subtreeVersion && memo.marks == m_subtreeMarksVersion &&
        memo.generation == htmlFlushGeneration())
        return memo.height;
    const bool row = isRowFlex(*this);
    int count = 0, sum = 0, largest = 0;
    for (const UIWidgetPtr& child : m_children) {
        if (!child || child->getDisplay() == DisplayType::None || child->getPositionType() == PositionType::Absolute)
            continue;
        int height = positive(child->getHeight());
        // Text not laid out yet counts at its natural height (unwrapped).
        if (height == 0 && child->isOnHtml() && child->getHtmlNode()->isText())
            height = positive(child->getNaturalTextSize().height());
        // Only a height still to be worked out is read from the items (deep nests
        // fall back to the heights they have; the layouts still run).
        const CssLength& d = child->getCssHeight();
        if (depth < 64 && (d.unit == UnitAuto || d.unit == UnitFitContent) && (d.flag != 0 || height == 0) &&
            child->isInHtmlFlow() && isFlexDisplay(child->getDisplay()) && child->getFlexStyle().wrap == 0 &&
            !child->getChildren().empty())
            height = positive(child->flexContentHeight(depth + 1) + child->getPaddingTop() + child->getPaddingBottom());
        const int outer = child->getMarginTop() + child->getMarginBottom() + height;
        largest = std::max(largest, outer);
        sum += outer;
        ++count;
    }
    if (!row && count >= 2)
        sum += positive(m_flex.rowGap) * (count - 1);
    memo = {true, htmlFlushGeneration(), m_subtreeVersion, m_subtreeMarksVersion, positive(row ? largest : sum)};
    return memo.height;
}

void UIWidget::normalizeUnsetHtmlLengths()
{
    // Most boxes measured have both lengths set or worked out already: their
    // styles need not be looked at.
    if (!m_inHtmlFlow || !m_htmlNode || m_htmlNode->isText() || (!mayBeUnset(m_width) && !mayBeUnset(m_height)) ||
        inheritsHtmlText())
        return;
    normalizeUnsetLength(*this, true);
    normalizeUnsetLength(*this, false);
}

// ---- the size pass ----

// The passes run several times per flush for one widget and every flush of a
// page; its styles seldom change, and each property lookup compares strings.
bool UIWidget::htmlStyleIs(HtmlStyleTest test) const
{
    if (!m_htmlNode)
        return false;
    if (m_htmlStyleVersion != m_htmlNode->styleVersion()) {
        m_htmlStyleVersion = m_htmlNode->styleVersion();
        m_htmlStyleKnown = 0;
        m_htmlStyleAnswers = 0;
    }
    if (!(m_htmlStyleKnown & test)) {
        bool answer = false;
        switch (test) {
            case StyleInheritsText: answer = m_htmlNode->getStyle("inherit-text") == "true"; break;
            case StyleCentresItems: answer = m_htmlNode->getStyle("align-items") == "center"; break;
            case StyleMiddleAlignment: answer = m_htmlNode->getStyle("vertical-align") == "middle"; break;
            case StyleWidthAuto:
            case StyleHeightAuto: {
                const std::string value = m_htmlNode->getStyle(test == StyleWidthAuto ? "width" : "height");
                answer = value.empty() || value == "auto";
                break;
            }
        }
        m_htmlStyleKnown |= test;
        if (answer)
            m_htmlStyleAnswers |= test;
    }
    return (m_htmlStyleAnswers & test) != 0;
}

namespace {

// Measures the content of w: its widest line and its height.
Size measure(const UIWidgetPtr& w)
{
    int width = 0, height = 0;
    measureHtmlContent(w, width, height, -1);
    return Size(width, height);
}

} // namespace

void UIWidget::updateHtmlSize()
{
    // An inline box whose size this pass changes moves the boxes after it on its
    // line (and may push one onto the next line): they are placed again.
    struct ReplaceFollowers
    {
        UIWidget& w;
        const Size before = w.getSize();
        ~ReplaceFollowers()
        {
            if (std::uncaught_exceptions() > 0 || w.getSize() == before || !w.parentWidget() || !w.m_htmlNode ||
                !isInlineLevel(w) || !takesPartInFlow(w))
                return;
            bool after = false;
            for (const UIWidgetPtr& sibling : w.parentWidget()->getChildren()) {
                if (sibling.get() == &w)
                    after = true;
                else if (after && sibling->isOnHtml())
                    sibling->scheduleHtmlUpdate(FlagHtmlPositionPass);
            }
        }
    } replaceFollowers{*this};
    m_htmlSizedGeneration = htmlFlushGeneration();
    if (!m_inHtmlFlow || !parentWidget()) {
        // Outside the flow nothing is sized, but the text of a page widget is laid
        // out only here (setting it does not).
        if (m_htmlNode && !m_text.empty())
            updateText();
        return;
    }
    const UIWidgetPtr me = self();
    const UIWidgetPtr parent = getParent();

    // Text that follows its parent's width.
    if (m_htmlNode && (m_htmlNode->isText() || inheritsHtmlText())) {
        setFlag(FlagTextVerticalAutoResize, true);
        // Text in a flex box is its item: the box's layout sizes and places it
        // (its glyphs' width along a row, stretched across a column). Run outside
        // that layout, the pass leaves the rectangle to the box and has the box lay
        // its items out again; given another width here, the text would keep
        // whichever of the two ran last.
        if (isFlexItem() && parent->isOnHtml() && !parent->isFlexLayoutBusy()) {
            parent->scheduleHtmlUpdate(FlagHtmlSizePass);
            updateText();
            return;
        }
        const Size text = getNaturalTextSize();
        int width;
        if (parent->getCssWidth().unit == UnitFitContent) {
            setFlag(FlagTextHorizontalAutoResize, true);
            width = text.width();
            if (parent->getDisplay() == DisplayType::TableCell && parent->getWidth() > 0) {
                const int available = contentWidthOf(*parent);
                if (available > 0 && available < width) {
                    setFlag(FlagTextHorizontalAutoResize, false);
                    width = available;
                }
            }
        } else {
            setFlag(FlagTextHorizontalAutoResize, false);
            // Text in a flex box is its item: the layout gives it the box's content
            // width at most, and the text given more here would be laid out anew
            // (and its box after it) every time the two disagree.
            width = isFlexDisplay(parent->getDisplay()) ? contentWidthOf(*parent) : parent->getWidth();
            if (text.width() > 0 && hasInlineFlowSibling(*this))
                width = std::min(width, text.width());
        }
        if (width != getWidth()) {
            setWidthKeepingCorner(*this, width);
            if (hasInlineFlowSibling(*this)) {
                for (const UIWidgetPtr& child : parent->getChildren())
                    child->scheduleHtmlUpdate(FlagHtmlPositionPass);
                if (parent->getCssWidth().unit != UnitFitContent)
                    invalidateFitContentParents();
            }
        }
        updateText();
        return;
    }

    // A page widget whose style gave no width or height has an automatic one.
    normalizeUnsetLength(*this, true);
    normalizeUnsetLength(*this, false);

    const bool absolute = m_positionType == PositionType::Absolute;
    const DisplayType pd = parent->getDisplay();
    const bool parentIsFlex = isFlexDisplay(pd) && !absolute;
    const bool parentIsColumnFlex = parentIsFlex && !isRowFlex(*parent);
    const bool parentInFlex = parent->isFlexLayoutBusy();
    auto autoLike = [](const CssLength& d) { return d.unit == UnitAuto || d.unit == UnitFitContent; };
    const bool needWidth =
        (parentIsFlex && parentInFlex && autoLike(m_width) && (m_width.flag || m_width.computed < 0 || getWidth() <= 0)) ||
        (stale(m_width) && (m_width.unit == UnitAuto || m_width.unit == UnitPercent));
    const bool needHeight = (parentIsColumnFlex && parentInFlex && autoLike(m_height) &&
                             (m_height.flag || m_height.computed < 0 || getHeight() <= 0)) ||
                            (stale(m_height) && m_height.unit == UnitPercent);

    if (needWidth || needHeight) {
        // In the flow the containing box is the parent.
        const UIWidgetPtr containing = absolute ? getContainingParent() : parent;
        int availableWidth = -1, availableHeight = -1;
        const bool containingFlex = containing && isFlexDisplay(containing->getDisplay());
        // A flex item whose width is to be worked out again outside its box's
        // layout is measured and placed by that layout: sized here, it would keep
        // whichever of the two sizes ran last (its content's, or the one its box
        // gives it), and the box would never place it at the new one.
        if (needWidth && parentIsFlex && !parentInFlex && autoLike(m_width) && parent->isOnHtml()) {
            parent->scheduleHtmlUpdate(FlagHtmlSizePass);
            return;
        }
        if (needWidth && containing) {
            if (containingFlex && autoLike(m_width)) {
                CssLength fitting = m_width;
                fitting.flag = 1;
                fitting.extra = 0;
                fitting.unit = UnitFitContent;
                TemporaryCssRecord temporary(*this, true, fitting);
                const Size content = measure(me);
                int width = positive(content.width() + m_padding.left + m_padding.right);
                if (width <= 0 && !m_text.empty())
                    width = positive(getNaturalTextSize().width() + m_padding.left + m_padding.right);
                if (std::abs(width - getWidth()) > 1)
                    setWidthKeepingCorner(*this, width);
                CssLength after = resolved(temporary.record(), getWidth());
                after.unit = temporary.saved().unit;
                temporary.record() = after;
            } else {
                availableWidth = containing->getWidth();
                if (availableWidth >= 0 && !absolute)
                    availableWidth -= containing->getPaddingLeft() + containing->getPaddingRight();
            }
        }
        if (needHeight && containing) {
            if (containingFlex && !isRowFlex(*containing) && autoLike(m_height)) {
                CssLength fitting = m_height;
                fitting.flag = 1;
                fitting.extra = 0;
                fitting.unit = UnitFitContent;
                TemporaryCssRecord temporary(*this, false, fitting);
                int content = 0;
                const bool selfFlex = isFlexDisplay(m_display);
                if (selfFlex && isRowFlex(*this) && m_flex.wrap != 0 && getWidth() > 0) {
                    layoutFlex();
                    content = positive(getHeight());
                } else if (selfFlex) {
                    content = positive(flexContentHeight(0) + m_padding.top + m_padding.bottom);
                } else {
                    content = positive(measure(me).height() + m_padding.top + m_padding.bottom);
                }
                int target = content;
                if (target <= 0) {
                    if (selfFlex && getHeight() > 0)
                        target = getHeight();
                    else if (m_text.empty())
                        target = 0;
                    else
                        target = positive(getNaturalTextSize().height() + m_padding.top + m_padding.bottom);
                }
                if (std::abs(target - getHeight()) > 1)
                    setHeightKeepingCorner(*this, target);
                CssLength after = resolved(temporary.record(), getHeight());
                after.unit = temporary.saved().unit;
                temporary.record() = after;
            } else {
                availableHeight = containing->getHeight();
                if (availableHeight >= 0 && !absolute)
                    availableHeight -= containing->getPaddingTop() + containing->getPaddingBottom();
            }
        }
        if (availableWidth >= 0 || availableHeight >= 0)
            applyPercentSizes(me, availableWidth, availableHeight);
    }

    if (absolute)
        sizeAbsoluteBox();

    if (m_children.empty() && m_text.empty()) {
        clearStaleMarks(*this);
        return;
    }
    if (isFlexDisplay(m_display)) {
        layoutFlex();
        clearStaleMarks(*this);
        return;
    }
    if (((stale(m_width) && m_width.unit == UnitFitContent) ||
                                      (stale(m_height) && m_height.unit == UnitFitContent)))
        measure(me);
    if (m_display == DisplayType::Table) {
        layoutTableForPass(true);
    } else if (isTableish(m_display)) {
        for (UIWidgetPtr a = getParent(); a; a = a->getParent())
            if (a->getDisplay() == DisplayType::Table) {
                handHeldLayoutVersionsUp();
                a->layoutTableForPass(false);
                break;
            }
    }
    if (m_htmlNode && !m_text.empty())
        updateText();
}

// The width and height of an absolutely positioned box from its containing
// parent and its insets. The anchor layout places the box from the insets
// themselves, so the margins stay the style's: a later pass reads the same
// margins and the box keeps its size however often the pass runs.
void UIWidget::sizeAbsoluteBox()
{
    const UIWidgetPtr cb = getContainingParent();
    if (!cb)
        return;
    if (!cb->isFlexLayoutBusy() && cb->getPositionType() == PositionType::Absolute) {
        handHeldLayoutVersionsUp();
        cb->updateHtmlSize();
    }
    const int W0 = positive(cb->getWidth());
    const int H0 = positive(cb->getHeight());
    auto offset = [](const CssLength& inset, int base) {
        if (inset.unit == UnitPercent)
            return roundPixels(inset.value * 0.01 * base);
        return inset.unit == UnitAuto ? 0 : inset.value;
    };
    const UIWidgetPtr me = self();
    auto axis = [&](bool horizontal) {
        const CssLength& startInset = horizontal ? m_insetLeft : m_insetTop;
        const CssLength& endInset = horizontal ? m_insetRight : m_insetBottom;
        CssLength& size = horizontal ? m_width : m_height;
        const int extent = horizontal ? W0 : H0;
        const bool start = startInset.unit != UnitAuto, end = endInset.unit != UnitAuto;
        const int mStart = horizontal ? m_margin.left : m_margin.top;
        const int mEnd = horizontal ? m_margin.right : m_margin.bottom;
        const bool autoSized = size.unit == UnitAuto || size.unit == UnitFitContent;
        auto apply = [&](int pixels) {
            horizontal ? setWidthKeepingCorner(*this, pixels) : setHeightKeepingCorner(*this, pixels);
            record(*this, horizontal, pixels);
        };
        if (autoSized) {
            if (start && end) {
                apply(positive(extent - mStart - mEnd - offset(startInset, extent) - offset(endInset, extent)));
            } else {
                CssLength fresh = size;
                fresh.flag = 1;
                fresh.extra = 0;
                Size content;
                {
                    TemporaryCssRecord temporary(*this, horizontal, fresh);
                    content = measure(me);
                    temporary.restore();
                }
                const int measured = horizontal ? content.width() + m_padding.left + m_padding.right
                                                : content.height() + m_padding.top + m_padding.bottom;
                const int current = horizontal ? getWidth() : getHeight();
                const int text = horizontal ? getNaturalTextSize().width() + m_padding.left + m_padding.right
                                            : getNaturalTextSize().height() + m_padding.top + m_padding.bottom;
                int pixels = positive(measured);
                if (pixels == m_padding.left + m_padding.right && horizontal && !m_text.empty())
                    pixels = positive(text);
                if (!horizontal && pixels == m_padding.top + m_padding.bottom && !m_text.empty())
                    pixels = positive(text);
                if (pixels != current)
                    apply(pixels);
                else
                    record(*this, horizontal, pixels);
            }
        }
        const int minimum = horizontal ? m_minSize.width() : m_minSize.height();
        const int maximum = horizontal ? m_maxSize.width() : m_maxSize.height();
        if (minimum > 0 || maximum > 0) {
            const int current = horizontal ? getWidth() : getHeight();
            int c = std::max(minimum, positive(current));
            if (maximum > 0)
                c = std::min(c, maximum);
            if (c != current)
                apply(c);
        }
    };
    axis(true);
    axis(false);
}
