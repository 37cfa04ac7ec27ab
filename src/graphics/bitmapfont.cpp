/*
 * Keeps a bitmap font as tables indexed by byte value and turns text into textured rectangles.
 * load fills the tables from a description; setGlyph sets single entries. layoutGlyphs then gives
 * the bytes positions and computes the text box, and placeGlyphs aligns that box in a rectangle,
 * clips the glyphs and hands them to a visitor, which draws or stores them. Both steps must get
 * the same text and alignment. wrapText works on strings alone and uses the glyph widths to decide
 * where lines break.
 */
#include "graphics/bitmapfont.h"

#include <algorithm>
#include <functional>
#include <optional>

#include <absl/container/flat_hash_map.h>

#include "core/stdext/exception.h"
#include "core/stdext/path.h"
#include "graphics/atlasregion.h"
#include "graphics/coordsbuffer.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/graphics.h"
#include "graphics/image.h"
#include "graphics/textdraw.h"
#include "graphics/texture.h"
#include "graphics/texturemanager.h"

namespace {

// Per-thread scratch, so that the logic thread and the draw tasks lay text out at
// the same time without locks or allocations per call.
thread_local std::vector<Point> t_glyphPositions;
// Line widths of the text being laid out, filled only when the box or the alignment needs them.
// Separate from the positions, which callers of layoutGlyphs supply.
thread_local std::vector<int> t_lineWidths;

constexpr uint8_t LineFeed = 10;
constexpr uint8_t Space = 32;

// Offset of the box inside a rect of the given extent for the alignment bits.
int alignOffset(int align, int rectExtent, int boxExtent, int endBit, int centreBit)
{
    // The end bit wins when both are set. A box of 40 in a rect of 100 starts at 60 for the end
    // and at 30 for the centre. A box larger than the rect gives a negative offset, and
    // placeGlyphs clips what sticks out.
    if (align & endBit)
        return rectExtent - boxExtent;
    if (align & centreBit)
        return (rectExtent - boxExtent) / 2;
    return 0;
}

struct Utf8Char
{
    uint32_t codePoint;
    // Bytes taken, 1 to 4. wrapText tests it along with codePoint, because a stray byte 0xA0 has
    // the same value as the two-byte character U+00A0.
    size_t length;
};

// A lead byte takes as many bytes as it announces when that many remain; any other
// byte is one character with its own value. Continuations are not validated.
Utf8Char decodeUtf8(std::string_view text, size_t at)
{
    // at must be below text.size().
    const auto lead = static_cast<uint8_t>(text[at]);
    const size_t remaining = text.size() - at;
    size_t length = 1;
    uint32_t codePoint = lead;
    if ((lead & 0xE0) == 0xC0 && remaining >= 2) {
        length = 2;
        codePoint = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0 && remaining >= 3) {
        length = 3;
        codePoint = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0 && remaining >= 4) {
        length = 4;
        codePoint = lead & 0x07;
    }
    // Each further byte adds its low six bits: 0xC2 0xA0 gives (0x02 << 6) | 0x20 = 0xA0.
    for (size_t i = 1; i < length; ++i)
        codePoint = (codePoint << 6) | (static_cast<uint8_t>(text[at + i]) & 0x3F);
    return {codePoint, length};
}

// A number of the description, refused with the key's name when out of range, before
// any arithmetic is done with it.
int checkedNumber(std::string_view key, int value, int low, int high)
{
    if (value < low || value > high)
        throw stdext::exception("{} {} is out of range ({} to {})", key, value, low, high);
    return value;
}

// Ideographs with their Extension A, Japanese kana and Hangul syllables. Such text has lines
// broken between characters, so wrapText does not need a space before them.
bool isBreakableCjk(uint32_t cp)
{
    return (cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0x3400 && cp <= 0x4DBF) || (cp >= 0x3040 && cp <= 0x30FF) ||
           (cp >= 0xAC00 && cp <= 0xD7AF);
}

} // namespace

BitmapFont::BitmapFont(std::string name) : m_name(std::move(name)) {}

