/*
 * Sends each X protocol error to the innermost trap of the thread on which Xlib runs the handler,
 * or to the log when that thread has no trap. The traps of a thread form a stack linked through
 * m_previous, so they must end in the reverse order of their creation, as local variables do.
 */
#include "platform/x11/x11errors.h"

#include <mutex>

#include <X11/Xlib.h>

#include "core/logger.h"

namespace {
thread_local X11ErrorTrap* t_trap = nullptr;
std::once_flag s_installed;

int onError(Display* display, XErrorEvent* error);

int onIoError(Display*)
{
    g_logger.fatal("Lost the connection to the display");
}
} // namespace

int handleX11Error(_XDisplay* display, void* event)
{
    const auto* error = static_cast<XErrorEvent*>(event);
    if (t_trap) {
        // The first error is kept, since later ones are often only its consequences.
        if (t_trap->m_errorCode == 0)
            t_trap->m_errorCode = error->error_code;
        return 0;
    }
    char text[256] = {};
    XGetErrorText(display, error->error_code, text, sizeof(text));
    g_logger.error("X error: {} (request {}.{})", text, static_cast<int>(error->request_code),
                   static_cast<int>(error->minor_code));
    return 0;
}

namespace {
int onError(Display* display, XErrorEvent* error) { return handleX11Error(display, error); }
} // namespace

void installX11ErrorHandlers()
{
    std::call_once(s_installed, [] {
        XInitThreads();
        XSetErrorHandler(onError);
        XSetIOErrorHandler(onIoError);
    });
}

X11ErrorTrap::X11ErrorTrap() : m_previous(t_trap) { t_trap = this; }

X11ErrorTrap::~X11ErrorTrap() { t_trap = m_previous; }

bool X11ErrorTrap::sync(_XDisplay* display)
{
    // Requests are buffered and their errors arrive later, so the code is only meaningful after
    // this round trip.
    XSync(display, False);
    return m_errorCode == 0;
}
