// UIWidget: the two passes of the HTML layout that the flush runs for a queued
// widget. The size pass resolves the CSS width and height (text that follows its
// parent, content measurement, percent sizes, absolutely positioned boxes); the
// position pass turns the HTML flow into anchors of the parent's anchor layout:
// blocks stack, inline boxes fill lines and wrap, floats stack to their side,
// clear moves below floats, table parts sit side by side, absolute boxes hook to
// the edges of their containing parent and cell content follows its alignment.
#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

#include "html/htmlnode.h"
#include "html/htmllayout.h"
#include "ui/uianchorlayout.h"
#include "ui/uiwidget.h"

using namespace htmllayout;

namespace {

constexpr uint8_t UnitAuto = 0;
constexpr uint8_t UnitFitContent = 1;
constexpr uint8_t UnitPercent = 4;

struct SiblingInfo
{
    UIWidgetPtr lastInFlow;
    UIWidgetPtr lastFloatLeft;
    UIWidgetPtr lastFloatRight;
    UIWidgetPtr lastSameFloat;
    int32_t lastInFlowIndex = -1;
    int32_t lastFloatLeftIndex = -1;
    int32_t lineWidth = 0;
    UIWidgetPtr lineTallest;
    // w's place among the children and where the inline run before it begins: a
    // box that starts no line (a block, or a parent's first child) lies before it.
    size_t index = 0;
    size_t lineStart = 0;
};

int outerWidth(const UIWidget& w)
{
    return w.getWidth() + w.getPaddingLeft() + w.getPaddingRight() + w.getMarginLeft() + w.getMarginRight();
}
int outerHeight(const UIWidget& w)
{
    return w.getHeight() + w.getPaddingTop() + w.getPaddingBottom() + w.getMarginTop() + w.getMarginBottom();
}
int contentWidth(const UIWidget& w) { return w.getWidth() - w.getPaddingLeft() - w.getPaddingRight(); }

// The 0-based place of w among its parent's children.
size_t indexInParent(const UIWidgetPtr& w, const UIWidget& parent)
{
    const UIWidgetList& children = parent.getChildren();
    const int number = w->getChildIndex(nullptr);
    if (number >= 1 && static_cast<size_t>(number) <= children.size() && children[static_cast<size_t>(number - 1)] == w)
        return static_cast<size_t>(number - 1);
    return static_cast<size_t>(std::find(children.begin(), children.end(), w) - children.begin());
}

// What the pass learns from the earlier siblings of w; side is the float side
// asked for (none counts as a side). The parent keeps which earlier siblings are
// the last in flow and the last floats; the line so far is read from the boxes
// of the inline run before w, as they are placed now.
SiblingInfo collectSiblings(const UIWidgetPtr& w, int side)
{
    SiblingInfo info;
    const UIWidgetPtr parent = w->getParent();
    if (!parent || w->getPositionType() == PositionType::Absolute)
        return info;
    const size_t index = indexInParent(w, *parent);
    const UIWidget::HtmlFlowMark mark = parent->htmlFlowMarkBefore(index);
    info.index = index;
    info.lineStart = static_cast<size_t>(mark.lineStart);
    const UIWidgetList& children = parent->getChildren();
    auto at = [&children](int32_t i) { return i < 0 ? nullptr : children[static_cast<size_t>(i)]; };
    info.lastInFlow = at(mark.lastInFlow);
    info.lastInFlowIndex = mark.lastInFlow;
    info.lastFloatLeft = at(mark.lastFloatLeft);
    info.lastFloatLeftIndex = mark.lastFloatLeft;
    info.lastFloatRight = at(mark.lastFloatRight);
    info.lastSameFloat = side == 1 ? info.lastFloatLeft : side == 2 ? info.lastFloatRight : info.lastInFlow;
    // Only inline boxes that neither float nor leave the flow follow in the run.
    bool hasLineTop = false;
    int lineTop = 0;
    const UIWidget* tallest = nullptr;
    for (size_t i = static_cast<size_t>(mark.lineStart); i < index; ++i) {
        const UIWidget& child = *children[i];
        if (!takesPartInFlow(child) || floatSide(child) != 0)
            continue;
        const int top = child.getRect().top();
        if (!hasLineTop || top > lineTop) {
            if (hasLineTop) {
                info.lineWidth = 0;
                tallest = nullptr;
            }
            hasLineTop = true;
            lineTop = top;
        }
        info.lineWidth += outerWidth(child);
        if (!tallest || outerHeight(child) > outerHeight(*tallest)) {
            tallest = &child;
            info.lineTallest = children[i];
        }
    }
    return info;
}

// Whether w, an inline-level box, starts a new line of its parent's content
// width; the tallest box of the line above is handed back. The lines are counted
// from the child at lineStart (after a box that starts no line).
bool findWrapAnchor(const UIWidgetPtr& w, UIWidgetPtr& above, size_t lineStart)
{
    const UIWidgetPtr parent = w->getParent();
    if (!parent)
        return false;
    const int content = contentWidth(*parent);
    if (content <= 0)
        return false;
    int lineWidth = 0;
    bool lineEmpty = true;
    UIWidgetPtr tallest;
    int tallestHeight = 0;
    UIWidgetPtr lineAbove;
    const UIWidgetList& children = parent->getChildren();
    for (size_t i = std::min(lineStart, children.size()); i < children.size(); ++i) {
        const UIWidgetPtr& child = children[i];
        if (!takesPartInFlow(*child) || floatSide(*child) != 0)
            continue;
        if (!isInlineLevel(*child)) {
            if (child == w)
                return false;
            lineWidth = 0;
            lineEmpty = true;
            tallest = nullptr;
            lineAbove = nullptr;
            continue;
        }
        const int boxWidth = std::max(0, child->getWidth()) + child->getMarginLeft() + child->getMarginRight();
        bool started = false;
        if (!lineEmpty && lineWidth + boxWidth > content) {
            lineAbove = tallest;
            lineWidth = 0;
            tallest = nullptr;
            started = true;
        }
        lineWidth += boxWidth;
        lineEmpty = false;
        const int h = child->getHeight() + child->getMarginTop() + child->getMarginBottom();
        if (!tallest || h > tallestHeight) {
            tallest = child;
            tallestHeight = h;
        }
        if (child == w) {
            if (started && lineAbove) {
                above = lineAbove;
                return true;
            }
            return false;
        }
    }
    return false;
}

// Where a box of right-aligned inline content hangs: the box after it on its
// line (none for the last box of the line) and the widget whose bottom is the
// line's top (none: the parent's top).
struct RightLine
{
    UIWidgetPtr next;
    UIWidgetPtr top;
};
RightLine rightAlignedLine(const UIWidgetPtr& w, size_t lineStart)
{
    RightLine line;
    const UIWidgetPtr parent = w->getParent();
    if (!parent)
        return line;
    const int content = contentWidth(*parent);
    int lineWidth = 0, tallestHeight = 0;
    bool lineEmpty = true, seen = false;
    const UIWidgetList& children = parent->getChildren();
    lineStart = std::min(lineStart, children.size());
    UIWidgetPtr tallest, lineTop = lineStart > 0 ? children[lineStart - 1] : nullptr;
    for (size_t i = lineStart; i < children.size(); ++i) {
        const UIWidgetPtr& child = children[i];
        if (!takesPartInFlow(*child) || floatSide(*child) != 0)
            continue;
        if (!isInlineLevel(*child)) {
            if (seen)
                return line;
            lineWidth = 0;
            lineEmpty = true;
            tallest = nullptr;
            lineTop = child;
            continue;
        }
        const int boxWidth = std::max(0, child->getWidth()) + child->getMarginLeft() + child->getMarginRight();
        const bool wraps = !lineEmpty && content > 0 && lineWidth + boxWidth > content;
        if (seen) {
            if (!wraps)
                line.next = child;
            return line;
        }
        if (wraps) {
            lineTop = tallest;
            lineWidth = 0;
            tallest = nullptr;
        }
        lineWidth += boxWidth;
        lineEmpty = false;
        const int h = child->getHeight() + child->getMarginTop() + child->getMarginBottom();
        if (!tallest || h > tallestHeight) {
            tallest = child;
            tallestHeight = h;
        }
        if (child == w) {
            line.top = lineTop;
            seen = true;
        }
    }
    return line;
}

// Sets the anchors of w in its parent's anchor layout (none for a destroyed w).
class Anchorer
{
public:
    Anchorer(const UIWidgetPtr& w, UIAnchorLayout* layout) : m_w(w), m_layout(w->isDestroyed() ? nullptr : layout) {}
    void parent(Fw::AnchorEdge edge, Fw::AnchorEdge to)
    {
        static const std::string parentId = "parent";
        add(edge, parentId, to);
    }
    void parent(Fw::AnchorEdge edge) { parent(edge, edge); }
    void to(Fw::AnchorEdge edge, const UIWidgetPtr& target, Fw::AnchorEdge targetEdge)
    {
        add(edge, target->getId(), targetEdge);
    }

