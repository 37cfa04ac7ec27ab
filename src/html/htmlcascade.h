#pragma once
// Style sheets onto the nodes of a document: every rule's declarations are stored
// in the style maps of the nodes it matches, under "styles" or under the state
// keys of the states its selectors named ("$hover", "$!checked"). There is no
// specificity: a later declaration replaces an earlier one unless the earlier is
// important, and "*" rules yield to everything but an important value.
// Logic thread only.
#include <string>

#include "html/cssparser.h"
#include "html/htmlnode.h"

namespace html {

// The state key of one state: "$", "!" when negated, the state's name.
std::string stateKey(const css::PseudoState& state);
// Whether a new declaration (universal: from a "*" rule) replaces the entry there.
bool overridesStyle(const StyleValue& existing, bool universal, bool important);
void applyStyleSheet(const HtmlNodePtr& root, const css::StyleSheet& sheet);

} // namespace html
