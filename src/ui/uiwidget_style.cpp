// How a style node reaches a widget: applied, merged into the widget's own style,
// copied from the registry or kept as it is; "!" keys evaluated once.
#include <fmt/format.h>

#include "core/logger.h"
#include "core/qxmlnode.h"
#include "core/stdext/exception.h"
#include "script/luacallouts.h"
#include "script/luainterface.h"
#include "ui/uimanager.h"
#include "ui/uiwidget.h"

namespace {

// Replaces every "!key" child by "key" with the text of its script value. The node
// changes in place, so a node applied twice evaluates each expression once.
void evaluateExpressionKeys(const QXMLNodePtr& styleNode)
{
    for (const QXMLNodePtr& child : styleNode->children()) {
        const std::string& tag = child->tag();
        if (tag.empty() || tag.front() != '!')
            continue;
        const std::string chunkName = "@" + child->source() + ": [" + tag + "]";
        g_lua.evalExpression(fmt::format("tostring({})", child->value()), chunkName);
        std::string text = g_lua.isNil() ? std::string() : g_lua.toString();
        g_lua.pop();
        child->setTag(tag.substr(1));
        child->setValue(std::move(text));
    }
}

} // namespace

void UIWidget::applyStyle(const QXMLNodePtr& styleNode)
{
    if (isDestroyed() || !styleNode || !styleNode->hasChildren())
        return;
    setFlag(FlagApplyingStyle, true);
    try {
        // Script text in a style runs only for the client's own interface files and
        // scripts; nodes a page's markup or style sheet produced keep "!" keys inert.
        if (!m_htmlNode)
            evaluateExpressionKeys(styleNode);
        onStyleApply(styleNode->tag(), styleNode);
        callLuaField("onStyleApply", styleNode->tag(), styleNode);
        // The first application focuses the widget as its parent's policy asks.
        if (hasFlag(FlagFirstStylePending)) {
            const UIWidget* parent = parentWidget();
            if (parent && hasFlag(FlagEnabled) && hasFlag(FlagVisible) && isFocusable()) {
                const Fw::AutoFocusPolicy policy = parent->getAutoFocusPolicy();
                if (policy == Fw::AutoFocusLast || (policy == Fw::AutoFocusFirst && !parent->getFocusedChild()))
                    focus();
            }
            setFlag(FlagFirstStylePending, false);
        }
    } catch (const stdext::exception& e) {
        g_logger.error("failed to apply style to widget '{}': {}", m_id, e.what());
    }
    setFlag(FlagApplyingStyle, false);
}

void UIWidget::mergeStyle(const QXMLNodePtr& styleNode)
{
    if (!styleNode)
        return;
    applyStyle(styleNode);
    if (isDestroyed())
        return;
    if (!m_style) {
        // Never styled: the merge starts from an empty style named after the node.
        m_style = QXMLNode::create();
        m_style->setTag(styleNode->tag());
        m_style->setSource(styleNode->source());
    }
    const std::string tag = m_style->tag();
    const std::string source = m_style->source();
    m_style->merge(styleNode);
    m_style->setTag(tag);
    m_style->setSource(source);
    updateStyle();
}

void UIWidget::setStyle(const std::string& styleName)
{
    const QXMLNodePtr registered = g_ui.getStyle(styleName);
    if (!registered) {
        g_logger.error("unable to retrieve style '{}': not a defined style", styleName);
        return;
    }
    const QXMLNodePtr copy = registered->clone();
    applyStyle(copy);
    m_style = copy;
    updateStyle();
}

void UIWidget::setStyleFromNode(const QXMLNodePtr& styleNode)
{
    if (isDestroyed() || !styleNode)
        return;
    applyStyle(styleNode);
    m_style = styleNode;
    updateStyle();
}
