// Drawing a widget tree into the calling thread's current draw pool: clipping,
// rotation, the lowest opacity on the path, skipped children, debug boxes, and the
// layers of one widget in their fixed order.
#include "graphics/drawpoolmanager.h"
#include "ui/uimanager.h"
#include "ui/uiwidget.h"

namespace {
constexpr float DegreesToRadians = 0.017453292519943295f;
// A child at or below this opacity is skipped with its whole subtree, and a background colour
// needs an alpha above it to be painted.
constexpr float InvisibleOpacity = 0.003f;
} // namespace

void UIWidget::draw(const Rect& visibleRect, DrawPoolType drawPane)
{
    const bool clipping = isClipping();
    Rect oldClipRect;
    if (clipping) {
        oldClipRect = g_drawPools.getClipRect();
        // Set before the rotation is pushed and put back after it is popped, so the next sibling
        // finds both clip and matrix as they were.
        g_drawPools.setClipRect(visibleRect);
    }

    if (m_rotation != 0.0f) {
        g_drawPools.pushTransformMatrix();
        g_drawPools.rotate(Point((m_rect.left() + m_rect.right()) / 2, (m_rect.top() + m_rect.bottom()) / 2),
                           m_rotation * DegreesToRadians);
    }

    drawSelf(drawPane);

    if (!m_children.empty()) {
        if (clipping)
            g_drawPools.setClipRect(visibleRect.intersection(getPaddingRect()));
        // The clip is now narrowed to the padding box, but visibleRect is passed on unreduced:
        // culling uses the wider area and the clip cuts the rest.
        drawChildren(visibleRect, drawPane);
    }

    if (m_rotation != 0.0f)
        g_drawPools.popTransformMatrix();

    if (clipping)
        g_drawPools.setClipRect(oldClipRect);
}

void UIWidget::drawSelf(DrawPoolType drawPane)
{
    // On any other pane this widget adds nothing itself, but draw still goes on to its children.
    if (drawPane != DrawPoolType::FOREGROUND)
        return;
    const bool shaded = hasShader();
    if (shaded)
        g_drawPools.setShaderProgram(m_shader, false);

    if (m_backgroundColor.aF() > InvisibleOpacity)
        drawBackground(m_rect);
    drawImage(m_rect);
    drawIcon(m_rect);
    drawText(m_rect);
    drawBorder(m_rect);

    if (shaded)
        g_drawPools.resetShaderProgram();
}

void UIWidget::drawChildren(const Rect& visibleRect, DrawPoolType drawPane)
{
    const bool debugBoxes = drawPane == DrawPoolType::FOREGROUND && g_ui.isDrawingDebugBoxes();
    for (const UIWidgetPtr& child : m_children) {
        if (!child || !child->isExplicitlyVisible() || child->m_opacity <= InvisibleOpacity ||
            child->m_display == DisplayType::None || (!child->m_htmlNode && !child->m_rect.isValid()))
            continue;

        Rect childVisibleRect = child->m_rect.intersection(visibleRect);
        if (!childVisibleRect.isValid()) {
            if (m_overflow != OverflowType::Visible)
                continue;
            // A child outside the visible area can have descendants inside it, so a widget with
            // visible overflow still visits it, with its own area.
            childVisibleRect = visibleRect;
        }

        const float oldOpacity = g_drawPools.getOpacity();
        // With 0.5 in force, a child of 0.8 stays at 0.5 and a child of 0.3 lowers it to 0.3; the
        // values are not multiplied.
        if (child->m_opacity < oldOpacity)
            g_drawPools.setOpacity(child->m_opacity);

        child->draw(childVisibleRect, drawPane);

        if (debugBoxes) {
            g_drawPools.addBoundingRect(child->m_rect, child->hasState(Fw::FocusState) ? Color::yellow : Color::green, 1);
        }
        g_drawPools.setOpacity(oldOpacity);
    }
}

