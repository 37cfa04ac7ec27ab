/*
 * Applies a sheet rule by rule in source order: what all matches share is worked out once, the
 * root is queried with the joined selector list, and each declaration goes into the style maps of
 * the matched nodes. Two flags stored with every value, important and from "*", decide whether a
 * later declaration may replace it, so sheets applied one after another settle their conflicts
 * through the entries left behind. Inherited properties are handed down to descendants as they are
 * stored.
 */
#include "html/htmlcascade.h"

#include <vector>

#include "html/cssinheritance.h"
#include "ui/uiwidget.h"

namespace html {

std::string stateKey(const css::PseudoState& state)
{
    return (state.negated ? "$!" : "$") + state.name;
}

bool overridesStyle(const StyleValue& existing, bool universal, bool important)
{
    // An important value set by a normal selector stays even against a later important one; an
    // important "*" value gives way, but only to an important declaration.
    if (!universal)
        return !existing.important || (existing.fromUniversal && important);
    if (existing.fromUniversal)
        return !existing.important || important;
    return important && !existing.important;
}

namespace {

constexpr size_t PrefetchDistance = 4;

// What a rule needs for every node it matches, worked out once per rule.
struct PreparedRule
{
    const css::Rule& rule;
    bool universal = false;
    std::vector<std::string> keys;  // "styles", or the key of every state its selectors named
    std::vector<bool> inherited;    // per declaration: handed down to descendants
};

void applyDeclarations(HtmlNode& node, const PreparedRule& prepared, const std::string& key)
{
    auto& values = node.styles[key];
    node.stylesChanged();
    const auto& declarations = prepared.rule.declarations;
    for (size_t i = 0; i < declarations.size(); ++i) {
        const css::Declaration& declaration = declarations[i];
        // One search serves both cases: it finds the entry or gives the place where the new one is
        // inserted.
        const auto found = values.lower_bound(declaration.property);
        if (found != values.end() && found->first == declaration.property) {
            if (!overridesStyle(found->second, prepared.universal, declaration.important))
                continue;
            StyleValue& held = found->second;
            held.value = declaration.value;
            // An empty origin marks the value as the node's own; inherited values carry the html
            // id of the widget they came from.
            held.origin.clear();
            held.important = declaration.important;
            held.fromUniversal = prepared.universal;
        } else {
            values.emplace_hint(found, declaration.property,
                                StyleValue{declaration.value, std::string(), declaration.important, prepared.universal});
        }
        // Reached only when the declaration was stored, so a losing value is not handed down
        // either.
        if (prepared.inherited[i])
            HtmlNode::propagateInheritedStyle(node.widgetPtr()->getHtmlId(), node, key, declaration.property,
                                              declaration.value);
    }
}

PreparedRule prepare(const css::Rule& rule, const std::string& joined)
{
    PreparedRule prepared{rule, false, {}, {}};
    // Only a rule whose whole selector list is "*" counts as universal; "*,p" is treated as a
    // normal rule.
    prepared.universal = joined == "*";
    for (const auto& states : rule.states)
        for (const css::PseudoState& state : states)
            prepared.keys.push_back(stateKey(state));
    if (prepared.keys.empty())
        prepared.keys.emplace_back("styles");
    prepared.inherited.reserve(rule.declarations.size());
    for (const css::Declaration& declaration : rule.declarations)
        prepared.inherited.push_back(!prepared.universal && css::isInheritedProperty(declaration.property));
    return prepared;
}

} // namespace

void applyStyleSheet(const HtmlNodePtr& root, const css::StyleSheet& sheet)
{
    for (const css::Rule& rule : sheet.rules) {
        std::string joined;
        for (const std::string& selector : rule.selectors) {
            if (!joined.empty())
                joined += ',';
            joined += selector;
        }
        const PreparedRule prepared = prepare(rule, joined);
        const std::vector<HtmlNodePtr> matched = root->querySelectorAll(joined);
        for (size_t i = 0; i < matched.size(); ++i) {
            // Nodes of a large page are far apart in memory: the ones a few places
            // ahead (and their widgets' html ids) are fetched while this one is styled.
            if (i + PrefetchDistance < matched.size()) {
                const HtmlNode& ahead = *matched[i + PrefetchDistance];
                __builtin_prefetch(&ahead.styles);
                if (const UIWidget* widget = ahead.widgetPtr())
                    __builtin_prefetch(&widget->getHtmlId());
            }
            const HtmlNodePtr& node = matched[i];
            // Finished nodes are skipped, so sheets can run again from the document's root for a
            // new fragment without restyling older nodes.
            if (node->stylesApplied || !node->hasWidget())
                continue;
            // A rule naming states writes under each of their keys, never "styles".
            for (const std::string& key : prepared.keys)
                applyDeclarations(*node, prepared, key);
        }
    }
}

} // namespace html
