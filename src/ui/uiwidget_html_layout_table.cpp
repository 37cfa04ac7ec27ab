// The table layout of HTML-built tables: the column grid of the rows' cells
// (colspan and rowspan), column widths from the cells' requests fitted to the
// table's width, row and group heights, and the widths of rows, groups and
// captions. Placing is the position pass's job.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <vector>

#include "core/stdext/cast.h"
#include "html/htmllayout.h"
#include "html/htmlnode.h"
#include "ui/uiwidget.h"

using namespace htmllayout;

namespace {

// The CssLength::unit values this code tells apart. A length with any other unit is neither
// autoLike nor flexible.
constexpr uint8_t UnitAuto = 0;
constexpr uint8_t UnitFitContent = 1;
constexpr uint8_t UnitPx = 2;
constexpr uint8_t UnitPercent = 4;
// Upper limit for colspan and rowspan, so one attribute cannot widen the grid by more than 1000
// columns. Its square also caps the column count in computeAndApplyTableColumns.
constexpr int64_t MaxSpan = 1000;

// Lengths that leave the size to the layout. Heights are replaced on this test alone; the widths
// of rows, groups, captions and cells use flexible, which lets a percent give way to the column
// sum too.
bool autoLike(const CssLength& d) { return d.unit == UnitAuto || d.unit == UnitFitContent; }
bool flexible(const CssLength& d) { return autoLike(d) || d.unit == UnitPercent; }

// A negative rect height falls back to the computed height of the length record. If that is
// negative as well, the negative value is returned, so callers clamp the result to 0.
int currentHeight(const UIWidget& w)
{
    const int height = w.getHeight();
    return height < 0 && w.getCssHeight().computed >= 0 ? w.getCssHeight().computed : height;
}

// Works on a copy of the record and changes neither its unit nor its value, so a length that was
// autoLike before still tests as autoLike afterwards and can be sized again by a later run.
void recordSize(UIWidget& w, bool width, int pixels)
{
    CssLength d = width ? w.getCssWidth() : w.getCssHeight();
    d.computed = pixels;
    d.extra = UIWidget::htmlFlushGeneration();
    d.flag = 0;
    w.setCssRecord(width, d);
}
// With recorded false only the rect changes and the computed value in the length record stays as
// it was. Cells with a px width are narrowed this way.
void setWidthRecorded(UIWidget& w, int width, bool recorded = true)
{
    Rect r = w.getRect();
    r.setWidth(width);
    w.setRect(r);
    if (recorded)
        recordSize(w, true, width);
}
void setHeightRecorded(UIWidget& w, int height)
{
    Rect r = w.getRect();
    r.setHeight(height);
    w.setRect(r);
    recordSize(w, false, height);
}

struct TableCell
{
    UIWidgetPtr widget;
    uint64_t column = 0;
    uint64_t colspan = 1;
    uint64_t rowspan = 1;
    // Outer width: margins and paddings are included, so it can be compared directly with a column
    // width.
    int32_t widthRequest = 0;
    // Set for a px width, and for a percent width when the table's content width is known. It
    // marks the covered columns as fixed.
    bool hasFixedWidth = false;
    // Includes the paddings but not the margins.
    int32_t heightRequest = 0;
};

// The height of a cell's in-flow content laid in lines.
int estimateContentHeight(const UIWidget& cell, bool& counted)
{
    // A result of 0 turns wrapping off: the test below needs content > 0, so inline children then
    // share one line until a block ends it.
    const int content = std::max(0, cell.getWidth() - cell.getPaddingLeft() - cell.getPaddingRight());
    int lineWidth = 0, lineHeight = 0, total = 0;
    // Lets the caller tell a cell without in-flow children from one whose children add up to
    // height 0.
    counted = false;
    for (const UIWidgetPtr& child : cell.getChildren()) {
        if (!child->isInHtmlFlow() || floatSide(*child) != 0 || child->getPositionType() == PositionType::Absolute)
            continue;
        counted = true;
        const int outerH = child->getHeight() + child->getMarginTop() + child->getMarginBottom();
        const int outerW = child->getWidth() + child->getMarginLeft() + child->getMarginRight();
        // A block ends the open line: the line's height is added first, then the block's own, and
        // the next inline child starts a new line.
        if (isBlockLevel(child->getDisplay())) {
            total += lineHeight;
            lineHeight = 0;
            if (outerH > 0)
                total += outerH;
            lineWidth = 0;
        } else {
            const int w = std::max(0, outerW);
            // Needing lineWidth > 0 keeps a child wider than the cell from first closing an empty
            // line. With content 80, inline children of 40 by 10 and 50 by 12 wrap, as 90 > 80,
            // and give 10 + 12 = 22.
            if (lineWidth > 0 && content > 0 && lineWidth + w > content) {
                total += lineHeight;
                lineWidth = lineHeight = 0;
            }
            lineWidth += w;
            lineHeight = std::max({lineHeight, outerH, 0});
        }
    }
    return total + lineHeight;
}

// Where each cell of the rows sits in the column grid: its first column, the
// columns and rows it spans (rows cut to those that remain).
struct GridCell
{
    UIWidgetPtr widget;
    uint64_t column = 0;
    uint64_t colspan = 1;
    uint64_t rowspan = 1;
};
struct Grid
{
    // Index k is the row's index in the list given to placeCells, so layoutTable can use one index
    // for rows, cells and row heights.
    std::vector<std::vector<GridCell>> rows;
    uint64_t columnCount = 0;
};

// Fills the grid row by row, putting each cell at the first free place right of the cell before
// it. If row 0 holds A with rowspan 2 and then B, they take columns 0 and 1. Column 0 is still
// covered in row 1, so its first cell C lands in column 1, and columnCount is 2.
Grid placeCells(const std::vector<UIWidgetPtr>& rows)
{
    Grid grid;
    grid.rows.resize(rows.size());
    // Per column, the rows (this one included) a rowspan from above still covers.
    std::vector<uint64_t> occupancy;
    for (size_t k = 0; k < rows.size(); ++k) {
        uint64_t cursor = 0;
        for (const UIWidgetPtr& cell : rows[k]->getChildren()) {
            if (cell->getDisplay() != DisplayType::TableCell)
                continue;
            while (cursor < occupancy.size() && occupancy[cursor] > 0)
                ++cursor;
            const HtmlNode* node = cell->getHtmlNode().get();
            const uint64_t colspan = static_cast<uint64_t>(htmllayout::readSpanAttribute(MaxSpan, node, "colspan", ""));
            const uint64_t rowspan =
                static_cast<uint64_t>(htmllayout::readSpanAttribute(MaxSpan, node, "rowspan", "colrows"));
            // Looks for a run of colspan free columns and starts again behind the column that
            // blocks it. With occupancy {0, 1, 0} and colspan 2, the try at 0 fails on column 1
            // and the cell goes to 2. Column 0 stays empty, because the cursor never moves back.
            // The search ends, since columns added by the resize are free.
            for (;;) {
                // Must come before the scan, which indexes up to cursor + colspan - 1.
                if (occupancy.size() < cursor + colspan)
                    occupancy.resize(cursor + colspan, 0);
                uint64_t occupied = cursor + colspan;
                for (uint64_t c = cursor; c < cursor + colspan; ++c)
                    if (occupancy[c] > 0) {
                        occupied = c;
                        break;
                    }
                if (occupied == cursor + colspan)
                    break;
                cursor = occupied + 1;
                while (cursor < occupancy.size() && occupancy[cursor] > 0)
                    ++cursor;
            }
            grid.columnCount = std::max(grid.columnCount, cursor + colspan);
            // Cuts the span to the rows that are left: on row 2 of 4, counted from 0, a rowspan of
            // 5 becomes 2. The layout later divides the cell's height by this number, so no share
            // goes to a row that does not exist.
            const uint64_t effectiveRowspan = std::max<uint64_t>(1, std::min<uint64_t>(rowspan, rows.size() - k));
            grid.rows[k].push_back(GridCell{cell, cursor, colspan, effectiveRowspan});
            for (uint64_t c = cursor; c < cursor + colspan; ++c)
                occupancy[c] = std::max(occupancy[c], effectiveRowspan);
            cursor += colspan;
        }
        // The counts include the row just placed, so a rowspan of 1 falls to 0 here and frees its
        // column for the next row.
        for (uint64_t& o : occupancy)
            if (o > 0)
                --o;
    }
    return grid;
}

// Tells each cell of one row how wide the grid columns are that lie between it
// and the cell before it (from the row's start for the first): columns a rowspan
// from a row above still covers. The anchor layout moves the cell past them, as
// the position pass hangs a cell only on its row or the sibling before it. A
// cell whose offset changes is placed again.
void applyColumnSkips(const std::vector<GridCell>& row, const std::vector<int64_t>& widths)
{
    // The first grid column not yet passed by a cell of this row. With widths {50, 30} and a row
    // whose only cell is at column 1, the loop adds column 0 and the cell gets a skip of 50.
    uint64_t next = 0;
    for (const GridCell& gc : row) {
        int64_t skip = 0;
        for (uint64_t c = next; c < gc.column && c < widths.size(); ++c)
            skip += widths[c];
        next = gc.column + gc.colspan;
        const int32_t pixels = static_cast<int32_t>(std::clamp<int64_t>(skip, 0, std::numeric_limits<int32_t>::max()));
        if (gc.widget->getHtmlColumnSkip() != pixels) {
            gc.widget->setHtmlColumnSkip(pixels);
            gc.widget->scheduleHtmlUpdate(UIWidget::FlagHtmlPositionPass);
        }
    }
}

} // namespace

