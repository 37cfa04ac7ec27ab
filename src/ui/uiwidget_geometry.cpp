// The rectangle with its deferred geometry event, the layout hooks, the anchor
// entry points, the visibility and other property setters, and interface sounds.
#include <algorithm>
#include <cmath>

#include "core/eventdispatcher.h"
#include "core/logger.h"
#include "core/stdext/exception.h"
#include "graphics/drawpoolmanager.h"
#include "ui/uianchorlayout.h"
#include "ui/uibounds.h"
#include "ui/uimanager.h"
#include "ui/uisounds.h"
#include "ui/uitextresizebound.h"
#include "script/luacallouts.h"
#include "ui/uiwidget.h"

namespace {
// min(max(requested, max(minimum, 0)), maximum), a negative maximum meaning none.
int limitLength(int requested, int minimum, int maximum)
{
    // The maximum is applied last and wins over a larger minimum: a request of 50 with minimum 100
    // and maximum 80 gives 80. A minimum of -1 acts as 0, so a negative request becomes 0.
    int length = std::max(requested, std::max(minimum, 0));
    if (maximum >= 0)
        length = std::min(length, maximum);
    return length;
}

void repaintForeground() { g_drawPools.repaint(DrawPoolType::FOREGROUND); }
} // namespace

// The rectangle and the layouts change at once, while the script fields wait for one deferred
// event. Returns true only if the rectangle, after the size limits, differs from the current one.
bool UIWidget::setRect(const Rect& requested)
{
    const Rect rect = uibounds::rect(requested);
    Rect newRect = rect;
    // A limit of -1 means none. With all four unset the size is left exactly as uibounds::rect
    // returned it.
    if (m_minSize.width() != -1 || m_minSize.height() != -1 || m_maxSize.width() != -1 || m_maxSize.height() != -1) {
        newRect.resize(limitLength(rect.width(), m_minSize.width(), m_maxSize.width()),
                       limitLength(rect.height(), m_minSize.height(), m_maxSize.height()));
    }

    // Done before the early return below, so the computed lengths follow the requested size even
    // when the rectangle itself stays the same.
    if (!m_htmlNode) {
        const bool widthMoves = m_width.unit == 2 && m_width.computed != newRect.width();
        const bool heightMoves = m_height.unit == 2 && m_height.computed != newRect.height();
        if (widthMoves)
            m_width.computed = newRect.width();
        if (heightMoves)
            m_height.computed = newRect.height();
        if (widthMoves || heightMoves)
            noteLayoutMarksChange();
    }

    if (newRect == m_rect)
        return false;

    const Rect oldRect = m_rect;
    m_rect = newRect;
    noteLayoutChange();
    // Moved, not resized, by the parent's layout in its own pass: that pass places
    // every sibling after what it hangs on, so running it again would move nothing.
    const UIWidget* parent = parentWidget();
    const bool movedByParentLayout =
        parent && parent->m_layout && parent->m_layout->isPlacing() && oldRect.size() == newRect.size();
    updateLayouts(!movedByParentLayout);

    // Flex containers built from HTML that only move carry their subtree along.
    if (m_htmlNode && !m_flexLayoutBusy && !(parentWidget() && parentWidget()->m_flexLayoutBusy) &&
        (m_display == DisplayType::Flex || m_display == DisplayType::InlineFlex) && oldRect.size() == newRect.size() &&
        oldRect.topLeft() != newRect.topLeft()) {
        // A move from (10, 20) to (15, 18) gives (5, -2), which is added to every descendant.
        const Point delta = newRect.topLeft() - oldRect.topLeft();
        // Placed before this move (their parent's own layout above places them).
        const uint64_t movedVersion = takeLayoutVersion();
        for (const UIWidgetPtr& descendant : recursiveGetChildren()) {
            if (descendant->isDestroyed())
                continue;
            // Written directly instead of through setRect, so the descendants run no layout and
            // queue no geometry event of their own.
            descendant->m_rect.translate(delta);
            // Under this widget, whose version moved with its own rectangle above.
            descendant->m_subtreeVersion = m_subtreeVersion;
            descendant->m_ownLayoutVersion = movedVersion;
            for (auto& area : descendant->m_textEventAreas)
                area.rect.translate(delta);
        }
    }

    if (!hasFlag(FlagGeometryPending)) {
        setFlag(FlagGeometryPending, true);
        // Only the first change since the last event records the old rectangle. Widths going 100,
        // 120, 150 end in a single onWidthChange(150, 100), and 100, 120, 100 reports no change at
        // all.
        m_geometryEventOldRect = oldRect;
        g_dispatcher.deferObjectEvent(
            "UIWidget::setRect", [](LuaObject& widget) { static_cast<UIWidget&>(widget).runGeometryEvent(); }, self());
    }
    return true;
}

