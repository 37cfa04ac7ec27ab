/*
 * Renders the characters of a TrueType or OpenType face into one texture and fills a BitmapFont
 * with their rectangles, offsets and advances. load works in two passes over the same characters:
 * the first only measures, which fixes the cell and atlas size, and the second renders each glyph
 * again into its cell. With a stroke, the outline is drawn first and the white letter is blended
 * over it. A last step turns FreeType's baseline-relative positions into offsets from the top of
 * the line. init must have succeeded before load, and terminate ends the library that load draws
 * on.
 */
#include "graphics/ttfloader.h"

#include <algorithm>
#include <array>
#include <vector>

#include <fmt/format.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_STROKER_H

#include "core/logger.h"
#include "core/resourcemanager.h"
#include "core/stdext/string.h"
#include "graphics/bitmapfont.h"
#include "graphics/image.h"
#include "graphics/texture.h"

namespace {

// Shared by init, load and terminate without a lock, so these calls must not overlap.
FT_Library g_freeType = nullptr;
bool g_freeTypeInitialized = false;

constexpr int FirstChar = 32;
// Character c sits in column c % 16 and row c / 16, so 'A' (65) is in column 1, row 4. The grid
// holds 256 cells, which GlyphCount must not exceed; the two rows below FirstChar stay empty.
constexpr int Cells = 16;

// Bitmap size and placement in pixels: left runs from the pen position to the right, top from the
// baseline upwards. Zero width or rows marks a character without a picture, which the drawing pass
// skips.
struct GlyphMetrics
{
    int width = 0;
    int rows = 0;
    int left = 0;
    int top = 0;
    int advance = 0;
};

// Non-premultiplied source-over of an 8-bit colour with alpha onto one RGBA pixel.
void composite(uint8_t* dst, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha)
{
    const float a = alpha / 255.0f;
    const float b = dst[3] / 255.0f;
    // Dividing by the resulting alpha keeps colours unmultiplied: on an empty pixel the source
    // colour comes back as it was, not darkened by its alpha. White at alpha 128 over opaque black
    // gives a grey of about 128 that is still opaque.
    const float out = a + b * (1.0f - a);
    // Both pixels are fully transparent, and the division below would be by zero.
    if (out <= 0.0f) {
        dst[0] = dst[1] = dst[2] = dst[3] = 0;
        return;
    }
    const uint8_t src[3] = {red, green, blue};
    for (int i = 0; i < 3; ++i) {
        const float value = (dst[i] * b * (1.0f - a) + src[i] * a) / out;
        dst[i] = static_cast<uint8_t>(std::clamp(value, 0.0f, 255.0f));
    }
    dst[3] = static_cast<uint8_t>(std::clamp(out * 255.0f, 0.0f, 255.0f));
}

// Row j of a bitmap, whichever way its pitch runs.
const uint8_t* bitmapRow(const FT_Bitmap& bitmap, int j)
{
    const int pitch = bitmap.pitch;
    if (pitch >= 0)
        return bitmap.buffer + static_cast<ptrdiff_t>(j) * pitch;
    // A negative pitch is read as rows stored from the bottom up: with 10 rows and a pitch of -8,
    // row 0 starts at byte (10 - 0 - 1) * 8 = 72.
    return bitmap.buffer + static_cast<ptrdiff_t>(static_cast<int>(bitmap.rows) - j - 1) * -pitch;
}

// The outlined bitmap of the glyph in the face's slot; null when it cannot be made.
// The caller releases the glyph.
FT_BitmapGlyph strokedGlyph(FT_Face face, FT_Stroker stroker)
{
    FT_Glyph glyph = nullptr;
    // This takes a copy, so the outline in the slot remains for the fill that load renders later.
    // The slot must not have been rendered yet, since a bitmap cannot be stroked.
    if (FT_Get_Glyph(face->glyph, &glyph) != 0)
        return nullptr;
    // The 0 asks for the outer border, the 1 lets the call replace the source glyph. That happens
    // only on success, so after a failure the old glyph is still ours to release.
    if (FT_Glyph_StrokeBorder(&glyph, stroker, 0, 1) != 0) {
        FT_Done_Glyph(glyph);
        return nullptr;
    }
    if (glyph->format == FT_GLYPH_FORMAT_OUTLINE && FT_Glyph_To_Bitmap(&glyph, FT_RENDER_MODE_NORMAL, nullptr, 1) != 0) {
        FT_Done_Glyph(glyph);
        return nullptr;
    }
    // The cast below is valid only for a bitmap glyph.
    if (glyph->format != FT_GLYPH_FORMAT_BITMAP) {
        FT_Done_Glyph(glyph);
        return nullptr;
    }
    return reinterpret_cast<FT_BitmapGlyph>(glyph);
}

// Releases the face and stroker of one load whatever way it ends.
struct LoadResources
{
    FT_Face face = nullptr;
    FT_Stroker stroker = nullptr;
    ~LoadResources()
    {
        if (stroker)
            FT_Stroker_Done(stroker);
        if (face)
            FT_Done_Face(face);
    }
};

} // namespace

