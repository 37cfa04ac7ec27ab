/*
 * Searches the server's window tree for windows of a given class and pairs each with the process
 * id it declares. findWindowsOfClass opens a connection, walks down from the root with collect,
 * and closes it again. The walk asks hasClass about each window and calls processIdOf on a match.
 */
#include "platform/x11/x11windowlookup.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "platform/x11/x11errors.h"

namespace {

bool hasClass(Display* display, Window window, const std::string& className)
{
    XClassHint hint{};
    if (!XGetClassHint(display, window, &hint))
        return false;
    // Either string may be null, and each is freed separately.
    const bool match = (hint.res_class && className == hint.res_class) || (hint.res_name && className == hint.res_name);
    if (hint.res_name)
        XFree(hint.res_name);
    if (hint.res_class)
        XFree(hint.res_class);
    return match;
}

int64_t processIdOf(Display* display, Window window)
{
    // True asks for an existing atom only: if no client ever named it, no window can carry the
    // property.
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", True);
    if (pidAtom == None)
        return 0;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    int64_t pid = 0;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &remaining,
                           &data) == Success &&
        data && format == 32 && count == 1)
        pid = static_cast<int64_t>(*reinterpret_cast<unsigned long*>(data));
    if (data)
        XFree(data);
    return pid;
}

// Top-level windows and, below a window manager's frames, their first level.
void collect(Display* display, Window window, int depth, const std::string& className, std::vector<WindowOwner>& out)
{
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count))
        return;
    for (unsigned int i = 0; i < count; ++i) {
        if (hasClass(display, children[i], className))
            out.push_back({children[i], processIdOf(display, children[i])});
        else if (depth < 2)
            collect(display, children[i], depth + 1, className, out);
    }
    if (children)
        XFree(children);
}

} // namespace

std::vector<WindowOwner> findWindowsOfClass(const std::string& className)
{
    std::vector<WindowOwner> owners;
    if (className.empty())
        return owners;
    installX11ErrorHandlers();
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return owners;
    {
        // Windows may vanish while they are examined; that is no error here.
        X11ErrorTrap trap;
        collect(display, DefaultRootWindow(display), 1, className, owners);
        // Brings in outstanding errors while the trap still stands.
        trap.sync(display);
    }
    XCloseDisplay(display);
    return owners;
}
