#include "ui/uiwidget.h"

#include "core/stats.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/logger.h"
#include "ui/uimanager.h"

namespace {
std::atomic<uint64_t> s_widgetCounter{0};
} // namespace

// The creation source is recorded from the running script once the script engine
// offers the caller's location.
UIWidget::UIWidget() : m_id(fmt::format("widget{}", s_widgetCounter.fetch_add(1, std::memory_order_relaxed) + 1))
{
    g_stats.addWidget(this);
}

UIWidget::~UIWidget() { g_stats.removeWidget(this); }

void UIWidget::setId(const std::string& id)
{
    if (m_destroyed || id == m_id)
        return;
    m_id = id;
}

bool UIWidget::hasChild(const UIWidgetPtr& child) const
{
    return std::find(m_children.begin(), m_children.end(), child) != m_children.end();
}

void UIWidget::addChild(const UIWidgetPtr& child)
{
    if (m_destroyed)
        return;
    if (!child) {
        g_logger.warning("attempt to add a null child into a UIWidget");
        return;
    }
    if (child->isDestroyed()) {
        g_logger.warning("attempt to add a destroyed child into a UIWidget");
        return;
    }
    if (hasChild(child)) {
        g_logger.warning("attempt to add a child again into a UIWidget");
        return;
    }
    if (child->m_parent)
        child->m_parent->removeChild(child);
    m_children.push_back(child);
    child->m_childIndex = static_cast<int16_t>(m_children.size());
    child->m_parent = self();
}

void UIWidget::removeChild(const UIWidgetPtr& child)
{
    const auto it = std::find(m_children.begin(), m_children.end(), child);
    if (!child || it == m_children.end()) {
        g_logger.error("attempt to remove an unknown child from a UIWidget");
        return;
    }
    const auto index = static_cast<size_t>(it - m_children.begin());
    m_children.erase(it);
    for (size_t i = index; i < m_children.size(); ++i)
        m_children[i]->m_childIndex = static_cast<int16_t>(i + 1);
    child->m_childIndex = -1;
    child->m_parent.reset();
}

bool UIWidget::setRect(const Rect& rect)
{
    if (rect == m_rect)
        return false;
    m_rect = rect;
    return true;
}

void UIWidget::destroy()
{
    if (m_destroyed)
        g_logger.warning("Attempt to destroy widget '{}' ({}) two times", m_id, m_source);
    // The parent may hold the last reference.
    const UIWidgetPtr keep = self();
    m_destroyed = true;
    if (m_parent)
        m_parent->removeChild(keep);
    releaseSubtree();
    g_ui.onWidgetDestroy(keep);
}

void UIWidget::releaseSubtree()
{
    m_parent.reset();
    UIWidgetList children;
    children.swap(m_children);
    for (const auto& child : children) {
        child->m_destroyed = true;
        child->m_childIndex = -1;
        child->releaseSubtree();
    }
}
