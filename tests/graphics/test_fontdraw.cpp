// Text drawn on a real GLES 3 context and read back: glyph sources land where the
// layout puts them, clipped glyphs show the right part of their image, and TrueType
// atlases hold white fills inside coloured outlines.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/resourcemanager.h"
#include "glcontext.h"
#include "graphics/bitmapfont.h"
#include "graphics/coordsbuffer.h"
#include "graphics/rendercontext.h"
#include "graphics/texturemanager.h"
#include "graphics/ttfloader.h"
#include "support/tempdir.h"

namespace fs = std::filesystem;
using gltest::GLTest;
using gltest::rgba;

namespace {

const fs::path DejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Needs a working GL context and skips the test without one. The temporary directory becomes a
// search path, so a file copied into it can be loaded by its virtual path.
class FontDraw : public testsupport::VirtualFileSystemTest
{
protected:
    void SetUp() override
    {
        VirtualFileSystemTest::SetUp();
        if (!gltest::prepareGraphics())
            GTEST_SKIP() << "no EGL context: " << gltest::contextFailure();
        ASSERT_TRUE(g_resources.addSearchPath(m_root.dir()));
    }

    // Draws the text's coordinates in white into a fresh transparent target.
    static std::vector<uint32_t> render(const BitmapFont& font, const std::string& text, const Size& targetSize,
                                        const Rect& rect, int align)
    {
        // Layout comes first, because fillTextCoords() needs both the glyph positions and the box
        // size that it aligns inside the rect.
        std::vector<Point> positions;
        Size box;
        font.layoutGlyphs(text, align, positions, &box);
        CoordsBuffer coords;
        font.fillTextCoords(coords, text, box, align, rect, positions);
        // An id of 0 means the texture has no GL object yet; it is created here, once, before it
        // is set for drawing.
        if (font.getTexture()->getId() == 0)
            font.getTexture()->create();

        auto target = GLTest::makeTarget(targetSize);
        target->bind();
        g_renderContext->setColor(Color::white);
        g_renderContext->setTexture(font.getTexture());
        g_renderContext->drawCoords(coords);
        target->release();
        return GLTest::readPixels(*target);
    }
};

TEST_F(FontDraw, GlyphsAndClippedGlyphsShowTheirSourcePixels)
{
    // 'a' is blue then red, 'b' green: 2 x 2 each, side by side in a 4 x 2 texture.
    const uint32_t blue = rgba(0, 0, 255), red = rgba(255, 0, 0), green = rgba(0, 255, 0);
    BitmapFont font("tiny");
    font.setGlyphHeight(2);
    // One pixel between glyphs makes the box of "ab" 2 + 1 + 2 = 5 wide.
    font.setGlyphSpacing(Size(1, 0));
    font.setGlyph('a', Rect(0, 0, 2, 2), Size(2, 2), Point(0, 0), 2);
    font.setGlyph('b', Rect(2, 0, 2, 2), Size(2, 2), Point(0, 0), 2);
    font.setTexture(GLTest::makeTexture(Size(4, 2), {blue, red, green, green, blue, red, green, green}));

    auto pixels = render(font, "ab", Size(8, 4), Rect(1, 1, 7, 3), Fw::AlignTopLeft);
    // Captures pixels by reference, so the same helper reads the second picture once the variable
    // is assigned again.
    auto at = [&](int x, int y) { return pixels[size_t(y) * 8 + size_t(x)]; };
    EXPECT_EQ(at(1, 1), blue) << gltest::describe(at(1, 1));
    EXPECT_EQ(at(2, 2), red) << gltest::describe(at(2, 2));
    // From x = 1, 'a' covers columns 1 and 2, the spacing column 3 and 'b' columns 4 and 5, so 3
    // and 6 stay transparent.
    EXPECT_EQ(at(3, 1), 0u);
    EXPECT_EQ(at(4, 1), green);
    EXPECT_EQ(at(5, 2), green);
    EXPECT_EQ(at(6, 1), 0u);
    EXPECT_EQ(at(1, 3), 0u);

    // Right-aligned in a 4-pixel rect the 5-pixel box loses the blue column of 'a'.
    pixels = render(font, "ab", Size(8, 4), Rect(0, 0, 4, 2), Fw::AlignRight);
    // The box starts at 4 - 5 = -1, so 'a' keeps only its red column at 0, the gap falls on 1 and
    // 'b' on 2 and 3. The texture coordinates must be cut along with the quad, or blue would show
    // here.
    EXPECT_EQ(at(0, 0), red) << gltest::describe(at(0, 0));
    EXPECT_EQ(at(1, 0), 0u);
    EXPECT_EQ(at(2, 0), green);
    EXPECT_EQ(at(4, 0), 0u);
}

TEST_F(FontDraw, TrueTypeGlyphsAreWhiteInsideTheirOutline)
{
    // The font belongs to the system and may be absent, which skips the test and does not fail it.
    if (!fs::exists(DejaVuSans))
        GTEST_SKIP() << "fonts-dejavu-core is not installed";
    fs::copy_file(DejaVuSans, m_root / "DejaVuSans.ttf");
    TTFLoader::init();

    struct Count
    {
        int white = 0;
        int dark = 0;
        int any = 0;
    };
    // Partly covered edge pixels fall between the limits of 200 and 60, so they count in any but
    // in neither white nor dark.
    auto count = [](const std::vector<uint32_t>& pixels) {
        Count c;
        for (uint32_t p : pixels) {
            const Color color(p);
            if (color.a() > 0)
                ++c.any;
            if (color.a() > 200 && color.r() > 200 && color.g() > 200 && color.b() > 200)
                ++c.white;
            if (color.a() > 200 && color.r() < 60 && color.g() < 60 && color.b() < 60)
                ++c.dark;
        }
        return c;
    };

    auto plain = TTFLoader::load("/DejaVuSans.ttf", 24);
    // The same font and size with a black outline of width 2, so any difference in the counts
    // comes from the outline.
    auto outlined = TTFLoader::load("/DejaVuSans.ttf", 24, 2, Color(0, 0, 0, 255));
    ASSERT_TRUE(plain && outlined);
    const Count p = count(render(*plain, "HI", Size(60, 40), Rect(0, 0, 60, 40), Fw::AlignCenter));
    const Count o = count(render(*outlined, "HI", Size(60, 40), Rect(0, 0, 60, 40), Fw::AlignCenter));
    EXPECT_GT(p.white, 20);
    EXPECT_EQ(p.dark, 0);
    EXPECT_GT(o.white, 10);
    EXPECT_GT(o.dark, 20);
    // The outline reaches beyond the glyph's own shape, so more pixels are touched than in the
    // plain text.
    EXPECT_GT(o.any, p.any);
    g_textures.clearCache();
}

} // namespace