// The tables belong together: layout moves by the advance, while placing uses the size, the offset
// and the source rectangle.
void BitmapFont::setGlyph(uint8_t glyph, const Rect& textureCoords, const Size& size, const Point& offset, int advance)
{
    m_glyphsTextureCoords[glyph] = textureCoords;
    m_glyphsSize[glyph] = size;
    m_glyphsOffset[glyph] = offset;
    m_glyphsAdvance[glyph] = advance;
}

// The description's values are read and checked before the first member is assigned, so one that
// fails a check leaves the font as it was. The texture and the glyph widths follow, and last the
// source rectangles and advances derived from those widths.
void BitmapFont::load(const QXMLNodePtr& fontNode)
{
    const QXMLNodePtr textureNode = fontNode->at("texture");
    const std::string texturePath = stdext::resolve_path(textureNode->value(), fontNode->source());

    const Size cellSize = fontNode->at("glyph-size")->value<Size>();
    // The cell size is a divisor further down, so zero must not get through.
    if (cellSize.width() < 1 || cellSize.height() < 1)
        throw stdext::exception("glyph-size {}x{} must be at least 1x1", cellSize.width(), cellSize.height());
    if (cellSize.width() > MaxGlyphExtent || cellSize.height() > MaxGlyphExtent)
        throw stdext::exception("glyph-size {}x{} is larger than {}x{}", cellSize.width(), cellSize.height(),
                                MaxGlyphExtent, MaxGlyphExtent);
    const int spaceWidth =
        checkedNumber("space-width", fontNode->childValueOr<int>("space-width", cellSize.width()), 0, MaxGlyphExtent);
    const int firstGlyph = fontNode->childValueOr<int>("first-glyph", 32);
    // Glyph tables are indexed by byte value.
    if (firstGlyph < 0 || firstGlyph >= GlyphCount)
        throw stdext::exception("first-glyph {} is not a byte value", firstGlyph);
    const int glyphHeight = checkedNumber("height", fontNode->at("height")->value<int>(), 0, MaxGlyphExtent);
    const int yOffset =
        checkedNumber("y-offset", fontNode->childValueOr<int>("y-offset", 0), -MaxGlyphExtent, MaxGlyphExtent);
    const Size spacing = fontNode->childValueOr<Size>("spacing", Size(0, 0));
    checkedNumber("spacing width", spacing.width(), -MaxGlyphExtent, MaxGlyphExtent);
    checkedNumber("spacing height", spacing.height(), -MaxGlyphExtent, MaxGlyphExtent);
    const bool fixed = fontNode->get("fixed-glyph-width") != nullptr;
    const int fixedWidth =
        fixed ? checkedNumber("fixed-glyph-width", fontNode->childValueOr<int>("fixed-glyph-width", -1), 0, MaxGlyphExtent)
              : -1;
    m_glyphHeight = glyphHeight;
    m_yOffset = yOffset;
    m_firstGlyph = firstGlyph;
    m_glyphSpacing = spacing;

    // The glyph sheet is shared with everything else through the texture cache.
    TexturePtr texture = g_textures.getTexture(texturePath, false);
    // Without a texture the new metrics stay set, but m_texture and the glyph tables are left as
    // they were.
    if (!texture)
        return;
    m_texture = texture;
    // GL calls are made on the main thread only; elsewhere the first draw uploads.
    if (g_graphics.isGLThread() && texture->getId() == 0)
        texture->create();

    // A fixed width applies to all glyphs from m_firstGlyph on and needs no look at the pixels.
    if (fixed) {
        for (int c = m_firstGlyph; c < GlyphCount; ++c)
            m_glyphsSize[c] = Size(fixedWidth, m_glyphHeight);
    } else if (const ImagePtr image = Image::load(texturePath)) {
        // The texture may have given its pixels to the GL already: the widths are
        // read from the file's own image.
        measureGlyphs(*image, cellSize);
    }

    // Set after measuring, which would give a blank space cell its full width, and before the loop
    // below copies widths into rectangles and advances.
    m_glyphsSize[Space] = Size(spaceWidth, m_glyphHeight);
    m_glyphsSize[127].setWidth(1);
    m_glyphsSize[LineFeed] = Size(1, m_glyphHeight);

    // A texture narrower than one cell still holds one column.
    const int columns = std::max(1, texture->getWidth() / cellSize.width());
    // Cells run left to right, then down. With 16 columns of 16 x 16 cells and first glyph 32,
    // byte 65 has n = 33, which is column 1 of row 2: x = 16, y = 32.
    for (int c = m_firstGlyph; c < GlyphCount; ++c) {
        const int n = c - m_firstGlyph;
        const int x = (n % columns) * cellSize.width();
        const int y = (n / columns) * cellSize.height();
        // Corners are inclusive, hence the - 1: a width of 8 at x = 16 spans 16 to 23.
        m_glyphsTextureCoords[c] = Rect::fromCorners(x, y, x + m_glyphsSize[c].width() - 1, y + m_glyphHeight - 1);
        m_glyphsOffset[c] = Point(0, 0);
        m_glyphsAdvance[c] = m_glyphsSize[c].width();
    }
    // Bytes below the first glyph have no cell in the sheet and do not move the pen.
    for (int c = 0; c < m_firstGlyph; ++c) {
        m_glyphsOffset[c] = Point(0, 0);
        m_glyphsAdvance[c] = 0;
    }
}

