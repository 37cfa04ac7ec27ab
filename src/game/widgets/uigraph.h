#pragma once
// A widget that draws line graphs of integer samples: each graph keeps a sliding
// window of its last values, scaled between its own minimum and maximum to fill the
// padding rectangle, with info boxes for the hovered sample, axis labels and a
// title. Graph indexes of the script interface start at 1. Logic thread; the line
// actions run on the render thread with copies of the points.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "core/color.h"
#include "core/point.h"
#include "core/rect.h"
#include "ui/uiwidget.h"

class UIGraph : public UIWidget
{
public:
    struct Graph
    {
        std::vector<Point> points;
        std::deque<int> values;
        Rect infoLine{0, 0, 1, 1};
        Rect savedBox;
        Rect textRect;
        Rect infoBox;
        Rect colorSquare{0, 0, 10, 10};
        Rect innerMarker{0, 0, 5, 5};
        Rect outerMarker{0, 0, 7, 7};
        std::string infoValue;
        std::string infoText = "Value: ";
        Color infoLineColor = Color::white;
        Color textBackground = Color(0, 0, 0, 100);
        Color lineColor = Color::white;
        int lineWidth = 1;
        int infoIndex = -1;
        bool visible = true;
    };

    UIGraph() = default;
    ~UIGraph() override = default;

    void drawSelf(DrawPoolType drawPane) override;
    void onGeometryChange(const Rect& oldRect, const Rect& newRect) override;
    void onLayoutUpdate() override;
    bool listensToLayoutUpdates() const override { return true; }
    void onVisibilityChange(bool visible) override;

    size_t createGraph();
    size_t getGraphsCount() const { return m_graphs.size(); }
    void clear();
    void addValue(size_t index, int value, bool ignoreSmallValues = false);
    void setCapacity(int capacity);
    void setTitle(const std::string& title) { m_title = title; }
    void setShowLabels(bool show) { m_showLabels = show; }
    void setShowInfo(bool show) { m_showInfo = show; }
    void setLineWidth(size_t index, int width);
    void setLineColor(size_t index, const Color& color);
    void setInfoText(size_t index, const std::string& text);
    void setInfoLineColor(size_t index, const Color& color);
    void setTextBackground(size_t index, const Color& color);
    void setGraphVisible(size_t index, bool visible);

    // "999", "1K", "1.5K", "-2.5K", "1KK", "250KK".
    static std::string formatValue(int value);

    const std::vector<Graph>& getGraphs() const { return m_graphs; }
    const std::string& getMinLabel() const { return m_minLabel; }
    const std::string& getMaxLabel() const { return m_maxLabel; }
    const std::string& getAverageLabel() const { return m_averageLabel; }
    bool needsUpdate() const { return m_needsUpdate; }

private:
    // The graph of a script index (1-based), or null after logging the warning.
    Graph* graphAt(const char* function, size_t index);
    void updateGraph();
    bool updateGraphInfo(Graph& graph);
    void layoutInfoBoxes();
    void drawLabel(const std::string& text, const Point& anchor);

    std::string m_minLabel;
    std::string m_maxLabel;
    std::string m_averageLabel;
    std::string m_title;
    bool m_showLabels = true;
    bool m_showInfo = true;
    bool m_needsUpdate = false;
    int m_capacity = 100;
    uint64_t m_smallValueRun = 0;
    std::vector<Graph> m_graphs;
};

using UIGraphPtr = std::shared_ptr<UIGraph>;
