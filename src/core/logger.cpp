#include "core/logger.h"

#include <cstdio>
#include <ctime>
#include <unistd.h>

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

Logger g_logger;

namespace {
std::shared_ptr<spdlog::logger> libraryLogger()
{
    static std::shared_ptr<spdlog::logger> logger = [] {
        try {
            auto sink = std::make_shared<spdlog::sinks::stdout_color_sink_mt>(spdlog::color_mode::always);
            auto l = std::make_shared<spdlog::logger>("velmora", sink);
            l->set_pattern("[%Y-%m-%d %H:%M:%S.%e] [%^%l%$] %v");
            l->set_level(spdlog::level::trace);
            l->flush_on(spdlog::level::warn);
            spdlog::set_default_logger(l);
            return l;
        } catch (const std::exception&) {
            return std::shared_ptr<spdlog::logger>();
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
} // namespace

void Logger::log(Fw::LogLevel level, std::string_view message)
{
    if (level < Fw::LogInfo || level < m_level.load(std::memory_order_relaxed) ||
        (m_fatal.load(std::memory_order_relaxed) && level < Fw::LogWarning))
        return;

    std::lock_guard lock(m_directMutex);
    std::string text(message);
    if (auto logger = libraryLogger()) {
        logger->log(toLibraryLevel(level), "{}", text);
        if (level >= Fw::LogError)
            logger->flush();
    } else {
        static const char* prefixes[] = {"", "", "", "WARNING: ", "ERROR: ", "FATAL ERROR: "};
        text = std::string(prefixes[level <= Fw::LogFatal ? level : 0]) + text;
        std::fprintf(stderr, "%s\n", text.c_str());
        std::fflush(stderr);
    }
    m_history.push_back({level, text, static_cast<int64_t>(std::time(nullptr))});
    if (m_history.size() > HistoryLimit)
        m_history.pop_front();
}

void Logger::logFunc(Fw::LogLevel level, std::string_view message, std::string_view function)
{
    log(level, message);
    (void)function;
}

void Logger::fatal(std::string_view what)
{
    log(Fw::LogFatal, what);
    m_fatal.store(true);
    if (auto logger = libraryLogger())
        logger->flush();
    std::fflush(nullptr);
    _exit(255);
}

void Logger::setLogFile(std::string_view) {}
void Logger::setOnLog(OnLogCallback onLog) { m_onLog = std::move(onLog); }
void Logger::fireOldMessages()
{
    if (!m_onLog)
        return;
    for (const auto& m : m_history)
        m_onLog(m.level, m.text, m.when);
}
