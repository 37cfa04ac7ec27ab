// The text editor's drawing from the rectangles of its last layout (placeholder,
// glyphs, selection, the blinking cursor), hit testing and vertical moves.
#include <algorithm>
#include <climits>

#include "core/clock.h"
#include "core/eventdispatcher.h"
#include "graphics/bitmapfont.h"
#include "graphics/coordsbuffer.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/texture.h"
#include "ui/uitextedit.h"

namespace {

// Paints the editor from the glyph rectangles its last layout left in m_glyphsCoords, and turns
// mouse points and up/down moves into text positions using the same rectangles. Drawing, hit
// testing and vertical moves each split the displayed text into lines and measure every line from
// its valid glyphs; lines with none get a computed place. A displayed position then goes back to a
// text position through m_displayToText, where an empty map means the two are equal. The results
// therefore fit only as long as the layout matches the current text.
constexpr int64_t CursorVisibleMs = 333;
// The phase runs from m_cursorTicks: up to 333 ms the cursor is drawn, from 334 to 665 ms it is
// not. At 666 ms the draw restarts the phase and still leaves the cursor out, so it returns on the
// next frame.
constexpr int64_t CursorPhaseMs = 665;

// Returns lines.size() when no line has glyphs, so callers must compare the result with the size
// before they index with it.
template<typename Lines>
size_t firstWithGlyphs(const Lines& lines)
{
    size_t k = 0;
    while (k < lines.size() && !lines[k].hasGlyphs)
        ++k;
    return k;
}

} // namespace