bool UIWidget::resize(int width, int height)
{
    return setRect(Rect(getPosition(), Size(uibounds::length(width), uibounds::length(height))));
}

void UIWidget::runGeometryEvent()
{
    // Cleared before any script runs, so a handler that changes the rectangle again queues a new
    // event instead of being lost in this one.
    setFlag(FlagGeometryPending, false);
    const UITextResizeBound::GeometryEventScope scope;
    // Copied because such a handler makes setRect overwrite m_geometryEventOldRect while the calls
    // below still need the old value.
    const Rect oldRect = m_geometryEventOldRect;
    if (m_rect != oldRect) {
        // The widget now lies under the pointer and may have arrived there without the mouse
        // moving, so the hovered widget is worked out again unless an update is already scheduled.
        if (g_ui.getRootWidget() && m_rect.contains(g_ui.getMousePosition()) && !g_ui.isHoverUpdateScheduled())
            g_ui.updateHoveredWidget(false);
        if (m_rect.width() != oldRect.width())
            callLuaField("onWidthChange", m_rect.width(), oldRect.width());
        if (m_rect.height() != oldRect.height())
            callLuaField("onHeightChange", m_rect.height(), oldRect.height());
        callLuaField("onResize", oldRect, m_rect);
        onGeometryChange(oldRect, m_rect);
    } else if (isTextWrap() && m_textWrapWidth != m_rect.width()) {
        // The rectangle came back to where it started, but the text may have been wrapped for a
        // width in between.
        updateText();
    }
}

bool UIWidget::bindRectToParent()
{
    Rect boundRect = m_rect;
    if (const UIWidget* parent = parentWidget())
        boundRect.keepInside(parent->getPaddingRect());
    // Without a parent this passes the current rectangle through setRect, which only applies the
    // size limits again.
    return setRect(boundRect);
}

void UIWidget::setVirtualOffset(const Point& offset)
{
    m_virtualOffset = uibounds::point(offset);
    if (m_layout)
        m_layout->update();
}

void UIWidget::setFixedSize(bool fixed)
{
    setFlag(FlagFixedSize, fixed);
    updateParentLayout();
}

void UIWidget::setMinSize(const Size& size)
{
    m_minSize = uibounds::size(size);
    noteLayoutChange();
    // Setting the current rectangle again applies the new limit at once: a width of 80 under a
    // minimum of 100 becomes 100.
    setRect(m_rect);
}

void UIWidget::setMaxSize(const Size& size)
{
    m_maxSize = uibounds::size(size);
    noteLayoutChange();
    // The request is the current size, not an earlier one. A width of 200 cut to 150 by a maximum
    // stays 150 when the maximum is later raised to 300.
    setRect(m_rect);
}

void UIWidget::updateLayout() { updateLayouts(true); }

// The widget's own layout runs now, while the parent's is only scheduled. The parent is left out
// while its flex layout is busy, since that pass is what is placing this widget.
void UIWidget::updateLayouts(bool parentToo)
{
    if (isDestroyed())
        return;
    if (m_layout)
        m_layout->update();
    if (const UIWidget* parent = parentWidget(); parentToo && parent && !parent->m_flexLayoutBusy && parent->m_layout)
        parent->m_layout->updateLater();
}

