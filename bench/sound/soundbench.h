#pragma once
// What the sound benchmarks share: a scratch folder for the files a scene plays,
// and the ratio of two timed bodies. Linking soundbench.cpp also selects the
// silent audio back end for the whole program.
#include <benchmark/benchmark.h>

#include <string>

#include "../alternatetiming.h"

namespace soundbench {

// A fresh folder under the system's temporary folder, removed with its contents.
class ScratchFolder
{
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& path() const { return m_path; }

    // Writes `name` (a path relative to the folder), making its parent folders.
    void write(const std::string& name, const std::string& data) const;

private:
    std::string m_path;
};

// Runs both bodies once an iteration and reports the time of `measured` divided
// by the time of `baseline` as the counter "ratio".
template<typename A, typename B>
void reportRatio(benchmark::State& state, A measured, B baseline)
{
    const auto [measuredTime, baselineTime] = alternatetiming::timeInTurn(state, measured, baseline);
    state.counters["ratio"] = baselineTime > 0.0 ? measuredTime / baselineTime : 0.0;
}

} // namespace soundbench
