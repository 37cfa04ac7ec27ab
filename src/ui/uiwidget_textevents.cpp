// Coloured text ("{text, colour}") and clickable text events
// ("[text-event]text[/text-event]"): the markup scanners, the colour runs, the
// events' offsets in the final text, their hit areas line by line with a dashed
// underline, and the text listeners.
//
// The scanners walk the text once with positions that only move forward: long
// texts cost linear time and no stack.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/stdext/cast.h"
#include "graphics/bitmapfont.h"
#include "graphics/coordsbuffer.h"
#include "script/luacallouts.h"
#include "ui/uiwidget.h"
#include "ui/uiwidgetmarkup.h"

namespace uimarkup {

namespace {
// The markers are matched byte for byte, so a marker in capitals stays plain text.
constexpr std::string_view OpenEvent = "[text-event]";
constexpr std::string_view CloseEvent = "[/text-event]";

// A line terminator of the pattern's "." at byte i: LF, CR, U+2028, U+2029.
size_t terminatorLength(std::string_view text, size_t i)
{
    // Plain char may be signed, and then the comparison with 0xE2 below would fail without this
    // cast.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n' || c == '\r')
        return 1;
    // U+2028 and U+2029 are three bytes in UTF-8, E2 80 A8 and E2 80 A9. A sequence cut off by the
    // end of the text counts as no terminator.
    if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9))
        return 3;
    return 0;
}
} // namespace

// Works through the text one closing brace at a time and yields at most one match per segment. In
// "a{hi, red}b" the brace opens at 1, the comma is at 4 and the closing brace at 9, which gives
// begin 1, end 10, text "hi" and colour "red". The end is one past the brace, so callers can go on
// from it directly.
std::vector<ColorMatch> findColorMatches(std::string_view text)
{
    std::vector<ColorMatch> matches;
    const size_t npos = std::string_view::npos;
    const size_t n = text.size();
    size_t pos = 0;
    while (pos < n) {
        // Every opening brace before the next closing one ends at that same brace,
        // so one segment decides them all: the first opening brace p matches when
        // the greedy first group can end at a comma c with p + 1 < c.
        size_t open = npos;
        size_t lastComma = npos;
        size_t comma = npos; // the comma before lastComma
        size_t q = pos;
        for (; q < n && text[q] != '}'; ++q) {
            // Later opening braces of the segment become part of the text: "{a{b,red}" yields the
            // text "a{b".
            if (text[q] == '{' && open == npos)
                open = q;
            else if (text[q] == ',' && open != npos) {
                // Two commas are remembered because the last one may stand right before the
                // closing brace. In "{a,b,}" the comma at 4 leaves no colour, so the one at 2 is
                // used and the colour is "b,".
                comma = lastComma;
                lastComma = q;
            }
        }
        if (q == n)
            break; // no closing brace left
        size_t c = lastComma;
        if (c != npos && c == q - 1)
            c = comma; // the colour needs at least one character
        // The text needs at least one character too, so "{,red}" is no match and stays in the text
        // as written.
        if (open != npos && c != npos && c > open + 1) {
            size_t colorStart = c + 1;
            // Spaces before the colour are skipped, but the last character before the brace is
            // kept even if it is a space, so the colour is not empty.
            while (colorStart + 1 < q && text[colorStart] == ' ')
                ++colorStart;
            matches.push_back({open, q + 1, std::string(text.substr(open + 1, c - open - 1)),
                               std::string(text.substr(colorStart, q - colorStart))});
        }
        // The scan resumes after the brace whether or not the segment matched, so no byte is
        // visited by two segments.
        pos = q + 1;
    }
    return matches;
}

