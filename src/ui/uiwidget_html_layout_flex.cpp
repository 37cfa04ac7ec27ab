// The flex layout of HTML-built containers: items measured, sorted by order,
// broken into lines, grown or shrunk, justified and aligned, then placed; the
// container takes its content size where its own size is automatic.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <limits>
#include <optional>
#include <unordered_set>
#include <vector>

#include "core/logger.h"
#include "html/htmllayout.h"
#include "html/htmlnode.h"
#include "ui/uiwidget.h"

using namespace htmllayout;

namespace {

constexpr uint8_t UnitAuto = 0;
constexpr uint8_t UnitFitContent = 1;
constexpr uint8_t UnitPx = 2;
constexpr uint8_t UnitPercent = 4;
constexpr int MaxFlexDepth = 32;
// The mark of a length to be worked out again at the item's content even where
// the item has a size on that axis (1 marks a length only to be worked out again).
constexpr uint8_t FlagToContent = 2;
constexpr double NoLimit = std::numeric_limits<double>::max();

thread_local int flexNestingDepth = 0;
thread_local bool flexResultsOn = true;

// The boxes the last replayed measure wrote, as it found them: their records and
// versions. A column marks the subtree of each item it stretches stale again,
// and the measure of the item's own item replays the sizes resolved there, at
// every level of a nest of rows and columns; a walk that leaves a subtree just
// as the replay found it gives it back the versions it had then, and what was
// read of it then (its digests, its measures) is read as it was.
struct ReplayedBox
{
    CssLength width, height;
    uint64_t version = 0, marks = 0, descendantMarks = 0;
};
// The entries are written in place over those of the replays before (the list
// grows to the largest replay and stays so): `size` of them are this replay's.
struct ReplayLog
{
    std::vector<ReplayedBox> boxes;
    size_t size = 0;
};
thread_local ReplayLog replayLog;


bool autoLike(const CssLength& d) { return d.unit == UnitAuto || d.unit == UnitFitContent; }
// Whether two records hold the same, compared as words with the padding between
// the fields masked out (the field by field comparison branches on each): the
// stale walk and the replays compare a box at every level of a nest.
bool sameLength(const CssLength& a, const CssLength& b)
{
    static_assert(std::endian::native == std::endian::little && sizeof(CssLength) == 20 &&
                  offsetof(CssLength, value) == 4 && offsetof(CssLength, computed) == 8 &&
                  offsetof(CssLength, extra) == 12 && offsetof(CssLength, flag) == 16);
    uint64_t x[2], y[2];
    uint32_t xl, yl;
    std::memcpy(x, &a, 16);
    std::memcpy(y, &b, 16);
    std::memcpy(&xl, reinterpret_cast<const char*>(&a) + 16, 4);
    std::memcpy(&yl, reinterpret_cast<const char*>(&b) + 16, 4);
    return (((x[0] ^ y[0]) & 0xffffffff000000ffull) | (x[1] ^ y[1]) | ((xl ^ yl) & 0xffu)) == 0;
}
int roundHalfAway(double v) { return roundPixels(v); }

// Marks every automatic or percent size below w to be resolved again.
void invalidateDescendantSizes(const UIWidgetPtr& w) { w->markDescendantSizesStale(); }

// Per nesting depth of the running flex layouts, the widgets whose descendants
// must have their sizes resolved again: each listed once and never together
// with an ancestor, so that a subtree is walked once however often it is asked.
// The set is filled from the second widget listed on: a layout most often asks
// for one subtree at a depth, and the set would allocate for it each time.
struct InvalidationSlot
{
    std::vector<UIWidgetPtr> list; // a position emptied when its widget was folded into an ancestor
    std::unordered_set<const UIWidget*> members; // empty while one widget is listed
};
thread_local std::array<InvalidationSlot, MaxFlexDepth> invalidationSlots;

bool listedWithAncestor(const InvalidationSlot& slot, const UIWidget* widget)
{
    for (const UIWidget* w = widget; w; w = w->getParent().get())
        if (slot.members.contains(w))
            return true;
    return false;
}

void scheduleSizeInvalidation(const UIWidgetPtr& widget)
{
    if (!widget || widget->isDestroyed() || flexNestingDepth < 1 || flexNestingDepth > MaxFlexDepth)
        return;
    InvalidationSlot& slot = invalidationSlots[static_cast<size_t>(flexNestingDepth - 1)];
    // The first of a depth has nothing to fold into or to take in.
    if (slot.list.empty()) {
        slot.list.push_back(widget);
        return;
    }
    if (slot.members.empty())
        slot.members.insert(slot.list.front().get());
    if (listedWithAncestor(slot, widget.get()))
        return;
    for (UIWidgetPtr& listed : slot.list) {
        if (!listed)
            continue;
        bool below = false;
        for (UIWidgetPtr a = listed->getParent(); a && !below; a = a->getParent())
            below = a == widget;
        if (listed->isDestroyed() || below) {
            slot.members.erase(listed.get());
            listed = nullptr;
        }
    }
    slot.list.push_back(widget);
    slot.members.insert(widget.get());
}

void flushSizeInvalidations()
{
    if (flexNestingDepth < 1 || flexNestingDepth > MaxFlexDepth)
        return;
    InvalidationSlot& slot = invalidationSlots[static_cast<size_t>(flexNestingDepth - 1)];
    if (slot.list.empty())
        return;
    // Walked in place: the walk below only marks lengths (it starts no layout and
    // asks for no invalidation), and the slot keeps its storage for the next
    // requests of this depth. Emptied however the walk ends.
    struct Empty
    {
        InvalidationSlot& slot;
        ~Empty()
        {
            slot.list.clear();
            slot.members.clear();
        }
    } empty{slot};
    if (slot.members.empty()) {
        const UIWidgetPtr& widget = slot.list.front();
        if (widget && !widget->isDestroyed())
            invalidateDescendantSizes(widget);
        return;
    }
    for (const UIWidgetPtr& widget : slot.list)
        if (widget && slot.members.erase(widget.get()) > 0 && !widget->isDestroyed())
            invalidateDescendantSizes(widget);
}

} // namespace

namespace htmllayout {

// A 64-bit digest of a run of values, so that a container keeps one word. Four
// lanes taken in turn: their multiplications do not wait for each other. The lane
// written goes to the back, so the next one is always the first (no index to
// follow: the lanes stay in registers).
struct LaneDigest
{
    uint64_t lanes[4] = {0x243f6a8885a308d3ull, 0x13198a2e03707344ull, 0xa4093822299f31d0ull,
                         0x082efa98ec4e6c89ull};
    void insert(std::initializer_list<int64_t> values)
    {
        for (const int64_t value : values) {
            uint64_t lane = (lanes[0] ^ static_cast<uint64_t>(value)) * 0x9e3779b97f4a7c15ull;
            lanes[0] = lanes[1];
            lanes[1] = lanes[2];
            lanes[2] = lanes[3];
            lanes[3] = lane ^ (lane >> 32);
        }
    }
    void push_back(int64_t value) { insert({value}); }
    uint64_t finish() const
    {
        uint64_t h = lanes[0];
        for (size_t i = 1; i < 4; ++i) {
            h = (h ^ lanes[i]) * 0x9e3779b97f4a7c15ull;
            h ^= h >> 32;
        }
        return h;
    }
};

} // namespace htmllayout

namespace {

uint8_t alignSelfFromAlignItems(uint8_t alignItems)
{
    switch (alignItems) {
        case 1: return 2;
        case 2: return 3;
        case 3: return 4;
        case 4: return 5;
        default: return 1;
    }
}

struct FlexItem
{
    UIWidgetPtr widget;
    uint64_t index = 0;
    int32_t order = 0;
    float grow = 0, shrink = 0;
    FlexBasis basis;
    uint8_t alignSelf = 0;
    double basisSize = 0, mainSize = 0, minMain = -1, maxMain = NoLimit;
    double crossRequest = 0, minCross = -1, maxCross = NoLimit;
    double mainStartMargin = 0, mainEndMargin = 0, crossStartMargin = 0, crossEndMargin = 0;
    bool mainStartAuto = false, mainEndAuto = false;
    double contentMain = 0, mainPos = 0, crossPos = 0, crossSize = 0;
    bool crossAuto = false, changed = false;
    double outer() const { return mainStartMargin + mainSize + mainEndMargin; }
};

struct FlexLine
{
    std::vector<FlexItem*> items;
    double crossSize = 0;
    double usedMain = 0;
    double pos = 0;
};

} // namespace

namespace htmllayout {

void growFlexItems(const std::vector<FlexItem*>& line, double& freeSpace);
void shrinkFlexItems(const std::vector<FlexItem*>& line, double& freeSpace);

} // namespace htmllayout

void htmllayout::growFlexItems(const std::vector<FlexItem*>& line, double& freeSpace)
{
    if (freeSpace <= 0)
        return;
    std::vector<bool> frozen(line.size(), false);
    while (freeSpace > 0.1) {
        double sumGrow = 0;
        for (size_t i = 0; i < line.size(); ++i)
            if (!frozen[i])
                sumGrow += line[i]->grow;
        if (sumGrow <= 0)
            break;
        const double ratio = freeSpace / sumGrow;
        bool froze = false;
        for (size_t i = 0; i < line.size(); ++i) {
            if (frozen[i])
                continue;
            FlexItem& item = *line[i];
            double share = item.grow * ratio;
            double target = item.mainSize + share;
            if (target > item.maxMain) {
                share = item.maxMain - item.mainSize;
                target = item.maxMain;
                frozen[i] = true;
                froze = true;
            }
            item.mainSize = target;
            freeSpace -= share;
            if (freeSpace <= 0.1)
                break;
        }
        if (!froze)
            break;
    }
    if (freeSpace < 0)
        freeSpace = 0;
}

