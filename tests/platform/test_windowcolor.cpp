// Colours drawn through the render context straight onto the X11 window's own
// framebuffer (no frame buffer in between) come back as drawn, several draws in a
// row as a frame makes them: the software rasteriser's fast path for window
// surfaces mixed up their channels. Needs an X server; skipped without one.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include <EGL/egl.h>
#include <GLES3/gl3.h>
#include <fmt/format.h>

#include "core/color.h"
#include "graphics/coordsbuffer.h"
#include "graphics/framebuffer.h"
#include "graphics/graphics.h"
#include "graphics/image.h"
#include "graphics/rendercontext.h"
#include "graphics/shaderprogram.h"
#include "graphics/texture.h"
#include "platform/platformwindow.h"
#include "platform/x11/eglcontext.h"
#include "support/windowtest.h"
#include "x11testing.h"

namespace {

// The switch is appended to a comma-separated list unless an entry equal to it is already there. A
// plain substring search would not do: "no_rast_linear2" contains the switch and must still get it
// added.
TEST(SoftwareRasterizerFlagsTest, AddsTheLinearPathSwitchOnce)
{
    const struct
    {
        std::string current;
        std::string expected;
    } cases[] = {
        {"", "no_rast_linear"},
        {"no_mipmap", "no_mipmap,no_rast_linear"},
        {"no_rast_linear", "no_rast_linear"},
        {"no_tex,no_rast_linear,no_blend", "no_tex,no_rast_linear,no_blend"},
        // Only the whole flag counts.
        {"no_rast_linear2", "no_rast_linear2,no_rast_linear"},
        {"no_rast", "no_rast,no_rast_linear"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(softwareRasterizerFlags(c.current), c.expected) << "'" << c.current << "'";
}

// Channels are held as int, so differences against a tolerance and sums over channels are plain
// arithmetic on 0..255.
struct Rgb
{
    int r, g, b;
};

class WindowColorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The lock is taken before any connection opens and is released last in TearDown, after
        // the connection is closed.
        m_lock = std::make_unique<x11testing::DisplayLock>();
        VELMORA_REQUIRE_DISPLAY(m_display);
        g_window.init();
        // GoogleTest runs TearDown even when SetUp skips or fails. This flag tells it whether the
        // window and graphics were brought up and have to be terminated.
        m_windowUp = true;
        g_graphics.init();
        testsupport::pinLoadedLibraries();
        ASSERT_TRUE(g_graphics.isLoaded());
        // Kept for pixelAt, which needs it to turn rows around.
        m_height = g_window.getSize().height();

        FrameBuffer::bindFrameBuffer(0);
        g_renderContext->resetState();
        g_renderContext->setTexture(nullptr);
        // The translucent cases count on opaque black below them; another background would shift
        // the blended values they expect.
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }

    void TearDown() override
    {
        if (m_windowUp) {
            // GL errors belong to the current context, so they are read before the two terminate
            // calls take it away.
            EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
            g_graphics.terminate();
            g_window.terminate();
        }
        if (m_display)
            XCloseDisplay(m_display);
        m_lock.reset();
    }

    // The window's pixel at x, y counted from the top, as the client draws.
    Rgb pixelAt(int x, int y) const
    {
        uint8_t pixel[4] = {};
        // GL counts rows from the bottom, the client from the top. In a window 480 high, row 20
        // from the top is GL row 480 - 1 - 20 = 459.
        glReadPixels(x, m_height - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        return {pixel[0], pixel[1], pixel[2]};
    }

    static std::string describe(const Rgb& c) { return fmt::format("{},{},{}", c.r, c.g, c.b); }

    std::unique_ptr<x11testing::DisplayLock> m_lock;
    Display* m_display = nullptr;
    bool m_windowUp = false;
    int m_height = 0;
};

TEST_F(WindowColorTest, SolidRectsKeepTheirColours)
{
    ASSERT_EQ(FrameBuffer::getBoundFrameBuffer(), 0u);
    // The expected values follow from source alpha over black: 255 * 128/255 = 128 for the half
    // transparent red, 255 * 0.5 = 127.5 for the green, and 255 * 128/255 * 0.5 = 64 where colour
    // alpha and opacity multiply. Rounding is why the comparison allows a difference of 1.
    const struct
    {
        Color color;
        float opacity;
        Rgb expected;
    } cases[] = {
        {Color(255, 0, 0), 1.0f, {255, 0, 0}},
        {Color(0, 255, 0), 1.0f, {0, 255, 0}},
        {Color(0, 0, 255), 1.0f, {0, 0, 255}},
        {Color(255, 0, 255), 1.0f, {255, 0, 255}},
        {Color(255, 255, 0), 1.0f, {255, 255, 0}},
        {Color(128, 64, 32), 1.0f, {128, 64, 32}},
        // Translucent colour and opacity blend with the black below.
        {Color(255, 0, 0, 128), 1.0f, {128, 0, 0}},
        {Color(0, 255, 0), 0.5f, {0, 128, 0}},
        {Color(255, 255, 255, 128), 0.5f, {64, 64, 64}},
    };
    constexpr int Side = 20;
    int x = 0;
    for (const auto& c : cases) {
        CoordsBuffer coords;
        coords.addRect(Rect(x, 10, Side, Side));
        g_renderContext->setColor(c.color);
        g_renderContext->setOpacity(c.opacity);
        g_renderContext->drawCoords(coords);
        x += Side;
    }
    // Confirms that the last rectangle went through the solid colour program, so the pixels below
    // speak for that path.
    ASSERT_EQ(g_renderContext->getCurrentProgram(), g_renderContext->getDrawSolidColorProgram().get());

    x = 0;
    for (const auto& c : cases) {
        // Samples the middle of the rectangle, away from its edges. The third one spans 40..59, so
        // its sample is at x 50, y 20.
        const Rgb got = pixelAt(x + Side / 2, 10 + Side / 2);
        EXPECT_NEAR(got.r, c.expected.r, 1) << "rect " << x / Side << " drew " << describe(got);
        EXPECT_NEAR(got.g, c.expected.g, 1) << "rect " << x / Side << " drew " << describe(got);
        EXPECT_NEAR(got.b, c.expected.b, 1) << "rect " << x / Side << " drew " << describe(got);
        x += Side;
    }
    // Nothing outside the rectangles.
    const Rgb below = pixelAt(Side / 2, 10 + Side + 5);
    // The rectangles cover rows 10 to 29, and the sample at row 35 must still have the clear
    // colour.
    EXPECT_EQ(below.r + below.g + below.b, 0) << describe(below);
}

TEST_F(WindowColorTest, TintedTexturesKeepTheirColours)
{
    auto image = std::make_shared<Image>(Size(2, 2), 4);
    // White opaque texels leave the tint unchanged when multiplied with it, so the expected
    // colours are the tints themselves, scaled by opacity.
    std::fill(image->getPixels().begin(), image->getPixels().end(), uint8_t(255));
    auto texture = std::make_shared<Texture>(image);
    texture->create();

    const struct
    {
        Color tint;
        float opacity;
        Rgb expected;
    } cases[] = {
        {Color(255, 0, 0), 1.0f, {255, 0, 0}},
        {Color(0, 255, 0), 1.0f, {0, 255, 0}},
        {Color(255, 0, 255), 1.0f, {255, 0, 255}},
        {Color(0, 0, 255), 0.5f, {0, 0, 128}},
    };
    constexpr int Side = 20;
    int x = 0;
    for (const auto& c : cases) {
        CoordsBuffer coords;
        // The 2x2 source is stretched over 20x20 pixels. As its texels are all equal, filtering
        // cannot alter the result.
        coords.addRect(Rect(x, 40, Side, Side), Rect(0, 0, 2, 2));
        g_renderContext->setTexture(texture);
        g_renderContext->setColor(c.tint);
        g_renderContext->setOpacity(c.opacity);
        g_renderContext->drawCoords(coords);
        x += Side;
    }
    ASSERT_EQ(g_renderContext->getCurrentProgram(), g_renderContext->getDrawTexturedProgram().get());

    x = 0;
    for (const auto& c : cases) {
        const Rgb got = pixelAt(x + Side / 2, 40 + Side / 2);
        EXPECT_NEAR(got.r, c.expected.r, 1) << "rect " << x / Side << " drew " << describe(got);
        EXPECT_NEAR(got.g, c.expected.g, 1) << "rect " << x / Side << " drew " << describe(got);
        EXPECT_NEAR(got.b, c.expected.b, 1) << "rect " << x / Side << " drew " << describe(got);
        x += Side;
    }
    // The texture is taken off the render context before TearDown terminates the graphics.
    g_renderContext->setTexture(nullptr);
}

// The GL state a context had bound (a program, a framebuffer) goes with it: after
// a terminate and a fresh init, drawing binds again instead of trusting names that
// the new context may not have or may give to something else.
TEST_F(WindowColorTest, DrawsAgainAfterTerminateAndInit)
{
    {
        // The inner block ends the lifetime of image, texture and coordinates while the first
        // context is still there to release them.
        auto image = std::make_shared<Image>(Size(2, 2), 4);
        std::fill(image->getPixels().begin(), image->getPixels().end(), uint8_t(255));
        auto texture = std::make_shared<Texture>(image);
        texture->create();
        CoordsBuffer coords;
        coords.addRect(Rect(0, 10, 20, 20), Rect(0, 0, 2, 2));
        g_renderContext->setTexture(texture);
        g_renderContext->drawCoords(coords);
        g_renderContext->setTexture(nullptr);
        // A program has to be bound at this point, or finding 0 after the new init would prove
        // nothing.
        ASSERT_NE(ShaderProgram::getCurrentProgram(), 0u);

        ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    // Left bound when the context goes (the context takes the name with it).
    GLuint frameBufferId = 0;
    glGenFramebuffers(1, &frameBufferId);
    FrameBuffer::bindFrameBuffer(frameBufferId);
    ASSERT_EQ(FrameBuffer::getBoundFrameBuffer(), frameBufferId);

    // Graphics goes down before the window that carries its context, and comes up after it.
    g_graphics.terminate();
    g_window.terminate();
    g_window.init();
    g_graphics.init();
    ASSERT_TRUE(g_graphics.isLoaded());
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(ShaderProgram::getCurrentProgram(), 0u);
    EXPECT_EQ(FrameBuffer::getBoundFrameBuffer(), 0u);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);

    CoordsBuffer coords;
    coords.addRect(Rect(0, 10, 20, 20));
    g_renderContext->setColor(Color(255, 0, 0));
    g_renderContext->drawCoords(coords);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // This is the centre of the rectangle at 0,10 with side 20. pixelAt still uses the height read
    // in SetUp, so the new window must have the same height.
    const Rgb got = pixelAt(10, 20);
    EXPECT_EQ(got.r, 255) << describe(got);
    EXPECT_EQ(got.g + got.b, 0) << describe(got);
}

} // namespace
