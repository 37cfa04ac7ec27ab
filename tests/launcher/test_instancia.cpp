// One launcher at a time: the lock file named after the mutex.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "launcher/instancia.h"
#include "support/tempdir.h"

TEST(InstanciaTest, ASecondLauncherFindsTheFirstOneRunning)
{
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
        const pid_t child = ::fork();
        if (child == 0) {
            InstanciaUnica other;
            ::_exit(other.adquirir(pasta) ? 1 : 0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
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
