// Widget trees of 1,000 and 5,000 widgets: drawing a frame against the same pool
// adds written by hand (goal: at most 1.5 times, no allocation per steady frame),
// the hit search of a mouse move against a linear scan of the same rectangles, and
// ten setRect calls on each of 1,000 widgets in one dispatcher pass against one.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "core/eventdispatcher.h"
#include "graphics/drawpool.h"
#include "graphics/drawpoolmanager.h"
#include "ui/uiwidget.h"

namespace {
std::atomic<uint64_t> s_allocations{0};
} // namespace

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// Counts every allocation of this benchmark program.
void* operator new(std::size_t size)
{
    s_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

struct Tree
{
    UIWidgetPtr root;
    std::vector<Rect> rects; // every widget's rect, in drawing order
    std::vector<Color> colors;
    std::vector<UIWidgetPtr> leaves;
};

// A root of 1280 x 1024 holding panels of 20 coloured children each.
Tree makeTree(int count)
{
    Tree tree;
    tree.root = std::make_shared<UIWidget>();
    tree.root->setRect(Rect(0, 0, 1280, 1024));
    const int panels = count / 20;
    for (int p = 0; p < panels; ++p) {
        auto panel = std::make_shared<UIWidget>();
        tree.root->addChild(panel);
        const Rect panelRect((p % 10) * 128, (p / 10) * 20 % 1024, 128, 200);
        panel->setRect(panelRect);
        panel->setBackgroundColor(Color(30, 30, 30));
        tree.rects.push_back(panelRect);
        tree.colors.push_back(Color(30, 30, 30));
        for (int c = 0; c < 19; ++c) {
            auto child = std::make_shared<UIWidget>();
            panel->addChild(child);
            const Rect childRect(panelRect.x() + 2, panelRect.y() + 2 + c * 10, 120, 9);
            const Color color(static_cast<uint8_t>(c * 10), 100, 200);
            child->setRect(childRect);
            child->setBackgroundColor(color);
            tree.rects.push_back(childRect);
            tree.colors.push_back(color);
            tree.leaves.push_back(child);
        }
    }
    g_dispatcher.poll();
    return tree;
}

void setUpPools()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    g_dispatcher.init();
    g_drawPools.setPool(DrawPoolType::LIGHT, std::make_unique<DrawPool>(DrawPoolType::LIGHT));
}

void recordFrame(const std::function<void()>& draw)
{
    g_drawPools.preDraw(DrawPoolType::LIGHT, draw);
    g_drawPools.get(DrawPoolType::LIGHT)->takeFrame();
}

void BM_DrawWidgetTree(benchmark::State& state)
{
    setUpPools();
    Tree tree = makeTree(static_cast<int>(state.range(0)));
    const std::function<void()> draw = [&] { tree.root->draw(tree.root->getRect(), DrawPoolType::FOREGROUND); };
    for (int i = 0; i < 3; ++i)
        recordFrame(draw); // warm the pool's buffers
    uint64_t allocations = 0;
    for (auto _ : state) {
        const uint64_t before = s_allocations.load(std::memory_order_relaxed);
        recordFrame(draw);
        allocations += s_allocations.load(std::memory_order_relaxed) - before;
    }
    state.counters["allocs/frame"] = benchmark::Counter(static_cast<double>(allocations) / state.iterations());
    state.counters["widgets"] = static_cast<double>(tree.rects.size());
    tree.root->destroy();
}
BENCHMARK(BM_DrawWidgetTree)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);

// The same fills, added straight to the pool.
void BM_DrawHandWrittenLoop(benchmark::State& state)
{
    setUpPools();
    Tree tree = makeTree(static_cast<int>(state.range(0)));
    const std::function<void()> draw = [&] {
        for (size_t i = 0; i < tree.rects.size(); ++i)
            g_drawPools.addFilledRect(tree.rects[i], tree.colors[i]);
    };
    for (int i = 0; i < 3; ++i)
        recordFrame(draw);
    for (auto _ : state)
        recordFrame(draw);
    tree.root->destroy();
}
BENCHMARK(BM_DrawHandWrittenLoop)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);

// The hover search of one mouse move over a grid of positions.
void BM_HitSearch(benchmark::State& state)
{
    setUpPools();
    Tree tree = makeTree(static_cast<int>(state.range(0)));
    int i = 0;
    for (auto _ : state) {
        const Point pos((i * 37) % 1280, (i * 53) % 1024);
        benchmark::DoNotOptimize(tree.root->recursiveGetChildByPos(pos, false));
        ++i;
    }
    tree.root->destroy();
}
BENCHMARK(BM_HitSearch)->Arg(1000)->Arg(5000);

// The same positions against the same rectangles, last drawn first.
void BM_HitLinearScan(benchmark::State& state)
{
    setUpPools();
    Tree tree = makeTree(static_cast<int>(state.range(0)));
    int i = 0;
    for (auto _ : state) {
        const Point pos((i * 37) % 1280, (i * 53) % 1024);
        const Rect* hit = nullptr;
        for (auto it = tree.rects.rbegin(); it != tree.rects.rend(); ++it) {
            if (it->contains(pos)) {
                hit = &*it;
                break;
            }
        }
        benchmark::DoNotOptimize(hit);
        ++i;
    }
    tree.root->destroy();
}
BENCHMARK(BM_HitLinearScan)->Arg(1000)->Arg(5000);

// Ten rects for each of 1,000 widgets, then the pass that raises their 1,000
// geometry events.
void BM_SetRectTenTimesPerPass(benchmark::State& state)
{
    setUpPools();
    Tree tree = makeTree(1060);
    tree.leaves.resize(1000);
    int round = 0;
    for (auto _ : state) {
        for (const UIWidgetPtr& leaf : tree.leaves) {
            for (int k = 0; k < 10; ++k)
                leaf->resize(100 + (round + k) % 7, 9);
        }
        g_dispatcher.poll();
        ++round;
    }
    tree.root->destroy();
}
BENCHMARK(BM_SetRectTenTimesPerPass)->Unit(benchmark::kMicrosecond);

void BM_SetRectOncePerPass(benchmark::State& state)
{
    setUpPools();
    Tree tree = makeTree(1060);
    tree.leaves.resize(1000);
    int round = 0;
    for (auto _ : state) {
        for (const UIWidgetPtr& leaf : tree.leaves)
            leaf->resize(100 + round % 7, 9);
        g_dispatcher.poll();
        ++round;
    }
    tree.root->destroy();
}
BENCHMARK(BM_SetRectOncePerPass)->Unit(benchmark::kMicrosecond);

} // namespace
