// UIWidget: the CSS setters of the HTML layout: CSS lengths (width, height,
// insets, line height), display, overflow and the flex box values. Each stores
// its members and asks for the work the change needs: a layout update, a
// deferred HTML pass, or nothing.
#include <cmath>
#include <string_view>
#include <utility>

#include "core/stdext/cast.h"
#include "core/stdext/string.h"
#include "html/htmlnode.h"
#include "script/luacallouts.h"
#include "ui/uibounds.h"
#include "ui/uicssvalues.h"
#include "ui/uimanager.h"
#include "ui/uiwidget.h"

namespace {

// Codes stored in CssLength::unit. Any unit that is none of these three takes the fixed-length
// branch of applyDimension.
constexpr uint8_t UnitAuto = 0;
constexpr uint8_t UnitFitContent = 1;
constexpr uint8_t UnitPercent = 4;

// The unit and the number of a CSS length text: "auto" and "fit-content" exactly,
// else by its ending ("px", "em", "%"); a bare number or any other word is pixels.
// The number is the rounded integer of the text without its unit ("em" counts as
// pixels: no font size is involved).
std::pair<uint8_t, int32_t> parseCssLength(std::string_view text) { return uicss::parseLength(std::string(text)); }

// Folds only A to Z, so the result does not depend on the locale and other bytes pass through
// unchanged. Callers need this because the keywords are matched exactly.
std::string trimmedLower(std::string text)
{
    stdext::trim(text);
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Displays whose automatic width stays automatic, to be filled from the parent. In applyDimension
// the other displays turn "auto" into fit-content.
bool isFillWidthDisplay(DisplayType display)
{
    return display == DisplayType::Block || display == DisplayType::Flex || display == DisplayType::Grid ||
           display == DisplayType::ListItem;
}

bool isFlexContainer(DisplayType display) { return display == DisplayType::Flex || display == DisplayType::InlineFlex; }

} // namespace

// ---- lengths ----

void UIWidget::setWidth(const std::string& length) { setCssDimension(true, length); }

void UIWidget::setHeight(const std::string& length) { setCssDimension(false, length); }

void UIWidget::setCssDimension(bool width, const std::string& length)
{
    const std::string text = trimmedLower(length);
    const auto [unit, value] = parseCssLength(text);
    applyDimension(width, unit, value);
    if (m_htmlNode && !isDestroyed()) {
        // The normalized text is recorded, not the caller's: " 50PX " is stored as "50px".
        m_htmlNode->styles["styles"][width ? "width" : "height"] = StyleValue{text, std::string(), false, false};
        m_htmlNode->stylesChanged();
    }
}

// A fixed length goes into the rectangle at once. The other units only leave a marked record,
// which the size pass resolves later. Page widgets then pass the change on to the boxes around
// them and, for a fixed length, to the children that depend on it.
void UIWidget::applyDimension(bool width, uint8_t unit, int32_t value)
{
    // The replaced unit is what gets stored, so the record of an absolute box reads fit-content
    // afterwards, not auto.
    if (m_positionType == PositionType::Absolute && unit == UnitAuto)
        unit = UnitFitContent;
    bool needsUpdate = false;
    bool fixed = false;
    int32_t pixels = value;
    if (unit == UnitAuto) {
        if (width && isFillWidthDisplay(m_display)) {
            // Without a parent there is no width to fill, so nothing is marked.
            needsUpdate = parentWidget() != nullptr;
        } else {
            unit = UnitFitContent;
            needsUpdate = true;
        }
    } else if (unit == UnitFitContent) {
        needsUpdate = true;
    } else if (unit == UnitPercent) {
        needsUpdate = m_display != DisplayType::Inline;
    } else {
        fixed = true;
        // The sum is made in 64 bits so that a huge length plus padding cannot overflow before
        // uibounds::length turns it into pixels. On a page the CSS number is the content size: 100
        // with paddings of 10 and 10 gives a rectangle 120 wide.
        int64_t wide = value;
        if (m_htmlNode)
            wide += width ? int64_t(m_padding.left) + m_padding.right : int64_t(m_padding.top) + m_padding.bottom;
        pixels = uibounds::length(wide);
        Rect rect = m_rect;
        if (width)
            rect.setWidth(pixels);
        else
            rect.setHeight(pixels);
        // The record is written only after this, so whatever setRect triggers still reads the old
        // one.
        setRect(rect);
    }
    CssLength& dimension = width ? m_width : m_height;
    noteLayoutChange();
    noteLayoutMarksChange();
    dimension.unit = unit;
    // For a fixed length, value holds the pixels with padding and computed the number as given
    // (120 and 100 in the example above). reapplyDimension relies on this split. For other units,
    // computed is -1 until a pass resolves it.
    dimension.value = fixed ? pixels : value;
    dimension.computed = fixed ? value : -1;
    // extra is the flush generation in which a length was resolved. Clearing it keeps a stamp from
    // the current flush from hiding the new mark.
    dimension.extra = 0;
    dimension.flag = needsUpdate ? 1 : 0;
    if (!m_htmlNode)
        return;
    // A flex box of fixed size knows its own length, but its items still have to be shared out
    // over the new space.
    if (needsUpdate || (fixed && isFlexContainer(m_display)))
        scheduleHtmlUpdate(FlagHtmlSizePass);
    // May enter applyDimension again for an ancestor through reapplyDimension. It ends because
    // each such step moves strictly up the tree.
    updateFitContentParents(true);
    // The boxes around whose width follows their content (flex items of automatic
    // width among them) are measured again: a new fixed width is new content.
    if (fixed && width)
        if (UIWidget* parent = parentWidget())
            parent->invalidateContentWidths();
    // And the children sized from this length (a share of it, a block filling
    // the width, text laid out across it) are sized again from the new one.
    if (fixed) {
        // The copy holds the children and keeps the loop valid if the list changes meanwhile.
        const UIWidgetList children = m_children;
        for (const UIWidgetPtr& child : children) {
            if (!child || !child->m_htmlNode)
                continue;
            CssLength d = width ? child->m_width : child->m_height;
            // An automatic height follows the child's own content, so only an automatic width
            // counts here.
            const bool follows = d.unit == UnitPercent || (width && d.unit == UnitAuto);
            if (follows) {
                d.flag = 1;
                d.extra = 0;
                child->setCssRecord(width, d);
            }
            // Text needs no mark on its record: its size pass reads the parent's width directly.
            if (follows || (width && child->m_htmlNode->isText()))
                child->scheduleHtmlUpdate(FlagHtmlSizePass);
        }
    }
}

void UIWidget::reapplyDimension(bool width)
{
    const CssLength& dimension = width ? m_width : m_height;
    // Starts from the number without padding. Passing the stored 120 of a 100 pixel width with 20
    // of padding would add the padding again and give 140.
    const bool fixed = dimension.unit == 2 || dimension.unit == 3;
    applyDimension(width, dimension.unit, fixed && dimension.computed >= 0 ? dimension.computed : dimension.value);
}

void UIWidget::setCssOffset(const std::string& edge, const std::string& length)
{
    CssLength* inset = edge == "top"      ? &m_insetTop
                       : edge == "right"  ? &m_insetRight
                       : edge == "bottom" ? &m_insetBottom
                       : edge == "left"   ? &m_insetLeft
                                          : nullptr;
    // Edge names must match exactly; any other name changes nothing.
    if (!inset)
        return;
    const auto [unit, value] = parseCssLength(length);
    inset->unit = unit;
    inset->value = value;
    noteLayoutChange();
}

void UIWidget::setLineHeight(const std::string& length)
{
    const auto [unit, value] = parseCssLength(trimmedLower(length));
    m_lineHeight = CssLength{unit, value, value, 0, 1};
    noteLayoutChange();
}

// ---- display and overflow ----

void UIWidget::setDisplay(DisplayType display)
{
    const DisplayType old = m_display;
    if (old == display)
        return;
    setDisplayType(display);
    // Visibility changes only on entering or leaving None. Going from Block to Flex leaves a
    // widget hidden by other means hidden.
    if (display == DisplayType::None)
        setVisible(false);
    else if (old == DisplayType::None)
        setVisible(true);
    scheduleHtmlUpdate(FlagHtmlPositionPass);
}

void UIWidget::setOverflow(const std::string& overflow)
{
    std::string word = overflow;
    for (char& c : word)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    // Any unknown word, the empty one included, means visible.
    OverflowType type = OverflowType::Visible;
    if (word == "hidden")
        type = OverflowType::Hidden;
    else if (word == "scroll")
        type = OverflowType::Scroll;
    else if (word == "auto")
        type = OverflowType::Auto;
    else if (word == "clip")
        type = OverflowType::Clip;

    // Must be read before m_overflow is overwritten. Setting scroll on a widget that already
    // scrolls creates no bar.
    const bool toScroll = type == OverflowType::Scroll && m_overflow != OverflowType::Scroll;
    m_overflow = type;
    noteLayoutChange();
    UIWidgetPtr bar = m_htmlScrollBar.lock();
    if (bar && bar->isDestroyed())
        bar = nullptr;
    if (type != OverflowType::Scroll && bar) {
        // Leaving scroll takes the bar away again.
        m_htmlScrollBar.reset();
        // The link is already cleared, so code reached from destroy() finds no bar on this widget.
        bar->destroy();
    } else if (toScroll && !bar && !isDestroyed()) {
        // At most one bar per widget, however often the overflow comes back to scroll.
        if ((bar = g_ui.createWidget("VerticalScrollBar", nullptr))) {
            m_htmlScrollBar = bar;
            bar->setDisplay(m_display);
            bar->setInHtmlFlow(false);
            // The bar becomes the next sibling, not a child, so measuring this widget's children
            // never counts it.
            if (const UIWidgetPtr parent = getParent())
                parent->insertChild(parent->getChildIndex(self()) + 1, bar);
            callLuaField("setVerticalScrollBar", bar);
            bar->addAnchor(Fw::AnchorTop, m_id, Fw::AnchorTop);
            bar->addAnchor(Fw::AnchorRight, m_id, Fw::AnchorRight);
            bar->addAnchor(Fw::AnchorBottom, m_id, Fw::AnchorBottom);
            bar->callLuaField("setStep", 48);
            bar->callLuaField("setPixelsScroll", true);
        }
    }
    // Visible and auto both leave the content unclipped.
    setClipping(type == OverflowType::Hidden || type == OverflowType::Scroll || type == OverflowType::Clip);
}

// ---- flex box ----

namespace {

// Returns whether the value changed, so that setting the same value again causes no layout work.
template<typename T>
bool store(T& member, T value)
{
    if (member == value)
        return false;
    member = value;
    return true;
}

bool storeFloat(float& member, float value)
{
    // The comparison is also false for NaN, so NaN and negative numbers both become 0.
    value = value > 0.0f ? value : 0.0f;
    if (std::fabs(member - value) < 0.000001f)
        return false;
    member = value;
    return true;
}

} // namespace

// This and the other container values, up to the gaps, lay out this widget's own items.
void UIWidget::setFlexDirection(uint8_t direction)
{
    if (store(m_flex.direction, direction)) {
        noteLayoutChange();
        updateLayout();
    }
}

void UIWidget::setFlexWrap(uint8_t wrap)
{
    if (store(m_flex.wrap, wrap)) {
        noteLayoutChange();
        updateLayout();
    }
}

void UIWidget::setJustifyContent(uint8_t justify)
{
    if (store(m_flex.justifyContent, justify)) {
        noteLayoutChange();
        updateLayout();
    }
}

void UIWidget::setAlignItems(uint8_t align)
{
    if (store(m_flex.alignItems, align)) {
        noteLayoutChange();
        updateLayout();
    }
}

void UIWidget::setAlignContent(uint8_t align)
{
    if (store(m_flex.alignContent, align)) {
        noteLayoutChange();
        updateLayout();
    }
}

void UIWidget::setRowGap(int gap)
{
    // Clamped before the comparison: -5 on a gap of 0 is no change.
    if (store(m_flex.rowGap, std::max(gap, 0))) {
        noteLayoutChange();
        updateLayout();
    }
}

void UIWidget::setColumnGap(int gap)
{
    if (store(m_flex.columnGap, std::max(gap, 0))) {
        noteLayoutChange();
        updateLayout();
    }
}

void UIWidget::setGap(int rowGap, int columnGap)
{
    // Both values are stored before the test. Calling store inside the || would skip the column
    // gap whenever the row gap changed. One layout update then covers both.
    const bool rowChanged = store(m_flex.rowGap, std::max(rowGap, 0));
    const bool columnChanged = store(m_flex.columnGap, std::max(columnGap, 0));
    if (rowChanged || columnChanged) {
        noteLayoutChange();
        updateLayout();
    }
}

// From here on the values belong to the widget as an item. The box around it reads them, so the
// parent's layout is updated.
void UIWidget::setFlexOrder(int order)
{
    if (store(m_flex.order, order)) {
        noteLayoutChange();
        updateParentLayout();
    }
}

void UIWidget::setFlexGrow(float grow)
{
    if (storeFloat(m_flex.grow, grow)) {
        noteLayoutChange();
        updateParentLayout();
    }
}

void UIWidget::setFlexShrink(float shrink)
{
    if (storeFloat(m_flex.shrink, shrink)) {
        noteLayoutChange();
        updateParentLayout();
    }
}

void UIWidget::setFlexBasis(const FlexBasis& basis)
{
    // The same number in another unit is a change. Unlike grow and shrink, the value is not
    // clamped.
    if (basis.unit == m_flex.basis.unit && std::fabs(basis.value - m_flex.basis.value) < 0.000001f)
        return;
    m_flex.basis = basis;
    noteLayoutChange();
    updateParentLayout();
}

void UIWidget::setAlignSelf(uint8_t align)
{
    if (store(m_flex.alignSelf, align)) {
        noteLayoutChange();
        updateParentLayout();
    }
}
