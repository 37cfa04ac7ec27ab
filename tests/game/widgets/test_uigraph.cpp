// The graph widget: value texts, sliding windows and the small-value run, points
// scaled into the padding rectangle, labels, index warnings, and info boxes for
// the hovered sample that never overlap and never divide by a zero width.
#include <gtest/gtest.h>

#include "game/widgets/uigraph.h"
#include "platform/platformwindow.h"
#include "widgettest.h"

namespace {

using namespace widgettest;

struct WindowAccess : PlatformWindow
{
    using PlatformWindow::setMousePosition;
};

void pointAt(const Point& p)
{
    (g_window.*&WindowAccess::setMousePosition)(p);
}

class UIGraphTest : public GameWidgetTest
{
protected:
    void SetUp() override
    {
        GameWidgetTest::SetUp();
        graph = make<UIGraph>("graph");
        graph->setFontPtr(fixedFont());
        graph->setRect(Rect(100, 50, 201, 101));
        graph->setPadding(0);
    }
    void TearDown() override
    {
        pointAt(Point(0, 0)); // the window's mouse is shared by every test
        GameWidgetTest::TearDown();
    }

    void hoverAt(const Point& p)
    {
        g_ui.getRootWidget()->setRect(Rect(0, 0, 1000, 1000));
        g_ui.getRootWidget()->addChild(graph);
        pointAt(p);
        g_ui.updateHoveredWidget(true);
        ASSERT_TRUE(graph->isHovered());
    }

