/*
 * Runs the current test again by spawning this program's own file with a filter for that one test,
 * then judges how the child ended. startCurrentTest() prepares arguments, environment and a pipe
 * for the output; finish() empties the pipe and collects the child's wait status; exitedWith() and
 * killedBy() only read what finish() stored. A non-negative m_pid means a child still to be waited
 * for, which either finish() or the destructor does. Errors on the way are kept as text and
 * surface in the failed assertion.
 */
#include "support/freshtestprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <thread>
#include <utility>

// POSIX leaves the declaration of this variable to the program.
extern char** environ;

namespace testsupport {

namespace {

std::string_view entryName(std::string_view entry)
{
    // "HOME=/root" gives "HOME"; an entry without '=' is returned whole, because substr() cuts the
    // npos length to what is there.
    return entry.substr(0, entry.find('='));
}

// A name of the dropped list: exact, or a prefix when it ends in '*'.
bool matches(std::string_view name, std::string_view pattern)
{
    // "LC_*" matches "LC_ALL" and also "LC_" itself; a lone "*" matches every name.
    if (pattern.ends_with('*'))
        return name.starts_with(pattern.substr(0, pattern.size() - 1));
    return name == pattern;
}

// This process's environment with the child's marker and the given entries; an entry
// of the parent with the name of a given one is left out, and so are the dropped ones
// and a report file setting, which the child would otherwise write over.
std::vector<std::string> childEnvironment(const std::vector<std::string>& extra,
                                          const std::vector<std::string>& dropped)
{
    std::vector<std::string> result;
    for (char** e = environ; *e; ++e) {
        const std::string_view name = entryName(*e);
        bool replaced = name == FreshTestProcess::ChildVariable || name == "GTEST_OUTPUT";
        for (const std::string& entry : extra)
            replaced = replaced || entryName(entry) == name;
        for (const std::string& pattern : dropped)
            replaced = replaced || matches(name, pattern);
        if (!replaced)
            result.emplace_back(*e);
    }
    result.push_back(std::string(FreshTestProcess::ChildVariable) + "=1");
    // Added after the filtering, so a given entry is passed on even when its name also matches the
    // dropped list.
    result.insert(result.end(), extra.begin(), extra.end());
    return result;
}

// The result points into the strings of `texts`, which must stay alive and unchanged while it is
// used. The closing null pointer is how the spawned program finds the end of the list.
std::vector<char*> pointers(std::vector<std::string>& texts)
{
    std::vector<char*> result;
    for (std::string& text : texts)
        result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

} // namespace

bool FreshTestProcess::inChild()
{
    // Only the presence of the variable counts, not its value.
    return std::getenv(ChildVariable) != nullptr;
}

FreshTestProcess FreshTestProcess::runCurrentTest(const std::vector<std::string>& environment,
                                                  std::chrono::milliseconds timeout,
                                                  const std::vector<std::string>& dropped)
{
    FreshTestProcess run = startCurrentTest(environment, dropped);
    // After a failed start this returns at once, and the reason travels in the returned object to
    // the test's assertion.
    run.finish(timeout);
    return run;
}

FreshTestProcess FreshTestProcess::startCurrentTest(const std::vector<std::string>& environment,
                                                    const std::vector<std::string>& dropped)
{
    FreshTestProcess run;
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    if (!info) {
        run.m_startFailure = "no test is running";
        return run;
    }
    // The child runs the same test, so one that does not ask inChild() first would otherwise start
    // copies without end.
    if (inChild()) {
        run.m_startFailure = "a child does not start children of its own";
        return run;
    }
    std::error_code error;
    // The link names the running program whatever the working directory or argv[0] is, and the
    // error_code form reports a failure without throwing.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        run.m_startFailure = "the test program's path is unknown: " + error.message();
        return run;
    }

    std::vector<std::string> args{self.string(),
                                  std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name(),
                                  "--gtest_color=no"};
    std::vector<std::string> env = childEnvironment(environment, dropped);
    std::vector<char*> argv = pointers(args);
    std::vector<char*> envp = pointers(env);

