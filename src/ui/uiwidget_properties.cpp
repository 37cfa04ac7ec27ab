// UIWidget: the small accessors scripts call by name: rectangle overlap tests,
// CSS offsets, conditional display and the overflow word.
#include <algorithm>
#include <cctype>

#include "script/luacallouts.h"
#include "ui/uimanager.h"
#include "ui/uiwidget.h"

namespace {

constexpr uint8_t CssUnitPixels = 2;

// Bounds are inclusive: rectangles that share one edge pixel overlap.
bool overlaps(int x1, int y1, int x2, int y2, const Rect& r)
{
    return !(r.right() < x1 || x2 < r.left() || r.bottom() < y1 || y2 < r.top());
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
    m_insetTop.value = value;
    scheduleHtmlUpdate(FlagHtmlSizePass | FlagHtmlPositionPass);
    updateLayout();
}

void UIWidget::setRight(int value)
{
    m_insetRight.unit = CssUnitPixels;
    m_insetRight.value = value;
    scheduleHtmlUpdate(FlagHtmlSizePass | FlagHtmlPositionPass);
    updateLayout();
}

void UIWidget::setBottom(int value)
{
    m_insetBottom.unit = CssUnitPixels;
    m_insetBottom.value = value;
    scheduleHtmlUpdate(FlagHtmlSizePass | FlagHtmlPositionPass);
    updateLayout();
}

void UIWidget::setLeft(int value)
{
    m_insetLeft.unit = CssUnitPixels;
    m_insetLeft.value = value;
    scheduleHtmlUpdate(FlagHtmlSizePass | FlagHtmlPositionPass);
    updateLayout();
}

// ---- conditional display ----

void UIWidget::setConditionIf(bool condition)
{
    if (!condition) {
        // A widget already at none remembers none.
        m_conditionDisplay = m_display;
        setDisplay(DisplayType::None);
    } else if (m_display == DisplayType::None) {
        setDisplay(m_conditionDisplay);
    }
}

// ---- overflow ----

void UIWidget::setOverflow(const std::string& overflow)
{
    std::string word = overflow;
    std::transform(word.begin(), word.end(), word.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    OverflowType type = OverflowType::Visible;
    if (word == "hidden")
        type = OverflowType::Hidden;
    else if (word == "scroll")
        type = OverflowType::Scroll;
    else if (word == "auto")
        type = OverflowType::Auto;
    else if (word == "clip")
        type = OverflowType::Clip;

    const bool toScroll = type == OverflowType::Scroll && m_overflow != OverflowType::Scroll;
    m_overflow = type;
    if (toScroll && !isDestroyed()) {
        // A bar is only attached on the change to scroll; nothing removes it later.
        if (UIWidgetPtr bar = g_ui.createWidget("VerticalScrollBar", nullptr)) {
            bar->setDisplay(m_display);
            bar->setInHtmlFlow(false);
            if (m_parent)
                m_parent->insertChild(m_parent->getChildIndex(self()) + 1, bar);
            callLuaField("setVerticalScrollBar", bar);
            bar->addAnchor(Fw::AnchorTop, m_id, Fw::AnchorTop);
            bar->addAnchor(Fw::AnchorRight, m_id, Fw::AnchorRight);
            bar->addAnchor(Fw::AnchorBottom, m_id, Fw::AnchorBottom);
            bar->callLuaField("setStep", 48);
            bar->callLuaField("setPixelsScroll", true);
        }
    }
    setClipping(type == OverflowType::Hidden || type == OverflowType::Scroll || type == OverflowType::Clip);
}
