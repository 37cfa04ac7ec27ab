// The HTML layout passes. A 2,000-widget page (blocks, inline text, flex rows and a
// table) laid out again from scratch, against the same number of widgets placed by
// plain anchors (goal: at most 3 times); and flex containers nested 8 deep against
// one flat flex container with the same items (goal: at most 2 times). The "ratio"
// counter is the time per layout divided by the baseline's; "passes/flush" is the
// number of size and position passes one layout costs per flush it took;
// "layoutRuns" the layout runs of the last layout; "measureHits" the content
// measures of the last layout answered from a widget's last measure; "flexRuns"
// the flex layouts of the last layout that ran through (not answered from a
// settled layout or a result kept in the flush).
// Nested automatic flex boxes (rows, columns, mixed; 8, 16 and 32 deep) against
// the same boxes of fixed sizes (goal: at most 2 times), their text laid out
// without a font (it takes no room) or with the tests' fixed font of 8 x 16
// glyphs, as a page of the client lays it out.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "core/eventdispatcher.h"
#include "core/resourcemanager.h"
#include "graphics/fontmanager.h"
#include "graphics/image.h"
#include "html/htmlmanager.h"
#include "html/layoutfixtures.h"
#include "html/nestedpages.h"
#include "pagebench.h"
#include "ui/uianchorlayout.h"
#include "ui/uimanager.h"
#include "ui/uiwidget.h"

namespace {

using pagebench::Clock;
using pagebench::countWidgets;

// The page services and the module folder the layout pages are written to.
struct LayoutEnvironment
{
    void write(const std::string& name, const std::string& body) const
    {
        std::ofstream(module.moduleDir() / name)
            << "<html><style>div { display: block; } span { display: inline; }</style>" << body << "</html>";
    }

    pagebench::PageModule module{"layout", "layout"};
};

LayoutEnvironment& environment()
{
    static LayoutEnvironment env;
    return env;
}

void drain()
{
    for (int i = 0; i < 256 && UIWidget::pendingHtmlUpdates() > 0; ++i)
        UIWidget::flushHtmlUpdates();
    g_dispatcher.poll();
}

using htmltest::invalidateSubtree;
using htmltest::nestBoxes;

// Passes run and flushes taken by one layout of a loaded page.
struct PassCount
{
    PassCount()
    {
        UIWidget::setHtmlPassObserver([this](UIWidget&, uint64_t) { ++passes; });
        generation = UIWidget::htmlFlushGeneration();
    }
    ~PassCount() { UIWidget::setHtmlPassObserver(nullptr); }
    double perFlush() const
    {
        const int flushes = UIWidget::htmlFlushGeneration() - generation;
        return flushes > 0 ? double(passes) / flushes : double(passes);
    }
    size_t passes = 0;
    int generation = 0;
};

// Layout runs completed in the subtree so far.
uint64_t layoutRuns(const UIWidgetPtr& widget)
{
    uint64_t runs = widget->getLayout() ? widget->getLayout()->getUpdateCount() : 0;
    for (const UIWidgetPtr& child : widget->getChildren())
        runs += layoutRuns(child);
    return runs;
}

// Times full layouts of the page in host until the benchmark is done.
void layoutPage(benchmark::State& state, const UIWidgetPtr& host, const UIWidgetPtr& pageRoot, double baseline)
{
    double total = 0;
    double passesPerFlush = 0;
    uint64_t runs = 0;
    uint64_t hits = 0;
    uint64_t flexRuns = 0;
    uint64_t versionSteps = 0;
    uint64_t keyReads = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const uint64_t runsBefore = layoutRuns(host);
        const uint64_t hitsBefore = UIWidget::htmlMeasureHits();
        const uint64_t flexRunsBefore = UIWidget::flexLayoutRuns();
        const uint64_t stepsBefore = UIWidget::layoutVersionSteps();
        const uint64_t readsBefore = UIWidget::flexKeyReads();
        state.ResumeTiming();
        PassCount count;
        const auto start = Clock::now();
        invalidateSubtree(pageRoot);
        drain();
        total += std::chrono::duration<double>(Clock::now() - start).count();
        passesPerFlush = count.perFlush();
        state.PauseTiming();
        runs = layoutRuns(host) - runsBefore;
        hits = UIWidget::htmlMeasureHits() - hitsBefore;
        flexRuns = UIWidget::flexLayoutRuns() - flexRunsBefore;
        versionSteps = UIWidget::layoutVersionSteps() - stepsBefore;
        keyReads = UIWidget::flexKeyReads() - readsBefore;
        state.ResumeTiming();
    }
    state.counters["layoutRuns"] = double(runs);
    state.counters["measureHits"] = double(hits);
    state.counters["flexRuns"] = double(flexRuns);
    // Widgets given a new version by one layout (walks up the tree).
    state.counters["versionSteps"] = double(versionSteps);
    // Boxes read for the keys of flex layouts and measures.
    state.counters["keyReads"] = double(keyReads);
    state.counters["ratio"] = total / double(state.iterations()) / baseline;
    state.counters["passes/flush"] = passesPerFlush;
    state.counters["widgets"] = double(countWidgets(host) - 1);
}

