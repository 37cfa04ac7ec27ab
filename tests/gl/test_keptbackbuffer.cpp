// The window's back buffer kept across swaps on GLX: the configuration that swaps
// by copying where the server tells the swap method, and the game screen's passes
// that then draw only the map panel, read back from the window after each pass
// and against the same lists drawn over the whole window. Skipped without a display.
#include <gtest/gtest.h>

#include <string>

#include <GL/glew.h>

// Before the X headers, whose macros (None) clash with its names.
#include "support/keptbackbufferpasses.h"

#include <GL/glx.h>

#include "platform/platformwindow.h"
#include "platform/x11/glxcontext.h"
#include "platform/x11/x11window.h"
#include "platform/x11testing.h"

namespace {

bool serverTellsSwapMethod(Display* display)
{
    const char* extensions = glXQueryExtensionsString(display, DefaultScreen(display));
    if (!extensions)
        return false;
    const std::string list = std::string(" ") + extensions + " ";
    return list.find(" GLX_OML_swap_method ") != std::string::npos;
}

using testsupport::KeptBackBufferTest;

TEST_F(KeptBackBufferTest, ACopyingConfigurationIsChosenWhereTheServerTellsTheSwapMethod)
{
    auto& window = dynamic_cast<X11Window&>(g_window);
    auto& context = dynamic_cast<GlxContext&>(window.getContext());
    Display* display = window.getNativeDisplay();
    if (!serverTellsSwapMethod(display)) {
        EXPECT_FALSE(g_window.keepsBackBuffer()) << "unknown: not kept";
        GTEST_SKIP() << "the server does not tell how its configurations swap";
    }
    int method = 0;
    glXGetFBConfigAttrib(display, static_cast<GLXFBConfig>(context.getNativeConfig()), GLX_SWAP_METHOD_OML, &method);
    EXPECT_EQ(method, GLX_SWAP_COPY_OML);
    EXPECT_TRUE(g_window.keepsBackBuffer());
    int value = -1;
    glXGetFBConfigAttrib(display, static_cast<GLXFBConfig>(context.getNativeConfig()), GLX_ALPHA_SIZE, &value);
    EXPECT_EQ(value, 8) << "still the fixed format";
}

TEST_F(KeptBackBufferTest, MapFramesDrawThePanelAloneAndTheWindowIsAsIfDrawnWhole)
{
    if (!g_window.keepsBackBuffer())
        GTEST_SKIP() << "the window's swaps do not keep the back buffer";
    passes.mapFramesDrawThePanelAlone();
}

TEST_F(KeptBackBufferTest, AResizedWindowIsDrawnWhole)
{
    if (!g_window.keepsBackBuffer())
        GTEST_SKIP() << "the window's swaps do not keep the back buffer";
    passes.aResizedWindowIsDrawnWhole();
}

} // namespace