void TTFLoader::init()
{
    if (g_freeTypeInitialized)
        return;
    if (FT_Init_FreeType(&g_freeType) != 0) {
        // The flag stays false after a failure, so a later call may try again.
        g_freeType = nullptr;
        g_logger.error("Failed to initialize FreeType library");
        return;
    }
    g_freeTypeInitialized = true;
}

void TTFLoader::terminate()
{
    if (g_freeTypeInitialized)
        FT_Done_FreeType(g_freeType);
    // Clearing both lets init start the library anew.
    g_freeType = nullptr;
    g_freeTypeInitialized = false;
}

bool TTFLoader::isInitialized() { return g_freeTypeInitialized; }

std::string TTFLoader::fileName(const std::string& file)
{
    // The lower-case copy serves the test only: "Sans.TTF" comes back unchanged, and "sans"
    // becomes "sans.ttf".
    std::string lower = file;
    stdext::tolower(lower);
    if (lower.ends_with(".ttf") || lower.ends_with(".otf"))
        return file;
    return file + ".ttf";
}

std::string TTFLoader::fontName(const std::string& file, int pixelSize, int strokeWidth, const Color& strokeColor)
{
    std::string base = file;
    if (const size_t dot = base.rfind('.'); dot != std::string::npos)
        base.resize(dot);
    if (const size_t slash = base.find_last_of("/\\"); slash != std::string::npos)
        base = base.substr(slash + 1);
    // "/fonts/sans.ttf" at size 14 gives "sans_14"; a stroke of 2 in opaque black makes it
    // "sans_14_s2_000000ff", so each variant has a name of its own.
    std::string name = fmt::format("{}_{}", base, pixelSize);
    if (strokeWidth > 0) {
        auto channel = [](float value) { return static_cast<unsigned>(static_cast<uint8_t>(value * 255.0f)); };
        name += fmt::format("_s{}_{:02x}{:02x}{:02x}{:02x}", strokeWidth, channel(strokeColor.rF()),
                            channel(strokeColor.gF()), channel(strokeColor.bF()), channel(strokeColor.aF()));
    }
    return name;
}

