// Finding widgets by id, position, index, state and style name; siblings,
// ancestors, derived rectangles and anchors. None of these changes the tree.
#include <cmath>

#include "core/qxmlnode.h"
#include "graphics/texture.h"
#include "ui/uianchorlayout.h"
#include "ui/uimanager.h"
#include "ui/uiwidget.h"

bool UIWidget::isEffectivelyVisible() const
{
    return !(hasState(Fw::HiddenState) && m_display == DisplayType::None);
}

Rect UIWidget::getMarginRect() const
{
    return Rect::fromCorners(m_rect.left() - m_margin.left, m_rect.top() - m_margin.top,
                             m_rect.right() + m_margin.right, m_rect.bottom() + m_margin.bottom);
}

Rect UIWidget::getPaddingRect() const
{
    return Rect::fromCorners(m_rect.left() + m_padding.left, m_rect.top() + m_padding.top,
                             m_rect.right() - m_padding.right, m_rect.bottom() - m_padding.bottom);
}

bool UIWidget::containsPaddingPoint(const Point& point) const
{
    return point.x >= m_rect.left() + m_padding.left && point.x <= m_rect.right() - m_padding.right &&
           point.y >= m_rect.top() + m_padding.top && point.y <= m_rect.bottom() - m_padding.bottom;
}

bool UIWidget::isClipping() const
{
    return hasFlag(FlagClipping) ||
           (m_htmlNode && (m_overflow == OverflowType::Scroll || m_overflow == OverflowType::Clip));
}

UIWidgetPtr UIWidget::getChildById(const std::string& childId) const
{
    const auto it = m_childrenById.find(childId);
    return it == m_childrenById.end() ? nullptr : it->second;
}

UIWidgetPtr UIWidget::getChildByIndex(int index) const
{
    const int64_t count = static_cast<int64_t>(m_children.size());
    const int64_t pos = index > 0 ? int64_t{index} - 1 : int64_t{index} + count;
    if (pos < 0 || pos >= count || (index <= 0 && pos == count))
        return nullptr;
    return m_children[static_cast<size_t>(pos)];
}

UIWidgetPtr UIWidget::getChildByPos(const Point& childPos) const
{
    if (!containsPaddingPoint(childPos))
        return nullptr;
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
        const UIWidgetPtr& child = *it;
        if (child->isExplicitlyVisible() && child->containsPoint(childPos))
            return child;
    }
    return nullptr;
}

UIWidgetPtr UIWidget::getChildByState(Fw::WidgetState state) const
{
    if (state == Fw::InvalidState)
        return nullptr;
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
        if (((*it)->m_states & static_cast<uint32_t>(state)) != 0)
            return *it;
    }
    return nullptr;
}

UIWidgetPtr UIWidget::getChildByStyleName(const std::string& styleName) const
{
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
        if ((*it)->getStyleName() == styleName)
            return *it;
    }
    return nullptr;
}

UIWidgetPtr UIWidget::getChildAfter(const UIWidgetPtr& relativeChild) const
{
    if (!relativeChild)
        return nullptr;
    const int index = relativeChild->m_childIndex;
    if (index < 0 || index >= getChildCount())
        return nullptr;
    return m_children[static_cast<size_t>(index)];
}

UIWidgetPtr UIWidget::getChildBefore(const UIWidgetPtr& relativeChild) const
{
    if (!relativeChild)
        return nullptr;
    const int index = relativeChild->m_childIndex;
    if (index <= 1 || index > getChildCount())
        return nullptr;
    return m_children[static_cast<size_t>(index - 2)];
}

int UIWidget::getChildIndex(const UIWidgetPtr& child) const
{
    if (!child)
        return m_childIndex;
    return child->parentWidget() == this ? child->m_childIndex : -1;
}

