#pragma once
// The client's one logging facility. Log calls may come from any thread; while the
// logic thread runs, calls from other threads are re-posted to g_dispatcher so that
// history, callback, file and console are written in the logic thread's order.
// Writes themselves are serialised by one lock, so the few that happen elsewhere
// (before and after the logic loop, and fatal messages) never overlap.
// A fatal message never returns to its caller.
#include <atomic>
#include <concepts>
#include <cstdint>
#include <deque>
#include <fstream>
#include <functional>
#include <mutex>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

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

// The last messages logged, oldest first, at most a limit of them, in room that is
// kept: the texts lie one after another in one buffer, moved back to its start when
// they reach its end, and the messages in a ring. Once the buffer has grown to what
// the kept messages need, keeping one more allocates nothing.
class LogHistory
{
public:
    explicit LogHistory(size_t limit) : m_limit(limit) {}

    // Appends a message; when more than the limit are then kept, drops the oldest.
    void push(Fw::LogLevel level, std::string_view text, int64_t when);
    size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    // Copies of the messages, oldest first.
    std::deque<LogMessage> messages() const;

private:
    struct Entry
    {
        int64_t when;
        size_t offset; // of the text in m_texts
        size_t length;
        Fw::LogLevel level;
    };
    const Entry& at(size_t i) const { return m_entries[(m_first + i) % m_entries.size()]; }
    // Makes room for a text of `length` bytes at the end of the kept texts.
    void makeRoom(size_t length);

    size_t m_limit;
    std::vector<Entry> m_entries; // a ring of m_count messages from m_first
    size_t m_first = 0;
    size_t m_count = 0;
    std::vector<char> m_texts;
    size_t m_textsEnd = 0; // end of the newest text
};

class Logger
{
public:
    using OnLogCallback = std::function<void(Fw::LogLevel, std::string_view, int64_t)>;
    using FatalHandler = std::function<void(std::string_view)>;
    using TracebackProvider = std::function<std::string()>;

    // Drops the message when its level is not written (costs at most three
    // comparisons), otherwise writes it; a fatal message ends the process.
    void log(Fw::LogLevel level, std::string_view message)
    {
        if (dropped(level))
            return;
        write(level, message);
    }
    void logFunc(Fw::LogLevel level, std::string_view message, std::string_view function);

    // Debug messages are never written, so their text is not even formatted.
    void debug(std::string_view what) { log(Fw::LogDebug, what); }
    void info(std::string_view what) { log(Fw::LogInfo, what); }
    void warning(std::string_view what) { log(Fw::LogWarning, what); }
    void error(std::string_view what) { log(Fw::LogError, what); }
    [[noreturn]] void fatal(std::string_view what);

    template<typename... Args>
    void debug(fmt::format_string<Args...>, Args&&...) {}
    template<typename... Args>
    void info(fmt::format_string<Args...> f, Args&&... args) { log(Fw::LogInfo, fmt::format(f, std::forward<Args>(args)...)); }
    template<typename... Args>
    void warning(fmt::format_string<Args...> f, Args&&... args) { log(Fw::LogWarning, fmt::format(f, std::forward<Args>(args)...)); }
    template<typename... Args>
    void error(fmt::format_string<Args...> f, Args&&... args) { log(Fw::LogError, fmt::format(f, std::forward<Args>(args)...)); }
    template<typename... Args>
    [[noreturn]] void fatal(fmt::format_string<Args...> f, Args&&... args) { fatal(std::string_view(fmt::format(f, std::forward<Args>(args)...))); }

    // A format text together with the place of the call it is written in: the
    // trace functions name their caller, not themselves.
    template<typename... Args>
    struct TracedFormat
    {
        template<typename S>
            requires std::convertible_to<const S&, std::string_view>
        consteval TracedFormat(const S& text, std::source_location where = std::source_location::current())
            : format(text), location(where)
        {
        }
        fmt::format_string<Args...> format;
        std::source_location location;
    };

    void traceDebug(std::string_view what, std::source_location where = std::source_location::current()) { logFunc(Fw::LogDebug, what, where.function_name()); }
    void traceWarning(std::string_view what, std::source_location where = std::source_location::current()) { logFunc(Fw::LogWarning, what, where.function_name()); }
    void traceError(std::string_view what, std::source_location where = std::source_location::current()) { logFunc(Fw::LogError, what, where.function_name()); }
    template<typename... Args>
    void traceDebug(TracedFormat<std::type_identity_t<Args>...> f, Args&&... args) { logFunc(Fw::LogDebug, fmt::format(f.format, std::forward<Args>(args)...), f.location.function_name()); }
    template<typename... Args>
    void traceWarning(TracedFormat<std::type_identity_t<Args>...> f, Args&&... args) { logFunc(Fw::LogWarning, fmt::format(f.format, std::forward<Args>(args)...), f.location.function_name()); }
    template<typename... Args>
    void traceError(TracedFormat<std::type_identity_t<Args>...> f, Args&&... args) { logFunc(Fw::LogError, fmt::format(f.format, std::forward<Args>(args)...), f.location.function_name()); }

    void setLogFile(std::string_view file);
    void setOnLog(OnLogCallback onLog);
    void fireOldMessages();
    void setLevel(Fw::LogLevel level) { m_level.store(level, std::memory_order_relaxed); }
    Fw::LogLevel getLevel() const { return m_level.load(std::memory_order_relaxed); }

    // The logic thread's small id while its loop runs; invalid (0xFFFF) otherwise.
    void setLogicThreadId(uint16_t id) { m_logicThreadId.store(id, std::memory_order_release); }
    uint16_t getLogicThreadId() const { return m_logicThreadId.load(std::memory_order_acquire); }

    // Shows a fatal message to the user (the platform layer installs its error box).
    // Not called while VELMORA_NO_DIALOGS is set; with no handler nothing is shown.
    void setFatalHandler(FatalHandler handler);
    // Returns the script traceback while native code runs inside a call from a
    // script, an empty text otherwise (the script engine installs it).
    void setTracebackProvider(TracebackProvider provider);

    // A copy of the history, oldest first.
    std::deque<LogMessage> getHistory();

    // The number of messages the history keeps.
    static constexpr size_t HistoryLimit = 1000;

    // The function name logFunc shows for a function text: the part before the first
    // '(' and, of that, what follows the last blank.
    static std::string_view functionName(std::string_view function);

private:
    bool dropped(Fw::LogLevel level) const
    {
        return level < Fw::LogInfo || level < m_level.load(std::memory_order_relaxed) ||
               (level < Fw::LogWarning && m_fatal.load(std::memory_order_relaxed));
    }
    bool postedToLogicThread() const;
    void write(Fw::LogLevel level, std::string_view message);
    [[noreturn]] void endProcess(std::string_view message);
    std::string scriptTraceback();

    LogHistory m_history{HistoryLimit};
    OnLogCallback m_onLog;
    std::ofstream m_outFile;
    std::atomic<Fw::LogLevel> m_level{Fw::LogDebug};
    std::atomic<uint16_t> m_logicThreadId{0xFFFF};
    std::atomic<bool> m_fatal{false};
    FatalHandler m_fatalHandler;
    TracebackProvider m_tracebackProvider;
    std::mutex m_mutex; // serialises writes and guards the fields above
};

extern Logger g_logger;
