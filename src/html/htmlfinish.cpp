/*
 * Turns the style records gathered on a node into the final state of its widget. finishWidget
 * drives the other functions in a set order: inline style, legacy attributes that yield to it,
 * text, one merged style, radio grouping, the remaining attributes and a closing script call.
 * Inline values stay in a map of their own beside the sheet values, and the two are joined only
 * when the style is built or the origins are collected. Scripts called on the way may destroy the
 * widget, so the steps that follow them test for that.
 */
#include "html/htmlfinish.h"

#include <algorithm>
#include <map>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "core/qxmlnode.h"
#include "core/qxmlvariables.h"
#include "core/stdext/string.h"
#include "html/cssinheritance.h"
#include "html/htmllegacyattributes.h"
#include "script/luacallouts.h"
#include "ui/uimanager.h"
#include "ui/uiwidget.h"

namespace html {

namespace {

const std::unordered_map<std::string_view, std::string_view>& imageAttributeNames()
{
    // Names are looked up whole, star included, which is why "src" and "*src" have an entry each.
    static const std::unordered_map<std::string_view, std::string_view> names = {
        {"offset-x", "image-offset-x"},
        {"offset-y", "image-offset-y"},
        {"offset", "image-offset"},
        {"width", "image-width"},
        {"height", "image-height"},
        {"size", "image-size"},
        {"rect", "image-rect"},
        {"clip", "image-clip"},
        {"fixed-ratio", "image-fixed-ratio"},
        {"repeated", "image-repeated"},
        {"smooth", "image-smooth"},
        {"color", "image-color"},
        {"border-top", "image-border-top"},
        {"border-right", "image-border-right"},
        {"border-bottom", "image-border-bottom"},
        {"border-left", "image-border-left"},
        {"border", "image-border"},
        {"auto-resize", "image-auto-resize"},
        {"individual-animation", "image-individual-animation"},
        {"src", "image-source"},
        {"*src", "*image-source"},
    };
    return names;
}

QXMLNodePtr valueNode(const std::string& tag, const std::string& value)
{
    // Unique like a "key: value" line of a style file: a merge replaces the entry.
    QXMLNodePtr child = QXMLNode::create();
    child->setTag(tag);
    child->setValue(value);
    child->setUnique(true);
    return child;
}

// The plain style: the sheet values under "styles", the inline style over them.
std::map<std::string, StyleValue> mergedPlainStyle(const HtmlNode& node)
{
    std::map<std::string, StyleValue> merged;
    if (const auto it = node.styles.find("styles"); it != node.styles.end())
        merged = it->second;
    // The whole record is replaced, not just its text: the origin becomes empty, so a property set
    // inline is no longer reported as inherited.
    for (const auto& [property, value] : node.inlineStyle)
        merged[property] = StyleValue{value, std::string(), false, false};
    return merged;
}

} // namespace

void translateAttributeName(const std::string& tag, const std::string& styleName, std::string& name)
{
    if (name == "*style")
        name = "*mergeStyle";
    else if (name == "*if")
        name = "*condition-if";
    if (styleName != "CheckBox" && styleName != "ComboBox") {
        if (name == "*value")
            name = "*text";
        else if (name == "value")
            name = "text";
    }
    // Runs on the name left by the renames above. On an img "width" becomes "image-width", while a
    // name without an entry stays as it is.
    if (tag == "img") {
        const auto& names = imageAttributeNames();
        if (const auto it = names.find(name); it != names.end())
            name = std::string(it->second);
    }
}

QXMLNodePtr buildStyleNode(const HtmlNode& node)
{
    QXMLNodePtr style = QXMLNode::create();
    // State blocks in key order, so a page styles the same on every run.
    std::vector<std::string> keys;
    for (const auto& [key, values] : node.styles)
        if (key != "styles")
            keys.push_back(key);
    std::sort(keys.begin(), keys.end());
    for (const std::string& key : keys) {
        QXMLNodePtr block = QXMLNode::create();
        block->setTag(key);
        block->setUnique(true);
        for (const auto& [property, value] : node.styles.at(key))
            block->addChild(valueNode(property, value.value));
        style->addChild(block);
    }
    // Plain properties become direct children after the state blocks, in name order because the
    // merged map is sorted.
    for (const auto& [property, value] : mergedPlainStyle(node))
        style->addChild(valueNode(property, value.value));
    return style;
}

// Radios sharing a "name" share one script-side group, created when the first of them is finished
// and kept in the caller's map. A radio without a name joins none.
void addToRadioGroup(const UIWidgetPtr& widget, const HtmlNode& node, RadioGroups& radioGroups)
{
    const std::string name = node.getAttribute("name");
    if (name.empty())
        return;
    UIWidgetPtr group;
    if (const auto it = radioGroups.find(name); it != radioGroups.end() && it->second) {
        group = it->second;
    } else {
        group = g_lua.callGlobalField<UIWidgetPtr>("UIRadioGroup", "create");
        // Nothing is stored when creation fails, so the next radio of that name tries again.
        if (!group)
            return;
        radioGroups[name] = group;
    }
    group->callLuaField("addWidget", widget);
}

void finishWidget(const UIWidgetPtr& widget, const HtmlNodePtr& node, RadioGroups& radioGroups,
                  const std::string& moduleName)
{
    // The caller's references keep both alive should a call-out destroy the widget.
    const UIWidgetPtr keepWidget = widget;
    const HtmlNodePtr keepNode = node;
    const std::string htmlId = widget->getHtmlId();

    // Must come before the legacy attributes: they skip every property already present in the
    // inline style.
    if (const std::string style = node->getAttribute("style"); !style.empty()) {
        HtmlNode::parseInlineStyle(style, node->inlineStyle);
        node->stylesChanged();
    }
    // The cascade ran before the inline style was read, so its inherited properties have not
    // reached the descendants yet and are handed down here.
    for (const auto& [property, value] : node->inlineStyle)
        if (css::isInheritedProperty(property))
            HtmlNode::propagateInheritedStyle(htmlId, *node, "styles", property, value);

    const std::set<std::string> consumed = translateLegacyAttributes(*widget, *node);

    if (!node->text.empty())
        widget->setText(node->text);

    const QXMLNodePtr style = buildStyleNode(*node);
    // Variables are filled in on the freshly built style node; the records kept in the html node
    // are not rewritten.
    applyQXMLVariables(style, g_ui.getVariables());
    widget->mergeStyle(style);

    if (node->tag == "input" && node->getAttribute("type") == "radio")
        addToRadioGroup(widget, *node, radioGroups);

    // A sorted copy: the order is the same on every run, and call-outs may edit
    // the attributes meanwhile.
    const std::map<std::string, std::string> attributes(node->attributes.begin(), node->attributes.end());
    for (const auto& [stored, value] : attributes) {
        // Tested on each round, because the script call for the previous attribute may have
        // destroyed the widget.
        if (widget->isDestroyed())
            break;
        std::string name = stored;
        translateAttributeName(node->tag, widget->getStyleName(), name);
        // consumed was filled with names as stored, so it is asked with the stored name, while the
        // other tests see the translated one.
        if (name.starts_with("on") || name.starts_with("*for") || consumed.contains(stored) || name == "anchor" ||
            name == "style" || name == "id")
            continue;
        if (name == "layout") {
            std::map<std::string, std::string> properties;
            HtmlNode::parseInlineStyle(value, properties);
            if (properties.empty())
                continue;
            QXMLNodePtr layout = QXMLNode::create();
            layout->setTag("layout");
            layout->setUnique(true);
            for (const auto& [property, setting] : properties)
                layout->addChild(valueNode(property, setting));
            // mergeStyle is given a root whose children are the entries, the shape buildStyleNode
            // returns, so the layout block needs a holder around it.
            QXMLNodePtr holder = QXMLNode::create();
            holder->addChild(layout);
            widget->mergeStyle(holder);
        } else if (name == "class") {
            // Merged in the order written, so "a b" applies a and then b. A class without a
            // registered style, such as one used only by CSS selectors, is passed over.
            for (const std::string& className : stdext::split(value, " "))
                if (const QXMLNodePtr classStyle = g_ui.getStyle(className))
                    widget->mergeStyle(classStyle);
        } else {
            widget->callLuaField("__applyOrBindHtmlAttribute", name, value, css::isInheritedProperty(name),
                                 moduleName, node->outerHTML());
        }
    }

    // Collected after the inline values are laid over the sheet values: a color inherited from the
    // widget with id "box" gives color -> "box", but an inline color leaves no entry.
    std::map<std::string, std::string> origins;
    for (const auto& [property, value] : mergedPlainStyle(*node))
        if (css::isInheritedProperty(property) && !value.origin.empty())
            origins[property] = value.origin;
    if (!widget->isDestroyed())
        widget->callLuaField("__onHtmlProcessFinished", origins);
    // From here on applyStyleSheet passes over this node, which keeps later fragment builds from
    // styling it again.
    node->stylesApplied = true;
}

} // namespace html
