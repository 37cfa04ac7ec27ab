// A widget with background, border, nine-slice image, icon and two-colour text drawn
// through a real draw pool on the software renderer; pixels compared.
#include <gtest/gtest.h>

#include <GLES3/gl3.h>

#include "core/eventdispatcher.h"
#include "core/resourcemanager.h"
#include "core/threadpool.h"
#include "graphics/drawpool.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/fontmanager.h"
#include "graphics/glcontext.h"
#include "graphics/textpooltest.h"
#include "graphics/graphics.h"
#include "graphics/shadermanager.h"
#include "graphics/textureatlas.h"
#include "graphics/texturemanager.h"
#include "support/tempdir.h"
#include "ui/uiwidget.h"

namespace {

using gltest::GLTest;
using gltest::rgba;

// Draws one widget through the real draw pools and compares the pixels or the widget's size and
// shader afterwards. The base fixture brings up the graphics side and this one adds the logic
// dispatcher, on which widgets queue work. A test builds its widget, polls the dispatcher where a
// setting takes effect late, then records and renders a frame. Polling too early or too late
// changes what is seen, so the order of these steps is part of each test.
constexpr uint32_t Red = rgba(255, 0, 0);
constexpr uint32_t Green = rgba(0, 255, 0);
constexpr uint32_t Blue = rgba(0, 0, 255);
constexpr uint32_t White = rgba(255, 255, 255);
constexpr uint32_t Yellow = rgba(255, 255, 0);
constexpr int Width = 64;
constexpr int Height = 32;

class WidgetRenderTest : public gltest::TextPoolTest
{
protected:
    // The target is as large as the widgets drawn on it, so widget coordinates can be used
    // directly as pixel coordinates.
    WidgetRenderTest() : gltest::TextPoolTest(Size(Width, Height)) {}

    void SetUp() override
    {
        gltest::TextPoolTest::SetUp();
        g_dispatcher.init();
    }
    void TearDown() override
    {
        // The widget may be null here, either because a test released it itself or because an
        // assertion ended the test before it was made.
        if (widget)
            widget->destroy();
        widget.reset();
        // Runs what the destroyed widget left in the queue while the graphics set-up still exists;
        // the base tear-down has to come after it.
        g_dispatcher.poll();
        gltest::TextPoolTest::TearDown();
    }

    std::vector<uint32_t> frame()
    {
        // The first step only records the widget's drawing into the pool; the render pass then
        // draws the pool and returns the pixels. The widget must be set before the call.
        g_drawPools.preDraw(DrawPoolType::FOREGROUND_MAP,
                            [&] { widget->draw(widget->getRect(), DrawPoolType::FOREGROUND); });
        return renderPass();
    }

    // Kept in the fixture and not in the test, so that tear-down can destroy it even when a fatal
    // assertion leaves the test early.
    UIWidgetPtr widget;
};

TEST_F(WidgetRenderTest, LayersLandWhereTheyBelong)
{
    // A font whose only glyph 'c' is a white 8 x 8 block.
    GLTest::makeImage(Size(8, 8), std::vector<uint32_t>(64, White))->savePNG("/sheet.png");
    // Glyph 99 is the character code of 'c', and its 8 x 8 cell fills the whole sheet.
    testsupport::writeFile(m_root / "sheet.qxfont",
                           "Font\n  name: sheet\n  texture: sheet\n  height: 8\n  glyph-size: 8 8\n  first-glyph: 99\n");
    ASSERT_TRUE(g_fonts.importFont("/sheet"));
    // A 6 x 6 frame: a green ring one pixel wide around a yellow centre.
    std::vector<uint32_t> frameImage(36, Yellow);
    // Each step paints one pixel on all four sides: i = 2 sets 2 in the top row, 32 in the bottom
    // row, 12 in the left column and 17 in the right one.
    for (int i = 0; i < 6; ++i)
        frameImage[size_t(i)] = frameImage[size_t(30 + i)] = frameImage[size_t(i * 6)] = frameImage[size_t(i * 6 + 5)] = Green;
    GLTest::makeImage(Size(6, 6), frameImage)->savePNG("/frame.png");
    GLTest::makeImage(Size(4, 4), std::vector<uint32_t>(16, White))->savePNG("/icon.png");

    widget = std::make_shared<UIWidget>();
    widget->setRect(Rect(0, 0, Width, Height));
    widget->setBackgroundColor(Color(0, 0, 255));
    widget->setBorderWidth(2);
    widget->setBorderColor(Color(255, 0, 0));
    widget->setImageSource("/frame.png");
    // The image fills 4 to 19 on both axes. Its one-pixel border keeps its thickness, so the 4 x 4
    // centre has to cover 14 x 14 pixels.
    widget->setImageRect(Rect(4, 4, 16, 16));
    widget->setImageBorder(1);
    widget->setIconRect(Rect(40, 4, 4, 4));
    widget->setIcon("/icon.png");
    widget->setFont("sheet");
    widget->setTextAlign(Fw::AlignTopLeft);
    // The glyphs start at 24,20 and are 8 wide, so the first run covers x 24 to 31 and the second
    // 32 to 39, both on y 20 to 27.
    widget->setTextOffset(Point(24, 20));
    widget->setColoredText("{c, #ff0000}{c, #00ff00}");
    g_dispatcher.poll(); // the icon loads in the next pass

    // Both passes probe the same points, because geometry cached with old texture coordinates
    // would show only in the second one.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "first frame" : "cached geometry, textures in the atlas");
        const auto pixels = frame();
        // Pixels are stored row by row from the top, so one step in y is a whole Width.
        const auto at = [&](int x, int y) { return pixels[size_t(y) * Width + size_t(x)]; };
        // Each point lies inside an area of a single colour. The border takes columns 0 and 1 and
        // rows 30 and 31; the icon takes x 40 to 43, so 45 must show the background again.
        const struct
        {
            const char* what;
            int x, y;
            uint32_t expected;
        } probes[] = {
            {"left border", 1, 16, Red},
            {"bottom border", 30, 31, Red},
            {"background", 50, 24, Blue},
            {"image ring corner", 4, 4, Green},
            {"image ring edge, tiled", 12, 19, Green},
            {"image centre, tiled", 12, 12, Yellow},
            {"icon", 41, 5, White},
            {"beside the icon", 45, 5, Blue},
            {"first text run", 26, 23, Red},
            {"second text run", 35, 23, Green},
            {"after the text", 42, 23, Blue},
        };
        for (const auto& probe : probes)
            EXPECT_EQ(at(probe.x, probe.y), probe.expected) << probe.what << ": " << gltest::describe(at(probe.x, probe.y));
    }
}

