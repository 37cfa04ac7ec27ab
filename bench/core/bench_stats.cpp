// The cost of a statistics scope, paused (the default) and recording.
#include <benchmark/benchmark.h>

#include "core/statsscope.h"

namespace {

void BM_StatsScopePaused(benchmark::State& state)
{
    // Set here explicitly, so the result does not depend on whether a recording benchmark ran
    // earlier.
    g_stats.pause();
    for (auto _ : state) {
        StatsScope scope(3, "PausedScope");
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_StatsScopePaused);

void startRecording(const benchmark::State&)
{
    g_stats.clearAll();
    g_stats.resume();
}
void stopRecording(const benchmark::State&) { g_stats.pause(); }

void BM_StatsScopeRecording(benchmark::State& state)
{
    for (auto _ : state) {
        StatsScope scope(3, "RecordingScope");
        benchmark::ClobberMemory();
    }
}
// Setup and teardown run once per run, outside the threads, so the eight threads find recording
// already on and none of them switches it.
BENCHMARK(BM_StatsScopeRecording)->Setup(startRecording)->Teardown(stopRecording)->Threads(1)->Threads(8)->UseRealTime();

} // namespace
