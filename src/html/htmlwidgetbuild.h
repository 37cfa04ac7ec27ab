#pragma once
// Widgets from HTML nodes: one widget per element and text node, through the
// interface styles named after the tags. Templates ("*for") and the children of a
// "select" go to the scripts of the parent widget instead. Logic thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "html/htmlnode.h"

class UIWidget;

namespace html {

std::string styleNameForTag(const std::string& tag, const HtmlNode& node);
bool shouldBuildWidget(const HtmlNodePtr& node, const std::shared_ptr<UIWidget>& parent, const std::string& moduleName);
// The widget made for the node (its subtree below it), or null. Throws when the
// toolkit cannot create a widget; what was made before stays linked to its node.
std::shared_ptr<UIWidget> createWidgetFromNode(const HtmlNodePtr& node, const std::shared_ptr<UIWidget>& parent,
                                               std::vector<HtmlNodePtr>& textNodes, uint32_t documentId,
                                               const std::string& moduleName,
                                               std::vector<std::shared_ptr<UIWidget>>& widgets);

} // namespace html