UIWidgetPtr UIWidget::getNearestChild(const Point& point) const
{
    UIWidgetPtr nearest;
    float nearestDistance = 0.0f;
    for (const UIWidgetPtr& child : m_children) {
        if (!child->isExplicitlyVisible())
            continue;
        const Rect& r = child->m_rect;
        const int cx = (r.left() + r.right()) / 2;
        const int cy = (r.top() + r.bottom()) / 2;
        const auto dx = static_cast<float>(point.x - cx);
        const auto dy = static_cast<float>(point.y - cy);
        const float distance = std::sqrt(dx * dx + dy * dy);
        if (!nearest || distance < nearestDistance) {
            nearest = child;
            nearestDistance = distance;
        }
    }
    return nearest;
}

UIWidgetPtr UIWidget::getHoveredChild() const
{
    const UIWidgetPtr& hovered = g_ui.getHoveredWidget();
    return hovered ? getChildById(hovered->getId()) : nullptr;
}

UIWidgetPtr UIWidget::getRootParent() const
{
    const UIWidget* root = this;
    while (const UIWidget* up = root->parentWidget())
        root = up;
    return std::static_pointer_cast<UIWidget>(std::const_pointer_cast<LuaObject>(root->shared_from_this()));
}

UIWidgetPtr UIWidget::getNextWidget() const
{
    const UIWidget* parent = parentWidget();
    if (!parent || m_childIndex >= parent->getChildCount() || m_childIndex < 1)
        return nullptr;
    return parent->m_children[static_cast<size_t>(m_childIndex)];
}

UIWidgetPtr UIWidget::getPrevWidget() const
{
    const UIWidget* parent = parentWidget();
    if (!parent || m_childIndex <= 1 || m_childIndex > parent->getChildCount())
        return nullptr;
    return parent->m_children[static_cast<size_t>(m_childIndex - 2)];
}

UIWidgetPtr UIWidget::backwardsGetWidgetById(const std::string& id) const
{
    for (const UIWidget* w = this; w; w = w->parentWidget()) {
        if (UIWidgetPtr found = w->getChildById(id))
            return found;
    }
    return nullptr;
}

UIWidgetPtr UIWidget::recursiveGetChildById(const std::string& id) const
{
    if (UIWidgetPtr found = getChildById(id))
        return found;
    for (const UIWidgetPtr& child : m_children) {
        if (UIWidgetPtr found = child->recursiveGetChildById(id))
            return found;
    }
    return nullptr;
}

UIWidgetPtr UIWidget::recursiveGetChildByPos(const Point& childPos, bool wantsPhantom) const
{
    if (isClipping() && !containsPaddingPoint(childPos))
        return nullptr;
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
        const UIWidgetPtr& child = *it;
        if (!child->isExplicitlyVisible())
            continue;
        if (!child->m_children.empty()) {
            if (UIWidgetPtr found = child->recursiveGetChildByPos(childPos, wantsPhantom))
                return found;
        }
        if (child->containsPoint(childPos) && (wantsPhantom || !child->isPhantom()))
            return child;
    }
    return nullptr;
}

UIWidgetPtr UIWidget::recursiveGetChildByState(Fw::WidgetState state, bool wantsPhantom) const
{
    if (state == Fw::InvalidState)
        return nullptr;
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
        const UIWidgetPtr& child = *it;
        if ((child->m_states & static_cast<uint32_t>(state)) == 0)
            continue;
        if (UIWidgetPtr found = child->recursiveGetChildByState(state, wantsPhantom))
            return found;
        if (wantsPhantom || !child->isPhantom())
            return child;
    }
    return nullptr;
}

UIWidgetList UIWidget::recursiveGetChildren() const
{
    UIWidgetList children;
    for (const UIWidgetPtr& child : m_children) {
        UIWidgetList below = child->recursiveGetChildren();
        children.insert(children.end(), below.begin(), below.end());
        children.push_back(child);
    }
    return children;
}