void htmllayout::shrinkFlexItems(const std::vector<FlexItem*>& line, double& freeSpace)
{
    if (freeSpace >= 0)
        return;
    double deficit = -freeSpace;
    if (freeSpace >= -0.1)
        return;
    std::vector<bool> frozen(line.size(), false);
    for (;;) {
        double sumScaled = 0;
        for (size_t i = 0; i < line.size(); ++i)
            if (!frozen[i])
                sumScaled += line[i]->shrink * line[i]->basisSize;
        if (sumScaled <= 0)
            break;
        const double ratio = deficit / sumScaled;
        bool froze = false;
        for (size_t i = 0; i < line.size(); ++i) {
            if (frozen[i])
                continue;
            FlexItem& item = *line[i];
            double take = item.shrink * item.basisSize * ratio;
            double target = item.mainSize - take;
            if (target < item.minMain) {
                take = item.mainSize - item.minMain;
                target = item.minMain;
                frozen[i] = true;
                froze = true;
            }
            item.mainSize = target;
            deficit -= take;
            if (deficit <= 0.1)
                break;
        }
        if (!froze || deficit <= 0.1)
            break;
    }
    freeSpace = std::abs(deficit) < 0.1 ? 0 : -deficit;
}

void htmllayout::setFlexResultsKept(bool kept) { flexResultsOn = kept; }

bool UIWidget::isFlexItem() const
{
    const UIWidget* parent = parentWidget();
    return parent && isFlexDisplay(parent->m_display) && m_positionType != PositionType::Absolute;
}

