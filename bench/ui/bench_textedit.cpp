// The text editor's layout per keystroke on a 10 KB text (one byte typed at the
// end, then erased: two layouts) against BitmapFont::layoutGlyphs of that text
// alone, twice (goal: at most 2 times).
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "../benchfont.h"
#include "core/eventdispatcher.h"
#include "graphics/bitmapfont.h"
#include "graphics/drawpool.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/texture.h"
#include "ui/uitextedit.h"

namespace {

// Built once, on the first call, and shared by both benchmarks of this file, so they lay out with
// the same glyphs.
const std::shared_ptr<BitmapFont>& editFont()
{
    static const auto f = benchfont::proportionalFont("bench-edit");
    return f;
}

// 10 KB of words in lines of about 60 bytes.
const std::string& tenKilobyteLines()
{
    static const std::string text = [] {
        std::mt19937 rng(11);
        std::uniform_int_distribution<int> length(2, 9), letter('a', 'z');
        std::string t;
        size_t lineStart = 0;
        while (t.size() < 10 * 1024) {
            // The length is tested before a word is added, so a finished line has 61 to 70 bytes:
            // at most 60, then a blank and 9 letters. The first word of the text gets no
            // separator.
            if (t.size() - lineStart > 60) {
                t += '\n';
                // Taken after the break is appended, so the break does not count towards the new
                // line's length.
                lineStart = t.size();
            } else if (!t.empty()) {
                t += ' ';
            }
            for (int i = length(rng); i > 0; --i)
                t += static_cast<char>(letter(rng));
        }
        return t;
    }();
    return text;
}

void BM_TextEditKeystroke10KB(benchmark::State& state)
{
    g_dispatcher.init();
    auto edit = std::make_shared<UITextEdit>();
    edit->setFontPtr(editFont());
    edit->setRect(Rect(0, 0, 500, 300));
    // Multi-line mode is switched on before the text, which contains line breaks, is set.
    edit->setMultiline(true);
    edit->setText(tenKilobyteLines());
    edit->setCursorPos(-1);
    for (auto _ : state) {
        // The byte added here is erased by the next call, so the text has its starting length
        // again after each iteration and the cost does not grow with the iteration count.
        edit->appendText("x");
        edit->removeCharacter(false);
    }
    // Two items per iteration, one for each edit, so the item rate compares directly with the two
    // plain layouts of BM_LayoutGlyphsOnly10KB.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 2));
    g_dispatcher.poll();
}
BENCHMARK(BM_TextEditKeystroke10KB)->Unit(benchmark::kMicrosecond);

void BM_LayoutGlyphsOnly10KB(benchmark::State& state)
{
    std::vector<Point> positions;
    Size box;
    for (auto _ : state) {
        // Laid out twice to match the two edits of a keystroke iteration. The positions vector is
        // kept across calls so its storage can be reused.
        editFont()->layoutGlyphs(tenKilobyteLines(), Fw::AlignTopLeft, positions, &box);
        editFont()->layoutGlyphs(tenKilobyteLines(), Fw::AlignTopLeft, positions, &box);
        benchmark::DoNotOptimize(box);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 2));
}
BENCHMARK(BM_LayoutGlyphsOnly10KB)->Unit(benchmark::kMicrosecond);

} // namespace
