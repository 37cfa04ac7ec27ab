// The text editor's layout: glyph rectangles clipped to the padding rectangle,
// auto-resize, scrolling the cursor into view and "onTextAreaUpdate" on change.
#include <algorithm>
#include <climits>

#include "graphics/bitmapfont.h"
#include "graphics/drawpoolmanager.h"
#include "ui/uitextedit.h"
#include "ui/uitextresizebound.h"

std::vector<UITextEdit::Line> UITextEdit::splitLines() const
{
    std::vector<Line> lines;
    splitLines(lines);
    return lines;
}

void UITextEdit::splitLines(std::vector<Line>& lines) const
{
    lines.clear();
    const int length = static_cast<int>(m_displayedText.size());
    int start = 0;
    for (;;) {
        const size_t found = m_displayedText.find('\n', static_cast<size_t>(start));
        const int end = found == std::string::npos ? length : static_cast<int>(found);
        lines.push_back({start, end, INT_MIN, INT_MIN, INT_MAX, INT_MIN, false});
        if (found == std::string::npos)
            break;
        start = end + 1;
    }
}

int UITextEdit::lineOf(const std::vector<Line>& lines, int c, int fallback)
{
    for (size_t k = 0; k < lines.size(); ++k)
        if (lines[k].start <= c && c <= lines[k].end)
            return static_cast<int>(k);
    return fallback;
}

// Turns the text cursor into a position in the displayed text. Without a map the two are equal;
// with one, a cursor past its end takes the last entry. The final clamp admits count itself, the
// place after the last glyph.
int UITextEdit::cursorDisplayPos(int count) const
{
    const int length = static_cast<int>(getText().size());
    int c = std::clamp(m_cursorPos, 0, length);
    if (!m_textToDisplay.empty())
        c = m_textToDisplay[std::min(static_cast<size_t>(c), m_textToDisplay.size() - 1)];
    return std::clamp(c, 0, count);
}

// The reverse of cursorDisplayPos(): a display position out of range is pulled to the nearest map
// entry, and the mapped value is clamped again in case it lies beyond the current text.
int UITextEdit::toText(int displayPos) const
{
    const int length = static_cast<int>(getText().size());
    if (m_displayToText.empty())
        return std::clamp(displayPos, 0, length);
    const int index = std::clamp(displayPos, 0, static_cast<int>(m_displayToText.size()) - 1);
    return std::clamp(m_displayToText[static_cast<size_t>(index)], 0, length);
}

void UITextEdit::onGeometryChange(const Rect& oldRect, const Rect& newRect)
{
    // The layout is redone first, so the base class's handling finds updated glyph rectangles.
    update(true);
    UIWidget::onGeometryChange(oldRect, newRect);
}