void UIWidget::layoutFlexRun()
{
    if (m_flexLayoutBusy)
        return;
    if (flexNestingDepth >= MaxFlexDepth) {
        g_logger.warning("LayoutFlex: maximum nesting depth ({}) exceeded, skipping layout", MaxFlexDepth);
        return;
    }
    // Laid out already in this flush from the same inputs, with nothing changed
    // since: the result would be the same (a nested container is otherwise laid
    // out once more for every container around it).
    // Nothing it reads has changed since it settled when its versions, the flush
    // and the parent values are the ones it saw then, or only its own records
    // moved and it reads of them what it read: no digest needed. (The sight is
    // not brought up to date here, nor where its inputs match: the next ask in
    // layoutFlex() is counted, as it would be.)
    int ownLengthsSeen = -1;
    if (m_flexSettled && flexSettledSightStands(false, ownLengthsSeen))
        return;
    const FlexLayoutInputs inputs = flexLayoutInputs(ownLengthsSeen >= 0 ? ownLengthsSeen : ownLengthsRead());
    if (m_flexSettled && inputs.all == m_flexSettledInputs)
        return;
    ++s_flexLayoutRuns;
    m_flexSettled = false;
    m_flexLayoutBusy = true;
    holdLayoutVersions();
    ++flexNestingDepth;
    struct Exit
    {
        UIWidget& w;
        const uint64_t shape;
        ~Exit()
        {
            // The slot of this depth is empty again for the next layout at it.
            if (std::uncaught_exceptions() > 0) {
                InvalidationSlot& slot = invalidationSlots[static_cast<size_t>(flexNestingDepth - 1)];
                slot.list.clear();
                slot.members.clear();
            } else {
                flushSizeInvalidations();
            }
            w.m_flexLayoutBusy = false;
            --flexNestingDepth;
            // Settled when the layout changed nothing it reads but the marks of
            // the lengths it resolved: run again, it would give the same result.
            if (std::uncaught_exceptions() == 0) {
                const int ownLengths = w.ownLengthsRead();
                const FlexLayoutInputs after = w.flexLayoutInputs(ownLengths);
                if (after.shape == shape)
                    w.noteFlexSettled(after.all, ownLengths);
            }
            w.releaseLayoutVersions();
        }
    } exit{*this, inputs.shape};

    const UIWidgetPtr me = self();
    const FlexStyle style = m_flex;
    const bool row = style.direction <= 1;
    const bool reverse = style.direction == 1 || style.direction == 3;
    const uint8_t wrap = style.wrap;
    const bool flexItem = isFlexItem();

    const int mainSizeNow = row ? getWidth() : getHeight();
    const int crossSizeNow = row ? getHeight() : getWidth();
    const int mainPadStart = row ? m_padding.left : m_padding.top;
    const int mainPadEnd = row ? m_padding.right : m_padding.bottom;
    const int crossPadStart = row ? m_padding.top : m_padding.left;
    const int crossPadEnd = row ? m_padding.bottom : m_padding.right;
    double availableMain = std::max(0, mainSizeNow - mainPadStart - mainPadEnd);
    const double availableCross = std::max(0, crossSizeNow - crossPadStart - crossPadEnd);
    const int minMainStored = row ? m_minSize.width() : m_minSize.height();
    const int maxMainStored = row ? m_maxSize.width() : m_maxSize.height();
    const int minCrossStored = row ? m_minSize.height() : m_minSize.width();
    const int maxCrossStored = row ? m_maxSize.height() : m_maxSize.width();
    const double minContentMain = minMainStored > 0 ? std::max(0, minMainStored - mainPadStart - mainPadEnd) : 0;
    const double maxContentMain =
        maxMainStored > 0 ? std::max(0, maxMainStored - mainPadStart - mainPadEnd) : NoLimit;

    const int ownLengths = ownLengthsRead();
    bool mainSizeIsAuto = (ownLengths & OwnMainAutomatic) != 0;
    const bool widthIsAuto = !m_htmlNode || htmlStyleIs(StyleWidthAuto);

    double ancestorWidth = -1.0;
    auto ancestorContentWidth = [&]() {
        if (ancestorWidth >= 0)
            return ancestorWidth;
        double result = -1;
        for (UIWidgetPtr a = getParent(); a; a = a->getParent()) {
            const double cw = std::max(0, a->getWidth() - a->getPaddingLeft() - a->getPaddingRight());
            if (cw > 0) {
                result = result < 0 ? cw : std::min(result, cw);
                if (a->getCssWidth().unit == UnitPx || a->getCssWidth().unit == UnitPercent)
                    break;
            }
        }
        ancestorWidth = std::max(0.0, result);
        return ancestorWidth;
    };
    auto fillWidth = [&]() {
        double v = std::max(0.0, ancestorContentWidth() - std::max(0, m_margin.left) - std::max(0, m_margin.right));
        return std::max(0.0, v - mainPadStart - mainPadEnd);
    };
    if (row && m_display == DisplayType::Flex && !flexItem && widthIsAuto) {
        const double v = fillWidth();
        if (v > 0)
            availableMain = v;
        mainSizeIsAuto = false;
    } else if (wrap != 0 && row && availableMain <= 0) {
        const double v = fillWidth();
        if (v > 0)
            availableMain = v;
    }
    const double mainGap = row ? style.columnGap : style.rowGap;
    const double crossGap = row ? style.rowGap : style.columnGap;

    // The items.
    std::vector<FlexItem> items;
    items.reserve(m_children.size());
    const UIWidgetList children = m_children;
    for (const UIWidgetPtr& child : children) {
        if (!child || child->getDisplay() == DisplayType::None || child->getPositionType() == PositionType::Absolute)
            continue;
        // Sized to its content below: a new size there is a change its subtree
        // has to follow, whatever the rectangle the layout gives it at the end.
        const Size sizeBefore = child->getSize();
        const FlexStyle cs = child->getFlexStyle();
        // A column item stretched across the container is measured at the width
        // it is stretched to, and only there: sized to its content first, its
        // subtree would be laid out at a width it never keeps, and text in it
        // would ask the boxes around it for another pass on every layout.
        // An item sized to its content on the main axis below is sized there, and
        // only there: its size pass here would lay its subtree out once more.
        const uint8_t align = cs.alignSelf ? cs.alignSelf : alignSelfFromAlignItems(style.alignItems);
        child->normalizeUnsetHtmlLengths();
        const bool stretchMeasure = !row && wrap == 0 && availableCross > 0 && autoLike(child->getCssWidth()) &&
                                    align == 1;
        const bool contentMeasure = (cs.basis.unit == 0 || cs.basis.unit == 3) &&
                                    autoLike(row ? child->getCssWidth() : child->getCssHeight()) &&
                                    child->getParent() && child->isInHtmlFlow();
        if (!stretchMeasure && !contentMeasure)
            child->updateHtmlSize();
        FlexItem item;
        item.widget = child;
        item.index = items.size();
        item.order = cs.order;
        item.grow = std::max(0.0f, cs.grow);
        item.shrink = std::max(0.0f, cs.shrink);
        item.basis = cs.basis;
        item.alignSelf = cs.alignSelf;
        const CssLength& childMain = row ? child->getCssWidth() : child->getCssHeight();
        const CssLength& childCross = row ? child->getCssHeight() : child->getCssWidth();
        // Sized again to fit its content: the record is marked stale and taken as
        // fit-content for the size pass, which resolves it; its unit stays.
        auto sizeToContent = [&child](bool width) {
            CssLength fitting = width ? child->getCssWidth() : child->getCssHeight();
            fitting.flag = 1;
            fitting.extra = 0;
            fitting.unit = UnitFitContent;
            UIWidget::TemporaryCssRecord temporary(*child, width, fitting);
            child->updateHtmlSize();
            temporary.record().unit = temporary.saved().unit;
        };
        if (!row) {
            if (stretchMeasure) {
                const int w = std::max(0, roundHalfAway(std::max(0.0, availableCross - child->getMarginLeft() -
                                                                          child->getMarginRight())) -
                                              child->getBorderLeftWidth() - child->getBorderRightWidth());
                // Already of that width, and laid out at it in this flush (its
                // width was resolved to it), its subtree holds the sizes it takes
                // there: marked to be worked out again, each box below would be
                // laid out once more from those marks for the same result.
                const CssLength& widthBefore = child->getCssWidth();
                const bool laidOutAtWidth = child->getWidth() == w && widthBefore.flag == 0 &&
                                            widthBefore.extra == htmlFlushGeneration() && widthBefore.computed == w;
                Rect r = child->getRect();
                r.setWidth(w);
                child->setRect(r);
                UIWidget::TemporaryCssRecord fixedWidth(*child, true, CssLength{UnitPx, w, w, 0, 0});
                if (autoLike(child->getCssHeight())) {
                    CssLength height = child->getCssHeight();
                    height.flag = 1;
                    height.extra = 0;
                    child->setCssRecord(false, height);
                }
                const int heightBefore = child->getHeight();
                if (!laidOutAtWidth) {
                    scheduleSizeInvalidation(child);
                    flushSizeInvalidations();
                }
                child->updateHtmlSize();
                // Given another height, the sizes below that follow it are worked
                // out again.
                if (laidOutAtWidth && child->getHeight() != heightBefore) {
                    scheduleSizeInvalidation(child);
                    flushSizeInvalidations();
                    child->updateHtmlSize();
                }
                CssLength stretched = fixedWidth.saved();
                stretched.computed = child->getWidth();
                stretched.extra = htmlFlushGeneration();
                stretched.flag = 0;
                fixedWidth.record() = stretched;
            } else if (wrap != 0 && autoLike(child->getCssWidth())) {
                sizeToContent(true);
            }
            // The width the item keeps is written to its record only now, which
            // moves its versions: its layout, settled at that width, reads the
            // same as it did then (its own automatic width reads as the pixels it
            // ran at), and is seen settled from here on instead of being keyed and
            // given its result again when its own size pass comes.
            if (stretchMeasure && isFlexDisplay(child->getDisplay()) && child->m_flexSettled &&
                !child->m_flexLayoutBusy)
                child->flexSettledStands(true);
        }
        // A column item just stretched across had its height worked out in its
        // size pass at the width it keeps, and its layout settled there: sized to
        // its content again, the pass would find the same height and the layout
        // would stop at once (it only moved the versions of the box, so that the
        // boxes around it read it again).
        auto stretchedHeightStands = [&] {
            if (!child->isOnHtml() || child->getHtmlNode()->isText() || child->inheritsHtmlText() ||
                !child->isInHtmlFlow() || !isFlexDisplay(child->getDisplay()) ||
                (child->getFlexStyle().direction <= 1 && child->getFlexStyle().wrap != 0) || child->getWidth() <= 0 ||
                child->getContainingParent() != me || flexNestingDepth >= MaxFlexDepth)
                return false;
            const CssLength& height = child->getCssHeight();
            if (height.flag != 0 || height.extra != htmlFlushGeneration() || height.computed != child->getHeight())
                return false;
            // The height the size pass gives a flex box in a column.
            int target = std::max(0, child->flexContentHeight(0) + child->getPaddingTop() + child->getPaddingBottom());
            if (target <= 0) {
                if (child->getHeight() <= 0 && !child->getText().empty())
                    return false;
                target = std::max(0, child->getHeight());
            }
            if (std::abs(target - child->getHeight()) > 1)
                return false;
            if (child->getChildren().empty() && child->getText().empty())
                return true;
            return child->m_flexSettled && child->flexSettledStands(false);
        };
        if ((item.basis.unit == 0 || item.basis.unit == 3) && autoLike(childMain) &&
            !(stretchMeasure && stretchedHeightStands()))
            sizeToContent(row);
        item.changed = child->getSize() != sizeBefore;
        const int mainBorders = row ? child->getBorderLeftWidth() + child->getBorderRightWidth()
                                    : child->getBorderTopWidth() + child->getBorderBottomWidth();
        const int crossBorders = row ? child->getBorderTopWidth() + child->getBorderBottomWidth()
                                     : child->getBorderLeftWidth() + child->getBorderRightWidth();
        const int childMainNow = row ? child->getWidth() : child->getHeight();
        const int childCrossNow = row ? child->getHeight() : child->getWidth();
        auto resolve = [](const CssLength& d, double available, int current) {
            double v = -1;
            if (d.unit == UnitPx)
                v = d.value;
            else if (d.unit == UnitPercent)
                v = available > 0 ? d.value * available * 0.01 : 0;
            return v < 0 || (d.unit != UnitPx && d.unit != UnitPercent) ? static_cast<double>(current) : v;
        };
        // In a column, a length no style set (text keeps its own) is the size the
        // item's size pass gave it, not 0 pixels. (A row measures such an item's
        // width again below, and its height from its width.)
        // In a row, text with no width of its own is as wide as its glyphs (what
        // its size pass gives it in the flush that follows), not 0 pixels wide.
        const CssLength automatic{UnitAuto, 0, -1, 0, 0};
        const bool unsetMain = isUnsetLength(*child, row);
        const bool textItem = child->getHtmlNode() && child->getHtmlNode()->isText();
        item.contentMain = row && unsetMain && textItem
                               ? child->getNaturalTextSize().width() + mainBorders
                               : resolve(!row && unsetMain ? automatic : childMain, availableMain,
                                         childMainNow + mainBorders);
        item.crossRequest = resolve(!row && isUnsetLength(*child, true) ? automatic : childCross, availableCross,
                                    childCrossNow + crossBorders);
        item.basisSize = item.basis.unit == 1   ? item.basis.value
                         : item.basis.unit == 2 ? (availableMain > 0 ? item.basis.value * availableMain * 0.01 : 0)
                                                : item.contentMain;
        const int minM = row ? child->getMinSize().width() : child->getMinSize().height();
        const int maxM = row ? child->getMaxSize().width() : child->getMaxSize().height();
        const int minC = row ? child->getMinSize().height() : child->getMinSize().width();
        const int maxC = row ? child->getMaxSize().height() : child->getMaxSize().width();
        item.minMain = minM;
        item.maxMain = maxM > 0 ? maxM : NoLimit;
        item.minCross = minC;
        item.maxCross = maxC > 0 ? maxC : NoLimit;
        item.mainSize = std::min(std::max(item.minMain, item.basisSize), item.maxMain);
        item.crossSize = std::min(std::max(item.minCross, item.crossRequest), item.maxCross);
        item.crossAuto = autoLike(childCross) || child->htmlStyleIs(row ? StyleHeightAuto : StyleWidthAuto);
        item.mainStartMargin = row ? child->getMarginLeft() : child->getMarginTop();
        item.mainEndMargin = row ? child->getMarginRight() : child->getMarginBottom();
        item.crossStartMargin = row ? child->getMarginTop() : child->getMarginLeft();
        item.crossEndMargin = row ? child->getMarginBottom() : child->getMarginRight();
        item.mainStartAuto = child->isMarginAuto(row ? 3 : 0);
        item.mainEndAuto = child->isMarginAuto(row ? 1 : 2);
        if (reverse) {
            std::swap(item.mainStartMargin, item.mainEndMargin);
            std::swap(item.mainStartAuto, item.mainEndAuto);
        }
        items.push_back(std::move(item));
    }
    auto sizeAbsoluteChildren = [&] {
        for (const UIWidgetPtr& child : children)
            if (child && child->getPositionType() == PositionType::Absolute)
                child->updateHtmlSize();
    };
    if (items.empty()) {
        sizeAbsoluteChildren();
        return;
    }

    std::stable_sort(items.begin(), items.end(), [](const FlexItem& a, const FlexItem& b) {
        return a.order != b.order ? a.order < b.order : a.index < b.index;
    });

    // Lines.
    std::vector<FlexLine> lines(1);
    double used = 0;
    for (FlexItem& item : items) {
        if (wrap != 0 && !lines.back().items.empty() && availableMain > 0) {
            used += mainGap;
            if (used + item.outer() - 0.5 > availableMain) {
                lines.emplace_back();
                used = 0;
            }
        }
        lines.back().items.push_back(&item);
        used += item.outer();
    }
    auto lineCross = [&](FlexLine& line) {
        line.crossSize = 0;
        for (const FlexItem* item : line.items)
            line.crossSize = std::max(line.crossSize, item->crossSize + item->crossStartMargin + item->crossEndMargin);
    };
    for (FlexLine& line : lines)
        lineCross(line);
    const bool containerCrossAuto = (ownLengths & OwnCrossAutomatic) != 0;
    double containerCross;
    // Of automatic size across, the box is as thick as its lines.
    auto crossOfLines = [&] {
        double cross = crossGap * static_cast<double>(lines.size() - 1);
        for (const FlexLine& line : lines)
            cross += line.crossSize;
        if (minCrossStored > 0)
            cross = std::max(cross, static_cast<double>(std::max(0, minCrossStored - crossPadStart - crossPadEnd)));
        if (maxCrossStored > 0)
            cross = std::min(cross, static_cast<double>(std::max(0, maxCrossStored - crossPadStart - crossPadEnd)));
        return std::max(0.0, cross);
    };
    if (containerCrossAuto) {
        containerCross = crossOfLines();
    } else {
        containerCross = availableCross;
        if (lines.size() == 1)
            lines[0].crossSize = std::max(availableCross, 0.0);
    }

    // Main sizes and justify-content.
    auto usedOf = [&](const FlexLine& line) {
        double sum = 0;
        for (const FlexItem* item : line.items)
            sum += item->outer();
        return sum + mainGap * static_cast<double>(line.items.size() - 1);
    };
    for (FlexLine& line : lines) {
        double usedMain = usedOf(line);
        int autoCount = 0;
        for (const FlexItem* item : line.items)
            autoCount += (item->mainStartAuto ? 1 : 0) + (item->mainEndAuto ? 1 : 0);
        double lineMain;
        if (!mainSizeIsAuto) {
            lineMain = availableMain;
        } else {
            for (FlexItem* item : line.items)
                if (item->contentMain > item->mainSize)
                    item->mainSize = std::min(std::max(item->minMain, item->contentMain), item->maxMain);
            usedMain = usedOf(line);
            lineMain = std::min(std::max(usedMain, minContentMain), maxContentMain);
        }
        double free = lineMain - usedMain;
        if (autoCount > 0) {
            if (free > 0) {
                const double share = free / autoCount;
                for (FlexItem* item : line.items) {
                    if (item->mainStartAuto)
                        item->mainStartMargin = share;
                    if (item->mainEndAuto)
                        item->mainEndMargin = share;
                }
            } else if (free < 0) {
                shrinkFlexItems(line.items, free);
            }
        } else if (free > 0) {
            growFlexItems(line.items, free);
        } else if (free < 0) {
            shrinkFlexItems(line.items, free);
        }
        line.usedMain = usedOf(line);
        const double remaining = lineMain - line.usedMain;
        const double positive = std::max(remaining, 0.0);
        const double n = static_cast<double>(line.items.size());
        double spacing = mainGap, start = 0;
        switch (style.justifyContent) {
            case 1: start = remaining; break;
            case 2: start = remaining * 0.5; break;
            case 3:
                if (line.items.size() >= 2)
                    spacing = positive / (n - 1) + mainGap;
                break;
            case 4:
                spacing = positive / n + mainGap;
                start = spacing * 0.5;
                break;
            case 5:
                spacing = positive / (n + 1) + mainGap;
                start = spacing;
                break;
            default: break;
        }
        double cursor = reverse ? lineMain - start : start;
        for (size_t i = 0; i < line.items.size(); ++i) {
            FlexItem& item = *line.items[i];
            const bool last = i + 1 == line.items.size();
            if (!reverse) {
                cursor += item.mainStartMargin;
                item.mainPos = cursor;
                if (!last)
                    cursor += item.mainEndMargin + item.mainSize + spacing;
            } else {
                cursor -= item.mainStartMargin + item.mainSize;
                item.mainPos = cursor;
                cursor -= item.mainEndMargin;
                if (!last)
                    cursor -= spacing;
            }
        }
    }
    if (mainSizeIsAuto) {
        availableMain = 0;
        for (const FlexLine& line : lines)
            availableMain = std::max(availableMain, line.usedMain);
    }

    // Heights of row items whose width changed.
    if (row) {
        for (FlexItem& item : items) {
            if (!item.crossAuto)
                continue;
            const UIWidgetPtr& w = item.widget;
            const int width =
                std::max(0, roundHalfAway(item.mainSize) - w->getBorderLeftWidth() - w->getBorderRightWidth());
            if (width != w->getWidth()) {
                item.changed = true;
                w->resize(width, w->getHeight());
                scheduleSizeInvalidation(w);
            }
        }
        flushSizeInvalidations();
        for (FlexItem& item : items) {
            if (!item.crossAuto)
                continue;
            const UIWidgetPtr& w = item.widget;
            if (isFlexDisplay(w->getDisplay())) {
                if (item.changed || w->getHeight() <= 0) {
                    CssLength resolvedWidth = w->getCssWidth();
                    resolvedWidth.flag = 0;
                    UIWidget::TemporaryCssRecord temporary(*w, true, resolvedWidth);
                    // A row item keeps the height it has on its own; asked for
                    // the one its content takes at the new width, it lays that
                    // out (left at its old height, text that wraps to more lines
                    // there would overflow it). One of no height whose width
                    // stands sizes to its content anyway: asked so, it would
                    // miss the result its own layout kept.
                    std::optional<UIWidget::TemporaryCssRecord> contentHeight;
                    if (item.changed && w->getFlexStyle().direction <= 1) {
                        CssLength asked = w->getCssHeight();
                        asked.flag = FlagToContent;
                        asked.extra = 0;
                        contentHeight.emplace(*w, false, asked);
                    }
                    w->layoutFlex();
                    if (contentHeight)
                        contentHeight->restore();
                    temporary.record().flag = temporary.saved().flag;
                }
            } else if (item.changed || w->getHeight() <= 0) {
                w->updateText();
                const UIWidgetList grandChildren = w->getChildren();
                for (const UIWidgetPtr& g : grandChildren)
                    g->updateHtmlSize();
            }
            item.crossRequest = w->getHeight() + w->getBorderTopWidth() + w->getBorderBottomWidth();
            item.crossSize = std::min(std::max(item.crossRequest, item.minCross), item.maxCross);
        }
        for (FlexLine& line : lines)
            lineCross(line);
        // Laid out at their widths, the items may come out shorter than they
        // were measured: lines stretched to the old height would place them
        // taller than the box, which is only as tall as its lines.
        if (containerCrossAuto)
            containerCross = crossOfLines();
    }

    // align-content.
    if (!containerCrossAuto && lines.size() == 1)
        lines[0].crossSize = std::max(containerCross, 0.0);
    double linesCross = crossGap * static_cast<double>(lines.size() - 1);
    for (const FlexLine& line : lines)
        linesCross += line.crossSize;
    {
        const double freeCross = containerCross - linesCross;
        const double positive = std::max(freeCross, 0.0);
        const double n = static_cast<double>(lines.size());
        double spacing = crossGap, start = 0;
        switch (style.alignContent) {
            case 0:
                if (positive > 0)
                    for (FlexLine& line : lines)
                        line.crossSize += positive / n;
                break;
            case 2: start = freeCross; break;
            case 3: start = freeCross * 0.5; break;
            case 4:
                if (lines.size() >= 2)
                    spacing = crossGap + positive / (n - 1);
                break;
            case 5:
                spacing = positive / n + crossGap;
                start = spacing * 0.5;
                break;
            case 6:
                spacing = positive / (n + 1) + crossGap;
                start = spacing;
                break;
            default: break;
        }
        double cursor = start;
        for (size_t k = 0; k < lines.size(); ++k) {
            FlexLine& line = lines[wrap == 2 ? lines.size() - 1 - k : k];
            line.pos = cursor;
            cursor += line.crossSize;
            if (k + 1 < lines.size())
                cursor += spacing;
        }
    }

    // align-items and align-self, then placing.
    for (FlexLine& line : lines) {
        for (FlexItem* item : line.items) {
            const uint8_t align = item->alignSelf ? item->alignSelf : alignSelfFromAlignItems(style.alignItems);
            const double available = line.crossSize - item->crossStartMargin - item->crossEndMargin;
            const double positiveAvail = std::max(available, 0.0);
            if (align == 1 && item->crossAuto) {
                item->crossSize = std::min(std::max(positiveAvail, item->minCross), item->maxCross);
            } else {
                item->crossSize = std::min(std::max(item->crossSize, item->minCross), item->maxCross);
                item->crossSize = std::min(positiveAvail, item->crossSize);
            }
            if (align == 3)
                item->crossPos = line.pos + line.crossSize - item->crossEndMargin - item->crossSize;
            else if (align == 4)
                item->crossPos = line.pos + item->crossStartMargin + (available - item->crossSize) * 0.5;
            else
                item->crossPos = line.pos + item->crossStartMargin;
        }
    }
    for (FlexItem& item : items) {
        const UIWidgetPtr& w = item.widget;
        int width, height, x, y;
        if (row) {
            width = roundHalfAway(item.mainSize) - w->getBorderLeftWidth() - w->getBorderRightWidth();
            height = roundHalfAway(item.crossSize) - w->getBorderTopWidth() - w->getBorderBottomWidth();
            x = roundHalfAway(item.mainPos);
            y = roundHalfAway(item.crossPos);
        } else {
            width = roundHalfAway(item.crossSize) - w->getBorderLeftWidth() - w->getBorderRightWidth();
            height = roundHalfAway(item.mainSize) - w->getBorderTopWidth() - w->getBorderBottomWidth();
            x = roundHalfAway(item.crossPos);
            y = roundHalfAway(item.mainPos);
        }
        const int left = m_rect.left() + m_padding.left + x;
        const int top = m_rect.top() + m_padding.top + y;
        const Size before = w->getSize();
        item.changed = w->setRect(Rect(left, top, std::max(0, width), std::max(0, height))) || item.changed;
        // Crushed to nothing on an axis it had a size on: that 0 is its size now.
        if (width > 0 && height > 0)
            w->m_flexCrushedByParent = false;
        else if ((width <= 0 && before.width() > 0) || (height <= 0 && before.height() > 0))
            w->m_flexCrushedByParent = true;
    }

    // The container's own size.
    bool changed = false;
    auto clampStored = [](int size, int minimum, int maximum) {
        size = std::max(0, size);
        if (minimum >= 0)
            size = std::max(size, minimum);
        if (maximum > 0)
            size = std::min(size, maximum);
        return size;
    };
    auto setMain = [&](bool horizontal, int size) {
        Rect r = m_rect;
        horizontal ? r.setWidth(size) : r.setHeight(size);
        setRect(r);
        changed = true;
    };
    if (mainSizeIsAuto) {
        const int size = clampStored(roundHalfAway(mainPadStart + availableMain + mainPadEnd), minMainStored, maxMainStored);
        if (size != (row ? getWidth() : getHeight()))
            setMain(row, size);
    }
    if (containerCrossAuto) {
        const int size = clampStored(roundHalfAway(crossPadStart + linesCross + crossPadEnd), minCrossStored, maxCrossStored);
        if (size != (row ? getHeight() : getWidth()))
            setMain(!row, size);
    }
    // A parent laying out its items right now reads this size when it places
    // this box: queued again, a box whose own layout and its parent's disagree on
    // its size (an inline-flex box stretched across a column) would have the two
    // layouts ask for each other for ever.
    if (changed) {
        m_flexToldParent = true;
        tellParentOfFlexResize();
    }

    // Subtrees of changed items.
    for (FlexItem& item : items)
        if (item.changed && !item.widget->getChildren().empty())
            scheduleSizeInvalidation(item.widget);
    flushSizeInvalidations();
    for (FlexItem& item : items) {
        if (!item.changed || item.widget->getChildren().empty())
            continue;
        const UIWidgetPtr& w = item.widget;
        if (isFlexDisplay(w->getDisplay())) {
            const int width = std::max(0, w->getWidth()), height = std::max(0, w->getHeight());
            UIWidget::TemporaryCssRecord fixedWidth(*w, true, CssLength{UnitPx, width, width, 0, 0});
            UIWidget::TemporaryCssRecord fixedHeight(*w, false, CssLength{UnitPx, height, height, 0, 0});
            w->layoutFlex();
            fixedHeight.restore();
            fixedWidth.restore();
        } else {
            const UIWidgetList grandChildren = w->getChildren();
            for (const UIWidgetPtr& g : grandChildren)
                g->updateHtmlSize();
        }
    }
    sizeAbsoluteChildren();
}