TEST_F(WidgetRenderTest, DrawingOnAPoolWorkerNeverResizesTheWidget)
{
    // A font whose only glyph 'c' is a white 8 x 8 block.
    GLTest::makeImage(Size(8, 8), std::vector<uint32_t>(64, White))->savePNG("/sheet.png");
    testsupport::writeFile(m_root / "sheet.qxfont",
                           "Font\n  name: sheet\n  texture: sheet\n  height: 8\n  glyph-size: 8 8\n  first-glyph: 99\n");
    ASSERT_TRUE(g_fonts.importFont("/sheet"));
    widget = std::make_shared<UIWidget>();
    widget->setRect(Rect(0, 0, Width, Height));
    widget->setFont("sheet");
    widget->setTextAlign(Fw::AlignTopLeft);
    widget->setTextAutoResize(true);
    widget->setText("cc");
    // Two glyphs of 8 x 8 give 16 x 8 at once on this thread. Without this check the later sizes
    // would prove nothing about fitting.
    ASSERT_EQ(widget->getSize(), Size(16, 8));
    frame(); // the font goes into the pool's atlas

    // Sized by hand; drawn by a worker that finds the font at its new atlas place.
    widget->resize(5, 5);
    // Waiting on the result keeps the reference captures valid and stops two threads from using
    // the widget at once. It also brings an exception from the worker back into the test.
    g_threadPool
        ->submit([&] {
            g_drawPools.preDraw(DrawPoolType::FOREGROUND_MAP,
                                [&] { widget->draw(widget->getRect(), DrawPoolType::FOREGROUND); });
        })
        .get();
    // Has to be checked before the poll below, which does change the size.
    EXPECT_EQ(widget->getSize(), Size(5, 5)) << "the worker changed no size";
    // The worker only recorded the drawing; rendering stays on this thread, where the GL context
    // is current.
    const auto pixels = renderPass();
    EXPECT_EQ(pixels[size_t(2) * Width + 2], White) << "glyphs drawn from the atlas place: "
                                                     << gltest::describe(pixels[size_t(2) * Width + 2]);
    // The refit was left in the queue, so the size goes back from 5 x 5 to 16 x 8 only here.
    g_dispatcher.poll();
    EXPECT_EQ(widget->getSize(), Size(16, 8)) << "the logic thread fits the text again";
}

TEST_F(WidgetRenderTest, ShaderNamesTakeEffectInTheNextPass)
{
    g_mainDispatcher.init();
    // The program passes the sampled colour through unchanged. This test looks at how the name
    // resolves and lets a frame run, but compares no pixels.
    g_shaders.createFragmentShaderFromCode("plain", R"(
varying mediump vec2 v_TexCoord;
uniform sampler2D u_Tex0;
void main() { gl_FragColor = texture2D(u_Tex0, v_TexCoord); }
)", false);
    // A null here would let the later comparison of the two shaders pass with nothing on either
    // side.
    ASSERT_NE(g_shaders.getShader("plain"), nullptr);

    widget = std::make_shared<UIWidget>();
    widget->setRect(Rect(0, 0, Width, Height));
    widget->setBackgroundColor(Color(0, 0, 255));
    widget->setShader("plain");
    EXPECT_FALSE(widget->hasShader()) << "not before the dispatcher runs";
    g_dispatcher.poll();
    EXPECT_TRUE(widget->hasShader());
    EXPECT_EQ(widget->getShader(), g_shaders.getShader("plain"));
    frame(); // draws through the program and resets it afterwards

    widget->setShader("");
    EXPECT_FALSE(widget->hasShader()) << "an empty name clears at once";
    // The widget goes before the shader manager ends, so it cannot hold a program that is already
    // gone. Tear-down then finds no widget and skips it.
    widget->destroy();
    widget.reset();
    g_shaders.terminate();
}

} // namespace
