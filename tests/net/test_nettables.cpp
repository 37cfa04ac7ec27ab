// The g_proxy table as scripts see it.
#include <gtest/gtest.h>

#include "bindings/luabindings.h"
#include "net/proxymanager.h"
#include "relayfixture.h"
#include "relaystandin.h"
#include "support/luatest.h"

namespace {

// Runs the global g_proxy's io loop on a thread of its own, so what a script starts goes on
// between Lua calls.
class ProxyTable : public LuaTest
{
protected:
    void SetUp() override
    {
        LuaTest::SetUp();
        luabindings::registerProxyTable();
        relay::setTimings(nettest::RelayTest::shortTimingsForScripts());
        // The keep-alive is taken before the thread starts; TearDown releases it before the join.
        g_proxy.resumeKeepAlive();
        m_thread = std::thread([] { g_proxy.runIoThread(); });
    }
    void TearDown() override
    {
        // The pause lets the io thread work off what clear() set going. The timings go back to
        // their defaults after the join, when that loop no longer runs.
        g_proxy.clear();
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        g_proxy.releaseKeepAlive();
        m_thread.join();
        relay::setTimings(relay::Timings{});
        g_proxy.setMaxActiveProxies(2);
        LuaTest::TearDown();
    }

private:
    std::thread m_thread;
};

TEST_F(ProxyTable, ScriptsAddListAndRemoveProxies)
{
    nettest::RelayStandIn relay;
    relay.setPongDelay(std::chrono::milliseconds(15));
    const std::string port = std::to_string(relay.port());
    // Zero is raised to 1, as the getter shows.
    run("g_proxy.setMaxActiveProxies(0)");
    EXPECT_EQ(g_proxy.getMaxActiveProxies(), 1);
    EXPECT_EQ(eval<int>("g_proxy.getPing()"), 0);
    run("g_proxy.addProxy('127.0.0.1', " + port + ", 5)");
    ASSERT_TRUE(nettest::RelayTest::waitFor([&] { return g_proxy.getPing() > 0; }));

    run("local key = '127.0.0.1:" + port + "'\n"
        "ping = g_proxy.getProxies()[key]\n"
        "info = g_proxy.getProxiesDebugInfo()[key]");
    EXPECT_GE(eval<int>("ping"), 15);
    EXPECT_EQ(eval<int>("g_proxy.getPing()"), eval<int>("ping"));
    EXPECT_TRUE(eval<bool>("info:match('^P: %d+ RP: %d+ In: %d+ %(%d+%)  Out: %d+ %(%d+%) Conns: 1 Sess: 0 R: 127%.0%.0%.1$') ~= nil"))
        << eval<std::string>("info");

    run("g_proxy.removeProxy('127.0.0.1', " + port + ")");
    // The table is keyed by "host:port" strings, which Lua's # operator does not count, hence the
    // pairs loop.
    EXPECT_EQ(eval<int>("(function() local n = 0 for _ in pairs(g_proxy.getProxies()) do n = n + 1 end return n end)()"), 0);
    run("g_proxy.addProxy('127.0.0.1', " + port + ", 5) g_proxy.clear()");
    EXPECT_EQ(eval<int>("g_proxy.getPing()"), 0);
}

} // namespace
