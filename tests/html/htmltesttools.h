#pragma once
// Small helpers for the HTML tests: a compact outline of a tree, and element lookups.
#include <string>
#include <vector>

#include "html/htmlnode.h"

namespace htmltest {

// One line per node, indented by depth: "tag" for elements, "'text'" for text,
// "{{expr}}" for expressions, "<!--c-->" and "<!d>" for the others.
inline std::string outline(const HtmlNodePtr& root)
{
    std::string out;
    struct Item
    {
        const HtmlNode* node;
        int depth;
    };
    std::vector<Item> stack;
    for (auto it = root->children.rbegin(); it != root->children.rend(); ++it)
        stack.push_back({it->get(), 0});
    while (!stack.empty()) {
        const Item item = stack.back();
        stack.pop_back();
        out.append(static_cast<size_t>(item.depth) * 2, ' ');
        const HtmlNode& n = *item.node;
        switch (n.type) {
        case HtmlNodeType::Element: out += n.tag.empty() ? "(empty)" : n.tag; break;
        case HtmlNodeType::Text: out += n.isExpression ? "{{" + n.text + "}}" : "'" + n.text + "'"; break;
        case HtmlNodeType::Comment: out += "<!--" + n.text + "-->"; break;
        case HtmlNodeType::Doctype: out += "<!" + n.text + ">"; break;
        }
        out += '\n';
        for (auto it = n.children.rbegin(); it != n.children.rend(); ++it)
            stack.push_back({it->get(), item.depth + 1});
    }
    return out;
}

// Elements in document order (root excluded).
inline std::vector<HtmlNodePtr> allNodes(const HtmlNodePtr& root)
{
    std::vector<HtmlNodePtr> out;
    std::vector<HtmlNodePtr> stack(root->children.rbegin(), root->children.rend());
    while (!stack.empty()) {
        HtmlNodePtr node = stack.back();
        stack.pop_back();
        out.push_back(node);
        stack.insert(stack.end(), node->children.rbegin(), node->children.rend());
    }
    return out;
}

// Tags (or "#id" when an id is set) of the given nodes, joined with spaces.
inline std::string names(const std::vector<HtmlNodePtr>& nodes)
{
    std::string out;
    for (const HtmlNodePtr& node : nodes) {
        if (!out.empty())
            out += ' ';
        const std::string id = node->getAttribute("id");
        out += !id.empty() ? "#" + id : node->isText() ? "'" + node->text + "'" : node->tag;
    }
    return out;
}

} // namespace htmltest
