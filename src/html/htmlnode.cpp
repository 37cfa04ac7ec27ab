#include "html/htmlnode.h"
#include "html/asciitext.h"

#include <utility>

#include "core/stdext/string.h"
#include "ui/uiwidget.h"

namespace {

std::vector<HtmlNodePtr> liveEntries(const std::unordered_map<std::string, std::vector<HtmlNodeWeakPtr>>& index,
                                     const std::string& key)
{
    std::vector<HtmlNodePtr> out;
    const auto it = index.find(key);
    if (it == index.end())
        return out;
    out.reserve(it->second.size());
    for (const HtmlNodeWeakPtr& entry : it->second)
        if (HtmlNodePtr node = entry.lock())
            out.push_back(std::move(node));
    return out;
}

} // namespace

void HtmlNode::stylesChanged()
{
    m_styleVersion = newStyleVersion();
    if (UIWidget* widget = widgetPtr())
        widget->noteLayoutChange();
}

uint64_t HtmlNode::newStyleVersion()
{
    // Logic thread only, like every node.
    static uint64_t last = 0;
    return ++last;
}

HtmlNode::~HtmlNode()
{
    // Take over the children of every descendant that dies with this node, so a
    // deep tree is released in a loop instead of one nested destructor per level.
    std::vector<HtmlNodePtr> pending = std::move(children);
    while (!pending.empty()) {
        HtmlNodePtr node = std::move(pending.back());
        pending.pop_back();
        if (node.use_count() == 1) {
            for (HtmlNodePtr& child : node->children)
                pending.push_back(std::move(child));
            node->children.clear();
        }
    }
}

std::string HtmlNode::getAttribute(std::string_view name) const
{
    const auto it = attributes.find(htmltext::lowerAscii(name));
    return it == attributes.end() ? std::string() : it->second;
}

bool HtmlNode::hasAttribute(std::string_view name) const { return attributes.contains(htmltext::lowerAscii(name)); }

bool HtmlNode::removeAttribute(std::string_view name) { return attributes.erase(htmltext::lowerAscii(name)) > 0; }

std::string HtmlNode::getStyle(const std::string& property) const
{
    if (const auto it = inlineStyle.find(property); it != inlineStyle.end())
        return it->second;
    // The unconditional values first, then the state maps in key order.
    if (const auto plain = styles.find("styles"); plain != styles.end())
        if (const auto it = plain->second.find(property); it != plain->second.end())
            return it->second.value;
    for (const auto& [stateKey, values] : styles)
        if (const auto it = values.find(property); it != values.end())
            return it->second.value;
    return {};
}

std::string HtmlNode::textContent() const
{
    // Pre-order: a node's own text, then its children in order.
    std::string out;
    std::vector<const HtmlNode*> stack{this};
    while (!stack.empty()) {
        const HtmlNode* node = stack.back();
        stack.pop_back();
        if (node->type == HtmlNodeType::Text) {
            out += node->text;
        } else if (node->type == HtmlNodeType::Element) {
            out += node->text;
            for (auto it = node->children.rbegin(); it != node->children.rend(); ++it)
                stack.push_back(it->get());
        }
    }
    return out;
}

std::string HtmlNode::outerHTML() const
{
    std::string out;
    struct Frame
    {
        const HtmlNode* node;
        bool closing;
    };
    std::vector<Frame> stack{{this, false}};
    const auto pushChildren = [&stack](const HtmlNode* node) {
        for (auto it = node->children.rbegin(); it != node->children.rend(); ++it)
            stack.push_back({it->get(), false});
    };
    while (!stack.empty()) {
        const Frame frame = stack.back();
        stack.pop_back();
        const HtmlNode* node = frame.node;
        if (frame.closing) {
            // After the children: the own text, then the end tag.
            out += node->text;
            out += "</";
            out += node->tag;
            out += '>';
            continue;
        }
        switch (node->type) {
        case HtmlNodeType::Element:
            if (node->tag == "root") {
                pushChildren(node);
                break;
            }
            out += '<';
            out += node->tag;
            for (const auto& [name, value] : node->attributes) {
                out += ' ';
                out += name;
                if (!value.empty()) {
                    out += "=\"";
                    out += value;
                    out += '"';
                }
            }
            if (node->children.empty() && node->text.empty()) {
                out += " />";
            } else {
                out += '>';
                stack.push_back({node, true});
                pushChildren(node);
            }
            break;
        case HtmlNodeType::Text:
            if (node->isExpression) {
                out += "{{";
                out += node->text;
                out += "}}";
            } else {
                out += node->text;
            }
            break;
        case HtmlNodeType::Comment:
            out += "<!--";
            out += node->text;
            out += "-->";
            break;
        case HtmlNodeType::Doctype:
            out += "<!";
            out += node->text;
            out += '>';
            break;
        }
    }
    return out;
}