int UIWidget::ownLengthsRead() const
{
    const bool row = m_flex.direction <= 1;
    const CssLength& main = row ? m_width : m_height;
    const CssLength& cross = row ? m_height : m_width;
    // A box sized to its content on an axis: fit-content, or automatic where the
    // box does not fill that axis (the main axis of a column, the cross axis of a
    // row, both of an inline-flex box); but an item that has a size keeps it on
    // the axes its parent's layout decides (the main axis when both run the same
    // way, the cross axis always).
    const bool inlineFlex = m_display == DisplayType::InlineFlex;
    const UIWidget* parent = parentWidget();
    const bool flexItem = isFlexItem();
    const bool parentIsColumn = flexItem && parent->m_flex.direction >= 2;
    // Outside its box's layout, a size of 0 that layout crushed it to is the
    // item's size too: grown to its content here, it would have its box crush it
    // again, for ever.
    const bool crushed = flexItem && m_flexCrushedByParent && !parent->m_flexLayoutBusy;
    const int mainNow = row ? getWidth() : getHeight();
    const int crossNow = row ? getHeight() : getWidth();
    // A row item its row asks for the height of its content lays that out,
    // whatever height it has now (only while that row is laying it out).
    const bool crossAsked =
        flexItem && row && !parentIsColumn && cross.flag == FlagToContent && parent->m_flexLayoutBusy;
    int read = 0;
    if ((main.unit == UnitFitContent || (main.unit == UnitAuto && (!row || inlineFlex))) &&
        !(flexItem && (mainNow > 0 || crushed) && parentIsColumn == !row))
        read |= OwnMainAutomatic;
    if ((cross.unit == UnitFitContent || (cross.unit == UnitAuto && (row || inlineFlex))) &&
        (crossAsked || !(flexItem && (crossNow > 0 || crushed))))
        read |= OwnCrossAutomatic;
    // Read by text in the box (which takes its natural width then).
    if (m_width.unit == UnitFitContent &&
        std::any_of(m_children.begin(), m_children.end(), [](const UIWidgetPtr& child) {
            return child && child->m_htmlNode && (child->m_htmlNode->isText() || child->inheritsHtmlText());
        }))
        read |= OwnWidthFitsContent;
    return read;
}

