#include <gtest/gtest.h>

#include <csignal>

#include "core/application.h"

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
