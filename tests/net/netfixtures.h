#pragma once
// Small helpers shared by the network tests: the client version of a test, a view of
// what was logged during a test, and a poll loop that waits for a condition.
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "core/clock.h"
#include "core/eventdispatcher.h"
#include "core/logger.h"
#include "net/connection.h"
#include "net/sessioninfo.h"

namespace nettest {

// Sets the client version (and world name) for one test and restores them after.
class VersionScope
{
public:
    explicit VersionScope(uint16_t version, std::string worldName = "Testworld")
        : m_oldVersion(net::clientVersion()), m_oldWorld(net::worldName())
    {
        net::setClientVersion(version);
        net::setWorldName(std::move(worldName));
    }
    ~VersionScope()
    {
        net::setClientVersion(m_oldVersion);
        net::setWorldName(m_oldWorld);
    }

private:
    uint16_t m_oldVersion;
    std::string m_oldWorld;
};

// Lines logged after construction (found behind a unique marker line).
class LogWatch
{
public:
    LogWatch()
    {
        static int counter = 0;
        m_marker = "-- log watch " + std::to_string(++counter) + " --";
        g_logger.info(m_marker);
    }

    bool contains(std::string_view text) const
    {
        const auto& history = g_logger.getHistory();
        bool after = false;
        for (const auto& entry : history) {
            if (!after) {
                after = entry.text == m_marker;
                continue;
            }
            if (entry.text.find(text) != std::string::npos)
                return true;
        }
        return false;
    }

private:
    std::string m_marker;
};

// Polls the network I/O service, the logic dispatcher and the clock, as the logic
// loop does, until the condition holds or the deadline passes; the deadline only
// bounds a failing test.
inline bool pollUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline = std::chrono::seconds(10))
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        g_clock.update();
        Connection::poll();
        g_dispatcher.poll();
        Connection::poll();
        if (!condition() && g_ioService.run_one_for(std::chrono::milliseconds(5)) == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Sets the time-outs of connections for one test.
class TimeoutScope
{
public:
    explicit TimeoutScope(std::chrono::milliseconds timeout) : m_old(Connection::getTimeout()) { Connection::setTimeout(timeout); }
    ~TimeoutScope() { Connection::setTimeout(m_old); }

private:
    std::chrono::milliseconds m_old;
};

} // namespace nettest
