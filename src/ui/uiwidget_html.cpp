// UIWidget: the document side of a widget built from a page: its html id and the
// duplicate "id" rule, and the DOM operations scripts use (selector queries,
// adding HTML content, removing matched widgets).
#include "core/logger.h"
#include "html/htmlmanager.h"
#include "html/htmlnode.h"
#include "ui/uiwidget.h"

namespace {

uint64_t g_htmlIdCounter = 0;

// A node inserted under the node of a widget gives that widget a fresh id, and its
// "id" attribute is checked again in the enlarged tree.
const bool g_insertHookSet = [] {
    HtmlNode::setWidgetInsertHook([](const UIWidgetPtr& widget) { widget->assignHtmlId(); });
    return true;
}();

} // namespace

void UIWidget::assignHtmlId()
{
    if (!m_htmlNode)
        return;
    m_htmlId = "html_" + std::to_string(++g_htmlIdCounter);
    const std::string id = m_htmlNode->getAttribute("id");
    if (id.empty())
        return;
    // A duplicate is an id another live widget of the document already took, so
    // the first element keeps it. Without the document's record, one other element
    // known under the id makes it a duplicate. An element whose parent is not on
    // a page never holds a duplicate.
    HtmlDocument* document = g_html.findDocument(m_htmlDocumentId);
    bool duplicate = false;
    if (const UIWidget* parent = parentWidget(); parent && parent->m_htmlNode) {
        if (document) {
            const auto it = document->widgetIds.find(id);
            const UIWidgetPtr holder = it == document->widgetIds.end() ? nullptr : it->second.lock();
            duplicate = holder && holder.get() != this && !holder->isDestroyed() && holder->getId() == id;
        } else {
            const HtmlNodePtr holder = HtmlNode::getElementById(*parent->m_htmlNode, id);
            duplicate = holder && holder != m_htmlNode;
        }
    }
    if (!duplicate) {
        setId(id);
        if (document)
            document->widgetIds[id] = self();
        return;
    }
    setId(m_htmlId);
    if (document)
        g_logger.warning("[" + document->moduleName + "] Duplicate id '" + id + "' detected. Widget id reassigned to '" +
                         m_htmlId + "'.");
}

std::vector<UIWidgetPtr> UIWidget::querySelectorAll(const std::string& selector)
{
    std::vector<UIWidgetPtr> widgets;
    if (!m_htmlNode)
        return widgets;
    const HtmlNodePtr node = m_htmlNode;
    for (const HtmlNodePtr& match : node->querySelectorAll(selector))
        if (UIWidgetPtr widget = match->getWidget())
            widgets.push_back(std::move(widget));
    return widgets;
}

UIWidgetPtr UIWidget::querySelector(const std::string& selector)
{
    if (!m_htmlNode)
        return nullptr;
    const HtmlNodePtr node = m_htmlNode;
    const HtmlNodePtr match = node->querySelector(selector);
    return match ? match->getWidget() : nullptr;
}

UIWidgetPtr UIWidget::insert(int32_t position, const std::string& html)
{
    if (!m_htmlNode)
        return nullptr;
    m_htmlInsertIndex = position;
    const UIWidgetPtr result = g_html.createWidgetFromHTML(html, self(), m_htmlDocumentId);
    // Nothing may have consumed the position (no widget was made): drop it.
    m_htmlInsertIndex = -1;
    return result;
}

UIWidgetPtr UIWidget::append(const std::string& html)
{
    if (!m_htmlNode)
        return nullptr;
    return g_html.createWidgetFromHTML(html, self(), m_htmlDocumentId);
}

UIWidgetPtr UIWidget::prepend(const std::string& html) { return insert(1, html); }

UIWidgetPtr UIWidget::html(const std::string& html)
{
    const UIWidgetPtr keep = self();
    destroyChildren();
    return append(html);
}

uint64_t UIWidget::remove(const std::string& selector)
{
    const std::vector<UIWidgetPtr> widgets = querySelectorAll(selector);
    for (const UIWidgetPtr& widget : widgets)
        widget->destroy();
    return widgets.size();
}
