#include "ui/uianchorlayout.h"

#include <algorithm>

#include "core/logger.h"
#include "ui/uiwidget.h"

UIWidgetPtr UIAnchor::getHookedWidget(const UIWidgetPtr& widget, const UIWidgetPtr& parent) const
{
    if (!parent)
        return nullptr;
    if (hookedWidgetId == "parent")
        return parent;
    if (hookedWidgetId == "next")
        return parent->getChildAfter(widget);
    if (hookedWidgetId == "prev")
        return parent->getChildBefore(widget);
    return parent->getChildById(hookedWidgetId);
}

int UIAnchor::getHookedPoint(const UIWidgetPtr& hookedWidget, const UIWidgetPtr& parent) const
{
    const bool isParent = hookedWidget == parent;
    Rect rect = hookedWidget->getRect();
    if (isParent) {
        rect.setCoords(rect.left() + parent->getPaddingLeft(), rect.top() + parent->getPaddingTop(),
                       rect.right() - parent->getPaddingRight(), rect.bottom() - parent->getPaddingBottom());
    }
    int point = 0;
    switch (hookedEdge) {
        case Fw::AnchorTop: point = rect.top(); break;
        case Fw::AnchorBottom: point = rect.bottom(); break;
        case Fw::AnchorLeft: point = rect.left(); break;
        case Fw::AnchorRight: point = rect.right(); break;
        case Fw::AnchorVerticalCenter: point = rect.top() + (rect.bottom() - rect.top()) / 2; break;
        case Fw::AnchorHorizontalCenter: point = rect.left() + (rect.right() - rect.left()) / 2; break;
        default: return 0;
    }
    if (isParent) {
        const bool vertical = hookedEdge == Fw::AnchorTop || hookedEdge == Fw::AnchorBottom ||
                              hookedEdge == Fw::AnchorVerticalCenter;
        point -= vertical ? parent->getVirtualOffset().y : parent->getVirtualOffset().x;
    }
    return point;
}

void UIAnchorLayout::addAnchor(const UIWidgetPtr& anchoredWidget, Fw::AnchorEdge anchoredEdge,
                               const std::string& hookedWidgetId, Fw::AnchorEdge hookedEdge)
{
    if (!anchoredWidget)
        return;
    auto& anchors = m_anchorsGroups[anchoredWidget.get()].anchors;
    const auto it = std::find_if(anchors.begin(), anchors.end(),
                                 [&](const UIAnchor& a) { return a.anchoredEdge == anchoredEdge; });
    if (it != anchors.end()) {
        if (it->hookedWidgetId != hookedWidgetId || it->hookedEdge != hookedEdge) {
            it->hookedWidgetId = hookedWidgetId;
            it->hookedEdge = hookedEdge;
            anchorsChanged();
        }
        return;
    }
    if (hookedWidgetId == "none")
        return;
    anchors.push_back(UIAnchor{anchoredEdge, hookedWidgetId, hookedEdge});
    anchorsChanged();
}

void UIAnchorLayout::removeAnchors(const UIWidgetPtr& anchoredWidget)
{
    if (m_anchorsGroups.erase(anchoredWidget.get()) > 0)
        anchorsChanged();
}

void UIAnchorLayout::clearAnchors(const UIWidgetPtr& anchoredWidget)
{
    const auto it = m_anchorsGroups.find(anchoredWidget.get());
    if (it != m_anchorsGroups.end()) {
        it->second.anchors.clear();
        for (auto& [widget, group] : m_anchorsGroups)
            group.looped = false;
    }
}

void UIAnchorLayout::anchorsChanged()
{
    for (auto& [widget, group] : m_anchorsGroups)
        group.looped = false;
    update();
}

const std::vector<UIAnchor>& UIAnchorLayout::getAnchors(const UIWidget* anchoredWidget) const
{
    static const std::vector<UIAnchor> none;
    const auto it = m_anchorsGroups.find(anchoredWidget);
    return it == m_anchorsGroups.end() ? none : it->second.anchors;
}

void UIAnchorLayout::centerIn(const UIWidgetPtr& anchoredWidget, const std::string& hookedWidgetId)
{
    addAnchor(anchoredWidget, Fw::AnchorHorizontalCenter, hookedWidgetId, Fw::AnchorHorizontalCenter);
    addAnchor(anchoredWidget, Fw::AnchorVerticalCenter, hookedWidgetId, Fw::AnchorVerticalCenter);
}

