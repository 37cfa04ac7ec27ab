// The X11 window on a real X server (Xvfb): creation with its OpenGL ES context,
// the window operations, the clipboard, cursors, the fatal error box and input
// injected through XTest. Skipped without a display.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>

#include <EGL/egl.h>
#include <GLES3/gl3.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include "core/color.h"
#include "core/eventdispatcher.h"
#include "core/resourcemanager.h"
#include "e2e/clientwindow.h"
#include "graphics/apngloader.h"
#include "graphics/image.h"
#include "platform/x11/fatalerrorbox.h"
#include "platform/x11/x11window.h"
#include "support/freshtestprocess.h"
#include "support/logmarker.h"
#include "support/privatexserver.h"
#include "support/tempdir.h"
#include "x11testing.h"

using x11testing::waitFor;

namespace {

// Reads a property of 8-bit items as a string, up to 1 << 20 four-byte units (4 MiB). A missing
// property, another type or another item size gives an empty string, so a caller cannot tell these
// from an empty value.
std::string windowProperty(Display* display, Window window, const char* name, Atom type)
{
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    std::string value;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1 << 20, False, type, &actual, &format,
                           &count, &remaining, &data) == Success &&
        data && format == 8)
        value.assign(reinterpret_cast<const char*>(data), count);
    // Xlib allocates the buffer even when its content is not used, so it is freed outside the
    // condition above.
    if (data)
        XFree(data);
    return value;
}

TEST(X11WindowNoDisplayTest, InitWithoutADisplayEndsTheProcess)
{
    // In a fresh copy of the test program: the fatal path ends it.
    if (testsupport::FreshTestProcess::inChild()) {
        ::unsetenv("DISPLAY");
        X11Window window;
        window.init();
        // Reached only if init returns. The child then does not exit with 255, and the parent's
        // check fails.
        return;
    }
    const auto child = testsupport::FreshTestProcess::runCurrentTest();
    EXPECT_TRUE(child.exitedWith(255));
    EXPECT_NE(child.output().find("Unable to create window"), std::string::npos) << child.output();
    EXPECT_EQ(child.output().find("FATAL ERROR\n"), std::string::npos) << child.output();
}

TEST(X11WindowNoDisplayTest, PureParts)
{
    // Red sits in the lowest byte, then green, then blue. A green of 0.5 gives 0.5 * 255 = 127.5,
    // cut to 0x7F and not rounded to 0x80.
    EXPECT_EQ(X11Window::titleBarColorValue(Color(1.0f, 0.5f, 0.0f)), 0x00007FFFu);
    EXPECT_EQ(X11Window::titleBarColorValue(Color(0.0f, 0.0f, 1.0f)), 0x00FF0000u);
    // Half the space left on each axis: (1920 - 600) / 2 = 660 and (1080 - 480) / 2 = 300. Odd
    // remainders lose the half, as 679 / 2 gives 339. In the third case -81 / 2 gives -40, where
    // rounding down would give -41.
    EXPECT_EQ(PlatformWindow::centeredPosition(Size(1920, 1080), Size(600, 480)), Point(660, 300));
    EXPECT_EQ(PlatformWindow::centeredPosition(Size(1280, 1024), Size(601, 481)), Point(339, 271));
    EXPECT_EQ(PlatformWindow::centeredPosition(Size(500, 400), Size(600, 481)), Point(-50, -40)) << "truncated toward zero";
    X11Window window;
    EXPECT_EQ(window.getPlatformType(), "WIN32-EGL");
    EXPECT_EQ(window.adjustWindowRect(Rect(10, 20, 30, 40)), Rect(10, 20, 30, 40));
    EXPECT_EQ(window.getClientRect(), Rect(0, 0, 600, 480)) << "before the window exists: position and size";
    EXPECT_EQ(window.getMinimumSize(), Size(600, 480));
    // A size of -1x-1 stands for no windowed geometry yet; after init it is the real size.
    EXPECT_EQ(window.getUnmaximizedSize(), Size(-1, -1));
    EXPECT_FALSE(window.isVisible());
    // Operations before init find no window and change nothing.
    window.show();
    window.move(Point(5, 5));
    window.setTitle("x");
    EXPECT_EQ(window.getTitle(), "x") << "the title is kept for when the window exists";
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.getClipboardText(), "");
    EXPECT_EQ(window.internalLoadMouseCursor(std::make_shared<Image>(Size(2, 2)), Point(0, 0)), -1);
}

// Runs a real window next to a second connection, m_display, through which a test asks the server
// for its own view of that window. The three callbacks record resizes, input events and close
// requests, and they run while the window is polled. A test therefore issues an operation, pumps
// until the effect shows, and then checks the records.
class X11WindowTest : public testsupport::VirtualFileSystemTest
{
protected:
    void SetUp() override
    {
        // Taken before either connection is opened and given back after both are closed.
        m_lock = std::make_unique<x11testing::DisplayLock>();
        VELMORA_REQUIRE_DISPLAY(m_display);
        VirtualFileSystemTest::SetUp();
        m_filesUp = true;
        ASSERT_TRUE(g_resources.addSearchPath(m_root.dir()));
        g_dispatcher.init();
        // The callbacks are in place before init, so reports made during creation are recorded
        // too.
        window.setOnResize([this](const Size& size) { resizes.push_back(size); });
        window.setOnInputEvent([this](const InputEvent& event) { events.push_back(event); });
        window.setOnClose([this] { ++closes; });
        window.init();
    }

