/*
 * Plots series of integers as line strips and, while the mouse hovers, shows the sample nearest to
 * it in a box beside each line. New values and geometry changes only raise m_needsUpdate; the next
 * drawSelf with a valid rectangle lets updateGraph turn values into screen points and labels. The
 * hover data is worked out separately by updateGraphInfo, after which layoutInfoBoxes moves
 * colliding boxes apart. Callers number graphs from 1.
 */
#include "game/widgets/uigraph.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "core/logger.h"
#include "graphics/bitmapfont.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/rendercontext.h"
#include "platform/platformwindow.h"

namespace {
constexpr float InvisibleOpacity = 0.003f;
const Color TextColor(192, 192, 192);

// Edges are inclusive, so rectangles sharing a single row or column overlap. An invalid b never
// does, which lets callers pass the slot of a graph that has no box.
bool overlaps(const Rect& a, const Rect& b)
{
    return b.isValid() && a.left() <= b.right() && b.left() <= a.right() && a.top() <= b.bottom() &&
           b.top() <= a.bottom();
}

// Centres r vertically in box, keeping its height.
void centreIn(Rect& r, const Rect& box)
{
    // Halving the heights less one suits inclusive edges: a box at top 10 of height 21 and an r of
    // height 11 give 10 + 10 - 5 = 15, leaving five rows above and below.
    r.moveTop(box.top() + (box.height() - 1) / 2 - (r.height() - 1) / 2);
}

struct Span
{
    int lo, hi;
    int64_t range; // hi - lo in 64 bits (never overflows), or 1 when 0
};

// The values must not be empty, as both iterators are dereferenced. A flat series gets range 1, so
// callers can divide by it and each value lands at relative height 0.
Span spanOf(const std::deque<int>& values)
{
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    const int64_t range = int64_t(*hi) - *lo;
    return {*lo, *hi, range == 0 ? 1 : range};
}

// Records a line strip through the points, run by the render thread on a copy.
void addLineAction(std::vector<Point> points, const Color& color, int width)
{
    // The lambda owns its points, so the graph may rebuild or drop its own while the action waits
    // to run.
    g_drawPools.addAction([points = std::move(points), color, width] {
        if (!g_renderContext)
            return;
        std::vector<float> vertices;
        vertices.reserve(points.size() * 2);
        for (const Point& p : points) {
            vertices.push_back(static_cast<float>(p.x));
            vertices.push_back(static_cast<float>(p.y));
        }
        g_renderContext->setColor(color);
        g_renderContext->drawLine(vertices, static_cast<int>(points.size()), width);
    });
}
} // namespace

// Shortens thousands to K and millions to KK, with one decimal unless the number is whole: 950
// stays 950, 2000 gives 2K, -1500 gives -1.5K and 1500000 gives 1.5KK. From 100 million on the
// decimal is cut off, so 123456789 gives 123KK.
std::string UIGraph::formatValue(int value)
{
    const char* sign = value < 0 ? "-" : "";
    // Widened first, because the absolute value of the smallest int does not fit in an int.
    const int64_t a = std::abs(int64_t(value));
    if (a < 1000)
        return fmt::format("{}{}", sign, a);
    if (a < 1000000) {
        const float k = static_cast<float>(a) * 0.001f;
        if (k == std::floor(k))
            return fmt::format("{}{}K", sign, static_cast<int64_t>(k));
        return fmt::format("{}{:.1f}K", sign, k);
    }
    const float m = static_cast<float>(a) * 0.000001f;
    if (m >= 100.0f || m == std::floor(m))
        return fmt::format("{}{}KK", sign, static_cast<int64_t>(m));
    return fmt::format("{}{:.1f}KK", sign, m);
}

size_t UIGraph::createGraph()
{
    m_graphs.emplace_back();
    // The new size is also the 1-based index of the graph just added.
    return m_graphs.size();
}

void UIGraph::clear()
{
    m_graphs.clear();
    m_needsUpdate = true;
}

// Turns a 1-based index into a graph, or logs a warning and returns null; the setters then change
// nothing. Index 0 is out of bounds too.
UIGraph::Graph* UIGraph::graphAt(const char* function, size_t index)
{
    if (index >= 1 && index <= m_graphs.size())
        return &m_graphs[index - 1];
    if (std::string_view(function) == "addValue")
        g_logger.warning("[UIGraph::addValue ({})] Graph of index {} out of bounds. Use:\n"
                         "    if graph:getGraphsCount() == 0 then\n"
                         "        graph:createGraph()\n"
                         "        graph:setLineWidth(1, 1)\n"
                         "        graph:setLineColor(1, \"#FF0000\")\n"
                         "    end\n"
                         "    graph:addValue(1,value)",
                         getId(), index);
    else
        g_logger.warning("[UIGraph::{} ({})] Graph of index {} out of bounds.", function, getId(), index);
    return nullptr;
}