void UIWidget::updateParentLayout()
{
    if (isDestroyed())
        return;
    if (const UIWidgetPtr parent = getParent())
        parent->updateLayout();
    else
        updateLayout();
}

// Moves every child from the old layout to the new one. A null layout throws before anything has
// changed.
void UIWidget::setLayout(const UILayoutPtr& layout)
{
    if (!layout)
        throw stdext::exception("attempt to set a nil layout to a widget");
    const UILayoutPtr oldLayout = m_layout;
    // Both layouts stay disabled while the children are handed over one by one, so neither runs on
    // a half-filled list.
    if (oldLayout)
        oldLayout->disableUpdates();
    layout->disableUpdates();
    layout->setParent(self());
    for (const UIWidgetPtr& child : m_children) {
        if (oldLayout)
            oldLayout->removeWidget(child);
        layout->addWidget(child);
    }
    if (oldLayout) {
        oldLayout->enableUpdates();
        oldLayout->setParent(nullptr);
    }
    layout->enableUpdates();
    m_layout = layout;
}

// ---- anchors ----

void UIWidget::addAnchor(Fw::AnchorEdge anchoredEdge, const std::string& hookedWidgetId, Fw::AnchorEdge hookedEdge)
{
    if (isDestroyed())
        return;
    if (const UIAnchorLayoutPtr layout = getAnchoredLayout())
        layout->addAnchor(self(), anchoredEdge, hookedWidgetId, hookedEdge);
    else
        g_logger.error("cannot add anchors to widget '{}': the parent doesn't use anchors layout", m_id);
}

// Goes through addAnchor, so it logs an error when the parent has no anchor layout, whereas
// breakAnchors and clearAnchors quietly do nothing in that case.
void UIWidget::removeAnchor(Fw::AnchorEdge anchoredEdge) { addAnchor(anchoredEdge, "none", Fw::AnchorNone); }

// The layout is looked up once for both anchors, so a parent without one logs a single error.
void UIWidget::centerIn(const std::string& hookedWidgetId)
{
    if (isDestroyed())
        return;
    const UIAnchorLayoutPtr layout = getAnchoredLayout();
    if (!layout) {
        g_logger.error("cannot add anchors to widget '{}': the parent doesn't use anchors layout", m_id);
        return;
    }
    const UIWidgetPtr keep = self();
    layout->addAnchor(keep, Fw::AnchorHorizontalCenter, hookedWidgetId, Fw::AnchorHorizontalCenter);
    layout->addAnchor(keep, Fw::AnchorVerticalCenter, hookedWidgetId, Fw::AnchorVerticalCenter);
}

void UIWidget::fill(const std::string& hookedWidgetId)
{
    if (isDestroyed())
        return;
    const UIAnchorLayoutPtr layout = getAnchoredLayout();
    if (!layout) {
        g_logger.error("cannot add anchors to widget '{}': the parent doesn't use anchors layout", m_id);
        return;
    }
    const UIWidgetPtr keep = self();
    layout->addAnchor(keep, Fw::AnchorLeft, hookedWidgetId, Fw::AnchorLeft);
    layout->addAnchor(keep, Fw::AnchorRight, hookedWidgetId, Fw::AnchorRight);
    layout->addAnchor(keep, Fw::AnchorTop, hookedWidgetId, Fw::AnchorTop);
    layout->addAnchor(keep, Fw::AnchorBottom, hookedWidgetId, Fw::AnchorBottom);
}

void UIWidget::breakAnchors()
{
    if (isDestroyed())
        return;
    if (const UIAnchorLayoutPtr layout = getAnchoredLayout())
        layout->removeAnchors(self());
}

void UIWidget::clearAnchors()
{
    if (isDestroyed())
        return;
    if (const UIAnchorLayoutPtr layout = getAnchoredLayout())
        layout->clearAnchors(self());
}

bool UIWidget::isAnchored() const
{
    const UIAnchorLayoutPtr layout = getAnchoredLayout();
    // A parent without an anchor layout gives false, and onGeometryChange and onVisibilityChange
    // then keep the widget inside its parent by binding.
    return layout && layout->hasAnchors(this);
}

