/*
 * Loads HTML files of a module as documents kept under a numeric id, and builds later HTML
 * fragments into them. Both ways meet in build, which collects sheets and script text, makes the
 * widgets, hands over the script, grafts a fragment into the document's tree, runs every sheet
 * from the document's root and then finishes the widgets one by one. Scripts called meanwhile may
 * destroy widgets or the whole document, so records are held by shared pointers and widgets are
 * tested again after such calls. When a build throws, the widgets it made are destroyed and the
 * exception goes on to the caller.
 */
#include "html/htmlmanager.h"

#include <cctype>

#include "core/resourcemanager.h"
#include "core/stdext/exception.h"
#include "html/htmlcascade.h"
#include "html/htmlfinish.h"
#include "html/htmlparser.h"
#include "html/htmlwidgetbuild.h"
#include "script/luacallouts.h"
#include "ui/uimanager.h"
#include "ui/uiwidget.h"

HtmlManager g_html;

namespace {

// The path of a file inside a module folder; throws unless both names stay inside it.
std::string moduleFilePath(const std::string& moduleName, const std::string& fileName)
{
    // A module is a single folder, so a slash is refused in its name, while a file name may lead
    // through subfolders.
    if (!HtmlManager::isPlainRelativePath(moduleName) || moduleName.find('/') != std::string::npos)
        throw stdext::exception("invalid module name '{}'", moduleName);
    if (!HtmlManager::isPlainRelativePath(fileName))
        throw stdext::exception("invalid file name '{}' in module '{}'", fileName, moduleName);
    return "/modules/" + moduleName + "/" + fileName;
}

} // namespace

bool HtmlManager::isPlainRelativePath(const std::string& path)
{
    if (path.empty())
        return false;
    size_t start = 0;
    while (true) {
        // Cuts the path at each slash and refuses empty and ".." segments: "ui/main.html" passes,
        // "/a", "a//b" and "a/../b" do not. For "a/" the last start equals the length, where
        // substr still gives an empty view, so it is refused as well.
        const size_t end = path.find('/', start);
        const std::string_view segment =
            std::string_view(path).substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (segment.empty() || segment == "..")
            return false;
        if (end == std::string::npos)
            return true;
        start = end + 1;
    }
}

uint32_t HtmlManager::load(const std::string& moduleName, const std::string& fileName, const UIWidgetPtr& parent)
{
    const std::string contents = g_resources.readFileContents(moduleFilePath(moduleName, fileName));
    HtmlNodePtr tree = HtmlParser::parse(contents);
    // An empty tree registers nothing, and 0 tells the caller that there is no document.
    if (tree->children.empty())
        return 0;
    const UIWidgetPtr under = parent ? parent : g_ui.getRootWidget();

    const uint32_t id = ++m_lastDocumentId;
    auto record = std::make_shared<HtmlDocument>();
    record->root = std::move(tree);
    record->moduleName = moduleName;
    record->fileName = fileName;
    // Registered before the build, so scripts running during it can already find the document by
    // its id, and the handler below can remove it through destroy.
    m_documents[id] = record;
    try {
        buildDocument(*record, under, moduleName, id);
    } catch (const std::exception&) {
        // Take back what the build made and forget the record.
        destroy(id);
        throw;
    }
    return id;
}

void HtmlManager::destroy(uint32_t id)
{
    const auto it = m_documents.find(id);
    if (it == m_documents.end())
        return;
    // Keeps the record alive to the end of the function. The iterator is not used after this,
    // since a script may erase the entry while widgets are being destroyed.
    const std::shared_ptr<HtmlDocument> record = it->second;
    if (const HtmlNodePtr html = record->root->querySelector("html")) {
        // Collected before any is destroyed, so the child list is not being walked while scripts
        // run.
        std::vector<UIWidgetPtr> widgets;
        for (const HtmlNodePtr& child : html->children)
            if (UIWidgetPtr widget = child->getWidget())
                widgets.push_back(std::move(widget));
        for (const UIWidgetPtr& widget : widgets)
            if (!widget->isDestroyed())
                widget->destroy();
    }
    for (const auto& [name, group] : record->radioGroups)
        if (group && !group->isDestroyed())
            group->destroy();
    // A call-out of a destroyed widget may have destroyed the document already.
    m_documents.erase(id);
}

void HtmlManager::addGlobalStyle(const std::string& path)
{
    // Counts for builds that reach their cascade afterwards; nodes already finished keep their
    // styles.
    m_globalStyleSheets.push_back(css::parse(g_resources.readFileContents(path)));
}

