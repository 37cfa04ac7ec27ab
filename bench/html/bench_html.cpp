// Parsing a 1 MB page and a 200 KB style sheet, each measured against memchr
// scanning the same text for "<" or "{"; and node queries on a 5,000-node page
// against a brute-force matcher that tests every node. The "ratio" counter is the
// time per iteration divided by the baseline's.
#include <chrono>
#include <cstring>
#include <random>
#include <string>

#include <benchmark/benchmark.h>

#include "html/cssmatcher.h"
#include "html/cssparser.h"
#include "html/htmlparser.h"
#include "pagebench.h"

namespace {

using pagebench::Clock;

// Whole panels are added until the target is reached, so the page ends up longer than targetBytes
// by less than one panel plus the closing tags. The fixed seed makes the text repeatable.
std::string generatedPage(size_t targetBytes)
{
    std::mt19937 random(7);
    std::string html = "<!DOCTYPE html><html><head><title>Bench</title></head><body>";
    int id = 0;
    while (html.size() < targetBytes) {
        // The markup mixes quoted and unquoted attribute values, so the parser meets both forms.
        html += "<div class='panel row-" + std::to_string(random() % 10) + "' id=p" + std::to_string(id++) + ">";
        html += "<ul class=list>";
        for (int i = 0; i < 4; ++i)
            html += "<li class='item' data-index=" + std::to_string(i) + ">Item &amp; text {{ value" +
                    std::to_string(i) + " }}</li>";
        html += "</ul><p>Some paragraph text with <b>bold</b> and <i>italic</i> words.</p><br></div>\n";
    }
    return html + "</body></html>";
}

std::string generatedSheet(size_t targetBytes)
{
    std::mt19937 random(11);
    std::string css;
    int rule = 0;
    while (css.size() < targetBytes) {
        // Each rule packs in harder syntax: a comment, a selector list, pseudo-classes with
        // arguments, a custom property, and a semicolon inside a quoted url that does not end the
        // declaration. The colour runs from 100000 to 899999, so it always has six digits.
        css += "/* rule " + std::to_string(rule) + " */\n.panel-" + std::to_string(rule) + " > li:nth-child(2n+1):hover, #id" +
               std::to_string(rule) + " .item:not(:disabled) {\n  color: #" + std::to_string(100000 + random() % 800000) +
               ";\n  margin: 2px 4px;\n  background: url('img/a;b.png') no-repeat !important;\n  --accent: red;\n}\n";
        // The counter is raised first, so the first nested block follows rules 0 to 19 and is
        // named .m20.
        if (++rule % 20 == 0)
            css += "@media screen { .m" + std::to_string(rule) + " { width: 10px } }\n";
    }
    return css;
}

size_t memchrCount(const std::string& text, char wanted)
{
    size_t count = 0;
    const char* at = text.data();
    const char* const end = text.data() + text.size();
    // The search resumes one past each hit. When the hit was the last byte, or the text is empty,
    // the remaining length is 0 and memchr returns null, which ends the loop.
    while ((at = static_cast<const char*>(std::memchr(at, wanted, static_cast<size_t>(end - at))))) {
        ++count;
        ++at;
    }
    return count;
}

// The baselines run for 200 ms each.
template<typename F>
double secondsPerRun(F run)
{
    return pagebench::secondsPerRun(run, std::chrono::milliseconds(200));
}

// Runs body under the benchmark loop and reports its time against the baseline's.
template<typename Body>
void measureAgainst(benchmark::State& state, double baselineSeconds, Body body)
{
    // One clock reading spans the whole loop, so body must hold nothing that should stay untimed.
    const auto start = Clock::now();
    for (auto _ : state)
        body();
    // The iteration count is read after the loop, when it is final. A run of 6 ms against a
    // baseline of 2 ms gives a ratio of 3.
    const double perRun = std::chrono::duration<double>(Clock::now() - start).count() / double(state.iterations());
    state.counters["ratio"] = perRun / baselineSeconds;
}

void parsePage(benchmark::State& state)
{
    const std::string html = generatedPage(1 << 20);
    // The baseline is measured before the benchmark loop starts, so its 200 ms are not part of the
    // reported time.
    const double baseline = secondsPerRun([&html] { benchmark::DoNotOptimize(memchrCount(html, '<')); });
    // The returned tree is dropped inside the body, so releasing it is timed along with the parse.
    measureAgainst(state, baseline, [&html] { benchmark::DoNotOptimize(HtmlParser::parse(html)); });
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(html.size()));
}

