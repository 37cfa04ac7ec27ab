// Background, border and icon layers, the colour with its re-tint of default
// coloured text, and the look and box setters with their follow-ups (a repaint of
// the foreground pool, a layout update, or for a new padding the text's layout).
#include "core/eventdispatcher.h"
#include "core/stdext/cast.h"
#include "core/stdext/string.h"
#include "graphics/coordsbuffer.h"
#include "graphics/drawpool.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/texture.h"
#include "graphics/texturemanager.h"
#include "ui/uibounds.h"
#include "ui/uitextedit.h"
#include "ui/uitranslator.h"
#include "ui/uiwidget.h"

namespace {
void repaint() { g_drawPools.repaint(DrawPoolType::FOREGROUND); }

void setOrder(uint8_t order) { g_drawPools.setDrawOrder(static_cast<DrawOrder>(order)); }

// A text is laid out inside the padding: a label sized to its text counts the
// padding in its size, and an editor wraps, places and clips its glyphs within it.
// So a new padding lays the text out again, as a new text or font does; the same
// padding again lays nothing out. Widgets built from HTML size and lay out their
// text in the HTML passes.
void relayoutTextInPadding(UIWidget& widget)
{
    if (widget.isTextEdit()) {
        // Only the layout: the cursor and the selection stay as they are.
        auto& edit = static_cast<UITextEdit&>(widget);
        edit.updateDisplayedText();
        edit.update(true);
        return;
    }
    if (widget.getHtmlNode())
        return;
    if (!widget.getText().empty() ||
        widget.hasFlag(UIWidget::FlagTextHorizontalAutoResize | UIWidget::FlagTextVerticalAutoResize))
        widget.updateText();
}

void paddingStored(UIWidget& widget, bool changed)
{
    widget.noteLayoutChange();
    if (changed)
        relayoutTextInPadding(widget);
    widget.updateLayout();
}
} // namespace

// ---- layers ----

void UIWidget::drawBackground(const Rect& screenCoords)
{
    if (m_backgroundColor.aF() <= 0.0f)
        return;
    Rect dest = screenCoords.translated(m_backgroundRect.x(), m_backgroundRect.y());
    if (m_backgroundRect.isValid())
        dest.setBottomRight(Point(screenCoords.x() + m_backgroundRect.right(), screenCoords.y() + m_backgroundRect.bottom()));
    setOrder(m_backgroundDrawOrder);
    g_drawPools.addFilledRect(dest, m_backgroundColor);
    setOrder(0);
}

void UIWidget::drawBorder(const Rect& screenCoords)
{
    const Rect& s = screenCoords;
    setOrder(m_borderDrawOrder);
    if (const int w = m_borderWidth.top; w > 0)
        g_drawPools.addFilledRect(Rect::fromCorners(s.left(), s.top(), s.right(), s.top() + w - 1), m_borderColor.top);
    if (const int w = m_borderWidth.right; w > 0)
        g_drawPools.addFilledRect(Rect::fromCorners(s.right() - w + 1, s.top(), s.right(), s.bottom()),
                                  m_borderColor.right);
    if (const int w = m_borderWidth.bottom; w > 0)
        g_drawPools.addFilledRect(Rect::fromCorners(s.left(), s.bottom() - w + 1, s.right(), s.bottom()),
                                  m_borderColor.bottom);
    if (const int w = m_borderWidth.left; w > 0)
        g_drawPools.addFilledRect(Rect::fromCorners(s.left(), s.top(), s.left() + w - 1, s.bottom()), m_borderColor.left);
    setOrder(0);
}

void UIWidget::drawIcon(const Rect& screenCoords)
{
    if (!m_icon)
        return;
    const Rect& s = screenCoords;
    Rect dest;
    if (m_iconRect.isValid()) {
        dest = m_iconRect.translated(s.x(), s.y());
    } else {
        const int w1 = m_iconClip.right() - m_iconClip.left();
        const int h1 = m_iconClip.bottom() - m_iconClip.top();
        const int mx = (s.left() + s.right()) / 2;
        const int my = (s.top() + s.bottom()) / 2;
        const int hx = w1 / 2;
        const int hy = h1 / 2;
        int x = 0;
        int y = 0;
        switch (m_iconAlign) {
            case Fw::AlignNone:
            case Fw::AlignCenter: x = mx - hx; y = my - hy; break;
            case Fw::AlignTopLeft: x = s.left(); y = s.top(); break;
            case Fw::AlignTopRight: x = s.right() - w1; y = s.top(); break;
            case Fw::AlignBottomLeft: x = s.left(); y = s.bottom() - h1; break;
            case Fw::AlignBottomRight: x = s.right() - w1; y = s.bottom() - h1; break;
            case Fw::AlignTopCenter: x = mx - hx; y = s.top(); break;
            case Fw::AlignBottomCenter: x = mx - hx; y = s.bottom() - h1; break;
            case Fw::AlignLeftCenter: x = s.left(); y = my - hy; break;
            case Fw::AlignRightCenter: x = s.right() - w1; y = my - hy; break;
            default: break;
        }
        dest = Rect::fromCorners(x, y, x + w1, y + h1);
    }
    dest.translate(m_iconOffset);

    setOrder(m_iconDrawOrder);
    if (!dest.isValid() || !m_iconClip.isValid()) {
        if (DrawPool* pool = g_drawPools.getCurrentPool())
            pool->restoreOnceState();
    } else {
        g_drawPools.addTexturedRect(dest, m_icon, m_iconClip, m_iconColor);
    }
    setOrder(0);
}

