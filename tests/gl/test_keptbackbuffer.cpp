// The window's back buffer kept across swaps on GLX: the configuration that swaps
// by copying where the server tells the swap method, and the game screen's passes
// that then draw only the map panel, read back from the window after each pass
// and against the same lists drawn over the whole window. Skipped without a display.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

// Before the X headers, whose macros (None) clash with its names.
#include "graphics/drawpool.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/graphics.h"
#include "support/gamescreenpools.h"

#include <GL/glew.h>
#include <GL/glx.h>

#include "platform/platformwindow.h"
#include "platform/x11/glxcontext.h"
#include "platform/x11/x11window.h"
#include "platform/x11testing.h"

#include "glwindowtest.h"

namespace {

bool serverTellsSwapMethod(Display* display)
{
    const char* extensions = glXQueryExtensionsString(display, DefaultScreen(display));
    if (!extensions)
        return false;
    const std::string list = std::string(" ") + extensions + " ";
    return list.find(" GLX_OML_swap_method ") != std::string::npos;
}

class KeptBackBufferTest : public gltest::GlWindowTest
{
protected:
    void TearDown() override
    {
        if (!windowOpen())
            return;
        manager.terminate();
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        closeWindow();
    }

    // The game screen's pools; the interface's hole lies over the panel.
    void setUpPools(const Size& size)
    {
        window = size;
        g_graphics.setViewportSize(size);
        testsupport::addGameScreenPools(manager, Size(64, 64), size);
        manager.setBackBufferKept(g_window.keepsBackBuffer());
    }
    void recordInterface(int widgetX)
    {
        manager.preDraw(
            DrawPoolType::FOREGROUND,
            [&] {
                manager.addFilledRect(Rect(0, 0, window.width(), window.height()), Color(70, 60, 50));
                manager.addFilledRect(Rect(widgetX, 4, 10, 10), Color(250, 200, 0, 180));
                manager.addTransparentRect(panel);
            },
            {}, Rect(0, 0, window.width(), window.height()));
    }
    void recordMap(int step)
    {
        manager.preDraw(DrawPoolType::CREATURE_INFORMATION, [&] {
            manager.preDraw(
                DrawPoolType::MAP,
                [&] {
                    manager.addFilledRect(Rect(0, 0, 64, 64), Color(200, 30, 30));
                    manager.addFilledRect(Rect(step % 56, (step * 5) % 56, 8, 8), Color(20, 40, 220));
                },
                {}, panel, Rect(0, 0, 64, 64), Color::black);
            const DrawPoolType previous = manager.selectOpenPool(DrawPoolType::CREATURE_INFORMATION);
            manager.addFilledRect(Rect(panel.left() + 2 + step, panel.top() + 20, 12, 3), Color(0, 250, 0, 200));
            manager.selectOpenPool(previous);
        });
    }
    std::vector<uint32_t> readWindow() const
    {
        std::vector<uint32_t> pixels(size_t(window.width()) * size_t(window.height()));
        glReadBuffer(GL_BACK);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, window.width(), window.height(), GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }
    static size_t differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
    {
        size_t count = 0;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i)
            count += a[i] != b[i] ? 1 : 0;
        return count;
    }
    // A pass and its swap; the window read back before the swap and after it, then
    // the same lists drawn whole and read back. Answers whether the pass drew the
    // panel alone.
    bool passAndSwap(const std::string& what)
    {
        const uint64_t before = manager.getPanelPassCount();
        manager.draw();
        const bool panelOnly = manager.getPanelPassCount() != before;
        const auto drawn = readWindow();
        g_window.swapBuffers();
        EXPECT_EQ(differing(readWindow(), drawn), 0u) << what << ": the swap keeps the back buffer";
        manager.requestWholeFrame();
        manager.draw();
        EXPECT_EQ(differing(readWindow(), drawn), 0u) << what << (panelOnly ? " (panel alone)" : " (whole)");
        g_window.swapBuffers();
        return panelOnly;
    }

    DrawPoolManager manager;
    Size window;
    const Rect panel{40, 24, 128, 96};
};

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
    setUpPools(g_window.getSize());
    recordInterface(4);
    recordMap(0);
    EXPECT_FALSE(passAndSwap("the first frame"));
    for (int step = 1; step < 8; ++step) {
        recordMap(step);
        EXPECT_TRUE(passAndSwap("map step " + std::to_string(step)));
    }
    recordInterface(20);
    recordMap(8);
    EXPECT_FALSE(passAndSwap("the interface changed"));
    recordMap(9);
    EXPECT_TRUE(passAndSwap("a map step after it"));

    // A window whose buffer is not kept is drawn whole every frame.
    manager.setBackBufferKept(false);
    for (int step = 10; step < 12; ++step) {
        recordMap(step);
        EXPECT_FALSE(passAndSwap("not kept, step " + std::to_string(step)));
    }
}

TEST_F(KeptBackBufferTest, AResizedWindowIsDrawnWhole)
{
    if (!g_window.keepsBackBuffer())
        GTEST_SKIP() << "the window's swaps do not keep the back buffer";
    g_window.show();
    setUpPools(g_window.getSize());
    recordInterface(4);
    recordMap(0);
    passAndSwap("the first frame");
    recordMap(1);
    EXPECT_TRUE(passAndSwap("a map step"));

    const Size larger(g_window.getSize().width() + 40, g_window.getSize().height() + 30);
    g_window.resize(larger);
    for (int i = 0; i < 200 && g_window.getSize() != larger; ++i) {
        g_window.poll();
        usleep(10000);
    }
    ASSERT_EQ(g_window.getSize(), larger);
    window = larger;
    g_graphics.setViewportSize(larger);
    manager.get(DrawPoolType::FOREGROUND)->resize(larger);
    recordInterface(4);
    recordMap(2);
    EXPECT_FALSE(passAndSwap("the resized window"));
    recordMap(3);
    EXPECT_TRUE(passAndSwap("a map step at the new size"));
}

} // namespace