    void TearDown() override
    {
        // This also runs after a skipped SetUp, so terminate has to cope with a window on which
        // init was not called.
        window.terminate();
        // The test's connection goes last, so the server keeps its state meanwhile.
        g_dispatcher.poll();
        if (m_display)
            XCloseDisplay(m_display);
        m_lock.reset();
        // The base is torn down only if its SetUp ran; a skip for want of a display happens before
        // that.
        if (m_filesUp)
            VirtualFileSystemTest::TearDown();
    }

    void pump() { window.poll(); }
    // X operations take effect asynchronously, so the condition is tried again between polls. The
    // result is false if it does not hold within the timeout, which makes it fit for ASSERT_TRUE.
    bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 5000)
    {
        return waitFor(done, [this] { pump(); }, timeoutMs);
    }
    // Lets the server answer every request of the window, then handles the answers.
    void settle()
    {
        // XSync returns once the server has handled the requests sent on that connection. The
        // window's requests go first, then the test's own, and the poll afterwards handles the
        // events they caused. False keeps those events in the queue instead of discarding them.
        XSync(window.getNativeDisplay(), False);
        XSync(m_display, False);
        pump();
    }

    // Returns void because ASSERT_TRUE can only be used in a function without a result.
    void showAndWait()
    {
        window.show();
        ASSERT_TRUE(pumpUntil([this] { return window.isVisible(); }));
    }

    // Asks the server through the test's connection, so the answer does not depend on the window's
    // own flags. If the query fails, the zeroed structure reads as IsUnmapped.
    int mapState()
    {
        XWindowAttributes attributes{};
        XGetWindowAttributes(m_display, window.getNativeWindow(), &attributes);
        return attributes.map_state;
    }

    // Writes a PNG under the search path in which all four channels of all pixels have the same
    // value, alpha included: 0x80 gives a half transparent grey. The tests then load "icon.png" by
    // the name "/icon".
    void writeImage(const std::string& name, int width, int height, uint8_t value)
    {
        std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4, value);
        std::ostringstream out;
        writePng(out, uint32_t(width), uint32_t(height), pixels.data());
        testsupport::writeFile(m_root / name, out.str());
    }

    X11Window window;
    Display* m_display = nullptr; // the test's own connection
    std::unique_ptr<x11testing::DisplayLock> m_lock;
    bool m_filesUp = false;
    std::vector<Size> resizes;
    std::vector<InputEvent> events;
    int closes = 0;
};

TEST_F(X11WindowTest, StartsHiddenWithAnOpenGlEs3ContextAtTheCentre)
{
    ASSERT_TRUE(window.isCreated());
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(window.isHidden());
    EXPECT_EQ(mapState(), IsUnmapped) << "shown only by show";

    EXPECT_NE(eglGetCurrentContext(), EGL_NO_CONTEXT);
    const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    ASSERT_NE(version, nullptr);
    // rfind with position 0 can match only at the start, so this is a prefix test that accepts
    // 3.0, 3.1 and 3.2.
    EXPECT_EQ(std::string(version).rfind("OpenGL ES 3", 0), 0u) << version;
    GLint major = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    EXPECT_GE(major, 3);

    const Size display = window.getDisplaySize();
    // The root window, read over the other connection, gives the display size independently of the
    // window under test.
    XWindowAttributes root{};
    XGetWindowAttributes(m_display, DefaultRootWindow(m_display), &root);
    EXPECT_EQ(display, Size(root.width, root.height));
    EXPECT_EQ(window.getDisplayWidth(), root.width);
    const Point centre = PlatformWindow::centeredPosition(display, Size(600, 480));
    EXPECT_EQ(window.getPosition(), centre);
    EXPECT_EQ(window.getClientRect(), Rect(centre, Size(600, 480)));
    // The windowed geometry is already filled in here, before the first show or poll.
    EXPECT_EQ(window.getUnmaximizedPos(), centre);
    EXPECT_EQ(window.getUnmaximizedSize(), Size(600, 480));

    // Other programs find the client by its window class.
    XClassHint hint{};
    ASSERT_TRUE(XGetClassHint(m_display, window.getNativeWindow(), &hint));
    EXPECT_STREQ(hint.res_class, "BASED_ON_VASKA_GAME_ENGINE");
    // XGetClassHint allocates both strings, and the caller has to free each of them.
    XFree(hint.res_name);
    XFree(hint.res_class);
}

// DISPLAY set to a server that does not exist while it lives.
class DisplayNowhere
{
public:
    // The old value is copied before setenv, since the pointer from getenv may not survive the
    // change.
    DisplayNowhere()
    {
        if (const char* display = std::getenv("DISPLAY"))
            m_saved = display;
        ::setenv("DISPLAY", ":9999", 1);
    }
    // Puts the environment back as it was. A variable that was not set is removed again and not
    // left empty.
    ~DisplayNowhere()
    {
        if (m_saved)
            ::setenv("DISPLAY", m_saved->c_str(), 1);
        else
            ::unsetenv("DISPLAY");
    }
    DisplayNowhere(const DisplayNowhere&) = delete;
    DisplayNowhere& operator=(const DisplayNowhere&) = delete;

private:
    // Empty means that DISPLAY was not set, which differs from being set to an empty string.
    std::optional<std::string> m_saved;
};