// The result is at least 1 for a positive limit, so callers can cast it to unsigned and divide by
// it. No node, an empty text, or a value of 0 or less gives 1; with a limit of 1000, "5000" gives
// 1000. The alternative name is read only when the first attribute is empty.
int htmllayout::readSpanAttribute(int64_t limit, const HtmlNode* node, const std::string& name,
                                  const std::string& alternative)
{
    if (!node)
        return 1;
    std::string text = node->getAttribute(name);
    if (text.empty() && !alternative.empty())
        text = node->getAttribute(alternative);
    if (text.empty())
        return 1;
    const int64_t value = stdext::to_rounded_int(text);
    return value <= 0 ? 1 : static_cast<int>(std::min(value, limit));
}

// Widths go from cell requests to columns and from there to the table, rows and cells; heights go
// from cells to rows, groups and at last the table. Each step reads what an earlier one wrote, so
// the order matters. Without rows or without columns it returns before changing anything.
void UIWidget::layoutTable()
{
    if (m_display != DisplayType::Table)
        return;

    // Collecting.
    std::vector<UIWidgetPtr> rows, groups, captions;
    std::unordered_map<UIWidget*, size_t> groupOfRow;
    // The number is the index in groups of the row group being searched, or -1 for the table. Rows
    // directly under the table therefore get no entry in groupOfRow.
    std::vector<std::pair<UIWidgetPtr, int64_t>> stack{{self(), -1}};
    while (!stack.empty()) {
        const auto [widget, group] = stack.back();
        stack.pop_back();
        for (const UIWidgetPtr& child : widget->getChildren()) {
            const DisplayType d = child->getDisplay();
            if (isRowGroup(d)) {
                groups.push_back(child);
                stack.emplace_back(child, static_cast<int64_t>(groups.size() - 1));
            } else if (d == DisplayType::TableRow) {
                rows.push_back(child);
                if (group >= 0)
                    groupOfRow[child.get()] = static_cast<size_t>(group);
            } else if (d == DisplayType::TableCaption && widget.get() == this) {
                captions.push_back(child);
            }
        }
    }
    if (rows.empty())
        return;

    // 0 stands for an unknown width: percent cells then request the width they have now, and the
    // widening step is skipped.
    const int contentWidth = getWidth() > 0 ? std::max(0, getWidth() - m_padding.left - m_padding.right) : 0;
    const int tablePadding = m_padding.left + m_padding.right;

    // The grid.
    const Grid grid = placeCells(rows);
    const uint64_t columnCount = grid.columnCount;
    std::vector<std::vector<TableCell>> cells(rows.size());
    for (size_t k = 0; k < rows.size(); ++k) {
        for (const GridCell& gc : grid.rows[k]) {
            const UIWidgetPtr& cell = gc.widget;
            TableCell tc;
            tc.widget = cell;
            tc.column = gc.column;
            tc.colspan = gc.colspan;
            tc.rowspan = gc.rowspan;
            // Width before margins and paddings. In a table with content width 400, a cell of 25
            // percent has a base of 100, and paddings of 5 on each side make the request 110. A
            // cell with neither px nor a usable percent asks for its present width, so a second
            // run starts from the result of the first.
            int base;
            const CssLength& cw = cell->getCssWidth();
            if (cw.unit == UnitPx) {
                base = cw.value;
                tc.hasFixedWidth = true;
            } else if (cw.unit == UnitPercent && contentWidth > 0) {
                // The product in 64 bits: a large percent cannot overflow it.
                base = roundPixels(static_cast<double>(static_cast<int64_t>(contentWidth) * cw.value) * 0.01);
                tc.hasFixedWidth = true;
            } else {
                base = std::max(0, cell->getWidth());
            }
            tc.widthRequest = cell->getMarginLeft() + cell->getMarginRight() + cell->getPaddingLeft() +
                              cell->getPaddingRight() + base;
            const CssLength& ch = cell->getCssHeight();
            int h;
            if (ch.unit == UnitPx) {
                h = ch.value;
            } else if (autoLike(ch)) {
                // An auto cell's present height may be the row height an earlier run gave it, so
                // the children are measured instead and the row can become lower again. A cell
                // without counted children has only its present height to go by.
                bool counted = false;
                const int estimate = estimateContentHeight(*cell, counted);
                h = counted ? estimate : currentHeight(*cell);
            } else {
                h = currentHeight(*cell);
            }
            tc.heightRequest = std::max(0, h) + cell->getPaddingTop() + cell->getPaddingBottom();
            cells[k].push_back(tc);
        }
    }
    if (columnCount == 0)
        return;

    // Column widths from the requests.
    std::vector<int32_t> widths(columnCount, 0);
    std::vector<bool> fixed(columnCount, false);
    for (const auto& row : cells)
        for (const TableCell& tc : row) {
            const uint64_t span = std::min(tc.colspan, columnCount - tc.column);
            if (span == 0)
                continue;
            // A spanned request is split evenly and rounded up, so the columns together are not
            // narrower than the cell: 100 over 3 columns gives 34 each.
            const int32_t per = span == 1 ? tc.widthRequest
                                          : static_cast<int32_t>((tc.widthRequest + static_cast<int64_t>(span) - 1) /
                                                                 static_cast<int64_t>(span));
            for (uint64_t c = tc.column; c < tc.column + span; ++c) {
                widths[c] = std::max(widths[c], per);
                // One fixed cell is enough to fix the column, and a spanned one fixes each column
                // it covers.
                if (tc.hasFixedWidth)
                    fixed[c] = true;
            }
        }

    // Widening.
    int64_t sum = 0;
    for (const int32_t w : widths)
        sum += w;
    if (contentWidth > 0 && contentWidth > sum) {
        const int64_t extra = contentWidth - sum;
        std::vector<size_t> receivers;
        for (size_t c = 0; c < columnCount; ++c)
            if (!fixed[c])
                receivers.push_back(c);
        // When each column is fixed they share the spare width together, so the table is still
        // filled.
        if (receivers.empty())
            for (size_t c = 0; c < columnCount; ++c)
                receivers.push_back(c);
        const int64_t n = static_cast<int64_t>(receivers.size());
        // The first extra % n receivers take one pixel more, so no pixel is lost. With content
        // width 301 and widths {100, 60, 60}, the first one fixed, the spare 81 is split into 41
        // and 40, giving {100, 101, 100}.
        for (int64_t i = 0; i < n; ++i)
            widths[receivers[static_cast<size_t>(i)]] += static_cast<int32_t>(extra / n + (i < extra % n ? 1 : 0));
    }

    // Narrowing.
    bool fixedShrunk = false;
    const CssLength& tw = m_width;
    const UIWidget* parent = parentWidget();
    // A table with a px width is not narrowed here. A percent table is held to its own content
    // width, an auto one to the room its parent leaves after paddings and positive margins.
    if ((autoLike(tw) || (tw.unit == UnitPercent && contentWidth > 0)) && parent) {
        int64_t target;
        if (tw.unit == UnitPercent)
            target = contentWidth;
        else
            target = std::max(0, parent->getWidth() - parent->getPaddingLeft() - parent->getPaddingRight()) -
                     tablePadding - std::max(0, m_margin.left) - std::max(0, m_margin.right);
        int64_t total = 0, fixedTotal = 0;
        for (size_t c = 0; c < columnCount; ++c) {
            total += widths[c];
            if (fixed[c])
                fixedTotal += widths[c];
        }
        if (target > 0 && total > target) {
            std::vector<bool> shrinking(columnCount, true);
            int64_t goal = target, current = total;
            // Fixed columns are spared while they fit the target and there are others to shrink;
            // otherwise the whole row of columns is scaled. In both cases current is above 0, so
            // the division below is valid.
            if (fixedTotal < target && fixedTotal != total) {
                for (size_t c = 0; c < columnCount; ++c)
                    shrinking[c] = !fixed[c];
                goal = target - fixedTotal;
                current = total - fixedTotal;
            } else {
                fixedShrunk = fixedTotal > 0;
            }
            int64_t shrunk = 0;
            for (size_t c = 0; c < columnCount; ++c)
                if (shrinking[c]) {
                    // Scales in proportion, in 64 bits. With widths {100, 150, 150}, the first one
                    // fixed, and target 300, goal is 200 and current 300, so the others become 100
                    // each. The minimum of 1 can leave the sum above the goal.
                    widths[c] = static_cast<int32_t>(std::max<int64_t>(1, widths[c] * goal / current));
                    shrunk += widths[c];
                }
            // Gives back what the division cut off. Each column loses less than one pixel, so a
            // single pass is enough: three columns of 50 with target 100 become 33 each, and the
            // first then gets 34.
            for (size_t c = 0; c < columnCount && shrunk < goal; ++c)
                if (shrinking[c]) {
                    ++widths[c];
                    ++shrunk;
                }
        }
    }

    // The table's width.
    int tableWidth = 0;
    for (const int32_t w : widths)
        tableWidth += w;
    if (autoLike(m_width) && tableWidth + tablePadding > 0)
        setWidthRecorded(*this, tableWidth);

    // Rows and cells.
    std::vector<int32_t> rowHeights(rows.size(), 0);
    for (size_t k = 0; k < rows.size(); ++k) {
        UIWidget& row = *rows[k];
        if (flexible(row.getCssWidth()) && tableWidth > 0)
            setWidthRecorded(row, tableWidth);
        for (const TableCell& tc : cells[k]) {
            const uint64_t span = std::min(tc.colspan, columnCount - tc.column);
            if (span == 0)
                continue;
            int spanWidth = 0;
            for (uint64_t c = tc.column; c < tc.column + span; ++c)
                spanWidth += widths[c];
            UIWidget& cell = *tc.widget;
            // Takes off the margins and paddings that widthRequest had added.
            const int cellWidth = std::max(0, std::max(0, spanWidth - cell.getMarginLeft() - cell.getMarginRight()) -
                                                  cell.getPaddingLeft() - cell.getPaddingRight());
            // Auto and percent cells follow their columns. A px cell keeps its width unless fixed
            // columns were shrunk, and then it can only get narrower; the rect alone changes, so
            // its computed length is kept.
            if (flexible(cell.getCssWidth()) && spanWidth > 0)
                setWidthRecorded(cell, cellWidth);
            else if (fixedShrunk && cell.getCssWidth().unit == UnitPx && spanWidth > 0 && cell.getWidth() > cellWidth)
                setWidthRecorded(cell, cellWidth, false);
            // The height is shared evenly by the rows the cell spans, rounded up: 100 over 3 rows
            // asks 34 of each.
            const int32_t perRow = tc.rowspan == 1 ? tc.heightRequest
                                                   : static_cast<int32_t>((tc.heightRequest + static_cast<int64_t>(tc.rowspan) - 1) /
                                                                          static_cast<int64_t>(tc.rowspan));
            for (uint64_t m = 0; m < tc.rowspan && k + m < rows.size(); ++m)
                rowHeights[k + m] = std::max(rowHeights[k + m], perRow);
        }
    }
    {
        const std::vector<int64_t> columnWidths(widths.begin(), widths.end());
        for (const auto& row : grid.rows)
            applyColumnSkips(row, columnWidths);
    }
    // Needs a loop of its own: a row's height is final only after its own cells and the rowspans
    // reaching into it from above have been counted.
    for (size_t k = 0; k < rows.size(); ++k)
        for (const TableCell& tc : cells[k])
            if (rowHeights[k] > 0 && autoLike(tc.widget->getCssHeight()))
                setHeightRecorded(*tc.widget,
                                  std::max(0, rowHeights[k] - tc.widget->getPaddingTop() - tc.widget->getPaddingBottom()));

    std::vector<int32_t> groupHeights(groups.size(), 0);
    for (size_t k = 0; k < rows.size(); ++k) {
        UIWidget& row = *rows[k];
        // What the row adds to its group. A row with a height of its own is not resized, but its
        // group still counts the height its cells need. If the cells need none, the row's present
        // height counts.
        int value;
        if (autoLike(row.getCssHeight()) && rowHeights[k] > 0) {
            setHeightRecorded(row, rowHeights[k]);
            value = rowHeights[k];
        } else if (!autoLike(row.getCssHeight()) && rowHeights[k] > 0) {
            value = rowHeights[k];
        } else {
            value = std::max(0, currentHeight(row));
        }
        // Rows outside a group are skipped here; the table's total below counts them as direct
        // children.
        const auto it = groupOfRow.find(&row);
        if (it != groupOfRow.end())
            groupHeights[it->second] += row.getMarginTop() + value + row.getMarginBottom() + row.getPaddingTop() +
                                        row.getPaddingBottom();
    }
    for (size_t g = 0; g < groups.size(); ++g) {
        UIWidget& group = *groups[g];
        if (flexible(group.getCssWidth()) && tableWidth > 0)
            setWidthRecorded(group, tableWidth);
        if (autoLike(group.getCssHeight()) && groupHeights[g] > 0)
            setHeightRecorded(group, groupHeights[g]);
    }
    if (tableWidth > 0)
        for (const UIWidgetPtr& caption : captions)
            if (flexible(caption->getCssWidth()))
                setWidthRecorded(*caption, tableWidth);

    // Adds up direct children only, so grouped rows count through their group. This has to follow
    // the loop above, which sets the group heights.
    int total = 0;
    for (const UIWidgetPtr& child : m_children) {
        const DisplayType d = child->getDisplay();
        // Relies on the order of the DisplayType enumerators: the table kinds must stay together
        // between Table and TableCaption.
        if (d < DisplayType::Table || d > DisplayType::TableCaption)
            continue;
        total += std::max(0, currentHeight(*child)) + child->getPaddingBottom() + child->getPaddingTop() +
                 child->getMarginBottom() + child->getMarginTop();
    }
    if (autoLike(m_height) && total > 0)
        setHeightRecorded(*this, total);
}