void UITextEdit::update(bool focusCursor, bool silent)
{
    const bool hAuto = hasFlag(FlagTextHorizontalAutoResize);
    const bool vAuto = hasFlag(FlagTextVerticalAutoResize);
    // An editor sized to its text gets its size here even when it has none: an
    // empty text leaves it no width, and its layout (area, cursor) goes on at that
    // size. Any other editor without a rect waits for one.
    if (!m_rect.isValid() && !hAuto && !vAuto)
        return;
    m_glyphsMustRecache = true;
    // Read before the resize and scroll steps below, and compared near the end to decide whether
    // onTextAreaUpdate is called.
    const Point oldOffset = m_textVirtualOffset;
    const Size oldVirtualSize = m_textVirtualSize;
    const Size oldTotalSize = m_textTotalSize;

    m_drawText = m_displayedText;
    const int n = static_cast<int>(m_drawText.size());
    if (!m_font)
        return;
    Size textSize;
    m_font->layoutGlyphs(m_drawText, m_textAlign, m_glyphsPositions, &textSize);

    if (hAuto || vAuto) {
        textSize = Size(textSize.width() + m_padding.left + m_padding.right + m_textOffset.x,
                        textSize.height() + m_padding.top + m_padding.bottom + m_textOffset.y);
        // With wrapping on, a positive width stays and just the height can follow the text. A side
        // of zero or less is taken from the text in either mode: a 200 x 0 editor that wraps, with
        // text of 180 x 42, becomes 200 x 42.
        const int width = m_rect.width() <= 0 || (hAuto && !isTextWrap()) ? textSize.width() : m_rect.width();
        const int height = m_rect.height() <= 0 || vAuto ? textSize.height() : m_rect.height();
        // A geometry handler that keeps changing the text would resize it for ever.
        if (Size(width, height) == m_rect.size() || UITextResizeBound::mayResize(*this, Size(width, height)))
            resize(width, height);
    }

    // Grows but never shrinks, so entries past n remain after a shorter text; m_filledGlyphs is
    // what gets their old rectangles emptied.
    if (static_cast<int>(m_glyphsCoords.size()) < n)
        m_glyphsCoords.resize(static_cast<size_t>(n), GlyphCoords{Rect(), Rect()});

    const int innerWidth = m_rect.width() - m_padding.left - m_padding.right;
    const int innerHeight = m_rect.height() - m_padding.top - m_padding.bottom;
    // Text that fits needs no scrolling, so an offset left over from a longer text is dropped, on
    // each axis separately.
    if (innerWidth >= textSize.width())
        m_textVirtualOffset.x = 0;
    if (innerHeight >= textSize.height())
        m_textVirtualOffset.y = 0;

    m_cursorInRange = false;
    const int glyphHeight = m_font->getGlyphHeight();
    const int spacingY = m_font->getGlyphSpacing().height();
    const Size* sizes = m_font->getGlyphsSize();
    const Point* offsets = m_font->getGlyphsOffset();
    const Rect* sources = m_font->getGlyphsTextureCoords();
    // Upper bound for indexing both m_glyphsPositions and m_drawText, which need not have the same
    // length.
    const int positions = static_cast<int>(std::min(m_glyphsPositions.size(), static_cast<size_t>(n)));

    // Only the cursor's line is needed: its extents, and for a line without glyphs
    // those of the lines back to the nearest one with glyphs.
    std::vector<Line> lines = splitLines();
    // Joins the boxes of a line's printable glyphs. Edges are inclusive, so y = 0 with height 14
    // gives bottom 13. The first glyph assigns top outright, because min() against its INT_MIN
    // start value would never rise.
    auto measure = [&](Line& line) {
        for (int u = line.start; u < line.end && u < positions; ++u) {
            const auto glyph = static_cast<uint8_t>(m_drawText[static_cast<size_t>(u)]);
            if (glyph < 32)
                continue;
            const Point& p = m_glyphsPositions[static_cast<size_t>(u)];
            line.top = line.hasGlyphs ? std::min(line.top, p.y) : p.y;
            line.bottom = std::max(line.bottom, p.y + sizes[glyph].height() - 1);
            line.left = std::min(line.left, p.x);
            line.right = std::max(line.right, p.x + sizes[glyph].width() - 1);
            line.hasGlyphs = true;
        }
    };
    const int c = cursorDisplayPos(static_cast<int>(m_glyphsPositions.size()));
    const int cursorIndex = lineOf(lines, c, static_cast<int>(lines.size()) - 1);
    int first = cursorIndex;
    for (;; --first) {
        measure(lines[static_cast<size_t>(first)]);
        if (lines[static_cast<size_t>(first)].hasGlyphs || first == 0)
            break;
    }
    // Runs downwards because an empty line is placed under the one before it. After a bottom of
    // 13, with spacing 2 and glyph height 14, the first empty line has top 15 and bottom 29, the
    // next top 31. Its left edge becomes 0, where the cursor then stands.
    for (int k = first; k <= cursorIndex; ++k) {
        Line& line = lines[static_cast<size_t>(k)];
        if (line.hasGlyphs)
            continue;
        line.top = k == 0 ? 0 : lines[static_cast<size_t>(k - 1)].bottom + spacingY;
        line.bottom = line.top + glyphHeight;
        if (line.left == INT_MAX)
            line.left = 0;
        if (line.right == INT_MIN)
            line.right = line.left;
    }

    const Line& cursorLine = lines[static_cast<size_t>(cursorIndex)];
    int x = cursorLine.left;
    if (cursorLine.hasGlyphs) {
        auto printable = [&](int k) { return static_cast<uint8_t>(m_drawText[static_cast<size_t>(k)]) >= 32; };
        auto after = [&](int k) {
            const auto glyph = static_cast<uint8_t>(m_drawText[static_cast<size_t>(k)]);
            return m_glyphsPositions[static_cast<size_t>(k)].x + sizes[glyph].width();
        };
        // The cursor stands at the left edge of the glyph it precedes. On a break there is none to
        // use, so it goes to the right edge of the nearest printable glyph before it: in "ab\ncd"
        // at c = 2, the end of b.
        if (c < positions) {
            const int at = c < 1 ? 0 : c;
            if (printable(at)) {
                x = m_glyphsPositions[static_cast<size_t>(at)].x;
            } else {
                for (int k = c - 1; k >= cursorLine.start; --k)
                    if (printable(k)) {
                        x = after(k);
                        break;
                    }
            }
        } else {
            for (int k = positions - 1; k >= cursorLine.start; --k)
                if (printable(k)) {
                    x = after(k);
                    break;
                }
        }
    }

    Point& offset = m_textVirtualOffset;
    if (focusCursor && m_autoScroll) {
        if (cursorLine.top - offset.y < 0) {
            offset.y = std::max(cursorLine.top, 0);
        } else {
            const int overflow = cursorLine.top + glyphHeight - offset.y - m_rect.height();
            if (overflow > 0)
                offset.y += overflow;
        }
        if (x - offset.x < 0) {
            offset.x = std::max(x, 0);
        } else {
            // Scrolls by no more than the overflow. In an editor 100 wide with padding 4 on both
            // sides, the last visible x is 91, so x = 95 at offset 0 moves the offset to 4.
            const int overflow = x - offset.x - (m_rect.width() - 1 - m_padding.left - m_padding.right);
            if (overflow > 0)
                offset.x += overflow;
        }
        m_cursorInRange = true;
    } else {
        m_cursorInRange = offset.x <= x && x <= offset.x + m_rect.width() - 1 - m_padding.left - m_padding.right &&
                          cursorLine.top + glyphHeight - 1 >= offset.y &&
                          cursorLine.top <= offset.y + m_rect.height() - 1;
    }

    const Rect area = Rect::fromCorners(m_rect.left() + m_padding.left, m_rect.top() + m_padding.top,
                                        m_rect.right() - m_padding.right, m_rect.bottom() - m_padding.bottom);
    m_drawArea = area;
    m_textVirtualSize = area.size();
    // Never smaller than the visible area, so the scrollable distance, total minus visible, cannot
    // be negative.
    m_textTotalSize = Size(std::max(textSize.width(), area.width()), std::max(textSize.height(), area.height()));
    const bool changed = offset != oldOffset || m_textVirtualSize != oldVirtualSize || m_textTotalSize != oldTotalSize;

    // Alignment moves the text block as a whole: with an area 100 wide and text 60 wide, right
    // alignment shifts by 40 and centring by 20. Text larger than the area gives a negative shift.
    int shiftX = 0, shiftY = 0;
    if (m_textAlign & Fw::AlignBottom)
        shiftY = area.height() - textSize.height();
    else if (m_textAlign & Fw::AlignVerticalCenter)
        shiftY = (area.height() - textSize.height()) / 2;
    if (m_textAlign & Fw::AlignRight)
        shiftX = area.width() - textSize.width();
    else if (m_textAlign & Fw::AlignHorizontalCenter)
        shiftX = (area.width() - textSize.width()) / 2;
    m_drawArea = Rect::fromCorners(area.left() + shiftX, area.top() + shiftY, area.right() + shiftX, area.bottom() + shiftY);

    // Only the entries the last layout filled can be valid: invalidate those.
    for (const int u : m_filledGlyphs) {
        if (static_cast<size_t>(u) < m_glyphsCoords.size()) {
            // Keeps the corner but puts right and bottom one before left and top, which makes the
            // rectangle empty unless the glyph is placed again below.
            Rect& dest = m_glyphsCoords[static_cast<size_t>(u)].dest;
            dest = Rect::fromCorners(dest.left(), dest.top(), dest.left() - 1, dest.top() - 1);
        }
    }
    m_filledGlyphs.clear();
    for (const Line& line : lines) {
        // A line wholly above the visible window is skipped by its first glyph; pen
        // lines only move down, so the first line below the window ends the walk.
        int u = line.start;
        while (u < line.end && u < positions && static_cast<uint8_t>(m_drawText[static_cast<size_t>(u)]) < 32)
            ++u;
        if (u >= line.end || u >= positions)
            continue;
        const int penY = m_glyphsPositions[static_cast<size_t>(u)].y + shiftY;
        // A rough test with a margin of two glyph heights; lines near the edge go on to the exact
        // test per glyph. With height 14 and offset 100, a pen at 71 is skipped and one at 72 is
        // not.
        if (penY + 2 * glyphHeight < offset.y)
            continue;
        if (area.top() + penY - offset.y > area.bottom() + glyphHeight)
            break;
        for (; u < line.end && u < positions; ++u) {
            const auto glyph = static_cast<uint8_t>(m_drawText[static_cast<size_t>(u)]);
            if (glyph < 32)
                continue;
            const Point& p = m_glyphsPositions[static_cast<size_t>(u)];
            const int bx1 = p.x + offsets[glyph].x + shiftX;
            const int by1 = p.y + offsets[glyph].y + shiftY;
            const int bx2 = bx1 + sizes[glyph].width() - 1;
            const int by2 = by1 + sizes[glyph].height() - 1;
            if (by2 < offset.y || bx2 < offset.x)
                continue;
            Rect src = sources[glyph];
            // The source loses as many pixels as the destination, so the glyph is cropped and not
            // squeezed: with offset.x = 10 and bx1 = 6, the source's left edge moves by 4 and the
            // destination starts at area.left().
            if (bx1 < offset.x)
                src.setLeft(src.left() + offset.x - bx1);
            if (by1 < offset.y)
                src.setTop(src.top() + offset.y - by1);
            Rect dest = Rect::fromCorners(area.left() + std::max(bx1, offset.x) - offset.x,
                                          area.top() + std::max(by1, offset.y) - offset.y, area.left() + bx2 - offset.x,
                                          area.top() + by2 - offset.y);
            if (dest.right() < area.left() || dest.left() > area.right() || dest.bottom() < area.top() ||
                dest.top() > area.bottom())
                continue;
            if (dest.bottom() > area.bottom()) {
                src.setBottom(src.bottom() - (dest.bottom() - area.bottom()));
                dest.setBottom(area.bottom());
            }
            if (dest.right() > area.right()) {
                src.setRight(src.right() - (dest.right() - area.right()));
                dest.setRight(area.right());
            }
            m_glyphsCoords[static_cast<size_t>(u)] = {dest, src};
            m_filledGlyphs.push_back(u);
        }
    }

    if (m_eventListeners != EventNone) {
        std::vector<Rect> rects;
        rects.reserve(m_glyphsCoords.size());
        // Empty rectangles go in too, so an index in rects stays the glyph's index in the
        // displayed text.
        for (const GlyphCoords& g : m_glyphsCoords)
            rects.push_back(g.dest);
        buildTextEventAreas(rects);
    }

    // Called once offset, sizes and glyph rectangles are stored, so a handler that reads the
    // editor sees the values it is passed.
    if (!silent && changed)
        onTextAreaUpdate(m_textVirtualOffset, m_textVirtualSize, m_textTotalSize);
    g_drawPools.repaint(DrawPoolType::FOREGROUND);
}
