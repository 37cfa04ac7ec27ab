#pragma once
// Display classes and subtree helpers of the HTML layout passes (the size pass
// and the position pass of UIWidget, uiwidget_html_*.cpp).
#include <cstdint>
#include <string>

#include "ui/uiwidget.h"

class HtmlNode;

namespace htmllayout {

inline bool isInlineLevel(DisplayType d)
{
    return d == DisplayType::Inline || d == DisplayType::InlineBlock || d == DisplayType::InlineFlex ||
           d == DisplayType::InlineGrid;
}
inline bool isInlineLevel(const UIWidget& w) { return isInlineLevel(w.getDisplay()); }
// Table rows, row groups and captions are blocks too; cells and columns are not.
inline bool isBlockLevel(DisplayType d)
{
    switch (d) {
        case DisplayType::Block:
        case DisplayType::Flex:
        case DisplayType::Grid:
        case DisplayType::Table:
        case DisplayType::TableRowGroup:
        case DisplayType::TableHeaderGroup:
        case DisplayType::TableFooterGroup:
        case DisplayType::TableRow:
        case DisplayType::TableCaption:
        case DisplayType::ListItem: return true;
        default: return false;
    }
}
// An automatic width of these takes the parent's content width.
inline bool isFillWidthDisplay(DisplayType d)
{
    return d == DisplayType::Block || d == DisplayType::Flex || d == DisplayType::Grid || d == DisplayType::ListItem;
}
inline bool isFlexDisplay(DisplayType d) { return d == DisplayType::Flex || d == DisplayType::InlineFlex; }
inline bool isGridDisplay(DisplayType d) { return d == DisplayType::Grid || d == DisplayType::InlineGrid; }
inline bool isRowGroup(DisplayType d)
{
    return d == DisplayType::TableRowGroup || d == DisplayType::TableHeaderGroup || d == DisplayType::TableFooterGroup;
}
inline bool isTableish(DisplayType d) { return d >= DisplayType::Table && d <= DisplayType::TableCaption; }

// A sibling takes part in the flow when shown, built by a page and not absolute.
inline bool takesPartInFlow(const UIWidget& w)
{
    return w.getDisplay() != DisplayType::None && w.isInHtmlFlow() && w.getPositionType() != PositionType::Absolute;
}
// 0 none, 1 left (or inline-start), 2 right (or inline-end).
inline int floatSide(const UIWidget& w)
{
    const uint8_t f = w.getCssFloat();
    return f == 1 || f == 3 ? 1 : f == 2 || f == 4 ? 2 : 0;
}

// A length no style set: pixels never resolved to more than 0, and no
// "width" or "height" in the node's style; the size pass treats it as automatic.
bool isUnsetLength(const UIWidget& w, bool width);
// Makes a length no style set automatic: a fill-width block takes its parent's
// width, anything else fits its content.
void normalizeUnsetLength(UIWidget& w, bool width);

// True when w is inline-level and shares its line with another in-flow inline box.
bool hasInlineFlowSibling(const UIWidget& w);
// The widest fixed width inside a subtree (0 past depth 32).
int measureFixedWidth(const UIWidgetPtr& w, int depth);
// Resolves percent and fill-width sizes of w and down its subtree (-1: unknown).
void applyPercentSizes(const UIWidgetPtr& w, int parentWidth, int parentHeight);
// The widest line and (added to) the total height of c's children in normal flow.
// A width or height of c still to be resolved is set from them; with keptWidth
// the width is handed back there instead and c's rectangle keeps its width.
void measureHtmlContent(const UIWidgetPtr& c, int& widest, int& total, int available, int* keptWidth = nullptr);
// The integer of a span attribute (or its alternative): 1 when absent, empty or
// not positive, at most limit.
int readSpanAttribute(int64_t limit, const HtmlNode* node, const std::string& name, const std::string& alternative);
// The most table cells in one row of a table (rows in row groups included).
int countTableColumns(const UIWidget& table);
// Spreads the table's content width over its columns (fixed, percent, content,
// then even shares) and gives every cell its column's width.
void computeAndApplyTableColumns(const UIWidget& table);
// Rounds to the nearest integer, halves away from zero; 0 outside the 32-bit range.
int32_t roundPixels(double value);

// Whether flex boxes keep the results of their layouts in a flush and give them
// back when asked again for the same inputs (the default); off, every layout
// asked runs. For comparing the two.
void setFlexResultsKept(bool kept);

} // namespace htmllayout
