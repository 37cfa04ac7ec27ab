#pragma once
// Runs the real client binary as a child process in a given work directory,
// collecting what it writes, so end-to-end tests can read its output and status.
#include <chrono>
#include <string>
#include <vector>

// This process's environment for a spawned client, with the leak checker off in the
// child: the software GL driver leaves a few small blocks behind from a library it
// unloads at exit, whose stacks have no module name to suppress by. Leaks of the
// client's own code are checked by the in-process tests.
std::vector<std::string> clientEnvironment();

// Lua helpers every test script starts with: say() prints one flushed line, check()
// prints "ok <name>" or "FAIL <name>: <got> ~= <want>".
extern const char* const ScriptPrelude;

// Runs a client build (`program`) in `dir` with its user directory in dir/user, its
// output written to `log`, in the client environment plus `extraEnvironment`, with
// `extraArgs` after the user-directory option.
// Answers its exit status (128+signal when killed, -1 when it did not start or ran
// over the time-out and was killed).
int runClientIn(const std::string& program, const std::string& dir, const std::string& log,
                const std::vector<std::string>& extraEnvironment = {}, const std::vector<std::string>& extraArgs = {});

// The first file named `name` anywhere below `dir`; empty when there is none.
std::string findFile(const std::string& dir, const std::string& name);

// Copies the first file named `name` below `dir` into the test output as `keptAs`
// (`name` when empty; a relative path, its folders made) and returns where the
// client wrote it; empty (nothing copied) when there is no such file. Tests read
// what the client wrote, not the copy, which another run may overwrite.
std::string keepOutputFile(const std::string& dir, const std::string& name, const std::string& keptAs = {});

// The whole file; empty when it cannot be read.
std::string readText(const std::string& path);

class ClientProcess
{
public:
    ClientProcess(std::string workDir, std::vector<std::string> args = {});
    ~ClientProcess();

    // Runs another program in place of the client build (before start).
    void setProgram(std::string path) { m_program = std::move(path); }
    void start();
    // Waits until the combined output contains `text`; false on time-out or exit.
    // Each read is searched once, so waiting through a long output stays linear.
    bool waitForOutput(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    void sendSignal(int sig);
    // Waits for the process to end; returns its exit status (128+signal when killed,
    // -1 on time-out, after which the process is killed).
    int wait(std::chrono::milliseconds timeout = std::chrono::seconds(30));

    const std::string& output() const { return m_output; }
    int pid() const { return m_pid; }

private:
    void drain(int timeoutMs);

    std::string m_program;
    std::string m_workDir;
    std::vector<std::string> m_args;
    std::string m_output;
    int m_pid = -1;
    int m_fd = -1;
    int m_status = -1;
};

// A fresh temporary directory, removed with its contents when destroyed.
class TempWorkDir
{
public:
    TempWorkDir();
    ~TempWorkDir();
    const std::string& path() const { return m_path; }
    void write(const std::string& relative, const std::string& content) const;

private:
    std::string m_path;
};
