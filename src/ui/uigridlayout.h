/*
 * Holds the grid's settings and lays the children out again whenever one is set or a child comes
 * or goes. Setters store first and then call the base class's update, which reaches internalUpdate
 * at once or defers it if an update is already running.
 */
#pragma once
// Places the visible children in equal cells, row by row; with flow the columns
// follow the parent's width, with auto spacing the columns fill it.
#include <cstdint>

#include "core/size.h"
#include "ui/uibounds.h"
#include "ui/uilayout.h"

class UIGridLayout : public UILayout
{
public:
    using UILayout::UILayout;

    void applyStyle(const std::shared_ptr<QXMLNode>& styleNode) override;
    // The widget itself is not needed: the pass reads the parent's child list afresh.
    void addWidget(const std::shared_ptr<UIWidget>& widget) override { update(); }
    void removeWidget(const std::shared_ptr<UIWidget>& widget) override { update(); }
    bool isUIGridLayout() const override { return true; }

    void setCellSize(const Size& size)
    {
        m_cellSize = uibounds::size(size);
        update();
    }
    // The other dimension is kept: from 16 by 16, a width of 32 gives 32 by 16.
    void setCellWidth(int width) { setCellSize(Size(width, m_cellSize.height())); }
    void setCellHeight(int height) { setCellSize(Size(m_cellSize.width(), height)); }
    void setCellSpacing(int spacing)
    {
        m_cellSpacing = static_cast<uint8_t>(spacing);
        update();
    }
    void setNumColumns(int columns)
    {
        m_numColumns = static_cast<uint8_t>(columns);
        update();
    }
    void setNumLines(int lines)
    {
        m_numLines = static_cast<uint16_t>(lines);
        update();
    }
    void setAutoSpacing(bool autoSpacing)
    {
        m_autoSpacing = autoSpacing;
        update();
    }
    void setFitChildren(bool fitChildren)
    {
        m_fitChildren = fitChildren;
        update();
    }
    // While flow is on, internalUpdate overwrites the column and line counts; turning it off
    // leaves the last computed ones in place.
    void setFlow(bool flow)
    {
        m_flow = flow;
        update();
    }
    const Size& getCellSize() const { return m_cellSize; }
    int getCellSpacing() const { return m_cellSpacing; }
    int getNumColumns() const { return m_numColumns; }
    int getNumLines() const { return m_numLines; }
    bool isAutoSpacing() const { return m_autoSpacing; }
    bool isFitChildren() const { return m_fitChildren; }
    bool isFlow() const { return m_flow; }

    bool internalUpdate() override;

private:
    Size m_cellSize{16, 16};
    uint8_t m_cellSpacing = 0;
    uint8_t m_numColumns = 1;
    // Zero means no limit on the lines; otherwise placing stops after columns times lines
    // children.
    uint16_t m_numLines = 0;
    bool m_autoSpacing = false;
    bool m_fitChildren = false;
    bool m_flow = false;
};