bool UIWidget::FlexSettledSight::operator==(const FlexSettledSight& other) const
{
    return version == other.version && marks == other.marks && generation == other.generation &&
           std::equal(std::begin(parent), std::end(parent), std::begin(other.parent));
}

bool UIWidget::isFlexLayoutSettled() const
{
    return m_flexSettled && flexNestingDepth < MaxFlexDepth && flexSettledSight() == m_flexSettledSight;
}

UIWidget::FlexSettledSight UIWidget::flexSettledSight() const
{
    // The container's own values and all of its subtree move its versions; the
    // parent's are read as they are (see the digest below).
    noteMarksVersionRead();
    FlexSettledSight sight{
        m_subtreeVersion, m_subtreeMarksVersion, m_descendantMarksVersion, htmlFlushGeneration(), {-1, -1, -1, -1, -1}};
    if (const UIWidget* parent = parentWidget()) {
        sight.parent[0] = static_cast<int32_t>(parent->m_display);
        sight.parent[1] = parent->m_flex.direction;
        sight.parent[2] = parent->getWidth();
        sight.parent[3] = parent->m_padding.left;
        sight.parent[4] = parent->m_padding.right;
    }
    return sight;
}

void UIWidget::noteFlexSettled(uint64_t inputs, int ownLengths)
{
    m_flexSettled = true;
    m_flexSettledInputs = inputs;
    m_flexSettledOwnLengths = ownLengths;
    m_flexSettledSight = flexSettledSight();
}

bool UIWidget::flexOwnRecordsAloneMoved(const FlexSettledSight& sight, bool bringUp, int& ownLengths)
{
    // Moved only by writes to the box's own records (every write below it moves
    // the descendants' marks too): of those its layout reads only what
    // ownLengthsRead() tells, and where that is as it was, every input is.
    const FlexSettledSight& then = m_flexSettledSight;
    if (sight.version != then.version || sight.descendantMarks != then.descendantMarks ||
        !std::equal(std::begin(sight.parent), std::end(sight.parent), std::begin(then.parent)) ||
        (ownLengths = ownLengthsRead()) != m_flexSettledOwnLengths)
        return false;
    if (bringUp)
        m_flexSettledSight = sight;
    return true;
}

bool UIWidget::flexSettledStands(bool bringUp)
{
    int ownLengths = -1;
    if (flexSettledSightStands(bringUp, ownLengths))
        return true;
    if (ownLengths < 0)
        ownLengths = ownLengthsRead();
    if (flexLayoutInputs(ownLengths).all != m_flexSettledInputs)
        return false;
    if (bringUp)
        noteFlexSettled(m_flexSettledInputs, ownLengths);
    return true;
}

UIWidget::FlexLayoutInputs UIWidget::flexLayoutInputs(int ownLengths) const
{
    using Digest = LaneDigest;
    // The shape of the inputs, and apart from it the marks of resolved lengths.
    Digest v, marks;
    // Two 32-bit values to a word.
    auto pair = [](int32_t a, int32_t b) {
        return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(a)) << 32) | static_cast<uint32_t>(b));
    };
    auto length = [&](const CssLength& d) {
        v.insert({pair(d.value, d.unit)});
        marks.insert({pair(d.computed, d.extra), d.flag});
    };
    v.push_back(htmlFlushGeneration());
    // The box's own values by the digest it keeps of them while its own version
    // stands (every one of them moves that version). Of the container's own
    // lengths the layout reads only whether each is automatic for it and whether
    // the width fits the content (text in it reads that): a column item's width
    // held at the pixels it was stretched to reads as its own automatic one, and
    // the size pass marks them resolved after it ran.
    v.insert({static_cast<int64_t>(flexOwnValuesDigest()), static_cast<int64_t>(m_children.size()), ownLengths});
    if (const UIWidget* parent = parentWidget()) {
        v.insert({static_cast<int64_t>(parent->m_display), parent->m_flex.direction, parent->getWidth(),
                  parent->m_padding.left, parent->m_padding.right});
    }
    // Each item with its subtree, whose sizes it is measured from: by the item's
    // version, which moves with any change to it or under it (its box and flex
    // values among them: they need no digest of their own), and apart from it the
    // version of the writes to resolved lengths there. The lengths are written
    // through their records, which move only the second version.
    noteMarksVersionRead();
    for (const UIWidgetPtr& child : m_children) {
        v.insert({reinterpret_cast<intptr_t>(child.get()), static_cast<int64_t>(child->m_subtreeVersion)});
        length(child->m_width);
        length(child->m_height);
        marks.push_back(static_cast<int64_t>(child->m_subtreeMarksVersion));
    }
    FlexLayoutInputs inputs;
    inputs.shape = v.finish();
    Digest all = v;
    all.insert({static_cast<int64_t>(inputs.shape), static_cast<int64_t>(marks.finish())});
    inputs.all = all.finish();
    return inputs;
}

void UIWidget::tellParentOfFlexResize()
{
    const UIWidgetPtr parent = getParent();
    if (m_positionType == PositionType::Absolute || !parent || parent->m_flexLayoutBusy)
        return;
    for (const bool width : {true, false}) {
        CssLength d = width ? parent->getCssWidth() : parent->getCssHeight();
        if (autoLike(d)) {
            d.flag = 1;
            d.extra = 0;
            parent->setCssRecord(width, d);
        }
    }
    parent->scheduleHtmlUpdate(FlagHtmlSizePass);
}

