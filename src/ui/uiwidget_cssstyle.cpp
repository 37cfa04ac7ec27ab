// UIWidget: the "inherit-text" rule of widgets built from pages.
#include "core/stdext/string.h"
#include "html/htmlmanager.h"
#include "html/htmlnode.h"
#include "script/luacallouts.h"
#include "ui/uicssvalues.h"
#include "ui/uiwidget.h"

void UIWidget::inheritHtmlText()
{
    // Held here: the script below may replace the widget's node or unload its page.
    const std::shared_ptr<HtmlNode> node = m_htmlNode;
    if (!node)
        return;
    const std::string text = node->textContent();
    if (!node->children.empty() && node->children.front()->isExpression) {
        if (const HtmlDocument* document = g_html.findDocument(m_htmlDocumentId)) {
            const std::string moduleName = document->moduleName;
            callLuaField("__applyOrBindHtmlAttribute", std::string("*text"), text, false, moduleName,
                         node->outerHTML());
        }
    }
    setText(text);
    destroyChildren();
}
