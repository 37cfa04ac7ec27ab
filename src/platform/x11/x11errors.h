#pragma once
// Errors of the X server. Xlib's own handler ends the process on any error; ours
// logs it instead, or hands it to the trap of the thread that made the failing
// request. Installed once per process by everything that opens a connection
// (any thread); a lost connection ends the process with a fatal message.
struct _XDisplay;

void installX11ErrorHandlers();

// Collects the errors of the requests made on this thread while it lives.
class X11ErrorTrap
{
public:
    X11ErrorTrap();
    ~X11ErrorTrap();
    X11ErrorTrap(const X11ErrorTrap&) = delete;
    X11ErrorTrap& operator=(const X11ErrorTrap&) = delete;

    // Waits for the server to answer every request so far; true when none failed.
    bool sync(_XDisplay* display);
    int errorCode() const { return m_errorCode; }

private:
    friend int handleX11Error(_XDisplay*, void*);
    X11ErrorTrap* m_previous;
    int m_errorCode = 0;
};
