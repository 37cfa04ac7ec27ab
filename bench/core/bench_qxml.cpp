/*
 * Measures how fast QXML text is parsed into a document and how fast a document is written back to
 * text. Both benchmarks work on one generated sample, which is built on first use and kept for the
 * rest of the process. Parsing reads that sample anew on every pass, while emitting parses it once
 * before the timed loop and then writes the same document repeatedly. Throughput is based on the
 * input size for parsing and on the output size for emitting, so the two rates do not share a byte
 * count.
 */
#include <benchmark/benchmark.h>

#include <sstream>

#include <fmt/format.h>

#include "core/qxmldocument.h"

namespace {

// About 5 MB shaped like interface and settings files: top-level sections holding
// widgets with properties, nested children, inline lists, blocks, comments and
// variables.
const std::string& sampleDocument()
{
    static const std::string text = [] {
        std::string out;
        out.reserve(5500000);
        out += "&accent: \"#3080ff\"\n";
        // The size is tested only between sections, so the text ends on a complete section a
        // little past 5,242,880 bytes; the reserve above leaves room for that overshoot.
        for (int section = 0; out.size() < 5 * 1024 * 1024; ++section) {
            out += fmt::format("// section {}\nSection{}:\n", section, section);
            for (int w = 0; w < 20; ++w) {
                // For section 2 and w 3 this gives Widget3 with id widget_2_3, size 103 23,
                // margin-top 3 and the handler call handle(2, 3). The doubled escapes put
                // backslash-quote pairs into the text, so the parser has to unescape them.
                out += fmt::format("  Widget{} < Panel:\n"
                                   "    id: widget_{}_{}\n"
                                   "    size: {} {}\n"
                                   "    margin-top: {}\n"
                                   "    color: $accent\n"
                                   "    text: \"Label \\\"{}\\\" of {}\"\n"
                                   "    anchors: [top, left, right]\n"
                                   "    @onClick: modules.game.handle({}, {})\n"
                                   "    Button:\n"
                                   "      id: ok\n"
                                   "      visible: true\n"
                                   "      icon-clip: 0 0 32 32\n",
                                   w, section, w, 100 + w, 20 + w, w % 7, w, section, section, w);
                // True for 4 of the 20 widgets (0, 5, 10, 15); the list below goes to 5 (0, 4, 8,
                // 12, 16), and widget 0 gets both.
                if (w % 5 == 0)
                    out += "    tooltip: |\n      First line of help\n      Second line of help\n\n";
                if (w % 4 == 0)
                    out += "    items:\n      - one\n      - two: 2\n      - ~\n";
            }
        }
        return out;
    }();
    return text;
}

void BM_QXMLParse(benchmark::State& state)
{
    const std::string& text = sampleDocument();
    for (auto _ : state) {
        // Parsing consumes the stream, so each pass needs a new one; its copy of the text is part
        // of the measured time.
        std::istringstream in(text);
        QXMLDocumentPtr doc = QXMLDocument::parse(in, "bench.qxml");
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_QXMLParse)->Unit(benchmark::kMillisecond);

void BM_QXMLEmit(benchmark::State& state)
{
    std::istringstream in(sampleDocument());
    const QXMLDocumentPtr doc = QXMLDocument::parse(in, "bench.qxml");
    size_t bytes = 0;
    for (auto _ : state) {
        std::string out = doc->emit();
        // Holds the size of the latest output, which the totals after the loop multiply by the
        // number of passes.
        bytes = out.size();
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
    state.counters["output_MB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
}
BENCHMARK(BM_QXMLEmit)->Unit(benchmark::kMillisecond);

} // namespace
