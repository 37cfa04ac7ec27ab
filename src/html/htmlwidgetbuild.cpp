/*
 * Builds the widgets for a node and what lies below it. createWidgetFromNode walks the tree
 * parents first and calls createOne for each node it reaches, which asks shouldBuildWidget, picks
 * a style and links node and widget to each other. A node that yields no widget takes its whole
 * subtree out of the walk. The lists textNodes and widgets belong to the caller and are only
 * appended to, in the order of the walk.
 */
#include "html/htmlwidgetbuild.h"

#include "core/qxmlnode.h"
#include "graphics/alignmentflag.h"
#include "script/luacallouts.h"
#include "ui/uimanager.h"
#include "ui/uiwidget.h"

namespace html {

std::string styleNameForTag(const std::string& tag, const HtmlNode& node)
{
    if (tag == "hr")
        return "HorizontalSeparator";
    if (tag == "input") {
        const std::string type = node.getAttribute("type");
        return type == "checkbox" || type == "radio" ? "QtCheckBox" : "TextEdit";
    }
    if (tag == "select")
        return "QtComboBox";
    if (tag == "textarea")
        return "MultilineTextEdit";
    if (tag == "table")
        return "UIHTML";
    return tag;
}

// Not a mere query: for a template or a child of a select it calls a Lua field of the parent, and
// for a template it also removes attributes from the node. Ask once per node.
bool shouldBuildWidget(const HtmlNodePtr& node, const std::shared_ptr<UIWidget>& parent, const std::string& moduleName)
{
    if (!parent || !parent->isOnHtml())
        return true;
    if (!node->getAttribute("*for").empty()) {
        // Both values are copied before the attributes go. The attributes have to be gone before
        // outerHTML is taken, so that the markup handed over is not a template again.
        const std::string expression = node->getAttribute("*for");
        const std::string finished = node->getAttribute("*for-finished");
        node->removeAttribute("*for");
        node->removeAttribute("*for-finished");
        // The number of children the parent has so far marks where the template stands among its
        // siblings: after two widgets it is 2.
        const auto childIndex = static_cast<uint64_t>(parent->getChildren().size());
        parent->callLuaField("__childFor", moduleName, expression, node->outerHTML(), childIndex, finished);
        return false;
    }
    if (parent->getHtmlNode()->tag == "select") {
        parent->callLuaField("addOptionFromHtml", node->textContent(), node->getAttribute("value"));
        return false;
    }
    return true;
}

namespace {

UIWidgetPtr createOne(const HtmlNodePtr& node, const UIWidgetPtr& parent, std::vector<HtmlNodePtr>& textNodes,
                      uint32_t documentId, const std::string& moduleName, std::vector<UIWidgetPtr>& widgets)
{
    if (!shouldBuildWidget(node, parent, moduleName))
        return nullptr;
    if (node->type == HtmlNodeType::Comment || node->type == HtmlNodeType::Doctype)
        return nullptr;

    // Stays in use when the toolkit has no style of the name chosen for the tag.
    std::string styleName = "UIHTML";
    if (const QXMLNodePtr style = g_ui.getStyle(styleNameForTag(node->tag, *node)))
        styleName = style->tag();
    const QXMLNodePtr widgetNode = QXMLNode::create();
    widgetNode->setTag(styleName);
    UIWidgetPtr widget = g_ui.createWidgetFromQXML(widgetNode, parent);
    widgets.push_back(widget);
    node->setWidget(widget);
    widget->setHtmlNode(node);
    widget->setHtmlDocumentId(documentId);
    widget->setInHtmlFlow(true);
    widget->assignHtmlId();

    if (node->isText()) {
        textNodes.push_back(node);
        if (widget->getTextAlign() != Fw::AlignTopLeft)
            widget->setTextAlign(Fw::AlignTopLeft);
        widget->setFocusable(false);
        widget->setPhantom(true);
    }
    if (node->isExpression)
        node->attributes["*text"] = node->text;
    return widget;
}

} // namespace

UIWidgetPtr createWidgetFromNode(const HtmlNodePtr& node, const UIWidgetPtr& parent, std::vector<HtmlNodePtr>& textNodes,
                                 uint32_t documentId, const std::string& moduleName, std::vector<UIWidgetPtr>& widgets)
{
    // Depth first without recursion, so a deeply nested page needs no deep stack.
    // Children are taken as a snapshot when their parent is built: call-outs made
    // while walking may edit the node tree.
    struct Item
    {
        // Owning pointers keep a waiting node and its parent widget alive even if a call-out
        // detaches them meanwhile.
        HtmlNodePtr node;
        UIWidgetPtr parent;
    };
    UIWidgetPtr top = createOne(node, parent, textNodes, documentId, moduleName, widgets);
    if (!top)
        return nullptr;
    std::vector<Item> stack;
    const auto pushChildren = [&stack](const HtmlNodePtr& of, const UIWidgetPtr& widget) {
        const std::vector<HtmlNodePtr> children = of->children;
        // Pushed in reverse because the last one in is built first. With children a and b, and c
        // inside a, the order is a, c, b.
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            stack.push_back({*it, widget});
    };
    pushChildren(node, top);
    while (!stack.empty()) {
        Item item = std::move(stack.back());
        stack.pop_back();
        if (UIWidgetPtr widget = createOne(item.node, item.parent, textNodes, documentId, moduleName, widgets))
            pushChildren(item.node, widget);
    }
    return top;
}

} // namespace html
