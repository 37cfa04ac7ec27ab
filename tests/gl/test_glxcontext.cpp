// The desktop OpenGL build's window context on a real X server: the fixed
// framebuffer configuration, a legacy context current on the window, swaps, the
// context made current again when the window is restored, the release, the
// platform name, and the vertical-sync task with and without the swap-control
// extension. Skipped without a display.
#include <gtest/gtest.h>

#include <cstring>

#include <GL/glew.h>
#include <GL/glx.h>

#include "platform/x11/glxcontext.h"
#include "platform/x11/x11window.h"
#include "platform/x11testing.h"
#include "support/logmarker.h"

namespace {

// The result starts at -1, so a query that writes nothing cannot pass for the 0 that the depth and
// stencil checks expect.
int configAttribute(Display* display, void* config, int attribute)
{
    int value = -1;
    glXGetFBConfigAttrib(display, static_cast<GLXFBConfig>(config), attribute, &value);
    return value;
}

// What the faked driver answers and what its swap-interval function was called with.
struct FakeDriver
{
    // The driver's answers and records are static because the context takes plain function
    // pointers, which carry no object. They outlive a single case, so the loop below has to set or
    // clear each of them.
    static inline const char* extensions = "";
    static inline bool hasFunction = true;
    // One entry for each call, in call order, so the test sees the values as well as how often the
    // function ran.
    static inline std::vector<int> intervals;
    static inline std::vector<std::string> lookedUp;

    static const char* query(_XDisplay*, int) { return extensions; }
    static void swapInterval(Display*, GLXDrawable, int interval) { intervals.push_back(interval); }
    // A function that takes a name and returns a pointer to a void() function, the shape of
    // glXGetProcAddress.
    static void (*lookUp(const unsigned char* name))()
    {
        // Recorded before the answer is chosen, so a look-up that ends in null is seen too.
        lookedUp.emplace_back(reinterpret_cast<const char*>(name));
        if (!hasFunction || std::strcmp(reinterpret_cast<const char*>(name), "glXSwapIntervalEXT") != 0)
            return nullptr;
        // The generic pointer type has to be cast back to the real signature of swapInterval
        // before it is called.
        return reinterpret_cast<void (*)()>(&swapInterval);
    }
};

} // namespace

TEST(GlxContextTest, WindowGetsTheFixedFormatAndALegacyContext)
{
    // The probe connection only decides whether the test runs. It is closed before the window
    // exists, and the checks below use the window's own connection.
    Display* probe = nullptr;
    VELMORA_REQUIRE_DISPLAY(probe);
    x11testing::DisplayLock lock;
    XCloseDisplay(probe);

    X11Window window;
    EXPECT_EQ(window.getPlatformType(), "WIN32-WGL");
    window.init();
    // Casting a reference throws std::bad_cast when the window holds another kind of context, so
    // the test fails here instead of using a wrong type.
    auto& context = dynamic_cast<GlxContext&>(window.getContext());
    Display* display = window.getNativeDisplay();
    ASSERT_TRUE(context.hasContext());
    EXPECT_EQ(glXGetCurrentContext(), context.getNativeContext());
    EXPECT_EQ(glXGetCurrentDrawable(), context.getNativeDrawable());

    void* config = context.getNativeConfig();
    EXPECT_EQ(configAttribute(display, config, GLX_DOUBLEBUFFER), True);
    EXPECT_EQ(configAttribute(display, config, GLX_RED_SIZE), 8);
    EXPECT_EQ(configAttribute(display, config, GLX_GREEN_SIZE), 8);
    EXPECT_EQ(configAttribute(display, config, GLX_BLUE_SIZE), 8);
    EXPECT_EQ(configAttribute(display, config, GLX_ALPHA_SIZE), 8);
    // Depth and stencil must be exactly 0: a configuration that merely has room to spare fails as
    // well.
    EXPECT_EQ(configAttribute(display, config, GLX_DEPTH_SIZE), 0);
    EXPECT_EQ(configAttribute(display, config, GLX_STENCIL_SIZE), 0);
    // The drawable type is a bit mask, so only the window bit is tested and pbuffer or pixmap bits
    // may be set beside it.
    EXPECT_NE(configAttribute(display, config, GLX_DRAWABLE_TYPE) & GLX_WINDOW_BIT, 0);

    // No profile asked for: the driver's compatibility context, where the fixed
    // pipeline's entry points still work.
    const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    // glGetString returns null when no context is current.
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // A context older than OpenGL 3.2 does not know this query: it records GL_INVALID_ENUM and
    // leaves profile at 0, which passes as not core. The glGetError() after it takes that error
    // away, so the check after the swap sees only errors of the frame.
    GLint profile = 0;
    glGetIntegerv(0x9126 /* GL_CONTEXT_PROFILE_MASK */, &profile);
    glGetError();
    EXPECT_EQ(profile & 0x1 /* core */, 0) << version;

    // A frame cleared and swapped.
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    window.swapBuffers();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    // Restored from minimised: current again before the next frame.
    WindowMessage minimized;
    minimized.kind = WindowMessage::Size;
    minimized.sizeKind = WindowMessage::Minimized;
    window.processMessage(minimized);
    // The context is released by hand, so that the restore has something to do. The assertion
    // after it proves that the later check cannot pass on a context that simply stayed current.
    glXMakeContextCurrent(display, None, None, nullptr);
    ASSERT_EQ(glXGetCurrentContext(), nullptr);
    WindowMessage restored;
    restored.kind = WindowMessage::Size;
    restored.sizeKind = WindowMessage::Restored;
    // The message carries the size in x and y. Giving the size the window already has keeps this a
    // plain restore, not a resize.
    restored.x = window.getSize().width();
    restored.y = window.getSize().height();
    window.processMessage(restored);
    EXPECT_EQ(glXGetCurrentContext(), context.getNativeContext());

    testsupport::LogMarker marker;
    window.terminate();
    // The reference is used after terminate(), so the window must keep its GlxContext object and
    // release only the native context inside it.
    EXPECT_FALSE(context.hasContext());
    EXPECT_EQ(glXGetCurrentContext(), nullptr);
    EXPECT_EQ(marker.count("", Fw::LogWarning), 0) << "a clean release logs nothing";
    // A second terminate() on a window already released must do no harm.
    window.terminate();
}