// Pairs an opening marker with the nearest closing marker after it, provided no line terminator
// lies between them. Matches come out in text order and do not overlap. Their inner text is raw:
// it may still start with the \x01 flag or hold a second opening marker.
std::vector<EventMatch> findEventMatches(std::string_view text)
{
    std::vector<EventMatch> matches;
    // The first closing marker and the first line terminator at or after the
    // search point; both only move forward.
    size_t close = 0;
    bool haveClose = false;
    size_t terminator = 0;
    bool haveTerminator = false;
    size_t p = text.find(OpenEvent);
    while (p != std::string_view::npos) {
        const size_t inner = p + OpenEvent.size();
        // The remembered closing marker is searched again only when it lies before the current
        // inner text. One that is still ahead serves several opening markers in turn, which keeps
        // the scan linear.
        if (!haveClose || (close != std::string_view::npos && close < inner)) {
            close = text.find(CloseEvent, inner);
            haveClose = true;
        }
        // With no closing marker from here on, the later opening markers cannot match either.
        if (close == std::string_view::npos)
            break;
        // A terminator of npos is kept for good: none was found up to the end of the text, so a
        // later start finds none either.
        if (!haveTerminator || (terminator != std::string_view::npos && terminator < inner)) {
            terminator = std::string_view::npos;
            for (size_t i = inner; i < text.size(); ++i) {
                if (terminatorLength(text, i)) {
                    terminator = i;
                    break;
                }
            }
            haveTerminator = true;
        }
        // A line break comes first, so this opening marker fails and the next one is tried against
        // the same closing marker. In "[text-event]a\n[text-event]b[/text-event]" only the second
        // opening marker matches, with "b" inside.
        if (terminator != std::string_view::npos && terminator < close) {
            p = text.find(OpenEvent, p + 1);
            continue;
        }
        matches.push_back({p, close + CloseEvent.size(), std::string(text.substr(inner, close - inner))});
        p = text.find(OpenEvent, close + CloseEvent.size());
    }
    return matches;
}

// Drops paired markers and keeps what they enclose. Unlike findEventMatches it ignores line
// terminators, so a pair around "a\nb" loses its markers although it gives no event.
std::string removeEventMarkers(std::string_view piece)
{
    std::string out;
    out.reserve(piece.size());
    size_t pos = 0;
    for (;;) {
        const size_t open = piece.find(OpenEvent, pos);
        if (open == std::string_view::npos)
            break;
        const size_t close = piece.find(CloseEvent, open + OpenEvent.size());
        if (close == std::string_view::npos)
            break;
        out.append(piece.substr(pos, open - pos));
        std::string_view inner = piece.substr(open + OpenEvent.size(), close - open - OpenEvent.size());
        // A leading \x01 asks for no underline and is not part of the visible text. Only one such
        // byte is removed, just as the event builders do, or the offsets would drift.
        if (!inner.empty() && inner.front() == '\x01')
            inner.remove_prefix(1);
        out.append(inner);
        pos = close + CloseEvent.size();
    }
    // The rest is copied as it stands, including an opening marker that has no partner.
    out.append(piece.substr(pos));
    return out;
}

// Maps byte positions of the original text to positions in the wrapped text, where line breaks and
// hyphens may have been inserted and spaces dropped. For "abcd" drawn as "ab-\ncd" the map is 0,
// 1, 4, 5, 6. The additional last entry lets an exclusive end be looked up as well.
std::vector<size_t> buildPositionMap(std::string_view text, std::string_view drawn)
{
    // Positions the walk does not reach point to the end of the drawn text.
    std::vector<size_t> map(text.size() + 1, drawn.size());
    size_t i = 0;
    size_t j = 0;
    while (j < text.size() && i < drawn.size()) {
        // Written again while i moves past inserted characters, so the last write wins and the
        // entry points at the character itself, not at the break before it.
        map[j] = i;
        if (text[j] == drawn[i]) {
            ++i;
            ++j;
        } else if (drawn[i] == '\n' || drawn[i] == '-') {
            ++i;
        } else if (text[j] == ' ') {
            ++j;
        } else {
            // Neither an insertion nor a dropped space explains the difference, so the two
            // characters are taken as counterparts and both sides advance.
            ++i;
            ++j;
        }
    }
    map[text.size()] = drawn.size();
    return map;
}

} // namespace uimarkup

// ---- coloured text ----

namespace {
// The events of one piece at an offset of the final text; the piece without its
// markers is appended to out.
void extractEvents(std::string_view piece, std::string& out, std::vector<TextEvent>& events)
{
    // Text collected from earlier pieces shifts this piece's events, so their offsets count from
    // the start of the final text.
    const size_t offset = out.size();
    if (piece.find("[text-event]") == std::string_view::npos) {
        out.append(piece);
        return;
    }
    size_t resultBefore = 0; // length of the piece's result before the current match
    size_t from = 0;
    for (const auto& match : uimarkup::findEventMatches(piece)) {
        // The gap since the previous match is measured after its own markers are removed. For
        // "x[text-event]go[/text-event]y" at offset 5 the event covers 6 to 8, end excluded, and
        // "xgoy" is appended.
        resultBefore += uimarkup::removeEventMarkers(piece.substr(from, match.begin - from)).size();
        std::string eventText = match.inner;
        const bool noUnderline = !eventText.empty() && eventText.front() == '\x01';
        if (noUnderline)
            eventText.erase(0, 1);
        const size_t start = offset + resultBefore;
        events.push_back({eventText, start, start + eventText.size(), noUnderline});
        resultBefore += eventText.size();
        from = match.end;
    }
    out.append(uimarkup::removeEventMarkers(piece));
}
} // namespace

