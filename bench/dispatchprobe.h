#pragma once
// A check for benchmarks whose work goes through a dispatcher: one probe event is
// posted and the dispatcher polled. A dispatcher that no longer runs what is posted
// to it (one shut down earlier in the process) drops the probe; the benchmark then
// reports an error instead of figures for work that was silently dropped. The
// counter "<name>_probe_ran" is the number of probe events that ran (1 when sound).
#include <string>

#include <benchmark/benchmark.h>

#include "core/eventdispatcher.h"

namespace benchprobe {

inline bool dispatcherRuns(benchmark::State& state, EventDispatcher& dispatcher, const std::string& name)
{
    int ran = 0;
    dispatcher.addEvent([&ran] { ++ran; });
    dispatcher.poll();
    state.counters[name + "_probe_ran"] = ran;
    if (ran == 1)
        return true;
    state.SkipWithError((name + " is stopped: events posted to it are dropped").c_str());
    return false;
}

} // namespace benchprobe
