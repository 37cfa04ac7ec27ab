#include "core/logger.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include "core/eventdispatcher.h"
#include "core/stdext/threadid.h"

Logger g_logger;

namespace {
constexpr const char* FilePattern = "[%Y-%m-%d %H:%M:%S.%e] [%l] %v";
constexpr const char* ConsolePattern = "[%Y-%m-%d %H:%M:%S.%e] [%^%l%$] %v";

// The library logger and its file sink are process-wide, so one lock serves every
// Logger. Constant-initialised: usable even from other objects' static construction.
std::mutex s_writeMutex;
std::shared_ptr<spdlog::sinks::sink> s_fileSink; // guarded by s_writeMutex

// Built on first use and then kept; empty when the library cannot build it.
const std::shared_ptr<spdlog::logger>& libraryLogger()
{
    static const std::shared_ptr<spdlog::logger> logger = []() -> std::shared_ptr<spdlog::logger> {
        try {
            auto sink = std::make_shared<spdlog::sinks::stdout_color_sink_mt>(spdlog::color_mode::always);
            auto l = std::make_shared<spdlog::logger>("velmora", std::move(sink));
            l->set_pattern(ConsolePattern);
            l->set_level(spdlog::level::trace);
            l->flush_on(spdlog::level::warn);
            spdlog::set_default_logger(l);
            return l;
        } catch (const std::exception&) {
            return nullptr;
        }
    }();
    return logger;
}

spdlog::level::level_enum toLibraryLevel(Fw::LogLevel level)
{
    switch (level) {
    case Fw::LogDebug: return spdlog::level::debug;
    case Fw::LogInfo: return spdlog::level::info;
    case Fw::LogWarning: return spdlog::level::warn;
    case Fw::LogError: return spdlog::level::err;
    case Fw::LogFatal: return spdlog::level::critical;
    default: return spdlog::level::trace;
    }
}

// Used only when the library logger cannot be built.
std::string_view levelPrefix(Fw::LogLevel level)
{
    switch (level) {
    case Fw::LogWarning: return "WARNING: ";
    case Fw::LogError: return "ERROR: ";
    case Fw::LogFatal: return "FATAL ERROR: ";
    default: return "";
    }
}
} // namespace

bool Logger::postedToLogicThread() const
{
    const uint16_t logicThread = m_logicThreadId.load(std::memory_order_acquire);
    return logicThread != stdext::invalid_thread_id && logicThread != stdext::get_thread_id();
}

void Logger::write(Fw::LogLevel level, std::string_view message)
{
    // While the logic thread runs, only it writes; other threads hand their messages
    // over. A fatal message is the exception: its thread must not carry on, so it is
    // written and ends the process right here.
    if (level != Fw::LogFatal && postedToLogicThread()) {
        g_dispatcher.addEvent([this, level, text = std::string(message)] { log(level, text); });
        return;
    }

    // The stored text is the message itself; only without the library logger does it
    // carry a level prefix, and only then is it composed.
    std::string prefixed;
    std::string_view text = message;
    const auto when = static_cast<int64_t>(std::time(nullptr));
    bool notify = false;
    {
        std::lock_guard lock(s_writeMutex);
        if (const auto& logger = libraryLogger()) {
            logger->log(toLibraryLevel(level), "{}", text);
            if (level >= Fw::LogError)
                logger->flush();
        } else {
            prefixed.reserve(levelPrefix(level).size() + message.size());
            prefixed.append(levelPrefix(level)).append(message);
            text = prefixed;
            std::fprintf(stderr, "%s\n", prefixed.c_str());
            std::fflush(stderr);
        }

        if (m_outFile.is_open() && m_outFile.good()) {
            m_outFile << text << '\n';
            m_outFile.flush();
        }

        m_history.push(level, text, when);
        notify = static_cast<bool>(m_onLog);
    }

    // The callback never runs inside log: always in a later pass of the logic thread,
    // and only if a callback is still set by then.
    if (notify) {
        g_dispatcher.addEventEx("Event", [this, level, text = std::string(text), when] {
            OnLogCallback onLog;
            {
                std::lock_guard lock(s_writeMutex);
                onLog = m_onLog;
            }
            if (onLog)
                onLog(level, text, when);
        });
    }

    if (level == Fw::LogFatal)
        endProcess(message);
}

