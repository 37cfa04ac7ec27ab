#pragma once
// Real pointer and keyboard input through the X server's XTEST extension, for
// end-to-end tests that drive the client's window as a person would. Each call
// flushes and then waits a little, so the client sees the events one by one.
// Header-only: only the end-to-end tests link the X libraries.
#include <chrono>
#include <cstdlib>
#include <thread>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace testsupport {

class XTestInput
{
public:
    // Opens the display DISPLAY names; ok() tells whether it has XTEST.
    XTestInput()
    {
        if (const char* name = std::getenv("DISPLAY"))
            m_display = XOpenDisplay(name);
        int event = 0, error = 0, major = 0, minor = 0;
        m_hasXTest = m_display && XTestQueryExtension(m_display, &event, &error, &major, &minor);
    }
    ~XTestInput()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    XTestInput(const XTestInput&) = delete;
    XTestInput& operator=(const XTestInput&) = delete;

    bool ok() const { return m_hasXTest; }
    Display* display() const { return m_display; }

    static void pause(int millis) { std::this_thread::sleep_for(std::chrono::milliseconds(millis)); }

    // Moves the pointer to screen position (x, y).
    void moveTo(int x, int y, int settleMillis = 150)
    {
        XTestFakeMotionEvent(m_display, -1, x, y, 0);
        flushAndWait(settleMillis);
    }
    void button(bool press, int waitMillis = 50, unsigned int number = 1)
    {
        XTestFakeButtonEvent(m_display, number, press ? True : False, 0);
        flushAndWait(waitMillis);
    }
    // A left click at (x, y) after moving there.
    void click(int x, int y)
    {
        moveTo(x, y);
        button(true);
        button(false, 250);
    }
    void key(KeySym sym, bool press, int waitMillis = 40)
    {
        XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, sym), press ? True : False, 0);
        flushAndWait(waitMillis);
    }
    void tap(KeySym sym)
    {
        key(sym, true);
        key(sym, false);
    }
    // sym typed while modifier is held.
    void chord(KeySym modifier, KeySym sym)
    {
        key(modifier, true);
        tap(sym);
        key(modifier, false);
    }

private:
    void flushAndWait(int millis)
    {
        XFlush(m_display);
        pause(millis);
    }

    Display* m_display = nullptr;
    bool m_hasXTest = false;
};

} // namespace testsupport