// Finds a glyph's width by searching its cell from the right edge for the first column with a
// visible pixel. In a cell that starts at x = 32, a last drawn column of 39 gives 8. A blank cell,
// or one outside the image, keeps the full cell width. m_firstGlyph and m_glyphHeight must be set
// before the call.
void BitmapFont::measureGlyphs(const Image& image, const Size& cellSize)
{
    const int columns = std::max(1, image.getWidth() / cellSize.width());
    const int bpp = image.getBpp();
    // Images without an alpha channel count every pixel as drawn.
    const int alphaIndex = bpp == 4 ? 3 : (bpp == 2 ? 1 : -1);
    const uint8_t* pixels = image.getPixelData();

    for (int c = m_firstGlyph; c < GlyphCount; ++c) {
        const int n = c - m_firstGlyph;
        const int x0 = (n % columns) * cellSize.width();
        const int y0 = (n / columns) * cellSize.height();
        // Cells or rows that lie past the image's edges are not read: a description
        // whose grid or height is larger than its image only loses those pixels.
        const int xEnd = std::min(x0 + cellSize.width(), image.getWidth());
        const int yEnd = std::min(y0 + m_glyphHeight, image.getHeight());
        int width = cellSize.width();
        for (int x = xEnd - 1; x >= x0; --x) {
            bool drawn = false;
            for (int y = y0; y < yEnd && !drawn; ++y)
                drawn = alphaIndex < 0 ||
                        pixels[(static_cast<size_t>(y) * image.getWidth() + x) * bpp + alphaIndex] != 0;
            if (drawn) {
                width = x - x0 + 1;
                break;
            }
        }
        m_glyphsSize[c] = Size(width, m_glyphHeight);
    }
}

