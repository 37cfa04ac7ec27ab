// Text recorded into a draw pool like any other draw and rendered by the pool's
// pass: glyphs join batches, the font sheet moves into the pool's atlas after its
// first frame and the text still shows the same pixels from there, and a prepared
// text's buffer is copied into the frame so its holder may refill it at once.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <GLES3/gl3.h>

#include "core/resourcemanager.h"
#include "glcontext.h"
#include "textpooltest.h"
#include "graphics/atlasregion.h"
#include "graphics/bitmapfont.h"
#include "graphics/coordsbuffer.h"
#include "graphics/drawpool.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/fontmanager.h"
#include "graphics/graphics.h"
#include "graphics/preparedtext.h"
#include "graphics/textureatlas.h"
#include "graphics/texturemanager.h"
#include "support/tempdir.h"

namespace {

using gltest::GLTest;
using gltest::rgba;

constexpr uint32_t Red = rgba(255, 0, 0);
constexpr uint32_t Green = rgba(0, 255, 0);
constexpr uint32_t Blue = rgba(0, 0, 255);
constexpr uint32_t Yellow = rgba(255, 255, 0);
constexpr int Width = 64;
constexpr int Height = 16;

class TextPoolTest : public gltest::TextPoolTest
{
protected:
    TextPoolTest() : gltest::TextPoolTest(Size(Width, Height)) {}

    // A sheet of 8 x 8 cells from 'a': 'a' red and 4 wide, 'b' green and 6 wide,
    // 'c' white and 8 wide; the rest of each cell is transparent.
    BitmapFontPtr loadFont()
    {
        const int widths[] = {4, 6, 8};
        const uint32_t colours[] = {Red, Green, rgba(255, 255, 255)};
        std::vector<uint32_t> pixels(24 * 8, 0);
        for (int cell = 0; cell < 3; ++cell) {
            for (int y = 0; y < 8; ++y) {
                for (int x = 0; x < widths[cell]; ++x)
                    pixels[size_t(y) * 24 + size_t(cell * 8 + x)] = colours[cell];
            }
        }
        GLTest::makeImage(Size(24, 8), pixels)->savePNG("/sheet.png");
        testsupport::writeFile(m_root / "sheet.qxfont",
                               "Font\n  name: sheet\n  texture: sheet\n  height: 8\n  glyph-size: 8 8\n"
                               "  first-glyph: 97\n");
        if (!g_fonts.importFont("/sheet"))
            return nullptr;
        return g_fonts.getFont("sheet");
    }

    static uint32_t at(const std::vector<uint32_t>& pixels, int x, int y) { return pixels[size_t(y) * Width + size_t(x)]; }
};

TEST_F(TextPoolTest, TextIsBatchedAndDrawnTheSameBeforeAndAfterItsSheetEntersTheAtlas)
{
    // Loaded off the GL thread, as the logic thread loads fonts: the sheet waits for
    // its upload until the pool first renders it.
    BitmapFontPtr font;
    std::thread([&] { font = loadFont(); }).join();
    ASSERT_TRUE(font);
    ASSERT_EQ(font->getGlyphAdvance('b'), 6) << "glyph widths are measured in the sheet";
    ASSERT_EQ(font->getTexture()->getId(), 0u);

    // Drawn first, so that the sheet does not sit at the atlas's origin; like the
    // sheet it waits for its upload.
    const auto filler = std::make_shared<Texture>(GLTest::makeImage(Size(16, 16), std::vector<uint32_t>(256, Yellow)));
    filler->allowAtlasCache();

    PreparedText prepared;
    prepared.setAlign(Fw::AlignTopLeft);
    prepared.setFont(font);
    prepared.setText("c");

    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame == 0 ? "sheet outside the atlas" : "sheet in the atlas");
        g_drawPools.preDraw(DrawPoolType::FOREGROUND_MAP, [&] {
            g_drawPools.addTexturedRect(Rect(56, 0, 8, 8), filler, Rect(0, 0, 16, 16));
            font->drawText("ab", Rect(0, 0, 20, 8), Color::white);
            // The same state a second time joins the same batch.
            font->drawText("ba", Rect(20, 0, 20, 8), Color::white);
            // Outside the atlas the sheet and the filler are two textures; in it,
            // one layer, and the glyphs join the filler's batch.
            const auto& objects = pool->getObjects(DrawOrder::FIRST);
            const size_t glyphBatch = frame == 0 ? 1 : 0;
            ASSERT_EQ(objects.size(), glyphBatch + 1);
            EXPECT_EQ(objects[glyphBatch].coords->getVertexCount(), (frame == 0 ? 0u : 6u) + 4u * 6u)
                << "four glyphs, one batch";

            // The holder refills its buffer for the next rectangle at once; the
            // frame keeps what the first draw gave it.
            prepared.draw(Rect(0, 8, 20, 8), Color(Blue));
            prepared.setText("cc");
            prepared.draw(Rect(20, 8, 20, 8), Color(Blue));
            ASSERT_EQ(objects.size(), glyphBatch + 2);
            EXPECT_EQ(objects.back().coords->getVertexCount(), 3u * 6u);
        });

        const AtlasRegion* region = font->getTexture()->getAtlasRegion(1);
        if (frame == 1) {
            // The frame just drawn bound the atlas layer, not the sheet itself.
            ASSERT_TRUE(region && region->isReady());
            EXPECT_TRUE(region->x != 0 || region->y != 0);
        }

