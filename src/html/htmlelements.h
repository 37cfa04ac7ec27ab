#pragma once
// The fixed tag sets of the HTML parser, built before main: the void elements,
// which never have children, and the elements whose start tag closes an open "p".
// Tags are compared byte for byte with the lower-cased tag name.
#include <string_view>

namespace HtmlElements {

bool isVoidTag(std::string_view tag);
bool isParagraphClosingTag(std::string_view tag);

} // namespace HtmlElements
