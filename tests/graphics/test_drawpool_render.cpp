// The main thread's render pass over recorded pools, read back from a target:
// type order, frame-buffer pools shown again without a new frame, nested temporary
// frame buffers and the screen shader pass.
#include <gtest/gtest.h>

#include <functional>

#include "core/clock.h"
#include "glcontext.h"
#include "graphics/glapi.h"
#include "graphics/drawpool.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/graphics.h"
#include "graphics/paintershaderprogram.h"
#include "graphics/rendercontext.h"
#include "graphics/shadersources.h"

namespace {

using gltest::GLTest;
using gltest::rgba;

constexpr uint32_t Red = rgba(255, 0, 0);
constexpr uint32_t Green = rgba(0, 255, 0);
constexpr uint32_t Blue = rgba(0, 0, 255);

struct RenderPassTest : GLTest
{
    void SetUp() override
    {
        GLTest::SetUp();
        if (IsSkipped())
            return;
        g_graphics.setViewportSize(Size(32, 32));
        manager.setPool(DrawPoolType::LIGHT, std::make_unique<DrawPool>(DrawPoolType::LIGHT));
        auto foreground = std::make_unique<DrawPool>(DrawPoolType::FOREGROUND);
        foreground->setRefreshDelay(100);
        foreground->resize(Size(32, 32));
        manager.setPool(DrawPoolType::FOREGROUND, std::move(foreground));
        target = makeTarget(Size(32, 32));
    }
    void TearDown() override
    {
        manager.terminate();
        GLTest::TearDown();
    }

    // One main-loop render pass into the target.
    std::vector<uint32_t> renderPass()
    {
        target->bind();
        manager.draw();
        target->release();
        return readPixels(*target);
    }
    // Colour without alpha: a frame-buffer pool is drawn to the screen with alpha
    // writing off, so the target's alpha shows only what was drawn straight into it.
    static uint32_t at(const std::vector<uint32_t>& pixels, int x, int y) { return pixels[y * 32 + x] | 0xFF000000u; }

