#pragma once
// The inheritable CSS properties, and the bare-number-to-pixels helper of the
// style setters. Inheritance itself is HtmlNode::propagateInheritedStyle.
#include <string>
#include <string_view>
#include <unordered_set>

namespace css {

// The 21 inheritable property names; compared exactly.
extern const std::unordered_set<std::string_view> inheritedProperties;

// A leading "*" (a name bound to a script expression) is dropped first, once.
bool isInheritedProperty(std::string_view name);

} // namespace css

// The value trimmed, with "px" added when it is a bare run of digits.
std::string addPxIfNumber(std::string value);