void Logger::fatal(std::string_view what)
{
    log(Fw::LogFatal, what);
    // Only reached when the level field dropped the message; the process ends anyway.
    endProcess(what);
}

void Logger::endProcess(std::string_view message)
{
    m_fatal.store(true, std::memory_order_relaxed);
    FatalHandler handler;
    {
        std::lock_guard lock(s_writeMutex);
        if (const auto& logger = libraryLogger())
            logger->flush();
        if (m_outFile.is_open())
            m_outFile.flush();
        handler = m_fatalHandler;
    }
    std::fflush(nullptr);

    if (handler && !std::getenv("VELMORA_NO_DIALOGS"))
        handler(message);

    // Other threads may still run: end without static destructors.
    _exit(255);
}

std::string_view Logger::functionName(std::string_view function)
{
    std::string_view name = function.substr(0, function.find('('));
    if (const size_t blank = name.rfind(' '); blank != std::string_view::npos)
        name.remove_prefix(blank + 1);
    return name;
}

void Logger::logFunc(Fw::LogLevel level, std::string_view message, std::string_view function)
{
    // Debug messages are never written; nothing to compose or hand over.
    if (level < Fw::LogInfo)
        return;

    const bool otherThread = postedToLogicThread();
    if (otherThread && level != Fw::LogFatal) {
        g_dispatcher.addEventEx("Event", [this, level, text = std::string(message), fn = std::string(function)] {
            logFunc(level, text, fn);
        });
        return;
    }

    std::string composed(message);
    const std::string_view name = functionName(function);
    if (!name.empty()) {
        if (!otherThread)
            composed += scriptTraceback();
        composed += "\nat:";
        composed += "\n\t[C++]: ";
        composed += name;
    }
    log(level, composed);
}

std::string Logger::scriptTraceback()
{
    TracebackProvider provider;
    {
        std::lock_guard lock(s_writeMutex);
        provider = m_tracebackProvider;
    }
    return provider ? provider() : std::string();
}

void Logger::setLogFile(std::string_view file)
{
    if (postedToLogicThread()) {
        g_dispatcher.addEvent([this, name = std::string(file)] { setLogFile(name); });
        return;
    }

    // File names stay UTF-8: that is what the file system takes here.
    const std::string fileName(file);
    if (const auto& logger = libraryLogger()) {
        std::string failure;
        {
            std::lock_guard lock(s_writeMutex);
            try {
                auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(fileName, true);
                sink->set_pattern(FilePattern);
                auto& sinks = logger->sinks();
                if (s_fileSink)
                    sinks.erase(std::remove(sinks.begin(), sinks.end(), s_fileSink), sinks.end());
                s_fileSink = sink;
                sinks.push_back(std::move(sink));
                logger->flush();
                return;
            } catch (const std::exception& e) {
                failure = e.what();
            }
        }
        error("Unable to save log to '{}' using spdlog: {}", fileName, failure);
    }

    bool opened = false;
    {
        std::lock_guard lock(s_writeMutex);
        m_outFile.close();
        m_outFile.clear();
        m_outFile.open(fileName, std::ios::out | std::ios::trunc);
        opened = m_outFile.is_open() && m_outFile.good();
        if (opened)
            m_outFile.flush();
    }
    if (!opened)
        error("Unable to save log to '{}'", fileName);
}

void Logger::setOnLog(OnLogCallback onLog)
{
    {
        std::lock_guard lock(s_writeMutex);
        m_onLog.swap(onLog);
    }
    // The previous callback is released here, outside the lock.
}

