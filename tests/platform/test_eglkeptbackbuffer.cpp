// The window's back buffer kept across swaps on EGL: the configuration that can
// preserve it where the driver offers one, the surface set to preserve it, and the
// game screen's passes that then draw only the map panel, read back from the
// window after each pass and against the same lists drawn whole. Skipped without
// a display.
#include <gtest/gtest.h>

#include <memory>

#include <dlfcn.h>
#include <link.h>

#include <EGL/egl.h>
#include <GLES3/gl3.h>

#include "support/keptbackbufferpasses.h"

#include "platform/x11/eglcontext.h"
#include "platform/x11/x11window.h"
#include "x11testing.h"

namespace {

// Keeps every library loaded so far until the process ends, so that the driver's
// lasting allocations stay reachable from its own data after EGL is terminated.
void pinLoadedLibraries()
{
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            if (info->dlpi_name && info->dlpi_name[0])
                dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}

bool driverOffersPreservedWindows(EGLDisplay display)
{
    const EGLint attributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_SURFACE_TYPE,
                                 EGL_WINDOW_BIT | EGL_SWAP_BEHAVIOR_PRESERVED_BIT, EGL_NONE};
    EGLint count = 0;
    return eglChooseConfig(display, attributes, nullptr, 0, &count) && count > 0;
}

class EglKeptBackBufferTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_lock = std::make_unique<x11testing::DisplayLock>();
        VELMORA_REQUIRE_DISPLAY(m_display);
        g_window.init();
        m_windowUp = true;
        g_graphics.init();
        pinLoadedLibraries();
        ASSERT_TRUE(g_graphics.isLoaded());
    }
    void TearDown() override
    {
        if (m_windowUp) {
            passes.manager.terminate();
            EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
            g_graphics.terminate();
            g_window.terminate();
        }
        if (m_display)
            XCloseDisplay(m_display);
        m_lock.reset();
    }
    EglContext& context() { return dynamic_cast<EglContext&>(dynamic_cast<X11Window&>(g_window).getContext()); }

    std::unique_ptr<x11testing::DisplayLock> m_lock;
    Display* m_display = nullptr;
    bool m_windowUp = false;
    testsupport::KeptBackBufferPasses passes;
};

TEST_F(EglKeptBackBufferTest, APreservingConfigurationIsChosenWhereTheDriverOffersOne)
{
    auto* display = static_cast<EGLDisplay>(context().getNativeDisplay());
    auto* config = static_cast<EGLConfig>(context().getNativeConfig());
    if (!driverOffersPreservedWindows(display)) {
        EXPECT_FALSE(g_window.keepsBackBuffer()) << "no such configuration: not kept";
        GTEST_SKIP() << "the driver offers no window configuration that preserves the back buffer";
    }
    EGLint surfaceType = 0;
    ASSERT_TRUE(eglGetConfigAttrib(display, config, EGL_SURFACE_TYPE, &surfaceType));
    EXPECT_NE(surfaceType & EGL_SWAP_BEHAVIOR_PRESERVED_BIT, 0);
    EXPECT_TRUE(g_window.keepsBackBuffer());
    EGLint behaviour = 0;
    ASSERT_TRUE(eglQuerySurface(display, eglGetCurrentSurface(EGL_DRAW), EGL_SWAP_BEHAVIOR, &behaviour));
    EXPECT_EQ(behaviour, EGL_BUFFER_PRESERVED);
    EGLint alpha = -1;
    eglGetConfigAttrib(display, config, EGL_ALPHA_SIZE, &alpha);
    EXPECT_EQ(alpha, 8) << "still the fixed format";
}

TEST_F(EglKeptBackBufferTest, MapFramesDrawThePanelAloneAndTheWindowIsAsIfDrawnWhole)
{
    if (!g_window.keepsBackBuffer())
        GTEST_SKIP() << "the window's swaps do not keep the back buffer";
    passes.mapFramesDrawThePanelAlone();
}

TEST_F(EglKeptBackBufferTest, AResizedWindowIsDrawnWhole)
{
    if (!g_window.keepsBackBuffer())
        GTEST_SKIP() << "the window's swaps do not keep the back buffer";
    passes.aResizedWindowIsDrawnWhole();
}

} // namespace