TEST(GlxContextTest, VerticalSyncOnlyThroughTheSwapControlExtension)
{
    Display* probe = nullptr;
    VELMORA_REQUIRE_DISPLAY(probe);
    x11testing::DisplayLock lock;
    XCloseDisplay(probe);

    X11Window window;
    window.init();
    auto& context = dynamic_cast<GlxContext&>(window.getContext());
    // From here the extension string and the function look-up come from FakeDriver, so the results
    // depend on the case and not on the installed driver.
    context.setSwapControl({&FakeDriver::query, &FakeDriver::lookUp});

    struct Case
    {
        const char* what;
        const char* extensions;
        bool hasFunction;
        bool called;
    };
    // The fourth case lists the extension but gets null from the look-up, so nothing may be
    // called. In the last one the name is found as part of a longer one, which counts as present.
    const Case cases[] = {
        {"no extensions", nullptr, true, false},
        {"empty extension string", "", true, false},
        {"other extensions", "GLX_ARB_create_context GLX_MESA_swap_control", true, false},
        {"extension without its function", "GLX_ARB_create_context GLX_EXT_swap_control", false, false},
        {"extension and function", "GLX_ARB_create_context GLX_EXT_swap_control GLX_EXT_visual_info", true, true},
        {"a longer name holding it", "GLX_EXT_swap_control_tear", true, true},
    };
    for (const auto& c : cases) {
        FakeDriver::extensions = c.extensions;
        FakeDriver::hasFunction = c.hasFunction;
        FakeDriver::intervals.clear();
        FakeDriver::lookedUp.clear();
        testsupport::LogMarker marker;
        context.setSwapInterval(1);
        context.setSwapInterval(0);
        // Where the function is reached, both calls arrive in order, the 0 that turns the sync off
        // included.
        const std::vector<int> expected = c.called ? std::vector<int>{1, 0} : std::vector<int>{};
        EXPECT_EQ(FakeDriver::intervals, expected) << c.what;
        EXPECT_EQ(marker.count("", Fw::LogInfo), 0) << c.what << ": nothing is logged";
        // Null is tested first because strstr must not be given it. The case with the extension
        // but no function is left out of this check: there the look-up is expected and returns
        // null.
        if (!c.extensions || !*c.extensions || !std::strstr(c.extensions, "GLX_EXT_swap_control")) {
            EXPECT_TRUE(FakeDriver::lookedUp.empty()) << c.what << ": no look-up without the extension";
        }
    }

    // The real driver: the task never fails, whatever it offers.
    context.setSwapControl(GlxContext::systemSwapControl());
    context.setSwapInterval(1);
    context.setSwapInterval(0);
    window.swapBuffers();
    window.terminate();
}
