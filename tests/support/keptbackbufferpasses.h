#pragma once
// The game screen's passes on a real window whose swaps keep the back buffer: the
// interface's buffer over the whole window with a hole over the map panel, map
// frames beneath it, each pass read back from the window before and after its
// swap and against the same lists drawn whole. Shared by the desktop GL and the
// ES window tests: include the GL header of the build before this one.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <unistd.h>

#include "graphics/drawpool.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/graphics.h"
#include "platform/platformwindow.h"
#include "support/gamescreenpools.h"
#include "support/windowtest.h"

namespace testsupport {

class KeptBackBufferPasses
{
public:
    // The game screen's pools; the interface's hole lies over the panel.
    void setUpPools(const Size& size)
    {
        window = size;
        g_graphics.setViewportSize(size);
        addGameScreenPools(manager, Size(64, 64), size);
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

    // Map steps draw the panel alone; an interface change, and every frame once
    // the buffer is not kept, draw whole; the window always as if drawn whole.
    void mapFramesDrawThePanelAlone()
    {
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

        manager.setBackBufferKept(false);
        for (int step = 10; step < 12; ++step) {
            recordMap(step);
            EXPECT_FALSE(passAndSwap("not kept, step " + std::to_string(step)));
        }
    }

    // The first frame at a new window size is drawn whole, the next map step alone.
    void aResizedWindowIsDrawnWhole()
    {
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

    DrawPoolManager manager;
    Size window;
    const Rect panel{40, 24, 128, 96};
};

// The real window with the passes above; the pools are released before the window.
class KeptBackBufferTest : public WindowTest
{
protected:
    void TearDown() override
    {
        if (!windowOpen())
            return;
        passes.manager.terminate();
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        closeWindow();
    }

    KeptBackBufferPasses passes;
};

} // namespace testsupport
