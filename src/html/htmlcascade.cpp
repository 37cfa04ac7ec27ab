#include "html/htmlcascade.h"

#include "html/cssinheritance.h"
#include "ui/uiwidget.h"

namespace html {

std::string stateKey(const css::PseudoState& state)
{
    return (state.negated ? "$!" : "$") + state.name;
}

bool overridesStyle(const StyleValue& existing, bool universal, bool important)
{
    if (!universal)
        return !existing.important || (existing.fromUniversal && important);
    if (existing.fromUniversal)
        return !existing.important || important;
    return important && !existing.important;
}

namespace {

void applyDeclarations(HtmlNode& node, const css::Rule& rule, const std::string& key, bool universal)
{
    auto& values = node.styles[key];
    for (const css::Declaration& declaration : rule.declarations) {
        const auto found = values.lower_bound(declaration.property);
        if (found != values.end() && found->first == declaration.property) {
            if (!overridesStyle(found->second, universal, declaration.important))
                continue;
            found->second = StyleValue{declaration.value, std::string(), declaration.important, universal};
        } else {
            values.emplace_hint(found, declaration.property,
                                StyleValue{declaration.value, std::string(), declaration.important, universal});
        }
        if (!universal && css::isInheritedProperty(declaration.property))
            HtmlNode::propagateInheritedStyle(node.widget->getHtmlId(), node, key, declaration.property,
                                              declaration.value);
    }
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
        const bool universal = joined == "*";
        bool withStates = false;
        for (const auto& states : rule.states)
            withStates = withStates || !states.empty();

        for (const HtmlNodePtr& node : root->querySelectorAll(joined)) {
            if (!node->widget || node->stylesApplied)
                continue;
            if (!withStates) {
                applyDeclarations(*node, rule, "styles", universal);
                continue;
            }
            for (const auto& states : rule.states)
                for (const css::PseudoState& state : states)
                    applyDeclarations(*node, rule, stateKey(state), universal);
        }
    }
}

} // namespace html
