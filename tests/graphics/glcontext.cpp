/*
 * Makes one GLES 3 context through EGL on first demand and lets the graphics tests draw with it,
 * read pixels back and inspect the log. contextAvailable() tries the surfaceless platform, then a
 * pbuffer, and keeps the outcome in state(), which the other context functions share.
 * prepareGraphics() starts g_graphics on that context and resets the render state before a test,
 * and GLTest::TearDown() looks for GL errors after it. EGL makes a context current per thread, so
 * the GL helpers must run on the thread that made it.
 */
#include "glcontext.h"

#include <algorithm>
#include <cstdlib>

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>
#include <fmt/format.h>

#include "core/eventdispatcher.h"
#include "core/logger.h"
#include "graphics/graphics.h"
#include "graphics/rendercontext.h"

namespace gltest {
namespace {

// In the surfaceless case surface and config keep their EGL_NO_ values, and the pbuffer case fills
// them in. replaceContext() passes them on as they are, so the same calls serve both.
struct Context
{
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    EGLSurface surface = EGL_NO_SURFACE;
    EGLConfig config = EGL_NO_CONFIG_KHR;
    std::string failure;
    bool made = false;
};

// Built on the first call, so its use does not depend on the order in which static objects are
// initialised.
Context& state()
{
    static Context s_context;
    return s_context;
}

EGLContext createContext(EGLDisplay display, EGLConfig config)
{
    // Nothing is shared with another context, so textures and buffers of an old context do not
    // exist in its replacement.
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_NONE};
    return eglCreateContext(display, config, EGL_NO_CONTEXT, attributes);
}

// No display server: Mesa's surfaceless platform renders into frame buffers only.
bool makeSurfaceless(Context& c)
{
    // Asked without a display, EGL lists its client extensions, or returns null where it does not
    // support that query.
    const char* extensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!extensions || std::string(extensions).find("EGL_MESA_platform_surfaceless") == std::string::npos)
        return false;
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay)
        return false;
    c.display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (c.display == EGL_NO_DISPLAY || !eglInitialize(c.display, nullptr, nullptr))
        return false;
    eglBindAPI(EGL_OPENGL_ES_API);
    // No configuration is needed because nothing is drawn to a surface. A driver that insists on
    // one fails here and falls through to the clean-up.
    c.context = createContext(c.display, EGL_NO_CONFIG_KHR);
    if (c.context != EGL_NO_CONTEXT && eglMakeCurrent(c.display, EGL_NO_SURFACE, EGL_NO_SURFACE, c.context))
        return true;
    if (c.context != EGL_NO_CONTEXT)
        eglDestroyContext(c.display, c.context);
    eglTerminate(c.display);
    // Back to the defaults, so that makePbuffer() does not inherit handles of the display just
    // terminated.
    c = Context{};
    return false;
}

// Otherwise the default display with a small pbuffer.
bool makePbuffer(Context& c)
{
    c.display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    if (c.display == EGL_NO_DISPLAY || !eglInitialize(c.display, nullptr, nullptr)) {
        c.failure = fmt::format("no EGL display (error 0x{:x})", eglGetError());
        return false;
    }
    eglBindAPI(EGL_OPENGL_ES_API);
    const EGLint configAttributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT,
                                       EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
                                       EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    // eglChooseConfig also succeeds when nothing matches, so the count has to be checked as well.
    if (!eglChooseConfig(c.display, configAttributes, &config, 1, &count) || count < 1) {
        c.failure = "no EGL configuration for a GLES 3 pbuffer";
        return false;
    }
    // The size hardly matters: the surface is there to make the context current, and test pictures
    // go into frame buffers of their own size.
    const EGLint surfaceAttributes[] = {EGL_WIDTH, 16, EGL_HEIGHT, 16, EGL_NONE};
    c.surface = eglCreatePbufferSurface(c.display, config, surfaceAttributes);
    c.context = createContext(c.display, config);
    c.config = config;
    if (c.surface == EGL_NO_SURFACE || c.context == EGL_NO_CONTEXT ||
        !eglMakeCurrent(c.display, c.surface, c.surface, c.context)) {
        c.failure = fmt::format("no GLES 3 context (error 0x{:x})", eglGetError());
        return false;
    }
    return true;
}