namespace {

// The rows of a table: its own and those of its row groups, in child order.
std::vector<UIWidgetPtr> tableRows(const UIWidget& table)
{
    std::vector<UIWidgetPtr> rows;
    for (const UIWidgetPtr& child : table.getChildren()) {
        if (child->getDisplay() == DisplayType::TableRow)
            rows.push_back(child);
        else if (isRowGroup(child->getDisplay()))
            for (const UIWidgetPtr& row : child->getChildren())
                if (row->getDisplay() == DisplayType::TableRow)
                    rows.push_back(row);
    }
    return rows;
}

// Gives every cell of one row the width of the columns it spans, less its own
// paddings, keeping its left, top and bottom edges.
void applyColumnWidths(const std::vector<GridCell>& row, const std::vector<int64_t>& widths)
{
    for (const GridCell& gc : row) {
        int64_t span = 0;
        // The bound matters when computeAndApplyTableColumns has capped the number of columns: a
        // span is cut at the last known one, and a cell starting beyond it keeps its rect.
        for (uint64_t c = gc.column; c < gc.column + gc.colspan && c < widths.size(); ++c)
            span += widths[c];
        if (gc.column >= widths.size())
            continue;
        UIWidget& cell = *gc.widget;
        const int64_t width = std::max<int64_t>(0, span - cell.getPaddingLeft() - cell.getPaddingRight());
        Rect r = cell.getRect();
        r.setWidth(static_cast<int>(std::min<int64_t>(width, std::numeric_limits<int32_t>::max())));
        cell.setRect(r);
    }
}

} // namespace