void UIGraph::addValue(size_t index, int value, bool ignoreSmallValues)
{
    Graph* graph = graphAt("addValue", index);
    if (!graph)
        return;
    if (ignoreSmallValues) {
        // A small value following a small one is skipped ten times; the eleventh is stored and
        // restarts the count, so an idle graph still creeps forward. Any value that gets stored
        // here also resets the count, which the widget keeps for all its graphs together.
        if (!graph->values.empty() && graph->values.back() <= 2 && value <= 2) {
            if (++m_smallValueRun <= 10)
                return;
        }
        m_smallValueRun = 0;
    }
    graph->values.push_back(value);
    // A loop, since a lowered capacity can leave several values too many and they are trimmed only
    // here. A negative capacity counts as 0; cast directly to size_t it would become a huge limit.
    while (graph->values.size() > static_cast<size_t>(std::max(m_capacity, 0)))
        graph->values.pop_front();
    m_needsUpdate = true;
}

void UIGraph::setCapacity(int capacity)
{
    m_capacity = capacity;
    m_needsUpdate = true;
}

void UIGraph::setLineWidth(size_t index, int width)
{
    if (Graph* graph = graphAt("setLineWidth", index)) {
        graph->lineWidth = width;
        m_needsUpdate = true;
    }
}

void UIGraph::setLineColor(size_t index, const Color& color)
{
    // Colours are read afresh at each draw, so no rebuild of the points is requested.
    if (Graph* graph = graphAt("setLineColor", index))
        graph->lineColor = color;
}

void UIGraph::setInfoText(size_t index, const std::string& text)
{
    if (Graph* graph = graphAt("setInfoText", index))
        graph->infoText = text;
}

void UIGraph::setInfoLineColor(size_t index, const Color& color)
{
    if (Graph* graph = graphAt("setInfoLineColor", index))
        graph->infoLineColor = color;
}

void UIGraph::setTextBackground(size_t index, const Color& color)
{
    if (Graph* graph = graphAt("setTextBackground", index))
        graph->textBackground = color;
}

void UIGraph::setGraphVisible(size_t index, bool visible)
{
    if (Graph* graph = graphAt("setGraphVisible", index))
        graph->visible = visible;
}

void UIGraph::onGeometryChange(const Rect& oldRect, const Rect& newRect)
{
    UIWidget::onGeometryChange(oldRect, newRect);
    m_needsUpdate = true;
}

void UIGraph::onLayoutUpdate()
{
    UIWidget::onLayoutUpdate();
    m_needsUpdate = true;
}

void UIGraph::onVisibilityChange(bool visible)
{
    UIWidget::onVisibilityChange(visible);
    m_needsUpdate = visible;
}

// Stretches each graph over the whole padding rectangle by its own minimum and maximum, so lines
// of different graphs share no common scale. In a 100 x 100 area at 0,0 the values 0, 5, 10 get
// step 50 and become (0,100), (50,50) and (100,0).
void UIGraph::updateGraph()
{
    const Rect pr = getPaddingRect();
    const float width = static_cast<float>(pr.right() - pr.left() + 1);
    const float height = static_cast<float>(pr.bottom() - pr.top() + 1);
    const float bottom = static_cast<float>(pr.top()) + height;

    if (m_graphs.empty()) {
        m_minLabel = "0";
        m_maxLabel = "1";
        m_averageLabel = "0.5";
        m_needsUpdate = false;
        return;
    }

    bool anyValues = false;
    Span last{0, 1, 1};
    for (Graph& graph : m_graphs) {
        const size_t n = graph.values.size();
        if (n == 0)
            continue;
        graph.points.clear();
        const Span span = spanOf(graph.values);
        // With a single value the divisor is raised to 1 and the point sits at the left edge.
        const float step = width / static_cast<float>(std::max<size_t>(n - 1, 1));
        for (size_t k = 0; k < n; ++k) {
            const float rel = static_cast<float>(int64_t(graph.values[k]) - span.lo) / static_cast<float>(span.range);
            graph.points.emplace_back(static_cast<int>(static_cast<float>(k) * step + static_cast<float>(pr.left())),
                                      static_cast<int>(bottom - rel * height));
        }
        anyValues = true;
        // The minimum and maximum labels thus describe the last graph that has values, while the
        // average below is that of the first graph.
        last = span;
    }
    m_minLabel = anyValues ? formatValue(last.lo) : "0";
    m_maxLabel = anyValues ? formatValue(last.hi) : "1";

    const auto& first = m_graphs.front().values;
    if (!first.empty()) {
        double sum = 0;
        for (int v : first)
            sum += v;
        // The cast drops the fraction: values 1 and 2 average to 1.
        m_averageLabel = formatValue(static_cast<int>(sum / static_cast<double>(first.size())));
    } else {
        m_averageLabel = "0.5";
    }
    m_needsUpdate = false;
}