// Gives each printable byte its pen position inside the text box. Lines are measured first when
// needed, because a right-aligned or centred line starts at an offset that depends on the widest
// one. positions only grows, and entries of control bytes are not written, so a reused vector can
// hold old values there; placeGlyphs skips those bytes.
void BitmapFont::layoutGlyphs(std::string_view text, int align, std::vector<Point>& positions, Size* textBoxSize) const
{
    if (textBoxSize && text.empty()) {
        *textBoxSize = Size(0, m_yOffset + m_glyphHeight);
        // Empty text still gets the height of one line, and positions is not touched.
        return;
    }
    if (positions.size() < text.size()) {
        // Room in steps of 32: a text a few characters longer than the longest yet
        // still fits.
        if (positions.capacity() < text.size())
            positions.reserve((text.size() + 31) / 32 * 32);
        // For 33 bytes the reserve above gives (33 + 31) / 32 * 32 = 64 entries, while the size
        // becomes 33.
        positions.resize(text.size(), Point(0, 0));
    }

    const size_t length = text.size();
    auto& lineWidths = t_lineWidths;
    lineWidths.clear();
    int boxWidth = 0;
    // lineStart reads lineWidths only for the two alignments named here, so the list can stay
    // empty otherwise.
    const bool needLines = textBoxSize || (align & (Fw::AlignRight | Fw::AlignHorizontalCenter));
    if (needLines) {
        lineWidths.push_back(0);
        for (size_t i = 0; i < length; ++i) {
            const auto c = static_cast<uint8_t>(text[i]);
            if (c == LineFeed) {
                lineWidths.push_back(0);
            } else if (c >= Space) {
                lineWidths.back() += m_glyphsAdvance[c];
                // Spacing goes between glyphs and not behind the last one of a line: advances 8
                // and 6 with spacing 1 make 15.
                if (i + 1 < length && static_cast<uint8_t>(text[i + 1]) != LineFeed)
                    lineWidths.back() += m_glyphSpacing.width();
            }
        }
        boxWidth = *std::max_element(lineWidths.begin(), lineWidths.end());
    }

    // In a box 100 wide, a line of 60 starts at 40 when aligned right and at 20 when centred.
    // Right wins over centre, as in alignOffset.
    auto lineStart = [&](size_t line) {
        if (align & Fw::AlignRight)
            return boxWidth - lineWidths[line];
        if (align & Fw::AlignHorizontalCenter)
            return (boxWidth - lineWidths[line]) / 2;
        return 0;
    };

    size_t line = 0;
    int x = lineStart(0);
    int y = 0;
    for (size_t i = 0; i < length; ++i) {
        const auto c = static_cast<uint8_t>(text[i]);
        if (c == LineFeed) {
            y += m_glyphHeight + m_glyphSpacing.height();
            // Each line feed has added one entry to lineWidths in the measuring pass, so the
            // raised index is still in range.
            x = lineStart(++line);
        } else if (c >= Space) {
            positions[i] = Point(x, y);
            x += m_glyphsAdvance[c] + m_glyphSpacing.width();
        }
    }

    // y is now the top of the last line. Two lines of height 14 with line spacing 2 and no
    // y-offset give 14 + 16 = 30.
    if (textBoxSize)
        *textBoxSize = Size(boxWidth, m_yOffset + m_glyphHeight + y);
}

// Calls visit(dest, src, i) in text order for each drawable glyph that is at least partly inside
// rect, where i is the byte's index in the text. textBoxSize should be what layoutGlyphs returned
// for this text, or the alignment is off. Glyphs are not scaled, so a pixel cut from dest is cut
// from the same side of src.
template<typename Visit>
void BitmapFont::placeGlyphs(std::string_view text, const Size& textBoxSize, int align, const Rect& rect,
                             const std::vector<Point>& positions, Visit&& visit) const
{
    const int dx = alignOffset(align, rect.width(), textBoxSize.width(), Fw::AlignRight, Fw::AlignHorizontalCenter);
    const int dy = alignOffset(align, rect.height(), textBoxSize.height(), Fw::AlignBottom, Fw::AlignVerticalCenter);
    // positions can be longer than the text, since layoutGlyphs never shrinks it; a byte without a
    // position is not placed.
    const size_t count = std::min(text.size(), positions.size());
    for (size_t i = 0; i < count; ++i) {
        const auto c = static_cast<uint8_t>(text[i]);
        const Size& size = m_glyphsSize[c];
        // Sizes below 1 (glyphs a font does not have) draw nothing.
        if (c < Space || size.width() < 1 || size.height() < 1)
            continue;

        const Point& offset = m_glyphsOffset[c];
        const int left = rect.left() + positions[i].x + dx + offset.x;
        const int top = rect.top() + positions[i].y + dy + offset.y;
        Rect dest = Rect::fromCorners(left, top, left + size.width() - 1, top + size.height() - 1);
        // Edges are inclusive, so a glyph that shares a single pixel column or row with rect is
        // kept.
        if (dest.right() < rect.left() || dest.bottom() < rect.top() || dest.left() > rect.right() ||
            dest.top() > rect.bottom())
            continue;

        Rect src = m_glyphsTextureCoords[c];
        if (dest.left() < rect.left()) {
            src.setLeft(src.left() + rect.left() - dest.left());
            dest.setLeft(rect.left());
        }
        if (dest.top() < rect.top()) {
            src.setTop(src.top() + rect.top() - dest.top());
            dest.setTop(rect.top());
        }
        // A glyph that spans 95 to 104 in a rect ending at 100 loses 4 columns, in dest and on the
        // right of src.
        if (dest.right() > rect.right()) {
            src.setRight(src.right() - (dest.right() - rect.right()));
            dest.setRight(rect.right());
        }
        if (dest.bottom() > rect.bottom()) {
            src.setBottom(src.bottom() - (dest.bottom() - rect.bottom()));
            dest.setBottom(rect.bottom());
        }
        visit(dest, src, i);
    }
}

