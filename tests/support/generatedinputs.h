#pragma once
// Running inputs made from fixed seeds (pages, interface files) against the real
// layers: a fixed list of seeds, stopped early only when the stage's time is
// spent, so a slow machine checks fewer inputs rather than failing on the clock;
// an input over its time bound is tried once more, as once may be a busy machine;
// and the first failing input is kept under the test output directory with its
// seed, so that it can be loaded again by hand.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace testsupport {

// The sanitizers slow everything down several times.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr int SanitizerSlowDown = 8;
#else
inline constexpr int SanitizerSlowDown = 1;
#endif

// What went wrong with one input, empty when nothing did; `overTime` when it only
// took longer than its bound.
struct InputFault
{
    std::string text;
    bool overTime = false;
};

// The fault of an input that took `took` against its bound: "took N ms", or none.
inline InputFault timeFault(std::chrono::steady_clock::duration took, std::chrono::milliseconds bound)
{
    if (took <= bound)
        return {};
    return {"took " + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()) + " ms",
            true};
}

// Where the inputs go and which seeds are checked.
struct GeneratedInputs
{
    std::filesystem::path keptDir; // a failing input is written here as "seed-N" + extension
    std::string extension;
    uint64_t firstSeed = 0;
    int count = 0;
    std::chrono::seconds budget{0};
};

struct GeneratedRun
{
    int checked = 0;
    std::string fault; // "seed N: what (kept in path)", empty when every input passed
};

// Writes an input under its seed; answers where it went.
inline std::string keepInput(const GeneratedInputs& inputs, uint64_t seed, const std::string& text)
{
    std::filesystem::create_directories(inputs.keptDir);
    const std::filesystem::path file = inputs.keptDir / ("seed-" + std::to_string(seed) + inputs.extension);
    std::ofstream(file) << text;
    return file.string();
}

// `make(seed)` answers the input's text, `attempt(text)` its InputFault. Stops at
// the first input that fails.
template<typename Make, typename Attempt>
GeneratedRun checkGeneratedInputs(const GeneratedInputs& inputs, Make make, Attempt attempt)
{
    GeneratedRun run;
    const auto start = std::chrono::steady_clock::now();
    for (uint64_t seed = inputs.firstSeed; seed < inputs.firstSeed + static_cast<uint64_t>(inputs.count); ++seed) {
        if (std::chrono::steady_clock::now() - start > inputs.budget)
            break;
        const std::string text = make(seed);
        InputFault fault = attempt(text);
        if (fault.overTime)
            fault = attempt(text);
        ++run.checked;
        if (!fault.text.empty()) {
            run.fault = "seed " + std::to_string(seed) + ": " + fault.text + " (kept in " + keepInput(inputs, seed, text) +
                        ")";
            break;
        }
    }
    return run;
}

} // namespace testsupport
