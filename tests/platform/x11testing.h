#pragma once
// Helpers of the tests that need an X server: skipping without one, one test at a
// time on the display, a connection of the test's own, XTest input and waiting
// for the window to catch up.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <X11/Xlib.h>

namespace x11testing {

// The tests of one display run one at a time, across test processes: they map
// windows, move the pointer and take the focus, which would disturb each other.
class DisplayLock
{
public:
    DisplayLock()
    {
        std::string name = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
        for (char& c : name) {
            if (c == ':' || c == '/' || c == '.')
                c = '_';
        }
        m_fd = ::open(("/tmp/velmora-x11-tests" + name + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (m_fd >= 0)
            ::flock(m_fd, LOCK_EX);
    }
    ~DisplayLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    DisplayLock(const DisplayLock&) = delete;
    DisplayLock& operator=(const DisplayLock&) = delete;

private:
    int m_fd = -1;
};

// A connection to DISPLAY, or null. A server started without -noreset resets
// itself whenever its last client leaves and refuses connections meanwhile, so a
// refused connection is tried again for a while. Tests keep their connection open
// while they run, so the server does not reset under them.
inline Display* openDisplay()
{
    if (!std::getenv("DISPLAY"))
        return nullptr;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (true) {
        if (Display* display = XOpenDisplay(nullptr))
            return display;
        if (std::chrono::steady_clock::now() > deadline)
            return nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Calls step until done answers true, for at most timeoutMs.
inline bool waitFor(const std::function<bool()>& done, const std::function<void()>& step = {}, int timeoutMs = 5000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (step)
            step();
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (step)
        step();
    return done();
}

// The XTest extension, loaded at run time: fake keys, buttons and motion.
class FakeInput
{
public:
    FakeInput()
    {
        // Never unloaded: the extension leaves hooks in every connection it used.
        m_library = dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (!m_library)
            return;
        m_key = reinterpret_cast<KeyFunction>(dlsym(m_library, "XTestFakeKeyEvent"));
        m_button = reinterpret_cast<KeyFunction>(dlsym(m_library, "XTestFakeButtonEvent"));
        m_motion = reinterpret_cast<MotionFunction>(dlsym(m_library, "XTestFakeMotionEvent"));
    }
    FakeInput(const FakeInput&) = delete;
    FakeInput& operator=(const FakeInput&) = delete;

    bool available() const { return m_key && m_button && m_motion; }
    void key(Display* display, unsigned int keycode, bool press) const { m_key(display, keycode, press, 0); }
    void button(Display* display, unsigned int button, bool press) const { m_button(display, button, press, 0); }
    void motion(Display* display, int x, int y) const { m_motion(display, -1, x, y, 0); }

private:
    using KeyFunction = int (*)(Display*, unsigned int, int, unsigned long);
    using MotionFunction = int (*)(Display*, int, int, int, unsigned long);
    void* m_library = nullptr;
    KeyFunction m_key = nullptr;
    KeyFunction m_button = nullptr;
    MotionFunction m_motion = nullptr;
};

// While alive, X errors on every connection of this process are counted instead
// of ending it: other tests share the display, and a window found a moment ago may
// be gone by the next request.
class IgnoreErrors
{
public:
    IgnoreErrors() : m_previous(XSetErrorHandler(&IgnoreErrors::count)) {}
    ~IgnoreErrors() { XSetErrorHandler(m_previous); }
    IgnoreErrors(const IgnoreErrors&) = delete;
    IgnoreErrors& operator=(const IgnoreErrors&) = delete;

private:
    static int count(Display*, XErrorEvent*) { return 0; }
    XErrorHandler m_previous;
};

// Raises window and clicks button 1 at (x, y) inside it. Windows of other tests
// can appear over it at any moment, so the click is sent only once the pointer is
// seen over window; answers whether it was. Callers check the click's effect and
// try again when it did not come.
inline bool clickInside(Display* display, const FakeInput& input, Window window, int x, int y)
{
    XRaiseWindow(display, window);
    int rootX = 0, rootY = 0;
    Window child = 0;
    if (!XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &rootX, &rootY, &child))
        return false;
    input.motion(display, rootX, rootY);
    XSync(display, False);
    Window root = 0, under = 0;
    int pointerX = 0, pointerY = 0, windowX = 0, windowY = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(display, DefaultRootWindow(display), &root, &under, &pointerX, &pointerY, &windowX, &windowY,
                       &mask) ||
        under != window)
        return false;
    input.button(display, 1, true);
    input.button(display, 1, false);
    XSync(display, False);
    return true;
}

} // namespace x11testing

// Opens the test's own connection into display, or skips the test.
#define VELMORA_REQUIRE_DISPLAY(display)                                                 \
    do {                                                                                 \
        display = x11testing::openDisplay();                                             \
        if (!display)                                                                    \
            GTEST_SKIP() << "needs an X server (DISPLAY); scripts/test.sh starts one";   \
    } while (false)
