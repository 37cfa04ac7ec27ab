/*
 * Gathers the declarations that table, cell, row, image and block elements spell as attributes,
 * then stores those that pass one precedence test. The gathering branches only fill a list of
 * pairs and a set of taken names; the loop at the end is what writes to the node, so every
 * declaration is held to the same rules. The taken names go back to finishWidget, which keeps them
 * from the scripts.
 */
#include "html/htmllegacyattributes.h"

#include <utility>
#include <vector>

#include "core/stdext/cast.h"
#include "core/stdext/string.h"
#include "html/cssinheritance.h"
#include "ui/uiwidget.h"

namespace html {

std::string readLegacyAttribute(const HtmlNode& node, const std::string& name)
{
    std::string value = node.getAttribute(name);
    stdext::trim(value);
    for (char& c : value)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return value;
}

namespace {

bool isPositiveNumber(const std::string& text) { return stdext::to_rounded_int(text) > 0; }

struct Legacy
{
    HtmlNode& node;
    std::set<std::string> consumed;
    std::vector<std::pair<std::string, std::string>> pairs;

    std::string consume(const std::string& name)
    {
        if (!node.hasAttribute(name))
            return {};
        // Marked as taken before the value is looked at, so an empty or unknown value is not
        // handed to the scripts either.
        consumed.insert(name);
        return readLegacyAttribute(node, name);
    }
    void add(const std::string& property, const std::string& value) { pairs.emplace_back(property, value); }
};

} // namespace

std::set<std::string> translateLegacyAttributes(UIWidget& widget, HtmlNode& node)
{
    if (!node.isElement())
        return {};
    const std::string& tag = node.tag;
    const bool table = tag == "table";
    const bool cell = tag == "td" || tag == "th";
    const bool row = tag == "tr";
    const bool image = tag == "img";
    const bool block = tag == "p" || tag == "div" || isHeadingTag(tag);
    if (!table && !cell && !row && !image && !block)
        return {};

    Legacy legacy{node, {}, {}};
    if (table || cell)
        if (const std::string v = legacy.consume("width"); !v.empty())
            legacy.add("width", addPxIfNumber(v));
    if (table || cell || row) {
        if (const std::string v = legacy.consume("height"); !v.empty())
            legacy.add("height", addPxIfNumber(v));
        if (const std::string v = legacy.consume("bgcolor"); !v.empty())
            legacy.add("background-color", v);
    }
    if (image || table) {
        const std::string v = legacy.consume("align");
        // On an image or table "align" places the box itself; on cells, rows and blocks, handled
        // further down, it aligns the text inside.
        if (v == "left" || v == "right") {
            legacy.add("float", v);
        } else if (table && v == "center") {
            legacy.add("margin-left", "auto");
            legacy.add("margin-right", "auto");
        } else if (image && (v == "middle" || v == "top" || v == "bottom")) {
            legacy.add("vertical-align", v);
        }
    }
    if (cell || row || block) {
        const std::string v = legacy.consume("align");
        if (v == "left" || v == "right" || v == "center" || v == "justify")
            legacy.add("text-align", v);
    }
    if (cell || row)
        if (const std::string v = legacy.consume("valign"); !v.empty())
            legacy.add("vertical-align", v);
    if (image) {
        // Read without being consumed: the scripts still receive both, renamed to "image-width"
        // and "image-height", in addition to the CSS size added here.
        for (const char* name : {"width", "height"})
            if (const std::string v = readLegacyAttribute(node, name); isPositiveNumber(v))
                legacy.add(name, addPxIfNumber(v));
        if (const std::string v = legacy.consume("hspace"); !v.empty()) {
            legacy.add("margin-left", addPxIfNumber(v));
            legacy.add("margin-right", addPxIfNumber(v));
        }
        if (const std::string v = legacy.consume("vspace"); !v.empty()) {
            legacy.add("margin-top", addPxIfNumber(v));
            legacy.add("margin-bottom", addPxIfNumber(v));
        }
    }
    if (table) {
        // Taken without a declaration for the table itself; cells look up cellpadding on their
        // table below.
        legacy.consume("cellpadding");
        legacy.consume("cellspacing");
        if (const std::string v = legacy.consume("border"); isPositiveNumber(v)) {
            legacy.add("border-width", addPxIfNumber(v));
            legacy.add("border-color", "#808080");
        }
    }
    if (cell) {
        // Read from the table's attributes, which stay in place, so it does not matter whether the
        // table was finished before its cells. With border="5" the table's own border takes the 5,
        // while each cell gets 1px.
        if (const HtmlNode* owner = HtmlNode::findTableAncestor(node)) {
            if (const std::string padding = owner->getAttribute("cellpadding"); !padding.empty())
                legacy.add("padding", addPxIfNumber(padding));
            if (isPositiveNumber(owner->getAttribute("border"))) {
                legacy.add("border-width", "1px");
                legacy.add("border-color", "#808080");
            }
        }
    }

    for (const auto& [property, value] : legacy.pairs) {
        if (node.inlineStyle.contains(property))
            continue;
        auto& plain = node.styles["styles"];
        // A value that is not from "*" and has no origin was set by a selector matching this node,
        // and it stays. For align="right" on a cell, a text-align from a "td" rule is kept, while
        // one inherited from a "table" rule is replaced.
        if (const auto it = plain.find(property);
            it != plain.end() && (it->second.important || (!it->second.fromUniversal && it->second.origin.empty())))
            continue;
        // Written to the inline map, which is laid over the sheet values when the style is built,
        // so the weaker sheet entry can stay underneath.
        node.inlineStyle[property] = value;
        node.stylesChanged();
        if (css::isInheritedProperty(property))
            HtmlNode::propagateInheritedStyle(widget.getHtmlId(), node, "styles", property, value);
    }
    // A member of a local object is not moved implicitly on return, so the move is spelled out.
    return std::move(legacy.consumed);
}

} // namespace html
