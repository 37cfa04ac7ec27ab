#pragma once
// The GL context of the X11 window, chosen when the client is built: OpenGL ES 3
// through EGL, or desktop OpenGL through GLX. The window drives it in this order:
// initDisplay, (window creation with the visual it names), createSurface,
// createContext, makeCurrent; then swapBuffers each frame and terminate once.
// Every creation step that fails ends the process with its fatal text. Main thread.
#include <memory>

struct _XDisplay;

class WindowContext
{
public:
    virtual ~WindowContext() = default;

    virtual void initDisplay(_XDisplay* display) = 0;
    // The X visual the chosen configuration renders to; 0 when it names none.
    virtual unsigned long getNativeVisualId() const = 0;
    virtual void createSurface(unsigned long window) = 0;
    virtual void createContext() = 0;
    virtual void makeCurrent() = 0;
    virtual void swapBuffers() = 0;
    // The vertical-sync task: 1 waits for the vertical blank, 0 does not.
    virtual void setSwapInterval(int interval) = 0;
    // Everything made, each part released when it exists; a second call does nothing.
    virtual void terminate() = 0;
    virtual bool hasContext() const = 0;
    // Whether the back buffer still holds the frame after a swap (the chosen
    // configuration swaps by copying), so that the next frame may draw only what
    // changed. False when that is not known.
    virtual bool keepsBackBuffer() const { return false; }
    // What scripts read from g_window.getPlatformType.
    virtual const char* platformType() const = 0;
};

// The context of this build.
std::unique_ptr<WindowContext> createWindowContext();