std::shared_ptr<BitmapFont> TTFLoader::load(const std::string& file, int pixelSize, int strokeWidth,
                                            const Color& strokeColor)
{
    if (!g_freeTypeInitialized) {
        g_logger.error("FreeType library not initialized. Call TTFLoader::init() first");
        return nullptr;
    }

    try {
        const std::string name = fileName(file);
        std::vector<std::string> candidates{name};
        // The name as given is tried first and wins over the font directories; an absolute path is
        // tried alone.
        if (!name.starts_with("/")) {
            candidates.push_back("/data/fonts/ttf/" + name);
            candidates.push_back("data/fonts/ttf/" + name);
        }
        std::string path;
        for (const auto& candidate : candidates) {
            if (g_resources.fileExists(candidate)) {
                path = candidate;
                break;
            }
        }
        if (path.empty()) {
            g_logger.error("TTF font file not found: {} (searched in /data/fonts/ and other locations)", file);
            return nullptr;
        }

        const std::string bytes = g_resources.readFileContents(path);
        if (bytes.empty()) {
            g_logger.error("Failed to read TTF file: {}", file);
            return nullptr;
        }

        // Declared after bytes and so destroyed before it: a face opened from memory goes on
        // reading that buffer whenever a glyph is loaded.
        LoadResources res;
        if (FT_New_Memory_Face(g_freeType, reinterpret_cast<const FT_Byte*>(bytes.data()),
                               static_cast<FT_Long>(bytes.size()), 0, &res.face) != 0) {
            res.face = nullptr;
            g_logger.error("Failed to load TTF font: {}", file);
            return nullptr;
        }
        // Sizes FreeType cannot take (zero, negative, huge) fail here.
        if (pixelSize < 1 || FT_Set_Pixel_Sizes(res.face, 0, static_cast<FT_UInt>(pixelSize)) != 0) {
            g_logger.error("Failed to set font size: {}", file);
            return nullptr;
        }
        FT_Face face = res.face;

        // Named before the stroker is made, so a font that has to do without its outline still
        // carries the name asked for.
        auto font = std::make_shared<BitmapFont>(fontName(file, pixelSize, strokeWidth, strokeColor));

        if (strokeWidth > 0) {
            if (FT_Stroker_New(g_freeType, &res.stroker) != 0) {
                res.stroker = nullptr;
                g_logger.error("Failed to create FreeType stroker");
                // The font is then made without an outline instead of failing.
                strokeWidth = 0;
            } else {
                // FreeType takes the radius in 1/64 pixel: a width of 2 becomes 128, an outline
                // reaching 2 pixels out on every side. The cast comes first so that the product is
                // computed in the wider type where FT_Fixed has one.
                FT_Stroker_Set(res.stroker, static_cast<FT_Fixed>(strokeWidth) * 64, FT_STROKER_LINECAP_ROUND,
                               FT_STROKER_LINEJOIN_ROUND, 0);
            }
        }
        const bool stroking = strokeWidth > 0;

        // Measure pass: the atlas is allocated once at its final size.
        std::array<GlyphMetrics, BitmapFont::GlyphCount> metrics{};
        int maxWidth = 0;
        int maxRows = 0;
        for (int c = FirstChar; c < BitmapFont::GlyphCount; ++c) {
            if (FT_Load_Char(face, static_cast<FT_ULong>(c), FT_LOAD_DEFAULT) != 0)
                continue;
            GlyphMetrics& m = metrics[c];
            // The advance is in 1/64 pixel and adding 32 rounds it to the nearest pixel: 500 gives
            // 532 >> 6 = 8, and 479 gives 7. An outline widens the step by one stroke width.
            m.advance = static_cast<int>((face->glyph->advance.x + 32) >> 6) + (stroking ? strokeWidth : 0);
            if (stroking) {
                FT_BitmapGlyph glyph = strokedGlyph(face, res.stroker);
                if (!glyph) {
                    // This also discards the advance set above, so the character takes no room;
                    // for the space, the fallback near the end supplies one.
                    m = GlyphMetrics{};
                    continue;
                }
                // With an outline, the cell and the offsets follow the outlined shape, which is
                // larger than the letter.
                m.left = glyph->left;
                m.top = glyph->top;
                m.width = static_cast<int>(glyph->bitmap.width);
                m.rows = static_cast<int>(glyph->bitmap.rows);
                FT_Done_Glyph(reinterpret_cast<FT_Glyph>(glyph));
            } else {
                if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) {
                    m = GlyphMetrics{};
                    continue;
                }
                m.left = face->glyph->bitmap_left;
                m.top = face->glyph->bitmap_top;
                m.width = static_cast<int>(face->glyph->bitmap.width);
                m.rows = static_cast<int>(face->glyph->bitmap.rows);
            }
            maxWidth = std::max(maxWidth, m.width);
            maxRows = std::max(maxRows, m.rows);
        }

        // Two spare pixels per cell keep the linear filtering of the smooth texture from picking
        // up a neighbouring glyph. Glyphs of at most 12x16 give cells of 14x18 and an atlas of
        // 224x288, or 258'048 bytes.
        const int cellWidth = maxWidth + 2;
        const int cellHeight = maxRows + 2;
        const int atlasWidth = Cells * cellWidth;
        const int atlasHeight = Cells * cellHeight;
        // A script may ask for any size: an atlas past the image cap is refused
        // rather than allocated.
        if (static_cast<int64_t>(atlasWidth) * atlasHeight > Image::MaxDecodedPixels) {
            g_logger.error("Failed to load TTF font: {} (size {} needs a {}x{} atlas)", file, pixelSize, atlasWidth,
                           atlasHeight);
            return nullptr;
        }
        std::vector<uint8_t> atlas(static_cast<size_t>(atlasWidth) * atlasHeight * 4, 0);
        // Does no range check: callers keep x and y inside the atlas.
        auto pixel = [&](int x, int y) { return atlas.data() + (static_cast<size_t>(y) * atlasWidth + x) * 4; };

        std::array<Rect, BitmapFont::GlyphCount> textureRects{};
        for (int c = FirstChar; c < BitmapFont::GlyphCount; ++c) {
            const GlyphMetrics& m = metrics[c];
            if (m.width == 0 || m.rows == 0)
                continue;
            // The face has a single glyph slot, which later characters of the measure pass have
            // overwritten, so each glyph is loaded again.
            if (FT_Load_Char(face, static_cast<FT_ULong>(c), FT_LOAD_DEFAULT) != 0)
                continue;
            const int x0 = (c % Cells) * cellWidth;
            const int y0 = (c / Cells) * cellHeight;
            // The corners are inclusive. With 14x18 cells, a 9x11 'A' starts at (14, 72) and ends
            // at (22, 82).
            textureRects[c] = Rect::fromCorners(x0, y0, x0 + m.width - 1, y0 + m.rows - 1);

            if (!stroking) {
                if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0)
                    continue;
                const FT_Bitmap& bitmap = face->glyph->bitmap;
                const int rows = std::min(m.rows, static_cast<int>(bitmap.rows));
                // Limited to the measured width as well as to the bytes of a row, so neither the
                // neighbouring cell nor memory past the row is touched.
                const int copied = std::min({std::abs(bitmap.pitch), static_cast<int>(bitmap.width), m.width});
                for (int j = 0; j < rows; ++j) {
                    const uint8_t* row = bitmapRow(bitmap, j);
                    for (int k = 0; k < copied; ++k) {
                        uint8_t* p = pixel(x0 + k, y0 + j);
                        // The colour is plain white throughout; the shape is in the alpha alone.
                        p[0] = p[1] = p[2] = 255;
                        p[3] = row[k];
                    }
                }
                continue;
            }

            // The outline first, the fill composited over it.
            FT_BitmapGlyph stroke = strokedGlyph(face, res.stroker);
            if (!stroke)
                continue;
            // Kept because the stroke glyph is released before the fill is placed against it.
            const int strokeLeft = stroke->left;
            const int strokeTop = stroke->top;
            {
                const FT_Bitmap& bitmap = stroke->bitmap;
                const int rows = std::min(m.rows, static_cast<int>(bitmap.rows));
                const int copied = std::min({std::abs(bitmap.pitch), static_cast<int>(bitmap.width), m.width});
                for (int j = 0; j < rows; ++j) {
                    const uint8_t* row = bitmapRow(bitmap, j);
                    for (int k = 0; k < copied; ++k) {
                        // Adding 127 rounds to nearest: a stroke alpha of 128 at coverage 200
                        // gives 25'727 / 255 = 100. Coverage 0 gives 0 and is skipped.
                        const uint8_t alpha = static_cast<uint8_t>((strokeColor.a() * row[k] + 127) / 255);
                        if (alpha != 0)
                            composite(pixel(x0 + k, y0 + j), strokeColor.r(), strokeColor.g(), strokeColor.b(), alpha);
                    }
                }
            }
            FT_Done_Glyph(reinterpret_cast<FT_Glyph>(stroke));

            // This turns the slot into a bitmap, so it has to come after strokedGlyph.
            if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0)
                continue;
            const FT_Bitmap& fill = face->glyph->bitmap;
            const int fillLeft = face->glyph->bitmap_left;
            const int fillTop = face->glyph->bitmap_top;
            // Both bitmaps are placed from the same pen position, so the differences align them:
            // stroke left -1 and top 13 with fill left 1 and top 11 put the fill 2 right and 2
            // down. Where the fill begins outside the stroke, skipX and skipY cut off that part:
            // fill left -2 against -1 loses one column.
            const int dx = std::max(0, fillLeft - strokeLeft);
            const int dy = std::max(0, strokeTop - fillTop);
            const int skipX = std::max(0, strokeLeft - fillLeft);
            const int skipY = std::max(0, fillTop - strokeTop);
            const int fillWidth = std::min(std::abs(fill.pitch), static_cast<int>(fill.width));
            for (int j = skipY; j < static_cast<int>(fill.rows); ++j) {
                const int ty = dy + (j - skipY);
                // ty only grows, so no later row can fit either; the same holds for tx below.
                if (ty >= m.rows || y0 + ty >= atlasHeight)
                    break;
                const uint8_t* row = bitmapRow(fill, j);
                for (int k = skipX; k < fillWidth; ++k) {
                    const int tx = dx + (k - skipX);
                    if (tx >= m.width || x0 + tx >= atlasWidth)
                        break;
                    if (row[k] != 0)
                        composite(pixel(x0 + tx, y0 + ty), 255, 255, 255, row[k]);
                }
            }
        }

        // The pixels move into the image, so the pixel helper must not be used from here on.
        auto image = std::make_shared<Image>(Size(atlasWidth, atlasHeight), 4, std::move(atlas));
        auto texture = std::make_shared<Texture>(image);
        texture->setSmooth(true);

        const int ascender = static_cast<int>(face->size->metrics.ascender >> 6);
        const int lineHeight = static_cast<int>(face->size->metrics.height >> 6);
        int minY = 0;
        int maxY = 0;
        for (int c = FirstChar; c < BitmapFont::GlyphCount; ++c) {
            const GlyphMetrics& m = metrics[c];
            if (m.rows <= 0)
                continue;
            // Distance from the line's top down to the glyph's; it is negative for a glyph that
            // rises above the ascender.
            const int y = ascender - m.top;
            minY = std::min(minY, y);
            maxY = std::max(maxY, y + m.rows);
        }
        // Moves all glyphs down so that the highest one starts at 0: with ascender 12 and top 14,
        // y is -2, shift is 2 and the offset becomes 12 + 2 - 14 = 0.
        const int shift = minY < 0 ? -minY : 0;

        // The face's own line height may be less than its glyphs need: if they span -2 to 17, the
        // height is 19 even when the face says 16.
        font->setGlyphHeight(std::max(lineHeight, maxY - minY));
        font->setFirstGlyph(FirstChar);
        font->setYOffset(shift);
        font->setGlyphSpacing(Size(0, 0));
        font->setTexture(texture);

        // Starts at 0, so the control characters get an entry too, with empty size and no advance.
        for (int c = 0; c < BitmapFont::GlyphCount; ++c) {
            const GlyphMetrics& m = metrics[c];
            const Point offset = m.rows >= 1 ? Point(m.left, ascender + shift - m.top) : Point(0, 0);
            // A glyph without an advance of its own steps past its picture: width 5 and left 1
            // give 6. A negative left is not subtracted.
            int advance = 0;
            if (m.advance >= 1)
                advance = m.advance;
            else if (m.width >= 1)
                advance = m.width + std::max(0, m.left);
            font->setGlyph(static_cast<uint8_t>(c), textureRects[c], Size(m.width, m.rows), offset, advance);
        }

        // The space is never drawn; 127 and the line feed keep fixed sizes.
        const int spaceAdvance = font->getGlyphAdvance(32) > 0 ? font->getGlyphAdvance(32) : pixelSize / 3;
        font->setGlyph(32, textureRects[32], Size(0, font->getGlyphSize(32).height()), Point(0, 0), spaceAdvance);
        font->setGlyph(127, textureRects[127], Size(1, font->getGlyphSize(127).height()), font->getGlyphOffset(127), 1);
        // Reads back the height set above, so it has to follow setGlyphHeight.
        font->setGlyph(10, textureRects[10], Size(1, font->getGlyphHeight()), font->getGlyphOffset(10), 0);
        return font;
    } catch (const std::exception& e) {
        // Unwinding has already released the face and the stroker through LoadResources.
        g_logger.error("Exception loading TTF font {}: {}", file, e.what());
        return nullptr;
    }
}
