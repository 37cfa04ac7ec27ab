// The child operations of a widget built from a page carry the document's node
// tree along, so selectors, queries and serialisation see the widgets as they
// are. Only pairs where both the parent and the child hold a node are mirrored;
// positions count nodes, which may differ from widgets (comments have none).
#include "html/htmlnode.h"
#include "ui/uiwidget.h"

void UIWidget::htmlChildInserted(const UIWidgetPtr& child, size_t position)
{
    if (m_htmlNode && child && child->m_htmlNode)
        m_htmlNode->insertChildAt(child->m_htmlNode, position);
}

void UIWidget::htmlChildRemoved(const UIWidgetPtr& child)
{
    if (m_htmlNode && child && child->m_htmlNode)
        m_htmlNode->removeChild(child->m_htmlNode);
}

void UIWidget::htmlChildMoved(const UIWidgetPtr& child, size_t position)
{
    if (!m_htmlNode || !child || !child->m_htmlNode)
        return;
    // Held here: the node may have no other owner between the two steps.
    const HtmlNodePtr node = child->m_htmlNode;
    const HtmlNodePtr parentNode = m_htmlNode;
    parentNode->removeChild(node);
    parentNode->insertChildAt(node, position);
}

// The node's children become the nodes of the widgets in their new order; nodes
// without a widget (comments) leave the tree.
void UIWidget::htmlChildrenReordered()
{
    if (!m_htmlNode)
        return;
    const HtmlNodePtr parentNode = m_htmlNode;
    const UIWidgetList children = m_children;
    parentNode->removeChildren();
    for (const UIWidgetPtr& child : children)
        if (child->m_htmlNode)
            parentNode->appendChild(child->m_htmlNode);
}