// Splits the text into colour runs, gathers the events of each run and stores the plain text. A
// run records only where it starts and lasts until the next one: "a{hi, red}b" becomes "ahib" with
// runs starting at 0, 1 and 3.
void UIWidget::setColoredText(const std::string& coloredText, bool dontFireLuaEvent)
{
    m_textColors.clear();
    m_drawTextColors.clear();
    m_colorCoordsBuffer.clear();
    m_textCoordsBuffer->clear();
    m_textEvents.clear();

    // The view ends at the first zero byte, even if the string goes on after it.
    const std::string_view rest(coloredText.c_str(), std::strlen(coloredText.c_str()));
    const Color defaultColor = m_color;
    m_coloredTextDefaultColor = defaultColor;
    m_textColors.reserve(rest.size() / 20 + 5);

    std::string out;
    size_t from = 0;
    for (const auto& match : uimarkup::findColorMatches(rest)) {
        // Two coloured parts side by side have no text between them, and then no empty default run
        // is added.
        if (match.begin > from) {
            // The start is taken before extractEvents appends the piece, so it is a position in
            // the text without markers.
            m_textColors.emplace_back(static_cast<int>(out.size()), defaultColor);
            extractEvents(rest.substr(from, match.begin - from), out, m_textEvents);
        }
        Color color;
        // A colour that cannot be parsed gives a default-constructed Color, and the braces are
        // removed all the same.
        if (!stdext::try_cast(match.color, color))
            color = Color();
        m_textColors.emplace_back(static_cast<int>(out.size()), color);
        extractEvents(match.text, out, m_textEvents);
        from = match.end;
    }
    if (from < rest.size()) {
        m_textColors.emplace_back(static_cast<int>(out.size()), defaultColor);
        extractEvents(rest.substr(from), out, m_textEvents);
    }

    if (hasFlag(FlagTextUpperCase)) {
        // Only ASCII letters change and the length stays the same, so the offsets of runs and
        // events remain valid. The event texts were copied earlier and keep their case.
        for (char& c : out)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
    }
    std::string oldText = std::exchange(m_text, std::move(out));
    noteLayoutChange();
    updateTextNaturalSize();
    updateText();
    // Called last, so a handler finds the new text and its measurements in place.
    if (!dontFireLuaEvent)
        onTextChange(m_text, oldText);
}

// Takes the event markup out of m_text itself and rebuilds the events from it. The text must still
// contain its markers, because the old events are cleared first. Markers that form no match remain
// in the text.
void UIWidget::parseTextEvents()
{
    const std::string rest = std::move(m_text);
    m_text.clear();
    noteLayoutChange();
    m_textEvents.clear();
    size_t from = 0;
    for (const auto& match : uimarkup::findEventMatches(rest)) {
        m_text.append(rest, from, match.begin - from);
        std::string eventText = match.inner;
        const bool noUnderline = !eventText.empty() && eventText.front() == '\x01';
        if (noUnderline)
            eventText.erase(0, 1);
        const size_t start = m_text.size();
        m_textEvents.push_back({eventText, start, start + eventText.size(), noUnderline});
        m_text.append(eventText);
        from = match.end;
    }
    m_text.append(rest, from, std::string::npos);
}

// ---- hit areas ----

Size UIWidget::textAutoSize() const
{
    // As the text's own auto-size sets it, with the font scale.
    const float scale = std::max(m_fontScale, 1.0f);
    // Truncates toward zero: 15 at scale 1.5 gives 22. A scale below 1 counts as 1 here.
    const auto scaled = [scale](int length) {
        return static_cast<int>(std::trunc(static_cast<float>(length) * scale));
    };
    int width = m_rect.width();
    // Wrapped text takes its line width from the widget, so a width already set is kept even with
    // horizontal auto-resize.
    if (width <= 0 || (hasFlag(FlagTextHorizontalAutoResize) && !isTextWrap()))
        width = scaled(m_textSize.width() + m_padding.left + m_padding.right + m_textOffset.x);
    int height = m_rect.height();
    if (height <= 0 || hasFlag(FlagTextVerticalAutoResize))
        height = scaled(m_textSize.height() + m_padding.top + m_padding.bottom + m_textOffset.y);
    return Size(width, height);
}