// ---- a 2,000-widget page against plain anchors ----

std::string mixedPage()
{
    // 140 sections of 13 widgets (a block with text, two spans with text, a flex
    // row of four items) and a table of 24 rows of 5 cells: about 2,000 widgets.
    std::string html = "<div id=page style=\"width:800px\">";
    for (int i = 0; i < 140; ++i) {
        html += "<div style=\"padding:2px\"><div>Section " + std::to_string(i) + "</div>";
        html += "<span>left</span><span>right</span>";
        html += "<div style=\"display:flex;height:20px\">";
        for (int k = 0; k < 4; ++k)
            html += "<div style=\"width:40px;height:20px;flex-grow:" + std::to_string(k % 2) + "\"></div>";
        html += "</div></div>";
    }
    html += "<table style=\"display:table;width:600px\">";
    for (int r = 0; r < 24; ++r) {
        html += "<tr style=\"display:table-row\">";
        for (int c = 0; c < 5; ++c)
            html += "<td style=\"display:table-cell;height:18px\"></td>";
        html += "</tr>";
    }
    return html + "</table></div>";
}

// The same number of widgets in the same nesting, each hooked to its parent and the
// sibling before it by anchors and placed by the anchor layouts alone. Like a
// layout of the page, every run sets the anchors anew (one layout per container).
double anchoredBaseline(size_t widgets)
{
    const UIWidgetPtr root = g_ui.getRootWidget();
    auto host = std::make_shared<UIWidget>();
    root->addChild(host);
    host->setRect(Rect(0, 0, 800, 600));
    std::vector<UIWidgetPtr> containers{host};
    std::vector<UIWidgetPtr> all;
    auto add = [&all](const UIWidgetPtr& parent, int index) {
        auto w = std::make_shared<UIWidget>();
        w->setId("w" + std::to_string(index));
        parent->addChild(w);
        w->resize(40, 16);
        all.push_back(w);
        return w;
    };
    int section = 0;
    while (all.size() < widgets) {
        const UIWidgetPtr s = add(host, section++);
        containers.push_back(s);
        for (int k = 0; k < 12 && all.size() < widgets; ++k)
            add(s, k);
    }
    auto place = [&] {
        for (const UIWidgetPtr& c : containers)
            c->getLayout()->disableUpdates();
        for (const UIWidgetPtr& w : all) {
            const int index = w->getParent()->getChildIndex(w) - 1;
            w->clearAnchors();
            w->addAnchor(Fw::AnchorLeft, "parent", Fw::AnchorLeft);
            w->addAnchor(Fw::AnchorRight, "parent", Fw::AnchorRight);
            if (index == 0)
                w->addAnchor(Fw::AnchorTop, "parent", Fw::AnchorTop);
            else
                w->addAnchor(Fw::AnchorTop, "w" + std::to_string(index - 1), Fw::AnchorBottom);
        }
        for (const UIWidgetPtr& c : containers) {
            c->getLayout()->enableUpdates();
            c->getLayout()->update();
        }
        g_dispatcher.poll();
    };
    place();
    double total = 0;
    int runs = 0;
    const auto begin = Clock::now();
    do {
        const auto start = Clock::now();
        place();
        total += std::chrono::duration<double>(Clock::now() - start).count();
        ++runs;
    } while (Clock::now() - begin < std::chrono::milliseconds(300) || runs < 3);
    host->destroy();
    g_dispatcher.poll();
    return total / runs;
}

void BM_PageLayoutAgainstAnchors(benchmark::State& state)
{
    environment().write("mixed.html", mixedPage());
    auto host = g_ui.createWidget("UIHTML", g_ui.getRootWidget());
    host->setRect(Rect(0, 0, 1024, 768));
    const uint32_t id = g_html.load("layout", "mixed.html", host);
    drain();
    const UIWidgetPtr pageRoot = g_html.getRootWidget(id);
    if (!pageRoot) {
        state.SkipWithError("the page did not load");
        return;
    }
    const double baseline = anchoredBaseline(countWidgets(host) - 1);
    layoutPage(state, host, pageRoot, baseline);
    g_html.destroy(id);
    host->destroy();
    drain();
}
BENCHMARK(BM_PageLayoutAgainstAnchors)->Unit(benchmark::kMillisecond);

// ---- nested against flat flex ----

constexpr int FlexItems = 64;

std::string flexItems()
{
    std::string items;
    for (int i = 0; i < FlexItems; ++i)
        items += "<div style=\"width:10px;height:10px;flex-grow:1\"></div>";
    return items;
}

std::string flatFlex()
{
    return "<div style=\"display:flex;flex-wrap:wrap;width:640px\">" + flexItems() + "</div>";
}

std::string nestedFlex()
{
    return nestBoxes(
        8,
        [](int depth) {
            return "<div style=\"display:flex;flex-wrap:wrap;width:" + std::to_string(640 - depth * 4) + "px\">";
        },
        flexItems());
}

