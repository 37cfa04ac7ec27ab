#include "platform/x11/eglcontext.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include "core/logger.h"

namespace {

// The variable Mesa's software rasteriser takes its performance flags from.
constexpr const char* SoftwareRasterizerVariable = "LP_PERF";
constexpr std::string_view NoLinearPath = "no_rast_linear";

EGLDisplay platformDisplay(_XDisplay* display)
{
    // The X11 platform is named when the library offers it, so that the display
    // pointer is never taken for another platform's.
    const char* extensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (extensions && (std::strstr(extensions, "EGL_KHR_platform_x11") || std::strstr(extensions, "EGL_EXT_platform_x11"))) {
        auto getPlatformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (getPlatformDisplay)
            return getPlatformDisplay(EGL_PLATFORM_X11_KHR, display, nullptr);
    }
    return eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(display));
}

} // namespace

std::string softwareRasterizerFlags(std::string_view current)
{
    // Flags are separated by commas; the one already present is not added again.
    size_t start = 0;
    while (start <= current.size()) {
        const size_t end = std::min(current.find(',', start), current.size());
        if (current.substr(start, end - start) == NoLinearPath)
            return std::string(current);
        start = end + 1;
    }
    std::string flags(current);
    if (!flags.empty())
        flags += ',';
    flags += NoLinearPath;
    return flags;
}

void EglContext::initDisplay(_XDisplay* display)
{
    // Before any display is initialised: the software driver reads the flags as it
    // loads, and other drivers ignore them.
    const char* current = std::getenv(SoftwareRasterizerVariable);
    const std::string flags = softwareRasterizerFlags(current ? current : "");
    if (!current || flags != current)
        ::setenv(SoftwareRasterizerVariable, flags.c_str(), 1);

    m_display = platformDisplay(display);
    if (m_display == EGL_NO_DISPLAY)
        g_logger.fatal("EGL not supported");

    if (!eglInitialize(m_display, nullptr, nullptr))
        g_logger.fatal("Unable to initialize EGL");

    EGLint count = 0;
    if (!eglGetConfigs(m_display, nullptr, 0, &count))
        g_logger.fatal("No valid GL configurations");

    // No depth or stencil buffer: the client draws in two dimensions. A window
    // surface that can keep its back buffer across swaps is preferred (the game
    // screen then redraws only what changed); any other of the same format serves.
    EGLint attributes[] = {
        EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT,
        EGL_SURFACE_TYPE, EGL_WINDOW_BIT | EGL_SWAP_BEHAVIOR_PRESERVED_BIT,
        EGL_RED_SIZE, 8,
        EGL_GREEN_SIZE, 8,
        EGL_BLUE_SIZE, 8,
        EGL_ALPHA_SIZE, 8,
        EGL_NONE,
    };
    EGLConfig config = nullptr;
    if (!eglChooseConfig(m_display, attributes, &config, 1, &count) || count < 1) {
        attributes[3] = EGL_WINDOW_BIT;
        if (!eglChooseConfig(m_display, attributes, &config, 1, &count) || count < 1)
            g_logger.fatal("Failed to choose EGL config");
    }
    if (count != 1)
        g_logger.warning("Didn't got the exact EGL config");
    m_config = config;
}

unsigned long EglContext::getNativeVisualId() const
{
    EGLint visual = 0;
    if (!m_display || !eglGetConfigAttrib(m_display, m_config, EGL_NATIVE_VISUAL_ID, &visual))
        return 0;
    return static_cast<unsigned long>(visual);
}

void EglContext::createSurface(unsigned long window)
{
    m_surface = eglCreateWindowSurface(m_display, m_config, static_cast<EGLNativeWindowType>(window), nullptr);
    if (m_surface == EGL_NO_SURFACE)
        g_logger.fatal("Unable to create EGL surface: {}", eglGetError());

    // Kept only where the configuration allows it and the surface took it.
    m_keepsBackBuffer = false;
    EGLint surfaceType = 0;
    if (eglGetConfigAttrib(m_display, m_config, EGL_SURFACE_TYPE, &surfaceType) &&
        (surfaceType & EGL_SWAP_BEHAVIOR_PRESERVED_BIT) &&
        eglSurfaceAttrib(m_display, m_surface, EGL_SWAP_BEHAVIOR, EGL_BUFFER_PRESERVED)) {
        EGLint behaviour = 0;
        m_keepsBackBuffer = eglQuerySurface(m_display, m_surface, EGL_SWAP_BEHAVIOR, &behaviour) &&
                            behaviour == EGL_BUFFER_PRESERVED;
    }
}

void EglContext::createContext()
{
    static const EGLint attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 3, EGL_NONE};
    eglBindAPI(EGL_OPENGL_ES_API);
    m_context = eglCreateContext(m_display, m_config, EGL_NO_CONTEXT, attributes);
    if (m_context == EGL_NO_CONTEXT)
        g_logger.fatal("Unable to create EGL context: {}", eglGetError());
}

void EglContext::makeCurrent()
{
    if (!eglMakeCurrent(m_display, m_surface, m_surface, m_context))
        g_logger.fatal("Unable to make current EGL context");
}

void EglContext::swapBuffers()
{
    if (m_surface)
        eglSwapBuffers(m_display, m_surface);
}

void EglContext::setSwapInterval(int interval)
{
    if (m_display)
        eglSwapInterval(m_display, interval);
}

void EglContext::terminate()
{
    if (!m_display)
        return;
    eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (m_context) {
        eglDestroyContext(m_display, m_context);
        m_context = nullptr;
    }
    if (m_surface) {
        eglDestroySurface(m_display, m_surface);
        m_surface = nullptr;
    }
    m_keepsBackBuffer = false;
    eglTerminate(m_display);
    m_display = nullptr;
    m_config = nullptr;
}
