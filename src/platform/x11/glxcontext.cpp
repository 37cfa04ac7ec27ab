#include "platform/x11/glxcontext.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include <GL/glx.h>

#include "core/logger.h"
#include "platform/x11/eglcontext.h"
#include "platform/x11/x11errors.h"

namespace {

// The fixed pixel format: 32 colour bits as RGBA 8/8/8/8, drawn to a window,
// double-buffered, with no depth, stencil or accumulation buffer.
constexpr int FramebufferAttributes[] = {
    GLX_X_RENDERABLE, True,
    GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT,
    GLX_RENDER_TYPE, GLX_RGBA_BIT,
    GLX_X_VISUAL_TYPE, GLX_TRUE_COLOR,
    GLX_DOUBLEBUFFER, True,
    GLX_RED_SIZE, 8,
    GLX_GREEN_SIZE, 8,
    GLX_BLUE_SIZE, 8,
    GLX_ALPHA_SIZE, 8,
    GLX_DEPTH_SIZE, 0,
    GLX_STENCIL_SIZE, 0,
    GLX_ACCUM_RED_SIZE, 0,
    GLX_ACCUM_GREEN_SIZE, 0,
    GLX_ACCUM_BLUE_SIZE, 0,
    GLX_ACCUM_ALPHA_SIZE, 0,
    GLX_AUX_BUFFERS, 0,
    None,
};

const char* systemQueryExtensions(_XDisplay* display, int screen) { return glXQueryExtensionsString(display, screen); }

// Whether the extension's name stands whole in the space-separated list.
bool listsExtension(const char* extensions, const char* name)
{
    if (!extensions)
        return false;
    const size_t length = std::strlen(name);
    for (const char* at = std::strstr(extensions, name); at; at = std::strstr(at + 1, name)) {
        const bool starts = at == extensions || at[-1] == ' ';
        const bool ends = at[length] == '\0' || at[length] == ' ';
        if (starts && ends)
            return true;
    }
    return false;
}

// A swap that copies the back buffer to the window leaves its picture in place.
bool swapsByCopy(Display* display, GLXFBConfig config)
{
    int method = 0;
    return glXGetFBConfigAttrib(display, config, GLX_SWAP_METHOD_OML, &method) == Success &&
           method == GLX_SWAP_COPY_OML;
}

// The number of colour bits beyond the 32 asked for, and the depth and stencil
// bits: among the configurations the server lists, the one closest to the fixed
// format wins.
int surplus(Display* display, GLXFBConfig config)
{
    int total = 0;
    for (const int attribute : {GLX_BUFFER_SIZE, GLX_DEPTH_SIZE, GLX_STENCIL_SIZE}) {
        int value = 0;
        glXGetFBConfigAttrib(display, config, attribute, &value);
        total += attribute == GLX_BUFFER_SIZE ? value - 32 : value;
    }
    return total;
}

} // namespace

GlxContext::SwapControl GlxContext::systemSwapControl() { return {systemQueryExtensions, glXGetProcAddress}; }

GlxContext::GlxContext() : m_swapControl(systemSwapControl()) {}

GlxContext::~GlxContext() = default;

void GlxContext::initDisplay(_XDisplay* display)
{
    // As for the ES context: the software driver reads its flags when it loads.
    const char* current = std::getenv("LP_PERF");
    const std::string flags = softwareRasterizerFlags(current ? current : "");
    if (!current || flags != current)
        ::setenv("LP_PERF", flags.c_str(), 1);

    m_display = display;
    int count = 0;
    GLXFBConfig* configs = glXChooseFBConfig(display, DefaultScreen(display), FramebufferAttributes, &count);
    if (!configs || count < 1) {
        if (configs)
            XFree(configs);
        g_logger.fatal("Could not find a suitable pixel format");
    }
    // Where the server tells how each configuration swaps, one that copies is taken
    // first: the back buffer then keeps the frame, and a frame may redraw only what
    // changed. Otherwise the swap may leave the back buffer undefined.
    const bool knowsSwapMethod = listsExtension(systemQueryExtensions(display, DefaultScreen(display)),
                                                "GLX_OML_swap_method");
    auto copies = [&](GLXFBConfig config) { return knowsSwapMethod && swapsByCopy(display, config); };
    GLXFBConfig best = configs[0];
    int bestSurplus = surplus(display, best);
    bool bestCopies = copies(best);
    for (int i = 1; i < count; ++i) {
        const int candidate = surplus(display, configs[i]);
        const bool candidateCopies = copies(configs[i]);
        if ((candidateCopies && !bestCopies) || (candidateCopies == bestCopies && candidate < bestSurplus)) {
            best = configs[i];
            bestSurplus = candidate;
            bestCopies = candidateCopies;
        }
    }
    XFree(configs);
    m_config = best;
    m_keepsBackBuffer = bestCopies;

    int visual = 0;
    if (glXGetFBConfigAttrib(display, best, GLX_VISUAL_ID, &visual) == Success)
        m_visualId = static_cast<unsigned long>(visual);
}

unsigned long GlxContext::getNativeVisualId() const { return m_visualId; }

void GlxContext::createSurface(unsigned long window)
{
    // Setting the pixel format of the window: its GLX drawable.
    X11ErrorTrap trap;
    const GLXWindow drawable = glXCreateWindow(m_display, static_cast<GLXFBConfig>(m_config), window, nullptr);
    if (!trap.sync(m_display) || !drawable)
        g_logger.fatal("Could not set the pixel format");
    m_drawable = drawable;
}

void GlxContext::createContext()
{
    X11ErrorTrap trap;
    GLXContext context = glXCreateNewContext(m_display, static_cast<GLXFBConfig>(m_config), GLX_RGBA_TYPE, nullptr, True);
    if (!trap.sync(m_display) || !context) {
        if (context)
            glXDestroyContext(m_display, context);
        g_logger.fatal("Unable to create GL context");
    }
    m_context = context;
}

void GlxContext::makeCurrent()
{
    if (!glXMakeContextCurrent(m_display, m_drawable, m_drawable, static_cast<GLXContext>(m_context)))
        g_logger.fatal("Unable to make current WGL context");
}

void GlxContext::swapBuffers()
{
    if (m_drawable)
        glXSwapBuffers(m_display, m_drawable);
}

void GlxContext::setSwapInterval(int interval)
{
    if (!m_display || !m_drawable || !m_swapControl.queryExtensions || !m_swapControl.getProcAddress)
        return;
    const char* extensions = m_swapControl.queryExtensions(m_display, DefaultScreen(m_display));
    if (!extensions || !*extensions || !std::strstr(extensions, "GLX_EXT_swap_control"))
        return;
    const auto swapInterval = reinterpret_cast<PFNGLXSWAPINTERVALEXTPROC>(
        m_swapControl.getProcAddress(reinterpret_cast<const unsigned char*>("glXSwapIntervalEXT")));
    if (!swapInterval)
        return;
    swapInterval(m_display, m_drawable, interval);
}

void GlxContext::terminate()
{
    if (m_context) {
        X11ErrorTrap trap;
        if (!glXMakeContextCurrent(m_display, None, None, nullptr))
            g_logger.error("Release of dc and rc failed.");
        glXDestroyContext(m_display, static_cast<GLXContext>(m_context));
        if (!trap.sync(m_display))
            g_logger.error("Release rendering context failed.");
        m_context = nullptr;
    }
    if (m_drawable) {
        glXDestroyWindow(m_display, m_drawable);
        m_drawable = 0;
    }
    m_config = nullptr;
    m_visualId = 0;
    m_keepsBackBuffer = false;
}