// ---- colour and icon ----

void UIWidget::setColor(const Color& color)
{
    if (color.rgba() == m_color.rgba())
        return;
    if (!m_textColors.empty()) {
        const uint32_t defaultColor = m_coloredTextDefaultColor.rgba();
        for (auto& run : m_textColors)
            if (run.second.rgba() == defaultColor)
                run.second = color;
        for (auto& run : m_drawTextColors)
            if (run.second.rgba() == defaultColor)
                run.second = color;
        m_coloredTextDefaultColor = color;
        m_colorCoordsBuffer.clear();
        m_textCoordsBuffer->clear();
        m_textCachedScreenCoords = Rect();
    }
    m_color = color;
    repaint();
}

void UIWidget::setIcon(const std::string& iconFile)
{
    const UIWidgetPtr keep = self();
    g_dispatcher.addEventEx("Event", [keep, iconFile] {
        if (keep->isDestroyed())
            return;
        keep->m_icon = iconFile.empty() ? nullptr : g_textures.getTexture(iconFile, false);
        if (keep->m_icon && !keep->m_iconClip.isValid())
            keep->m_iconClip = Rect(0, 0, keep->m_icon->getWidth(), keep->m_icon->getHeight());
        repaint();
    });
}

// ---- background and icon rectangles ----

void UIWidget::setBackgroundOffsetX(int x)
{
    m_backgroundRect.setLeft(uibounds::length(x));
    repaint();
}

void UIWidget::setBackgroundOffsetY(int y)
{
    m_backgroundRect.setTop(uibounds::length(y));
    repaint();
}

void UIWidget::setBackgroundOffset(const Point& pos)
{
    m_backgroundRect.moveTo(uibounds::point(pos));
    repaint();
}

void UIWidget::setBackgroundWidth(int width)
{
    m_backgroundRect.setWidth(uibounds::length(width));
    repaint();
}

void UIWidget::setBackgroundHeight(int height)
{
    m_backgroundRect.setHeight(uibounds::length(height));
    repaint();
}

void UIWidget::setBackgroundSize(const Size& size)
{
    m_backgroundRect.resize(uibounds::size(size));
    repaint();
}

void UIWidget::setBackgroundRect(const Rect& rect)
{
    m_backgroundRect = uibounds::rect(rect);
    repaint();
}

void UIWidget::setIconColor(const Color& color)
{
    m_iconColor = color;
    repaint();
}

void UIWidget::setIconOffsetX(int x)
{
    m_iconOffset.x = uibounds::length(x);
    repaint();
}

void UIWidget::setIconOffsetY(int y)
{
    m_iconOffset.y = uibounds::length(y);
    repaint();
}

void UIWidget::setIconOffset(const Point& pos)
{
    m_iconOffset = uibounds::point(pos);
    repaint();
}

void UIWidget::setIconWidth(int width)
{
    m_iconRect.setWidth(uibounds::length(width));
    repaint();
}

void UIWidget::setIconHeight(int height)
{
    m_iconRect.setHeight(uibounds::length(height));
    repaint();
}

void UIWidget::setIconSize(const Size& size)
{
    m_iconRect.resize(uibounds::size(size));
    repaint();
}

void UIWidget::setIconRect(const Rect& rect)
{
    m_iconRect = uibounds::rect(rect);
    repaint();
}

void UIWidget::setIconClip(const Rect& rect)
{
    m_iconClip = uibounds::rect(rect);
    repaint();
}

void UIWidget::setIconAlign(Fw::AlignmentFlag align)
{
    m_iconAlign = align;
    repaint();
}

// ---- border ----

void UIWidget::setBorderWidth(int width)
{
    width = uibounds::length(width);
    m_borderWidth = {width, width, width, width};
    noteLayoutChange();
    updateLayout();
}

void UIWidget::setBorderWidthTop(int width)
{
    m_borderWidth.top = uibounds::length(width);
    noteLayoutChange();
    repaint();
}

void UIWidget::setBorderWidthRight(int width)
{
    m_borderWidth.right = uibounds::length(width);
    noteLayoutChange();
    repaint();
}

void UIWidget::setBorderWidthBottom(int width)
{
    m_borderWidth.bottom = uibounds::length(width);
    noteLayoutChange();
    repaint();
}

void UIWidget::setBorderWidthLeft(int width)
{
    m_borderWidth.left = uibounds::length(width);
    noteLayoutChange();
    repaint();
}

void UIWidget::setBorderColor(const Color& color)
{
    m_borderColor = {color, color, color, color};
    updateLayout();
}