// Layers are painted back to front: the widget's own decoration, then text or placeholder,
// underline, selection and last the cursor. Without a font texture it stops after the decoration
// and leaves m_glyphsMustRecache set, so the rebuild still happens in the first draw that has a
// font.
void UITextEdit::drawSelf(DrawPoolType drawPane)
{
    if (drawPane != DrawPoolType::FOREGROUND)
        return;
    drawBackground(m_rect);
    drawBorder(m_rect);
    drawImage(m_rect);
    drawIcon(m_rect);

    if (!m_font || !m_font->getTexture())
        return;
    const std::shared_ptr<Texture>& texture = m_font->getTexture();
    // The flag is taken and cleared once per draw. Whatever changes the selection or the layout
    // has to raise it again, or the selection below is painted from the old cached rectangles.
    const bool mustRecache = m_glyphsMustRecache;
    m_glyphsMustRecache = false;

    if (AtlasRegion* region = g_drawPools.getAtlasRegion(*texture); region != m_fontAtlasRegion) {
        // Stored before the event is queued, so one change of region asks for one new layout and
        // not for another on every frame until the event has run.
        m_fontAtlasRegion = region;
        // The glyph rectangles are in font-sheet pixels (the pool maps them into the
        // atlas as it records them), so this frame draws right from the last layout.
        // The new layout may resize the editor, which only the logic thread does:
        // this may be a pool worker recording the interface.
        g_dispatcher.addEvent([widget = self()] {
            // The event runs later, and the widget may have been destroyed in between.
            if (!widget->isDestroyed())
                static_cast<UITextEdit&>(*widget).update(false, true);
        });
    }

    // The displayed text and the glyph rectangles can differ in length; taking the smaller keeps
    // every index below inside both.
    const int count = static_cast<int>(std::min(m_displayedText.size(), m_glyphsCoords.size()));
    if (count == 0 && !m_placeholder.empty() && m_placeholderColor.rgba() != 0 && m_placeholderFont)
        m_placeholderFont->drawText(m_placeholder, m_drawArea, m_placeholderColor, m_placeholderAlign);

    if (m_color.rgba() != 0) {
        size_t run = 0;
        for (int i = 0; i < count; ++i) {
            const GlyphCoords& g = m_glyphsCoords[static_cast<size_t>(i)];
            if (!g.dest.isValid() || !g.src.isValid())
                continue;
            // m_drawTextColors holds pairs of first displayed position and color, and must be
            // sorted by position because run only moves forward. With entries at 3 and 8, glyphs 0
            // to 2 take m_color, 3 to 7 the first entry's color, and glyphs from 8 on the
            // second's.
            while (run + 1 < m_drawTextColors.size() && m_drawTextColors[run + 1].first <= i)
                ++run;
            const Color& color =
                !m_drawTextColors.empty() && m_drawTextColors[run].first <= i ? m_drawTextColors[run].second : m_color;
            g_drawPools.addTexturedRect(g.dest, texture, g.src, color);
        }
    }

    if (m_textUnderlineCoordsBuffer && m_textUnderlineCoordsBuffer->getVertexCount() > 0)
        g_drawPools.addCoordsBuffer(m_textUnderlineCoordsBuffer, m_color);

    if (hasSelection()) {
        const int length = static_cast<int>(getText().size());
        int a = std::clamp(m_selectionStart, 0, length);
        int b = std::clamp(m_selectionEnd, 0, length);
        if (b < a)
            std::swap(a, b);
        // The selection is kept in text positions, the rectangles in displayed ones. Since b may
        // equal the text length, a filled map needs one entry more than the text has bytes.
        if (!m_textToDisplay.empty()) {
            a = m_textToDisplay[static_cast<size_t>(a)];
            b = m_textToDisplay[static_cast<size_t>(b)];
        }
        a = std::clamp(a, 0, count);
        b = std::clamp(b, 0, count);
        if (mustRecache) {
            m_selectedGlyphsCoords.clear();
            m_selectionRects.clear();
            const Size* sizes = m_font->getGlyphsSize();
            const Point* offsets = m_font->getGlyphsOffset();
            const int glyphHeight = m_font->getGlyphHeight();
            const int positions = static_cast<int>(m_glyphsPositions.size());
            const int displayed = static_cast<int>(m_displayedText.size());
            const Rect padding = getPaddingRect();
            for (int k = a; k < b; ++k) {
                const GlyphCoords& g = m_glyphsCoords[static_cast<size_t>(k)];
                if (g.dest.isValid())
                    m_selectedGlyphsCoords.push_back(g);
                // A glyph without a pen position can still be redrawn in the selection color but
                // gets no background.
                if (k >= positions)
                    continue;
                const auto glyph = static_cast<uint8_t>(m_displayedText[static_cast<size_t>(k)]);
                const Point& p = m_glyphsPositions[static_cast<size_t>(k)];
                const int sx = m_drawArea.left() + p.x + offsets[glyph].x - m_textVirtualOffset.x;
                int w = 0;
                const int next = k + 1;
                int diff = 0;
                // The background reaches to the left edge of the next glyph on the same line, so
                // neighbouring rectangles meet without gaps. With this glyph at x 10 and offset 1,
                // and the next at x 18 and offset 0, the width is 18 - 11 = 7.
                if (next < displayed && next < positions && m_glyphsPositions[static_cast<size_t>(next)].y == p.y) {
                    const auto nextGlyph = static_cast<uint8_t>(m_displayedText[static_cast<size_t>(next)]);
                    diff = (m_glyphsPositions[static_cast<size_t>(next)].x + offsets[nextGlyph].x) - (p.x + offsets[glyph].x);
                }
                if (diff != 0) {
                    w = diff;
                } else {
                    // With no next glyph on the line the width comes from the glyph itself. A
                    // quarter of the glyph height is kept for a newline, which makes a selected
                    // line break visible, and as the least width of a space: at height 16 both get
                    // 4 pixels. Other control characters get no width.
                    w = glyphHeight / 4;
                    if (glyph >= 32) {
                        int e = offsets[glyph].x + sizes[glyph].width();
                        if (g.dest.isValid())
                            e = std::max(e, g.dest.right() - sx);
                        if (!(glyph == ' ' && e < w))
                            w = e;
                    } else if (glyph != '\n') {
                        w = 0;
                    }
                }
                if (w <= 0)
                    continue;
                // The top leaves out the glyph's own vertical offset, so the background is equally
                // high for all glyphs of a line; the intersection cuts off what is scrolled out of
                // the padding area.
                const int top = m_drawArea.top() - m_textVirtualOffset.y + p.y;
                const Rect r = Rect(sx, top, w, glyphHeight).intersection(padding);
                if (r.isValid())
                    m_selectionRects.push_back(r);
            }
        }
        for (const Rect& r : m_selectionRects)
            g_drawPools.addFilledRect(r, m_selectionBackgroundColor);
        // The selected glyphs are painted a second time because the background just drawn covers
        // the first ones.
        for (const GlyphCoords& g : m_selectedGlyphsCoords)
            g_drawPools.addTexturedRect(g.dest, texture, g.src, m_selectionColor);
    }

    if (!isEnabled() || !m_cursorVisible || !m_cursorInRange || !isActive() || m_cursorPos < 0)
        return;
    const int64_t now = g_clock.millis();
    const int64_t elapsed = now - m_cursorTicks;
    if (elapsed > CursorPhaseMs) {
        m_cursorTicks = now;
        return;
    }
    if (elapsed > CursorVisibleMs)
        return;

    const int glyphHeight = m_font->getGlyphHeight();
    const int spacingY = m_font->getGlyphSpacing().height();
    const int pitch = glyphHeight + spacingY;
    const Point* offsets = m_font->getGlyphsOffset();
    // The cursor blinks on every frame of a focused field: its lines keep their room.
    std::vector<Line>& lines = m_cursorLines;
    // At least one line must come back even for empty text: the cursor of an empty field is placed
    // on it, and the last line is the fallback index below.
    splitLines(lines);
    for (Line& line : lines) {
        for (int u = line.start; u < line.end && u < count; ++u) {
            const Rect& d = m_glyphsCoords[static_cast<size_t>(u)].dest;
            if (!d.isValid())
                continue;
            const auto glyph = static_cast<uint8_t>(m_displayedText[static_cast<size_t>(u)]);
            // Taking the glyph's offset away gives the top of the line, so the cursor does not
            // jump in height between tall and low characters.
            const int top = d.top() - offsets[glyph].y;
            line.top = line.hasGlyphs ? std::min(line.top, top) : top;
            line.bottom = std::max(line.bottom, top + glyphHeight);
            line.left = std::min(line.left, d.left());
            line.right = std::max(line.right, d.right());
            line.hasGlyphs = true;
        }
    }
    const size_t firstGlyphLine = firstWithGlyphs(lines);
    for (size_t k = 0; k < lines.size(); ++k) {
        Line& line = lines[k];
        if (!line.hasGlyphs) {
            if (k < firstGlyphLine) {
                // Before the first line with glyphs (scrolled out above the area): as
                // many pitches above it as lines lie between.
                const size_t first = firstGlyphLine;
                if (first < lines.size()) {
                    line.bottom = lines[first].top - spacingY - static_cast<int>(first - k - 1) * pitch;
                    line.top = line.bottom - glyphHeight;
                } else {
                    // No line has a visible glyph, as in an empty field: every line is put at the
                    // top of the area.
                    line.top = m_drawArea.top();
                    line.bottom = line.top + glyphHeight;
                }
            } else {
                // Here k is at least 1, as a line with glyphs came before, and this loop has
                // already settled the extents of line k - 1.
                line.top = lines[k - 1].bottom + spacingY;
                line.bottom = line.top + glyphHeight;
            }
        }
        if (line.left == INT_MAX)
            line.left = m_rect.left() + m_padding.left;
        if (line.right == INT_MIN)
            line.right = line.left;
    }
    const int c = cursorDisplayPos(count);
    const Line& line = lines[static_cast<size_t>(lineOf(lines, c, static_cast<int>(lines.size()) - 1))];
    int x = line.left;
    if (line.hasGlyphs) {
        // The cursor stands at the left edge of the glyph it precedes. At the end of the text, or
        // before a character without a rectangle such as a line break, it takes the right edge of
        // the glyph before it; failing both, the left edge of the line.
        if (c < count && m_glyphsCoords[static_cast<size_t>(c)].dest.isValid())
            x = m_glyphsCoords[static_cast<size_t>(c)].dest.left();
        else if (c >= 1 && c - 1 < count && m_glyphsCoords[static_cast<size_t>(c - 1)].dest.isValid())
            x = m_glyphsCoords[static_cast<size_t>(c - 1)].dest.right();
    }
    // Both ends count as inside, so a cursor at either edge of the selection is drawn in the
    // selection color.
    const bool inSelection = hasSelection() && m_selectionStart <= m_cursorPos && m_cursorPos <= m_selectionEnd;
    g_drawPools.addFilledRect(Rect(x, line.top, 1, glyphHeight), inSelection ? m_selectionColor : m_color);
}

