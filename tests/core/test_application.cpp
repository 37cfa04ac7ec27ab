#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "core/application.h"
#include "core/graphicalapplication.h"
#include "net/protocol.h"
#include "support/freshtestprocess.h"

using testsupport::FreshTestProcess;

TEST(Application, StartupOptionsText)
{
    EXPECT_EQ(Application::buildStartupOptions({"client"}), "");
    EXPECT_EQ(Application::buildStartupOptions({"client", "x-mobilex"}), " x-mobilex");
    EXPECT_EQ(Application::buildStartupOptions({"client", "-a", "b c"}), " -a b c");
}

TEST(Application, SecretOptionValuesAreHidden)
{
    EXPECT_EQ(Application::redactStartupOptions({"client", "--encrypt", "hunter2", "-x"}), " --encrypt *** -x");
    EXPECT_EQ(Application::redactStartupOptions({"client", "--encrypt=hunter2"}), " --encrypt=***");
    EXPECT_EQ(Application::redactStartupOptions({"client", "--user-dir=/tmp/u"}), " --user-dir=/tmp/u");
}

TEST(Application, ExitSignalIsTakenOnceAndOnlyForIntAndTerm)
{
    Application::exitSignalHandler(SIGHUP);
    EXPECT_FALSE(Application::takeExitSignal());
    Application::exitSignalHandler(SIGTERM);
    Application::exitSignalHandler(SIGINT);
    EXPECT_TRUE(Application::takeExitSignal());
    EXPECT_FALSE(Application::takeExitSignal());
    // A second signal in the same process does nothing.
    Application::exitSignalHandler(SIGINT);
    EXPECT_FALSE(Application::takeExitSignal());
}

// A protocol still carried by a relay session at exit is released by the teardown,
// while the proxy manager its destructor ends the session through still exists; left
// to the destruction of the static I/O services, it reached a manager already gone.
TEST(Application, TeardownReleasesProtocolsOnRelaySessionsWhileTheProxyManagerLives)
{
    if (FreshTestProcess::inChild()) {
        std::vector<std::string> args = {"client"};
        g_app.Application::init(args, nullptr);
        std::weak_ptr<Protocol> carried;
        {
            auto protocol = std::make_shared<Protocol>();
            protocol->connect("0.0.0.0", 7172); // a relay session even without proxies
            carried = protocol;
        }
        ASSERT_FALSE(carried.expired()) << "the session holds its protocol";
        g_app.Application::teardown();
        EXPECT_TRUE(carried.expired()) << "the protocol outlived the teardown";
        return;
    }
    const auto child = FreshTestProcess::runCurrentTest();
    EXPECT_TRUE(child.exitedWith(0));
}