    int fds[2];
    // O_CLOEXEC keeps both ends out of any program started from here; a stray copy of the write
    // end would keep finish() from seeing the end of the output. The copies made by dup2 below do
    // not inherit the flag, so the child keeps its two streams.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        run.m_startFailure = std::string("no pipe: ") + std::strerror(errno);
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    // The write end is closed here whether or not the spawn worked: while this process held it,
    // reading the pipe would never report an end.
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // posix_spawn returns the error number itself, so errno is not used here.
    if (spawned != 0) {
        ::close(fds[0]);
        run.m_startFailure = std::string("the child did not start: ") + std::strerror(spawned);
        return run;
    }
    run.m_pid = pid;
    run.m_outputFd = fds[0];
    return run;
}

void FreshTestProcess::finish(std::chrono::milliseconds timeout)
{
    // No child was started, or it has been waited for already; the earlier result stays.
    if (m_pid < 0)
        return;
    // Reads until the child closes its output, then waits for its end; both within
    // the time-out.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const auto remaining = [&deadline] {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Never negative, because poll() takes a negative time as waiting without limit.
        return std::max<int64_t>(0, left.count());
    };
    char buffer[4096];
    for (;;) {
        pollfd readable{m_outputFd, POLLIN, 0};
        const int ready = ::poll(&readable, 1, static_cast<int>(std::min<int64_t>(remaining(), 100)));
        if (ready < 0 && errno != EINTR)
            break;
        // poll() also reports a closed pipe this way; the read then gives 0 and ends the loop.
        if (ready > 0) {
            const ssize_t count = ::read(m_outputFd, buffer, sizeof(buffer));
            if (count > 0)
                m_output.append(buffer, static_cast<size_t>(count));
            else if (count == 0 || errno != EINTR)
                break;
        } else if (remaining() == 0) {
            break;
        }
    }
    ::close(m_outputFd);
    m_outputFd = -1;

    for (;;) {
        // WNOHANG returns 0 while the child runs, so the time can be checked between tries. The
        // first try comes before that check, so a child that has already ended is not counted as
        // timed out.
        const pid_t done = ::waitpid(m_pid, &m_status, WNOHANG);
        if (done == m_pid)
            break;
        if (done < 0 && errno != EINTR) {
            m_startFailure = std::string("the child was lost: ") + std::strerror(errno);
            break;
        }
        if (remaining() == 0) {
            m_timedOut = true;
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &m_status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Once waited for, the number may be given to another process, which the destructor must not
    // kill.
    m_pid = -1;
}

// The moved-from object is left with -1 twice, so its destructor neither kills the child nor
// closes the pipe.
FreshTestProcess::FreshTestProcess(FreshTestProcess&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1)), m_outputFd(std::exchange(other.m_outputFd, -1)),
      m_startFailure(std::move(other.m_startFailure)), m_status(other.m_status), m_timedOut(other.m_timedOut),
      m_output(std::move(other.m_output))
{
}

FreshTestProcess::~FreshTestProcess()
{
    // The wait after the kill removes the child's entry from the process table, where it would
    // otherwise stay as a zombie.
    if (m_pid >= 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    if (m_outputFd >= 0)
        ::close(m_outputFd);
}

std::string FreshTestProcess::describeEnd() const
{
    // Comes first because m_status is still 0 when no child ran, which would read as an exit with
    // 0. The time-out comes before the signal for a like reason: its status says signal 9.
    if (!m_startFailure.empty())
        return m_startFailure;
    if (m_timedOut)
        return "the child did not end in time and was killed";
    if (WIFEXITED(m_status))
        return "the child exited with " + std::to_string(WEXITSTATUS(m_status));
    if (WIFSIGNALED(m_status))
        return "the child was ended by signal " + std::to_string(WTERMSIG(m_status));
    return "the child ended with status " + std::to_string(m_status);
}

::testing::AssertionResult FreshTestProcess::endedAs(bool expected, const std::string& wanted) const
{
    // The status alone is not enough: its initial 0 would satisfy exitedWith(0) before finish(),
    // and a time-out's kill would satisfy killedBy(SIGKILL).
    if (m_pid < 0 && m_startFailure.empty() && !m_timedOut && expected)
        return ::testing::AssertionSuccess();
    const std::string end = m_pid >= 0 ? "the child has not been finished" : describeEnd();
    return ::testing::AssertionFailure() << end << ", not " << wanted << "; its output:\n" << m_output;
}

::testing::AssertionResult FreshTestProcess::exitedWith(int code) const
{
    // A failure reads, for example, "the child exited with 1, not with 255", followed by the
    // output.
    return endedAs(WIFEXITED(m_status) && WEXITSTATUS(m_status) == code, "with " + std::to_string(code));
}

::testing::AssertionResult FreshTestProcess::killedBy(int signal) const
{
    return endedAs(WIFSIGNALED(m_status) && WTERMSIG(m_status) == signal, "by signal " + std::to_string(signal));
}

} // namespace testsupport
