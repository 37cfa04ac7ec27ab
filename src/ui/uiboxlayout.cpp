#include "ui/uiboxlayout.h"

#include <algorithm>

#include "core/qxmlnode.h"
#include "ui/uiwidget.h"

void UIBoxLayout::applyStyle(const std::shared_ptr<QXMLNode>& styleNode)
{
    for (const QXMLNodePtr& node : styleNode->children()) {
        if (node->tag() == "spacing")
            setSpacing(node->value<int>());
        else if (node->tag() == "fit-children")
            setFitChildren(node->value<bool>());
    }
}

void UIHorizontalLayout::applyStyle(const std::shared_ptr<QXMLNode>& styleNode)
{
    UIBoxLayout::applyStyle(styleNode);
    for (const QXMLNodePtr& node : styleNode->children()) {
        if (node->tag() == "align-right")
            setAlignRight(node->value<bool>());
    }
}

void UIVerticalLayout::applyStyle(const std::shared_ptr<QXMLNode>& styleNode)
{
    UIBoxLayout::applyStyle(styleNode);
    for (const QXMLNodePtr& node : styleNode->children()) {
        if (node->tag() == "align-bottom")
            setAlignBottom(node->value<bool>());
    }
}

namespace {

// The children in the order a pass visits them.
UIWidgetList visitOrder(const UIWidgetPtr& parent, bool backwards)
{
    return backwards ? parent->getReverseChildren() : parent->getChildren();
}

} // namespace

bool UIHorizontalLayout::internalUpdate()
{
    const UIWidgetPtr parent = getParentWidget();
    if (!parent)
        return false;
    const Rect& p = parent->getRect();
    const int left = p.left() + parent->getPaddingLeft();
    const int top = p.top() + parent->getPaddingTop();
    const int right = p.right() - parent->getPaddingRight();
    const int bottom = p.bottom() - parent->getPaddingBottom();
    const int paddingHeight = bottom - top + 1;
    const Point offset = parent->getVirtualOffset();

    int x = m_alignRight ? right : left;
    int preferredWidth = 0;
    bool changed = false;
    for (const UIWidgetPtr& child : visitOrder(parent, m_alignRight)) {
        if (!child->isExplicitlyVisible())
            continue;
        const int w = child->getWidth();
        const int h = child->getHeight();
        const int stepIn = m_alignRight ? -(child->getMarginRight() + w) : child->getMarginLeft();
        x += stepIn;
        preferredWidth += stepIn;

        int childTop;
        int height = h;
        if (child->isFixedSize()) {
            const int align = child->getTextAlign();
            if (align & Fw::AlignTop) {
                childTop = top + child->getMarginTop();
            } else {
                if (align & Fw::AlignBottom)
                    childTop = bottom - child->getMarginBottom() - h;
                else
                    childTop = top + (paddingHeight - h - child->getMarginTop() - child->getMarginBottom()) / 2;
                childTop = std::max(childTop, top);
            }
        } else {
            height = paddingHeight - child->getMarginTop() - child->getMarginBottom();
            childTop = top + (child->getMarginTop() + child->getMarginBottom()) / 2;
        }
        if (child->setRect(Rect(x - offset.x, childTop - offset.y, w, height)))
            changed = true;

        const int stepOut = m_alignRight ? -child->getMarginLeft() - m_spacing
                                         : child->getMarginRight() + child->getWidth() + m_spacing;
        x += stepOut;
        preferredWidth += stepOut;
    }
    // Walking backwards every step is negative: the parent then fits the extent of
    // the children, never a negative size.
    if (m_alignRight)
        preferredWidth = std::max(0, -preferredWidth - m_spacing) + parent->getPaddingLeft() + parent->getPaddingRight();
    else
        preferredWidth += -m_spacing + parent->getPaddingLeft() + parent->getPaddingRight();
    if (m_fitChildren && preferredWidth != parent->getWidth()) {
        Rect fitted = p;
        fitted.setRight(fitted.left() + preferredWidth - 1);
        deferParentRect(parent, fitted);
    }
    return changed;
}

bool UIVerticalLayout::internalUpdate()
{
    const UIWidgetPtr parent = getParentWidget();
    if (!parent)
        return false;
    const Rect& p = parent->getRect();
    const int left = p.left() + parent->getPaddingLeft();
    const int top = p.top() + parent->getPaddingTop();
    const int right = p.right() - parent->getPaddingRight();
    const int bottom = p.bottom() - parent->getPaddingBottom();
    const int paddingWidth = right - left + 1;
    const Point offset = parent->getVirtualOffset();

    int y = m_alignBottom ? bottom : top;
    int preferredHeight = 0;
    bool changed = false;
    for (const UIWidgetPtr& child : visitOrder(parent, m_alignBottom)) {
        if (!child->isExplicitlyVisible())
            continue;
        const int w = child->getWidth();
        const int h = child->getHeight();
        const int stepIn = m_alignBottom ? -(child->getMarginBottom() + h) : child->getMarginTop();
        y += stepIn;
        preferredHeight += stepIn;

        int childLeft;
        int width = w;
        if (child->isFixedSize()) {
            if (child->getTextAlign() & Fw::AlignLeft)
                childLeft = left + child->getMarginLeft();
            else
                childLeft = std::max(left, left + (paddingWidth - w - child->getMarginLeft() - child->getMarginRight()) / 2);
        } else {
            width = paddingWidth - child->getMarginLeft() - child->getMarginRight();
            childLeft = left + (child->getMarginLeft() + child->getMarginRight()) / 2;
        }
        if (child->setRect(Rect(childLeft - offset.x, y - offset.y, width, h)))
            changed = true;

        const int stepOut = m_alignBottom ? -child->getMarginTop() - m_spacing
                                          : child->getMarginBottom() + child->getHeight() + m_spacing;
        y += stepOut;
        preferredHeight += stepOut;
    }
    // Walking backwards every step is negative: the parent then fits the extent of
    // the children, never a negative size.
    if (m_alignBottom)
        preferredHeight = std::max(0, -preferredHeight - m_spacing) + parent->getPaddingTop() + parent->getPaddingBottom();
    else
        preferredHeight += -m_spacing + parent->getPaddingTop() + parent->getPaddingBottom();
    if (m_fitChildren && preferredHeight != parent->getHeight()) {
        Rect fitted = p;
        fitted.setBottom(fitted.top() + preferredHeight - 1);
        deferParentRect(parent, fitted);
    }
    return changed;
}
