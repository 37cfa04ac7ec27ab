#pragma once
// The desktop OpenGL context of the X11 window through GLX (velmora_gl_x64): a
// framebuffer configuration of RGBA 8/8/8/8 with a double buffer and neither depth
// nor stencil, a GLX window on the X window, and a legacy context (no profile or
// version asked for). Creation failures are fatal with the texts the Windows build
// gave for the same steps. Main thread.
#include "platform/x11/windowcontext.h"

class GlxContext : public WindowContext
{
public:
    // What the vertical-sync task looks up. Tests put their own in place to play a
    // driver without the swap-control extension or without its function.
    struct SwapControl
    {
        // The GLX extensions of the screen; null or empty when there are none.
        const char* (*queryExtensions)(_XDisplay* display, int screen);
        // An entry point by name; null when the driver has none.
        void (*(*getProcAddress)(const unsigned char* name))();
    };
    static SwapControl systemSwapControl();

    GlxContext();
    ~GlxContext() override;

    // Sets the software rasteriser's flags, then chooses the configuration.
    void initDisplay(_XDisplay* display) override;
    unsigned long getNativeVisualId() const override;
    void createSurface(unsigned long window) override;
    void createContext() override;
    void makeCurrent() override;
    void swapBuffers() override;
    // Only where the screen offers "GLX_EXT_swap_control" and its function exists;
    // nothing otherwise, and nothing is logged on any path.
    void setSwapInterval(int interval) override;
    // Releases the context (errors are logged and the release goes on), then the
    // GLX window; the X display belongs to the window.
    void terminate() override;
    bool hasContext() const override { return m_context != nullptr; }
    const char* platformType() const override { return "WIN32-WGL"; }
    bool keepsBackBuffer() const override { return m_keepsBackBuffer; }

    void setSwapControl(const SwapControl& control) { m_swapControl = control; }
    // The native objects, for tests.
    void* getNativeContext() const { return m_context; }
    unsigned long getNativeDrawable() const { return m_drawable; }
    void* getNativeConfig() const { return m_config; }

private:
    _XDisplay* m_display = nullptr;
    void* m_config = nullptr;
    unsigned long m_visualId = 0;
    unsigned long m_drawable = 0;
    void* m_context = nullptr;
    bool m_keepsBackBuffer = false;
    SwapControl m_swapControl;
};