// Ends the graphics context before static destruction, so that objects dropped
// then make no GL call. The EGL context itself lives until the process ends: the
// driver stays loaded, and the leak checker can still name its own allocations.
class ContextEnvironment : public ::testing::Environment
{
public:
    void TearDown() override
    {
        // Reads the flag instead of calling contextAvailable(), which would make a context at the
        // very end of a program whose tests never needed one.
        if (state().made)
            g_graphics.terminate();
    }
};

// Registered during static initialisation, before the tests run. GoogleTest owns the object and
// deletes it.
[[maybe_unused]] ::testing::Environment* const s_environment =
    ::testing::AddGlobalTestEnvironment(new ContextEnvironment);

} // namespace

bool contextAvailable()
{
    Context& c = state();
    // The initialiser runs once, so a failure is remembered too and later calls do not try again.
    // The variables are set before the first EGL call, for the driver to find them when it loads;
    // the final 0 keeps a value already in the environment.
    static const bool s_tried = [&c] {
        // Exact pixel values: the software renderer, whatever GPU the machine has.
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
        // Test pictures are tiny; rasterising on the calling thread beats waking
        // worker threads, and parallel test processes do not crowd the cores.
        setenv("LP_NUM_THREADS", "0", 0);
        c.made = makeSurfaceless(c) || makePbuffer(c);
        return true;
    }();
    (void)s_tried;
    return c.made;
}

const std::string& contextFailure() { return state().failure; }

// The new context is made current before the old one is destroyed, so a failure at either step can
// still go back to the old one.
bool replaceContext()
{
    Context& c = state();
    if (!contextAvailable())
        return false;
    const EGLContext fresh = createContext(c.display, c.config);
    if (fresh == EGL_NO_CONTEXT || !eglMakeCurrent(c.display, c.surface, c.surface, fresh)) {
        if (fresh != EGL_NO_CONTEXT)
            eglDestroyContext(c.display, fresh);
        eglMakeCurrent(c.display, c.surface, c.surface, c.context);
        return false;
    }
    eglDestroyContext(c.display, c.context);
    c.context = fresh;
    return true;
}

bool prepareGraphics()
{
    if (!contextAvailable())
        return false;
    if (!g_graphics.isLoaded())
        g_graphics.init();
    // glGetError hands out one recorded error at a time. Draining them all keeps leftovers of
    // earlier code from failing this test in TearDown().
    while (glGetError() != GL_NO_ERROR) {
    }
    FrameBuffer::bindFrameBuffer(0);
    g_renderContext->resetState();
    g_renderContext->setTexture(nullptr);
    return true;
}

void GLTest::SetUp()
{
    if (!prepareGraphics())
        GTEST_SKIP() << "no EGL context: " << contextFailure();
    ASSERT_TRUE(g_graphics.isLoaded());
}