    void horizontalAlign(int align)
    {
        if (align == Fw::AlignHorizontalCenter || align == 48)
            parent(Fw::AnchorHorizontalCenter);
        else if (align == Fw::AlignRight)
            parent(Fw::AnchorRight);
        else
            parent(Fw::AnchorLeft);
    }

private:
    void add(Fw::AnchorEdge edge, const std::string& id, Fw::AnchorEdge to)
    {
        if (m_layout)
            m_layout->addAnchor(m_w, edge, id, to);
    }
    const UIWidgetPtr& m_w;
    UIAnchorLayout* m_layout;
};

// The value of a style property on w's node, else on its table-ish ancestors.
std::string tableInheritedStyle(const UIWidget& w, const std::string& property)
{
    const UIWidget* current = &w;
    while (current && current->getHtmlNode()) {
        std::string value = current->getHtmlNode()->getStyle(property);
        if (!value.empty())
            return value;
        const UIWidgetPtr parent = current->getParent();
        if (!parent || !isTableish(parent->getDisplay()))
            return {};
        current = parent.get();
    }
    return {};
}

bool laterFlowSibling(const UIWidgetPtr& w)
{
    const UIWidgetPtr parent = w->getParent();
    const UIWidgetList& children = parent->getChildren();
    for (size_t i = indexInParent(w, *parent) + 1; i < children.size(); ++i)
        if (takesPartInFlow(*children[i]) && floatSide(*children[i]) == 0)
            return true;
    return false;
}

void anchorByPlacement(Anchorer& a, uint32_t placement)
{
    using E = Fw::AnchorEdge;
    auto both = [&](E x, E y) {
        a.parent(x);
        a.parent(y);
    };
    switch (placement) {
        case 5: both(Fw::AnchorLeft, Fw::AnchorTop); break;
        case 6: both(Fw::AnchorRight, Fw::AnchorTop); break;
        case 9: both(Fw::AnchorLeft, Fw::AnchorBottom); break;
        case 10: both(Fw::AnchorRight, Fw::AnchorBottom); break;
        case 20: both(Fw::AnchorTop, Fw::AnchorHorizontalCenter); break;
        case 24: both(Fw::AnchorBottom, Fw::AnchorHorizontalCenter); break;
        case 33: both(Fw::AnchorLeft, Fw::AnchorVerticalCenter); break;
        case 34: both(Fw::AnchorRight, Fw::AnchorVerticalCenter); break;
        case 48: both(Fw::AnchorVerticalCenter, Fw::AnchorHorizontalCenter); break;
        default: break;
    }
}

} // namespace

