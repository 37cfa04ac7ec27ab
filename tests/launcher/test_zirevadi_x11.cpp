// The real zirevadi under an X server: copied into a folder with a generated splash,
// the debug marker and a fake client; its splash window shows centred with the
// first frame's picture, a click skips, the client starts from that folder, and its
// log is kept in the test output.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "launcher/caixadeerro.h"
#include "launcher/datwriter.h"
#include "launcher/janelax11.h"
#include "launcher/fakeclient.h"
#include "platform/x11testing.h"
#include "support/freshtestprocess.h"
#include "support/tempdir.h"

extern char** environ;

using namespace dattest;

namespace {

// The top-level window named "Brevant", or 0.
Window findSplash(Display* display)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    // Only direct children of the root are listed. The splash is override-redirect, so no window
    // manager wraps it in a frame and hides it from this search.
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        // A window may vanish between the tree query and these calls. That raises an X error,
        // which by default ends the program, so the callers hold an IgnoreErrors.
        if (XFetchName(display, children[i], &name) && name) {
            XWindowAttributes attributes{};
            // Both the splash and the error box carry this title. Windows that are not viewable do
            // not count, so a result of 0 means closed as well as not yet shown.
            if (std::string(name) == "Brevant" && XGetWindowAttributes(display, children[i], &attributes) &&
                attributes.map_state == IsViewable)
                found = children[i];
            XFree(name);
        }
    }
    if (children)
        XFree(children);
    return found;
}

} // namespace

