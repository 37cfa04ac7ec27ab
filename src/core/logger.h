#pragma once
// The client's one logging facility. Log calls may come from any thread; while the
// logic thread runs, calls from other threads are re-posted to g_dispatcher so that
// history, callback, file and console are only touched on the logic thread.
// A fatal message never returns to its caller.
#include <atomic>
#include <cstdint>
#include <deque>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace Fw {
enum LogLevel : uint8_t {
    LogDebug = 1,
    LogInfo = 2,
    LogWarning = 3,
    LogError = 4,
    LogFatal = 5,
};
}

struct LogMessage
{
    Fw::LogLevel level;
    std::string text;
    int64_t when; // seconds since 1970-01-01 UTC
};

class Logger
{
public:
    using OnLogCallback = std::function<void(Fw::LogLevel, std::string_view, int64_t)>;

    void log(Fw::LogLevel level, std::string_view message);
    void logFunc(Fw::LogLevel level, std::string_view message, std::string_view function);

    void debug(std::string_view what) { log(Fw::LogDebug, what); }
    void info(std::string_view what) { log(Fw::LogInfo, what); }
    void warning(std::string_view what) { log(Fw::LogWarning, what); }
    void error(std::string_view what) { log(Fw::LogError, what); }
    [[noreturn]] void fatal(std::string_view what);

    template<typename... Args>
    void debug(fmt::format_string<Args...> f, Args&&... args) { log(Fw::LogDebug, fmt::format(f, std::forward<Args>(args)...)); }
    template<typename... Args>
    void info(fmt::format_string<Args...> f, Args&&... args) { log(Fw::LogInfo, fmt::format(f, std::forward<Args>(args)...)); }
    template<typename... Args>
    void warning(fmt::format_string<Args...> f, Args&&... args) { log(Fw::LogWarning, fmt::format(f, std::forward<Args>(args)...)); }
    template<typename... Args>
    void error(fmt::format_string<Args...> f, Args&&... args) { log(Fw::LogError, fmt::format(f, std::forward<Args>(args)...)); }
    template<typename... Args>
    [[noreturn]] void fatal(fmt::format_string<Args...> f, Args&&... args) { fatal(std::string_view(fmt::format(f, std::forward<Args>(args)...))); }

    void traceDebug(std::string_view what) { logFunc(Fw::LogDebug, what, __PRETTY_FUNCTION__); }
    void traceWarning(std::string_view what) { logFunc(Fw::LogWarning, what, __PRETTY_FUNCTION__); }
    void traceError(std::string_view what) { logFunc(Fw::LogError, what, __PRETTY_FUNCTION__); }

    void setLogFile(std::string_view file);
    void setOnLog(OnLogCallback onLog);
    void fireOldMessages();
    void setLevel(Fw::LogLevel level) { m_level.store(level, std::memory_order_relaxed); }
    Fw::LogLevel getLevel() const { return m_level.load(std::memory_order_relaxed); }

    // The logic thread's small id while its loop runs; invalid (0xFFFF) otherwise.
    void setLogicThreadId(uint16_t id) { m_logicThreadId.store(id, std::memory_order_release); }
    uint16_t getLogicThreadId() const { return m_logicThreadId.load(std::memory_order_acquire); }

    const std::deque<LogMessage>& getHistory() const { return m_history; }

    // The number of messages the history keeps.
    static constexpr size_t HistoryLimit = 1000;

private:
    std::deque<LogMessage> m_history;
    OnLogCallback m_onLog;
    std::ofstream m_outFile;
    std::atomic<Fw::LogLevel> m_level{Fw::LogDebug};
    std::atomic<uint16_t> m_logicThreadId{0xFFFF};
    std::atomic<bool> m_fatal{false};
    std::mutex m_directMutex; // serialises direct writes before/after the logic loop
};

extern Logger g_logger;
