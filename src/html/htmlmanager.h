#pragma once
// g_html: documents of script modules built into widgets. One record per loaded
// document (its node tree, module, style sheets and radio groups) under an id that
// every widget of the document carries. Logic thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "html/cssparser.h"
#include "html/htmlnode.h"

class UIWidget;

struct HtmlDocument
{
    HtmlNodePtr root;
    HtmlNodePtr fragmentRoot; // only set in the working copy of a fragment build
    std::string moduleName;
    std::string fileName;
    std::vector<css::StyleSheet> styleSheets;
    std::unordered_map<std::string, std::shared_ptr<UIWidget>> radioGroups;
    // The widgets built for the children of the "html" element. Their parent's child
    // list owns them too; the document keeps them until it is destroyed, since its
    // nodes only point at their widgets.
    std::vector<std::shared_ptr<UIWidget>> topWidgets;
    // Widget ids taken from "id" attributes, so a later element with the same id
    // is the duplicate (the first one keeps it).
    std::unordered_map<std::string, std::weak_ptr<UIWidget>> widgetIds;
};

class HtmlManager
{
public:
    // Reads "/modules/<module>/<file>" and builds it under the parent (the UI root
    // when empty). Answers the new id, or 0 when the file holds nothing. Throws when
    // the path is not a plain path inside the module folder, the file cannot be read
    // or the build fails; a failed build leaves no widget and no record behind.
    uint32_t load(const std::string& moduleName, const std::string& fileName, const std::shared_ptr<UIWidget>& parent);
    // Builds an HTML fragment under a widget of the document and links its node
    // into the document's tree. Nil when the document is gone, the parent was not
    // built from HTML, or the fragment makes no widget; a failed build takes back
    // the widgets it made and throws.
    std::shared_ptr<UIWidget> createWidgetFromHTML(const std::string& html, const std::shared_ptr<UIWidget>& parent,
                                                   uint32_t id);
    void destroy(uint32_t id);
    void addGlobalStyle(const std::string& path);
    std::shared_ptr<UIWidget> getRootWidget(uint32_t id);
    HtmlDocument* findDocument(uint32_t id);

    std::shared_ptr<UIWidget> buildDocument(HtmlDocument& record, const std::shared_ptr<UIWidget>& parent,
                                            const std::string& moduleName, uint32_t documentId);

    const std::vector<css::StyleSheet>& getGlobalStyleSheets() const { return m_globalStyleSheets; }
    size_t documentCount() const { return m_documents.size(); }

    // True for a relative path of non-empty segments none of which is "..".
    static bool isPlainRelativePath(const std::string& path);

private:
    // Records are shared so that a build keeps its record alive while a call-out
    // destroys the document.
    std::shared_ptr<UIWidget> build(HtmlDocument& record, const std::shared_ptr<UIWidget>& parent,
                                     const std::string& moduleName, uint32_t documentId,
                                     std::vector<std::shared_ptr<UIWidget>>& widgets);

    absl::flat_hash_map<uint32_t, std::shared_ptr<HtmlDocument>> m_documents;
    uint32_t m_lastDocumentId = 0;
    std::vector<css::StyleSheet> m_globalStyleSheets;
};

extern HtmlManager g_html;
