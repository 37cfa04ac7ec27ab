// Game widgets: the foreground pool with 300 item widgets showing counts and
// durations against recording the same frame buffers, frames and texts directly
// (goal: at most 2 times; allocations per steady frame reported); the light map of
// 33 x 25 tiles with 100 sources against a hand-written loop over the same cells
// and sources (goal: at most 1.2 times), and an unchanged frame against a
// recompute (goal: at most 0.02).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "../../tests/support/fixedfont.h"
#include "allocationcounter.h"
#include "core/eventdispatcher.h"
#include "game/map/lightview.h"
#include "game/session/gameconfig.h"
#include "game/things/thingtypemanager.h"
#include "game/widgets/uiitem.h"
#include "graphics/bitmapfont.h"
#include "graphics/drawpool.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/texture.h"


namespace {

// One font for all callers, made on the first call, so the widgets and the loop by hand measure
// and draw text with the same glyphs.
std::shared_ptr<BitmapFont> fixedFont()
{
    static const auto font = testsupport::makeFixedFont("fixed", false);
    return font;
}

void setUp()
{
    // Benchmarks of other files may run in between (interleaved runs) and take the
    // pools and thing types down: they are put back on every call.
    g_dispatcher.init();
    // A pool that is already there is kept.
    for (const DrawPoolType type : {DrawPoolType::FOREGROUND, DrawPoolType::LIGHT})
        if (!g_drawPools.get(type))
            g_drawPools.setPool(type, std::make_unique<DrawPool>(type));
    const auto& items = g_things.getThingTypes(ThingCategoryItem);
    // Type 2 with the stackable flag is the mark that the types are still those made below. The
    // size is tested first, as the list may be too short to index.
    if (items.size() > 2 && items[2]->hasFlag(ThingFlagStackable))
        return;
    g_things.init();
    auto& fresh = g_things.getThingTypes(ThingCategoryItem);
    // Ids 0 and 1 get the null type; only id 2 is a real entry, and it is the one makeItems uses.
    fresh.resize(3, g_things.getNullThingType());
    auto stackable = std::make_shared<ThingType>();
    stackable->setFlag(ThingFlagStackable, true);
    fresh[2] = stackable;
}

// Records one frame into the pool and takes it out, so frames do not pile up. Callers that count
// allocations build the std::function once before their loop; a lambda passed directly is
// converted on each call.
void record(DrawPoolType type, const std::function<void()>& draw)
{
    g_drawPools.preDraw(type, draw);
    g_drawPools.get(type)->takeFrame();
}

constexpr int ItemCount = 300;

struct Items
{
    UIWidgetPtr root;
    std::vector<UIItemPtr> items;
};

// A grid of 30 columns and 10 rows with a step of 40 pixels. The last widget is at (1160, 360),
// well inside the root.
Items makeItems()
{
    Items set;
    set.root = std::make_shared<UIWidget>();
    set.root->setRect(Rect(0, 0, 1280, 1024));
    for (int i = 0; i < ItemCount; ++i) {
        auto item = std::make_shared<UIItem>();
        set.root->addChild(item);
        item->setRect(Rect((i % 30) * 40, (i / 30) * 40, 34, 34));
        item->setFontPtr(fixedFont());
        // Comes before the count and the duration, which belong to the item set here.
        item->setItemId(2);
        // From 1500 to 1799, so each count is shown with a thousands separator.
        item->setItemCount(1500 + i);
        item->setShowDuration(true);
        // 3599 seconds is 59 minutes and 59 seconds, the text "59m59" that the loop by hand draws.
        item->getItem()->setDurationTime(3599);
        set.items.push_back(item);
    }
    // Events queued while the widgets were built run here and not in the first frames.
    g_dispatcher.poll();
    return set;
}

void BM_ItemWidgetsForeground(benchmark::State& state)
{
    setUp();
    Items set = makeItems();
    const std::function<void()> draw = [&] { set.root->draw(set.root->getRect(), DrawPoolType::FOREGROUND); };
    // Unmeasured frames first, so that growing buffers do not show up in the allocations per
    // frame.
    for (int i = 0; i < 3; ++i)
        record(DrawPoolType::FOREGROUND, draw);
    uint64_t allocations = 0;
    for (auto _ : state) {
        // The counter is read around the frame only, so allocations of the benchmark loop itself
        // stay out. The sum is divided by the iterations at the end.
        const uint64_t before = benchalloc::count();
        record(DrawPoolType::FOREGROUND, draw);
        allocations += benchalloc::count() - before;
    }
    state.counters["allocs/frame"] = benchmark::Counter(static_cast<double>(allocations) / state.iterations());
    set.root->destroy();
}
BENCHMARK(BM_ItemWidgetsForeground)->Unit(benchmark::kMicrosecond);

// The same frame buffers, item frames and texts recorded straight into the pool.
void BM_ItemWidgetsByHand(benchmark::State& state)
{
    setUp();
    Items set = makeItems();
    // The count texts are made before the loop, so the frames by hand do not pay for formatting.
    // The rest needs no padding with zeros, as it lies between 500 and 799: 1500 becomes "1,500".
    std::vector<std::pair<Rect, std::string>> counts;
    for (const auto& item : set.items)
        counts.emplace_back(item->getRect(), std::to_string(item->getItemCount() / 1000) + "," +
                                                 std::to_string(item->getItemCount() % 1000));
    const BitmapFont& font = *fixedFont();
    const Color grey(191, 191, 191);
    const std::function<void()> draw = [&] {
        for (size_t i = 0; i < set.items.size(); ++i) {
            const auto& item = set.items[i];
            // The item is drawn into a buffer of 32 x 32, which is then released onto the 34 x 34
            // rectangle of the widget. The texts come after the release because their rectangles
            // are in root coordinates and not in those of the buffer.
            g_drawPools.bindFrameBuffer(Size(32, 32));
            item->getItem()->drawFrame(0, Point(0, 0), Color::white, true, false, nullptr);
            g_drawPools.releaseFrameBuffer(counts[i].first);
            font.drawText(counts[i].second, counts[i].first, grey, Fw::AlignBottomRight);
            font.drawText("59m59", counts[i].first, Color::white, Fw::AlignBottomLeft);
        }
    };
    for (int i = 0; i < 3; ++i)
        record(DrawPoolType::FOREGROUND, draw);
    uint64_t allocations = 0;
    for (auto _ : state) {
        const uint64_t before = benchalloc::count();
        record(DrawPoolType::FOREGROUND, draw);
        allocations += benchalloc::count() - before;
    }
    state.counters["allocs/frame"] = benchmark::Counter(static_cast<double>(allocations) / state.iterations());
    set.root->destroy();
}
BENCHMARK(BM_ItemWidgetsByHand)->Unit(benchmark::kMicrosecond);

// ---- the light map ----

constexpr int LightWidth = 33;
constexpr int LightHeight = 25;
constexpr int Tile = 32;

// Fixed arithmetic instead of random numbers, so each light benchmark gets the same sources.
// Intensities run from 2 to 6 and colors from 1 to 215. Source 99 is at (495, 447) with intensity
// 6 and color 49.
std::vector<LightView::Source> lightSources()
{
    std::vector<LightView::Source> sources;
    for (int k = 0; k < 100; ++k)
        sources.push_back({Point((k * 37) % (LightWidth * Tile), (k * 53) % (LightHeight * Tile)),
                           Light{static_cast<uint8_t>(2 + k % 5), static_cast<uint8_t>(1 + (k * 7) % 215)}});
    return sources;
}

// One light frame: a new source list, then the map; the corner moves when asked
// so that every frame is recomputed.
void lightFrame(LightView& light, const std::vector<LightView::Source>& sources, int corner)
{
    // The list is rebuilt even when nothing has changed, so the unchanged case also pays for
    // clearing and adding 100 sources.
    record(DrawPoolType::LIGHT, [&] {
        light.clear();
        for (const auto& s : sources)
            light.addLightSource(s.pos, s.light);
        light.draw(Rect(0, 0, LightWidth * Tile, LightHeight * Tile), Rect(corner, 0, LightWidth * Tile, LightHeight * Tile));
    });
}

std::shared_ptr<LightView> makeLight()
{
    auto light = std::make_shared<LightView>();
    light->setDark(true);
    light->setGlobalLight(Color(40, 40, 60));
    light->resize(Size(LightWidth, LightHeight), Tile);
    return light;
}

void BM_LightMapRecompute(benchmark::State& state)
{
    setUp();
    const auto light = makeLight();
    const auto sources = lightSources();
    int corner = 0;
    // The corner alternates between 1 and 0, so no frame has the same source rectangle as the one
    // before.
    for (auto _ : state)
        lightFrame(*light, sources, ++corner % 2);
    // A number below the iteration count would mean that some frames reused the earlier map.
    state.counters["computes"] = static_cast<double>(light->getComputeCount());
}
BENCHMARK(BM_LightMapRecompute)->Unit(benchmark::kMicrosecond);

void BM_LightMapUnchanged(benchmark::State& state)
{
    setUp();
    const auto light = makeLight();
    const auto sources = lightSources();
    // The first frame has to compute the map. It runs before the counter is read, so neither the
    // time nor the number of computes includes it.
    lightFrame(*light, sources, 0);
    const uint64_t before = light->getComputeCount();
    for (auto _ : state)
        lightFrame(*light, sources, 0);
    state.counters["computes"] = static_cast<double>(light->getComputeCount() - before);
}
BENCHMARK(BM_LightMapUnchanged)->Unit(benchmark::kMicrosecond);

// The cells written by hand: every source over every cell, the same formula.
void BM_LightMapHandWritten(benchmark::State& state)
{
    const auto sources = lightSources();
    // One buffer for all iterations, so allocating it is not timed.
    std::vector<uint8_t> pixels(size_t(LightWidth) * LightHeight * 4);
    const int base[3] = {40, 40, 60};
    for (auto _ : state) {
        for (int i = 0; i < LightHeight; ++i) {
            for (int j = 0; j < LightWidth; ++j) {
                int rgb[3] = {base[0], base[1], base[2]};
                for (const auto& s : sources) {
                    // Distances are taken from the center of the cell: cell 0 is measured from
                    // pixel 16.
                    const int dx = j * Tile + Tile / 2 - s.pos.x;
                    const int dy = i * Tile + Tile / 2 - s.pos.y;
                    const int d2 = dx * dx + dy * dy;
                    const int reach = Tile * s.light.intensity;
                    // Comparing squares leaves out the square root for sources that cannot reach
                    // the cell.
                    if (d2 > reach * reach)
                        continue;
                    // Brightness falls by 0.2 per tile of distance. Intensity 5 at 64 pixels gives
                    // 1.0 - 0.4 = 0.6, which with color 215 makes 153 in each channel.
                    double brightness = double(0.2f) * s.light.intensity - double(0.2f) * std::sqrt(double(d2)) / Tile;
                    if (brightness < 0.01)
                        continue;
                    // Takes effect only for intensity 6 within one tile of the source, where the
                    // formula goes above 1.
                    brightness = std::min(brightness, 1.0);
                    const int c = s.light.color;
                    // The color index is a number in base 6 with one digit each for red, green and
                    // blue. 49 is 1, 2, 1 and gives 0.2, 0.4 and 0.2.
                    const double comp[3] = {(c / 36) % 6 * 51 / 255.0, (c / 6) % 6 * 51 / 255.0, c % 6 * 51 / 255.0};
                    // The strongest source wins in each channel; lights are not added up. As rgb
                    // starts at the global light, no cell gets darker than that.
                    for (int k = 0; k < 3; ++k)
                        rgb[k] = std::max(rgb[k], int(brightness * comp[k] * 255));
                }
                // Row by row with four bytes per cell, so the second row starts at byte 132.
                uint8_t* p = &pixels[(size_t(i) * LightWidth + size_t(j)) * 4];
                p[0] = uint8_t(rgb[0]);
                p[1] = uint8_t(rgb[1]);
                p[2] = uint8_t(rgb[2]);
                p[3] = 255;
            }
        }
        // Keeps the compiler from dropping the loop, as nothing else reads the pixels.
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_LightMapHandWritten)->Unit(benchmark::kMicrosecond);

} // namespace