void UIWidget::markDescendantSizesStale()
{
    // Nothing below changed since the last walk left it all to be worked out
    // again: this walk would change nothing (a column marks each item it
    // stretches, and the items nested in it again for every level around them).
    if (staleBelowStands())
        return;
    // A box is as the last replayed measure found it when nothing in its subtree
    // was written since that replay began, or when the replay wrote it, its
    // records are now the ones it found and every box below it is as found: it
    // takes back the versions it had then. With no replay kept no box is, and the
    // walk only marks.
    // What a walk tells of the subtree it walked: records (or versions) changed
    // there, every box as found, some left as they were by the depth bound.
    constexpr unsigned Changed = 1, Back = 2, Cut = 4;
    struct Walk
    {
        const ReplayedBox* log;
        size_t logSize;
        uint64_t from;
        // One version for the whole walk, given to each box whose records (or
        // whose descendants' records) it changed and to the ancestors once at the
        // end: a note per record would walk up to the root for every box.
        uint64_t version = 0;

        static bool markStale(CssLength& d)
        {
            if ((d.unit == UnitAuto || d.unit == UnitFitContent || d.unit == UnitPercent) &&
                (d.flag != 1 || d.extra != 0)) {
                d.flag = 1;
                d.extra = 0;
                return true;
            }
            return false;
        }
        // The box as found (true), and the versions it takes back (left null
        // where it keeps its own).
        bool asFound(const UIWidget& w, bool changedNow, const ReplayedBox*& versions) const
        {
            if (w.m_layoutVersionsHeld)
                return false;
            if (w.m_subtreeVersion < from && w.m_subtreeMarksVersion < from)
                return !changedNow;
            if (w.m_replayedFrom != from || w.m_replayedIndex >= logSize)
                return false;
            const ReplayedBox& found = log[w.m_replayedIndex];
            if (w.m_subtreeVersion != found.version || !sameLength(w.m_width, found.width) ||
                !sameLength(w.m_height, found.height))
                return false;
            versions = &found;
            return true;
        }
        // Marks every box below w; Back when every one is as found (read only
        // where a replay is kept), Cut when the depth bound left some as they were.
        // Down a run of only children (most boxes of a page nested deep) the walk
        // steps from box to child and tells each its child's result on the way
        // back up, from a list that keeps its storage from walk to walk: no call
        // a level (a nest walked from deep inside the layouts around it would go
        // as deep again on the stack).
        unsigned mark(UIWidget& top, int depth)
        {
            struct Step
            {
                UIWidget* child;
                bool own; // whether marking its own records changed them
            };
            static thread_local std::vector<Step> steps;
            // The walk of a box with more children starts a run of its own for each.
            const size_t base = steps.size();
            const unsigned start = from != 0 ? Back : 0;
            UIWidget* w = &top;
            unsigned below = start;
            for (;; ++depth) {
                if (depth > 256) {
                    below = Cut;
                    break;
                }
                const UIWidgetList& children = w->m_children;
                if (children.empty())
                    break;
                if (&children.front() != &children.back()) {
                    for (const UIWidgetPtr& ptr : children)
                        markChild(below, ptr.get(), depth);
                    break;
                }
                UIWidget* child = children.front().get();
                if (!child || child->isDestroyed() || child->m_display == DisplayType::None ||
                    child->m_children.empty() || child->staleBelowStands()) {
                    markChild(below, child, depth);
                    break;
                }
                const bool own = markStale(child->m_width) | markStale(child->m_height);
                steps.push_back({child, own});
                w = child;
            }
            while (steps.size() > base) {
                const Step step = steps.back();
                steps.pop_back();
                unsigned result = start;
                marked(result, *step.child, step.own, false, below);
                below = result;
            }
            return below;
        }
        // Marks child, a child of a box at depth, and its subtree, and tells its
        // parent's result what it found.
        void markChild(unsigned& result, UIWidget* child, int depth)
        {
            const bool replayed = from != 0;
            if (!child || child->isDestroyed() || child->m_display == DisplayType::None) {
                const ReplayedBox* unused = nullptr;
                if (replayed && (result & Back) && !(child && !child->isDestroyed() && asFound(*child, false, unused)))
                    result &= ~Back;
                return;
            }
            const bool own = markStale(child->m_width) | markStale(child->m_height);
            const bool leaf = child->m_children.empty();
            unsigned below = replayed ? Back : 0;
            if (!leaf) {
                if (!child->staleBelowStands())
                    below = mark(*child, depth + 1);
                else if (replayed && child->m_descendantMarksVersion >= from)
                    below = 0;
            }
            marked(result, *child, own, leaf, below);
        }
        // Tells the result of a box's children what the walk found of one of
        // them, child, whose own records it marked (own: some changed), and
        // whose subtree told `below`.
        void marked(unsigned& result, UIWidget& child, bool own, bool leaf, unsigned below)
        {
            const bool replayed = from != 0;
            const bool changedHere = own || (below & Changed);
            const ReplayedBox* found = nullptr;
            const bool back = replayed && (below & (Back | Cut)) == Back && asFound(child, changedHere, found);
            if (!back)
                result &= ~Back;
            if (found) {
                if (child.m_subtreeMarksVersion != found->marks ||
                    child.m_descendantMarksVersion != found->descendantMarks) {
                    child.m_subtreeMarksVersion = found->marks;
                    child.m_descendantMarksVersion = found->descendantMarks;
                    ++s_layoutVersionSteps;
                }
                if (changedHere)
                    result |= Changed;
            } else if (changedHere) {
                if (version == 0)
                    version = takeLayoutVersion();
                child.m_subtreeMarksVersion = version;
                if (below & Changed)
                    child.m_descendantMarksVersion = version;
                ++s_layoutVersionSteps;
                result |= Changed;
            }
            if (below & Cut)
                result |= Cut;
            else if (!leaf)
                child.noteStaleBelow();
        }
    };
    const ReplayLog& log = replayLog;
    Walk walk{log.boxes.data(), log.size, s_replayedFrom};
    const unsigned result = walk.mark(*this, 0);
    if (result & Changed) {
        uint64_t version = walk.version;
        if (version == 0)
            version = takeLayoutVersion();
        for (UIWidget* w = this; w; w = w->parentWidget()) {
            w->m_subtreeMarksVersion = version;
            w->m_descendantMarksVersion = version;
            ++s_layoutVersionSteps;
            if (w->endsVersionWalk())
                break;
        }
    }
    if (!(result & Cut))
        noteStaleBelow();
    // The versions were read for the marks kept above: a write after this walk
    // takes a version of its own.
    noteMarksVersionRead();
}

bool UIWidget::flexResultKey(uint64_t& key) const
{
    // Only a box whose layout reads nothing above its parent: an item of a flex
    // container, not wrapping (a wrapping row looks up the ancestors' widths), and
    // a subtree made of such boxes and leaves, with nothing positioned absolutely
    // (whose containing block may lie above).
    const UIWidget* parent = parentWidget();
    if (!parent || !isFlexDisplay(parent->m_display) || m_positionType == PositionType::Absolute || m_flex.wrap != 0)
        return false;
    // The walk below reads the subtree, which moves its versions with any change
    // (restored records put them back), the flush and these values of the parent:
    // while they are the ones it read, its key is the same.
    // The units of a column parent's lengths are left out: the column's own
    // measures give them other values for a while (a width fixed at the stretched
    // size, a height sized to content), which the layout of this box does not read
    // (of the parent it reads the display and direction), and each would key a
    // result of its own, laying the box and all below it out once more per level.
    const bool inColumn = parent->m_flex.direction >= 2;
    const int32_t parentValues[10] = {static_cast<int32_t>(parent->m_display), parent->m_flex.direction,
                                      parent->getWidth(), parent->getHeight(), parent->m_padding.left,
                                      parent->m_padding.right, parent->m_padding.top, parent->m_padding.bottom,
                                      inColumn ? 0 : parent->m_width.unit, inColumn ? 0 : parent->m_height.unit};
    FlexKeyMemo& memo = m_flexKeyMemo;
    noteMarksVersionRead();
    const bool known = memo.valid && memo.version == m_subtreeVersion && memo.marks == m_subtreeMarksVersion &&
                       memo.generation == htmlFlushGeneration() &&
                       std::equal(std::begin(parentValues), std::end(parentValues), std::begin(memo.parent));
    auto withDepth = [](uint64_t base, int height) {
        // How deep the layouts below may nest counts only where it may reach the
        // bound: the deepest flex box of the subtree is laid out at this depth plus
        // its level, and cut short from the bound on (nothing else below reads it).
        if (flexNestingDepth + height < MaxFlexDepth)
            return base;
        uint64_t h = (base ^ static_cast<uint64_t>(flexNestingDepth)) * 0x9e3779b97f4a7c15ull;
        return h ^ (h >> 29);
    };
    if (known) {
        if (memo.usable)
            key = withDepth(memo.key, memo.height);
        return memo.usable;
    }
    memo.valid = false;
    auto remember = [&](bool usable, uint64_t base, int height) {
        memo.valid = true;
        memo.usable = usable;
        memo.version = m_subtreeVersion;
        memo.marks = m_subtreeMarksVersion;
        memo.generation = htmlFlushGeneration();
        std::copy(std::begin(parentValues), std::end(parentValues), std::begin(memo.parent));
        memo.key = base;
        memo.height = height;
        return usable;
    };
    LaneDigest digest;
    auto mix = [&digest](int64_t value) { digest.push_back(value); };
    auto pair = [](int32_t a, int32_t b) {
        return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(a)) << 32) | static_cast<uint32_t>(b));
    };
    mix(htmlFlushGeneration());
    mix(pair(static_cast<int32_t>(parent->m_display), parent->m_flex.direction));
    mix(pair(parent->getWidth(), parent->getHeight()));
    mix(pair(parent->m_padding.left, parent->m_padding.right));
    mix(pair(parent->m_padding.top, parent->m_padding.bottom));
    mix(pair(parentValues[8], parentValues[9]));
    if (!m_children.empty() && !isFlexDisplay(m_display))
        return remember(false, 0, 0);
    ++s_flexKeyReads;
    // Of its own lengths the box's layout reads only what ownLengthsRead() tells,
    // and writes none of them: in a column, whose measures hold an item's lengths
    // at other units for a while (the width it is stretched to in pixels, the
    // height fitting its content), and in a column box, whose own width in a row
    // is held at the fit-content its parent measures it at for a while, a result
    // stands for each that reads the same and gives back the box's own lengths as
    // they are. (In a row of rows, keyed so, the boxes of a page whose text has no
    // size, all 0 by 0, were laid out once more for each unit their sizes took.)
    mixFlexKeyBox(digest, *this, !(inColumn || m_flex.direction >= 2));
    // The subtree below, each child by the digest it keeps of its own subtree
    // while nothing in it changes: a key is read for every layout asked, and read
    // box by box each walked the whole subtree again.
    size_t visited = 1;
    int height = 0;
    bool busyBelow = false;
    for (const UIWidgetPtr& child : m_children) {
        if (!child)
            return remember(false, 0, 0);
        const FlexDigestMemo& below = child->flexSubtreeDigest(1);
        if (!below.usable)
            return remember(false, 0, 0);
        mix(static_cast<int64_t>(below.digest));
        visited += below.count;
        if (below.height >= 0)
            height = std::max(height, below.height + 1);
        busyBelow = busyBelow || below.busy;
    }
    if (visited > 4096)
        return remember(false, 0, 0);
    const uint64_t h = digest.finish();
    if (!busyBelow)
        remember(true, h, height);
    key = withDepth(h, height);
    return true;
}

