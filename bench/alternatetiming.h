#pragma once
// Two bodies timed in turn, once each an iteration of the benchmark loop, so both
// see the same machine load: the basis of the benchmarks that report a ratio.
#include <chrono>
#include <utility>

#include <benchmark/benchmark.h>

namespace alternatetiming {

// Runs `first` then `second` every iteration; answers the seconds each took in all.
template<typename A, typename B>
std::pair<double, double> timeInTurn(benchmark::State& state, A first, B second)
{
    using Clock = std::chrono::steady_clock;
    Clock::duration firstTime{}, secondTime{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        first();
        const auto t1 = Clock::now();
        second();
        const auto t2 = Clock::now();
        firstTime += t1 - t0;
        secondTime += t2 - t1;
    }
    return {std::chrono::duration<double>(firstTime).count(), std::chrono::duration<double>(secondTime).count()};
}

} // namespace alternatetiming
