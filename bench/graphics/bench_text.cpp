// Text of 10,000 words: glyph layout (plain and centred), wrapping to a 400-pixel
// column, and turning the wrapped text into one coords buffer.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "../benchfont.h"
#include "graphics/bitmapfont.h"
#include "graphics/coordsbuffer.h"
#include "graphics/texture.h"

namespace {

constexpr int WordCount = 10000;

const std::shared_ptr<BitmapFont>& font()
{
    static const auto f = benchfont::proportionalFont("bench");
    return f;
}

// Built once from a fixed seed and shared by all the text benchmarks. At 5.5 letters a word on
// average, plus the spaces, it comes to about 65,000 bytes.
const std::string& words()
{
    static const std::string text = [] {
        std::mt19937 rng(42);
        // Both ends are included: words have 2 to 9 letters.
        std::uniform_int_distribution<int> length(2, 9), letter('a', 'z');
        std::string t;
        for (int w = 0; w < WordCount; ++w) {
            // The space goes before every word but the first, so the text has no trailing space.
            if (w)
                t += ' ';
            // The length is drawn once, in the initialiser; the loop then counts it down.
            for (int i = length(rng); i > 0; --i)
                t += static_cast<char>(letter(rng));
        }
        return t;
    }();
    return text;
}

void BM_LayoutGlyphs(benchmark::State& state)
{
    const std::string& text = words();
    // positions and box outlive the iterations, so the vector's storage can be reused instead of
    // being allocated for each layout.
    std::vector<Point> positions;
    Size box;
    for (auto _ : state) {
        font()->layoutGlyphs(text, static_cast<int>(state.range(0)), positions, &box);
        benchmark::DoNotOptimize(box);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
// The argument arrives as state.range(0) and selects the alignment, giving one run for each.
BENCHMARK(BM_LayoutGlyphs)->Arg(Fw::AlignTopLeft)->Arg(Fw::AlignCenter)->Unit(benchmark::kMicrosecond);

void BM_WrapText(benchmark::State& state)
{
    const std::string& text = words();
    for (auto _ : state) {
        std::string wrapped = font()->wrapText(text, 400);
        benchmark::DoNotOptimize(wrapped);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_WrapText)->Unit(benchmark::kMicrosecond);

void BM_FillTextCoords(benchmark::State& state)
{
    // Wrapping and layout happen before the loop, so only filling the buffer is timed. The
    // positions must come from this wrapped text, not from words(), because they are passed on
    // together with it.
    const std::string text = font()->wrapText(words(), 400);
    std::vector<Point> positions;
    Size box;
    font()->layoutGlyphs(text, Fw::AlignTopLeft, positions, &box);
    // The target rectangle starts at the origin and has exactly the size of the laid-out text.
    const Rect rect(0, 0, box.width(), box.height());
    CoordsBuffer coords;
    for (auto _ : state) {
        font()->fillTextCoords(coords, text, box, Fw::AlignTopLeft, rect, positions);
        benchmark::DoNotOptimize(coords.getVertexCount());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_FillTextCoords)->Unit(benchmark::kMicrosecond);

} // namespace
