#pragma once
// What the page benchmarks of this program share: the services a page needs, a
// module folder to load pages from, and timing a baseline.
#include <chrono>
#include <filesystem>
#include <string>

#include "ui/uiwidget.h"

namespace pagebench {

using Clock = std::chrono::steady_clock;

// The module folder <temp>/velmora-bench-<name>-<pid>/modules/<module>, on the
// resource search path, removed with its contents. The first one made starts the
// script engine, the dispatcher and g_ui with the page styles, which then serve
// every page benchmark of the program.
class PageModule
{
public:
    PageModule(const std::string& name, const std::string& module);
    ~PageModule();
    PageModule(const PageModule&) = delete;
    PageModule& operator=(const PageModule&) = delete;

    // The folder above modules/, as added to the search path.
    const std::filesystem::path& dir() const { return m_dir; }
    const std::filesystem::path& moduleDir() const { return m_moduleDir; }

private:
    std::filesystem::path m_dir;
    std::filesystem::path m_moduleDir;
};

// The widget and all below it.
size_t countWidgets(const UIWidgetPtr& widget);

// Seconds one run takes: once to warm up, then as many runs as fill `window`.
template<typename F>
double secondsPerRun(F run, std::chrono::milliseconds window)
{
    run(); // warm up
    int runs = 0;
    const auto start = Clock::now();
    do {
        run();
        ++runs;
    } while (Clock::now() - start < window);
    return std::chrono::duration<double>(Clock::now() - start).count() / runs;
}

} // namespace pagebench
