/*
 * Runs a client program as a child process, collects its output and turns its end into one status
 * number. A ClientProcess is started first, then watched with waitForOutput and finally waited
 * for; both waits read the pipe through drain, which appends to m_output and sets m_fd to -1 once
 * the pipe is finished. runClientIn does the whole run in one call and sends the output to a log
 * file instead. The other helpers find, copy and read files and manage a temporary work directory.
 */
#include "e2e/clientprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <cstdlib>
#include <stdexcept>
#include <string_view>
#include <vector>
#include <thread>

#include "e2e/processstart.h"

extern char** environ;

ClientProcess::ClientProcess(std::string workDir, std::vector<std::string> args)
    : m_program(VELMORA_CLIENT_PATH), m_workDir(std::move(workDir)), m_args(std::move(args))
{
}

ClientProcess::~ClientProcess()
{
    if (m_pid > 0 && m_status == -1) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    if (m_fd >= 0)
        ::close(m_fd);
}

// say counts its arguments with select('#', ...), so a nil among them is printed instead of ending
// the line early. It flushes because output to a pipe is otherwise buffered and would reach a
// waiting test late. whenDrawn asks again every 50 ms by scheduling itself.
const char* const ScriptPrelude = R"(
function say(...)
  local parts = {}
  for i = 1, select('#', ...) do parts[#parts + 1] = tostring(select(i, ...)) end
  print(table.concat(parts, ' '))
  io.stdout:flush()
end
-- Calls fn once the window has drawn frames for a whole second: on a loaded machine
-- the first frame (the software driver compiles its shaders then) can come late.
function whenDrawn(fn)
  if g_app.getFps() > 0 then fn() return end
  g_dispatcher.scheduleEvent(function() whenDrawn(fn) end, 50)
end
function check(name, got, want)
  if got == want then say('ok ' .. name) else say('FAIL ' .. name .. ': ' .. tostring(got) .. ' ~= ' .. tostring(want)) end
end
)";

std::vector<std::string> clientEnvironment()
{
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        // The inherited entry is left out because a changed one is added below, and the variable
        // should not appear twice.
        if (std::string_view(*e).rfind("ASAN_OPTIONS=", 0) != 0)
            environment.emplace_back(*e);
    }
    const char* asan = std::getenv("ASAN_OPTIONS");
    // The leak option goes last so that it wins over an earlier setting: "abort_on_error=1"
    // becomes "abort_on_error=1:detect_leaks=0".
    environment.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0");
    return environment;
}

int runClientIn(const std::string& program, const std::string& dir, const std::string& log,
                const std::vector<std::string>& extraEnvironment, const std::vector<std::string>& extraArgs)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child carries out these actions in order. Standard error duplicates the opened log, so
    // both streams share one file position and do not overwrite each other. The log is opened
    // before the directory change, so a relative log path is taken from the caller's directory.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    std::string path = program;
    std::string userDir = "--user-dir=" + dir + "/user";
    // argv holds bare pointers into these strings, so they must stay alive and unchanged until the
    // spawn.
    std::vector<std::string> args = extraArgs;
    std::vector<char*> argv = {path.data(), userDir.data()};
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment = clientEnvironment();
    environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
    // Pointers are taken only after the extra entries are in, since the insertion may move the
    // strings.
    std::vector<char*> envp;
    for (auto& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string findFile(const std::string& dir, const std::string& name)
{
    // Without this check the iterator would throw for a directory that does not exist.
    if (!std::filesystem::is_directory(dir))
        return {};
    // The order of iteration is unspecified, so among several files of the same name the one
    // returned is not fixed.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
        if (entry.path().filename() == name)
            return entry.path().string();
    return {};
}

std::string keepOutputFile(const std::string& dir, const std::string& name, const std::string& keptAs)
{
    const std::string found = findFile(dir, name);
    if (found.empty())
        return {};
    const std::filesystem::path kept = std::filesystem::path(VELMORA_TEST_OUTPUT_DIR) / (keptAs.empty() ? name : keptAs);
    // copy_file does not create missing folders itself.
    std::filesystem::create_directories(kept.parent_path());
    std::filesystem::copy_file(found, kept, std::filesystem::copy_options::overwrite_existing);
    return found;
}

std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void ClientProcess::start()
{
    std::vector<std::string> args{m_program};
    args.insert(args.end(), m_args.begin(), m_args.end());
    ::setenv("VELMORA_NO_DIALOGS", "1", 1);
    // The environment is read after the setenv above, so the child receives that variable. It also
    // stays set in this process and reaches clients started later.
    const StartedProcess started = startWithOutputPipe(args, m_workDir, clientEnvironment());
    m_pid = started.pid;
    m_fd = started.output;
}

void ClientProcess::drain(int timeoutMs)
{
    if (m_fd < 0)
        return;
    pollfd pfd{m_fd, POLLIN, 0};
    // A time-out leaves m_output as it was; otherwise a single read takes at most 4096 bytes.
    if (::poll(&pfd, 1, timeoutMs) <= 0)
        return;
    char buffer[4096];
    const ssize_t n = ::read(m_fd, buffer, sizeof(buffer));
    if (n > 0) {
        m_output.append(buffer, static_cast<size_t>(n));
    } else {
        ::close(m_fd);
        m_fd = -1;
    }
}

bool ClientProcess::waitForOutput(const std::string& text, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // A match not found yet must end in bytes that arrive later: after a read only
    // its bytes, with the text's length less one before them, are searched again.
    size_t from = 0;
    // The search comes before the checks for a closed pipe and the deadline, so text in the last
    // bytes read still counts.
    while (m_output.find(text, from) == std::string::npos) {
        if (m_fd < 0 || std::chrono::steady_clock::now() >= deadline)
            return false;
        // With a text of 4 and 10 bytes searched, the next search starts at 7, keeping the last
        // three bytes that could begin a match.
        from = m_output.size() >= text.size() ? m_output.size() - text.size() + 1 : 0;
        drain(50);
    }
    return true;
}

void ClientProcess::sendSignal(int sig)
{
    if (m_pid > 0 && m_status == -1)
        ::kill(m_pid, sig);
}

int ClientProcess::wait(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        // Reading while waiting keeps the pipe from filling up, which would block the child in a
        // write and stop it from exiting.
        drain(20);
        int status = 0;
        const pid_t r = ::waitpid(m_pid, &status, WNOHANG);
        if (r == m_pid) {
            // The pipe can still hold bytes after the child has ended; they are read before the
            // status is returned.
            while (m_fd >= 0)
                drain(100);
            // An exit code of 3 gives 3, while death by signal 9 gives 137.
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return m_status;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
            m_status = -1;
            return -1;
        }
    }
}

TempWorkDir::TempWorkDir()
{
    // mkdtemp replaces the six X characters in this buffer, which afterwards holds the real name.
    std::string pattern = (std::filesystem::temp_directory_path() / "velmora-e2e-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempWorkDir::~TempWorkDir()
{
    // With an error code remove_all reports a failed removal there instead of throwing out of the
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

void TempWorkDir::write(const std::string& relative, const std::string& content) const
{
    const auto file = std::filesystem::path(m_path) / relative;
    std::filesystem::create_directories(file.parent_path());
    // The temporary stream is closed at the end of this statement, so the content is written out
    // before the caller goes on.
    std::ofstream(file, std::ios::binary) << content;
}