UIWidget::HtmlFlowMark UIWidget::htmlFlowMarkBefore(size_t index)
{
    index = std::min(index, m_children.size());
    if (m_htmlFlowMarksVersion != s_siblingShapeVersion) {
        m_htmlFlowMarks.clear();
        m_htmlFlowMarksVersion = s_siblingShapeVersion;
    }
    if (m_htmlFlowMarks.empty())
        m_htmlFlowMarks.emplace_back();
    while (m_htmlFlowMarks.size() <= index) {
        const auto i = static_cast<int32_t>(m_htmlFlowMarks.size() - 1);
        HtmlFlowMark mark = m_htmlFlowMarks.back();
        const UIWidget& child = *m_children[static_cast<size_t>(i)];
        if (takesPartInFlow(child)) {
            const int side = floatSide(child);
            if (side == 1) {
                mark.lastFloatLeft = i;
            } else if (side == 2) {
                mark.lastFloatRight = i;
            } else {
                mark.lastInFlow = i;
                if (!isInlineLevel(child))
                    mark.lineStart = i + 1;
            }
        }
        m_htmlFlowMarks.push_back(mark);
    }
    return m_htmlFlowMarks[index];
}

UIWidgetPtr UIWidget::getContainingParent() const
{
    if (m_positionType != PositionType::Absolute)
        return getParent();
    UIWidgetPtr top;
    for (UIWidgetPtr w = getParent(); w; w = w->getParent()) {
        if (w->getPositionType() != PositionType::Static)
            return w;
        top = w;
    }
    return top;
}

