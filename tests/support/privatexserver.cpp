#include "support/privatexserver.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testsupport {
namespace {

// Numbers above the ones scripts/test.sh and developers use for their shared servers.
constexpr int FirstDisplay = 150;
constexpr int LastDisplay = 299;

bool displayTaken(int n)
{
    return std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n)) ||
           std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock");
}

int spawnServer(int n)
{
    const std::string name = ":" + std::to_string(n);
    std::vector<std::string> args = {"Xvfb", name, "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// Waits for the server's socket; false when the server ended first (another test
// took the number) or never answered.
bool waitForServer(int pid, int n)
{
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return false;
        if (std::filesystem::exists(socket))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return false;
}

} // namespace

PrivateXServer::PrivateXServer()
{
    if (const char* previous = std::getenv("DISPLAY")) {
        m_previous = previous;
        m_hadPrevious = true;
    }
    // Start at a number chosen by the process id, so tests started together rarely
    // try the same numbers.
    const int span = LastDisplay - FirstDisplay + 1;
    const int start = static_cast<int>(getpid()) % span;
    for (int i = 0; i < span; ++i) {
        const int n = FirstDisplay + (start + i) % span;
        if (displayTaken(n))
            continue;
        const int pid = spawnServer(n);
        if (pid <= 0)
            return; // no Xvfb here: keep the shared display
        if (waitForServer(pid, n)) {
            m_pid = pid;
            setenv("DISPLAY", (":" + std::to_string(n)).c_str(), 1);
            return;
        }
    }
}

PrivateXServer::~PrivateXServer()
{
    if (m_pid <= 0)
        return;
    kill(m_pid, SIGTERM);
    waitpid(m_pid, nullptr, 0);
    if (m_hadPrevious)
        setenv("DISPLAY", m_previous.c_str(), 1);
    else
        unsetenv("DISPLAY");
}

} // namespace testsupport