    UIGraphPtr graph;
};

TEST_F(UIGraphTest, ValueTexts)
{
    const std::pair<int, const char*> cases[] = {
        {0, "0"},          {999, "999"},          {-999, "-999"},     {1000, "1K"},       {1500, "1.5K"},
        {-2500, "-2.5K"},  {999999, "1000.0K"},   {1000000, "1KK"},   {1500000, "1.5KK"}, {250000000, "250KK"},
        {123456789, "123KK"}, {INT32_MIN, "-2147KK"}, {INT32_MAX, "2147KK"}};
    for (const auto& [value, text] : cases)
        EXPECT_EQ(UIGraph::formatValue(value), text) << value;
}

TEST_F(UIGraphTest, WindowsSlideAndSmallValuesRunInElevens)
{
    EXPECT_EQ(eval<int>("graph:createGraph()"), 1);
    EXPECT_EQ(eval<int>("graph:createGraph()"), 2);
    graph->setCapacity(3);
    for (int v : {1, 2, 3, 4})
        graph->addValue(1, v);
    EXPECT_EQ(graph->getGraphs()[0].values, (std::deque<int>{2, 3, 4}));

    // ignoreSmallValues: the first 1, then every eleventh.
    graph->setCapacity(100);
    for (int i = 0; i < 23; ++i)
        graph->addValue(2, 1, true);
    EXPECT_EQ(graph->getGraphs()[1].values.size(), 3u);
    graph->addValue(2, 5, true);
    graph->addValue(2, 1, true);
    EXPECT_EQ(graph->getGraphs()[1].values.size(), 5u) << "a large value breaks the run";

    // Every index function refuses 0 and past the end with its own line.
    testsupport::LogMarker log;
    run("graph:addValue(0, 1, false) graph:setLineWidth(3, 1) graph:setLineColor(0, 'red')"
        " graph:setInfoText(9, 'x') graph:setInfoLineColor(0, 'red') graph:setTextBackground(0, 'red')"
        " graph:setGraphVisible(0, false)");
    EXPECT_TRUE(log.contains("[UIGraph::addValue (graph)] Graph of index 0 out of bounds. Use:\n"
                             "    if graph:getGraphsCount() == 0 then\n"
                             "        graph:createGraph()\n"
                             "        graph:setLineWidth(1, 1)\n"
                             "        graph:setLineColor(1, \"#FF0000\")\n"
                             "    end\n"
                             "    graph:addValue(1,value)",
                             Fw::LogWarning));
    for (const char* line : {"[UIGraph::setLineWidth (graph)] Graph of index 3 out of bounds.",
                             "[UIGraph::setLineColor (graph)] Graph of index 0 out of bounds.",
                             "[UIGraph::setInfoText (graph)] Graph of index 9 out of bounds.",
                             "[UIGraph::setInfoLineColor (graph)] Graph of index 0 out of bounds.",
                             "[UIGraph::setTextBackground (graph)] Graph of index 0 out of bounds.",
                             "[UIGraph::setGraphVisible (graph)] Graph of index 0 out of bounds."})
        EXPECT_TRUE(log.contains(line, Fw::LogWarning)) << line;
}

TEST_F(UIGraphTest, PointsFillThePaddingRectangleAndLabelsFollowTheValues)
{
    // Padding rectangle x 100..300, y 50..150: W = 201, H = 101, bottom = 151.
    graph->createGraph();
    graph->addValue(1, 7);
    record([&] { graph->drawSelf(DrawPoolType::FOREGROUND); });
    EXPECT_EQ(graph->getGraphs()[0].points, (std::vector<Point>{{100, 151}})) << "one value: the padded left edge";

    graph->addValue(1, 1500);
    graph->addValue(1, -500);
    Frame frame = record([&] { graph->drawSelf(DrawPoolType::FOREGROUND); });
    // Range 2000: 7 sits at 151 - 507 / 2000 * 101; the step is 100.5.
    EXPECT_EQ(graph->getGraphs()[0].points,
              (std::vector<Point>{{100, 125}, {200, 50}, {301, 151}}))
        << "the last point one pixel right of the padded right edge";
    EXPECT_EQ(graph->getMinLabel(), "-500");
    EXPECT_EQ(graph->getMaxLabel(), "1.5K");
    EXPECT_EQ(graph->getAverageLabel(), "335");
    EXPECT_EQ(frame.actions, 1u) << "one line action for the one graph";
    // Each label: eight outline passes and one in grey.
    EXPECT_TRUE(frame.find("1.5K") && frame.find("-500") && frame.find("335"));
    EXPECT_EQ(std::count_if(frame.texts.begin(), frame.texts.end(), [](const Text& t) { return t.text == "335"; }), 9);

    // Hidden graph: no line; no graph at all: neither title nor labels.
    graph->setTitle("Speed");
    run("graph:setGraphVisible(1, false)");
    frame = record([&] { graph->drawSelf(DrawPoolType::FOREGROUND); });
    EXPECT_EQ(frame.actions, 0u);
    ASSERT_TRUE(frame.find("Speed"));
    EXPECT_EQ(frame.find("Speed")->box.top(), 50) << "at the top of the padding rectangle";
    graph->clear();
    frame = record([&] { graph->drawSelf(DrawPoolType::FOREGROUND); });
    EXPECT_TRUE(frame.texts.empty());

    // The widest range of values: no overflow, the extremes at the two edges.
    graph->createGraph();
    graph->addValue(1, INT32_MIN);
    graph->addValue(1, INT32_MAX);
    record([&] { graph->drawSelf(DrawPoolType::FOREGROUND); });
    EXPECT_EQ(graph->getGraphs()[0].points, (std::vector<Point>{{100, 151}, {301, 50}}));
    EXPECT_EQ(graph->getMinLabel(), "-2147KK");
}

TEST_F(UIGraphTest, HoverInfoBoxesNeverOverlapAndStayInside)
{
    // Three graphs whose samples under the pointer lie at the same height.
    for (int g = 1; g <= 3; ++g) {
        graph->createGraph();
        graph->addValue(g, 0);
        graph->addValue(g, 5);
        graph->addValue(g, 10);
    }
    hoverAt(Point(200, 100));
    Frame frame = record([&] { graph->drawSelf(DrawPoolType::FOREGROUND); });
    const auto& graphs = graph->getGraphs();
    for (size_t i = 0; i < graphs.size(); ++i) {
        EXPECT_EQ(graphs[i].infoIndex, 1);
        EXPECT_EQ(graphs[i].infoValue, "Value:  5");
        for (size_t j = i + 1; j < graphs.size(); ++j)
            EXPECT_FALSE(graphs[i].infoBox.intersects(graphs[j].infoBox)) << i << " " << j;
        EXPECT_GE(graphs[i].infoBox.top(), 50);
        EXPECT_LE(graphs[i].infoBox.bottom(), 150);
        EXPECT_TRUE(graphs[i].infoBox.contains(graphs[i].textRect.topLeft()));
    }
    EXPECT_EQ(std::count_if(frame.texts.begin(), frame.texts.end(), [](const Text& t) { return t.text == "Value:  5"; }), 3);

    // A padding rectangle without width: no sample is hovered, nothing divides by 0.
    graph->setRect(Rect(100, 50, 0, 101));
    for (int g = 1; g <= 3; ++g)
        graph->addValue(g, 7);
    frame = record([&] { graph->drawSelf(DrawPoolType::FOREGROUND); });
    EXPECT_EQ(frame.find("Value:  7"), nullptr);
}

} // namespace