double flexLayoutSeconds(const std::string& file)
{
    auto host = g_ui.createWidget("UIHTML", g_ui.getRootWidget());
    host->setRect(Rect(0, 0, 1024, 768));
    const uint32_t id = g_html.load("layout", file, host);
    drain();
    const UIWidgetPtr pageRoot = g_html.getRootWidget(id);
    double total = 0;
    int runs = 0;
    const auto begin = Clock::now();
    do {
        const auto start = Clock::now();
        invalidateSubtree(pageRoot);
        drain();
        total += std::chrono::duration<double>(Clock::now() - start).count();
        ++runs;
    } while (Clock::now() - begin < std::chrono::milliseconds(300) || runs < 3);
    g_html.destroy(id);
    host->destroy();
    drain();
    return total / runs;
}

void BM_NestedFlexAgainstFlat(benchmark::State& state)
{
    environment().write("flat.html", flatFlex());
    environment().write("nested.html", nestedFlex());
    const double baseline = flexLayoutSeconds("flat.html");
    auto host = g_ui.createWidget("UIHTML", g_ui.getRootWidget());
    host->setRect(Rect(0, 0, 1024, 768));
    const uint32_t id = g_html.load("layout", "nested.html", host);
    drain();
    const UIWidgetPtr pageRoot = g_html.getRootWidget(id);
    if (!pageRoot) {
        state.SkipWithError("the page did not load");
        return;
    }
    layoutPage(state, host, pageRoot, baseline);
    g_html.destroy(id);
    host->destroy();
    drain();
}
BENCHMARK(BM_NestedFlexAgainstFlat)->Unit(benchmark::kMillisecond);

} // namespace

namespace {

// ---- nested automatic flex boxes against the same boxes of fixed sizes ----

// Boxes nested `depth` deep around a text: rows, columns or both in turn (kind 0,
// 1, 2), of automatic size, or each of a fixed size in pixels.
std::string nestedBoxes(int depth, int kind, bool fixed)
{
    return nestBoxes(
        depth,
        [kind, fixed](int level) {
            const bool column = kind == 1 || (kind == 2 && level % 2 == 1);
            std::string tag = std::string("<div style=\"display:flex;flex-direction:") + (column ? "column" : "row");
            if (fixed)
                tag += ";width:" + std::to_string(600 - level * 4) + "px;height:" + std::to_string(400 - level * 4) + "px";
            return tag + "\">";
        },
        "nested text");
}

// The tests' fixed font (every glyph 8 x 16) as every new widget's font while it
// is held; the font the widgets had before after.
class FixedFont
{
public:
    FixedFont()
    {
        const std::filesystem::path& dir = environment().module.dir();
        m_writeDir = g_resources.getWriteDir();
        g_resources.setWriteDir(dir.string());
        Image(Size(layoutfixtures::FixedFontSheetWidth, layoutfixtures::FixedFontSheetHeight), 4,
              layoutfixtures::fixedFontSheet())
            .savePNG("/fixed8x16.png");
        std::ofstream(dir / "fixed8x16.qxfont") << layoutfixtures::FixedFontDescription;
        m_before = g_fonts.getDefaultWidgetFont();
        if (g_fonts.importFont("/fixed8x16"))
            g_fonts.setDefaultWidgetFont(g_fonts.getFont(layoutfixtures::FixedFontName));
    }
    ~FixedFont()
    {
        g_fonts.setDefaultWidgetFont(m_before);
        if (!m_writeDir.empty())
            g_resources.setWriteDir(m_writeDir);
    }
    FixedFont(const FixedFont&) = delete;
    FixedFont& operator=(const FixedFont&) = delete;

private:
    std::shared_ptr<BitmapFont> m_before;
    std::string m_writeDir;
};

void BM_NestedAutomaticFlexAgainstFixed(benchmark::State& state)
{
    const int depth = static_cast<int>(state.range(0));
    const int kind = static_cast<int>(state.range(1));
    std::optional<FixedFont> font;
    if (state.range(2) != 0)
        font.emplace();
    const std::string name = "boxes" + std::to_string(depth) + "-" + std::to_string(kind);
    environment().write(name + "-fixed.html", nestedBoxes(depth, kind, true));
    environment().write(name + "-auto.html", nestedBoxes(depth, kind, false));
    const double baseline = flexLayoutSeconds(name + "-fixed.html");
    auto host = g_ui.createWidget("UIHTML", g_ui.getRootWidget());
    host->setRect(Rect(0, 0, 1024, 768));
    const uint32_t id = g_html.load("layout", name + "-auto.html", host);
    drain();
    const UIWidgetPtr pageRoot = g_html.getRootWidget(id);
    if (!pageRoot) {
        state.SkipWithError("the page did not load");
        return;
    }
    layoutPage(state, host, pageRoot, baseline);
    state.counters["fixedMs"] = baseline * 1000;
    g_html.destroy(id);
    host->destroy();
    drain();
}
// Depth 8, 16 and 32; rows, columns, mixed; no font, the fixed font. Goal: ratio
// at most 2.
BENCHMARK(BM_NestedAutomaticFlexAgainstFixed)
    ->ArgsProduct({{8, 16, 32}, {0, 1, 2}, {0, 1}})
    ->ArgNames({"depth", "kind", "font"})
    ->Unit(benchmark::kMillisecond);

} // namespace