void Logger::fireOldMessages()
{
    // Replays a snapshot, so a callback that logs cannot disturb the walk, and calls a
    // copy of the callback each time, so one that replaces or removes itself is safe;
    // the replay stops once no callback is set.
    std::deque<LogMessage> messages;
    {
        std::lock_guard lock(s_writeMutex);
        if (!m_onLog)
            return;
        messages = m_history.messages();
    }
    for (const LogMessage& message : messages) {
        OnLogCallback onLog;
        {
            std::lock_guard lock(s_writeMutex);
            onLog = m_onLog;
        }
        if (!onLog)
            break;
        onLog(message.level, message.text, message.when);
    }
}

void Logger::setFatalHandler(FatalHandler handler)
{
    std::lock_guard lock(s_writeMutex);
    m_fatalHandler = std::move(handler);
}

void Logger::setTracebackProvider(TracebackProvider provider)
{
    std::lock_guard lock(s_writeMutex);
    m_tracebackProvider = std::move(provider);
}

std::deque<LogMessage> Logger::getHistory()
{
    std::lock_guard lock(s_writeMutex);
    return m_history.messages();
}

void LogHistory::push(Fw::LogLevel level, std::string_view text, int64_t when)
{
    if (m_limit == 0)
        return;
    if (m_count == m_limit) {
        m_first = (m_first + 1) % m_entries.size();
        --m_count;
    }
    makeRoom(text.size());
    std::copy(text.begin(), text.end(), m_texts.begin() + static_cast<std::ptrdiff_t>(m_textsEnd));
    const Entry entry{when, m_textsEnd, text.size(), level};
    m_textsEnd += text.size();
    if (m_entries.size() < m_limit && m_count == m_entries.size()) {
        // The ring is full but may grow: it is in order from its start.
        if (m_entries.empty())
            m_entries.reserve(m_limit);
        m_entries.push_back(entry);
    } else {
        m_entries[(m_first + m_count) % m_entries.size()] = entry;
    }
    ++m_count;
}

void LogHistory::makeRoom(size_t length)
{
    if (m_textsEnd + length <= m_texts.size())
        return;
    // The kept texts go back to the start of the buffer; the buffer grows when they
    // would fill more than half of it, and gives room back when a few long texts
    // had made it far bigger than what is kept.
    const size_t begin = m_count ? at(0).offset : m_textsEnd;
    const size_t kept = m_textsEnd - begin;
    const size_t needed = kept + length;
    constexpr size_t SmallestRoom = 16 * 1024;
    constexpr size_t ShrinkFrom = 1024 * 1024;
    size_t room = m_texts.size();
    if (needed * 2 > room)
        room = std::max({SmallestRoom, room * 2, needed * 2});
    else if (room >= ShrinkFrom && needed * 8 < room)
        room = std::max(SmallestRoom, needed * 2);
    if (room != m_texts.size()) {
        std::vector<char> texts(room);
        std::copy(m_texts.begin() + static_cast<std::ptrdiff_t>(begin),
                  m_texts.begin() + static_cast<std::ptrdiff_t>(m_textsEnd), texts.begin());
        m_texts.swap(texts);
    } else {
        std::copy(m_texts.begin() + static_cast<std::ptrdiff_t>(begin),
                  m_texts.begin() + static_cast<std::ptrdiff_t>(m_textsEnd), m_texts.begin());
    }
    for (size_t i = 0; i < m_count; ++i)
        m_entries[(m_first + i) % m_entries.size()].offset -= begin;
    m_textsEnd = kept;
}

std::deque<LogMessage> LogHistory::messages() const
{
    std::deque<LogMessage> out;
    for (size_t i = 0; i < m_count; ++i) {
        const Entry& e = at(i);
        out.push_back({e.level, std::string(m_texts.data() + e.offset, e.length), e.when});
    }
    return out;
}