// Finds the sample nearest to the mouse and places line, markers, box and text for it. Returns
// true only when the sample differs from the one shown before, which tells drawSelf to lay out the
// boxes again.
bool UIGraph::updateGraphInfo(Graph& graph)
{
    const size_t n = graph.values.size();
    const Rect pr = getPaddingRect();
    const int x1 = pr.left();
    const int d = pr.right() - x1;
    // A padding rectangle without width has no sample under any point.
    if (n == 0 || d + 1 <= 0)
        return false;
    const int m = static_cast<int>(std::max<size_t>(n - 1, 1));
    const int mouse = g_window.getMousePosition().x;
    // Inverts the spacing of updateGraph and adds 0.5 to round to the nearest sample. With 5
    // samples over 100 pixels, a mouse 40 pixels in gives 40 * 4 / 100 + 0.5 = 2.1, so sample 2,
    // drawn at 50. Clamping before the cast covers a mouse beside the graph.
    const float where = static_cast<float>(int64_t(mouse) - x1) * static_cast<float>(m) / static_cast<float>(d + 1) + 0.5f;
    const int index = static_cast<int>(std::clamp(where, 0.0f, static_cast<float>(n - 1)));
    if (index == graph.infoIndex)
        return false;

    graph.infoIndex = index;
    const int v = graph.values[size_t(index)];
    const float u = static_cast<float>(index) * (static_cast<float>(d + 1) / static_cast<float>(m)) + static_cast<float>(x1);
    graph.infoLine = Rect(Point(static_cast<int>(u), pr.top()), Point(static_cast<int>(u), pr.bottom()));
    graph.infoValue = fmt::format("{} {}", graph.infoText, formatValue(v));

    const Span span = spanOf(graph.values);
    const float g = static_cast<float>(pr.bottom() - pr.top() + 1);
    // The same formula as in updateGraph, so that the markers sit on the line.
    const float py = static_cast<float>(pr.top()) + g -
                     static_cast<float>(int64_t(v) - span.lo) / static_cast<float>(span.range) * g;

    Size textSize;
    if (m_font) {
        std::vector<Point> positions;
        m_font->layoutGlyphs(graph.infoValue, Fw::AlignLeftCenter, positions, &textSize);
    }
    const int tw = textSize.width();
    const int th = textSize.height();

    Rect& box = graph.infoBox;
    // The box is th + 8 rows high and centred on the sample.
    const int k = static_cast<int>(py - static_cast<float>(th + 8) * 0.5f);
    box.setTop(k);
    box.setBottom(k + th + 7);
    // In the right half the box goes left of the line, otherwise right of it, which keeps it
    // towards the middle. With x1 = 0, d = 99, u = 75 and a text 40 wide it spans 2 to 65, which
    // is tw + 24 columns.
    if (u >= static_cast<float>(x1 + d / 2)) {
        box.setRight(static_cast<int>(u - 10));
        box.setLeft(box.right() - tw - 23);
    } else {
        box.setLeft(static_cast<int>(u + 10));
        box.setRight(box.left() + tw + 23);
    }

    graph.textRect = Rect(Point(box.right() - tw - 3, (th + 7) / 2 + k - (th - 1) / 2),
                          Point(box.right() - 4, (th + 7) / 2 + k - (th - 1) / 2 + th - 1));
    // The gap left of the square matches the one above and below it.
    graph.colorSquare.moveTo(
        static_cast<int>(static_cast<float>(th + 7 - (graph.colorSquare.width() - 1)) * 0.5f + static_cast<float>(box.left())),
        (th + 7) / 2 + k - (graph.colorSquare.height() - 1) / 2);
    graph.innerMarker.moveTo(static_cast<int>(u - 3), static_cast<int>(py - 3));
    graph.outerMarker.moveTo(graph.innerMarker.left() - (graph.outerMarker.width() - graph.innerMarker.width()) / 2,
                             graph.innerMarker.top() - (graph.outerMarker.height() - graph.innerMarker.height()) / 2);
    // Kept as the unshifted position, so each layout starts from it and earlier shifts do not add
    // up.
    graph.savedBox = box;
    return true;
}

