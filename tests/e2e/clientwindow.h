#pragma once
// The client's window as the end-to-end tests reach it through the X server: where
// the client said its widgets are, text typed as key presses, the window found by
// its process or its title, and the close request a window manager sends.
// Include after the wire and stand-in headers: Xlib's macros (None) would clash
// with their names.
#include <chrono>
#include <cstdlib>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include "support/privatexserver.h"
#include "support/xtestinput.h"

namespace e2ewindow {

// An X server of the test's own (DISPLAY points at it while this lives) and XTest
// input on it, for tests that drive the pointer and keys: no other test's window
// is in the way. hasDisplay() is false where no X server can be had.
struct PrivateInput
{
    testsupport::PrivateXServer server;
    testsupport::XTestInput input;

    static bool hasDisplay() { return std::getenv("DISPLAY") != nullptr; }
    // The display is open and has XTEST.
    bool ready() const { return input.display() != nullptr && input.ok(); }
};

// Screen coordinates of a widget's centre.
struct Spot
{
    int x = 0, y = 0;
};

// Reads the last "where <name> winX winY x y w h" line the client printed for the
// name; false when there is none.
inline bool findSpot(const std::string& out, const std::string& name, Spot& spot)
{
    const std::regex line("where " + name + R"( (-?\d+) (-?\d+) (-?\d+) (-?\d+) (\d+) (\d+))");
    std::smatch m;
    bool found = false;
    for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator(); ++it) {
        m = *it;
        found = true;
    }
    if (!found)
        return false;
    spot.x = std::stoi(m[1]) + std::stoi(m[3]) + std::stoi(m[5]) / 2;
    spot.y = std::stoi(m[2]) + std::stoi(m[4]) + std::stoi(m[6]) / 2;
    return true;
}

// Types text as key presses, with Shift where the keyboard map needs it.
inline void typeText(testsupport::XTestInput& input, const std::string& text)
{
    static const std::map<char, KeySym> named = {{'@', XK_at}, {'.', XK_period}, {' ', XK_space}, {'-', XK_minus}};
    for (const char c : text) {
        const auto it = named.find(c);
        const KeySym sym = it != named.end() ? it->second : XStringToKeysym(std::string(1, c).c_str());
        const KeyCode code = XKeysymToKeycode(input.display(), sym);
        const bool shift = XkbKeycodeToKeysym(input.display(), code, 0, 0) != sym;
        if (shift)
            input.key(XK_Shift_L, true);
        input.tap(sym);
        if (shift)
            input.key(XK_Shift_L, false);
    }
}

// The first top-level window that `matches`; 0 when there is none.
template<typename Match>
Window findTopLevel(Display* display, const Match& matches)
{
    Window rootReturn = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &rootReturn, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && !found; ++i) {
            if (matches(children[i]))
                found = children[i];
        }
        if (children)
            XFree(children);
    }
    return found;
}

// The top-level window whose title is `title`; 0 when there is none.
inline Window findWindowTitled(Display* display, const std::string& title)
{
    return findTopLevel(display, [&](Window window) {
        char* name = nullptr;
        bool same = false;
        if (XFetchName(display, window, &name) && name) {
            same = title == name;
            XFree(name);
        }
        return same;
    });
}

// The top-level window of the process, once it is mapped; 0 when none shows up
// within five seconds.
inline Window windowOf(Display* display, int pid)
{
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    const auto isTheClients = [&](Window window) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        bool mapped = false;
        if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                               &data) == Success &&
            data) {
            XWindowAttributes attributes{};
            mapped = items == 1 && static_cast<int>(*reinterpret_cast<unsigned long*>(data)) == pid &&
                     XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
            XFree(data);
        }
        return mapped;
    };
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (const Window found = findTopLevel(display, isTheClients))
            return found;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return 0;
}

// What the window manager sends when the user clicks the window's close button.
inline void requestClose(Display* display, Window window)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

// init.lua lines for a window of a test's own interface file: moves the window to
// (40, 30) and defines reportWhenReady(widgets), which prints once, as
// "ready winX winY name x y w h ...", the rectangles of the {name, widget} pairs
// once the window shows at that place and they held still from one look to the
// next (a loaded machine can take many frames to get there, and a click sent
// earlier would miss).
inline const char* const ReadyReport = R"(
g_window.move({x = 40, y = 30})
function reportWhenReady(widgets)
  local last
  -- The dispatcher holds script functions weakly: the global keeps this one.
  function E2EReport()
    local now = string.format('ready %d %d', g_window.getX(), g_window.getY())
    for _, named in ipairs(widgets) do
      local r = named[2]:getRect()
      now = now .. string.format(' %s %d %d %d %d', named[1], r.x, r.y, r.width, r.height)
    end
    if now == last and g_window.isVisible() and g_window.getX() == 40 and g_window.getY() == 30 then
      say(now)
      return
    end
    last = now
    g_dispatcher.scheduleEvent(E2EReport, 150)
  end
  g_dispatcher.scheduleEvent(E2EReport, 300)
end
)";

// A widget's rectangle in the window, as the "ready" line gave it.
struct Box
{
    int x = 0, y = 0, width = 0, height = 0;
    int centreX() const { return x + width / 2; }
    int centreY() const { return y + height / 2; }
};

// What the "ready" line said: the window's place and the rectangles by name.
struct Ready
{
    int windowX = 0, windowY = 0;
    std::map<std::string, Box> boxes;
};

// Reads the "ready" line of `names`, in the order reportWhenReady was given them.
inline bool readReady(const std::string& out, const std::vector<std::string>& names, Ready& ready)
{
    std::string pattern = R"(ready (-?\d+) (-?\d+))";
    for (const std::string& name : names)
        pattern += " " + name + R"( (-?\d+) (-?\d+) (\d+) (\d+))";
    std::smatch m;
    if (!std::regex_search(out, m, std::regex(pattern)))
        return false;
    ready.windowX = std::stoi(m[1]);
    ready.windowY = std::stoi(m[2]);
    for (size_t i = 0; i < names.size(); ++i) {
        const size_t at = 3 + 4 * i;
        ready.boxes[names[i]] = Box{std::stoi(m[at]), std::stoi(m[at + 1]), std::stoi(m[at + 2]), std::stoi(m[at + 3])};
    }
    return true;
}

} // namespace e2ewindow
