/*
 * Spawns a child with both output streams on one pipe and hands its pid and the reading end to the
 * caller, who must reap the one and close the other. The parent drops its writing end after the
 * spawn, since reading could not reach end of file while it stayed open.
 */
#include "e2e/processstart.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <stdexcept>

StartedProcess startWithOutputPipe(const std::vector<std::string>& args, const std::string& dir,
                                   const std::vector<std::string>& environment)
{
    if (args.empty())
        throw std::runtime_error("no program to start");
    int fds[2];
    // Close-on-exec keeps the original ends out of the child; the duplicates at 1 and 2 lack the
    // flag and survive.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    if (!dir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // An ignored signal stays ignored across exec unless reset here.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> argStore = args, envStore = environment;
    std::vector<char*> argv, envp;
    for (auto& arg : argStore)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    for (auto& entry : envStore)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    StartedProcess started;
    // There is no PATH search, so args[0] must be a path.
    const int rc = posix_spawn(&started.pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        throw std::runtime_error("cannot start " + args[0]);
    }
    started.output = fds[0];
    return started;
}