TEST_F(X11WindowTest, DisplaySizeBeforeAWindowExistsIsReadOnceAndKept)
{
    // Created before the calls whose warnings are counted at the end.
    testsupport::LogMarker log("display size");
    X11Window before;
    const Size size = before.getDisplaySize();
    EXPECT_EQ(size, window.getDisplaySize()) << "the same as a window's own";
    {
        // Read once: later calls open no connection, so a server out of reach changes nothing.
        DisplayNowhere nowhere;
        // If the size were read again here, the connection to :9999 would fail and the size would
        // no longer match.
        EXPECT_EQ(before.getDisplaySize(), size);
        EXPECT_EQ(before.getDisplayHeight(), size.height());

        // Without any display the size is 0x0, and the log says so once.
        X11Window unreachable;
        // A separate object with nothing read yet. It gets 0x0 while the other one still knows its
        // size, so the size is kept per window. The failed read is kept as well: two calls, one
        // warning.
        EXPECT_EQ(unreachable.getDisplaySize(), Size(0, 0));
        EXPECT_EQ(unreachable.getDisplaySize(), Size(0, 0));
        EXPECT_EQ(log.count("Unable to open the X display ':9999' to read its size", Fw::LogWarning), 1);
    }
}

TEST_F(X11WindowTest, ShowMoveResizeHide)
{
    showAndWait();
    EXPECT_EQ(mapState(), IsViewable);
    ASSERT_FALSE(resizes.empty());
    EXPECT_EQ(resizes.back(), Size(600, 480)) << "showing reports the size";
    EXPECT_FALSE(window.isHidden());

    window.move(Point(100, 120));
    // The position changes only when the server's answer is polled, so it is waited for and not
    // checked straight after the move.
    ASSERT_TRUE(pumpUntil([this] { return window.getPosition() == Point(100, 120); }));
    EXPECT_EQ(window.getSize(), Size(600, 480)) << "moving keeps the size";

    resizes.clear();
    window.resize(Size(800, 600));
    ASSERT_TRUE(pumpUntil([this] { return window.getSize() == Size(800, 600); }));
    // Compares the whole vector, so a second report of the same size would fail too.
    EXPECT_EQ(resizes, (std::vector<Size>{Size(800, 600)}));
    EXPECT_EQ(window.getPosition(), Point(100, 120)) << "the client keeps its top-left corner";
    EXPECT_EQ(window.getClientRect(), Rect(100, 120, 800, 600));
    // The windowed geometry is copied during poll, so one more poll makes sure the new size has
    // been taken over.
    pump();
    EXPECT_EQ(window.getUnmaximizedSize(), Size(800, 600)) << "poll follows the windowed geometry";
    EXPECT_EQ(window.getUnmaximizedPos(), Point(100, 120));

    // Below the minimum nothing happens, until the minimum allows it.
    window.resize(Size(500, 400));
    // A refused resize gives nothing to wait for. The round trips allow a wrongly sent request to
    // take effect before the size is checked.
    settle();
    EXPECT_EQ(window.getSize(), Size(800, 600));
    // The default minimum is 600x480, so 500x400 was too small on both axes; with 320x240 the same
    // request goes through.
    window.setMinimumSize(Size(320, 240));
    window.resize(Size(500, 400));
    ASSERT_TRUE(pumpUntil([this] { return window.getSize() == Size(500, 400); }));
    XSizeHints hints{};
    long supplied = 0;
    // Read back from the server, since these hints are what a window manager goes by when the user
    // resizes the window.
    ASSERT_TRUE(XGetWMNormalHints(m_display, window.getNativeWindow(), &hints, &supplied));
    EXPECT_EQ(hints.min_width, 320);
    EXPECT_EQ(hints.min_height, 240);

    resizes.clear();
    window.hide();
    ASSERT_TRUE(pumpUntil([this] { return !window.isVisible(); }));
    EXPECT_TRUE(window.isHidden());
    EXPECT_TRUE(resizes.empty()) << "hiding reports no size";
    // Any state other than viewable will do, as hiding need not leave the window plainly unmapped.
    EXPECT_NE(mapState(), IsViewable);

    showAndWait();
    EXPECT_EQ(window.getSize(), Size(500, 400));

    // A window that is gone is not visible, and the next one starts hidden.
    window.terminate();
    EXPECT_FALSE(window.isVisible());
    // The same object is brought up a second time; TearDown terminates this one.
    window.init();
    EXPECT_FALSE(window.isVisible());
}

