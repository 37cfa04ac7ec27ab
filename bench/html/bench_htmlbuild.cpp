// Building pages into widgets. The cascade of a 300-rule sheet onto a 5,000-node
// page against running the same selectors through querySelectorAll alone (goal:
// at most 1.5 times); and g_html.load of a 2,000-element page against creating
// the same widget tree with g_ui.createWidget (goal: at most 3 times). The "ratio"
// counter is the time per iteration divided by the baseline's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "core/eventdispatcher.h"
#include "html/htmlcascade.h"
#include "html/htmlmanager.h"
#include "html/htmlparser.h"
#include "pagebench.h"
#include "ui/uimanager.h"
#include "ui/uiwidget.h"

namespace {

using pagebench::Clock;
using pagebench::countWidgets;

// The page services and the module folder pages are loaded from.
pagebench::PageModule& environment()
{
    static pagebench::PageModule module("html", "bench");
    return module;
}

// ---- the cascade ----

std::string cascadePage()
{
    // 230 panels of 22 nodes (elements and their text): about 5,000 nodes.
    std::string html = "<html><body>";
    for (int i = 0; i < 230; ++i) {
        html += "<div class='panel p" + std::to_string(i % 30) + "' id=p" + std::to_string(i) + "><ul>";
        for (int k = 0; k < 4; ++k)
            html += "<li class='item k" + std::to_string(k) + "'>x<span>y</span></li>";
        html += "</ul><p>t</p><button>b</button></div>";
    }
    return html + "</body></html>";
}

std::string cascadeSheet()
{
    const char* const shapes[] = {".p{}", "#p{}", "div.p{} > ul li.k{}", "li.k{}:hover", "div.p{} span",
                                  ".p{} button:not(:disabled)"};
    std::string css;
    for (int i = 0; i < 300; ++i) {
        std::string selector = shapes[i % 6];
        const std::string number = std::to_string(i % 30);
        for (size_t at; (at = selector.find("{}")) != std::string::npos;)
            selector.replace(at, 2, selector[at - 1] == 'k' ? std::to_string(i % 4) : number);
        css += selector + " { color: #" + std::to_string(100000 + i) + "; margin-left: " + std::to_string(i % 9) +
               "px }\n";
    }
    return css;
}

struct CascadeFixture
{
    HtmlNodePtr root;
    std::vector<HtmlNodePtr> nodes;
    std::vector<UIWidgetPtr> widgets;
    css::StyleSheet sheet;
    std::vector<std::string> selectors; // each rule's selectors joined, as the cascade queries them
};

CascadeFixture& cascadeFixture()
{
    static CascadeFixture fixture = [] {
        environment();
        CascadeFixture f;
        f.root = HtmlParser::parse(cascadePage());
        std::vector<HtmlNodePtr> stack{f.root};
        while (!stack.empty()) {
            HtmlNodePtr node = stack.back();
            stack.pop_back();
            if (node != f.root && (node->isElement() || node->isText())) {
                // A widget per node, as a page build makes them.
                auto widget = std::make_shared<UIWidget>();
                widget->setHtmlNode(node);
                widget->assignHtmlId();
                node->setWidget(widget);
                f.widgets.push_back(widget);
                f.nodes.push_back(node);
            }
            stack.insert(stack.end(), node->children.begin(), node->children.end());
        }
        f.sheet = css::parse(cascadeSheet());
        for (const css::Rule& rule : f.sheet.rules) {
            std::string joined;
            for (const std::string& selector : rule.selectors)
                joined += (joined.empty() ? "" : ",") + selector;
            f.selectors.push_back(joined);
        }
        return f;
    }();
    return fixture;
}

void resetStyles(CascadeFixture& f)
{
    for (const HtmlNodePtr& node : f.nodes) {
        node->styles.clear();
        node->inheritedStyles.clear();
    }
}

void BM_CascadeAgainstQueriesAlone(benchmark::State& state)
{
    CascadeFixture& f = cascadeFixture();
    const double baseline = pagebench::secondsPerRun([&f] {
        for (const std::string& selector : f.selectors)
            benchmark::DoNotOptimize(f.root->querySelectorAll(selector));
    }, std::chrono::milliseconds(300));
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        resetStyles(f);
        state.ResumeTiming();
        const auto start = Clock::now();
        html::applyStyleSheet(f.root, f.sheet);
        total += std::chrono::duration<double>(Clock::now() - start).count();
    }
    state.counters["ratio"] = total / double(state.iterations()) / baseline;
    state.counters["nodes"] = static_cast<double>(f.nodes.size());
    state.counters["rules"] = static_cast<double>(f.sheet.rules.size());
}
BENCHMARK(BM_CascadeAgainstQueriesAlone)->Unit(benchmark::kMillisecond);

// ---- loading a page ----

// 2,000 elements without text: 400 panels of a div holding a p, a span, a b and an hr.
const char* const PageTags[] = {"p", "span", "b", "hr"};

const std::string& loadPage()
{
    static const std::string name = [] {
        std::string html = "<html>";
        for (int i = 0; i < 400; ++i) {
            html += "<div>";
            for (const char* tag : PageTags)
                html += std::string("<") + tag + (std::string(tag) == "hr" ? ">" : "></" + std::string(tag) + ">");
            html += "</div>";
        }
        std::ofstream(environment().moduleDir() / "page.html") << html << "</html>";
        return std::string("page.html");
    }();
    return name;
}

void BM_LoadPageAgainstCreateWidget(benchmark::State& state)
{
    environment();
    const std::string& page = loadPage();
    const UIWidgetPtr root = g_ui.getRootWidget();

    // The same tree through the toolkit: each page element's style is UIHTML, but
    // for "hr", which has its own. Only the creation is timed, as below.
    double baselineTotal = 0;
    int baselineRuns = 0;
    const auto baselineStart = Clock::now();
    while (Clock::now() - baselineStart < std::chrono::milliseconds(300) || baselineRuns < 3) {
        auto host = g_ui.createWidget("UIHTML", root);
        const auto start = Clock::now();
        for (int i = 0; i < 400; ++i) {
            auto div = g_ui.createWidget("UIHTML", host);
            for (const char* tag : PageTags)
                g_ui.createWidget(std::string(tag) == "hr" ? "HorizontalSeparator" : "UIHTML", div);
        }
        baselineTotal += std::chrono::duration<double>(Clock::now() - start).count();
        ++baselineRuns;
        host->destroy();
        g_dispatcher.poll();
    }
    const double baseline = baselineTotal / baselineRuns;

    size_t widgets = 0;
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto host = g_ui.createWidget("UIHTML", root);
        state.ResumeTiming();
        const auto start = Clock::now();
        const uint32_t id = g_html.load("bench", page, host);
        total += std::chrono::duration<double>(Clock::now() - start).count();
        state.PauseTiming();
        widgets = countWidgets(host) - 1;
        g_html.destroy(id);
        host->destroy();
        while (UIWidget::pendingHtmlUpdates() > 0)
            UIWidget::flushHtmlUpdates();
        g_dispatcher.poll();
        state.ResumeTiming();
    }
    state.counters["ratio"] = total / double(state.iterations()) / baseline;
    state.counters["widgets"] = static_cast<double>(widgets);
    if (widgets != 2000)
        state.SkipWithError("the page did not build 2,000 widgets");
}
BENCHMARK(BM_LoadPageAgainstCreateWidget)->Unit(benchmark::kMillisecond);

} // namespace
