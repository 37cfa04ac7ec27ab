#pragma once
// A node of a parsed HTML document: element, text, comment or declaration. The
// topmost node of a tree keeps the id, class and tag indexes that the selector
// engine reads for its candidates. Logic thread only.
//
// No operation here recurses over the tree: walks use explicit stacks, so a
// document nested arbitrarily deep exhausts no stack (destruction included).
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class UIWidget;
class HtmlNode;
using HtmlNodePtr = std::shared_ptr<HtmlNode>;
using HtmlNodeWeakPtr = std::weak_ptr<HtmlNode>;

enum class HtmlNodeType : int32_t { Element = 0, Text = 1, Comment = 2, Doctype = 3 };

// One cascaded property value.
struct StyleValue
{
    std::string value;
    std::string origin;          // html id of the widget that handed it down; empty when declared here
    bool important = false;
    bool fromUniversal = false;  // declared by a "*" rule
};

class HtmlNode : public std::enable_shared_from_this<HtmlNode>
{
public:
    HtmlNode() = default;
    ~HtmlNode();
    HtmlNode(const HtmlNode&) = delete;
    HtmlNode& operator=(const HtmlNode&) = delete;

    // --- attributes, style lookup, serialisation ---
    // Names are lower-cased (ASCII) before the lookup.
    std::string getAttribute(std::string_view name) const;
    bool hasAttribute(std::string_view name) const;
    bool removeAttribute(std::string_view name);
    // Inline style first, then the "styles" map, then the first state map (in key
    // order) that holds the property.
    std::string getStyle(const std::string& property) const;
    // Whoever changes `styles` or `inlineStyle` calls stylesChanged(): the version
    // then differs from every version any node had before, so a reader may keep
    // what it derived from the styles for as long as the version stays.
    uint64_t styleVersion() const { return m_styleVersion; }
    // Also tells the node's widget that what its layout reads may have changed.
    void stylesChanged();
    // The node's own text followed by the text of its children, in document order.
    std::string textContent() const;
    std::string outerHTML() const;

    // --- lookups through the indexes of the topmost node ---
    static HtmlNodePtr getElementById(const HtmlNode& node, const std::string& id);
    static std::vector<HtmlNodePtr> getElementsByClassName(const HtmlNode& node, const std::string& className);
    static std::vector<HtmlNodePtr> getElementsByTagName(const HtmlNode& node, const std::string& tag);
    static std::string getText(const HtmlNode& node) { return node.text; }
    // Discards the cached positions of the node's children, the node and its ancestors.
    static void resetPositionCache(HtmlNode& node);
    // Nearest enclosing "table" element above the node (never the node itself).
    static HtmlNode* findTableAncestor(const HtmlNode& node);

    // --- tree edits; indexes follow on the topmost node ---
    HtmlNodePtr getRoot();
    const HtmlNode& topmost() const;
    void insertChild(const HtmlNodePtr& child, size_t index);
    void appendChild(const HtmlNodePtr& child) { insertChild(child, children.size()); }
    void insertChildAt(const HtmlNodePtr& child, size_t index);
    void removeChild(const HtmlNodePtr& child);
    void removeChildren();
    void remove();
    void indexSubtree(const HtmlNodePtr& child);
    void unindexSubtree(const HtmlNodePtr& child);
    // Lists one element in the indexes of this node (meant for a topmost node).
    void indexElement(const HtmlNodePtr& element);

    // Called for the node's widget after a child was inserted under it, so the
    // widget can take a fresh html id; set by the widget side.
    using WidgetInsertHook = void (*)(const std::shared_ptr<UIWidget>& widget);
    static void setWidgetInsertHook(WidgetInsertHook hook);
    static WidgetInsertHook getWidgetInsertHook();

    // --- selector queries: matches below this node, never the node itself ---
    std::vector<HtmlNodePtr> querySelectorAll(const std::string& selectors);
    HtmlNodePtr querySelector(const std::string& selectors);

    // --- inheritance and inline style ---
    static void propagateInheritedStyle(std::string_view origin, HtmlNode& node, const std::string& stateKey,
                                        const std::string& property, const std::string& value);
    static void parseInlineStyle(std::string_view text, std::map<std::string, std::string>& out);

    // The widget built from this node. The widget owns its node and is owned by its
    // parent's child list (a page's top widgets also by their document); the node
    // only points back, so dropping a widget frees it and its node together.
    std::shared_ptr<UIWidget> getWidget() const { return m_widget.lock(); }
    // The same widget for reading without taking a reference; null once it is gone.
    UIWidget* widgetPtr() const { return m_widget.expired() ? nullptr : m_widgetRaw; }
    bool hasWidget() const { return !m_widget.expired(); }
    void setWidget(const std::shared_ptr<UIWidget>& widget)
    {
        m_widget = widget;
        m_widgetRaw = widget.get();
    }

    bool isElement() const { return type == HtmlNodeType::Element; }
    bool isText() const { return type == HtmlNodeType::Text; }

    bool hovered = false;
    bool focused = false;
    bool active = false;
    std::string tag;
    std::unordered_map<std::string, std::string> attributes;
    std::vector<std::string> classes;
    // Together in few cache lines: the cascade reads these of every node it styles
    // or passes inherited values to, and a walk over thousands of nodes is bound by
    // memory, not by work.
    HtmlNodeType type = HtmlNodeType::Element;
    bool stylesApplied = false;

private:
    static uint64_t newStyleVersion();
    // Beside the styles: the cascade changes both.
    uint64_t m_styleVersion = newStyleVersion();

public:
    std::vector<HtmlNodePtr> children;
    std::map<std::string, std::map<std::string, StyleValue>> styles;
    std::map<std::string, std::map<std::string, std::string>> inheritedStyles;
    std::string text;
    HtmlNodeWeakPtr parent;
    HtmlNodeWeakPtr previousSibling;
    HtmlNodeWeakPtr nextSibling;
    std::unordered_map<std::string, HtmlNodeWeakPtr> idIndex;
    std::unordered_map<std::string, std::vector<HtmlNodeWeakPtr>> classIndex;
    std::unordered_map<std::string, std::vector<HtmlNodeWeakPtr>> tagIndex;
    std::map<std::string, std::string> inlineStyle;
    int32_t elementPosition = -1;
    int32_t typePosition = -1;
    bool isExpression = false;

private:
    void unlinkChildAt(size_t index);

    std::weak_ptr<UIWidget> m_widget;
    UIWidget* m_widgetRaw = nullptr;
};

// "h1" to "h6", lower case only.
bool isHeadingTag(std::string_view tag);