// Lays out the drawn text, aligns and clips its glyphs to the padding box, and hands the screen
// rectangles to buildTextEventAreas. Without a valid rectangle or a font it returns early and the
// previous areas stay.
void UIWidget::updateTextHitAreas()
{
    if (!m_rect.isValid() || !m_font)
        return;
    std::vector<Point> positions;
    Size textSize;
    m_font->layoutGlyphs(m_drawText, m_textAlign, positions, &textSize);
    // One entry per byte of the drawn text, so events can index it by position. Skipped glyphs
    // keep their default rectangle.
    m_glyphsRects.assign(m_drawText.size(), Rect());

    // The glyphs are laid out unscaled and drawn magnified by the font scale: the
    // box and the aligned size go into the unscaled space as the text drawing
    // takes them there, and each glyph comes back to the screen magnified.
    const float scale = m_fontScale;
    const auto down = [scale](int v) { return static_cast<int>(static_cast<float>(v) / scale); };
    const auto up = [scale](int v) { return static_cast<int>(static_cast<float>(v) * scale); };

    Size alignSize = textSize;
    if (hasFlag(FlagTextHorizontalAutoResize | FlagTextVerticalAutoResize)) {
        // The size the widget takes for its text; only the logic thread's
        // updates give it (this may run while a pool worker draws).
        const Size autoSize = textAutoSize();
        alignSize = scale == 1.0f ? autoSize : Size(down(autoSize.width()), down(autoSize.height()));
    }

    Rect box = getPaddingRect();
    if (scale != 1.0f)
        box = Rect::fromCorners(down(box.left()), down(box.top()), down(box.right()), down(box.bottom()));
    int dx = 0;
    int dy = 0;
    // The free space goes before the text, whole for bottom or right and halved for centred. With
    // a box 100 wide and text 40 wide, dx is 60 for right and 30 for centre.
    if (m_textAlign & Fw::AlignBottom)
        dy = box.height() - alignSize.height();
    else if (m_textAlign & Fw::AlignVerticalCenter)
        dy = (box.height() - alignSize.height()) / 2;
    if (m_textAlign & Fw::AlignRight)
        dx = box.width() - alignSize.width();
    else if (m_textAlign & Fw::AlignHorizontalCenter)
        dx = (box.width() - alignSize.width()) / 2;

    for (size_t i = 0; i < m_drawText.size() && i < positions.size(); ++i) {
        const auto c = static_cast<uint8_t>(m_drawText[i]);
        if (c < 32)
            continue;
        Rect glyph(positions[i], m_font->getGlyphSize(c));
        glyph.translate(box.x() + dx, box.y() + dy);
        // Glyphs wholly outside the box get no rectangle. Those crossing its right or bottom edge
        // are cut there.
        if (glyph.right() < box.left() || glyph.left() > box.right() || glyph.bottom() < box.top() ||
            glyph.top() > box.bottom())
            continue;
        glyph.setRight(std::min(glyph.right(), box.right()));
        glyph.setBottom(std::min(glyph.bottom(), box.bottom()));
        // Right and bottom are inclusive, so the edge one past them is scaled and 1 taken off
        // again. At scale 2 a glyph from 10 to 14 becomes 20 to 29, the full 10 pixels, where
        // doubling 14 would end at 28.
        if (scale != 1.0f)
            glyph = Rect::fromCorners(up(glyph.left()), up(glyph.top()), up(glyph.right() + 1) - 1,
                                      up(glyph.bottom() + 1) - 1);
        m_glyphsRects[i] = glyph;
    }
    buildTextEventAreas(m_glyphsRects);
}

