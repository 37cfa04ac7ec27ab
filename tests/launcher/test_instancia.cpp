// One launcher at a time: the lock file named after the mutex.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

#include "launcher/instancia.h"
#include "support/freshtestprocess.h"
#include "support/tempdir.h"

TEST(InstanciaTest, ASecondLauncherFindsTheFirstOneRunning)
{
    // The other process: a fresh copy of the test program that tries the same folder.
    if (testsupport::FreshTestProcess::inChild()) {
        InstanciaUnica other;
        EXPECT_FALSE(other.adquirir(std::getenv("VELMORA_TEST_LOCK_DIR")));
        return;
    }
    testsupport::TempDir dir;
    const std::string pasta = dir.path().string();
    EXPECT_EQ(InstanciaUnica::arquivo(pasta), pasta + "/BrevantZirevadiUnica.lock");
    EXPECT_EQ(InstanciaUnica::arquivo("/tmp"), "/tmp/BrevantZirevadiUnica-" + std::to_string(::getuid()) + ".lock");
    {
        InstanciaUnica first;
        ASSERT_TRUE(first.adquirir(pasta));
        InstanciaUnica second;
        EXPECT_FALSE(second.adquirir(pasta));

        // Another process sees the same.
        EXPECT_TRUE(testsupport::FreshTestProcess::runCurrentTest({"VELMORA_TEST_LOCK_DIR=" + pasta}).exitedWith(0));
    }
    // Released when the first one ends.
    InstanciaUnica third;
    EXPECT_TRUE(third.adquirir(pasta));
}

TEST(InstanciaTest, ALockFileThatCannotBeMadeLetsTheLauncherRun)
{
    InstanciaUnica instancia;
    EXPECT_TRUE(instancia.adquirir("/nonexistent-folder-for-the-lock"));
}
