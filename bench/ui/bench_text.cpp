// Widget text: updateText of 10 KB with wrapping against wrapText and layoutGlyphs
// called directly (goal: at most 1.2 times), a cached drawText against one direct
// pool add of the same buffer (goal: about 1 time), and setColoredText of a line of
// 200 coloured spans against one find pass over the same bytes.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "../benchfont.h"
#include "core/eventdispatcher.h"
#include "graphics/bitmapfont.h"
#include "graphics/coordsbuffer.h"
#include "graphics/drawpool.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/textdraw.h"
#include "graphics/texture.h"
#include "ui/uiwidget.h"

namespace {

// The font is built on the first call and kept in a function-local static, so the widget
// benchmarks and the direct ones measure the very same glyphs. Later calls cost only the check of
// the static.
const std::shared_ptr<BitmapFont>& font()
{
    static const auto f = benchfont::proportionalFont("bench-ui");
    return f;
}

// The fixed seed gives the same text on each run with the same standard library, and both wrapping
// benchmarks read this one string. Words have 2 to 9 letters and the size is tested before each
// word, so the result is 10,240 to 10,249 bytes: at worst 10,239 plus a blank and 9 letters. It
// holds no line break, so breaks come from wrapping alone.
const std::string& tenKilobytes()
{
    static const std::string text = [] {
        std::mt19937 rng(7);
        std::uniform_int_distribution<int> length(2, 9), letter('a', 'z');
        std::string t;
        while (t.size() < 10 * 1024) {
            if (!t.empty())
                t += ' ';
            for (int i = length(rng); i > 0; --i)
                t += static_cast<char>(letter(rng));
        }
        return t;
    }();
    return text;
}

// The library may call a benchmark function several times while it settles the iteration count,
// and several benchmarks share this set-up. The flag keeps later calls from initialising the
// dispatcher again or replacing the pool. It must run before recordFrame, which uses the LIGHT
// pool.
void setUp()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    g_dispatcher.init();
    g_drawPools.setPool(DrawPoolType::LIGHT, std::make_unique<DrawPool>(DrawPoolType::LIGHT));
}

void BM_WidgetUpdateTextWrapped(benchmark::State& state)
{
    setUp();
    auto w = std::make_shared<UIWidget>();
    w->setRect(Rect(0, 0, 400, 2000));
    w->setFontPtr(font());
    w->setTextAlign(Fw::AlignTopLeft);
    w->setTextWrap(true);
    w->setText(tenKilobytes());
    // The text is already set, so only the repeated update is timed. The width of 400 must stay
    // equal to the one given to wrapText in BM_FontWrapAndLayout, or the two would break lines at
    // different places.
    for (auto _ : state)
        w->updateText();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * tenKilobytes().size()));
    g_dispatcher.poll();
}
BENCHMARK(BM_WidgetUpdateTextWrapped)->Unit(benchmark::kMicrosecond);

void BM_FontWrapAndLayout(benchmark::State& state)
{
    std::vector<Point> positions;
    Size box;
    for (auto _ : state) {
        // The wrapped string is built anew in each iteration and is part of the cost, while the
        // positions vector lives outside the loop and can reuse its storage.
        const std::string wrapped = font()->wrapText(tenKilobytes(), 400);
        font()->layoutGlyphs(wrapped, Fw::AlignTopLeft, positions, &box);
        benchmark::DoNotOptimize(box);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * tenKilobytes().size()));
}
BENCHMARK(BM_FontWrapAndLayout)->Unit(benchmark::kMicrosecond);

// Each recording is followed by takeFrame, so one iteration is one whole frame. The lambdas passed
// in become a std::function at each call, a cost the cached and the direct benchmark bear alike.
void recordFrame(const std::function<void()>& draw)
{
    g_drawPools.preDraw(DrawPoolType::LIGHT, draw);
    g_drawPools.get(DrawPoolType::LIGHT)->takeFrame();
}

const std::string Line = "The quick brown fox jumps over the lazy dog, twice over.";

void BM_WidgetDrawTextCached(benchmark::State& state)
{
    setUp();
    auto w = std::make_shared<UIWidget>();
    w->setRect(Rect(0, 0, 400, 20));
    w->setFontPtr(font());
    w->setText(Line);
    const Rect rect = w->getRect();
    // One frame is drawn before timing starts, so the work of a first drawText stays out of the
    // result.
    recordFrame([&] { w->drawText(rect); });
    for (auto _ : state)
        recordFrame([&] { w->drawText(rect); });
    g_dispatcher.poll();
}
BENCHMARK(BM_WidgetDrawTextCached);

void BM_DirectBufferAdd(benchmark::State& state)
{
    setUp();
    std::vector<Point> positions;
    Size box;
    font()->layoutGlyphs(Line, Fw::AlignCenter, positions, &box);
    auto coords = std::make_shared<CoordsBuffer>();
    // Layout and coordinates are made once, for the same line and the same 400 x 20 rectangle as
    // the widget's; the loop then adds the finished buffer only.
    font()->fillTextCoords(*coords, Line, box, Fw::AlignCenter, Rect(0, 0, 400, 20), positions);
    for (auto _ : state)
        recordFrame([&] { textdraw::addCoords(font()->getTexture(), nullptr, coords, Color::white); });
}
BENCHMARK(BM_DirectBufferAdd);

const std::string& colouredLine()
{
    static const std::string text = [] {
        std::string t;
        // Even spans are green and odd ones red, so neighbours never share a colour: i = 0 gives
        // "plain {span0, #00ff00} " and i = 1 gives "plain {span1, #ff0000} ". The 200 pieces come
        // to 4,890 bytes.
        for (int i = 0; i < 200; ++i)
            t += "plain " + std::string("{span") + std::to_string(i) + ", #" + (i % 2 ? "ff0000" : "00ff00") + "} ";
        return t;
    }();
    return text;
}

void BM_SetColoredText200Spans(benchmark::State& state)
{
    setUp();
    auto w = std::make_shared<UIWidget>();
    w->setRect(Rect(0, 0, 10000, 20));
    w->setFontPtr(font());
    // One widget receives the same line again and again, so this times replacing a text, not
    // filling a new widget.
    for (auto _ : state)
        w->setColoredText(colouredLine(), true);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * colouredLine().size()));
    g_dispatcher.poll();
}
BENCHMARK(BM_SetColoredText200Spans)->Unit(benchmark::kMicrosecond);

void BM_FindPassOverTheSameBytes(benchmark::State& state)
{
    const std::string& text = colouredLine();
    for (auto _ : state) {
        size_t count = 0;
        // Searching on from p + 1 steps past the brace just found; starting at p would find it
        // forever. The count ends at 200, one per span.
        for (size_t p = text.find('{'); p != std::string::npos; p = text.find('{', p + 1))
            ++count;
        // Without a use of the count the compiler could drop the whole scan.
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * colouredLine().size()));
}
BENCHMARK(BM_FindPassOverTheSameBytes)->Unit(benchmark::kMicrosecond);

} // namespace