std::vector<BitmapFont::GlyphCoords> BitmapFont::getDrawTextCoords(std::string_view text, const Size& textBoxSize,
                                                                   int align, const Rect& rect,
                                                                   const std::vector<Point>& positions) const
{
    std::vector<GlyphCoords> result;
    if (!rect.isValid() || !m_texture)
        return result;
    result.reserve(text.size());
    placeGlyphs(text, textBoxSize, align, rect, positions,
                [&](const Rect& dest, const Rect& src, size_t) { result.emplace_back(dest, src); });
    return result;
}

void BitmapFont::drawText(std::string_view text, const Rect& screenCoords, const Color& color, int align) const
{
    // Overwritten by the next drawText on this thread, so the positions serve this call only.
    auto& positions = t_glyphPositions;
    Size box;
    layoutGlyphs(text, align, positions, &box);
    // The glyphs of getDrawTextCoords, added as they are placed (no list per text).
    if (!screenCoords.isValid() || !m_texture)
        return;
    placeGlyphs(text, box, align, screenCoords, positions,
                [&](const Rect& dest, const Rect& src, size_t) { textdraw::addGlyph(dest, m_texture, src, color); });
}

// Looks up the atlas region of the font's texture at the time of the call and passes it on; a null
// region selects coordinates in the font's own texture.
void BitmapFont::fillTextCoords(CoordsBuffer& coords, std::string_view text, const Size& textBoxSize, int align,
                                const Rect& rect, const std::vector<Point>& positions) const
{
    fillTextCoords(coords, text, textBoxSize, align, rect, positions,
                   m_texture ? g_drawPools.getAtlasRegion(*m_texture) : nullptr);
}

void BitmapFont::fillTextCoords(CoordsBuffer& coords, std::string_view text, const Size& textBoxSize, int align,
                                const Rect& rect, const std::vector<Point>& positions,
                                const AtlasRegion* region) const
{
    // Cleared before the checks, so an invalid rect leaves no coordinates of an earlier text
    // behind.
    coords.clear();
    if (!rect.isValid() || !m_texture)
        return;
    // Source rectangles are relative to the font's texture and move by the region's corner inside
    // an atlas layer. With the region at (64, 128), a source at (16, 32) becomes (80, 160).
    // Coordinates filled for one region do not fit another, so a change of region means filling
    // them again.
    const Point shift = region ? Point(region->x, region->y) : Point(0, 0);
    placeGlyphs(text, textBoxSize, align, rect, positions,
                [&](const Rect& dest, const Rect& src, size_t) { coords.addRect(dest, src.translated(shift)); });
}

// Makes the same atlas lookup as fillTextCoords, for text in several colours.
void BitmapFont::fillTextColorCoords(ColorCoords& output, std::string_view text, const ColorRuns& colors,
                                     const Size& textBoxSize, int align, const Rect& rect,
                                     const std::vector<Point>& positions) const
{
    fillTextColorCoords(output, text, colors, textBoxSize, align, rect, positions,
                        m_texture ? g_drawPools.getAtlasRegion(*m_texture) : nullptr);
}

void BitmapFont::fillTextColorCoords(ColorCoords& output, std::string_view text, const ColorRuns& colors,
                                     const Size& textBoxSize, int align, const Rect& rect,
                                     const std::vector<Point>& positions, const AtlasRegion* region) const
{
    output.clear();
    if (!rect.isValid() || !m_texture)
        return;
    const Point shift = region ? Point(region->x, region->y) : Point(0, 0);

    // Finds the buffer of a colour by its packed value, so output has one entry per distinct
    // colour, in the order of first visible use. The raw pointers stay good while output grows, as
    // the buffers are held by shared pointers and do not move.
    absl::flat_hash_map<uint32_t, CoordsBuffer*> buffers;
    size_t run = 0;
    placeGlyphs(text, textBoxSize, align, rect, positions, [&](const Rect& dest, const Rect& src, size_t index) {
        // run only moves forward, which works because glyphs arrive in text order and colors must
        // be sorted by start. With runs at 0 and 5, glyph 4 takes the first and glyph 5 the
        // second. Several runs can be passed at once when the glyphs between were not drawn.
        while (run + 1 < colors.size() && static_cast<int64_t>(colors[run + 1].first) <= static_cast<int64_t>(index))
            ++run;
        // Glyphs before the first run's start take that run's colour; without any runs the packed
        // value is 0.
        const uint32_t packed = colors.empty() ? 0 : colors[run].second.rgba();
        auto [it, inserted] = buffers.try_emplace(packed, nullptr);
        if (inserted) {
            auto buffer = std::make_shared<CoordsBuffer>();
            it->second = buffer.get();
            output.emplace_back(Color(packed), std::move(buffer));
        }
        it->second->addRect(dest, src.translated(shift));
    });
}

