#pragma once
// The old presentational attributes of a few elements ("width", "bgcolor",
// "align", "cellpadding", ...) as CSS declarations in the element's inline style.
// They lose against the element's own "style" attribute and against sheet
// declarations that matched the element, win against inherited and "*" values,
// and never against an important one. Logic thread only.
#include <set>
#include <string>

#include "html/htmlnode.h"

class UIWidget;

namespace html {

// The attribute trimmed and lower-cased (ASCII), empty when absent.
std::string readLegacyAttribute(const HtmlNode& node, const std::string& name);
// Writes the declarations into the node's inline style and answers the names of
// the attributes it took (these are not handed to the scripts again).
std::set<std::string> translateLegacyAttributes(UIWidget& widget, HtmlNode& node);

} // namespace html