UIWidgetPtr HtmlManager::getRootWidget(uint32_t id)
{
    HtmlDocument* record = findDocument(id);
    if (!record)
        return nullptr;
    const HtmlNodePtr node = record->root->querySelector("html > :first");
    return node ? node->getWidget() : nullptr;
}

// The pointer is borrowed from the record and must not be kept beyond the document's destruction.
HtmlDocument* HtmlManager::findDocument(uint32_t id)
{
    const auto it = m_documents.find(id);
    return it == m_documents.end() ? nullptr : it->second.get();
}

UIWidgetPtr HtmlManager::createWidgetFromHTML(const std::string& html, const UIWidgetPtr& parent, uint32_t id)
{
    const auto it = m_documents.find(id);
    if (it == m_documents.end() || !parent || !parent->isOnHtml())
        return nullptr;
    const std::shared_ptr<HtmlDocument> stored = it->second;

    // The cast matters: isspace is undefined for negative values, which bytes above 127 can be as
    // plain char.
    const auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    size_t begin = 0;
    size_t end = html.size();
    while (begin < end && isSpace(html[begin]))
        ++begin;
    while (end > begin && isSpace(html[end - 1]))
        --end;
    std::string text = html.substr(begin, end - begin);
    // build makes widgets only from the children of an "html" node, so bare markup gets one around
    // it. For text shorter than six characters compare uses what is there and finds it unequal.
    if (text.compare(0, 6, "<html>") != 0)
        text = "<html>" + text + "</html>";

    // A working record for this build: the tree is shared with the document, but sheets and radio
    // groups are copies. Style sheets the fragment brings therefore do not stay with the document
    // for later fragments.
    HtmlDocument copy;
    copy.root = stored->root;
    copy.moduleName = stored->moduleName;
    copy.styleSheets = stored->styleSheets;
    copy.radioGroups = stored->radioGroups;
    copy.fragmentRoot = HtmlParser::parse(text);
    // Filled by build as it goes, so the handler below can destroy what was made before an
    // exception.
    std::vector<UIWidgetPtr> widgets;
    try {
        // Afterwards new radio groups are carried over only if the id still leads to the same
        // record, because a script may have destroyed the document meanwhile. Names the document
        // already has keep their group.
        UIWidgetPtr result = build(copy, parent, copy.moduleName, id, widgets);
        // Radio groups a fragment started belong to the document: later fragments
        // join them, and destroying the document takes them away.
        if (const auto still = m_documents.find(id); still != m_documents.end() && still->second == stored)
            for (const auto& [name, group] : copy.radioGroups)
                stored->radioGroups.try_emplace(name, group);
        return result;
    } catch (const std::exception&) {
        for (const UIWidgetPtr& widget : widgets)
            if (!widget->isDestroyed())
                widget->destroy();
        throw;
    }
}

UIWidgetPtr HtmlManager::buildDocument(HtmlDocument& record, const UIWidgetPtr& parent, const std::string& moduleName,
                                       uint32_t documentId)
{
    // The list is dropped here: after a failure load removes the widgets through the document's
    // tree instead.
    std::vector<UIWidgetPtr> widgets;
    return build(record, parent, moduleName, documentId, widgets);
}

namespace {

// A fragment's top node inherits what its new parent inherits, as if it had been
// parsed inside it; its own and important declarations stay.
void inheritFromParent(HtmlNode& node, const UIWidget& parent)
{
    const HtmlNodePtr& parentNode = parent.getHtmlNode();
    if (!parentNode)
        return;
    node.inheritedStyles = parentNode->inheritedStyles;
    for (const auto& [stateKey, properties] : node.inheritedStyles) {
        for (const auto& [property, value] : properties) {
            auto& own = node.styles[stateKey];
            const auto found = own.find(property);
            if (found != own.end() &&
                (found->second.important || (!found->second.fromUniversal && found->second.origin.empty())))
                continue;
            // Stored with an origin and not important, so a rule that matches the node in the
            // cascade later in build can still replace it.
            own[property] = StyleValue{value, parent.getHtmlId(), false, false};
            node.stylesChanged();
            HtmlNode::propagateInheritedStyle(parent.getHtmlId(), node, stateKey, property, value);
        }
    }
}

} // namespace

