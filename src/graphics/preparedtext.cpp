#include "graphics/preparedtext.h"

#include "graphics/bitmapfont.h"
#include "graphics/coordsbuffer.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/textdraw.h"
#include "graphics/texture.h"

PreparedText::PreparedText() : m_coords(std::make_shared<CoordsBuffer>()) {}

void PreparedText::setText(const std::string& text)
{
    if (text == m_text)
        return;
    m_text = text;
    update();
}

void PreparedText::setFont(const std::shared_ptr<BitmapFont>& font)
{
    if (font == m_font)
        return;
    m_font = font;
    update();
}

void PreparedText::update()
{
    if (m_font)
        m_font->layoutGlyphs(m_text, m_align, m_glyphsPositions, &m_textSize);
    // Room for a quad a glyph: the draw, on a drawing task, then fills it in place.
    m_coords->reserveRects(m_glyphsPositions.size());
    m_cachedRect = Rect();
}

void PreparedText::draw(const Rect& rect, const Color& color)
{
    if (!m_font)
        return;

    const auto& texture = m_font->getTexture();
    const AtlasRegion* region = texture ? g_drawPools.getAtlasRegion(*texture) : nullptr;
    if (region != m_atlasRegion) {
        m_atlasRegion = region;
        m_cachedRect = Rect();
    }
    if (rect != m_cachedRect) {
        m_cachedRect = rect;
        m_font->fillTextCoords(*m_coords, m_text, m_textSize, m_align, rect, m_glyphsPositions, region);
    }
    // Drawn from the region the coordinates were made for: the main thread may have
    // moved the sheet into the atlas since it was looked up.
    textdraw::addCoords(texture, region, m_coords, color);
}