void UIWidget::updateHtmlPosition()
{
    if (!m_htmlNode || !m_inHtmlFlow || !parentWidget())
        return;
    const UIAnchorLayoutPtr anchorLayout = getAnchoredLayout();
    const UIWidgetPtr me = self();
    // The anchors are set anew below; the ones cleared here tell whether they differ.
    if (anchorLayout && !isDestroyed())
        anchorLayout->clearAnchorsKeepingLast(me);
    // Nothing asked for the size pass of a widget whose style set no size. (Text
    // keeps such lengths after its size pass: sized in this flush is enough.)
    if (m_htmlSizedGeneration != htmlFlushGeneration() && (isUnsetLength(*this, true) || isUnsetLength(*this, false)))
        scheduleHtmlUpdate(FlagHtmlSizePass);
    if (m_display == DisplayType::None || !anchorLayout)
        return;
    // The anchors below would each run the parent's whole layout: a page of many
    // siblings would cost a layout of all of them per anchor. The parent's layout
    // waits instead, this widget is placed at once (the passes of its later
    // siblings read its rectangle), and the whole layout runs once later.
    struct PlaceOnce
    {
        const UIAnchorLayoutPtr& layout;
        const UIWidgetPtr& widget;
        ~PlaceOnce()
        {
            layout->enableUpdates();
            // Leaving by an exception: the flush reports it; nothing more here.
            if (layout->isUpdateDisabled() || std::uncaught_exceptions() > 0)
                return;
            // The whole layout is needed only when placing this widget moved
            // something or its anchors differ: a sibling that moves later asks for
            // it itself. A parent that listens to layout updates still hears one.
            // (Once one is on its way, as for most children of a page, nothing more
            // is asked.)
            const bool moved = layout->placeWidget(widget);
            if (layout->isUpdateScheduled())
                return;
            if (moved || !layout->anchorsSameAsCleared(widget.get())) {
                layout->updateLater();
                return;
            }
            const UIWidgetPtr owner = layout->getParentWidget();
            if (owner && owner->listensToLayoutUpdates())
                layout->updateLater();
        }
    };
    anchorLayout->disableUpdates();
    const PlaceOnce placeOnce{anchorLayout, me};
    const UIWidgetPtr parent = getParent();
    Anchorer a(me, anchorLayout.get());

    if (m_placement != 0) {
        anchorByPlacement(a, m_placement);
        return;
    }

    const DisplayType pd = parent->getDisplay();
    const bool inlineLevel = isInlineLevel(*this);

    if (pd == DisplayType::TableCell) {
        const std::string textAlign = tableInheritedStyle(*this, "text-align");
        const int hAlign = textAlign == "center" ? 48 : textAlign == "right" ? 2 : 1;
        const std::string verticalAlign = tableInheritedStyle(*this, "vertical-align");
        const int vAlign = verticalAlign == "middle" || verticalAlign == "center" ? 1 : verticalAlign == "bottom" ? 2 : 0;
        const SiblingInfo info = collectSiblings(me, 0);
        const UIWidgetPtr& L = info.lastInFlow;
        if (!L) {
            a.horizontalAlign(hAlign);
            if (laterFlowSibling(me) || vAlign == 0)
                a.parent(Fw::AnchorTop);
            else if (vAlign == 1)
                a.parent(Fw::AnchorVerticalCenter);
            else
                a.parent(Fw::AnchorBottom);
        } else if (inlineLevel && isInlineLevel(*L)) {
            UIWidgetPtr above;
            if (findWrapAnchor(me, above, info.lineStart)) {
                a.horizontalAlign(hAlign);
                a.to(Fw::AnchorTop, above, Fw::AnchorBottom);
            } else {
                a.to(Fw::AnchorLeft, L, Fw::AnchorRight);
                a.to(Fw::AnchorVerticalCenter, L, Fw::AnchorVerticalCenter);
            }
        } else {
            a.horizontalAlign(hAlign);
            a.to(Fw::AnchorTop, L, Fw::AnchorBottom);
        }
        return;
    }

    if (m_positionType == PositionType::Absolute) {
        const bool left = m_insetLeft.unit != 0, right = m_insetRight.unit != 0;
        const bool top = m_insetTop.unit != 0, bottom = m_insetBottom.unit != 0;
        // With both insets of an axis the size pass has sized the box between
        // them; the start edge places it (the anchor layout adds the insets).
        (!right || left) ? a.parent(Fw::AnchorLeft) : a.parent(Fw::AnchorRight);
        (!bottom || top) ? a.parent(Fw::AnchorTop) : a.parent(Fw::AnchorBottom);
        return;
    }

    // A flex item is placed by its container's flex layout: only clear could hang
    // it anywhere, and without it the earlier siblings need not be walked.
    if (isFlexDisplay(pd) && m_cssClear == 0)
        return;

    int side = floatSide(*this);
    if (isFlexDisplay(pd) || isGridDisplay(pd) || pd == DisplayType::Table || isRowGroup(pd) ||
        pd == DisplayType::TableRow)
        side = 0;
    const SiblingInfo info = collectSiblings(me, side);
    const UIWidgetPtr& L = info.lastInFlow;

    if (pd == DisplayType::Block || pd == DisplayType::InlineBlock) {
        bool handled = false;
        bool newLine = false;
        bool rightAligned = false;
        RightLine rightLine;
        UIWidgetPtr above;
        if (inlineLevel) {
            const int align = parent->getTextAlign();
            bool beside = false;
            if (L && isInlineLevel(*L)) {
                newLine = findWrapAnchor(me, above, info.lineStart);
                beside = !newLine;
            }
            if (align == 48) {
                beside ? a.to(Fw::AnchorLeft, L, Fw::AnchorRight) : a.parent(Fw::AnchorHorizontalCenter);
                handled = true;
            } else if (align == 1) {
                beside ? a.to(Fw::AnchorLeft, L, Fw::AnchorRight) : a.parent(Fw::AnchorLeft);
                handled = true;
            } else if (align == 2 || align == Fw::AlignRightCenter) {
                // The line hangs from the right: the last box on the parent's right
                // edge, each other box on the next one's left edge. All boxes of the
                // line share its top (centring a box on the one before it, which
                // hangs on this one, would close a loop of anchors).
                rightLine = rightAlignedLine(me, info.lineStart);
                rightLine.next ? a.to(Fw::AnchorRight, rightLine.next, Fw::AnchorLeft) : a.parent(Fw::AnchorRight);
                rightAligned = true;
                handled = true;
            }
        } else {
            const uint8_t justify = parent->getJustifyItems();
            if (justify == 1) {
                a.parent(Fw::AnchorHorizontalCenter);
                handled = true;
            } else if (justify == 2) {
                a.parent(Fw::AnchorLeft);
                handled = true;
            } else if (justify == 3) {
                a.parent(Fw::AnchorRight);
                handled = true;
            }
        }
        if (parent->htmlStyleIs(pd == DisplayType::InlineBlock ? StyleMiddleAlignment : StyleCentresItems)) {
            a.parent(Fw::AnchorVerticalCenter);
            return;
        }
        if (rightAligned) {
            rightLine.top ? a.to(Fw::AnchorTop, rightLine.top, Fw::AnchorBottom) : a.parent(Fw::AnchorTop);
            return;
        }
        if (handled) {
            if (newLine && above)
                a.to(Fw::AnchorTop, above, Fw::AnchorBottom);
            else if (L && inlineLevel && isInlineLevel(*L))
                a.to(Fw::AnchorVerticalCenter, L, Fw::AnchorVerticalCenter);
            else if (L)
                a.to(Fw::AnchorTop, L, Fw::AnchorBottom);
            else
                a.parent(Fw::AnchorTop);
            return;
        }
    }

    // clear
    bool cleared = false;
    UIWidgetPtr clearTarget;
    switch (m_cssClear) {
        case 0: break;
        case 1:
        case 4: clearTarget = info.lastFloatLeft; break;
        case 3:
            if (info.lastFloatLeft && info.lastFloatRight)
                clearTarget = info.lastFloatRight->getRect().bottom() > info.lastFloatLeft->getRect().bottom()
                                  ? info.lastFloatRight
                                  : info.lastFloatLeft;
            else
                clearTarget = info.lastFloatLeft ? info.lastFloatLeft : info.lastFloatRight;
            break;
        default: clearTarget = info.lastFloatRight; break;
    }
    if (clearTarget) {
        a.to(Fw::AnchorTop, clearTarget, Fw::AnchorBottom);
        cleared = true;
    }

    auto besidePrevious = [&] {
        if (L) {
            a.to(Fw::AnchorLeft, L, Fw::AnchorRight);
            if (!cleared)
                a.to(Fw::AnchorTop, L, Fw::AnchorTop);
        } else {
            a.parent(Fw::AnchorLeft);
            if (!cleared)
                a.parent(Fw::AnchorTop);
        }
    };
    auto topBelowL = [&] {
        if (L) {
            if (!cleared)
                a.to(Fw::AnchorTop, L, Fw::AnchorBottom);
        } else {
            a.parent(Fw::AnchorTop);
        }
    };

    if (side == 1 || side == 2) {
        if (info.lastSameFloat) {
            if (side == 1)
                a.to(Fw::AnchorLeft, info.lastSameFloat, Fw::AnchorRight);
            else
                a.to(Fw::AnchorRight, info.lastSameFloat, Fw::AnchorLeft);
            if (!cleared)
                a.to(Fw::AnchorTop, info.lastSameFloat, Fw::AnchorTop);
        } else if (side == 1) {
            a.parent(Fw::AnchorLeft);
            if (!cleared)
                a.parent(Fw::AnchorTop);
        } else {
            a.parent(Fw::AnchorRight);
            if (!cleared) {
                if (L && !isInlineLevel(*L) && info.lastFloatLeftIndex != -1 &&
                    info.lastInFlowIndex > info.lastFloatLeftIndex)
                    a.to(Fw::AnchorTop, L, Fw::AnchorTop);
                else
                    a.parent(Fw::AnchorTop);
            }
        }
        return;
    }
    if (isFlexDisplay(pd))
        return;
    if (isGridDisplay(pd)) {
        besidePrevious();
        return;
    }
    if (!isTableish(pd)) {
        if (inlineLevel) {
            const int content = contentWidth(*parent);
            const int own = getWidth() + m_padding.left + m_padding.right + m_margin.left + m_margin.right;
            if (content > 0 && own + info.lineWidth > content) {
                a.parent(Fw::AnchorLeft);
                if (!cleared)
                    L ? a.to(Fw::AnchorTop, L, Fw::AnchorBottom) : a.parent(Fw::AnchorTop);
            } else if (L && !isInlineLevel(*L)) {
                a.parent(Fw::AnchorLeft);
                if (!cleared)
                    a.to(Fw::AnchorTop, L, Fw::AnchorBottom);
            } else if (L) {
                a.to(Fw::AnchorLeft, L, Fw::AnchorRight);
                if (!cleared)
                    a.to(Fw::AnchorTop, L, Fw::AnchorTop);
            } else if (info.lastFloatLeft) {
                a.to(Fw::AnchorLeft, info.lastFloatLeft, Fw::AnchorRight);
                if (!cleared)
                    a.parent(Fw::AnchorTop);
            } else if (info.lastFloatRight) {
                a.parent(Fw::AnchorRight);
                if (!cleared)
                    a.parent(Fw::AnchorTop);
            } else {
                a.parent(Fw::AnchorLeft);
                if (!cleared)
                    a.parent(Fw::AnchorTop);
            }
        } else {
            if (L && isInlineLevel(*L) && info.lineTallest) {
                a.parent(Fw::AnchorLeft);
                if (!cleared)
                    a.to(Fw::AnchorTop, info.lineTallest, Fw::AnchorBottom);
            } else if (L) {
                a.parent(Fw::AnchorLeft);
                if (!cleared)
                    a.to(Fw::AnchorTop, L, Fw::AnchorBottom);
            } else if (info.lastFloatLeft) {
                a.to(Fw::AnchorLeft, info.lastFloatLeft, Fw::AnchorRight);
                a.parent(Fw::AnchorRight);
                if (!cleared)
                    a.parent(Fw::AnchorTop);
            } else if (info.lastFloatRight) {
                a.parent(Fw::AnchorRight);
                if (!cleared)
                    a.parent(Fw::AnchorTop);
            } else {
                a.parent(Fw::AnchorLeft);
                if (!cleared)
                    a.parent(Fw::AnchorTop);
            }
        }
        return;
    }
    if (pd == DisplayType::Table) {
        if (m_display == DisplayType::TableCaption) {
            a.parent(Fw::AnchorLeft);
            a.parent(Fw::AnchorRight);
            a.parent(Fw::AnchorTop);
        } else if (m_display == DisplayType::TableColumnGroup || m_display == DisplayType::TableColumn) {
            a.parent(Fw::AnchorLeft);
            a.parent(Fw::AnchorTop);
            a.parent(Fw::AnchorBottom);
        } else {
            a.parent(Fw::AnchorLeft);
            a.parent(Fw::AnchorRight);
            topBelowL();
        }
        return;
    }
    if (isRowGroup(pd)) {
        a.parent(Fw::AnchorLeft);
        a.parent(Fw::AnchorRight);
        topBelowL();
        return;
    }
    if (pd == DisplayType::TableRow) {
        a.parent(Fw::AnchorTop);
        L ? a.to(Fw::AnchorLeft, L, Fw::AnchorRight) : a.parent(Fw::AnchorLeft);
        return;
    }
    if (pd == DisplayType::TableColumnGroup || pd == DisplayType::TableColumn || pd == DisplayType::TableCaption)
        besidePrevious();
}