void parseSheet(benchmark::State& state)
{
    const std::string css = generatedSheet(200 << 10);
    const double baseline = secondsPerRun([&css] { benchmark::DoNotOptimize(memchrCount(css, '{')); });
    // A name before :: is looked up only among namespaces and types, so css::parse still finds the
    // namespace although a local string is called css.
    measureAgainst(state, baseline, [&css] { benchmark::DoNotOptimize(css::parse(css)); });
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(css.size()));
}

// Every node of the subtree tested with the chain: no index, no remembered answers.
std::vector<HtmlNodePtr> bruteForce(const HtmlNodePtr& root, const std::string& selector)
{
    std::vector<HtmlNodePtr> out;
    // The selector is parsed once per call, inside the timed baseline, and then tested against
    // every node.
    const css::SelectorChain chain = css::parseSelectorChain(selector);
    std::vector<HtmlNodePtr> stack{root};
    while (!stack.empty()) {
        // The pointer is copied before pop_back destroys the stack's own element.
        HtmlNodePtr node = stack.back();
        stack.pop_back();
        // The root itself is left out, as only its descendants are to be counted against
        // querySelectorAll.
        if (node != root && css::matchChain(node.get(), chain, 0))
            out.push_back(node);
        // Children are taken from the end of the stack, so matches come out last child first
        // rather than in document order. That is enough for query, which compares only the number
        // of results.
        stack.insert(stack.end(), node->children.begin(), node->children.end());
    }
    return out;
}

const HtmlNodePtr& queryPage()
{
    // About 5,000 nodes: elements and their text.
    static const HtmlNodePtr page = [] {
        // The page is parsed once and shared by all the query benchmarks. Each of the 180 panels
        // has four items, one for each class k0 to k3.
        std::string html = "<html><body>";
        for (int i = 0; i < 180; ++i) {
            html += "<div class=panel id=p" + std::to_string(i) + "><ul>";
            for (int k = 0; k < 4; ++k)
                html += "<li class='item k" + std::to_string(k) + "'>x<span>y</span></li>";
            html += "</ul><p>t</p></div>";
        }
        return HtmlParser::parse(html + "</body></html>");
    }();
    return page;
}

void query(benchmark::State& state, const std::string& selector)
{
    const HtmlNodePtr& page = queryPage();
    // Checked before any timing, so a fast but wrong result is reported as an error. It also means
    // that the selector has already been queried once when the loop starts.
    if (page->querySelectorAll(selector).size() != bruteForce(page, selector).size())
        state.SkipWithError("query and brute force disagree");
    const double baseline = secondsPerRun([&page, &selector] { benchmark::DoNotOptimize(bruteForce(page, selector)); });
    measureAgainst(state, baseline, [&page, &selector] { benchmark::DoNotOptimize(page->querySelectorAll(selector)); });
}

BENCHMARK(parsePage)->Unit(benchmark::kMillisecond);
BENCHMARK(parseSheet)->Unit(benchmark::kMillisecond);
// The selectors differ in how much they match: "#p90" finds 1 node, ".k2" 180, and "span" and the
// chain 720 each (180 panels of 4 items).
BENCHMARK_CAPTURE(query, id, std::string("#p90"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(query, className, std::string(".k2"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(query, tag, std::string("span"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(query, threeStepChain, std::string("div.panel > ul li.item"))->Unit(benchmark::kMicrosecond);

} // namespace