UIWidgetPtr HtmlManager::build(HtmlDocument& record, const UIWidgetPtr& parent, const std::string& moduleName,
                               uint32_t documentId, std::vector<UIWidgetPtr>& widgets)
{
    const bool fragment = record.fragmentRoot != nullptr;
    // Negative means the fragment is appended. Otherwise the graft below uses the index minus one,
    // so 3 puts the node at child position 2.
    const int32_t insertIndex = parent->getHtmlInsertIndex();
    const std::string basePath = "/modules/" + moduleName + "/";
    const HtmlNodePtr top = record.fragmentRoot ? record.fragmentRoot : record.root;
    std::string scriptText;
    std::string scriptHtml;
    std::vector<HtmlNodePtr> textNodes;

    // Walked as a copy, so a change to the tree while widgets are made cannot upset the loop.
    const std::vector<HtmlNodePtr> topChildren = top->children;
    for (const HtmlNodePtr& child : topChildren) {
        if (child->tag == "style") {
            // Sheets from style and link nodes join one list in document order, which lets a later
            // one replace equal declarations of an earlier one.
            record.styleSheets.push_back(css::parse(child->textContent()));
        } else if (child->tag == "link") {
            if (!child->hasAttribute("href"))
                continue;
            const std::string href = child->getAttribute("href");
            // Held to the same path rule as module files; a path that fails it ends the whole
            // build, while a link without "href" is just skipped.
            if (!isPlainRelativePath(href))
                throw stdext::exception("invalid style sheet path '{}' in module '{}'", href, moduleName);
            record.styleSheets.push_back(css::parse(g_resources.readFileContents(basePath + href)));
        } else if (child->tag == "script") {
            scriptText = HtmlNode::getText(*child);
            scriptHtml = child->outerHTML();
        } else if (child->tag == "html") {
            const std::vector<HtmlNodePtr> htmlChildren = child->children;
            for (const HtmlNodePtr& node : htmlChildren) {
                if (fragment)
                    inheritFromParent(*node, *parent);
                UIWidgetPtr made = html::createWidgetFromNode(node, parent, textNodes, documentId, moduleName, widgets);
                if (made && !fragment)
                    record.topWidgets.push_back(std::move(made));
            }
        }
    }
    // Without a widget there is nothing to receive the script or the styles, so neither is
    // applied.
    if (widgets.empty())
        return nullptr;
    // The last widget made at the top level, even when the last child made none.
    UIWidgetPtr result;
    for (auto it = widgets.rbegin(); it != widgets.rend() && !result; ++it)
        if ((*it)->getParent() == parent)
            result = *it;
    if (!result)
        result = widgets.back();

    // Handed over before any widget is finished, so that what the script sets up is there when
    // attributes and creation events reach the scripts.
    if (!scriptText.empty())
        result->callLuaField("__scriptHtml", moduleName, scriptText, scriptHtml);

    // Must precede the cascade: only once the node hangs in the document's tree do queries from
    // the document's root reach it, with its new ancestors in place for the selectors.
    if (fragment) {
        if (const HtmlNodePtr& parentNode = parent->getHtmlNode(); parentNode && result->getHtmlNode()) {
            if (insertIndex < 0)
                parentNode->appendChild(result->getHtmlNode());
            else
                parentNode->insertChildAt(result->getHtmlNode(),
                                          static_cast<size_t>(static_cast<int64_t>(insertIndex) - 1));
        }
    }

    // Global sheets first, then the document's own; always from the document's
    // root, which holds a grafted fragment too. Copies: a call-out may add sheets.
    const std::vector<css::StyleSheet> globalSheets = m_globalStyleSheets;
    for (const css::StyleSheet& sheet : globalSheets)
        html::applyStyleSheet(record.root, sheet);
    // Applied after the global sheets, so a document's declaration replaces an equal global one
    // unless that one is important.
    const std::vector<css::StyleSheet> ownSheets = record.styleSheets;
    for (const css::StyleSheet& sheet : ownSheets)
        html::applyStyleSheet(record.root, sheet);

    // Each widget is finished and announced before the next one is finished.
    const std::vector<UIWidgetPtr> made = widgets;
    for (const UIWidgetPtr& widget : made) {
        if (widget->isDestroyed())
            continue;
        const HtmlNodePtr node = widget->getHtmlNode();
        if (!node)
            continue;
        html::finishWidget(widget, node, record.radioGroups, moduleName);
        // finishWidget calls scripts that may have destroyed the widget, so the test is repeated
        // before the update is scheduled and creation is announced.
        if (widget->isDestroyed())
            continue;
        widget->scheduleHtmlUpdate(UIWidget::FlagHtmlPositionPass);
        widget->callLuaField("onCreateByHTML", node->tag, node->attributes, moduleName, node->outerHTML());
    }
    // A fragment changes the content of widgets that already exist, so ancestors that fit their
    // content are updated, once all its own widgets are finished.
    if (fragment)
        result->updateFitContentParents(insertIndex >= 0);
    return result;
}