UIWidgetList UIWidget::recursiveGetChildrenByPos(const Point& childPos) const
{
    UIWidgetList children;
    if (isClipping() && !containsPaddingPoint(childPos))
        return children;
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
        const UIWidgetPtr& child = *it;
        if (!child->isExplicitlyVisible())
            continue;
        UIWidgetList below = child->recursiveGetChildrenByPos(childPos);
        children.insert(children.end(), below.begin(), below.end());
        if (child->containsPoint(childPos))
            children.push_back(child);
    }
    return children;
}

UIWidgetList UIWidget::recursiveGetChildrenByMarginPos(const Point& childPos) const
{
    UIWidgetList children;
    if (isClipping() && !containsPaddingPoint(childPos))
        return children;
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
        const UIWidgetPtr& child = *it;
        if (!child->isExplicitlyVisible())
            continue;
        UIWidgetList below = child->recursiveGetChildrenByMarginPos(childPos);
        children.insert(children.end(), below.begin(), below.end());
        if (child->containsMarginPoint(childPos))
            children.push_back(child);
    }
    return children;
}

UIWidgetList UIWidget::recursiveGetChildrenByState(Fw::WidgetState state) const
{
    UIWidgetList children;
    if (state == Fw::InvalidState)
        return children;
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
        const UIWidgetPtr& child = *it;
        if ((child->m_states & static_cast<uint32_t>(state)) == 0)
            continue;
        UIWidgetList below = child->recursiveGetChildrenByState(state);
        children.insert(children.end(), below.begin(), below.end());
        children.push_back(child);
    }
    return children;
}

UIWidgetList UIWidget::recursiveGetChildrenByStyleName(const std::string& styleName) const
{
    UIWidgetList children;
    for (const UIWidgetPtr& child : m_children) {
        if (child->getStyleName() == styleName)
            children.push_back(child);
        UIWidgetList below = child->recursiveGetChildrenByStyleName(styleName);
        children.insert(children.end(), below.begin(), below.end());
    }
    return children;
}

UIAnchorLayoutPtr UIWidget::getAnchoredLayout() const
{
    const UIWidget* parent = parentWidget();
    if (!parent || !parent->m_layout || !parent->m_layout->isUIAnchorLayout())
        return nullptr;
    return std::static_pointer_cast<UIAnchorLayout>(parent->m_layout);
}

std::vector<Fw::AnchorEdge> UIWidget::getAnchors() const
{
    std::vector<Fw::AnchorEdge> edges;
    if (const UIAnchorLayoutPtr layout = getAnchoredLayout()) {
        for (const UIAnchor& anchor : layout->getAnchors(this))
            edges.push_back(anchor.anchoredEdge);
    }
    return edges;
}

Fw::AnchorEdge UIWidget::getAnchorType(Fw::AnchorEdge anchorEdge) const
{
    if (const UIAnchorLayoutPtr layout = getAnchoredLayout()) {
        for (const UIAnchor& anchor : layout->getAnchors(this)) {
            if (anchor.anchoredEdge == anchorEdge)
                return anchor.hookedEdge;
        }
    }
    return Fw::AnchorNone;
}

Rect UIWidget::getChildrenRect() const
{
    Rect childrenRect;
    for (const UIWidgetPtr& child : m_children) {
        if (!child->isExplicitlyVisible() || !child->m_rect.isValid())
            continue;
        const Rect marginRect = child->getMarginRect();
        childrenRect = childrenRect.isValid() ? childrenRect.united(marginRect) : marginRect;
    }
    const Rect paddingRect = getPaddingRect();
    if (!childrenRect.isValid())
        return paddingRect;
    childrenRect.resize(std::max(childrenRect.width(), paddingRect.width()),
                        std::max(childrenRect.height(), paddingRect.height()));
    return childrenRect;
}

std::string UIWidget::getStyleName() const { return m_style ? m_style->tag() : std::string(); }

int UIWidget::getImageTextureWidth() const { return m_imageTexture ? m_imageTexture->getWidth() : 0; }

int UIWidget::getImageTextureHeight() const { return m_imageTexture ? m_imageTexture->getHeight() : 0; }
