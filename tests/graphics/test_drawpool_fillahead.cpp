// The map's next frame filled into the other texture of its frame buffer after a
// pass is drawn and before it is shown, and the window's clear left to the first
// pool drawn on it: every pass still shows exactly what drawing it whole shows.
#include <gtest/gtest.h>

#include <string>

#include "glcontext.h"
#include "graphics/drawpool.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/glapi.h"
#include "graphics/graphics.h"
#include "support/gamescreenpools.h"

namespace {

using gltest::GLTest;
using gltest::rgba;

constexpr uint32_t Red = rgba(255, 0, 0);
constexpr uint32_t Green = rgba(0, 255, 0);
constexpr uint32_t Blue = rgba(0, 0, 255);
constexpr uint32_t Grey = rgba(60, 60, 60);

using FrameBufferTextureTest = GLTest;

TEST_F(FrameBufferTextureTest, SwappedTexturesKeepTheirPicturesApart)
{
    auto frameBuffer = std::make_shared<FrameBuffer>();
    frameBuffer->resize(Size(4, 4));
    const auto fill = [&](const Color& color) {
        frameBuffer->setColor(color);
        frameBuffer->bind();
        frameBuffer->release();
    };
    fill(Color(Red));
    const TexturePtr first = frameBuffer->getTexture();
    const uint64_t firstSerial = frameBuffer->getTextureSerial();
    ASSERT_TRUE(frameBuffer->swapTextures());
    EXPECT_NE(frameBuffer->getTexture(), first);
    EXPECT_NE(frameBuffer->getTextureSerial(), firstSerial) << "the other texture holds no picture of the first";
    EXPECT_EQ(frameBuffer->getSize(), Size(4, 4));
    fill(Color(Green));
    EXPECT_EQ(pixelAt(*frameBuffer, 1, 1), Green);
    ASSERT_TRUE(frameBuffer->swapTextures());
    EXPECT_EQ(frameBuffer->getTexture(), first);
    EXPECT_EQ(frameBuffer->getTextureSerial(), firstSerial);
    EXPECT_EQ(pixelAt(*frameBuffer, 1, 1), Red) << "the first texture kept its picture";

    // A new size or sampling makes both textures anew.
    const TexturePtr second = [&] {
        frameBuffer->swapTextures();
        return frameBuffer->getTexture();
    }();
    frameBuffer->resize(Size(6, 6));
    ASSERT_TRUE(frameBuffer->swapTextures());
    EXPECT_EQ(frameBuffer->getSize(), Size(6, 6));
    EXPECT_NE(frameBuffer->getTexture(), first);
    EXPECT_NE(frameBuffer->getTexture(), second);
    frameBuffer->setSmooth(false);
    EXPECT_FALSE(frameBuffer->swapTextures()) << "no texture until the next resize";
}

struct FillAheadTest : GLTest
{
    static constexpr int Width = 64;
    static constexpr int Height = 48;
    const Rect panel{16, 8, 32, 32};

    void SetUp() override
    {
        GLTest::SetUp();
        if (IsSkipped())
            return;
        g_graphics.setViewportSize(Size(Width, Height));
        testsupport::addGameScreenPools(manager, Size(32, 32), Size(Width, Height));
        target = makeTarget(Size(Width, Height));
        target->setClearOnBind(false);
        manager.setBackBufferKept(true);
        manager.preDraw(
            DrawPoolType::FOREGROUND,
            [&] {
                manager.addFilledRect(Rect(0, 0, Width, Height), Color(Grey));
                manager.addTransparentRect(panel);
            },
            {}, Rect(0, 0, Width, Height));
    }
    void TearDown() override
    {
        manager.terminate();
        GLTest::TearDown();
    }
    DrawPool& map() { return *manager.get(DrawPoolType::MAP); }
    // A map frame with a square at step, and a name over it on the window.
    void recordMap(int step)
    {
        manager.preDraw(DrawPoolType::CREATURE_INFORMATION, [&] {
            manager.preDraw(
                DrawPoolType::MAP,
                [&] {
                    manager.addFilledRect(Rect(0, 0, 32, 32), Color(Red));
                    manager.addFilledRect(Rect(step % 28, (step * 3) % 28, 4, 4), Color(Blue));
                },
                {}, panel, Rect(0, 0, 32, 32), Color::black);
            const DrawPoolType previous = manager.selectOpenPool(DrawPoolType::CREATURE_INFORMATION);
            manager.addFilledRect(Rect(20 + step, 12, 6, 2), Color(Green));
            manager.selectOpenPool(previous);
        });
    }
    // One main-loop pass: drawn, then (as before the swap) the next map frame filled
    // ahead when there is one. Answers the pass's picture.
    std::vector<uint32_t> pass(bool thenFillAhead = false, bool* filled = nullptr)
    {
        target->bind();
        manager.draw();
        const bool ahead = thenFillAhead && manager.fillAhead();
        if (filled)
            *filled = ahead;
        target->release();
        return readPixels(*target);
    }
    // The pictures the same lists give drawn over the whole target.
    std::vector<uint32_t> wholePass()
    {
        manager.requestWholeFrame();
        return pass();
    }
    static size_t differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
    {
        size_t n = 0;
        for (size_t i = 0; i < a.size(); ++i)
            n += a[i] != b[i] ? 1 : 0;
        return n;
    }