uint64_t UIWidget::flexOwnValuesDigest() const
{
    // Every value here moves the widget's own layout version when it changes (its
    // setters note it on the widget itself): kept while that version stands.
    if (m_flexOwnDigestKnown && m_flexOwnDigestVersion == m_ownLayoutVersion)
        return m_flexOwnDigest;
    LaneDigest digest;
    auto mix = [&digest](int64_t value) { digest.push_back(value); };
    auto pair = [](int32_t a, int32_t b) {
        return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(a)) << 32) | static_cast<uint32_t>(b));
    };
    const Rect& r = m_rect;
    mix(reinterpret_cast<intptr_t>(this));
    mix(reinterpret_cast<intptr_t>(m_htmlNode.get()));
    mix(pair(r.left(), r.top()));
    mix(pair(r.width(), r.height()));
    mix(pair(m_padding.top, m_padding.right));
    mix(pair(m_padding.bottom, m_padding.left));
    mix(pair(m_margin.top, m_margin.right));
    mix(pair(m_margin.bottom, m_margin.left));
    mix(pair(m_borderWidth.top, m_borderWidth.right));
    mix(pair(m_borderWidth.bottom, m_borderWidth.left));
    mix(pair(m_minSize.width(), m_minSize.height()));
    mix(pair(m_maxSize.width(), m_maxSize.height()));
    mix(static_cast<int64_t>(m_display) | static_cast<int64_t>(m_positionType) << 8 |
        static_cast<int64_t>(m_autoMargin.top + 2 * m_autoMargin.right + 4 * m_autoMargin.bottom +
                             8 * m_autoMargin.left)
            << 16 |
        static_cast<int64_t>(m_cssFloat) << 24);
    mix(static_cast<int64_t>(std::hash<std::string>{}(m_text)));
    // Text measures by its font.
    mix(reinterpret_cast<intptr_t>(m_font.get()));
    const FlexStyle& f = m_flex;
    mix(pair(f.direction | f.wrap << 8 | f.justifyContent << 16 | f.alignItems << 24,
             f.alignContent | f.alignSelf << 8 | f.basis.unit << 16));
    mix(pair(f.rowGap, f.columnGap));
    mix(f.order);
    mix(static_cast<int64_t>(f.grow * 1024));
    mix(static_cast<int64_t>(f.shrink * 1024));
    mix(static_cast<int64_t>(f.basis.value * 1024));
    m_flexOwnDigest = digest.finish();
    m_flexOwnDigestVersion = m_ownLayoutVersion;
    m_flexOwnDigestKnown = true;
    return m_flexOwnDigest;
}

void UIWidget::mixFlexKeyBox(LaneDigest& digest, const UIWidget& w, bool withLengths)
{
    auto mix = [&digest](int64_t value) { digest.push_back(value); };
    auto pair = [](int32_t a, int32_t b) {
        return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(a)) << 32) | static_cast<uint32_t>(b));
    };
    // Two words a length (a box is read for every key above it: few words).
    auto length = [&](const CssLength& d) {
        mix(pair(d.value, d.computed));
        mix(pair(d.extra, d.unit | d.flag << 8));
    };
    // The digest kept of the box's own values looked at here before asking for
    // it (it is kept for nearly every box read).
    mix(static_cast<int64_t>(w.m_flexOwnDigestKnown && w.m_flexOwnDigestVersion == w.m_ownLayoutVersion
                                 ? w.m_flexOwnDigest
                                 : w.flexOwnValuesDigest()));
    // Read as they are: noted on the widget's parent or through other versions,
    // or not noted at all; with the number of children.
    mix(static_cast<int64_t>(w.isExplicitlyVisible()) | static_cast<int64_t>(w.m_flexLayoutBusy) << 1 |
        static_cast<int64_t>(w.isInHtmlFlow()) << 2 | static_cast<int64_t>(w.m_children.size()) << 3);
    // The node's own style version: the one the widget keeps is brought up to it
    // only when a style test is next answered.
    mix(static_cast<int64_t>(w.m_htmlNode ? w.m_htmlNode->styleVersion() : 0));
    mix(pair(w.m_naturalTextSize.width(), w.m_naturalTextSize.height()));
    if (withLengths) {
        length(w.m_width);
        length(w.m_height);
    } else {
        mix(w.ownLengthsRead());
    }
}

const UIWidget::FlexDigestMemo& UIWidget::flexSubtreeDigest(int level) const
{
    // The versions are read here for the whole walk below (it writes none).
    noteMarksVersionRead();
    return flexSubtreeDigestIn(level, htmlFlushGeneration());
}

const UIWidget::FlexDigestMemo& UIWidget::flexSubtreeDigestIn(int level, int32_t generation) const
{
    // A box below the one keyed: what it and its subtree hold for a layout above
    // them, kept while its versions and the flush are the ones it was read at
    // (any change to it or under it moves them). Worked out in place: a digest
    // that may not be kept (too deep, or read while a box under it is laid out)
    // is left marked as not valid, so the next read works it out again.
    FlexDigestMemo& memo = m_flexDigestMemo;
    if (flexDigestStands(generation))
        return memo;
    // Not valid, not usable, not busy, no height, no boxes, no digest yet.
    memo = FlexDigestMemo{false, false, false, generation, m_subtreeVersion, m_subtreeMarksVersion, -1, 0, 0};
    // Too deep to be read box by box here: no key (the layout simply runs).
    if (level > 512)
        return memo;
    ++s_flexKeyReads;
    const bool flex = isFlexDisplay(m_display);
    if (m_positionType == PositionType::Absolute || (!m_children.empty() && (!flex || m_flex.wrap != 0))) {
        memo.valid = true;
        return memo;
    }
    LaneDigest digest;
    mixFlexKeyBox(digest, *this, true);
    size_t count = 1;
    int height = flex ? 0 : -1;
    // A box laid out right now has no settled values to key (and a digest read
    // while it runs is not kept).
    bool busy = m_flexLayoutBusy;
    bool usable = true;
    // Whether what was found may be kept (as not usable, where it is not).
    bool keep = true;
    for (const UIWidgetPtr& child : m_children) {
        if (!child) {
            // Not kept, as it was not before: read again next time.
            usable = keep = false;
            break;
        }
        const FlexDigestMemo& below = child->flexDigestStands(generation)
                                          ? child->m_flexDigestMemo
                                          : child->flexSubtreeDigestIn(level + 1, generation);
        if (!below.usable) {
            usable = false;
            keep = !below.busy;
            break;
        }
        digest.push_back(static_cast<int64_t>(below.digest));
        count += below.count;
        if (below.height >= 0)
            height = std::max(height, below.height + 1);
        busy = busy || below.busy;
        if (count > 4096) {
            usable = false;
            break;
        }
    }
    memo.count = static_cast<uint32_t>(count);
    memo.height = height;
    memo.busy = busy;
    memo.usable = usable;
    memo.valid = !busy && keep;
    if (usable)
        memo.digest = digest.finish();
    return memo;
}

bool UIWidget::htmlMeasureKey(int32_t available, bool keepsWidth, uint64_t& key) const
{
    // The subtree by the digest its boxes keep of their values, and what the
    // measure is given; the flush tells what is stale.
    const FlexDigestMemo& subtree = flexSubtreeDigest(1);
    if (!subtree.usable || subtree.busy)
        return false;
    LaneDigest digest;
    digest.push_back(static_cast<int64_t>(subtree.digest));
    digest.push_back(htmlFlushGeneration());
    digest.push_back(available);
    digest.push_back(keepsWidth ? 1 : 0);
    key = digest.finish();
    return true;
}

bool UIWidget::saveWrittenBoxes(std::vector<HtmlSavedBox>& saved, uint64_t versionBefore, size_t limit)
{
    // A page laid out again saves the same boxes in the same order every flush:
    // an entry that already names its box keeps the reference it holds. The walk
    // starts no layout and reaches no script. The first written child of a box is
    // saved next; the later ones wait on one list that serves every walk (a nest
    // of boxes one in another never reaches it).
    static thread_local std::vector<UIWidget*> laterKept;
    std::vector<UIWidget*>& later = laterKept;
    later.clear();
    size_t waiting = 0;
    size_t count = 0;
    size_t entries = saved.size();
    for (UIWidget* w = this; w;) {
        if (count == limit) {
            saved.clear();
            return false;
        }
        if (count == entries) {
            saved.emplace_back();
            ++entries;
        }
        HtmlSavedBox& entry = saved[count++];
        // The reference is not looked at (that is one more line of memory a box):
        // a widget is made with its count, which the reference keeps, so no other
        // widget takes its place while the entry holds it; and one that did would
        // leave the reference gone, which the replays look at before a write.
        if (entry.widget != w) {
            entry.owner = w->weak_from_this();
            entry.widget = w;
        }
        entry.rect = w->m_rect;
        entry.width = w->m_width;
        entry.height = w->m_height;
        auto written = [versionBefore](const UIWidget* c) {
            return c && (c->m_subtreeVersion > versionBefore || c->m_subtreeMarksVersion > versionBefore);
        };
        UIWidget* next = nullptr;
        const UIWidgetList& children = w->m_children;
        if (children.empty()) {
        } else if (&children.front() == &children.back()) {
            // One child (most boxes of a page nested deep).
            if (written(children.front().get()))
                next = children.front().get();
        } else {
            size_t added = 0;
            for (const UIWidgetPtr& child : children) {
                UIWidget* c = child.get();
                if (!written(c))
                    continue;
                if (!next) {
                    next = c;
                } else {
                    later.push_back(c);
                    ++added;
                }
            }
            // The second child comes off first.
            if (added > 1)
                std::reverse(later.end() - static_cast<std::ptrdiff_t>(added), later.end());
            waiting += added;
        }
        if (!next && waiting > 0) {
            next = later.back();
            later.pop_back();
            --waiting;
        }
        w = next;
    }
    saved.resize(count);
    return true;
}

bool UIWidget::keepHtmlMeasure(HtmlMeasureResult& result, uint64_t versionBefore)
{
    // Only boxes written since the measure began: the others hold what they held
    // when it began, that is what the key read.
    constexpr size_t MaxSaved = 1024;
    result.losses = s_childListLosses;
    return saveWrittenBoxes(result.saved, versionBefore, MaxSaved);
}

