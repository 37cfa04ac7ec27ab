#pragma once
// Runs g_proxy's I/O thread for one test with short relay timings, and ends every
// proxy and session after it.
#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "net/proxymanager.h"
#include "net/relay.h"

namespace nettest {

class RelayTest : public ::testing::Test
{
public:
    static relay::Timings shortTimingsForScripts() { return shortTimings(); }

protected:
    static relay::Timings shortTimings()
    {
        relay::Timings t;
        t.proxyCheckMs = 100;
        t.connectTimeoutMs = 1000;
        t.firstPongTimeoutMs = 600;
        t.pongTimeoutMs = 400;
        t.sessionCheckMs = 50;
        t.sessionIdleMs = 3000;
        return t;
    }

    void SetUp() override
    {
        relay::setTimings(shortTimings());
        relay::setLimits(relay::Limits{});
        g_proxy.setMaxActiveProxies(2);
        g_proxy.resumeKeepAlive();
        m_done = std::async(std::launch::async, [] { g_proxy.runIoThread(); });
    }

    void TearDown() override
    {
        g_proxy.clear();
        // Sessions end at their next check, proxies when their sockets close.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        g_proxy.releaseKeepAlive();
        if (m_done.wait_for(std::chrono::seconds(3)) != std::future_status::ready)
            g_proxy.stop();
        m_done.get();
        relay::setTimings(relay::Timings{});
        relay::setLimits(relay::Limits{});
    }

public:
    // Waits on the test thread (the proxy I/O thread does the work).
    static bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds deadline = std::chrono::seconds(5))
    {
        const auto end = std::chrono::steady_clock::now() + deadline;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

private:
    std::future<void> m_done;
};

} // namespace nettest