void GLTest::TearDown()
{
    // GoogleTest runs TearDown() after a skipped SetUp() as well, and GL must not be called
    // without a context.
    if (!contextAvailable())
        return;
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

FrameBufferPtr GLTest::makeTarget(const Size& size)
{
    auto target = std::make_shared<FrameBuffer>();
    target->setSmooth(false);
    target->resize(size);
    return target;
}

// Unpacks red from the low byte first, whatever the machine's byte order. It stops at the shorter
// of the two: one pixel for a 2 x 2 image writes bytes 0 to 3 of 16, and surplus pixels are
// ignored.
ImagePtr GLTest::makeImage(const Size& size, const std::vector<uint32_t>& pixels)
{
    auto image = std::make_shared<Image>(size, 4);
    auto& bytes = image->getPixels();
    for (size_t i = 0; i < pixels.size() && i * 4 < bytes.size(); ++i) {
        bytes[i * 4] = uint8_t(pixels[i]);
        bytes[i * 4 + 1] = uint8_t(pixels[i] >> 8);
        bytes[i * 4 + 2] = uint8_t(pixels[i] >> 16);
        bytes[i * 4 + 3] = uint8_t(pixels[i] >> 24);
    }
    return image;
}

TexturePtr GLTest::makeTexture(const Size& size, const std::vector<uint32_t>& pixels)
{
    auto texture = std::make_shared<Texture>(makeImage(size, pixels));
    texture->create();
    return texture;
}

std::vector<uint32_t> GLTest::readPixels(const FrameBuffer& target)
{
    const Size size = target.getSize();
    std::vector<uint32_t> rows(size_t(size.width()) * size_t(size.height()));
    glBindFramebuffer(GL_FRAMEBUFFER, target.getId());
    glReadPixels(0, 0, size.width(), size.height(), GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    // Binds again what FrameBuffer believes is bound, because the direct call above went past its
    // bookkeeping.
    glBindFramebuffer(GL_FRAMEBUFFER, FrameBuffer::getBoundFrameBuffer());
    // The GL's rows count from the bottom; drawing counts from the top.
    std::vector<uint32_t> pixels(rows.size());
    // With a height of 4, row 0 of the result comes from row 3 of what GL returned.
    for (int y = 0; y < size.height(); ++y)
        std::copy_n(rows.begin() + ptrdiff_t(size.height() - 1 - y) * size.width(), size.width(),
                    pixels.begin() + ptrdiff_t(y) * size.width());
    return pixels;
}

// Reads the whole target for one pixel, so use readPixels() to check many. The position must lie
// inside the target: at width 10, (3, 2) is index 23.
uint32_t GLTest::pixelAt(const FrameBuffer& target, int x, int y)
{
    return readPixels(target)[size_t(y) * size_t(target.getSize().width()) + size_t(x)];
}

LogCapture::LogCapture()
{
    // The logger hands lines to its callback through the logic thread's dispatcher,
    // which the tests poll on their own thread.
    g_dispatcher.init();
    // Runs what was queued earlier while the new callback is not yet set.
    g_dispatcher.poll();
    g_logger.setOnLog([this](Fw::LogLevel, std::string_view text, int64_t) {
        std::lock_guard lock(m_mutex);
        m_lines.emplace_back(text);
    });
}

// The callback holds this object's address, so it has to go before the members do.
LogCapture::~LogCapture() { g_logger.setOnLog(nullptr); }

std::vector<std::string> LogCapture::lines() const
{
    // Polled before the lock is taken: the callback locks the same mutex, and polling while
    // holding it would deadlock.
    g_dispatcher.poll();
    std::lock_guard lock(m_mutex);
    return m_lines;
}

size_t LogCapture::count(const std::string& text) const
{
    g_dispatcher.poll();
    std::lock_guard lock(m_mutex);
    return static_cast<size_t>(std::count_if(m_lines.begin(), m_lines.end(),
                                             [&](const std::string& line) { return line.find(text) != std::string::npos; }));
}

// For example, 0xff0000ff gives "255,0,0,255".
std::string describe(uint32_t rgba)
{
    return fmt::format("{},{},{},{}", rgba & 0xff, (rgba >> 8) & 0xff, (rgba >> 16) & 0xff, rgba >> 24);
}

} // namespace gltest

// The software GL driver keeps a few allocations of its compiler until the process
// ends; they are not the client's to free.
extern "C" const char* __lsan_default_suppressions()
{
    // LeakSanitizer finds this hook by its unmangled name, hence extern "C". Each line suppresses
    // leaks whose stack contains a matching module, function or source file.
    return "leak:libLLVM\nleak:swrast_dri\nleak:libgallium\nleak:libEGL_mesa\nleak:libglapi\n";
}
