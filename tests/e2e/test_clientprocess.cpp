// The process runner of the end-to-end tests, on a shell in place of the client.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>

#include "e2e/clientprocess.h"

namespace {

struct Shell
{
    explicit Shell(const std::string& script) : process(dir.path(), {"-c", script})
    {
        process.setProgram("/bin/sh");
        process.start();
    }
    TempWorkDir dir;
    ClientProcess process;
};

// 16 MiB of the text's first letter before it: searching the whole output again after
// every read of 4 KiB takes minutes there, searching each read once a fraction of a
// second.
TEST(ClientProcess, FindsTextAfterALongOutput)
{
    Shell shell("head -c 16777216 /dev/zero | tr '\\0' M; echo MARK-END");
    ClientProcess& process = shell.process;
    EXPECT_TRUE(process.waitForOutput("MARK-END", std::chrono::seconds(60)));
    EXPECT_EQ(process.wait(), 0);
    EXPECT_EQ(process.output().size(), 16777216u + 9u);
}

// A text whose last letter comes in a read of its own, and a text written before the
// wait began.
TEST(ClientProcess, FindsTextAcrossReadsAndBeforeTheWait)
{
    Shell shell("trap 'printf D; exit 0' USR1; printf 0123456789MARK-EN; while :; do sleep 0.05; done");
    ClientProcess& process = shell.process;
    ASSERT_TRUE(process.waitForOutput("MARK-EN"));
    EXPECT_EQ(process.output(), "0123456789MARK-EN");
    process.sendSignal(SIGUSR1);
    EXPECT_TRUE(process.waitForOutput("MARK-END"));
    EXPECT_TRUE(process.waitForOutput("0123"));
    EXPECT_EQ(process.wait(), 0);
    EXPECT_FALSE(process.waitForOutput("never written"));
}

} // namespace