    DrawPoolManager manager;
    FrameBufferPtr target;
};

TEST_F(FillAheadTest, TheNextFrameIsFilledAheadAndShownByTheNextPassWithoutFillingAgain)
{
    if (!glapi::hasFramebuffers())
        GTEST_SKIP() << "no frame buffer objects";
    recordMap(0);
    const auto first = pass(true);
    EXPECT_FALSE(manager.fillAhead()) << "no new map frame";

    // The next frame, come after the pass was drawn: filled into the other texture
    // while the target still shows the pass's picture.
    recordMap(1);
    target->bind();
    EXPECT_TRUE(manager.fillAhead());
    target->release();
    EXPECT_EQ(differing(readPixels(*target), first), 0u) << "the picture drawn before is untouched";
    EXPECT_TRUE(map().hasFrameFilledAhead());
    EXPECT_FALSE(map().hasFrame());
    EXPECT_TRUE(manager.hasNewFrame(false)) << "a frame filled ahead still has to be shown";
    EXPECT_FALSE(manager.fillAhead()) << "filled once";

    const uint64_t fills = map().getFillCount();
    const auto second = pass();
    EXPECT_EQ(map().getFillCount(), fills) << "shown without filling the buffer again";
    EXPECT_FALSE(map().hasFrameFilledAhead());
    EXPECT_FALSE(manager.hasNewFrame(false));
    EXPECT_NE(differing(second, first), 0u) << "the frame filled ahead is the one shown";
    EXPECT_EQ(differing(second, wholePass()), 0u) << "the same picture as the frame drawn the usual way";
}

TEST_F(FillAheadTest, FramesFilledAheadPassAfterPassShowEachFrameExactly)
{
    if (!glapi::hasFramebuffers())
        GTEST_SKIP() << "no frame buffer objects";
    recordMap(0);
    pass();
    for (int step = 1; step < 6; ++step) {
        recordMap(step);
        target->bind();
        EXPECT_TRUE(manager.fillAhead()) << "step " << step;
        target->release();
        const uint64_t panelPasses = manager.getPanelPassCount();
        const auto shown = pass();
        EXPECT_GT(manager.getPanelPassCount(), panelPasses) << "step " << step;
        EXPECT_EQ(differing(shown, wholePass()), 0u) << "step " << step;
    }
}

TEST_F(FillAheadTest, APanelPassReplacesWhateverThePanelHeldInEveryChannel)
{
    recordMap(0);
    pass();
    // Something left in the panel since the last pass, alpha included: the panel's
    // pass clears what its map picture does not write.
    target->bind();
    glEnable(GL_SCISSOR_TEST);
    glScissor(panel.left(), Height - panel.bottom() - 1, panel.width(), panel.height());
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    target->release();

    recordMap(3);
    const uint64_t panelPasses = manager.getPanelPassCount();
    const auto drawn = pass();
    ASSERT_GT(manager.getPanelPassCount(), panelPasses) << "the pass drew the panel alone";
    const auto whole = wholePass();
    EXPECT_EQ(differing(drawn, whole), 0u);
    const uint32_t inside = drawn[size_t((panel.top() + 2) * Width + panel.left() + 2)];
    EXPECT_EQ(inside, whole[size_t((panel.top() + 2) * Width + panel.left() + 2)]) << gltest::describe(inside);
}

} // namespace