// Counts cells, not grid columns: a row with a single cell of colspan 3 counts as 1, so the result
// can be lower than Grid::columnCount.
int htmllayout::countTableColumns(const UIWidget& table)
{
    int most = 0;
    for (const UIWidgetPtr& row : tableRows(table)) {
        int cells = 0;
        for (const UIWidgetPtr& cell : row->getChildren())
            if (cell->getDisplay() == DisplayType::TableCell)
                ++cells;
        most = std::max(most, cells);
    }
    return most;
}

// Settles columns in the order px, percent, wide content, then equal shares of the rest, and
// scales down if the sum exceeds W. For W = 400 and columns of 100 px, 25 percent, content 150 and
// no request, 200 remain. The equal share is 100, so the third takes 150 and the last gets 50. The
// table is const, but the rects of its cells are changed.
void htmllayout::computeAndApplyTableColumns(const UIWidget& table)
{
    const int W = std::max(0, table.getWidth() - table.getPaddingLeft() - table.getPaddingRight());
    // The columns of the grid the table layout builds: a spanned cell covers its
    // columns, and a rowspan from above moves the cells below it to the right.
    const Grid grid = placeCells(tableRows(table));
    // Bounds the vectors below; cells at or past the cap are passed over by the checks against
    // count.
    const int64_t n = static_cast<int64_t>(std::min<uint64_t>(grid.columnCount, MaxSpan * MaxSpan));
    if (W < 1 || n < 1)
        return;
    const size_t count = static_cast<size_t>(n);
    // -1 marks a column without a px request; in the other two 0 means no request.
    std::vector<int> fixedWidth(count, -1), percent(count, 0), content(count, 0);
    // Requests are read from the cells of one column; a spanned cell takes what
    // its columns get.
    for (const auto& row : grid.rows)
        for (const GridCell& gc : row) {
            if (gc.colspan != 1 || gc.column >= count)
                continue;
            const size_t j = gc.column;
            UIWidget& cell = *gc.widget;
            const CssLength& cw = cell.getCssWidth();
            if (cw.unit == UnitPx && cw.value >= 1) {
                // Paddings are added because applyColumnWidths takes them off again: 100 px with
                // paddings of 5 and 5 makes a column of 110 and a rect of 100.
                fixedWidth[j] = std::max(fixedWidth[j], cw.value + cell.getPaddingLeft() + cell.getPaddingRight());
            } else if (cw.unit == UnitPercent && cw.value >= 1) {
                percent[j] = std::max(percent[j], cw.value);
            } else {
                // The widest child decides, not the sum of the children.
                int largest = 0;
                for (const UIWidgetPtr& child : cell.getChildren()) {
                    if (!child->isExplicitlyVisible())
                        continue;
                    int m = std::max(0, child->getMarginLeft()) + std::max(0, child->getMarginRight());
                    const CssLength& kw = child->getCssWidth();
                    if (kw.unit == UnitPx && kw.value > 0) {
                        m += kw.value;
                    } else {
                        int widest = 0;
                        for (const UIWidgetPtr& g : child->getChildren())
                            widest = std::max(widest, measureFixedWidth(g, 1));
                        const int inner = widest + child->getPaddingLeft() + child->getPaddingRight();
                        // A child in which nothing measurable was found adds only its margins, not
                        // its paddings.
                        m += widest > 0 && inner > 0 ? inner : 0;
                    }
                    largest = std::max(largest, m);
                }
                if (largest > 0)
                    content[j] = std::max(content[j], cell.getPaddingLeft() + cell.getPaddingRight() + largest);
            }
        }
    // A width of 0 means not settled yet. A px request is entered first and so wins over a percent
    // in the same column. A percent that comes to 0, such as 1 percent of 50 pixels, leaves its
    // column open for the steps below.
    std::vector<int64_t> widths(count, 0);
    int64_t remaining = W;
    for (size_t j = 0; j < count; ++j)
        if (fixedWidth[j] >= 0) {
            widths[j] = fixedWidth[j];
            remaining -= widths[j];
        }
    for (size_t j = 0; j < count; ++j)
        if (widths[j] == 0 && percent[j] > 0) {
            // The product in 64 bits.
            widths[j] = std::max<int64_t>(0, static_cast<int64_t>(percent[j]) * W / 100);
            remaining -= widths[j];
        }
    // A column whose content exceeds the equal share takes what it needs, which changes the share
    // for the others, so the test is repeated. Each round that repeats has settled at least one
    // column, so the loop ends.
    for (bool changed = true; changed;) {
        changed = false;
        int64_t open = 0;
        for (const int64_t w : widths)
            open += w == 0 ? 1 : 0;
        if (open == 0)
            break;
        const int64_t share = std::max<int64_t>(0, remaining / open);
        for (size_t j = 0; j < count; ++j)
            if (widths[j] == 0 && content[j] > share) {
                widths[j] = content[j];
                remaining -= content[j];
                changed = true;
            }
    }
    std::vector<size_t> open;
    for (size_t j = 0; j < count; ++j)
        if (widths[j] == 0)
            open.push_back(j);
    if (!open.empty()) {
        const int64_t k = static_cast<int64_t>(open.size());
        const int64_t quotient = std::max<int64_t>(0, remaining / k);
        // The first columns take the rest one pixel each: 10 over 3 gives 4, 3, 3. When nothing
        // remains the open columns stay at 0.
        const int64_t extra = remaining > 0 ? (quotient == 0 ? remaining : remaining % k) : 0;
        for (int64_t i = 0; i < k; ++i)
            widths[open[static_cast<size_t>(i)]] = quotient + (i < extra ? 1 : 0);
    }
    int64_t sum = 0;
    for (const int64_t w : widths)
        sum += w;
    if (sum > W) {
        int64_t scaled = 0;
        for (int64_t& w : widths) {
            // Scaling {300, 200, 0} to W = 400 gives 240, 160 and, by the minimum of 1, 1. That
            // makes 401, so diff is -1 and the first column goes to 239. Rounding down gives the
            // opposite case, where pixels are added from the left.
            w = std::max<int64_t>(1, w * W / sum);
            scaled += w;
        }
        int64_t diff = W - scaled;
        for (size_t j = 0; j < count && diff != 0; ++j) {
            if (diff > 0) {
                ++widths[j];
                --diff;
            } else if (widths[j] > 1) {
                --widths[j];
                ++diff;
            }
        }
    }
    // The skips must be set again from these widths, since layoutTable derived its own from
    // different ones.
    for (const auto& row : grid.rows) {
        applyColumnWidths(row, widths);
        applyColumnSkips(row, widths);
    }
}

