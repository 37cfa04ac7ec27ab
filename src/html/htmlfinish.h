#pragma once
// Finishing an HTML widget once the cascade is done: its inline style and legacy
// attributes, its own text, one style built from every style record of its node,
// radio grouping, style classes, a layout, and the remaining attributes handed to
// the scripts ("__applyOrBindHtmlAttribute"), then "__onHtmlProcessFinished" with
// the ancestors its inherited values came from. Logic thread only.
#include <memory>
#include <string>
#include <unordered_map>

#include "html/htmlnode.h"

class UIWidget;
class QXMLNode;

namespace html {

using RadioGroups = std::unordered_map<std::string, std::shared_ptr<UIWidget>>;

// The attribute name the scripts receive ("*style" -> "*mergeStyle", "value" ->
// "text" except on check and combo boxes, image attributes to image style names).
void translateAttributeName(const std::string& tag, const std::string& styleName, std::string& name);
// The style node merged into the widget: state blocks first, then the plain
// style (sheet values overwritten by the inline style).
std::shared_ptr<QXMLNode> buildStyleNode(const HtmlNode& node);
void addToRadioGroup(const std::shared_ptr<UIWidget>& widget, const HtmlNode& node, RadioGroups& radioGroups);
void finishWidget(const std::shared_ptr<UIWidget>& widget, const HtmlNodePtr& node, RadioGroups& radioGroups,
                  const std::string& moduleName);

} // namespace html
