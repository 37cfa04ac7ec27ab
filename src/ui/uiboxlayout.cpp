#include "ui/uiboxlayout.h"

#include <algorithm>

#include "core/qxmlnode.h"
#include "ui/uibounds.h"
#include "ui/uichildrensnapshot.h"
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

bool UIBoxLayout::stackChildren(bool horizontal, bool backwards)
{
    const UIWidgetPtr parent = getParentWidget();
    if (!parent)
        return false;
    // The main axis runs along the stack, the cross axis across it; "before" and
    // "after" are the left and right edges on x, the top and bottom edges on y.
    const auto mainSize = [horizontal](const UIWidgetPtr& w) { return horizontal ? w->getWidth() : w->getHeight(); };
    const auto crossSize = [horizontal](const UIWidgetPtr& w) { return horizontal ? w->getHeight() : w->getWidth(); };
    const auto mainBefore = [horizontal](const UIWidgetPtr& w) { return horizontal ? w->getMarginLeft() : w->getMarginTop(); };
    const auto mainAfter = [horizontal](const UIWidgetPtr& w) { return horizontal ? w->getMarginRight() : w->getMarginBottom(); };
    const auto crossBefore = [horizontal](const UIWidgetPtr& w) { return horizontal ? w->getMarginTop() : w->getMarginLeft(); };
    const auto crossAfter = [horizontal](const UIWidgetPtr& w) { return horizontal ? w->getMarginBottom() : w->getMarginRight(); };

    const Rect& p = parent->getRect();
    const int left = p.left() + parent->getPaddingLeft();
    const int top = p.top() + parent->getPaddingTop();
    const int right = p.right() - parent->getPaddingRight();
    const int bottom = p.bottom() - parent->getPaddingBottom();
    const int crossStart = horizontal ? top : left;
    const int crossEnd = horizontal ? bottom : right;
    const int crossExtent = crossEnd - crossStart + 1;
    // A fixed-size child goes to the cross start or end by its text alignment;
    // vertical stacks have no end (right-aligned) case.
    const int startAlign = horizontal ? Fw::AlignTop : Fw::AlignLeft;
    const int endAlign = horizontal ? Fw::AlignBottom : 0;
    const Point offset = parent->getVirtualOffset();

    // Wide: many large children add up past an int; each place is bounded.
    int64_t at = backwards ? (horizontal ? right : bottom) : (horizontal ? left : top);
    int64_t preferred = 0;
    bool changed = false;
    // The children in the order the pass visits them.
    for (const UIWidgetPtr& child : UIChildrenSnapshot(parent->getChildren(), backwards)) {
        if (!child->isExplicitlyVisible())
            continue;
        const int along = mainSize(child);
        const int stepIn = backwards ? -(mainAfter(child) + along) : mainBefore(child);
        at += stepIn;
        preferred += stepIn;

        int crossAt;
        int across = crossSize(child);
        if (child->isFixedSize()) {
            const int align = child->getTextAlign();
            if (align & startAlign) {
                crossAt = crossStart + crossBefore(child);
            } else {
                if (align & endAlign)
                    crossAt = crossEnd - crossAfter(child) - across;
                else
                    crossAt = crossStart + (crossExtent - across - crossBefore(child) - crossAfter(child)) / 2;
                crossAt = std::max(crossAt, crossStart);
            }
        } else {
            across = crossExtent - crossBefore(child) - crossAfter(child);
            crossAt = crossStart + (crossBefore(child) + crossAfter(child)) / 2;
        }
        const int place = uibounds::length(at);
        const Rect rect = horizontal ? Rect(place - offset.x, crossAt - offset.y, along, across)
                                     : Rect(crossAt - offset.x, place - offset.y, across, along);
        if (child->setRect(rect))
            changed = true;

        // Out by the rect as set, which may have been clamped.
        const int stepOut = backwards ? -mainBefore(child) - m_spacing : mainAfter(child) + mainSize(child) + m_spacing;
        at += stepOut;
        preferred += stepOut;
    }
    // Walking backwards every step is negative: the parent then fits the extent of
    // the children, never a negative size.
    const int padding = horizontal ? parent->getPaddingLeft() + parent->getPaddingRight()
                                   : parent->getPaddingTop() + parent->getPaddingBottom();
    if (backwards)
        preferred = std::max<int64_t>(0, -preferred - m_spacing) + padding;
    else
        preferred += -m_spacing + padding;
    const int fit = uibounds::length(preferred);
    if (m_fitChildren && fit != mainSize(parent)) {
        Rect fitted = p;
        if (horizontal)
            fitted.setRight(fitted.left() + fit - 1);
        else
            fitted.setBottom(fitted.top() + fit - 1);
        deferParentRect(parent, fitted);
    }
    return changed;
}

bool UIHorizontalLayout::internalUpdate()
{
    return stackChildren(true, m_alignRight);
}

bool UIVerticalLayout::internalUpdate()
{
    return stackChildren(false, m_alignBottom);
}
