/*
 * Checks `Platform` against the real system: files in temporary directories, processes that are
 * really started, and windows on an X display. Started processes run on their own, so the tests
 * wait for a visible result, such as a file or a window, up to a time limit. For opening addresses
 * and directories, a shell script stands in as the opener and writes down the arguments it got.
 * For finding and ending programs by window class, the test binary starts itself again with a
 * filter and an environment variable, so that one of its own tests acts as the other program.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <thread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "core/clock.h"
#include "core/eventdispatcher.h"
#include "platform/platform.h"
#include "support/tempdir.h"
#include "x11testing.h"

using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;
namespace fs = std::filesystem;

namespace {

TEST(PlatformTest, FileModificationTimeIn100NanosecondsSince1601)
{
    TempDir dir;
    const std::string file = (dir / "known.txt").string();
    writeFile(file, "x");
    // 2020-01-01 00:00:00.5 UTC.
    const timespec times[2] = {{1577836800, 500000000}, {1577836800, 500000000}};
    // Sets access and modification time alike, so the expected value does not depend on when the
    // test runs.
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);

    // The second term is the number of seconds from 1601 to 1970. The sum, 13222310400 seconds,
    // times ten million gives units of 100 ns, and the half second adds 5,000,000 of them.
    EXPECT_EQ(g_platform.getFileModificationTime(file), (1577836800LL + 11644473600LL) * 10000000LL + 5000000LL);
    // A file that cannot be found gives 0 rather than an error.
    EXPECT_EQ(g_platform.getFileModificationTime((dir / "missing.txt").string()), 0);
    EXPECT_EQ(g_platform.getFileModificationTime(""), 0);
}

TEST(PlatformTest, SpawnProcessPassesArgumentsWithoutAShell)
{
    TempDir dir;
    EXPECT_TRUE(g_platform.spawnProcess("/bin/true", {"a \"quoted\" arg", "it's", "$(touch pwned)", ""}));

    // cp receives both names exactly as given: quotes, blanks and "$(...)" are no syntax.
    const std::string source = (dir / "src \"q\" $(touch pwned).txt").string();
    const std::string target = (dir / "dst 'q' ; echo.txt").string();
    writeFile(source, "copied");
    ASSERT_TRUE(g_platform.spawnProcess("/bin/cp", {source, target}));

    // Wait for the child to finish its copy (bounded; the copy itself takes microseconds).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The size is checked as well because `cp` creates the target before filling it. Six bytes is
    // the length of "copied".
    while (!(fs::exists(target) && fs::file_size(target) == 6) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(fs::exists(target));
    EXPECT_EQ(readFile(target), "copied");
    EXPECT_FALSE(fs::exists(dir / "pwned"));
    // A shell would run `touch` in its working directory, which a child normally shares with this
    // process, so that place is checked as well as the temporary directory.
    EXPECT_FALSE(fs::exists("pwned"));
}

TEST(PlatformTest, ASpawnedProgramGetsTheDefaultBrokenPipeAction)
{
    // The client ignores SIGPIPE; what it starts must not inherit that.
    TempDir dir;
    struct sigaction ignore{}, previous{};
    // An ignored signal stays ignored across exec, while a handler is reset. Ignoring it here
    // therefore reproduces the state a child would inherit.
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGPIPE, &ignore, &previous), 0);
    const std::string out = (dir / "status").string();
    // The shell writes to a ".t" name and renames it when done, so once `out` exists its content
    // is complete.
    const bool started = g_platform.spawnProcess("/bin/sh", {"-c", "grep SigIgn /proc/self/status > '" + out + ".t' && mv '" + out + ".t' '" + out + "'"});
    // Restored before the assertion below, which may leave the test early and would otherwise keep
    // SIGPIPE ignored for later tests.
    sigaction(SIGPIPE, &previous, nullptr);
    ASSERT_TRUE(started);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(out) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(fs::exists(out));
    // "SigIgn:\t<hex mask>": SIGPIPE (13) is bit 12.
    const std::string line = readFile(out);
    // Reads the hex digits after the colon; `stoull` skips the tab in front of them.
    const unsigned long long mask = std::stoull(line.substr(line.find(':') + 1), nullptr, 16);
    // With SIGPIPE ignored the mask would contain 0x1000, and the result would not be zero.
    EXPECT_EQ(mask & (1ULL << (SIGPIPE - 1)), 0u) << line;
}

// The call must return false when the program cannot be executed, not merely when no process can
// be created for it.
TEST(PlatformTest, SpawnProcessReportsAFailedStart)
{
    TempDir dir;
    EXPECT_FALSE(g_platform.spawnProcess((dir / "no-such-program").string(), {}));
    writeFile(dir / "not-executable", "#!/bin/sh\n");
    // Without any execute bit the start fails even for root.
    chmod((dir / "not-executable").c_str(), 0644);
    EXPECT_FALSE(g_platform.spawnProcess((dir / "not-executable").string(), {}));
    EXPECT_FALSE(g_platform.spawnProcess("", {}));
}

TEST(PlatformTest, Directories)
{
    const std::string current = g_platform.getCurrentDir();
    ASSERT_FALSE(current.empty());
    // The closing slash lets callers append a file name directly.
    EXPECT_EQ(current.back(), '/');
    EXPECT_EQ(current, fs::current_path().generic_string() + "/");
    const std::string temp = g_platform.getTempPath();
    ASSERT_FALSE(temp.empty());
    EXPECT_EQ(temp.back(), '/');
}

TEST(PlatformTest, RealFiles)
{
    TempDir dir;
    const std::string file = (dir / "f.txt").string();
    writeFile(file, "data");
    EXPECT_TRUE(g_platform.fileExists(file));
    // A directory exists but is not a file, and `removeFile` below refuses it in the same way.
    EXPECT_FALSE(g_platform.fileExists(dir.path().string()));
    EXPECT_TRUE(g_platform.copyFile(file, (dir / "g.txt").string()));
    writeFile(dir / "h.txt", "old");
    // Copying onto an existing file replaces its content.
    EXPECT_TRUE(g_platform.copyFile(file, (dir / "h.txt").string()));
    EXPECT_EQ(readFile(dir / "h.txt"), "data");
    EXPECT_FALSE(g_platform.copyFile((dir / "none").string(), (dir / "x").string()));
    EXPECT_TRUE(g_platform.removeFile(file));
    // The file is already gone, so a second removal reports failure.
    EXPECT_FALSE(g_platform.removeFile(file));
    EXPECT_FALSE(g_platform.removeFile(dir.path().string()));
}

TEST(PlatformTest, DeviceRecordAndShortNames)
{
    // An object of its own, so that `setDevice` does not change the shared `g_platform` for other
    // tests.
    Platform platform;
    EXPECT_EQ(platform.getDevice(), Device{});
    platform.setDevice({DeviceType::Desktop, OperatingSystem::Windows});
    EXPECT_TRUE(platform.isDesktop());
    EXPECT_FALSE(platform.isMobile());
    EXPECT_EQ(platform.getDeviceShortName(), "desktop");
    EXPECT_EQ(platform.getOsShortName(), "windows");
    // Types without a short name give an empty text, as does the cast number below.
    EXPECT_EQ(platform.getDeviceShortName(DeviceType::Browser), "");
    EXPECT_EQ(platform.getDeviceShortName(DeviceType::Console), "console");
    EXPECT_EQ(platform.getOsShortName(OperatingSystem::Android), "android");
    EXPECT_EQ(platform.getOsShortName(static_cast<OperatingSystem>(9)), "");
}

TEST(PlatformTest, SystemNamesAreStable)
{
    // Both feed an installation key: the same text on every call, and no kernel release.
    EXPECT_EQ(g_platform.getCPUName(), g_platform.getCPUName());
    const std::string os = g_platform.getOSName();
    EXPECT_FALSE(os.empty());
    EXPECT_EQ(os, g_platform.getOSName());
    EXPECT_EQ(os.find('"'), std::string::npos);
    utsname system{};
    // Fetches the release of the running kernel, the text that must not occur in the system's
    // name.
    ASSERT_EQ(uname(&system), 0);
    EXPECT_EQ(os.find(system.release), std::string::npos);
    EXPECT_GT(g_platform.getTotalSystemMemory(), 0.0);
    EXPECT_GT(g_platform.getMemoryUsage(), 0.0);
    EXPECT_GT(g_platform.getProcessId(), 0u);
}

TEST(PlatformTest, WebAddressesOnlyOverHttp)
{
    struct Case
    {
        std::string url;
        std::string opened; // empty: refused
    };
    const Case cases[] = {
        {"example.com/page", "http://example.com/page"},
        {"https://example.com/a?b=c d", "https://example.com/a?b=c d"},
        {"http://example.com", "http://example.com"},
        {"HTTPS://EXAMPLE.COM", "http://HTTPS://EXAMPLE.COM"}, // no scheme found: one is added
        {"file:///etc/passwd", "http://file:///etc/passwd"},   // a host named "file", harmless
        // Texts holding "http://" further in are not addresses to open.
        {"file:///bin/sh?http://x", ""},
        {"-x http://example.com", ""},
        {"javascript:alert(1)//https://x", ""},
        // Control characters are refused.
        {"http://example.com/\nx", ""},
        {std::string("http://a\0b", 10), ""},
        {"https://ex\x7f" "ample.com", ""},
    };
    for (const auto& c : cases) {
        const auto opened = Platform::webAddressOf(c.url);
        // A refusal comes back as no value, which is compared as the empty text used in the table.
        EXPECT_EQ(opened.value_or(""), c.opened) << c.url;
    }
}

// An opener that writes its argument count and arguments, one per line.
struct OpenerTest : ::testing::Test
{
    OpenerTest()
    {
        // Deferred openings are run by the dispatcher, so it must be ready before a test calls
        // `openUrl` without `now`.
        g_dispatcher.init();
        opener = (dir / "opener").string();
        // Writes to a temporary name and renames it, so the output file is never seen half
        // written. The count on the first line shows whether a text with blanks was split.
        writeFile(opener, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$0.out.tmp\" && mv \"$0.out.tmp\" \"$0.out\"\n");
        ::chmod(opener.c_str(), 0755);
        platform.setOpener(opener);
    }
    // What the opener received, once it ran (bounded wait: a started process).
    std::string received()
    {
        const fs::path out = opener + ".out";
        x11testing::waitFor([&] { return fs::exists(out); }, {}, 20000);
        // If the opener never ran, the empty text makes the caller's comparison fail instead of
        // the read.
        return fs::exists(out) ? readFile(out) : std::string();
    }
    // Moves the clock by the 50 ms that a deferred opening waits and then polls once, so the tests
    // do not have to sleep.
    void runDeferred()
    {
        g_clock.setMicrosForTesting(g_clock.micros() + 50'000);
        g_dispatcher.poll();
    }

    TempDir dir;
    std::string opener;
    Platform platform;
};

TEST_F(OpenerTest, UrlIsOneArgumentOfTheOpener)
{
    EXPECT_TRUE(platform.openUrl("example.com/a b;$(touch pwned)", true));
    // The count of 1 proves that the blank and the semicolon did not divide the address, and
    // "$(...)" arrives as plain text.
    EXPECT_EQ(received(), "1\nhttp://example.com/a b;$(touch pwned)\n");
    EXPECT_FALSE(fs::exists("pwned"));
}

TEST_F(OpenerTest, DeferredUrlOpensLaterOnTheLogicThread)
{
    EXPECT_TRUE(platform.openUrl("https://example.com/x"));
    EXPECT_FALSE(fs::exists(opener + ".out")) << "nothing before the 50 ms have passed";
    runDeferred();
    EXPECT_EQ(received(), "1\nhttps://example.com/x\n");
}

TEST_F(OpenerTest, RefusedTextsOpenNothing)
{
    EXPECT_FALSE(platform.openUrl("file:///bin/sh?http://x", true));
    // A refused text is reported at once even when deferred. Running the dispatcher afterwards
    // shows that nothing was queued either.
    EXPECT_FALSE(platform.openUrl("file:///bin/sh?http://x"));
    runDeferred();
    EXPECT_FALSE(platform.openDir((dir / "missing").string(), true));
    writeFile(dir / "file.txt", "x");
    EXPECT_FALSE(platform.openDir((dir / "file.txt").string(), true));
    EXPECT_FALSE(platform.openDir("", true));
    EXPECT_FALSE(fs::exists(opener + ".out"));

    // Without an opener program nothing starts, and now=true says so.
    platform.setOpener((dir / "no-such-opener").string());
    EXPECT_FALSE(platform.openUrl("https://example.com", true));
    // The start is only tried later, so the result says that the address was accepted, not that an
    // opener exists.
    EXPECT_TRUE(platform.openUrl("https://example.com")) << "deferred: accepted at once";
    // Runs the failing start inside this test instead of leaving it queued in the shared
    // dispatcher.
    runDeferred();
}

TEST_F(OpenerTest, DirectoryIsPassedAsAnAbsolutePath)
{
    // A directory named like an option reaches the opener as a path.
    fs::create_directories(dir / "--help");
    const fs::path saved = fs::current_path();
    fs::current_path(dir.path());
    const bool opened = platform.openDir("--help", true);
    // The working directory belongs to the whole process, so it is put back before an assertion
    // can leave the test.
    fs::current_path(saved);
    ASSERT_TRUE(opened);
    EXPECT_EQ(received(), "1\n" + (dir / "--help").string() + "\n");
}

// Shows a window of the class named by the environment until it is killed: the
// program that the kill tests start.
TEST(PlatformHelperProcess, ShowsAWindowOfTheGivenClass)
{
    // In an ordinary run the variable is not set and the test is skipped.
    // `KillEndsOnlyAProgramThisClientStarted` sets it for the child it starts.
    const char* className = std::getenv("VELMORA_HELPER_WINDOW_CLASS");
    if (!className)
        GTEST_SKIP() << "started by the process tests only";
    Display* display = x11testing::openDisplay();
    ASSERT_NE(display, nullptr);
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
    XClassHint hint{};
    // The cast is needed because the hint's fields are not const; Xlib only reads the text here.
    hint.res_name = const_cast<char*>(className);
    hint.res_class = const_cast<char*>(className);
    XSetClassHint(display, window, &hint);
    // Xlib expects 32-bit property data as an array of longs, even where a long has 64 bits, so a
    // narrower type would be misread.
    const unsigned long pid = static_cast<unsigned long>(::getpid());
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    XMapWindow(display, window);
    // Requests are buffered. Without this they might never reach the server, as the process only
    // sleeps from here on.
    XSync(display, False);
    // Limits how long the helper stays around if nobody ends it.
    std::this_thread::sleep_for(std::chrono::seconds(60));
    XCloseDisplay(display);
}

// Holds the display lock and an X connection for each test. The lock is taken before the display
// is opened and is released with the fixture, after `TearDown` has closed the connection.
struct ProcessTest : ::testing::Test
{
    void SetUp() override
    {
        lock = std::make_unique<x11testing::DisplayLock>();
        VELMORA_REQUIRE_DISPLAY(display);
    }
    void TearDown() override
    {
        // `TearDown` also runs when `SetUp` stopped early, and the display is then still null.
        if (display)
            XCloseDisplay(display);
    }

    // A window of a class, claiming to belong to a process.
    Window showWindow(const char* className, unsigned long pid)
    {
        const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
        XClassHint hint{};
        hint.res_name = const_cast<char*>(className);
        hint.res_class = const_cast<char*>(className);
        XSetClassHint(display, window, &hint);
        XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&pid), 1);
        // Ensures that the server knows the window and its properties before the caller looks for
        // them. The window is never mapped, and goes away when the connection is closed.
        XSync(display, False);
        return window;
    }

    std::unique_ptr<x11testing::DisplayLock> lock;
    Display* display = nullptr;
};

TEST_F(ProcessTest, ProgramsAreFoundByWindowClass)
{
    // The process id keeps the class apart from windows of another test run on the same display.
    const std::string className = "VelmoraFound" + std::to_string(::getpid());
    EXPECT_FALSE(g_platform.isProcessRunning(className));
    // The window carries this test's own process id, so a kill that trusted the property alone
    // would end the test run.
    showWindow(className.c_str(), static_cast<unsigned long>(::getpid()));
    EXPECT_TRUE(g_platform.isProcessRunning(className));
    EXPECT_FALSE(g_platform.isProcessRunning("platform_tests")) << "a file name is no window class";
    EXPECT_FALSE(g_platform.isProcessRunning(""));

    // The window belongs to a process this client did not start: it is not ended.
    EXPECT_FALSE(g_platform.killProcess(className));
    EXPECT_FALSE(g_platform.killProcess("VelmoraNoSuchClass"));
}

TEST_F(ProcessTest, KillEndsOnlyAProgramThisClientStarted)
{
    const std::string className = "VelmoraHelper" + std::to_string(::getpid());
    char self[4096] = {};
    // `readlink` adds no terminator. The zeroed buffer and the byte held back provide one.
    ASSERT_GT(::readlink("/proc/self/exe", self, sizeof(self) - 1), 0);

    ::setenv("VELMORA_HELPER_WINDOW_CLASS", className.c_str(), 1);
    // The filter makes the second copy of this binary run the helper test alone. The child gets
    // its environment when it starts, so the variable can be removed again right after this call.
    const bool started = g_platform.spawnProcess(self, {"--gtest_filter=PlatformHelperProcess.*"});
    ::unsetenv("VELMORA_HELPER_WINDOW_CLASS");
    ASSERT_TRUE(started);
    // The child still has to start and create its window, and `killProcess` finds its target by
    // that window.
    ASSERT_TRUE(x11testing::waitFor([&] { return g_platform.isProcessRunning(className); }, {}, 20000));

    EXPECT_TRUE(g_platform.killProcess(className));
    // The window disappears only after the process has ended and the server has dropped its
    // connection, hence another wait.
    EXPECT_TRUE(x11testing::waitFor([&] { return !g_platform.isProcessRunning(className); }, {}, 20000))
        << "the program and its window are gone";
    // With the window gone, the class no longer leads to any process to end.
    EXPECT_FALSE(g_platform.killProcess(className));
}

} // namespace
