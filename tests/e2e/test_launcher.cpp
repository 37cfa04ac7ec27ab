// The launcher starting real clients: zirevadi copied into a work directory with
// links to the two client builds under the names it falls back on; the client it
// starts runs the directory's init.lua (the launcher's folder is its working
// directory) and names its platform. Without an animation file there is no splash.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include "e2e/clientprocess.h"

namespace {

std::string readAll(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

TEST(Launcher, StartsTheRealClientItIsPointedAt)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X server";
    struct Case
    {
        std::vector<std::string> args;
        const char* platform;
    };
    const Case cases[] = {{{}, "WIN32-WGL"}, {{"DirectX-Brevant"}, "WIN32-EGL"}, {{"../velmora_gl_x64"}, "WIN32-WGL"}};
    for (const auto& c : cases) {
        TempWorkDir dir;
        const std::string folder = dir.path();
        std::filesystem::copy_file(VELMORA_ZIREVADI_PATH, folder + "/zirevadi");
        std::filesystem::permissions(folder + "/zirevadi", std::filesystem::perms::owner_all);
        std::filesystem::create_symlink(VELMORA_GL_CLIENT_PATH, folder + "/Brevant");
        std::filesystem::create_symlink(VELMORA_CLIENT_PATH, folder + "/DirectX-Brevant");
        std::filesystem::create_directories(folder + "/home/Desktop");
        dir.write("zirevadi-debug.txt", "");
        dir.write("init.lua", std::string(ScriptPrelude) +
                                  "say('started ' .. g_window.getPlatformType())\n"
                                  "g_dispatcher.scheduleEvent(function() g_app.exit() end, 200)\n");

        std::vector<std::string> environment;
        for (const auto& entry : clientEnvironment()) {
            if (entry.rfind("HOME=", 0) != 0 && entry.rfind("XDG_RUNTIME_DIR=", 0) != 0)
                environment.push_back(entry);
        }
        environment.push_back("HOME=" + folder + "/home");
        environment.push_back("XDG_RUNTIME_DIR=" + folder);
        environment.push_back("VELMORA_NO_DIALOGS=1");
        environment.push_back("ALSOFT_DRIVERS=null");
        std::vector<char*> envp;
        for (auto& entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);

        // The client inherits the launcher's output.
        const std::string output = folder + "/output.txt";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        std::string program = folder + "/zirevadi";
        std::vector<std::string> argvText = {program};
        argvText.insert(argvText.end(), c.args.begin(), c.args.end());
        std::vector<char*> argv;
        for (auto& a : argvText)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t launcher = -1;
        ASSERT_EQ(posix_spawn(&launcher, program.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        int status = -1;
        waitpid(launcher, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

        const std::string log = readAll(folder + "/home/Desktop/brevant-zirevadi.log");
        std::smatch match;
        ASSERT_TRUE(std::regex_search(log, match, std::regex("jogo aberto \\(pid ([0-9]+)\\)"))) << log;
        const pid_t client = static_cast<pid_t>(std::stol(match[1].str()));
        EXPECT_NE(log.find("zirevadi.dat ausente ou invalido\n"), std::string::npos) << log;

        // The client runs on after the launcher has gone, and ends by itself.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (::kill(client, 0) == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (::kill(client, 0) == 0) {
            ::kill(client, SIGKILL);
            ADD_FAILURE() << "the client did not end";
        }
        const std::string text = readAll(output);
        EXPECT_NE(text.find(std::string("started ") + c.platform), std::string::npos) << text;
    }
}
