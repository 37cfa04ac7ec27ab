// Particles: one poll step of 10,000 live particles against a hand-written loop of
// the same float updates, and drawing them against as many direct addFilledRect
// calls.
#include <benchmark/benchmark.h>

#include <cmath>

#include "core/clock.h"
#include "graphics/drawpool.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/particleeffect.h"

namespace {

// Compares the particle classes with plain code in two pairs: a system's update against a loop
// over flat structs, and an effect's render against direct filled rectangles. Time comes from a
// clock the benchmarks set by hand, so updates do not depend on how fast the machine runs. The
// drawing pair records into one shared foreground pool and takes the frame at once, so no GL
// drawing is measured.
constexpr int Count = 10'000;

std::shared_ptr<ParticleEffect> effectOf(int count)
{
    auto effect = std::make_shared<ParticleEffect>();
    auto system = std::make_shared<ParticleSystem>(0.0f);
    for (int i = 0; i < count; ++i) {
        auto p = std::make_shared<Particle>();
        // Long enough that no particle runs out during the benchmark, which keeps the count behind
        // items processed true.
        p->duration = 1e9f;
        p->colors = {Color(255, 255, 255, 128)};
        p->colorsStops = {0.0f};
        p->startSize = p->finalSize = Size(4, 4);
        p->velocity = TPoint<float>(std::cos(i * 0.01f) * 40, std::sin(i * 0.01f) * 40);
        p->acceleration = TPoint<float>(0.5f, -0.5f);
        system->addParticle(std::move(p));
    }
    effect->addSystem(system);
    return effect;
}

void BM_ParticleStep10k(benchmark::State& state)
{
    const auto effect = effectOf(Count);
    const auto& system = effect->getSystems()[0];
    int64_t micros = 0;
    for (auto _ : state) {
        micros += 16'700; // one step per update
        // The clock has to move before the update, which takes its elapsed time from it. 16.7 ms
        // is just above the 0.0166 s step of the hand-written loop.
        g_clock.setMicrosForTesting(micros);
        system->update();
    }
    state.SetItemsProcessed(state.iterations() * Count);
}
BENCHMARK(BM_ParticleStep10k)->Unit(benchmark::kMicrosecond);

struct Plain
{
    float px, py, vx, vy, ax, ay, elapsed;
    int w, h;
};

void BM_HandWrittenStep10k(benchmark::State& state)
{
    std::vector<Plain> items(Count);
    for (int i = 0; i < Count; ++i)
        items[static_cast<size_t>(i)] = {0, 0, std::cos(i * 0.01f) * 40, std::sin(i * 0.01f) * 40, 0.5f, -0.5f, 0, 4, 4};
    for (auto _ : state) {
        for (Plain& p : items) {
            // Position moves by the old velocity before the velocity changes. Particle 0 starts at
            // vx 40, so px becomes 0.664 and vx then 40.0083.
            p.px += p.vx * 0.0166f;
            p.py -= p.vy * 0.0166f;
            p.vx += p.ax * 0.0166f;
            p.vy += p.ay * 0.0166f;
            p.elapsed += 0.0166f;
        }
        benchmark::DoNotOptimize(items.data());
    }
    state.SetItemsProcessed(state.iterations() * Count);
}
BENCHMARK(BM_HandWrittenStep10k)->Unit(benchmark::kMicrosecond);

void setUpPool()
{
    // Benchmark functions are called several times while the iteration count is settled; the flag
    // keeps the first pool in place.
    static bool done = false;
    if (!done) {
        g_drawPools.setPool(DrawPoolType::FOREGROUND, std::make_unique<DrawPool>(DrawPoolType::FOREGROUND));
        done = true;
    }
}

void BM_ParticleRender10k(benchmark::State& state)
{
    setUpPool();
    const auto effect = effectOf(Count);
    g_clock.setMicrosForTesting(1'000'000);
    // Stepped once ahead of the loop, so each round records the same unmoving particles.
    effect->getSystems()[0]->update();
    for (auto _ : state) {
        g_drawPools.preDraw(DrawPoolType::FOREGROUND, [&] { effect->render(); });
        g_drawPools.get(DrawPoolType::FOREGROUND)->takeFrame();
    }
    state.SetItemsProcessed(state.iterations() * Count);
}
BENCHMARK(BM_ParticleRender10k)->Unit(benchmark::kMicrosecond);

void BM_DirectFilledRects10k(benchmark::State& state)
{
    setUpPool();
    const Color color(255, 255, 255, 128);
    for (auto _ : state) {
        g_drawPools.preDraw(DrawPoolType::FOREGROUND, [&] {
            // Lays the squares one pixel apart in 20 rows of 500, so they overlap heavily.
            for (int i = 0; i < Count; ++i)
                g_drawPools.addFilledRect(Rect(i % 500, i / 500, 4, 4), color);
        });
        // Taking the frame is inside the timing here and in the particle version, so it weighs on
        // both alike.
        g_drawPools.get(DrawPoolType::FOREGROUND)->takeFrame();
    }
    state.SetItemsProcessed(state.iterations() * Count);
}
BENCHMARK(BM_DirectFilledRects10k)->Unit(benchmark::kMicrosecond);

} // namespace
