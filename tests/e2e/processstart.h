#pragma once
// Starting a program whose output the caller reads, shared by the end-to-end tests'
// client runner and the whole-client benchmark.
#include <sys/types.h>

#include <string>
#include <vector>

struct StartedProcess
{
    pid_t pid = -1;
    int output = -1; // the reading end of the pipe (close-on-exec)
};

// Starts args[0] with `args` in `dir` (this process's folder when empty) and exactly
// `environment`, its standard output and error on one pipe, and a broken pipe at the
// default action (as from a desktop, even when this process ignores it). Throws
// std::runtime_error when it cannot start.
StartedProcess startWithOutputPipe(const std::vector<std::string>& args, const std::string& dir,
                                   const std::vector<std::string>& environment);