TEST_F(X11WindowTest, MaximizeFillsTheDisplayAndRemembersTheWindowedGeometry)
{
    showAndWait();
    const Size display = window.getDisplaySize();
    window.maximize();
    // Flag and size are waited for together because they need not change in the same poll.
    ASSERT_TRUE(pumpUntil([&] { return window.isMaximized() && window.getSize() == display; }));
    EXPECT_TRUE(window.isVisible());
    // Another poll while maximized: if it copied the geometry regardless, the display size would
    // replace 600x480 here.
    pump();
    EXPECT_EQ(window.getUnmaximizedSize(), Size(600, 480)) << "not copied while maximized";

    // Hidden: maximize only remembers, and show brings the window up maximized.
    X11Window hidden;
    hidden.init();
    hidden.maximize();
    // The round trip and the poll bring in whatever maximize caused, so the checks below would
    // notice if it had mapped the window.
    XSync(hidden.getNativeDisplay(), False);
    hidden.poll();
    EXPECT_TRUE(hidden.isMaximized());
    EXPECT_FALSE(hidden.isVisible());
    hidden.show();
    ASSERT_TRUE(waitFor([&] { return hidden.isVisible(); }, [&] { hidden.poll(); }));
    EXPECT_TRUE(hidden.isMaximized());
    // Being visible does not mean the final size has arrived, so that gets a wait of its own.
    ASSERT_TRUE(waitFor([&] { return hidden.getSize() == display; }, [&] { hidden.poll(); }));
    hidden.terminate();
}

TEST_F(X11WindowTest, FullscreenAndBack)
{
    showAndWait();
    // Moves the window away from the centre, so that coming back to 40,50 can be told from being
    // centred again.
    window.move(Point(40, 50));
    ASSERT_TRUE(pumpUntil([this] { return window.getPosition() == Point(40, 50); }));
    // Lets poll record 40,50 and 600x480 as the windowed geometry before fullscreen replaces both.
    pump();

    const Size display = window.getDisplaySize();
    window.setFullscreen(true);
    EXPECT_TRUE(window.isFullscreen()) << "the flag changes on the caller's thread";
    ASSERT_TRUE(pumpUntil([&] { return window.getSize() == display && window.getPosition() == Point(0, 0); }));
    pump();
    EXPECT_EQ(window.getUnmaximizedSize(), Size(600, 480));
    EXPECT_EQ(window.getUnmaximizedPos(), Point(40, 50));

    // If this repeated call saved the geometry again, it would store the full display, and leaving
    // fullscreen would have nothing smaller to return to.
    window.setFullscreen(true); // already: nothing to do
    window.setFullscreen(false);
    EXPECT_FALSE(window.isFullscreen());
    ASSERT_TRUE(pumpUntil([&] { return window.getSize() == Size(600, 480) && window.getPosition() == Point(40, 50); }))
        << "the earlier place and size come back";
}