        const auto pixels = renderPass();
        const struct
        {
            const char* what;
            int x, y;
            uint32_t expected;
        } probes[] = {
            {"'a' of the first text", 1, 3, Red},
            {"'b' of the first text", 6, 6, Green},
            {"past the first text's 'b'", 11, 3, 0},
            {"'b' of the second text", 22, 3, Green},
            {"'a' of the second text", 27, 7, Red},
            {"past the second text", 31, 3, 0},
            {"prepared 'c' in blue", 7, 12, Blue},
            {"first prepared draw ends after one 'c'", 9, 12, 0},
            {"second prepared draw, second 'c'", 35, 12, Blue},
            {"filler", 60, 4, Yellow},
        };
        for (const auto& probe : probes)
            EXPECT_EQ(at(pixels, probe.x, probe.y), probe.expected)
                << probe.what << ": " << gltest::describe(at(pixels, probe.x, probe.y));
        prepared.setText("c");
    }
    EXPECT_NE(font->getTexture()->getAtlasRegion(1), nullptr);
}

TEST_F(TextPoolTest, TextThatDrawsNothingStillEndsAValueSetForOneDraw)
{
    auto bare = std::make_shared<BitmapFont>("bare"); // no texture: lays out, draws nothing
    bare->setGlyphHeight(8);
    bare->setGlyph('x', Rect(0, 0, 4, 8), Size(4, 8), Point(0, 0), 4);
    PreparedText text;
    text.setFont(bare);
    text.setText("x");

    gltest::LogCapture log;
    text.draw(Rect(0, 0, 8, 8), Color::white); // outside a frame: nothing, quietly
    g_drawPools.preDraw(DrawPoolType::FOREGROUND_MAP, [&] {
        g_drawPools.setOpacity(0.5f, true);
        text.draw(Rect(0, 0, 8, 8), Color::white);
        g_drawPools.addFilledRect(Rect(0, 0, 4, 4), Color(Red));
        const auto& objects = pool->getObjects(DrawOrder::FIRST);
        ASSERT_EQ(objects.size(), 1u);
        EXPECT_EQ(objects[0].state.opacity, 1.0f);
    });
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(TextPoolTest, PreparedTextDrawsFromTheRegionItsCoordinatesWereMadeFor)
{
    BitmapFontPtr font = loadFont();
    ASSERT_TRUE(font);
    const auto filler = std::make_shared<Texture>(GLTest::makeImage(Size(16, 16), std::vector<uint32_t>(256, Yellow)));
    filler->allowAtlasCache();
    g_drawPools.preDraw(DrawPoolType::FOREGROUND_MAP, [&] {
        g_drawPools.addTexturedRect(Rect(56, 0, 8, 8), filler, Rect(0, 0, 16, 16));
        font->drawText("c", Rect(0, 0, 8, 8), Color::white);
    });
    renderPass();
    const TexturePtr& sheet = font->getTexture();
    AtlasRegion* region = sheet->getAtlasRegion(1);
    ASSERT_TRUE(region && region->isReady() && region->layerTexture);
    ASSERT_TRUE(region->x != 0 || region->y != 0);
    const uint32_t layerId = region->layerTexture->getId();

    // The main thread moving the sheet in and out of the atlas while the text is
    // recorded: every buffer drawn from the layer holds 'c' (8 x 8 at x 16 of the
    // sheet) at the region, every buffer drawn from the sheet holds it in place.
    std::atomic<bool> stop{false};
    std::thread mover([&] {
        while (!stop.load()) {
            region->ready.store(false, std::memory_order_release);
            region->ready.store(true, std::memory_order_release);
        }
    });
    const auto holdsGlyphAt = [](const CoordsBuffer& coords, int dx, int dy) {
        const auto& texCoords = coords.getTextureCoordArray();
        const float* values = texCoords.vertices();
        for (size_t i = 0; i < texCoords.vertexCount(); ++i) {
            const float x = values[2 * i] - float(dx);
            const float y = values[2 * i + 1] - float(dy);
            if ((x != 16.0f && x != 24.0f) || (y != 0.0f && y != 8.0f))
                return false;
        }
        return true;
    };
    PreparedText prepared;
    prepared.setAlign(Fw::AlignTopLeft);
    prepared.setFont(font);
    prepared.setText("c");
    for (int frame = 0; frame < 200 && !HasFailure(); ++frame) {
        g_drawPools.preDraw(DrawPoolType::FOREGROUND_MAP, [&] {
            for (int i = 0; i < 50; ++i)
                prepared.draw(Rect((i % 2) * 20, 8, 20, 8), Color(Blue)); // refilled every time
            for (const auto& object : pool->getObjects(DrawOrder::FIRST)) {
                if (object.state.texture == sheet)
                    EXPECT_TRUE(holdsGlyphAt(*object.coords, 0, 0)) << "drawn from the sheet, frame " << frame;
                else if (object.state.textureId == layerId)
                    EXPECT_TRUE(holdsGlyphAt(*object.coords, region->x, region->y))
                        << "drawn from the atlas layer, frame " << frame;
                else
                    ADD_FAILURE() << "drawn from neither the sheet nor its layer";
            }
        });
    }
    stop = true;
    mover.join();
}

} // namespace