void UIAnchorLayout::fill(const UIWidgetPtr& anchoredWidget, const std::string& hookedWidgetId)
{
    addAnchor(anchoredWidget, Fw::AnchorLeft, hookedWidgetId, Fw::AnchorLeft);
    addAnchor(anchoredWidget, Fw::AnchorRight, hookedWidgetId, Fw::AnchorRight);
    addAnchor(anchoredWidget, Fw::AnchorTop, hookedWidgetId, Fw::AnchorTop);
    addAnchor(anchoredWidget, Fw::AnchorBottom, hookedWidgetId, Fw::AnchorBottom);
}

bool UIAnchorLayout::internalUpdate()
{
    const UIWidgetPtr parent = getParentWidget();
    if (!parent)
        return false;
    for (auto& [widget, group] : m_anchorsGroups)
        group.updated = false;
    bool changed = false;
    // The children in their order: groups of widgets that left are never visited.
    for (const UIWidgetPtr& child : parent->getChildren()) {
        const auto it = m_anchorsGroups.find(child.get());
        if (it != m_anchorsGroups.end() && !it->second.updated && updateWidget(child, it->second))
            changed = true;
    }
    return changed;
}

bool UIAnchorLayout::updateWidget(const UIWidgetPtr& widget, Group& group)
{
    const UIWidgetPtr parent = getParentWidget();
    if (!parent)
        return false;
    // A widget reached again while its own placement is under way closes a loop
    // (also one that does not pass through the widget the chain started from).
    // A widget that closed a loop in an earlier pass stays where it is until the
    // anchors change: placing it again would move the loop on every pass, and each
    // move asks for the next pass, without end.
    if (group.looped) {
        group.updated = true;
        return false;
    }
    if (group.placing) {
        group.looped = true;
        g_logger.error("Child '{}' of parent widget '{}' is recursively anchored to itself, please fix this",
                       widget->getId(), parent->getId());
        return false;
    }
    group.placing = true;

    Rect rect = widget->getRect();
    bool verticalSet = false;
    bool horizontalSet = false;
    for (const UIAnchor& anchor : group.anchors) {
        if (anchor.hookedEdge == Fw::AnchorNone)
            continue;
        const UIWidgetPtr hooked = anchor.getHookedWidget(widget, parent);
        if (!hooked)
            continue;
        if (hooked != parent) {
            const auto it = m_anchorsGroups.find(hooked.get());
            if (it != m_anchorsGroups.end() && !it->second.updated)
                updateWidget(hooked, it->second);
        }
        const int point = anchor.getHookedPoint(hooked, parent);
        switch (anchor.anchoredEdge) {
            case Fw::AnchorTop: {
                const int edge = point + widget->getMarginTop();
                verticalSet ? rect.setTop(edge) : rect.moveTop(edge);
                verticalSet = true;
                break;
            }
            case Fw::AnchorBottom: {
                const int edge = point - widget->getMarginBottom();
                verticalSet ? rect.setBottom(edge) : rect.moveBottom(edge);
                verticalSet = true;
                break;
            }
            case Fw::AnchorLeft: {
                const int edge = point + widget->getMarginLeft();
                horizontalSet ? rect.setLeft(edge) : rect.moveLeft(edge);
                horizontalSet = true;
                break;
            }
            case Fw::AnchorRight: {
                const int edge = point - widget->getMarginRight();
                horizontalSet ? rect.setRight(edge) : rect.moveRight(edge);
                horizontalSet = true;
                break;
            }
            case Fw::AnchorVerticalCenter: {
                const int h = rect.bottom() - rect.top();
                const int top = point - h / 2 + widget->getMarginTop() - widget->getMarginBottom();
                rect.setTop(top);
                rect.setBottom(top + h);
                verticalSet = true;
                break;
            }
            case Fw::AnchorHorizontalCenter: {
                const int w = rect.right() - rect.left();
                const int left = point + widget->getMarginLeft() - widget->getMarginRight() - w / 2;
                rect.setLeft(left);
                rect.setRight(left + w);
                horizontalSet = true;
                break;
            }
            default:
                break;
        }
    }
    group.updated = true;
    group.placing = false;
    return widget->setRect(rect);
}
