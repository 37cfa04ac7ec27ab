/*
 * Turns style entries into grid settings and computes the rectangles of the parent's visible
 * children from them. applyStyle hands values to the setters, which ask the base class for an
 * update, and that update calls internalUpdate. The pass settles columns and spacing first, then
 * walks the children, and may finish by requesting a new parent height.
 */
#include "ui/uigridlayout.h"

#include <algorithm>

#include "core/qxmlnode.h"
#include "ui/uiwidget.h"

void UIGridLayout::applyStyle(const std::shared_ptr<QXMLNode>& styleNode)
{
    // Entries apply in child order, and each recognised one triggers its own update unless updates
    // are disabled.
    for (const QXMLNodePtr& node : styleNode->children()) {
        const std::string& tag = node->tag();
        if (tag == "cell-size")
            setCellSize(node->value<Size>());
        else if (tag == "cell-width")
            setCellWidth(node->value<int>());
        else if (tag == "cell-height")
            setCellHeight(node->value<int>());
        else if (tag == "cell-spacing")
            setCellSpacing(node->value<int>());
        else if (tag == "num-columns")
            setNumColumns(node->value<int>());
        else if (tag == "num-lines")
            setNumLines(node->value<int>());
        else if (tag == "fit-children")
            setFitChildren(node->value<bool>());
        else if (tag == "auto-spacing")
            setAutoSpacing(node->value<bool>());
        else if (tag == "flow")
            setFlow(node->value<bool>());
    }
}

bool UIGridLayout::internalUpdate()
{
    const UIWidgetPtr parent = getParentWidget();
    if (!parent)
        return false;
    const Rect& p = parent->getRect();
    const int left = p.left() + parent->getPaddingLeft();
    const int top = p.top() + parent->getPaddingTop();
    const int paddingWidth = (p.right() - parent->getPaddingRight()) - left + 1;
    const int cellWidth = m_cellSize.width();
    const int cellHeight = m_cellSize.height();

    int columns = m_numColumns;
    // The results go straight into the fields, because the setters would call update and queue
    // another pass. With width 100, cells of 32 and spacing 2, (100 + 2) / 34 gives 3 columns, and
    // 7 children need (7 + 2) / 3 = 3 lines.
    if (m_flow && cellWidth > 0) {
        const int fits = (paddingWidth + m_cellSpacing) / (cellWidth + m_cellSpacing);
        if (fits > 0) {
            m_numColumns = static_cast<uint8_t>(fits);
            columns = m_numColumns;
            const int children = parent->getChildCount();
            m_numLines = static_cast<uint16_t>((children + columns - 1) / columns);
        }
    }
    columns = std::max(columns, 1);

    int spacing = m_cellSpacing;
    // Leftover width is shared among the gaps: width 100 with 3 columns of 20 leaves 40 for 2
    // gaps, so 20 each. The test on columns keeps the divisor above zero.
    if (m_autoSpacing && columns > 1)
        spacing = uibounds::length((paddingWidth - int64_t(columns) * cellWidth) / (columns - 1));

    const Point offset = parent->getVirtualOffset();
    const size_t limit = static_cast<size_t>(m_numColumns) * m_numLines;
    size_t placed = 0;
    int usedHeight = 0;
    bool changed = false;
    for (const UIWidgetPtr& child : parent->getChildren()) {
        if (!child->isExplicitlyVisible())
            continue;
        const int column = static_cast<int>(placed % columns);
        const int row = static_cast<int>(placed / columns);
        // Many rows of large cells go past an int: worked out wide, then bounded.
        const int32_t x = uibounds::length(int64_t(column) * (int64_t(cellWidth) + spacing) + left - offset.x);
        const int32_t y = uibounds::length(int64_t(row) * (int64_t(cellHeight) + spacing) + top - offset.y);
        // Right and bottom edges are inclusive, hence the - 1: a cell of 32 at x = 10 ends at 41.
        Rect rect;
        rect.setCoords(x + child->getMarginLeft(), y + child->getMarginTop(), x + cellWidth - child->getMarginRight() - 1,
                       y + cellHeight - child->getMarginBottom() - 1);
        if (child->setRect(rect))
            changed = true;
        // Spacing counts between rows only: two rows of 32 with spacing 2 use 66.
        usedHeight = uibounds::length(int64_t(row) * (int64_t(cellHeight) + spacing) + cellHeight);
        ++placed;
        if (m_numLines != 0 && placed >= limit)
            break;
    }

    // The resize is deferred so that the parent keeps its rect while this pass runs.
    if (m_fitChildren) {
        const int wanted = usedHeight + parent->getPaddingTop() + parent->getPaddingBottom();
        if (wanted != parent->getHeight()) {
            Rect fitted = p;
            fitted.setBottom(fitted.top() + wanted - 1);
            deferParentRect(parent, fitted);
        }
    }
    return changed;
}
