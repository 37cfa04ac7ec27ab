// UIWidget: the small accessors scripts call by name: rectangle overlap tests,
// CSS offsets, conditional display and the overflow word.
#include <algorithm>
#include <cctype>

#include "script/luacallouts.h"
#include "ui/uibounds.h"
#include "ui/uimanager.h"
#include "ui/uiwidget.h"

namespace {

constexpr uint8_t CssUnitPixels = 2;

// Bounds are inclusive: rectangles that share one edge pixel overlap.
bool overlaps(int x1, int y1, int x2, int y2, const Rect& r)
{
    return !(r.right() < x1 || x2 < r.left() || r.bottom() < y1 || y2 < r.top());
}

// Stores a new display with the hide and show rule of a display change: to none
// hides the widget, from none shows it; then the position pass is scheduled.
void changeDisplay(UIWidget& widget, DisplayType display)
{
    const DisplayType old = widget.getDisplay();
    if (old == display)
        return;
    widget.setDisplayType(display);
    if (display == DisplayType::None)
        widget.setVisible(false);
    else if (old == DisplayType::None)
        widget.setVisible(true);
    widget.scheduleHtmlUpdate(UIWidget::FlagHtmlPositionPass);
}

} // namespace

bool UIWidget::intersects(const Rect& r) const
{
    return overlaps(m_rect.left(), m_rect.top(), m_rect.right(), m_rect.bottom(), r);
}

bool UIWidget::intersectsMargin(const Rect& r) const
{
    return overlaps(m_rect.left() - m_margin.left, m_rect.top() - m_margin.top, m_rect.right() + m_margin.right,
                    m_rect.bottom() + m_margin.bottom, r);
}

bool UIWidget::intersectsPadding(const Rect& r) const
{
    return overlaps(m_rect.left() + m_padding.left, m_rect.top() + m_padding.top, m_rect.right() - m_padding.right,
                    m_rect.bottom() - m_padding.bottom, r);
}

// ---- CSS offsets ----

void UIWidget::setTop(int value)
{
    m_insetTop.unit = CssUnitPixels;
    m_insetTop.value = uibounds::length(value);
    scheduleHtmlUpdate(FlagHtmlSizePass | FlagHtmlPositionPass);
    updateLayout();
}

void UIWidget::setRight(int value)
{
    m_insetRight.unit = CssUnitPixels;
    m_insetRight.value = uibounds::length(value);
    scheduleHtmlUpdate(FlagHtmlSizePass | FlagHtmlPositionPass);
    updateLayout();
}

void UIWidget::setBottom(int value)
{
    m_insetBottom.unit = CssUnitPixels;
    m_insetBottom.value = uibounds::length(value);
    scheduleHtmlUpdate(FlagHtmlSizePass | FlagHtmlPositionPass);
    updateLayout();
}

void UIWidget::setLeft(int value)
{
    m_insetLeft.unit = CssUnitPixels;
    m_insetLeft.value = uibounds::length(value);
    scheduleHtmlUpdate(FlagHtmlSizePass | FlagHtmlPositionPass);
    updateLayout();
}

// ---- conditional display ----

void UIWidget::setConditionIf(bool condition)
{
    if (!condition) {
        // A widget already at none remembers none.
        m_conditionDisplay = m_display;
        changeDisplay(*this, DisplayType::None);
    } else if (m_display == DisplayType::None) {
        changeDisplay(*this, m_conditionDisplay);
    }
}

// setOverflow: uiwidget_html_css.cpp.