// Finds the line by y first and then the glyph by x. Points above the first line give 0 and points
// below the last give the text length, so a drag that leaves the text still has a position to
// select to.
int UITextEdit::getTextPos(const Point& point)
{
    const int displayed = static_cast<int>(m_displayedText.size());
    const int length = static_cast<int>(getText().size());
    if (displayed < 1 || !m_font)
        return 0;
    const int count = static_cast<int>(std::min(m_glyphsCoords.size(), m_displayedText.size()));
    const int glyphHeight = m_font->getGlyphHeight();
    const int spacingY = m_font->getGlyphSpacing().height();
    const int pitch = glyphHeight + spacingY;

    std::vector<Line> lines = splitLines();
    for (Line& line : lines) {
        for (int u = line.start; u < line.end && u < count; ++u) {
            const Rect& d = m_glyphsCoords[static_cast<size_t>(u)].dest;
            if (!d.isValid())
                continue;
            // Extents here are those of the glyph rectangles themselves, without the offset
            // correction the cursor uses, so lines may have gaps between them that the search
            // below must handle.
            line.top = line.hasGlyphs ? std::min(line.top, d.top()) : d.top();
            line.bottom = std::max(line.bottom, d.bottom());
            line.left = std::min(line.left, d.left());
            line.right = std::max(line.right, d.right());
            line.hasGlyphs = true;
        }
    }
    const size_t firstGlyphLine = firstWithGlyphs(lines);
    for (size_t k = 0; k < lines.size(); ++k) {
        Line& line = lines[k];
        if (line.hasGlyphs)
            continue;
        if (k < firstGlyphLine) {
            // Before the first line with glyphs (scrolled out above the area): as many
            // pitches above it as lines lie between, so that they never overlap it.
            const size_t first = firstGlyphLine;
            if (first < lines.size()) {
                line.bottom = lines[first].top - spacingY - static_cast<int>(first - k - 1) * pitch;
                line.top = line.bottom - glyphHeight;
            } else {
                line.top = m_drawArea.top() - m_textVirtualOffset.y;
                line.bottom = line.top + glyphHeight;
            }
        } else {
            int p = lines[k - 1].bottom;
            if (p < 1)
                p = static_cast<int>(k - 1) * pitch + m_drawArea.top() - m_textVirtualOffset.y;
            line.top = p + spacingY;
            line.bottom = p + pitch;
        }
        line.left = line.right = m_drawArea.left();
    }

    int index;
    if (point.y < lines.front().top)
        return 0;
    if (point.y > lines.back().bottom)
        return length;
    index = static_cast<int>(lines.size()) - 1;
    for (size_t k = 0; k < lines.size(); ++k) {
        if (point.y >= lines[k].top && point.y <= lines[k].bottom) {
            index = static_cast<int>(k);
            break;
        }
        if (k + 1 < lines.size() && point.y > lines[k].bottom && point.y < lines[k + 1].top) {
            // A point in the gap goes to the nearer line, and a tie to the upper one: between
            // bottom 20 and top 26, y 23 picks the upper line and y 24 the lower.
            index = point.y - lines[k].bottom <= lines[k + 1].top - point.y ? static_cast<int>(k) : static_cast<int>(k + 1);
            break;
        }
    }
    const Line& line = lines[static_cast<size_t>(index)];

    if (!line.hasGlyphs || point.x <= line.left)
        return toText(line.start);
    if (point.x >= line.right) {
        if (line.end >= displayed)
            return length;
        // Finds the last text position in the range that is still displayed on this line; the
        // break relies on the map never decreasing. With line.end 5 and positions 3 to 6 displayed
        // at 3, 4, 5 and 7, the answer is 5.
        auto largestNotPassing = [&](int from, int to) {
            if (m_textToDisplay.empty())
                return to;
            int r = from;
            for (int k = from; k <= to && k < static_cast<int>(m_textToDisplay.size()); ++k) {
                if (m_textToDisplay[static_cast<size_t>(k)] > line.end)
                    break;
                r = k;
            }
            return r;
        };
        if (m_displayedText[static_cast<size_t>(line.end)] == '\n' && !m_displayToText.empty()) {
            const int a = toText(line.end);
            const int b = toText(std::max(line.end - 1, line.start));
            if (b < a)
                return std::clamp(largestNotPassing(b, a), 0, length);
        }
        const int s = toText(line.start);
        const int t = m_displayToText.empty() ? length : toText(line.end);
        return std::clamp(largestNotPassing(s, t), 0, length);
    }
    int found = -1, lastValid = line.start;
    for (int u = line.start; u < line.end && u < count; ++u) {
        const Rect& d = m_glyphsCoords[static_cast<size_t>(u)].dest;
        if (!d.isValid())
            continue;
        lastValid = u;
        // A click anywhere on a glyph gives the position before it, even on its right half. With
        // right edges 10, 20 and 30, x 12 picks the second glyph and x 20 the third.
        if (d.right() > point.x) {
            found = u;
            break;
        }
    }
    return toText(found >= 0 ? found : lastValid);
}