TEST(ZirevadiX11Test, SplashShowsCentredAClickSkipsAndTheClientStarts)
{
    Display* display = nullptr;
    VELMORA_REQUIRE_DISPLAY(display);
    x11testing::DisplayLock lock;
    x11testing::IgnoreErrors ignoreErrors;
    x11testing::FakeInput input;
    testsupport::TempDir dir;
    const auto launcher = dir / "zirevadi";
    // The launcher looks for its animation, marker and client beside its own executable, so it
    // runs as a copy in the temporary folder.
    std::filesystem::copy_file(VELMORA_ZIREVADI_PATH, launcher);
    std::filesystem::permissions(launcher, std::filesystem::perms::owner_all);
    launchertest::writeFakeClient(dir / "Brevant", dir / "record.txt");
    std::ofstream((dir / "zirevadi-debug.txt").string()) << "";
    std::filesystem::create_directories(dir / "home/Desktop");
    std::filesystem::create_directories(dir / "run");

    // 120 x 80: frame 0 a green picture, then 300 frames of a moving box at 30 fps
    // (ten seconds unless skipped), and a sound.
    const int W = 120, H = 80;
    Builder builder(W, H);
    Header header;
    header.width = W;
    header.height = H;
    header.fps = 30;
    std::vector<Record> records = {builder.frame(builder.canvas(0xFF00FF00u), 0, 0, W, H)};
    // The box's left edge runs from 0 to 99 and it is 20 wide, so it covers at most columns 0 to
    // 118 and rows 10 to 29; pixel (118, 78), read below, stays green.
    for (int i = 1; i <= 300; ++i)
        records.push_back(builder.frame(builder.canvas(0xFF00FF00u, i % 100, 10, 20, 20, 0xFFFF0000u), 0, 0, W, H));
    header.frames = uint16_t(records.size());
    const auto sound = wave(1, 16, 22050, std::vector<uint8_t>(44100 * 4, 0));
    header.sound = uint32_t(sound.size());
    const auto bytes = file(header, records, sound);
    std::ofstream((dir / "zirevadi.dat").string(), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));

    std::vector<std::string> environment;
    // The inherited values are dropped before the new ones are added, since with duplicate entries
    // it is unclear which one the child would read.
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("HOME=", 0) != 0 && entry.rfind("XDG_RUNTIME_DIR=", 0) != 0 &&
            entry.rfind("ALSOFT_DRIVERS=", 0) != 0)
            environment.push_back(entry);
    }
    environment.push_back("HOME=" + (dir / "home").string());
    environment.push_back("XDG_RUNTIME_DIR=" + (dir / "run").string());
    environment.push_back("ALSOFT_DRIVERS=null");
    // envp points into the strings of environment, so it is filled only once that vector has
    // stopped growing; a reallocation could leave the pointers dangling. posix_spawn needs the
    // null at the end.
    std::vector<char*> envp;
    for (auto& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = launcher.string();
    std::string argument = "Brevant";
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()), 0);

    Window splash = 0;
    // EXPECT and not ASSERT: even without a splash the child has to be waited for below.
    EXPECT_TRUE(x11testing::waitFor([&] { return (splash = findSplash(display)) != 0; })) << "the splash window";
    if (splash) {
        XWindowAttributes attributes{};
        XGetWindowAttributes(display, splash, &attributes);
        EXPECT_EQ(attributes.width, W);
        EXPECT_EQ(attributes.height, H);
        EXPECT_EQ(attributes.depth, 32) << "per-pixel alpha";
        EXPECT_TRUE(attributes.override_redirect);
        // No window manager on the test server: the work area is the screen.
        EXPECT_EQ(attributes.x, (DisplayWidth(display, 0) - W) / 2);
        EXPECT_EQ(attributes.y, (DisplayHeight(display, 0) - H) / 2);
        // The first frame's green shows in a corner the box never reaches.
        XImage* image = nullptr;
        // The window can be mapped before its picture is drawn, so the pixel is read again until
        // it is green. Each attempt frees the image of the one before; the last one is kept for
        // the checks.
        x11testing::waitFor([&] {
            if (image)
                XDestroyImage(image);
            image = XGetImage(display, splash, W - 2, H - 2, 1, 1, AllPlanes, ZPixmap);
            return image && (XGetPixel(image, 0, 0) & 0xFFFFFF) == 0x00FF00;
        });
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(XGetPixel(image, 0, 0) & 0xFFFFFF, 0x00FF00u);
        XDestroyImage(image);
        if (input.available()) {
            // The splash goes away once the click has skipped it.
            bool skipped = false;
            // clickInside may fail or the click may be missed, so up to ten attempts are made,
            // each with two seconds for the window to go.
            for (int attempt = 0; attempt < 10 && !skipped; ++attempt) {
                if (x11testing::clickInside(display, input, splash, W / 2, H / 2))
                    skipped = x11testing::waitFor([&] { return findSplash(display) == 0; }, {}, 2000);
                else
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            EXPECT_TRUE(skipped) << "a click on the splash skips it";
        }
    }

    int status = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // waitpid with WNOHANG gives 0 while the child runs. After 20 seconds the child is killed and
    // still reaped; its status then shows a signal, so the exit check fails. An error from waitpid
    // leaves status at -1, which does not count as an exit either.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    XCloseDisplay(display);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    const std::string record = launchertest::waitForRecord(dir / "record.txt");
    EXPECT_EQ(record, (dir / "Brevant").string() + "|0||" + dir.path().string() + "\n");
    // Copied to the output folder before the checks, so the log is there to read when one of them
    // fails.
    const std::string log = launchertest::readFile(dir / "home/Desktop/brevant-zirevadi.log");
    std::filesystem::create_directories(VELMORA_TEST_OUTPUT_DIR);
    std::ofstream(std::string(VELMORA_TEST_OUTPUT_DIR) + "/zirevadi.log") << log;
    EXPECT_NE(log.find("animacao: 120x80, 301 quadros\n"), std::string::npos) << log;
    if (input.available()) {
        // The frame at which the click lands varies, so the match starts after it. The splash
        // would also close by itself after ten seconds; this line shows that the click ended it.
        EXPECT_NE(log.find(" de 301), pulada\n"), std::string::npos) << log;
    }
    EXPECT_NE(log.find("abrindo o jogo: " + (dir / "Brevant").string() + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find("saida\n"), std::string::npos) << log;
}

TEST(ZirevadiX11Test, CentredOnTheWorkAreaTruncatingTowardZero)
{
    struct Case
    {
        int areaX, areaY, areaWidth, areaHeight, width, height, x, y;
    };
    // Second case: 30 + (994 - 81) / 2 = 486.5 gives 486. Third: 100 + (300 - 501) / 2 = -0.5
    // gives 0, where rounding down would give -1.
    const Case cases[] = {
        {0, 0, 1280, 1024, 120, 80, 580, 472},
        {0, 30, 1280, 994, 121, 81, 579, 486}, // a panel above: the odd pixel goes right and down
        {100, 0, 300, 200, 501, 401, 0, -100}, // larger than the area: -100.5 becomes -100
    };
    for (const auto& c : cases) {
        int x = 0, y = 0;
        JanelaX11::centrar(c.areaX, c.areaY, c.areaWidth, c.areaHeight, c.width, c.height, x, y);
        EXPECT_EQ(x, c.x) << c.width << "x" << c.height;
        EXPECT_EQ(y, c.y) << c.width << "x" << c.height;
    }
}

TEST(ZirevadiX11Test, FailureBoxIsASmallWindowThatOkCloses)
{
    // The box shows from a fresh copy of the test program; what that writes to its
    // standard error goes to a file.
    if (testsupport::FreshTestProcess::inChild()) {
        // The same test body runs in both processes: the parent starts it again with
        // VELMORA_TEST_ERRORS set, and this branch shows the box. The file is created even if
        // nothing is written, so the parent can read it as empty.
        const int errors = ::open(std::getenv("VELMORA_TEST_ERRORS"), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(errors, 0);
        ::dup2(errors, STDERR_FILENO);
        ::close(errors);
        ::unsetenv("VELMORA_NO_DIALOGS");
        // Returns when the box is closed, which lets the child end with code 0. The escapes are
        // UTF-8 for accented letters.
        mostrarCaixaDeErro("Brevant", "N\xC3\xA3o foi poss\xC3\xADvel abrir o jogo:\n/pasta/DirectX-Brevant");
        return;
    }
    Display* display = nullptr;
    VELMORA_REQUIRE_DISPLAY(display);
    x11testing::DisplayLock lock;
    x11testing::IgnoreErrors ignoreErrors;
    x11testing::FakeInput input;
    if (!input.available()) {
        XCloseDisplay(display);
        GTEST_SKIP() << "needs the XTest extension";
    }
    testsupport::TempDir dir;
    const auto errors = dir / "errors.txt";
    auto child = testsupport::FreshTestProcess::startCurrentTest({"VELMORA_TEST_ERRORS=" + errors.string()});

    Window box = 0;
    // The child program starts first.
    const bool shown = x11testing::waitFor([&] { return (box = findSplash(display)) != 0; }, {}, 15000);
    EXPECT_TRUE(shown) << "the box, titled Brevant";
    if (shown) {
        XWindowAttributes attributes{};
        XGetWindowAttributes(display, box, &attributes);
        EXPECT_LT(attributes.width, 600);
        EXPECT_LT(attributes.height, 200);
        // A click on OK, centred at the bottom, closes the box.
        bool closed = false;
        for (int attempt = 0; attempt < 10 && !closed; ++attempt) {
            if (x11testing::clickInside(display, input, box, attributes.width / 2, attributes.height - 27))
                closed = x11testing::waitFor([&] { return findSplash(display) == 0; }, {}, 2000);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_TRUE(closed) << "the box goes away";
    }
    // The error file is read only after the child has ended, when nothing more can be written to
    // it.
    child.finish(std::chrono::seconds(5));
    EXPECT_TRUE(child.exitedWith(0)) << "OK closes the box";
    EXPECT_EQ(launchertest::readFile(errors), "") << "shown as a window, not written to stderr";
    XCloseDisplay(display);
}
