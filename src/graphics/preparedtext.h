#pragma once
// A text with its font and alignment that keeps its glyph layout and draw
// coordinates between frames: laid out when the text or font changes, refilled
// when drawn in another rectangle or when the font texture moves into or out of
// the current pool's atlas. Changed and drawn by one thread at a time.
#include <memory>
#include <string>
#include <vector>

#include "core/color.h"
#include "core/point.h"
#include "core/rect.h"
#include "core/size.h"
#include "graphics/alignmentflag.h"

class BitmapFont;
class CoordsBuffer;
struct AtlasRegion;

class PreparedText
{
public:
    PreparedText();

    // Each stores a new value only when it differs, then lays the text out again.
    void setText(const std::string& text);
    void setFont(const std::shared_ptr<BitmapFont>& font);
    // The holder calls update after changing the alignment.
    void setAlign(int align) { m_align = align; }

    void update();
    // Records one draw of the cached coordinates into the current draw pool.
    void draw(const Rect& rect, const Color& color);

    const Size& getTextSize() const { return m_textSize; }
    const std::string& getText() const { return m_text; }
    const std::shared_ptr<BitmapFont>& getFont() const { return m_font; }
    int getAlign() const { return m_align; }
    const std::shared_ptr<CoordsBuffer>& getCoords() const { return m_coords; }
    const Rect& getCachedRect() const { return m_cachedRect; }

private:
    std::vector<Point> m_glyphsPositions;
    std::string m_text;
    Size m_textSize;
    Rect m_cachedRect;
    std::shared_ptr<BitmapFont> m_font;
    int m_align = Fw::AlignCenter;
    const AtlasRegion* m_atlasRegion = nullptr; // not owned
    std::shared_ptr<CoordsBuffer> m_coords;
};