inline void UIWidget::noteMarksWrittenAt(uint64_t version)
{
    m_subtreeMarksVersion = version;
    ++s_layoutVersionSteps;
    for (UIWidget* a = endsVersionWalk() ? nullptr : parentWidget(); a && a->m_descendantMarksVersion != version;
         a = a->parentWidget()) {
        a->m_subtreeMarksVersion = version;
        a->m_descendantMarksVersion = version;
        ++s_layoutVersionSteps;
        if (a->endsVersionWalk())
            break;
    }
}

bool UIWidget::noteBoxesFound(const std::vector<HtmlSavedBox>& boxes, bool owned)
{
    ReplayLog& log = replayLog;
    log.size = 0;
    const size_t count = boxes.size();
    if (log.boxes.size() < count)
        log.boxes.resize(count);
    const uint64_t from = takeLayoutVersion();
    s_replayedFrom = from;
    ReplayedBox* out = log.boxes.data();
    for (size_t i = 0; i < count; ++i) {
        const HtmlSavedBox& box = boxes[i];
        if ((!owned && box.owner.expired()) || box.widget->isDestroyed()) {
            s_replayedFrom = 0;
            return false;
        }
        UIWidget& w = *box.widget;
        w.m_replayedFrom = from;
        w.m_replayedIndex = static_cast<uint32_t>(i);
        out[i] = {w.m_width, w.m_height, w.m_subtreeVersion, w.m_subtreeMarksVersion, w.m_descendantMarksVersion};
    }
    log.size = count;
    return true;
}

bool UIWidget::replayHtmlMeasure(const HtmlMeasureResult& result)
{
    // The boxes were saved walking down the child lists from this widget, which
    // its caller holds: while no widget has left a list since, each is owned
    // where it was found and need not be looked up (its reference is another
    // line of memory a box).
    if (!noteBoxesFound(result.saved, result.losses == s_childListLosses))
        return false;
    // Sizes keeping the corner and resolved lengths, as the measure wrote them;
    // a value that is already there moves nothing (both records noted at once:
    // the two notes would give the same versions).
    const std::vector<HtmlMeasureResult::Saved>& boxes = result.saved;
    const size_t count = boxes.size();
    size_t i = 0;
    // Up to the first box whose rectangle is to be set (a page box already there
    // is left alone: setting it again moves nothing), every box is there as it
    // was just now, and the records written take one version, as the notes of
    // them one after the other would give them (no other version is taken
    // between them, nor is one read).
    uint64_t marks = 0;
    for (; i < count; ++i) {
        const HtmlMeasureResult::Saved& saved = boxes[i];
        UIWidget& w = *saved.widget;
        if (!w.m_htmlNode || w.m_rect != saved.rect)
            break;
        if (!sameLength(w.m_width, saved.width) || !sameLength(w.m_height, saved.height)) {
            w.m_width = saved.width;
            w.m_height = saved.height;
            if (marks == 0)
                marks = takeLayoutVersion();
            w.noteMarksWrittenAt(marks);
        }
    }
    // A write after these may share their version, as it would after the notes.
    if (marks != 0 && i == count)
        s_marksVersionShared = true;
    // From there on a rectangle set (its notes may reach a script) may have
    // removed a box, and each write is noted on its own.
    for (; i < count; ++i) {
        const HtmlMeasureResult::Saved& saved = boxes[i];
        if (saved.owner.expired())
            continue;
        UIWidget& w = *saved.widget;
        if (!w.m_htmlNode || w.m_rect != saved.rect) {
            w.setRect(saved.rect);
            if (saved.owner.expired())
                continue;
        }
        if (!sameLength(w.m_width, saved.width) || !sameLength(w.m_height, saved.height)) {
            w.m_width = saved.width;
            w.m_height = saved.height;
            w.noteLayoutMarksChange();
        }
    }
    return true;
}

void UIWidget::layoutFlex()
{
    if (m_flexLayoutBusy)
        return;
    // Nothing it reads has changed since it settled (by a run, or by the result
    // of a run that settled): the run would return at once, and its key need not
    // be worked out.
    if (m_flexSettled && flexNestingDepth < MaxFlexDepth && flexSettledSight() == m_flexSettledSight)
        return;
    // A box asked for its layout once in a flush (most are) has no result of the
    // flush to be given, and the key, which reads the box and its whole subtree,
    // would be worked out and the written boxes saved for nothing: a result is kept
    // from the second ask on (a box asked again and again runs once more at most).
    // Nor is a result kept at the second ask where the box was asked no more than
    // twice in the flush it was last asked in (a box of a nest of rows and columns
    // is asked twice a flush, and the result kept at the second was never given):
    // it is kept from the third ask then.
    uint64_t key = 0;
    m_flexAsks.ask(htmlFlushGeneration());
    const bool keptHere = m_flexAsks.asks >= 3 || (m_flexAsks.asks == 2 && m_flexAsks.asksBefore >= 3);
    if (!flexResultsOn || !keptHere || flexNestingDepth >= MaxFlexDepth || !flexResultKey(key)) {
        layoutFlexRun();
        return;
    }
    // The lists of results given up are kept for the next results saved (a page
    // is laid out again every flush, and each run saves one), up to a bound.
    using SavedList = std::vector<FlexResult::Saved>;
    static thread_local std::vector<SavedList> spareLists;
    static thread_local size_t spareEntries = 0;
    constexpr size_t MaxSpareEntries = 16384;
    auto giveUp = [](SavedList& list) {
        list.clear();
        if (list.capacity() == 0 || spareEntries + list.capacity() > MaxSpareEntries)
            return;
        spareEntries += list.capacity();
        spareLists.push_back(std::move(list));
    };
    const int32_t generation = htmlFlushGeneration();
    if (m_flexResultsGeneration != generation) {
        // The list of the first result is kept for this box's next one: a page
        // laid out again saves the same boxes in the same order.
        for (FlexResult& result : m_flexResults) {
            if (m_flexSavedSpare.capacity() == 0)
                m_flexSavedSpare = std::move(result.saved);
            else
                giveUp(result.saved);
        }
        m_flexResults.clear();
        m_flexResultsNext = 0;
        m_flexResultsGeneration = generation;
    }
    for (const FlexResult& result : m_flexResults) {
        if (result.key != key)
            continue;
        // Looked at before each write without taking ownership: a write that
        // reached a script which removed a box leaves that box out.
        auto gone = [](const FlexResult::Saved& saved) { return saved.owner.expired(); };
        const bool alive = std::all_of(result.saved.begin(), result.saved.end(), [](const FlexResult::Saved& saved) {
            return !saved.owner.expired() && !saved.widget->isDestroyed();
        });
        if (!alive)
            break;
        // Written as the layout wrote them: each box while the layouts around it run.
        for (const FlexResult::Saved& saved : result.saved)
            saved.widget->m_flexLayoutBusy = true;
        // The records are written here and their versions moved once for all of
        // them at the end: a note per record would walk up to the root each time.
        uint64_t marksVersion = 0;
        for (const FlexResult::Saved& saved : result.saved) {
            if (gone(saved))
                continue;
            saved.widget->setRect(saved.rect);
            if (gone(saved) || (saved.widget == this && (parentWidget()->m_flex.direction >= 2 || m_flex.direction >= 2)))
                continue;
            UIWidget& w = *saved.widget;
            if (w.m_width == saved.width && w.m_height == saved.height)
                continue;
            w.m_width = saved.width;
            w.m_height = saved.height;
            if (marksVersion == 0)
                marksVersion = takeLayoutVersion();
            w.noteMarksWrittenAt(marksVersion);
        }
        for (const FlexResult::Saved& saved : result.saved)
            if (!gone(saved))
                saved.widget->m_flexLayoutBusy = false;
        if (result.toldParent)
            tellParentOfFlexResize();
        // As the run left it: settled when the run was.
        m_flexSettled = result.settled;
        if (result.settled) {
            const int ownLengths = ownLengthsRead();
            noteFlexSettled(flexLayoutInputs(ownLengths).all, ownLengths);
        }
        return;
    }
    m_flexToldParent = false;
    // Every write takes a version above this one, to the box written and all
    // above it (put back only with the value it replaced).
    const uint64_t versionBefore = layoutVersionNow();
    layoutFlexRun();
    FlexResult result;
    result.key = key;
    result.toldParent = m_flexToldParent;
    result.settled = m_flexSettled;
    if (m_flexSavedSpare.capacity() > 0) {
        result.saved = std::move(m_flexSavedSpare);
        m_flexSavedSpare = {};
    } else if (!spareLists.empty()) {
        result.saved = std::move(spareLists.back());
        spareLists.pop_back();
        spareEntries -= std::min(spareEntries, result.saved.capacity());
    }
    // Only what the run wrote: the result is used for a subtree whose key, which
    // reads every box's rectangle and lengths, is the one this run started from,
    // so a box the run left alone holds the values it has now. A subtree no write
    // reached carries the versions it had before the run.
    saveWrittenBoxes(result.saved, versionBefore, std::numeric_limits<size_t>::max());
    // Results kept in a flush: up to 64 of them, fewer for a large subtree (about
    // 4096 boxes' values in all), the oldest given up first.
    const size_t MaxFlexResults = std::clamp<size_t>(4096 / std::max<size_t>(1, result.saved.size()), 4, 64);
    while (m_flexResults.size() > MaxFlexResults) {
        giveUp(m_flexResults.back().saved);
        m_flexResults.pop_back();
    }
    if (m_flexResults.size() < MaxFlexResults) {
        m_flexResults.push_back(std::move(result));
    } else {
        FlexResult& replaced = m_flexResults[m_flexResultsNext % MaxFlexResults];
        giveUp(replaced.saved);
        replaced = std::move(result);
        ++m_flexResultsNext;
    }
}