const HtmlNode& HtmlNode::topmost() const
{
    const HtmlNode* node = this;
    while (const HtmlNodePtr up = node->parent.lock())
        node = up.get(); // kept alive by its own parent or holder
    return *node;
}

HtmlNodePtr HtmlNode::getElementById(const HtmlNode& node, const std::string& id)
{
    const HtmlNode& top = node.topmost();
    const auto it = top.idIndex.find(id);
    return it == top.idIndex.end() ? nullptr : it->second.lock();
}

std::vector<HtmlNodePtr> HtmlNode::getElementsByClassName(const HtmlNode& node, const std::string& className)
{
    return liveEntries(node.topmost().classIndex, className);
}

std::vector<HtmlNodePtr> HtmlNode::getElementsByTagName(const HtmlNode& node, const std::string& tag)
{
    return liveEntries(node.topmost().tagIndex, htmltext::lowerAscii(tag));
}

void HtmlNode::resetPositionCache(HtmlNode& node)
{
    for (const HtmlNodePtr& child : node.children) {
        child->elementPosition = -1;
        child->typePosition = -1;
    }
    HtmlNode* current = &node;
    HtmlNodePtr hold;
    while (current) {
        current->elementPosition = -1;
        current->typePosition = -1;
        hold = current->parent.lock();
        current = hold.get();
    }
}

HtmlNode* HtmlNode::findTableAncestor(const HtmlNode& node)
{
    HtmlNodePtr current = node.parent.lock();
    while (current) {
        if (current->tag == "table")
            return current.get();
        current = current->parent.lock();
    }
    return nullptr;
}

void HtmlNode::propagateInheritedStyle(std::string_view origin, HtmlNode& node, const std::string& stateKey,
                                       const std::string& property, const std::string& value)
{
    // A node takes the value, then hands it to the children that have none of
    // their own; the order of the visits does not change the outcome. The cascade
    // calls this for every inherited declaration, so each visit looks a map up once.
    const std::string originText(origin);
    // One stack reused by every call of the thread (nothing here calls back out).
    thread_local std::vector<HtmlNode*> stack;
    stack.clear();
    stack.push_back(&node);
    while (!stack.empty()) {
        HtmlNode* current = stack.back();
        stack.pop_back();
        // The children are scattered in memory: ask for all of them before the first is read.
        for (const HtmlNodePtr& child : current->children)
            __builtin_prefetch(&child->styles);
        if (current->type == HtmlNodeType::Element)
            current->inheritedStyles[stateKey].insert_or_assign(property, value);
        for (const HtmlNodePtr& child : current->children) {
            auto& values = child->styles[stateKey];
            const auto it = values.lower_bound(property);
            if (it != values.end() && it->first == property) {
                StyleValue& held = it->second;
                if (held.important || (!held.fromUniversal && held.origin.empty()))
                    continue;
                held.value = value;
                held.origin = originText;
                held.fromUniversal = false;
            } else {
                values.emplace_hint(it, property, StyleValue{value, originText, false, false});
            }
            child->stylesChanged();
            stack.push_back(child.get());
        }
    }
}

void HtmlNode::parseInlineStyle(std::string_view text, std::map<std::string, std::string>& out)
{
    for (std::string piece : stdext::split(text, ";")) {
        stdext::trim(piece);
        std::vector<std::string> parts = stdext::split(piece, ":");
        if (parts.size() < 2)
            continue;
        stdext::trim(parts[0]);
        stdext::trim(parts[1]);
        out[parts[0]] = parts[1];
    }
}

bool isHeadingTag(std::string_view tag)
{
    return tag.size() == 2 && tag[0] == 'h' && tag[1] >= '1' && tag[1] <= '6';
}
