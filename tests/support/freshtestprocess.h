#pragma once
// Runs the current test once more in a fresh copy of the test program, for code paths
// that end their process. The copy is started anew from the program file, never
// forked from this process: a fork of a process with other threads (the thread pool's)
// can inherit a lock one of them held at that moment and wait on it for ever.
//
// A test uses it in two halves:
//     if (FreshTestProcess::inChild()) { ...the path that ends the process...; return; }
//     const auto child = FreshTestProcess::runCurrentTest({"NAME=value"});
//     EXPECT_TRUE(child.exitedWith(255));
// The child runs only this test; what it needs from the parent (paths, names) comes
// through the environment entries given.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace testsupport {

class FreshTestProcess
{
public:
    // The environment entry that marks the child.
    static constexpr const char* ChildVariable = "VELMORA_FRESH_TEST_PROCESS";

    // True inside a child started by runCurrentTest.
    static bool inChild();

    // Starts the current test in a child with this process's environment plus the
    // given "NAME=value" entries (which replace entries of the same name), collects
    // what it writes to its standard output and error, and waits for it to end; a
    // child still running after the time-out is killed. Never starts a child from a
    // child.
    static FreshTestProcess runCurrentTest(const std::vector<std::string>& environment = {},
                                           std::chrono::milliseconds timeout = std::chrono::seconds(120));

    // Success when the child ended by itself with this exit code; otherwise the
    // failure says how it ended and shows its output.
    ::testing::AssertionResult exitedWith(int code) const;

    // The child's standard output and error, interleaved as written.
    const std::string& output() const { return m_output; }

private:
    std::string describeEnd() const;

    std::string m_startFailure; // why no child ran; empty when one did
    int m_status = 0;           // as waitpid gives it
    bool m_timedOut = false;
    std::string m_output;
};

} // namespace testsupport