uint64_t UIWidget::tableLayoutInputs() const
{
    // A 64-bit digest of what the table layout reads: the table and its parent's
    // width, and every group, row, caption and cell with the in-flow children of
    // the cells (their sizes estimate a cell's height). The table's version moves
    // with any change to its values or to any box under it; the lengths, written
    // through their records without moving it, are read from each box.
    // Four lanes taken in turn: their multiplications do not wait for each other.
    uint64_t lanes[4] = {0x13198a2e03707344ull, 0x243f6a8885a308d3ull, 0x452821e638d01377ull, 0xbe5466cf34e90c6cull};
    size_t next = 0;
    auto insert = [&lanes, &next](std::initializer_list<int64_t> values) {
        for (const int64_t value : values) {
            // The position in the sequence picks the lane and next carries over between calls, so
            // the order of the values counts. The shift brings high bits back into the low ones,
            // which a multiplication alone does not do.
            uint64_t& lane = lanes[next];
            next = (next + 1) & 3;
            lane = (lane ^ static_cast<uint64_t>(value)) * 0x9e3779b97f4a7c15ull;
            lane ^= lane >> 32;
        }
    };
    // Two 32-bit values to a word.
    auto pair = [](int32_t a, int32_t b) {
        // The casts to uint32_t keep a negative b from being sign-extended over the half that
        // holds a.
        return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(a)) << 32) | static_cast<uint32_t>(b));
    };
    auto box = [&](const UIWidget& w) {
        // Leaves out extra and flag, so recording the same pixels again under a new flush
        // generation does not change the digest.
        insert({pair(w.m_width.value, w.m_width.computed), pair(w.m_height.value, w.m_height.computed),
                w.m_width.unit | w.m_height.unit << 8});
    };
    insert({static_cast<int64_t>(m_subtreeVersion)});
    box(*this);
    if (const UIWidget* parent = parentWidget())
        insert({parent->m_rect.width(), parent->m_padding.left, parent->m_padding.right});
    std::vector<const UIWidget*> stack{this};
    while (!stack.empty()) {
        const UIWidget* widget = stack.back();
        stack.pop_back();
        for (const UIWidgetPtr& child : widget->m_children) {
            const DisplayType d = child->m_display;
            // Cells are not put on the stack: their direct children are read, but nothing deeper,
            // so a table nested in a cell is not walked.
            if (d == DisplayType::TableCell) {
                box(*child);
                for (const UIWidgetPtr& inner : child->m_children)
                    box(*inner);
            } else if (isTableish(d)) {
                box(*child);
                stack.push_back(child.get());
            }
        }
    }
    uint64_t h = lanes[0];
    for (size_t i = 1; i < 4; ++i) {
        h = (h ^ lanes[i]) * 0x9e3779b97f4a7c15ull;
        h ^= h >> 32;
    }
    return h;
}

void UIWidget::layoutTableForPass(bool ownPass)
{
    if (m_display != DisplayType::Table)
        return;
    const int32_t generation = htmlFlushGeneration();
    // The generation is compared first, so the walk over the table is made only when it can save a
    // layout. The own pass skips this test and lays the table out each time.
    if (!ownPass && m_tableSettledGeneration == generation && tableLayoutInputs() == m_tableSettledInputs)
        return;
    layoutTable();
    // Has to follow layoutTable, as it replaces the cell widths and column skips set there.
    if (ownPass)
        computeAndApplyTableColumns(*this);
    // Taken after the layout, which itself writes computed lengths that the digest reads. A digest
    // from before would not match on the next call, and the table would be laid out again.
    m_tableSettledInputs = tableLayoutInputs();
    m_tableSettledGeneration = generation;
}