// A byte whose advance is below 1 counts with its glyph's width instead. Spacing is added for each
// glyph: an advance of 8 with spacing 1 gives 9.
int BitmapFont::wrapWidth(uint8_t glyph) const
{
    const int advance = m_glyphsAdvance[glyph];
    return (advance >= 1 ? advance : m_glyphsSize[glyph].width()) + m_glyphSpacing.width();
}

int BitmapFont::boxWidth(std::string_view bytes) const
{
    // The width layoutGlyphs gives the bytes on one line.
    int width = 0;
    // Control bytes add nothing, and spacing goes only between bytes: advances 5 and 6 with
    // spacing 1 make 12. wrapText needs this for multi-byte characters, because layoutGlyphs
    // places their bytes one by one.
    for (size_t i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<uint8_t>(bytes[i]);
        if (c < Space)
            continue;
        width += m_glyphsAdvance[c];
        if (i + 1 < bytes.size())
            width += m_glyphSpacing.width();
    }
    return width;
}

std::string BitmapFont::wrapText(std::string_view text, int maxWidth, const TextWrapOptions& options,
                                 ColorRuns* colors) const
{
    std::string result;
    wrapText(text, maxWidth, options, colors, result);
    return result;
}

// Appends the text to result character by character and keeps the width of the current line. When
// the next character would pass maxWidth, a newline goes in at the last recorded break or, failing
// that, at the end of result. colors may be null; otherwise its start indices are changed in place
// to follow the insertions.
void BitmapFont::wrapText(std::string_view text, int maxWidth, const TextWrapOptions& options, ColorRuns* colors,
                          std::string& result) const
{
    // The result is built over the old text: a text that is part of it is read
    // from a copy.
    if (!text.empty() && std::less_equal<const char*>()(result.data(), text.data()) &&
        std::less<const char*>()(text.data(), result.data() + result.size())) {
        const std::string copy(text);
        wrapText(copy, maxWidth, options, colors, result);
        return;
    }
    // Without a usable width the text is passed through, and the colour runs keep their indices.
    if (text.empty() || maxWidth < 1) {
        result.assign(text);
        return;
    }

    // Room for a few inserted characters, in steps of 32 bytes: the next text a
    // little longer still fits.
    result.clear();
    // The - 1 leaves a byte for the terminator. A text of 100 bytes gives (100 + 12 + 8 + 32) / 32
    // * 32 - 1 = 127.
    result.reserve((text.size() + text.size() / 8 + 8 + 32) / 32 * 32 - 1);
    int lineWidth = 0;
    // Index in result where the current line may be broken; empty while the line offers no such
    // place.
    std::optional<size_t> breakAt;
    // Width of the line up to breakAt, taken off when the text behind it moves to the next line.
    int widthAtBreak = 0;
    bool breakHyphen = false;

    // Only characters that wrapping inserts move the colour runs behind them.
    auto insert = [&](size_t index, char c) {
        result.insert(result.begin() + static_cast<std::ptrdiff_t>(index), c);
        if (colors) {
            for (auto& run : *colors) {
                // A run that starts exactly at index stays, so the inserted character takes its
                // colour. An insertion at 5 leaves a run at 5 and moves one at 6 to 7.
                if (run.first > static_cast<int64_t>(index))
                    ++run.first;
            }
        }
    };
    auto resetLine = [&] {
        lineWidth = 0;
        breakAt.reset();
        breakHyphen = false;
    };
    auto breakLine = [&](bool forced) {
        // With nothing to go back to, the newline goes right before the character about to be
        // added. forced says that a hyphen may show the cut.
        if (!breakAt) {
            if (forced && options.hyphens == TextWrapOptions::HyphensAuto)
                insert(result.size(), '-');
            insert(result.size(), '\n');
            resetLine();
            return;
        }
        size_t at = *breakAt;
        // The hyphen goes in first and at moves past it, so the newline ends up behind the hyphen.
        if (breakHyphen)
            insert(at++, '-');
        insert(at, '\n');
        // The text behind the break now begins the new line: a width of 90 with the break at 70
        // leaves 20.
        lineWidth = std::max(0, lineWidth - widthAtBreak);
        breakAt.reset();
        breakHyphen = false;
    };
    auto overflows = [&](int width) { return lineWidth + width > maxWidth; };
    // The break lies at the end of what has been written so far, so callers append what should
    // stay on the line first.
    auto recordBreak = [&](bool hyphen) {
        breakAt = result.size();
        widthAtBreak = lineWidth;
        breakHyphen = hyphen;
    };

    size_t i = 0;
    while (i < text.size()) {
        const Utf8Char ch = decodeUtf8(text, i);
        const std::string_view bytes = text.substr(i, ch.length);
        i += ch.length;
        const int width = ch.length == 1 ? wrapWidth(static_cast<uint8_t>(bytes[0])) : boxWidth(bytes);

        // A newline from the text starts a fresh line, and a break recorded before it must not be
        // used any more.
        if (ch.length == 1 && ch.codePoint == '\n') {
            result.push_back('\n');
            resetLine();
        } else if ((ch.codePoint == 0xA0 && ch.length == 2 && options.handleNoBreakSpace) ||
                   (ch.codePoint == 0x2060 && ch.length == 3 && options.handleWordJoiner)) {
            // These two characters are kept and record no break, so the text on both sides stays
            // together as long as the line has an earlier place to break.
            if (overflows(width))
                breakLine(true);
            result.append(bytes);
            lineWidth += width;
        } else if (ch.codePoint == 0x200B && ch.length == 3 && options.handleZeroWidthSpace) {
            // Marks a place to break and is not copied to result itself.
            recordBreak(false);
        } else if (ch.codePoint == 0xAD && ch.length == 2 && options.handleSoftHyphen) {
            // The soft hyphen is not copied either. A visible one appears only if the line is
            // broken here and hyphens is manual or auto.
            recordBreak(options.hyphens == TextWrapOptions::HyphensManual ||
                        options.hyphens == TextWrapOptions::HyphensAuto);
        } else if (ch.length == 1 && (ch.codePoint == ' ' || ch.codePoint == '\t')) {
            // A tab is measured and written as a single space, one byte for one byte, so later
            // indices do not shift.
            const int spaceWidth = wrapWidth(Space);
            if (overflows(spaceWidth)) {
                breakLine(false);
                result.push_back(' ');
                lineWidth += spaceWidth;
            } else {
                result.push_back(' ');
                lineWidth += spaceWidth;
                // Recorded behind the space, which stays at the end of the old line while the next
                // word moves down.
                recordBreak(false);
            }
        } else if (ch.length == 1 && ch.codePoint == '-') {
            if (overflows(width))
                breakLine(false);
            result.push_back('-');
            lineWidth += width;
            // The break lies behind the hyphen, which therefore stays with the first part of the
            // word.
            recordBreak(false);
        } else {
            if (overflows(width)) {
                // A recorded break is used first; the text is cut right before the current
                // character only when the line has none.
                if (breakAt) {
                    breakLine(false);
                } else if (options.overflowWrap == TextWrapOptions::OverflowWrapBreakWord ||
                           options.overflowWrap == TextWrapOptions::OverflowWrapAnywhere ||
                           options.wordBreak == TextWrapOptions::WordBreakBreakAll ||
                           (ch.length >= 2 && !options.keepCjkTogether && isBreakableCjk(ch.codePoint))) {
                    breakLine(true);
                } else {
                    // The options above do not decide whether the line is cut, only whether
                    // breakLine may add a hyphen; here a bare newline goes in at the same place.
                    insert(result.size(), '\n');
                    resetLine();
                }
            }
            result.append(bytes);
            lineWidth += width;
        }
    }
}