void UIWidget::setBorderColorTop(const Color& color)
{
    m_borderColor.top = color;
    repaint();
}

void UIWidget::setBorderColorRight(const Color& color)
{
    m_borderColor.right = color;
    repaint();
}

void UIWidget::setBorderColorBottom(const Color& color)
{
    m_borderColor.bottom = color;
    repaint();
}

void UIWidget::setBorderColorLeft(const Color& color)
{
    m_borderColor.left = color;
    repaint();
}

// ---- margins and paddings ----

bool UIWidget::isMarginAuto(int side) const
{
    switch (side) {
        case 0: return m_autoMargin.top;
        case 1: return m_autoMargin.right;
        case 2: return m_autoMargin.bottom;
        default: return m_autoMargin.left;
    }
}

void UIWidget::setMarginTop(int margin)
{
    m_margin.top = uibounds::length(margin);
    noteLayoutChange();
    m_autoMargin.top = false;
    updateParentLayout();
    htmlMarginChanged();
}

void UIWidget::setMarginRight(int margin)
{
    m_margin.right = uibounds::length(margin);
    noteLayoutChange();
    m_autoMargin.right = false;
    updateParentLayout();
    htmlMarginChanged();
}

void UIWidget::setMarginBottom(int margin)
{
    m_margin.bottom = uibounds::length(margin);
    noteLayoutChange();
    m_autoMargin.bottom = false;
    updateParentLayout();
    htmlMarginChanged();
}

void UIWidget::setMarginLeft(int margin)
{
    m_margin.left = uibounds::length(margin);
    noteLayoutChange();
    m_autoMargin.left = false;
    updateParentLayout();
    htmlMarginChanged();
}

void UIWidget::setMarginTopAuto()
{
    m_margin.top = 0;
    noteLayoutChange();
    m_autoMargin.top = true;
    updateParentLayout();
}

void UIWidget::setMarginRightAuto()
{
    m_margin.right = 0;
    noteLayoutChange();
    m_autoMargin.right = true;
    updateParentLayout();
}

void UIWidget::setMarginBottomAuto()
{
    m_margin.bottom = 0;
    noteLayoutChange();
    m_autoMargin.bottom = true;
    updateParentLayout();
}

void UIWidget::setMarginLeftAuto()
{
    m_margin.left = 0;
    noteLayoutChange();
    m_autoMargin.left = true;
    updateParentLayout();
}

void UIWidget::setMargin(int margin)
{
    margin = uibounds::length(margin);
    m_margin = {margin, margin, margin, margin};
    noteLayoutChange();
    m_autoMargin = {};
    updateParentLayout();
    htmlMarginChanged();
}

void UIWidget::setMarginHorizontal(int margin)
{
    m_margin.left = m_margin.right = uibounds::length(margin);
    noteLayoutChange();
    m_autoMargin.left = m_autoMargin.right = false;
    updateParentLayout();
    htmlMarginChanged();
}

void UIWidget::setMarginVertical(int margin)
{
    m_margin.top = m_margin.bottom = uibounds::length(margin);
    noteLayoutChange();
    m_autoMargin.top = m_autoMargin.bottom = false;
    updateParentLayout();
    htmlMarginChanged();
}

void UIWidget::setPaddingTop(int padding)
{
    const int old = m_padding.top;
    m_padding.top = uibounds::length(padding);
    paddingStored(*this, m_padding.top != old);
}

void UIWidget::setPaddingRight(int padding)
{
    const int old = m_padding.right;
    m_padding.right = uibounds::length(padding);
    paddingStored(*this, m_padding.right != old);
}

void UIWidget::setPaddingBottom(int padding)
{
    const int old = m_padding.bottom;
    m_padding.bottom = uibounds::length(padding);
    paddingStored(*this, m_padding.bottom != old);
}

void UIWidget::setPaddingLeft(int padding)
{
    const int old = m_padding.left;
    m_padding.left = uibounds::length(padding);
    paddingStored(*this, m_padding.left != old);
}

void UIWidget::setPadding(int padding)
{
    padding = uibounds::length(padding);
    const bool changed =
        m_padding.top != padding || m_padding.right != padding || m_padding.bottom != padding || m_padding.left != padding;
    m_padding = {padding, padding, padding, padding};
    paddingStored(*this, changed);
}

void UIWidget::setPaddingHorizontal(int padding)
{
    padding = uibounds::length(padding);
    const bool changed = m_padding.left != padding || m_padding.right != padding;
    m_padding.left = m_padding.right = padding;
    paddingStored(*this, changed);
}

void UIWidget::setPaddingVertical(int padding)
{
    padding = uibounds::length(padding);
    const bool changed = m_padding.top != padding || m_padding.bottom != padding;
    m_padding.top = m_padding.bottom = padding;
    paddingStored(*this, changed);
}

// setWidth, setHeight and setDisplay: uiwidget_html_css.cpp.

void UIWidget::setPlacement(const std::string& placement)
{
    m_placement = static_cast<uint32_t>(Fw::translatePlacement(placement));
    noteLayoutChange();
    scheduleHtmlUpdate(FlagHtmlPositionPass);
}
