#pragma once
// What the sound benchmarks share: the ratio of two timed bodies. Linking
// soundbench.cpp also selects the silent audio back end for the whole program.
#include <benchmark/benchmark.h>

#include "../alternatetiming.h"

namespace soundbench {

// Runs both bodies once an iteration and reports the time of `measured` divided
// by the time of `baseline` as the counter "ratio".
template<typename A, typename B>
void reportRatio(benchmark::State& state, A measured, B baseline)
{
    const auto [measuredTime, baselineTime] = alternatetiming::timeInTurn(state, measured, baseline);
    state.counters["ratio"] = baselineTime > 0.0 ? measuredTime / baselineTime : 0.0;
}

} // namespace soundbench
