#pragma once
// Runs a baseline and the client's own way of doing the same work alternately, once
// an iteration, and reports their mean times ("base_us", "ours_us") and the ratio
// of ours to the baseline's ("ratio").
#include <functional>

#include <benchmark/benchmark.h>

#include "../alternatetiming.h"

namespace basecompare {

inline void compare(benchmark::State& state, const std::function<void()>& base, const std::function<void()>& subject)
{
    const auto [baseTime, subjectTime] = alternatetiming::timeInTurn(state, base, subject);
    const double n = static_cast<double>(state.iterations());
    state.counters["base_us"] = baseTime * 1e6 / n;
    state.counters["ours_us"] = subjectTime * 1e6 / n;
    state.counters["ratio"] = subjectTime / baseTime;
}

} // namespace basecompare