    DrawPoolManager manager;
    FrameBufferPtr target;
};

TEST_F(RenderPassTest, PoolsAreDrawnInTypeOrderAndFrameBufferPoolsShowTheirLastImage)
{
    const TexturePtr green = makeTexture(Size(2, 2), std::vector<uint32_t>(4, Green));
    manager.preDraw(DrawPoolType::LIGHT, [&] { manager.addFilledRect(Rect(0, 0, 16, 32), Color(Red)); });
    manager.preDraw(
        DrawPoolType::FOREGROUND,
        [&] {
            manager.addTexturedRect(Rect(16, 0, 16, 32), green, Rect(0, 0, 2, 2));
            manager.addFilledRect(Rect(0, 0, 4, 4), Color(Blue));
        },
        {}, Rect(0, 0, 32, 32));

    for (int pass = 0; pass < 2; ++pass) {
        const auto pixels = renderPass();
        EXPECT_EQ(at(pixels, 8, 16), Red) << gltest::describe(at(pixels, 8, 16)) << " pass " << pass;
        EXPECT_EQ(at(pixels, 24, 16), Green) << gltest::describe(at(pixels, 24, 16)) << " pass " << pass;
        EXPECT_EQ(at(pixels, 1, 1), Blue) << "the foreground pool over the light pool, pass " << pass;
    }
    EXPECT_FALSE(manager.get(DrawPoolType::FOREGROUND)->hasFrame());
}

TEST_F(RenderPassTest, WhatNoPoolCoversStartsBlackEveryFrame)
{
    manager.preDraw(DrawPoolType::LIGHT, [&] { manager.addFilledRect(Rect(0, 0, 16, 32), Color(Red)); });
    target->bind();
    glClearColor(1, 0, 1, 1); // stands in for what the driver left in the buffer
    glClear(GL_COLOR_BUFFER_BIT);
    manager.draw();
    target->release();
    const auto pixels = readPixels(*target);
    EXPECT_EQ(at(pixels, 8, 16), Red) << gltest::describe(at(pixels, 8, 16));
    EXPECT_EQ(pixels[16 * 32 + 24], 0u) << gltest::describe(pixels[16 * 32 + 24]);
}

TEST_F(RenderPassTest, NestedTemporaryFrameBuffersDrawIntoTheEnclosingTarget)
{
    manager.preDraw(DrawPoolType::LIGHT, [&] {
        for (int depth = 0; depth < 9; ++depth)
            manager.bindFrameBuffer(Size(16, 16));
        manager.addFilledRect(Rect(4, 4, 8, 8), Color(Red));
        for (int depth = 0; depth < 9; ++depth)
            manager.releaseFrameBuffer(Rect(0, 0, 16, 16));
        manager.addFilledRect(Rect(20, 20, 4, 4), Color(Blue));
    });
    const auto pixels = renderPass();
    EXPECT_EQ(at(pixels, 6, 6), Red) << gltest::describe(at(pixels, 6, 6));
    EXPECT_EQ(at(pixels, 2, 2), rgba(0, 0, 0)) << "outside the innermost draw nothing was drawn";
    EXPECT_EQ(at(pixels, 21, 21), Blue) << "drawing goes on into the screen after the last release";
}

TEST_F(RenderPassTest, ScreenShaderSeesEverythingThePoolsDraw)
{
    // A screen program that swaps red and blue.
    auto program = std::make_shared<PainterShaderProgram>();
    ASSERT_TRUE(program->addShaderFromSourceCode(Shader::Vertex, shadersources::texturedVertex()));
    ASSERT_TRUE(program->addShaderFromSourceCode(Shader::Fragment, std::string(shadersources::fragmentMain) + R"(
varying mediump vec2 v_TexCoord;
uniform sampler2D u_Tex0;
lowp vec4 calculatePixel() { return texture2D(u_Tex0, v_TexCoord).bgra; }
)"));
    ASSERT_TRUE(program->link());
    manager.setScreenShaderProgram(program);

    manager.preDraw(DrawPoolType::LIGHT, [&] { manager.addFilledRect(Rect(0, 0, 16, 32), Color(Red)); });
    const auto pixels = renderPass();
    EXPECT_EQ(at(pixels, 4, 4), Blue) << gltest::describe(at(pixels, 4, 4));
    EXPECT_EQ(at(pixels, 24, 4), rgba(0, 0, 0)) << "the screen target is cleared to opaque black";
    EXPECT_EQ(manager.getScreenFrameBuffer()->getSize(), Size(32, 32));
}

TEST_F(RenderPassTest, ViewportChangeReachesTheRenderContextOnTheNextPass)
{
    DrawPoolManager bare; // no pools: the pass only follows the viewport
    bare.draw();
    EXPECT_EQ(g_renderContext->getResolution(), Size(32, 32));
    g_graphics.setViewportSize(Size(64, 48));
    EXPECT_EQ(bare.getViewportSize(), Size(32, 32)) << "nothing changes before the pass";
    EXPECT_EQ(g_renderContext->getResolution(), Size(32, 32));
    bare.draw();
    EXPECT_EQ(bare.getViewportSize(), Size(64, 48));
    EXPECT_EQ(g_renderContext->getResolution(), Size(64, 48));
    EXPECT_EQ(g_renderContext->getProjectionMatrix(), Matrix3::orthographic(Size(64, 48)));
}

} // namespace

namespace {
TEST_F(RenderPassTest, BatchingPoolDrawsEachStateWithItsOwnColourAndOpacity)
{
    auto info = std::make_unique<DrawPool>(DrawPoolType::CREATURE_INFORMATION);
    info->setBatching(true);
    manager.setPool(DrawPoolType::CREATURE_INFORMATION, std::move(info));
    manager.preDraw(DrawPoolType::CREATURE_INFORMATION, [&] {
        manager.addFilledRect(Rect(0, 0, 8, 8), Color(Red));
        manager.addBoundingRect(Rect(8, 0, 8, 8), Color(Blue), 2);
        manager.setOpacity(0.5f, true);
        manager.addFilledRect(Rect(16, 0, 8, 8), Color(255, 255, 255));
    });
    const auto pixels = renderPass();
    EXPECT_EQ(at(pixels, 4, 4), Red) << gltest::describe(at(pixels, 4, 4));
    EXPECT_EQ(at(pixels, 8, 4), Blue) << gltest::describe(at(pixels, 8, 4));
    EXPECT_EQ(at(pixels, 12, 4), rgba(0, 0, 0)) << gltest::describe(at(pixels, 12, 4));
    EXPECT_EQ(at(pixels, 20, 4), rgba(128, 128, 128)) << gltest::describe(at(pixels, 20, 4));
}
} // namespace

namespace {
// The foreground pool over a window nothing else draws on goes straight to the
// window; its buffer must hold the newest frame again once a pool draws below it.
TEST_F(RenderPassTest, ForegroundOverNothingIsDrawnStraightAndItsBufferCatchesUpWhenAPoolComesBelow)
{
    DrawPool* foreground = manager.get(DrawPoolType::FOREGROUND);
    auto drawForeground = [&](uint32_t colour) {
        manager.preDraw(
            DrawPoolType::FOREGROUND, [&] { manager.addFilledRect(Rect(0, 0, 16, 16), Color(colour)); }, {},
            Rect(0, 0, 32, 32));
    };
    auto drawLight = [&](bool something) {
        manager.preDraw(DrawPoolType::LIGHT, [&] {
            if (something)
                manager.addFilledRect(Rect(16, 16, 16, 16), Color(Red));
        });
    };

    drawLight(true);
    drawForeground(Blue);
    auto pixels = renderPass();
    EXPECT_FALSE(foreground->renderedStraight()) << "a pool draws below it";
    EXPECT_EQ(at(pixels, 4, 4), Blue) << gltest::describe(at(pixels, 4, 4));
    EXPECT_EQ(at(pixels, 24, 24), Red) << gltest::describe(at(pixels, 24, 24));

    drawLight(false);
    drawForeground(Green);
    pixels = renderPass();
    EXPECT_TRUE(foreground->renderedStraight());
    EXPECT_EQ(at(pixels, 4, 4), Green) << gltest::describe(at(pixels, 4, 4));
    EXPECT_EQ(at(pixels, 24, 24), rgba(0, 0, 0)) << gltest::describe(at(pixels, 24, 24));

    // No new foreground frame: its buffer, last filled with blue, shows green.
    drawLight(true);
    pixels = renderPass();
    EXPECT_FALSE(foreground->renderedStraight());
    EXPECT_EQ(at(pixels, 4, 4), Green) << "the buffer kept the frame before the straight one";
    EXPECT_EQ(at(pixels, 24, 24), Red) << gltest::describe(at(pixels, 24, 24));
}

// Only a buffer drawn pixel for pixel over the whole viewport may be skipped: one
// stretched (an interface scale) or placed elsewhere is still drawn through.
TEST_F(RenderPassTest, ForegroundBufferStretchedOrPlacedElsewhereIsStillDrawnThrough)
{
    struct Case
    {
        const char* name;
        Size bufferSize;
        Rect dest;
        bool straight;
        Point blueAt;  // inside the drawn square
        Point blackAt; // where the square would be if drawn straight
    };
    const Case cases[] = {
        {"whole", Size(32, 32), Rect(0, 0, 32, 32), true, Point(10, 10), Point(20, 20)},
        {"stretched twice", Size(16, 16), Rect(0, 0, 32, 32), false, Point(20, 20), Point(10, 10)},
        {"shrunk to a corner", Size(32, 32), Rect(0, 0, 16, 16), false, Point(5, 5), Point(10, 10)},
    };
    DrawPool* foreground = manager.get(DrawPoolType::FOREGROUND);
    for (const Case& c : cases) {
        foreground->resize(c.bufferSize);
        manager.preDraw(
            DrawPoolType::FOREGROUND, [&] { manager.addFilledRect(Rect(8, 8, 8, 8), Color(Blue)); }, {}, c.dest);
        const auto pixels = renderPass();
        EXPECT_EQ(foreground->renderedStraight(), c.straight) << c.name;
        EXPECT_EQ(at(pixels, c.blueAt.x, c.blueAt.y), Blue) << c.name;
        EXPECT_EQ(at(pixels, c.blackAt.x, c.blackAt.y), rgba(0, 0, 0)) << c.name;
    }
}
} // namespace

namespace {
// The interface leaves a hole where the map is: the part of its buffer that stays
// transparent is not blended over the window (it would change nothing), unless
// something drawn after the hole may reach into it.
TEST_F(RenderPassTest, TransparentPartOfTheForegroundBufferIsLeftOutOnlyWhileNothingDrawsIntoIt)
{
    constexpr uint32_t Grey = rgba(60, 60, 60);
    const Rect hole(8, 8, 16, 16);
    struct Case
    {
        const char* name;
        std::function<void(DrawPoolManager&)> after; // recorded after the hole
        Rect expected;                               // the part left out
        Point blueAt;                                // where something blue must show
    };
    const Case cases[] = {
        {"nothing after it", {}, hole, Point(-1, -1)},
        {"a draw beside it", [](DrawPoolManager& m) { m.addFilledRect(Rect(26, 26, 4, 4), Color(Blue)); }, hole,
         Point(27, 27)},
        {"a draw inside it", [](DrawPoolManager& m) { m.addFilledRect(Rect(12, 12, 4, 4), Color(Blue)); }, Rect(),
         Point(13, 13)},
        {"a draw moved into it",
         [](DrawPoolManager& m) {
             m.translate(Point(-14, -14));
             m.addFilledRect(Rect(26, 26, 4, 4), Color(Blue));
         },
         Rect(), Point(13, 13)},
        {"a draw clipped out of it",
         [](DrawPoolManager& m) {
             m.setClipRect(Rect(26, 0, 6, 32));
             m.addFilledRect(Rect(20, 20, 12, 4), Color(Blue));
             m.setClipRect(Rect());
         },
         hole, Point(27, 21)},
        {"a draw up to its edge", [](DrawPoolManager& m) { m.addFilledRect(Rect(24, 8, 4, 16), Color(Blue)); }, hole,
         Point(25, 10)},
        {"an action", [](DrawPoolManager& m) { m.addAction([] {}); }, Rect(), Point(-1, -1)},
    };
    DrawPool* foreground = manager.get(DrawPoolType::FOREGROUND);
    for (const Case& c : cases) {
        manager.preDraw(DrawPoolType::LIGHT, [&] { manager.addFilledRect(Rect(0, 0, 32, 32), Color(Red)); });
        manager.preDraw(
            DrawPoolType::FOREGROUND,
            [&] {
                manager.addFilledRect(Rect(0, 0, 32, 32), Color(Grey));
                manager.addTransparentRect(hole);
                if (c.after)
                    c.after(manager);
            },
            {}, Rect(0, 0, 32, 32));
        const auto pixels = renderPass();
        EXPECT_FALSE(foreground->renderedStraight()) << c.name;
        EXPECT_EQ(foreground->getTransparentRect(), c.expected) << c.name;
        EXPECT_EQ(at(pixels, 9, 9), Red) << c.name << ": the pool beneath shows through the hole";
        EXPECT_EQ(at(pixels, 22, 22), Red) << c.name;
        // Each band around the hole shows the interface.
        for (const Point p : {Point(16, 2), Point(16, 29), Point(2, 16), Point(29, 16), Point(0, 0), Point(31, 31)}) {
            EXPECT_EQ(at(pixels, p.x, p.y), p == c.blueAt ? Blue : Grey) << c.name << " at " << p.x << "," << p.y;
        }
        if (c.blueAt.x >= 0) {
            EXPECT_EQ(at(pixels, c.blueAt.x, c.blueAt.y), Blue) << c.name;
        }
    }
}

// A hole clipped by its widget's clip, or made under a transform, is left out only
// where it is known to be transparent in the buffer's own pixels.
TEST_F(RenderPassTest, TransparentRectFollowsTheClipAndNotATransform)
{
    DrawPool* foreground = manager.get(DrawPoolType::FOREGROUND);
    auto draw = [&](const std::function<void()>& hole) {
        manager.preDraw(DrawPoolType::LIGHT, [&] { manager.addFilledRect(Rect(0, 0, 32, 32), Color(Red)); });
        manager.preDraw(
            DrawPoolType::FOREGROUND,
            [&] {
                manager.addFilledRect(Rect(0, 0, 32, 32), Color(Green));
                hole();
            },
            {}, Rect(0, 0, 32, 32));
        return renderPass();
    };
    auto pixels = draw([&] {
        manager.setClipRect(Rect(0, 0, 16, 32));
        manager.addTransparentRect(Rect(8, 8, 16, 16));
    });
    EXPECT_EQ(foreground->getTransparentRect(), Rect(8, 8, 8, 16));
    EXPECT_EQ(at(pixels, 10, 10), Red);
    EXPECT_EQ(at(pixels, 20, 10), Green) << "clipped away: the hole stops at the clip";

    pixels = draw([&] {
        manager.translate(Point(4, 4));
        manager.addTransparentRect(Rect(4, 4, 16, 16));
    });
    EXPECT_FALSE(foreground->getTransparentRect().isValid());
    EXPECT_EQ(at(pixels, 10, 10), Red) << "the hole moved by the transform, drawn whole";
    EXPECT_EQ(at(pixels, 6, 6), Green);
}
} // namespace

namespace {
// A frame-buffer pool's frame that hashes like the one before is committed only
// because its refresh delay passed: it shows the same picture, so the buffer keeps
// its picture. What a prepared buffer draws (a text) is part of the hash, so a
// changed text is committed at once instead of after the delay; an action, whose
// drawing no hash tells, makes the frame always drawn again.
TEST_F(RenderPassTest, ForegroundRefreshThatHashesAlikeKeepsTheBufferAndAChangedTextIsShownAtOnce)
{
    g_clock.setMicrosForTesting(10'000'000);
    DrawPool* foreground = manager.get(DrawPoolType::FOREGROUND);
    // The light pool below (one batch every pass) keeps the foreground in its buffer.
    manager.preDraw(DrawPoolType::LIGHT, [&] { manager.addFilledRect(Rect(28, 28, 4, 4), Color(Red)); });
    auto drawForeground = [&](int x, bool action) {
        auto coords = std::make_shared<CoordsBuffer>();
        coords->addRect(Rect(x, 0, 8, 8));
        manager.preDraw(
            DrawPoolType::FOREGROUND,
            [&] {
                manager.addCoordsBuffer(coords, Color(Blue));
                if (action)
                    manager.addAction([] {});
            },
            {}, Rect(0, 0, 32, 32));
    };
    auto advance = [](int millis) { g_clock.setMicrosForTesting(g_clock.micros() + millis * 1000); };
    std::vector<uint32_t> pixels;
    auto pass = [&] {
        target->bind();
        const size_t batches = manager.draw();
        target->release();
        pixels = readPixels(*target);
        return batches;
    };

    drawForeground(0, false);
    EXPECT_EQ(pass(), 2u);
    advance(150);
    drawForeground(0, false);
    ASSERT_TRUE(foreground->hasRefreshOnlyFrame());
    EXPECT_EQ(pass(), 1u) << "nothing drawn into the buffer";
    EXPECT_FALSE(foreground->hasFrame());
    EXPECT_FALSE(foreground->renderedStraight());
    EXPECT_EQ(at(pixels, 2, 2), Blue) << "the buffer still shows the frame";

    advance(10);
    drawForeground(16, false);
    EXPECT_TRUE(foreground->hasFrame()) << "the text moved: committed before the refresh delay";
    EXPECT_FALSE(foreground->hasRefreshOnlyFrame());
    EXPECT_EQ(pass(), 2u);
    EXPECT_EQ(at(pixels, 18, 2), Blue);
    EXPECT_EQ(at(pixels, 2, 2), rgba(0, 0, 0));

    for (int n = 0; n < 2; ++n) {
        advance(150);
        drawForeground(16, true);
        EXPECT_FALSE(foreground->hasRefreshOnlyFrame()) << "an action: pass " << n;
        EXPECT_EQ(pass(), 2u) << "pass " << n;
    }
    g_clock.setMicrosForTesting(0);
}
} // namespace
