// The stand-in server as a user starts it: velmora_standin on free ports prints
// where it listens, answers a login over HTTP, refuses bad options, and stops
// cleanly on SIGINT.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// The program with its output collected through a pipe.
class Program
{
public:
    explicit Program(std::vector<std::string> args)
    {
        int fds[2];
        // The flag closes both original ends in the child at exec; the copies made on 1 and 2 do
        // not carry it and stay open.
        if (::pipe2(fds, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
        // The path goes in before any pointer is taken, because inserting moves the strings that
        // argv points into.
        args.insert(args.begin(), VELMORA_STANDIN_PATH);
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const int rc = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        // The parent's write end is closed by now. Were it still open, reading would never meet
        // the end of the output after the child exits.
        m_fd = fds[0];
        if (rc != 0)
            throw std::runtime_error("cannot start the stand-in");
    }
    ~Program()
    {
        // Only a child not yet collected is killed: after wait() its process id may already belong
        // to another process.
        if (m_status == -1) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        ::close(m_fd);
    }

    bool waitForOutput(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        // One deadline covers all the reads, so a child that keeps printing other text cannot
        // stretch the wait.
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (m_output.find(text) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !drain(static_cast<int>(left.count())))
                return false;
        }
        return true;
    }
    void signal(int sig) { ::kill(m_pid, sig); }
    // The exit status, once the program ended (its output is small enough for the
    // pipe) and its output was read to the end.
    int wait()
    {
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        // A death by signal becomes 128 plus its number, as in a shell: SIGKILL gives 137, which
        // cannot pass for the 0, 1 or 2 expected here.
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        while (drain(1000)) {
        }
        return m_status;
    }
    const std::string& output() const { return m_output; }

private:
    // False at the end of the output or on a time-out.
    bool drain(int timeoutMs)
    {
        pollfd p{m_fd, POLLIN, 0};
        // When the child has closed its end, poll still reports the pipe ready; read then hands
        // over what is left and finally returns 0.
        if (::poll(&p, 1, timeoutMs) <= 0)
            return false;
        char buffer[4096];
        const ssize_t got = ::read(m_fd, buffer, sizeof(buffer));
        if (got <= 0)
            return false;
        m_output.append(buffer, static_cast<size_t>(got));
        return true;
    }

    pid_t m_pid = -1;
    int m_fd = -1;
    // Stays -1 until wait() has collected the child; the destructor relies on that.
    int m_status = -1;
    std::string m_output;
};

TEST(StandInProgram, ServesOnFreePortsAndStopsOnSigint)
{
    Program standin({"--http-port=0", "--game-port=0", "--password=open-sesame"});
    ASSERT_TRUE(standin.waitForOutput("stop with Ctrl+C")) << standin.output();
    std::smatch m;
    // The match results keep iterators into the searched string, so they need a copy that later
    // reads do not change.
    const std::string out = standin.output();
    ASSERT_TRUE(std::regex_search(out, m, std::regex(R"(login service on http://127\.0\.0\.1:(\d+)/login)"))) << out;
    // Taken out before the next search overwrites m.
    const int httpPort = std::stoi(m[1]);
    ASSERT_TRUE(std::regex_search(out, m, std::regex(R"(game server on 127\.0\.0\.1:(\d+))"))) << out;
    EXPECT_GT(std::stoi(m[1]), 0);

    httplib::Client client("127.0.0.1", httpPort);
    const auto answer = client.Post("/login", R"({"email":"player@velmora.test","password":"open-sesame"})",
                                    "application/json");
    ASSERT_TRUE(answer);
    EXPECT_NE(answer->body.find("\"sessionkey\""), std::string::npos) << answer->body;
    // The log line comes through the pipe, independently of the HTTP reply, so it may arrive later
    // and is waited for.
    EXPECT_TRUE(standin.waitForOutput("login: signed in player@velmora.test")) << standin.output();

    standin.signal(SIGINT);
    // An interrupt the program did not handle would give 130 here.
    EXPECT_EQ(standin.wait(), 0) << standin.output();
    EXPECT_NE(standin.output().find("stopped"), std::string::npos) << standin.output();
    EXPECT_EQ(standin.output().find("open-sesame"), std::string::npos) << "the password is never printed";
}

TEST(StandInProgram, RefusesBadOptionsAndTakenPorts)
{
    // Each value must make the program end by itself with status 2; 70000, for one, is above the
    // highest port, 65535.
    for (const char* bad : {"--http-port=70000", "--game-port=x", "--character=", "--bind=0.0.0.0", "--ping-interval-ms=",
                            "--ping-interval-ms=soon", "--hostile=0", "--hostile=soon", "--hostile-seed=",
                            "--hostile-seed=0"}) {
        Program standin({bad});
        EXPECT_EQ(standin.wait(), 2) << bad << "\n" << standin.output();
        EXPECT_NE(standin.output().find("usage:"), std::string::npos) << bad;
    }
    Program badKey({"--rsa-key=/nonexistent/key.txt"});
    EXPECT_EQ(badKey.wait(), 1);
    EXPECT_NE(badKey.output().find("holds no key"), std::string::npos) << badKey.output();
    Program help({"--help"});
    EXPECT_EQ(help.wait(), 0);
    EXPECT_NE(help.output().find("127.0.0.1"), std::string::npos);

    // A second stand-in on the first one's ports says so and ends.
    Program first({"--http-port=0", "--game-port=0"});
    // The first server must be listening before the second starts, or the second could win the
    // port.
    ASSERT_TRUE(first.waitForOutput("stop with Ctrl+C")) << first.output();
    std::smatch m;
    const std::string out = first.output();
    ASSERT_TRUE(std::regex_search(out, m, std::regex(R"(game server on 127\.0\.0\.1:(\d+))"))) << out;
    // Its HTTP port is free, so the clash can only come from the game port.
    Program second({"--http-port=0", "--game-port=" + std::string(m[1])});
    EXPECT_EQ(second.wait(), 1) << second.output();
    EXPECT_NE(second.output().find("cannot listen on 127.0.0.1:" + std::string(m[1])), std::string::npos)
        << second.output();
    first.signal(SIGTERM);
    EXPECT_EQ(first.wait(), 0) << first.output();
}

} // namespace