// Keeps the horizontal target in m_cursorColumnX across moves: a negative value means none is set,
// and it is then taken from the cursor's present place. This method does not clear it, so moving
// through a short line does not lose the column.
void UITextEdit::moveCursorVertically(bool up)
{
    if (!m_font)
        return;
    const int count = static_cast<int>(std::min(m_glyphsCoords.size(), m_displayedText.size()));
    const int length = static_cast<int>(getText().size());
    const int c = cursorDisplayPos(count);
    if (m_cursorColumnX < 0) {
        if (c < count && m_glyphsCoords[static_cast<size_t>(c)].dest.isValid())
            m_cursorColumnX = m_glyphsCoords[static_cast<size_t>(c)].dest.left();
        else if (c >= 1 && c - 1 < count && m_glyphsCoords[static_cast<size_t>(c - 1)].dest.isValid())
            m_cursorColumnX = m_glyphsCoords[static_cast<size_t>(c - 1)].dest.right();
        else
            m_cursorColumnX = m_rect.left() + m_padding.left;
    }
    const int pitch = m_font->getGlyphHeight() + m_font->getGlyphSpacing().height();
    std::vector<Line> lines = splitLines();
    for (size_t k = 0; k < lines.size(); ++k) {
        Line& line = lines[k];
        for (int u = line.start; u < line.end && u < count; ++u) {
            const Rect& d = m_glyphsCoords[static_cast<size_t>(u)].dest;
            if (!d.isValid())
                continue;
            line.top = line.hasGlyphs ? std::min(line.top, d.top()) : d.top();
            line.left = std::min(line.left, d.left());
            line.right = std::max(line.right, d.right());
            line.hasGlyphs = true;
        }
        if (!line.hasGlyphs) {
            line.top = static_cast<int>(k) * pitch + m_drawArea.top() - m_textVirtualOffset.y;
            // A line without glyphs offers one stop only, which leads to its start.
            line.left = line.right = m_drawArea.left();
        }
    }
    const int current = lineOf(lines, c, 0);
    const int target = up ? current - 1 : current + 1;
    int newPos;
    if (target < 0) {
        newPos = 0;
    } else if (target >= static_cast<int>(lines.size())) {
        newPos = length;
    } else {
        const Line& line = lines[static_cast<size_t>(target)];
        // Stop 0 is the line's left edge and each further stop the right edge of a visible glyph,
        // so a stop's index tells how many glyphs lie before it. With stops 10, 18, 26, 34 and
        // column 20, stop 1 is nearest and the cursor goes one glyph into the line.
        std::vector<int> stops{line.left};
        for (int u = line.start; u < line.end && u < count; ++u)
            if (m_glyphsCoords[static_cast<size_t>(u)].dest.isValid())
                stops.push_back(m_glyphsCoords[static_cast<size_t>(u)].dest.right());
        const int n = static_cast<int>(stops.size());
        int index = std::max(n - 2, 0);
        if (m_cursorColumnX < stops.back()) {
            int best = 0;
            for (int k = 0; k < n; ++k) {
                if (std::abs(stops[static_cast<size_t>(k)] - m_cursorColumnX) <
                    std::abs(stops[static_cast<size_t>(best)] - m_cursorColumnX))
                    best = k;
                if (stops[static_cast<size_t>(k)] > m_cursorColumnX)
                    break;
            }
            if (best < n - 1)
                index = best;
        }
        int display = std::clamp(line.start + index, 0, count);
        newPos = std::clamp(m_displayToText.empty() ? display : toText(display), 0, length);
    }
    if (newPos != m_cursorPos) {
        m_cursorPos = newPos;
        update(true);
    }
}
