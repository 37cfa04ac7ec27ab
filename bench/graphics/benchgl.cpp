/*
 * Sets up EGL and the graphics context once: the static initialiser runs on the first call, and
 * later calls return the remembered result, even a failed one. The order matters: the display is
 * initialised before the context is created, and g_graphics.init() runs only once that context is
 * current.
 */
#include "benchgl.h"

#include <cstdlib>

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include "graphics/graphics.h"

bool benchGlReady()
{
    static const bool s_ready = [] {
        // The last argument, 0, keeps a value already set in the environment. This comes before
        // the first EGL call so that the driver choice can see it.
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
        auto getPlatformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (!getPlatformDisplay)
            return false;
        EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr))
            return false;
        eglBindAPI(EGL_OPENGL_ES_API);
        const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_NONE};
        EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
        if (context == EGL_NO_CONTEXT || !eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context))
            return false;
        g_graphics.init();
        return g_graphics.isLoaded();
    }();
    return s_ready;
}
