// Colour parses per second for the notations styles and data files use most.
#include <sstream>
#include <string>

#include <benchmark/benchmark.h>

#include "core/color.h"
#include "core/stdext/cast.h"

namespace {

// The Color is made once outside the loop, so a pass costs the cast alone. The result goes to
// DoNotOptimize along with the colour, which keeps the work alive for a text that fails to parse
// too.
void parseWithCast(benchmark::State& state, const char* text)
{
    Color color;
    for (auto _ : state) {
        const bool ok = stdext::try_cast(text, color);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(color);
    }
    state.SetItemsProcessed(state.iterations());
}

// Builds a new stream from the text on every pass, so the figure includes the stream's
// construction and its copy of the text. Compare it with the parseWithCast entry of the same name,
// such as hex6, to see what the stream route adds.
void parseWithStream(benchmark::State& state, const char* text)
{
    for (auto _ : state) {
        std::istringstream in(text);
        Color color;
        in >> color;
        benchmark::DoNotOptimize(color);
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK_CAPTURE(parseWithCast, hex6, "#ff8800");
BENCHMARK_CAPTURE(parseWithCast, hex8, "#ff880080");
BENCHMARK_CAPTURE(parseWithCast, rgb, "rgb(255,136,0)");
BENCHMARK_CAPTURE(parseWithCast, rgbaBlanks, "rgba(255, 136, 0, 0.5)");
BENCHMARK_CAPTURE(parseWithCast, hsl, "hsl(32,100%,50%)");
BENCHMARK_CAPTURE(parseWithCast, frameworkName, "darkRed");
BENCHMARK_CAPTURE(parseWithCast, cssName, "cornflowerblue");
BENCHMARK_CAPTURE(parseWithCast, refused, "notacolour");
BENCHMARK_CAPTURE(parseWithStream, hex6, "#ff8800");
BENCHMARK_CAPTURE(parseWithStream, rgb, "rgb(255,136,0)");
BENCHMARK_CAPTURE(parseWithStream, cssName, "cornflowerblue");

} // namespace
