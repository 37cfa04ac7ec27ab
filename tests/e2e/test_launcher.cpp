// The launcher starting real clients. The build's own, in bin/: its splash shows
// and the client it starts runs the sample. And zirevadi copied into a work
// directory with links to the two client builds under the names it falls back on:
// the client it starts runs the directory's init.lua (the launcher's folder is its
// working directory) and names its platform; without an animation file there is no
// splash.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>
#include <thread>

#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "e2e/clientprocess.h"
#include "support/privatexserver.h"

namespace {

// Starts the launcher as a child process with a hand-built environment, then follows it and its
// client from outside through the X window tree, /proc, and files holding their output and log.
// The first test adopts the client once the launcher has ended, and stops it with a signal. The
// second reads the client's pid from the launcher's log and waits for it to end by itself. Waiting
// is mostly polling against a deadline, which works because readAll gives an empty string for a
// file that cannot be opened yet.
std::string readAll(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The viewable top-level window named "Brevant" (the splash) and its size; false
// when there is none.
bool findSplash(Display* display, int& width, int& height)
{
    // Only direct children of the root window are searched, so a splash that a window manager had
    // put into a frame would not be found.
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    bool found = false;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return false;
    for (unsigned int i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        // Xlib allocates the name, so it is freed below whether or not it matches.
        if (XFetchName(display, children[i], &name) && name) {
            // A window can exist before it is on screen. Asking for IsViewable makes the caller go
            // on polling until the splash is mapped.
            XWindowAttributes attributes{};
            if (std::string(name) == "Brevant" && XGetWindowAttributes(display, children[i], &attributes) &&
                attributes.map_state == IsViewable) {
                width = attributes.width;
                height = attributes.height;
                found = true;
            }
            XFree(name);
        }
    }
    if (children)
        XFree(children);
    return found;
}

// This process's children running `program` (the same file, by device and inode).
std::vector<pid_t> childrenRunning(const std::string& program)
{
    std::vector<pid_t> found;
    // stat follows links, so a client started through a symbolic link still compares equal to the
    // real file.
    struct stat want{};
    if (::stat(program.c_str(), &want) != 0)
        return found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        // Only the entries of /proc whose names are all digits are processes.
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::string stat = readAll(entry.path().string() + "/stat");
        // The program name stands in parentheses and may itself hold spaces or a ")", so the last
        // one is sought. In "123 (a b) S 77", the text from two characters after it is "S 77": the
        // state, then the parent. A process that ended during the scan gives an empty text and is
        // skipped.
        const size_t close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream fields(stat.substr(close + 2));
        std::string state;
        long parent = 0;
        fields >> state >> parent;
        struct stat exe{};
        if (parent == ::getpid() && ::stat((entry.path() / "exe").c_str(), &exe) == 0 && exe.st_dev == want.st_dev &&
            exe.st_ino == want.st_ino)
            found.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return found;
}

} // namespace

// The build's own launcher as the README starts it: build/bin/zirevadi shows the
// splash kept in the repository and starts the desktop-GL client in its folder,
// which finds the sample work directory the build links in share/velmora.
TEST(Launcher, TheBuildsLauncherShowsItsSplashAndStartsTheSample)
{
    // Declared first and so destroyed last, after the display connection below has been closed.
    testsupport::PrivateXServer xserver;
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X server";
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    // Closes the connection on every way out, including the early return of a failed ASSERT.
    struct CloseDisplay
    {
        Display* display;
        ~CloseDisplay() { XCloseDisplay(display); }
    } closeDisplay{display};
    const std::string bin = std::filesystem::path(VELMORA_ZIREVADI_PATH).parent_path().string();
    const std::string splashFile = readAll(bin + "/zirevadi.dat");
    // Guards the reads of bytes 8 to 11 below.
    ASSERT_GE(splashFile.size(), 20u) << "the build puts zirevadi.dat beside the launcher";
    // Reads two bytes, low byte first: 0x40 0x01 gives 0x40 + 0x100 = 320. The cast to uint8_t
    // keeps bytes from 0x80 up from turning negative.
    const auto u16 = [&](size_t at) { return int(uint8_t(splashFile[at])) | (int(uint8_t(splashFile[at + 1])) << 8); };
    const int splashWidth = u16(8), splashHeight = u16(10);

    // The client outlives the launcher: this process adopts it, so as to stop it.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    // The setting belongs to the whole process, so it is undone even after a failed ASSERT, or
    // later tests would adopt orphans too.
    struct StopAdopting
    {
        ~StopAdopting() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
    } stopAdopting;

    TempWorkDir dir;
    const std::string folder = dir.path();
    std::vector<std::string> environment;
    for (const auto& entry : clientEnvironment()) {
        // Variables set again below are dropped first, as with two entries of one name it would be
        // unclear which one counts.
        if (entry.rfind("HOME=", 0) != 0 && entry.rfind("XDG_", 0) != 0 && entry.rfind("ALSOFT_DRIVERS=", 0) != 0)
            environment.push_back(entry);
    }
    for (const char* name : {"home", "data", "config"})
        std::filesystem::create_directories(folder + "/" + name);
    environment.push_back("HOME=" + folder + "/home");
    environment.push_back("XDG_DATA_HOME=" + folder + "/data");
    environment.push_back("XDG_CONFIG_HOME=" + folder + "/config");
    environment.push_back("XDG_RUNTIME_DIR=" + folder);
    environment.push_back("VELMORA_NO_DIALOGS=1");
    environment.push_back("ALSOFT_DRIVERS=null");
    // These pointers lead into the strings of environment, which must not grow or change until the
    // spawn is done. The list has to end with a null pointer.
    std::vector<char*> envp;
    for (auto& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    // The client inherits the launcher's output.
    const std::string output = folder + "/output.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard error joins standard output in one file, and O_APPEND puts each write at its end,
    // whichever process writes.
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::string program = VELMORA_ZIREVADI_PATH;
    char* argv[] = {program.data(), nullptr};
    pid_t launcher = -1;
    // posix_spawn returns the error number itself, so 0 means success.
    ASSERT_EQ(posix_spawn(&launcher, program.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);

    // The splash shows for the animation's length (two seconds) and its fade.
    int width = 0, height = 0;
    bool splashShown = false;
    // -1 stands for "not waited for yet". If the loop below already collects the launcher, status
    // changes and the second waitpid is left out; a process can be collected only once.
    int status = -1;
    // One limit of 60 seconds is shared by the three polling loops of this test, not given to
    // each.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!splashShown && std::chrono::steady_clock::now() < deadline) {
        splashShown = findSplash(display, width, height);
        // With WNOHANG the call returns 0 while the launcher runs. Once it has ended without a
        // splash, waiting longer is pointless.
        if (!splashShown && ::waitpid(launcher, &status, WNOHANG) == launcher)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(splashShown) << readAll(output);
    EXPECT_EQ(width, splashWidth);
    EXPECT_EQ(height, splashHeight);
    if (status == -1)
        ::waitpid(launcher, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    // The client runs the sample's init.lua and shows its start window.
    std::string text;
    while (std::chrono::steady_clock::now() < deadline) {
        text = readAll(output);
        if (text.find("Start window shown") != std::string::npos)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_NE(text.find("Start window shown"), std::string::npos) << text;
    // The path is compared as printed, with its "/../" left unresolved.
    EXPECT_NE(text.find("Work directory: " + bin + "/../share/velmora/"), std::string::npos) << text;

    std::vector<pid_t> clients;
    while (clients.empty() && std::chrono::steady_clock::now() < deadline) {
        clients = childrenRunning(VELMORA_GL_CLIENT_PATH);
        if (clients.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Exactly one: two would mean that the launcher started the client twice.
    ASSERT_EQ(clients.size(), 1u) << text;
    ::kill(clients[0], SIGTERM);
    // waitpid works here only because this process has adopted the client. The client must answer
    // SIGTERM by exiting with 0; if the signal itself ended it, WIFEXITED would be false.
    int clientStatus = -1;
    ::waitpid(clients[0], &clientStatus, 0);
    EXPECT_TRUE(WIFEXITED(clientStatus) && WEXITSTATUS(clientStatus) == 0) << clientStatus << "\n" << readAll(output);
}

TEST(Launcher, StartsTheRealClientItIsPointedAt)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X server";
    struct Case
    {
        std::vector<std::string> args;
        const char* platform;
    };
    // No argument gives the client linked as Brevant, and the name of the other link gives that
    // one. The third case passes a path that leads out of the folder and expects the same platform
    // as no argument at all.
    const Case cases[] = {{{}, "WIN32-WGL"}, {{"DirectX-Brevant"}, "WIN32-EGL"}, {{"../velmora_gl_x64"}, "WIN32-WGL"}};
    for (const auto& c : cases) {
        // A new folder for each case keeps one case's log and output from satisfying the checks of
        // the next.
        TempWorkDir dir;
        const std::string folder = dir.path();
        // Only the program is copied, without a zirevadi.dat, which is why the log is expected to
        // report that file below.
        std::filesystem::copy_file(VELMORA_ZIREVADI_PATH, folder + "/zirevadi");
        std::filesystem::permissions(folder + "/zirevadi", std::filesystem::perms::owner_all);
        std::filesystem::create_symlink(VELMORA_GL_CLIENT_PATH, folder + "/Brevant");
        std::filesystem::create_symlink(VELMORA_CLIENT_PATH, folder + "/DirectX-Brevant");
        // The launcher's log is read back from Desktop under this HOME, so the folder is there
        // before the start.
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
        // argv points into these strings, so the list is complete before the first pointer is
        // taken.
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
        // The brackets around the digits capture the pid: "jogo aberto (pid 4321)" yields 4321.
        // Without a pid the rest cannot be checked, so this is an ASSERT.
        ASSERT_TRUE(std::regex_search(log, match, std::regex("jogo aberto \\(pid ([0-9]+)\\)"))) << log;
        const pid_t client = static_cast<pid_t>(std::stol(match[1].str()));
        EXPECT_NE(log.find("zirevadi.dat ausente ou invalido\n"), std::string::npos) << log;

        // The client runs on after the launcher has gone, and ends by itself.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Signal 0 sends nothing and only tells whether the process exists. The client is not
        // adopted in this test, so waitpid cannot be used; it counts as existing until its new
        // parent has collected it.
        while (::kill(client, 0) == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (::kill(client, 0) == 0) {
            ::kill(client, SIGKILL);
            // Does not end the test, so the output is still read and compared below.
            ADD_FAILURE() << "the client did not end";
        }
        const std::string text = readAll(output);
        EXPECT_NE(text.find(std::string("started ") + c.platform), std::string::npos) << text;
    }
}
