// The cost of a log call whose message is not written.
#include <benchmark/benchmark.h>

#include "core/logger.h"

namespace {

void BM_DroppedDebug(benchmark::State& state)
{
    for (auto _ : state) {
        g_logger.debug("a debug line that is never written");
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DroppedDebug);

void BM_DroppedDebugFormatted(benchmark::State& state)
{
    int value = 42;
    for (auto _ : state) {
        benchmark::DoNotOptimize(value);
        g_logger.debug("a debug line with {}", value);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DroppedDebugFormatted);

// Dropped by the level field read at run time.
void BM_DroppedInfoBelowLevel(benchmark::State& state)
{
    Logger logger;
    logger.setLevel(Fw::LogError);
    Fw::LogLevel level = Fw::LogInfo;
    for (auto _ : state) {
        benchmark::DoNotOptimize(level);
        logger.log(level, "an info line below the level");
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DroppedInfoBelowLevel);

} // namespace