// Moves boxes vertically only, in graph order, so a later box gives way to those placed before it.
// Horizontal positions of text and square therefore stay valid and only their rows are centred
// again.
void UIGraph::layoutInfoBoxes()
{
    const Rect pr = getPaddingRect();
    std::vector<Rect> placed(m_graphs.size(), Rect());
    for (size_t i = 0; i < m_graphs.size(); ++i) {
        Graph& graph = m_graphs[i];
        if (!graph.savedBox.isValid())
            continue;
        Rect box = graph.savedBox;
        placed[i] = box;
        for (size_t j = 0; j < placed.size(); ++j) {
            if (j == i || !overlaps(box, placed[j]))
                continue;
            // Tries above the other box first, then below it if the top limit pushed it back.
            // Against a box at rows 50 to 71, one at 60 to 81 moves to 27 to 48; if the area
            // starts at row 40 it is pushed to 40 to 61, still collides, and ends at 73 to 94.
            box.moveBottom(placed[j].top() - 2);
            if (box.top() < pr.top())
                box.moveTop(pr.top());
            if (overlaps(box, placed[j]))
                box.moveTop(placed[j].bottom() + 2);
            if (box.bottom() > pr.bottom())
                box.moveBottom(pr.bottom());
        }
        placed[i] = box;
        graph.infoBox = box;
        centreIn(graph.textRect, box);
        centreIn(graph.colorSquare, box);
    }
}

// Draws the text turned a quarter about the anchor, in a 100 x 16 rectangle around it. The matrix
// is pushed and popped so that the rotation does not reach later drawing.
void UIGraph::drawLabel(const std::string& text, const Point& anchor)
{
    if (!m_font)
        return;
    g_drawPools.pushTransformMatrix();
    g_drawPools.rotate(anchor, -std::numbers::pi_v<float> / 2.0f);
    const Rect rect(Point(anchor.x - 50, anchor.y - 8), Point(anchor.x + 49, anchor.y + 7));
    // Eight dark copies shifted by one pixel form an outline, stronger at the corners; the text
    // itself must come last to lie on top.
    static constexpr Point Strong[] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    static constexpr Point Soft[] = {{0, -1}, {0, 1}, {-1, 0}, {1, 0}};
    for (const Point& o : Strong)
        m_font->drawText(text, rect.translated(o), Color(0, 0, 0, 200), Fw::AlignCenter);
    for (const Point& o : Soft)
        m_font->drawText(text, rect.translated(o), Color(0, 0, 0, 150), Fw::AlignCenter);
    m_font->drawText(text, rect, TextColor, Fw::AlignCenter);
    g_drawPools.popTransformMatrix();
}

void UIGraph::drawSelf(DrawPoolType drawPane)
{
    if (drawPane != DrawPoolType::FOREGROUND)
        return;
    if (m_backgroundColor.aF() > InvisibleOpacity)
        drawBackground(m_rect);
    drawImage(m_rect);
    // Rebuilding here makes many added values cost one rebuild per draw.
    if (m_needsUpdate && m_rect.isValid())
        updateGraph();

    if (!m_graphs.empty()) {
        for (const Graph& graph : m_graphs) {
            if (graph.visible && !graph.points.empty())
                addLineAction(graph.points, graph.lineColor, graph.lineWidth);
        }

        const bool showInfo = m_showInfo && isHovered();
        bool infoChanged = false;
        std::vector<Graph*> shown;
        for (Graph& graph : m_graphs) {
            if (!graph.visible || !showInfo || graph.values.empty())
                continue;
            infoChanged |= updateGraphInfo(graph);
            if (graph.infoIndex < 0)
                continue;
            addLineAction({graph.infoLine.topLeft(), graph.infoLine.bottomLeft()}, graph.infoLineColor, 1);
            shown.push_back(&graph);
        }
        // Has to wait until the loop has updated every shown graph, since the layout compares all
        // boxes with each other.
        if (infoChanged)
            layoutInfoBoxes();
        for (const Graph* graph : shown) {
            g_drawPools.addFilledRect(graph->outerMarker, Color::white);
            g_drawPools.addFilledRect(graph->innerMarker, graph->lineColor);
        }
        // A separate pass after the markers, so no graph's marker covers another graph's box.
        for (const Graph* graph : shown) {
            g_drawPools.addFilledRect(graph->infoBox, graph->textBackground);
            g_drawPools.addFilledRect(graph->colorSquare, graph->lineColor);
            if (m_font)
                m_font->drawText(graph->infoValue, graph->textRect, TextColor, Fw::AlignLeftCenter);
        }

        const Rect pr = getPaddingRect();
        if (!m_title.empty() && m_font)
            m_font->drawText(m_title, pr, TextColor, Fw::AlignTopCenter);
        if (m_showLabels) {
            drawLabel(m_maxLabel, Point(pr.left() - 10, pr.top()));
            drawLabel(m_minLabel, Point(pr.left() - 10, pr.bottom()));
            drawLabel(m_averageLabel, Point(pr.left() - 10, pr.top() + (pr.bottom() - pr.top()) / 2));
        }
    }

    drawBorder(m_rect);
    drawIcon(m_rect);
    drawText(m_rect);
}