// ---- properties ----

void UIWidget::setVisible(bool visible)
{
    if (hasFlag(FlagVisible) == visible)
        return;
    setFlag(FlagVisible, visible);
    noteLayoutChange();
    // Focus is handed on before the states are updated, while the focus bit still tells whether
    // this widget held it. The visible flag is already clear by then.
    if (const UIWidgetPtr parent = getParent(); !visible && hasState(Fw::FocusState) && parent)
        parent->focusPreviousChild(Fw::ActiveFocusReason, true);
    updateParentLayout();
    updateState(Fw::ActiveState);
    updateState(Fw::HiddenState);
    if (visible)
        playSoundOf(DisplaySound);
    g_ui.refreshHoverFor(self());
    updateFitContentParents(true);
}

void UIWidget::setEnabled(bool enabled)
{
    if (hasFlag(FlagEnabled) == enabled)
        return;
    setFlag(FlagEnabled, enabled);
    updateState(Fw::DisabledState);
    updateState(Fw::ActiveState);
    // Called after both states are updated, so the script finds the widget in its new condition.
    callLuaField("onEnabled", enabled);
}

// Changes the state bit and restyles, but calls no script field, unlike setChecked.
void UIWidget::setOn(bool on)
{
    if (hasState(Fw::OnState) == on)
        return;
    if (on)
        m_states |= Fw::OnState;
    else
        m_states &= ~static_cast<uint32_t>(Fw::OnState);
    updateStyle();
}

void UIWidget::setChecked(bool checked)
{
    if (hasState(Fw::CheckedState) == checked)
        return;
    if (checked)
        m_states |= Fw::CheckedState;
    else
        m_states &= ~static_cast<uint32_t>(Fw::CheckedState);
    updateStyle();
    callLuaField("onCheckChange", checked);
}

void UIWidget::hideChildren()
{
    // Iterates over a copy, because setVisible can move focus and play sounds and may reach code
    // that alters m_children.
    const UIWidgetList children = m_children;
    for (const auto& child : children)
        child->setVisible(false);
}

void UIWidget::showChildren()
{
    const UIWidgetList children = m_children;
    for (const auto& child : children)
        child->setVisible(true);
}

void UIWidget::setOpacity(float opacity)
{
    // std::clamp would let NaN through, and every comparison with NaN is false: drawChildren would
    // then neither skip the child nor lower the opacity for it. Treating NaN as 0 hides the widget
    // instead.
    m_opacity = std::isnan(opacity) ? 0.0f : std::clamp(opacity, 0.0f, 1.0f);
    repaintForeground();
}

void UIWidget::setRotation(float degrees)
{
    // Kept in degrees and converted while drawing. m_rect itself is not turned, so layouts go on
    // using the upright rectangle.
    m_rotation = degrees;
    repaintForeground();
}

void UIWidget::setBackgroundColor(const Color& color)
{
    m_backgroundColor = color;
    repaintForeground();
}

// ---- sounds ----

void UIWidget::addSound(int32_t kind, int32_t soundId)
{
    // Kinds of 0 and below are never stored, which leaves them free to mean "all sounds" in
    // removeSound.
    if (kind <= 0)
        return;
    // An id of 0 or below removes the entry, so stored ids are positive and getSound can use 0 for
    // "no sound".
    if (soundId <= 0)
        m_sounds.erase(kind);
    else
        m_sounds[kind] = soundId;
}

void UIWidget::removeSound(int32_t kind)
{
    if (kind <= 0)
        m_sounds.clear();
    else
        m_sounds.erase(kind);
}

int32_t UIWidget::getSound(int32_t kind) const
{
    const auto it = m_sounds.find(kind);
    return it == m_sounds.end() ? 0 : it->second;
}

void UIWidget::playSoundOf(int32_t kind)
{
    const int32_t soundId = getSound(kind);
    if (soundId > 0)
        uisounds::play(soundId);
}
