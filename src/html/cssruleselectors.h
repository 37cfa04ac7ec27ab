#pragma once
// Preparing the selectors of a style rule: a rule is matched once against the node
// tree without its state pseudo-classes, and the states it named are recorded so
// the declarations can be stored under state conditions of the matched widgets.
#include <string>
#include <string_view>
#include <vector>

namespace css {

struct PseudoState
{
    std::string name;     // one of the ten state names, lower case
    bool negated = false; // stood inside a :not argument, at any depth
    bool operator==(const PseudoState&) const = default;
};

namespace detail {

// Removes the bytes of value 32 or less at both ends.
void trim(std::string& text);

// Top-level comma split honouring quotes and all three bracket kinds; pieces trimmed,
// empty ones left out.
std::vector<std::string> splitRuleSelectors(const std::string& text);
void collectStates(const std::string& selector, bool negated, std::vector<PseudoState>& out);
// The selector without state and other non-structural pseudo-classes; never empty.
std::string baseSelector(const std::string& selector);
std::string baseSelectorList(const std::string& list);
bool isNthPseudoClass(std::string_view name);
bool isStructuralPseudoClass(std::string_view name);
bool isStatePseudoClass(std::string_view name);

} // namespace detail
} // namespace css
