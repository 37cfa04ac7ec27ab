// The window's back buffer kept across swaps on EGL: the configuration that can
// preserve it where the driver offers one, the surface set to preserve it, and the
// game screen's passes that then draw only the map panel, read back from the
// window after each pass and against the same lists drawn whole. Skipped without
// a display.
#include <gtest/gtest.h>

#include <EGL/egl.h>
#include <GLES3/gl3.h>

#include "support/keptbackbufferpasses.h"

#include "platform/x11/eglcontext.h"
#include "platform/x11/x11window.h"

namespace {

bool driverOffersPreservedWindows(EGLDisplay display)
{
    const EGLint attributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_SURFACE_TYPE,
                                 EGL_WINDOW_BIT | EGL_SWAP_BEHAVIOR_PRESERVED_BIT, EGL_NONE};
    EGLint count = 0;
    return eglChooseConfig(display, attributes, nullptr, 0, &count) && count > 0;
}

class EglKeptBackBufferTest : public testsupport::KeptBackBufferTest
{
protected:
    EglContext& context() { return dynamic_cast<EglContext&>(dynamic_cast<X11Window&>(g_window).getContext()); }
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
