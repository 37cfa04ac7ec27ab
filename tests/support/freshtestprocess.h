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
// through the environment entries given. A test that works alongside its child (a
// window the child shows) starts it with startCurrentTest and ends with finish().
#include <sys/types.h>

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
    static constexpr std::chrono::milliseconds DefaultTimeout = std::chrono::seconds(120);

    // True inside a child started by runCurrentTest or startCurrentTest.
    static bool inChild();

    // Starts the current test in a child with this process's environment plus the
    // given "NAME=value" entries (which replace entries of the same name), collects
    // what it writes to its standard output and error, and waits for it to end; a
    // child still running after the time-out is killed. Never starts a child from a
    // child. Entries of this process named in `dropped` are not passed on: a name
    // ending in '*' drops every entry whose name starts with what precedes it.
    static FreshTestProcess runCurrentTest(const std::vector<std::string>& environment = {},
                                           std::chrono::milliseconds timeout = DefaultTimeout,
                                           const std::vector<std::string>& dropped = {});

    // The same child, but returns as soon as it runs; finish() then collects its
    // output and waits for its end. Its output waits in a pipe meanwhile, so it should
    // write little before finish(). A child never finished is killed with the object.
    static FreshTestProcess startCurrentTest(const std::vector<std::string>& environment = {},
                                             const std::vector<std::string>& dropped = {});
    void finish(std::chrono::milliseconds timeout = DefaultTimeout);

    FreshTestProcess(FreshTestProcess&& other) noexcept;
    FreshTestProcess& operator=(FreshTestProcess&&) = delete;
    ~FreshTestProcess();

    // Success when the child ended by itself with this exit code; otherwise the
    // failure says how it ended and shows its output.
    ::testing::AssertionResult exitedWith(int code) const;
    // Success when the child was ended by this signal (not the time-out's kill).
    ::testing::AssertionResult killedBy(int signal) const;

    // The child's standard output and error, interleaved as written.
    const std::string& output() const { return m_output; }

private:
    FreshTestProcess() = default;
    std::string describeEnd() const;
    ::testing::AssertionResult endedAs(bool expected, const std::string& wanted) const;

    pid_t m_pid = -1;           // the child until finish() has seen its end
    int m_outputFd = -1;        // the read end of its output
    std::string m_startFailure; // why no child ran; empty when one did
    int m_status = 0;           // as waitpid gives it
    bool m_timedOut = false;
    std::string m_output;
};

} // namespace testsupport