TEST_F(X11WindowTest, TitleAndIcon)
{
    // The title is Latin-1, where the byte E9 is an e with an acute accent. WM_NAME of type STRING
    // carries that byte as it is, while _NET_WM_NAME needs the UTF-8 form C3 A9.
    window.setTitle("Velmora \xe9");
    XSync(window.getNativeDisplay(), False);
    EXPECT_EQ(window.getTitle(), "Velmora \xe9");
    EXPECT_EQ(windowProperty(m_display, window.getNativeWindow(), "WM_NAME", XA_STRING), "Velmora \xe9");
    EXPECT_EQ(windowProperty(m_display, window.getNativeWindow(), "_NET_WM_NAME",
                             XInternAtom(m_display, "UTF8_STRING", False)),
              "Velmora \xc3\xa9");

    // The icon: width, height, then ARGB pixels.
    writeImage("icon.png", 2, 3, 0x80);
    window.setIcon("/icon");
    XSync(window.getNativeDisplay(), False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    ASSERT_EQ(XGetWindowProperty(m_display, window.getNativeWindow(), XInternAtom(m_display, "_NET_WM_ICON", False), 0,
                                 1024, False, XA_CARDINAL, &type, &format, &count, &remaining, &data),
              Success);
    ASSERT_NE(data, nullptr);
    // Xlib hands out items of format 32 as an array of long, which takes 8 bytes per item on
    // 64-bit systems. Reading them as uint32_t would go wrong there, and the upper half has to be
    // masked off before comparing.
    const auto* values = reinterpret_cast<const unsigned long*>(data);
    // Two items for the dimensions and 2 * 3 = 6 for the pixels.
    ASSERT_EQ(count, 2u + 6u);
    EXPECT_EQ(values[0], 2u);
    EXPECT_EQ(values[1], 3u);
    EXPECT_EQ(values[2] & 0xFFFFFFFFu, 0x80808080u) << "32-bit items come back sign-extended";
    XFree(data);

    // A missing file keeps the icon.
    window.setIcon("/missing");
    XSync(window.getNativeDisplay(), False);
    EXPECT_NE(testsupport::lastLogLine().find("unable to load icon file /missing"), std::string::npos);
}

TEST_F(X11WindowTest, SwapsBuffersWithTheChosenInterval)
{
    showAndWait();
    glViewport(0, 0, 600, 480);
    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    uint8_t pixel[4] = {};
    // Read before the swap, because by default the content of the back buffer is undefined
    // afterwards.
    glReadPixels(10, 10, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(pixel[0], 255);
    EXPECT_EQ(pixel[1], 0);
    window.swapBuffers();
    EXPECT_EQ(eglGetError(), EGL_SUCCESS);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // Each change of the interval is followed by a swap, so the EGL check at the end covers
    // swapping in both modes.
    window.setVerticalSync(true);
    EXPECT_TRUE(window.isVerticalSync());
    window.swapBuffers();
    window.setVerticalSync(false);
    EXPECT_FALSE(window.isVerticalSync());
    window.swapBuffers();
    EXPECT_EQ(eglGetError(), EGL_SUCCESS);
}

// A client of its own that owns or reads the CLIPBOARD selection.
class OtherClient
{
public:
    // Its own connection makes it another client to the server. The 1x1 window is never mapped; it
    // only serves as owner or requestor of the selection.
    OtherClient() : m_display(XOpenDisplay(nullptr))
    {
        m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 1, 1, 0, 0, 0);
        m_clipboard = XInternAtom(m_display, "CLIPBOARD", False);
        m_utf8 = XInternAtom(m_display, "UTF8_STRING", False);
    }
    ~OtherClient()
    {
        // The thread uses the connection, so it is told to stop and joined before the connection
        // closes. It is not joinable if own was not called.
        m_stop = true;
        if (m_server.joinable())
            m_server.join();
        XCloseDisplay(m_display);
    }

    // Owns the selection and answers UTF8_STRING requests with the text.
    void own(const std::string& utf8)
    {
        // The sync makes sure the selection has changed hands when own returns. From then on the
        // thread alone uses this connection, until the destructor joins it.
        XSetSelectionOwner(m_display, m_clipboard, m_window, CurrentTime);
        XSync(m_display, False);
        // The text is captured by value, since the caller's string may be a temporary that is gone
        // before a request comes in.
        m_server = std::thread([this, utf8] {
            while (!m_stop) {
                // The wait is limited to 10 ms so that the stop flag is noticed soon, even if no
                // request arrives.
                pollfd descriptor{ConnectionNumber(m_display), POLLIN, 0};
                ::poll(&descriptor, 1, 10);
                while (XPending(m_display)) {
                    XEvent event;
                    XNextEvent(m_display, &event);
                    if (event.type != SelectionRequest)
                        continue;
                    const XSelectionRequestEvent& request = event.xselectionrequest;
                    XEvent reply{};
                    reply.xselection.type = SelectionNotify;
                    reply.xselection.requestor = request.requestor;
                    reply.xselection.selection = request.selection;
                    reply.xselection.target = request.target;
                    reply.xselection.time = request.time;
                    // A property of None tells the requestor that the conversion was refused. It
                    // stays that way for targets other than UTF8_STRING.
                    reply.xselection.property = None;
                    if (request.target == m_utf8) {
                        // The text has to be on the requestor's window before the notification
                        // goes out, since the requestor reads it on receiving that event.
                        XChangeProperty(m_display, request.requestor, request.property, m_utf8, 8, PropModeReplace,
                                        reinterpret_cast<const unsigned char*>(utf8.data()), int(utf8.size()));
                        reply.xselection.property = request.property;
                    }
                    XSendEvent(m_display, request.requestor, False, 0, &reply);
                    XFlush(m_display);
                }
            }
        });
    }

    // Asks the owner for UTF8_STRING; pumps the owner meanwhile.
    std::string read(const std::function<void()>& pumpOwner)
    {
        // The property on this client's own window where the owner is to leave the text.
        const Atom property = XInternAtom(m_display, "OTHER_CLIENT", False);
        XConvertSelection(m_display, m_clipboard, m_utf8, property, m_window, CurrentTime);
        XFlush(m_display);
        std::string text;
        bool done = false;
        waitFor([&] { return done; },
                [&] {
                    // The owner lives on this same thread and answers only when pumped; without
                    // this call the request would wait until the timeout.
                    pumpOwner();
                    XEvent event;
                    if (XCheckTypedWindowEvent(m_display, m_window, SelectionNotify, &event)) {
                        done = true;
                        // None means the owner refused. The text then stays empty, as it does when
                        // no answer comes in time.
                        if (event.xselection.property != None)
                            text = windowProperty(m_display, m_window, "OTHER_CLIENT", m_utf8);
                    }
                });
        return text;
    }

private:
    Display* m_display;
    Window m_window;
    Atom m_clipboard;
    Atom m_utf8;
    // Set by the destructor and read by the thread, hence atomic.
    std::atomic<bool> m_stop{false};
    std::thread m_server;
};

TEST_F(X11WindowTest, ClipboardRoundTripsLatin1Text)
{
    // Holds a letter above ASCII, a byte from the 0x80 control range, and a tab. Latin-1 bytes
    // equal their code points, so E9 becomes C3 A9 in UTF-8 and 80 becomes C2 80.
    const std::string text = "caf\xe9 \x80?\tok";
    window.setClipboardText(text);
    EXPECT_EQ(window.getClipboardText(), text);

    // Another program reads it as UTF-8, served by the window's message pump.
    OtherClient reader;
    EXPECT_EQ(reader.read([this] { pump(); }), "caf\xc3\xa9 \xc2\x80?\tok");
}

TEST_F(X11WindowTest, ClipboardOfAnotherProgramLosesWhatLatin1Lacks)
{
    // The window owns the selection first, so a stale answer from its own copy would show up as
    // "mine".
    window.setClipboardText("mine");
    OtherClient owner;
    owner.own("x\xe2\x82\xacy\xc3\xa9\x01\n");
    // The euro sign is beyond Latin-1 and the control character is dropped.
    EXPECT_EQ(window.getClipboardText(), "xy\xe9\n");
    pump(); // the window learns it lost the selection
    EXPECT_EQ(window.getClipboardText(), "xy\xe9\n");
}

TEST_F(X11WindowTest, CloseRequestCallsTheCloseCallbackOnly)
{
    showAndWait();
    // Sent over the test's connection, as another program would do it; the callback is counted
    // while the window is pumped.
    e2ewindow::requestClose(m_display, window.getNativeWindow());
    ASSERT_TRUE(pumpUntil([this] { return closes == 1; }));
    EXPECT_TRUE(window.isVisible()) << "the window is not destroyed";
    EXPECT_EQ(mapState(), IsViewable);
}

TEST_F(X11WindowTest, CursorsFromImagesAndTheSystem)
{
    writeImage("cursor.png", 32, 32, 0xFF);
    const int id = window.loadMouseCursor("/cursor", Point(3, 5));
    // Ids count up from 0. The failed load below uses none up, which is why the next cursor gets
    // 1.
    ASSERT_EQ(id, 0);
    EXPECT_EQ(window.loadMouseCursor("/absent", Point(0, 0)), -1);

    // An animated cursor, loaded from another thread while the main thread polls.
    auto animated = std::make_shared<Image>(Size(8, 8));
    for (int i = 0; i < 4; ++i)
        animated->addFrame(std::make_shared<Image>(Size(8, 8)), 100);
    // -2 means not finished yet; 0 and above are ids and -1 is a failed load, so neither could
    // mark the wait.
    std::atomic<int> animatedId{-2};
    // The hot spot 100,100 lies outside the 8x8 image, and the cursor must load all the same.
    std::thread loader([&] { animatedId = window.internalLoadMouseCursor(animated, Point(100, 100)); });
    // The wait keeps the window polled. Joining first would block this thread and stop the polling
    // while the load is still running.
    waitFor([&] { return animatedId != -2; }, [this] { pump(); });
    loader.join();
    ASSERT_EQ(animatedId, 1);
    EXPECT_EQ(window.getCursors().frameCount(1), 4);

    // The cursor handles are compared by value: a valid choice gives a nonzero handle, an unknown
    // id leaves it as it was, and restoring the default gives 0.
    window.setMouseCursor(id);
    const unsigned long still = window.getShownCursor();
    EXPECT_NE(still, 0u);
    window.setMouseCursor(7); // no such cursor
    EXPECT_EQ(window.getShownCursor(), still);

    window.setSystemCursor("hand");
    const unsigned long hand = window.getShownCursor();
    EXPECT_NE(hand, 0u);
    EXPECT_NE(hand, still);
    window.setSystemCursor("hand");
    EXPECT_EQ(window.getShownCursor(), hand) << "a system cursor is loaded once";
    window.restoreMouseCursor();
    EXPECT_EQ(window.getShownCursor(), 0u);
    window.hideMouse();
    window.showMouse();
    // Hide and show have no result to compare, so their requests are at least carried through
    // while the window still exists.
    settle();
}

TEST_F(X11WindowTest, FatalErrorBoxWaitsForOk)
{
    // A box for the user: found by its title, closed with a click on OK.
    std::atomic<bool> closed{false};
    // showFatalErrorBox returns only after the box is closed, so it runs on a thread of its own.
    // The flag set after it tells the test that this has happened.
    std::thread box([&] {
        showFatalErrorBox("FATAL ERROR", "Unable to run script init.lua!\nsecond line");
        closed = true;
    });

    Window found = 0;
    // Looks through the direct children of the root window for the title. Only a viewable window
    // counts, because the box may have its title before it is mapped, and a click would then miss
    // it.
    waitFor([&] {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        XQueryTree(m_display, DefaultRootWindow(m_display), &root, &parent, &children, &count);
        for (unsigned int i = 0; i < count && !found; ++i) {
            char* name = nullptr;
            if (XFetchName(m_display, children[i], &name) && name) {
                if (std::string(name) == "FATAL ERROR") {
                    XWindowAttributes attributes{};
                    XGetWindowAttributes(m_display, children[i], &attributes);
                    if (attributes.map_state == IsViewable)
                        found = children[i];
                }
                XFree(name);
            }
        }
        // Each pass gets a new list from the server, so it is freed on each pass.
        if (children)
            XFree(children);
        return found != 0;
    });
    ASSERT_NE(found, 0u);
    EXPECT_FALSE(closed);

    x11testing::FakeInput input;
    if (input.available()) {
        XFontStruct* font = XLoadQueryFont(m_display, "fixed");
        ASSERT_NE(font, nullptr);
        // Works out where the OK button is by repeating the box's own layout. Text, wrap width and
        // font have to match those the box uses, or the click lands elsewhere.
        const auto lines = wrapBoxText("Unable to run script init.lua!\nsecond line", 72);
        const FatalBoxLayout layout = layoutFatalBox(lines, font->max_bounds.width, font->ascent + font->descent);
        XFreeFont(m_display, font);
        // Windows of other tests may cover the box: the click is tried until it lands.
        x11testing::IgnoreErrors ignoreErrors;
        // Errors are ignored meanwhile because the box may vanish between two requests, and Xlib's
        // default handler would end the process. A click that was sent gets 2 seconds to close the
        // box; if none could be sent, the next attempt follows after 50 ms.
        for (int attempt = 0; attempt < 10 && !closed; ++attempt) {
            if (x11testing::clickInside(m_display, input, found, layout.button.center().x, layout.button.center().y))
                waitFor([&] { return closed.load(); }, {}, 2000);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    } else {
        // Without XTest no click can be made; the box must also end when asked to close.
        e2ewindow::requestClose(m_display, found);
    }
    EXPECT_TRUE(waitFor([&] { return closed.load(); }));
    box.join();

    // With VELMORA_NO_DIALOGS (set for every test) the window shows no box at all.
    ASSERT_NE(std::getenv("VELMORA_NO_DIALOGS"), nullptr);
    // A box shown here would block the test for good, as nobody is there to close it.
    window.displayFatalError("not shown");
}

TEST(FatalBoxTest, TextWrapsAtWordsAndLineFeeds)
{
    // "one two" is exactly 7 characters and still fits. In the cases below, the carriage return is
    // dropped, a final line feed leaves an empty last line, a word of 10 is cut into 4, 4 and 2,
    // and empty text still gives one line.
    EXPECT_EQ(wrapBoxText("one two three", 7), (std::vector<std::string>{"one two", "three"}));
    EXPECT_EQ(wrapBoxText("a\n\nb\r\n", 10), (std::vector<std::string>{"a", "", "b", ""}));
    EXPECT_EQ(wrapBoxText("abcdefghij", 4), (std::vector<std::string>{"abcd", "efgh", "ij"}));
    EXPECT_EQ(wrapBoxText("", 4), (std::vector<std::string>{""}));

    // One character of 6 pixels needs far less than 320, so the minimum width applies. The two
    // lines take 2 * 13 = 26 pixels, and the button has to start below them.
    const FatalBoxLayout layout = layoutFatalBox({"x", "y"}, 6, 13);
    EXPECT_EQ(layout.width, 320) << "at least the minimum width";
    EXPECT_GT(layout.button.top(), layout.textTop + 2 * 13);
    EXPECT_GT(layout.height, layout.button.bottom());
    // Integer halves may put the centre off by one pixel.
    EXPECT_LE(std::abs(layout.button.center().x - layout.width / 2), 1);
}

// Input injected through XTest: the whole road from the server to input events.
// On a display of its own: a window another test maps over 30,40 on the shared
// display would take the pointer's events, and a focus it takes the keys.
class X11InputTest : public X11WindowTest
{
protected:
    // Started before the base's SetUp opens its connections and the window.
    testsupport::PrivateXServer m_server;

    void SetUp() override
    {
        X11WindowTest::SetUp();
        // A skip or a fatal failure in the base's SetUp only returns from that function, so it has
        // to be checked here before the window is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        if (!m_input.available())
            GTEST_SKIP() << "the XTest library (libXtst) is not installed";
        showAndWait();
        // The tests add 30,40 to window coordinates to get the display coordinates that XTest
        // expects.
        window.move(Point(30, 40));
        ASSERT_TRUE(pumpUntil([this] { return window.getPosition() == Point(30, 40); }));
        XRaiseWindow(m_display, window.getNativeWindow());
        // The server refuses to focus a window that is not viewable, so this comes after
        // showAndWait.
        XSetInputFocus(m_display, window.getNativeWindow(), RevertToParent, CurrentTime);
        XSync(m_display, False);
        ASSERT_TRUE(pumpUntil([this] { return window.hasFocus(); }));
        // Drops what showing, moving and focusing produced, so the tests can count from zero.
        events.clear();
    }

    // The keysym is looked up in the server's own layout, so tests need not know key codes. The
    // sync makes sure the server has handled the key before the next step.
    void key(KeySym keysym, bool press)
    {
        m_input.key(m_display, XKeysymToKeycode(m_display, keysym), press);
        XSync(m_display, False);
    }
    void tap(KeySym keysym)
    {
        key(keysym, true);
        key(keysym, false);
    }
    // Waits for at least this many events. More may still be on their way, so an exact count is
    // firm only after settle.
    bool waitForEvents(size_t count)
    {
        return pumpUntil([&] { return events.size() >= count; });
    }

    x11testing::FakeInput m_input;
};

TEST_F(X11InputTest, KeysBecomeKeyEventsAndText)
{
    tap(XK_a);
    ASSERT_TRUE(waitForEvents(4));
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].type, Fw::KeyDownInputEvent);
    EXPECT_EQ(events[0].keyCode, Fw::KeyA);
    EXPECT_EQ(events[1].type, Fw::KeyPressInputEvent);
    EXPECT_EQ(events[1].autoRepeatTicks, 0);
    EXPECT_EQ(events[2].type, Fw::KeyTextInputEvent);
    EXPECT_EQ(events[2].keyText, "a");
    EXPECT_EQ(events[3].type, Fw::KeyUpInputEvent);
    EXPECT_EQ(events[3].keyCode, Fw::KeyA);

    // Shift: no key of its own, its bit on the letter, the capital as text.
    events.clear();
    // Shift produces no event to wait for, so the modifier state shows when it has arrived.
    key(XK_Shift_L, true);
    ASSERT_TRUE(pumpUntil([this] { return window.getKeyboardModifiers() == Fw::KeyboardShiftModifier; }));
    tap(XK_a);
    key(XK_Shift_L, false);
    ASSERT_TRUE(waitForEvents(4));
    ASSERT_TRUE(pumpUntil([this] { return window.getKeyboardModifiers() == 0; }));
    EXPECT_EQ(events[0].keyCode, Fw::KeyA);
    EXPECT_EQ(events[0].keyboardModifiers, uint32_t(Fw::KeyboardShiftModifier));
    EXPECT_EQ(events[2].keyText, "A");

    // Ctrl reads as 17 while held; Ctrl+C types nothing.
    events.clear();
    key(XK_Control_L, true);
    ASSERT_TRUE(pumpUntil([this] { return window.getKeyboardModifiers() == 17u; }));
    tap(XK_c);
    key(XK_Control_L, false);
    // Down, press and up make three, one fewer than for a plain letter, because the text event is
    // missing.
    ASSERT_TRUE(waitForEvents(3));
    // Gives a text event that should not be there the chance to arrive before the exact count.
    settle();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].keyCode, Fw::KeyC);
    EXPECT_EQ(events[0].keyboardModifiers, 17u);

    // Navigation and function keys, and the keypad with NumLock off.
    const std::pair<KeySym, Fw::Key> keys[] = {
        {XK_Left, Fw::KeyLeft}, {XK_F6, Fw::KeyF6}, {XK_Return, Fw::KeyEnter}, {XK_KP_Home, Fw::KeyNumpad7},
    };
    for (const auto& [keysym, expected] : keys) {
        events.clear();
        tap(keysym);
        // Only the first and the last event are checked, so this holds whether or not a key such
        // as Enter also produces text.
        ASSERT_TRUE(waitForEvents(3)) << keysym;
        settle();
        EXPECT_EQ(events[0].keyCode, expected) << keysym;
        EXPECT_EQ(events.back().type, Fw::KeyUpInputEvent) << keysym;
    }
}

