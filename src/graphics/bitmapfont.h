#pragma once
// A font of up to 256 glyphs, one per byte value, all in one texture: bitmap fonts
// described by ".qxfont" files and TrueType fonts rendered at load time. Text is
// handled byte by byte; 10 breaks lines and other bytes below 32 are not drawn.
// Read-only once loaded: any thread may lay out, measure, wrap and record draws.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/color.h"
#include "core/point.h"
#include "core/qxmlnode.h"
#include "core/rect.h"
#include "core/size.h"
#include "graphics/alignmentflag.h"
#include "graphics/textwrapoptions.h"

class CoordsBuffer;
class Texture;
struct AtlasRegion;

class BitmapFont
{
public:
    static constexpr int GlyphCount = 256;
    // The largest cell, glyph height, width, offset or spacing a description may
    // give: no texture is larger, and sums and products of such numbers over a
    // 256-glyph grid stay far inside 32 bits.
    static constexpr int MaxGlyphExtent = 16384;

    // (start index, colour) pairs in increasing start order; run 0 colours from
    // index 0, each run up to the next one's start.
    using ColorRuns = std::vector<std::pair<int, Color>>;
    // A destination rectangle on screen and its source rectangle in the texture.
    using GlyphCoords = std::pair<Rect, Rect>;
    using ColorCoords = std::vector<std::pair<Color, std::shared_ptr<CoordsBuffer>>>;

    explicit BitmapFont(std::string name);

    // Reads a "Font" node of a ".qxfont" description. Missing keys and values that
    // do not convert throw; a texture that cannot be loaded leaves the font without
    // one (it still lays text out but draws nothing).
    void load(const QXMLNodePtr& fontNode);

    // Fills positions (grown to the text length, never shrunk) with the pen
    // position of every byte from 32 up; textBoxSize, when given, gets the size of
    // the laid-out text.
    void layoutGlyphs(std::string_view text, int align, std::vector<Point>& positions, Size* textBoxSize = nullptr) const;

    // Records one textured rectangle per visible glyph into the current draw pool.
    void drawText(std::string_view text, const Rect& screenCoords, const Color& color, int align = Fw::AlignTopLeft) const;

    // The glyphs placed into rect and clipped to it; empty for an invalid rect or a
    // font without texture. positions and textBoxSize come from layoutGlyphs.
    std::vector<GlyphCoords> getDrawTextCoords(std::string_view text, const Size& textBoxSize, int align,
                                               const Rect& rect, const std::vector<Point>& positions) const;
    // The same glyphs as triangles of one buffer (cleared first); source rectangles
    // move into the current pool's atlas when the texture has a ready region there.
    void fillTextCoords(CoordsBuffer& coords, std::string_view text, const Size& textBoxSize, int align,
                        const Rect& rect, const std::vector<Point>& positions) const;
    // The same with the source rectangles moved into the given atlas region (null:
    // left in the texture), for a caller that draws from the region it looked up.
    void fillTextCoords(CoordsBuffer& coords, std::string_view text, const Size& textBoxSize, int align,
                        const Rect& rect, const std::vector<Point>& positions, const AtlasRegion* region) const;
    // As fillTextCoords, one buffer per distinct colour of the runs (output cleared
    // first, colours in order of first use); without runs every glyph goes to the
    // colour of packed word 0.
    void fillTextColorCoords(ColorCoords& output, std::string_view text, const ColorRuns& colors,
                             const Size& textBoxSize, int align, const Rect& rect,
                             const std::vector<Point>& positions) const;
    void fillTextColorCoords(ColorCoords& output, std::string_view text, const ColorRuns& colors,
                             const Size& textBoxSize, int align, const Rect& rect,
                             const std::vector<Point>& positions, const AtlasRegion* region) const;

    // The text with line feeds (and hyphens) inserted so that no line is wider than
    // maxWidth where a break is allowed. Decodes UTF-8 for the special characters.
    // The starts of the colour runs move with the inserted characters.
    std::string wrapText(std::string_view text, int maxWidth, const TextWrapOptions& options = {},
                         ColorRuns* colors = nullptr) const;
    // The same into `out` (its text replaced, its room kept), for a caller that wraps
    // texts again and again. The text may be a view of `out` itself.
    void wrapText(std::string_view text, int maxWidth, const TextWrapOptions& options, ColorRuns* colors,
                  std::string& out) const;

    const std::string& getName() const { return m_name; }
    int getGlyphHeight() const { return m_glyphHeight; }
    int getFirstGlyph() const { return m_firstGlyph; }
    int getYOffset() const { return m_yOffset; }
    const Size& getGlyphSpacing() const { return m_glyphSpacing; }
    const std::shared_ptr<Texture>& getTexture() const { return m_texture; }
    const Rect* getGlyphsTextureCoords() const { return m_glyphsTextureCoords.data(); }
    const Size* getGlyphsSize() const { return m_glyphsSize.data(); }
    const Point* getGlyphsOffset() const { return m_glyphsOffset.data(); }
    const int* getGlyphsAdvance() const { return m_glyphsAdvance.data(); }
    const Rect& getGlyphTextureCoords(uint8_t glyph) const { return m_glyphsTextureCoords[glyph]; }
    const Size& getGlyphSize(uint8_t glyph) const { return m_glyphsSize[glyph]; }
    const Point& getGlyphOffset(uint8_t glyph) const { return m_glyphsOffset[glyph]; }
    int getGlyphAdvance(uint8_t glyph) const { return m_glyphsAdvance[glyph]; }

    // Builders for fonts made in code: the TrueType loader and synthetic fonts.
    void setGlyphHeight(int height) { m_glyphHeight = height; }
    void setFirstGlyph(int glyph) { m_firstGlyph = glyph; }
    void setYOffset(int offset) { m_yOffset = offset; }
    void setGlyphSpacing(const Size& spacing) { m_glyphSpacing = spacing; }
    void setTexture(std::shared_ptr<Texture> texture) { m_texture = std::move(texture); }
    void setGlyph(uint8_t glyph, const Rect& textureCoords, const Size& size, const Point& offset, int advance);

private:
    // Calls visit(dest, src, byte index) for every glyph placed in rect.
    template<typename Visit>
    void placeGlyphs(std::string_view text, const Size& textBoxSize, int align, const Rect& rect,
                     const std::vector<Point>& positions, Visit&& visit) const;
    // Glyph widths read from the image's alpha, cell by cell, within the image.
    void measureGlyphs(const class Image& image, const Size& cellSize);
    // The advance of a one-byte character for wrapping (its width when 0).
    int wrapWidth(uint8_t glyph) const;
    int boxWidth(std::string_view bytes) const;

    std::string m_name;
    int m_glyphHeight = 0;
    int m_firstGlyph = 0;
    int m_yOffset = 0;
    Size m_glyphSpacing{-1, -1};
    std::shared_ptr<Texture> m_texture;
    std::array<Rect, GlyphCount> m_glyphsTextureCoords;
    std::array<Size, GlyphCount> m_glyphsSize;
    std::array<Point, GlyphCount> m_glyphsOffset;
    std::array<int, GlyphCount> m_glyphsAdvance{};
};

using BitmapFontPtr = std::shared_ptr<BitmapFont>;