namespace {
// Dashes 2 pixels wide every 4 pixels along the bottom edge of an area.
void underline(CoordsBuffer& buffer, const Rect& area)
{
    const auto y1 = static_cast<float>(area.bottom() - 1);
    const auto y2 = static_cast<float>(area.bottom() + 1);
    for (int x = area.left(); x <= area.right(); x += 4) {
        const auto fx = static_cast<float>(x);
        auto& v = buffer.getVertexArray();
        // Each dash is two triangles that share a diagonal.
        v.addVertex(fx, y1);
        v.addVertex(fx + 2, y1);
        v.addVertex(fx, y2);
        v.addVertex(fx, y2);
        v.addVertex(fx + 2, y1);
        v.addVertex(fx + 2, y2);
    }
}
} // namespace

// Turns each event into one rectangle per line of drawn text, since an event broken over lines
// cannot be covered by a single one. The underline is rebuilt along with the areas.
void UIWidget::buildTextEventAreas(const std::vector<Rect>& glyphRects)
{
    m_textEventAreas.clear();
    if (m_textUnderlineCoordsBuffer)
        m_textUnderlineCoordsBuffer->clear();
    if (glyphRects.empty() || m_textEvents.empty())
        return;
    if (!m_textUnderlineCoordsBuffer)
        m_textUnderlineCoordsBuffer = std::make_shared<CoordsBuffer>();

    // Event offsets refer to m_text, but the rectangles follow m_drawText. They need translating
    // only where wrapping made the two differ.
    const bool mapped = isTextWrap() && m_rect.isValid() && m_drawText != m_text;
    std::vector<size_t> map;
    if (mapped)
        map = uimarkup::buildPositionMap(m_text, m_drawText);

    const size_t n = glyphRects.size();
    for (const TextEvent& event : m_textEvents) {
        size_t start = event.start;
        size_t end = event.end;
        if (mapped) {
            start = std::min(start, m_text.size());
            end = std::min(end, m_text.size());
            if (start >= end) {
                start = end = 0;
            } else {
                // With "abcd" drawn as "ab-\ncd", an event from 0 to 4 becomes 0 to 6, and the
                // line break at 3 then splits it into "ab-" and "cd".
                start = std::min(map[start], m_drawText.size());
                end = std::min(map[end], m_drawText.size());
            }
        }
        Rect area;
        bool open = false;
        const auto closeArea = [&] {
            if (open && area.isValid()) {
                // The event's text is stored with the area, so a lookup by position does not need
                // the event list.
                m_textEventAreas.push_back({area, event.text});
                if (!event.noUnderline)
                    underline(*m_textUnderlineCoordsBuffer, area);
            }
            open = false;
        };
        for (size_t i = std::min(start, n); i < std::min(end, n); ++i) {
            if (i < m_drawText.size() && m_drawText[i] == '\n') {
                closeArea();
                continue;
            }
            const Rect& glyph = glyphRects[i];
            if (!open) {
                area = glyph;
                open = true;
            } else {
                // The area grows by the glyph's width, while its top and bottom stay those of the
                // first glyph on the line. A right edge of 14 and a glyph from 15 to 19 give 19.
                area.setRight(area.right() + glyph.right() - glyph.left() + 1);
            }
        }
        closeArea();
    }
}

// Returns the text of the first area that contains the point, in the order the events were built,
// or an empty string if none does.
std::string UIWidget::getTextByPos(const Point& pos) const
{
    for (const auto& area : m_textEventAreas) {
        if (area.rect.contains(pos))
            return area.text;
    }
    return {};
}

void UIWidget::setEventListener(uint8_t events)
{
    if (m_eventListeners & events)
        return;
    m_eventListeners |= events;
    if ((events == EventTextClick || events == EventTextHover) && m_textEventAreas.empty()) {
        // Fitted to its text here, on the logic thread; drawing never resizes.
        if (m_rect.isValid() && m_font && hasFlag(FlagTextHorizontalAutoResize | FlagTextVerticalAutoResize)) {
            const Size size = textAutoSize();
            // Resizing comes before the areas are computed, because they are placed inside the
            // widget's rectangle.
            resize(size.width(), size.height());
        }
        updateTextHitAreas();
    }
}

void UIWidget::removeEventListener(uint8_t events)
{
    if (!(m_eventListeners & events))
        return;
    m_eventListeners &= static_cast<uint8_t>(~events);
    if (events == EventTextClick || events == EventTextHover) {
        // Swapping with an empty vector also gives up the storage, which clear() would keep.
        std::vector<TextEventArea>().swap(m_textEventAreas);
        m_textUnderlineCoordsBuffer = std::make_shared<CoordsBuffer>();
    }
}