TEST_F(X11InputTest, PointerMovesClicksAndWheel)
{
    // Window position plus offset, so the pointer ends up at 15,25 inside the client.
    m_input.motion(m_display, 30 + 15, 40 + 25);
    XSync(m_display, False);
    ASSERT_TRUE(pumpUntil([this] { return window.getMousePosition() == Point(15, 25); }));
    EXPECT_EQ(events.back().type, Fw::MouseMoveInputEvent);

    events.clear();
    m_input.button(m_display, 1, true);
    XSync(m_display, False);
    ASSERT_TRUE(waitForEvents(1));
    EXPECT_EQ(events[0].type, Fw::MousePressInputEvent);
    EXPECT_EQ(events[0].mouseButton, Fw::MouseLeftButton);
    EXPECT_TRUE(window.isMouseButtonPressed(Fw::MouseLeftButton));

    // Dragged out of the window to the left while held: x reads 0.
    m_input.motion(m_display, 5, 40 + 25);
    XSync(m_display, False);
    // Display x 5 is 5 - 30 = -25 in the window and is raised to 0, while y stays 25. The motion
    // still arrives because the server sends pointer events to the window in which the button went
    // down until it is released.
    ASSERT_TRUE(pumpUntil([this] { return window.getMousePosition() == Point(0, 25); }));

    m_input.motion(m_display, 30 + 15, 40 + 25);
    m_input.button(m_display, 1, false);
    XSync(m_display, False);
    ASSERT_TRUE(pumpUntil([this] { return events.back().type == Fw::MouseReleaseInputEvent; }));
    // The dispatcher is polled before the released state is read; the pressed state above needed
    // no such step.
    g_dispatcher.poll();
    EXPECT_FALSE(window.isMouseButtonPressed(Fw::MouseLeftButton));

    events.clear();
    // In X, button 3 is the right one, and 4 and 5 are the wheel turned up and down. The right
    // button gives a press and a release, a wheel step one event for both, so 2 + 1 + 1 = 4 are
    // expected.
    for (unsigned int button : {3u, 4u, 5u}) {
        m_input.button(m_display, button, true);
        m_input.button(m_display, button, false);
    }
    XSync(m_display, False);
    ASSERT_TRUE(waitForEvents(4));
    // An extra event from a wheel button's release would arrive here and break the count below.
    settle();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].mouseButton, Fw::MouseRightButton);
    EXPECT_EQ(events[1].type, Fw::MouseReleaseInputEvent);
    EXPECT_EQ(events[2].type, Fw::MouseWheelInputEvent);
    EXPECT_EQ(events[2].wheelDirection, Fw::MouseWheelUp);
    EXPECT_EQ(events[3].wheelDirection, Fw::MouseWheelDown);
    g_dispatcher.poll();
}

TEST_F(X11InputTest, LosingTheFocusReleasesHeldKeys)
{
    // The key is pressed and stays down on the server while the focus goes away.
    key(XK_d, true);
    ASSERT_TRUE(pumpUntil([this] { return window.isKeyPressed(Fw::KeyD); }));
    events.clear();
    // With the focus set to None, no window receives keys any more, so the real release could not
    // reach this one.
    XSetInputFocus(m_display, None, RevertToNone, CurrentTime);
    XSync(m_display, False);
    ASSERT_TRUE(pumpUntil([this] { return !window.hasFocus(); }));
    EXPECT_FALSE(window.isKeyPressed(Fw::KeyD));
    ASSERT_FALSE(events.empty());
    // This key-up comes from the window itself; the key is still held at this point.
    EXPECT_EQ(events[0].type, Fw::KeyUpInputEvent);
    EXPECT_EQ(events[0].keyCode, Fw::KeyD);
    // Lets go of the key on the server, where it has been down since the start of the test.
    key(XK_d, false);
}

} // namespace
