// A widget's text: setting it, the overflow cut, wrapping, glyph layout and
// auto-size, the cached glyph quads of the draw, the text setters, bitmap and
// TrueType fonts, and the text keys of a style.
#include <cmath>
#include <algorithm>
#include <cstring>
#include <sstream>

#include <fmt/format.h>

#include "core/eventdispatcher.h"
#include "core/logger.h"
#include "core/qxmlexception.h"
#include "core/qxmlnode.h"
#include "core/stdext/cast.h"
#include "graphics/bitmapfont.h"
#include "graphics/coordsbuffer.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/fontmanager.h"
#include "graphics/textdraw.h"
#include "html/htmlnode.h"
#include "script/luacallouts.h"
#include "ui/uibounds.h"
#include "ui/uitextresizebound.h"
#include "ui/uitranslator.h"
#include "ui/uiwhitespace.h"
#include "ui/uiwidget.h"

namespace {
void repaint() { g_drawPools.repaint(DrawPoolType::FOREGROUND); }

// The first limit - (overflow character length) bytes and the overflow character,
// when the text is longer than a non-zero limit.
// The text itself when it is not cut; a cut one is made in `cut`.
std::string_view cutOverflow(const std::string& text, uint16_t limit, const std::string& overflowCharacter,
                             std::string& cut)
{
    if (limit == 0 || text.size() <= limit)
        return text;
    const size_t keep = overflowCharacter.size() >= limit ? 0 : limit - overflowCharacter.size();
    cut = text.substr(0, keep) + overflowCharacter;
    return cut;
}

int scaledLength(int padding, int offset, int length, float scale)
{
    return uibounds::realLength((double(padding) + offset + length) * scale);
}
} // namespace

void UIWidget::setText(const std::string& text, bool dontFireLuaEvent)
{
    // Up to the first NUL, upper-cased when the widget asks for it. The widget's own
    // texts are about to be written over: a text that is one of them is copied first.
    const bool own = &text == &m_text || &text == &m_previousText;
    const std::string ownCopy = own ? text : std::string();
    const std::string& from = own ? ownCopy : text;
    const std::string_view given(from.c_str(), std::strlen(from.c_str()));
    const bool upper = hasFlag(FlagTextUpperCase);
    const auto shown = [upper](char c) { return upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    const bool same = given.size() == m_text.size() &&
                      std::equal(given.begin(), given.end(), m_text.begin(), [&](char a, char b) { return shown(a) == b; });
    if (same && m_textColors.empty())
        return;

    m_textColors.clear();
    m_drawTextColors.clear();
    m_colorCoordsBuffer.clear();
    m_textEvents.clear();
    // The old text stays in the spare buffer; the new one goes over the one before.
    m_previousText.swap(m_text);
    // The two buffers take turns: room is taken in steps of 32 bytes, and the spare
    // one, which takes the next text, gets as much room as this one, so a widget given
    // texts of much the same length again and again allocates only for the first.
    if (m_text.capacity() < given.size())
        m_text.reserve((given.size() + 32) / 32 * 32 - 1);
    m_text.assign(given.data(), given.size());
    if (m_previousText.capacity() < m_text.size())
        m_previousText.reserve(m_text.capacity());
    for (char& c : m_text)
        c = shown(c);
    const std::string& oldText = m_previousText;
    noteLayoutChange();

    // Widgets built from HTML lay their text out in the HTML passes.
    if (m_htmlNode && !isTextEdit()) {
        applyWhiteSpace();
        htmlTextChanged();
    } else {
        updateText();
        htmlContentChanged();
    }

    if (!dontFireLuaEvent)
        onTextChange(m_text, oldText);
}

void UIWidget::updateText()
{
    if (hasEventListener(EventTextClick | EventTextHover) && m_textEvents.empty())
        parseTextEvents();

    std::string cut;
    const std::string_view source = cutOverflow(m_text, m_textOverflowLength, m_textOverflowCharacter, cut);

    if (isTextWrap() && m_rect.isValid()) {
        m_drawTextColors = m_textColors;
        m_textWrapWidth = m_rect.width();
        // The text of an element wraps by the rules of the element that holds it.
        const UIWidget* holder = m_htmlNode && m_htmlNode->isText() ? parentWidget() : nullptr;
        const TextWrapOptions& options = holder ? holder->m_textWrapOptions : m_textWrapOptions;
        if (m_font)
            m_font->wrapText(source, m_textWrapWidth - m_textOffset.x, options, &m_drawTextColors, m_drawText);
        else
            m_drawText = source;
    } else {
        m_drawText = source;
        m_drawTextColors = m_textColors;
    }

    if (m_font)
        m_font->layoutGlyphs(m_drawText, m_textAlign, m_glyphsPositions, &m_textSize);
    // Room for a quad a glyph, taken here with the text: the interface's drawing task
    // then fills the coordinates without allocating. The room follows the glyph
    // positions' own, so a slightly longer text takes none.
    m_textCoordsBuffer->reserveRects(m_glyphsPositions.capacity());

    if (!m_rect.isValid() || hasFlag(FlagTextHorizontalAutoResize | FlagTextVerticalAutoResize)) {
        const float scale = std::max(m_fontScale, 1.0f);
        int width = m_rect.width();
        if (width <= 0 || (hasFlag(FlagTextHorizontalAutoResize) && !isTextWrap()))
            width = scaledLength(m_padding.left + m_padding.right, m_textOffset.x, m_textSize.width(), scale);
        int height = m_rect.height();
        if (height <= 0 || hasFlag(FlagTextVerticalAutoResize))
            height = scaledLength(m_padding.top + m_padding.bottom, m_textOffset.y, m_textSize.height(), scale);
        // A geometry handler that keeps changing the text would resize it for ever.
        if (Size(width, height) == m_rect.size() || UITextResizeBound::mayResize(*this, Size(width, height)))
            setRect(Rect(m_rect.topLeft(), width, height));
    }

    m_textCachedScreenCoords = Rect();
    // Fit-content ancestors measured this widget as it was when its text was last
    // laid out: only a new size (from here or from any change since) makes them
    // measure again; relaying out the same text at the same size leaves them be.
    // Text in a flex box is the box's item: the box gives it its rectangle
    // (stretched across a column, shrunk along a row) and measures the height the
    // text wraps to there itself, so only a new size of the whole text is news
    // to the boxes above. Seen as news, each rectangle the layout gives it would
    // have those boxes measure again, and lay the box out again, for ever.
    const bool flexItem = m_htmlNode && isFlexItem();
    const Size rectSize = flexItem ? Size(-1, -1) : m_rect.size();
    const Size textSize = flexItem ? getNaturalTextSize() : m_textSize;
    if (rectSize != m_textReportedSize || textSize != m_textReportedTextSize) {
        m_textReportedSize = rectSize;
        m_textReportedTextSize = textSize;
        invalidateFitContentParents();
    }
    repaint();
}

void UIWidget::resizeToText()
{
    const float scale = std::max(m_fontScale, 1.0f);
    setRect(Rect(m_rect.topLeft(),
                 scaledLength(m_padding.left + m_padding.right, m_textOffset.x, m_textSize.width(), scale),
                 scaledLength(m_padding.top + m_padding.bottom, m_textOffset.y, m_textSize.height(), scale)));
}

void UIWidget::drawText(const Rect& screenCoords)
{
    if (m_drawText.empty() || m_color.aF() == 0.0f || !m_font)
        return;

    const auto& texture = m_font->getTexture();
    AtlasRegion* region = texture ? g_drawPools.getAtlasRegion(*texture) : nullptr;
    if (region != m_fontAtlasRegion) {
        m_fontAtlasRegion = region;
        // Only the quads depend on the region: they are rebuilt below. The rest of
        // the text update may resize the widget, which only the logic thread does
        // (a pool worker may be drawing the interface).
        m_textCachedScreenCoords = Rect();
        g_dispatcher.addEvent([widget = self()] {
            if (!widget->isDestroyed())
                widget->updateText();
        });
    }

    if (screenCoords != m_textCachedScreenCoords) {
        m_textCachedScreenCoords = screenCoords;
        Rect textRect = screenCoords;
        Point offset = m_textOffset;
        if (m_fontScale != 1.0f) {
            const auto scaled = [this](int v) { return static_cast<int>(static_cast<float>(v) / m_fontScale); };
            textRect = Rect::fromCorners(scaled(textRect.left()), scaled(textRect.top()), scaled(textRect.right()),
                                         scaled(textRect.bottom()));
            offset = Point(scaled(offset.x), scaled(offset.y));
        }
        textRect.translate(offset);
        if (hasEventListener(EventTextClick | EventTextHover))
            updateTextHitAreas();
        if (m_drawTextColors.empty())
            m_font->fillTextCoords(*m_textCoordsBuffer, m_drawText, m_textSize, m_textAlign, textRect,
                                   m_glyphsPositions, m_fontAtlasRegion);
        else
            m_font->fillTextColorCoords(m_colorCoordsBuffer, m_drawText, m_drawTextColors, m_textSize, m_textAlign,
                                        textRect, m_glyphsPositions, m_fontAtlasRegion);
    }

    g_drawPools.setScaleFactor(m_fontScale);
    g_drawPools.setDrawOrder(static_cast<DrawOrder>(m_textDrawOrder));
    // The coordinates were made for the region looked up above; draw from exactly it.
    if (!m_drawTextColors.empty() && !m_colorCoordsBuffer.empty()) {
        for (const auto& [color, coords] : m_colorCoordsBuffer)
            textdraw::addCoords(texture, m_fontAtlasRegion, coords, color);
    } else {
        textdraw::addCoords(texture, m_fontAtlasRegion, m_textCoordsBuffer, m_color);
    }
    g_drawPools.setDrawOrder(DrawOrder::FIRST);
    g_drawPools.setScaleFactor(1.0f);

    if (m_textUnderlineCoordsBuffer->getVertexCount() > 0)
        g_drawPools.addCoordsBuffer(m_textUnderlineCoordsBuffer, m_color);
}

void UIWidget::updateTextNaturalSize()
{
    if (!m_htmlNode || !m_font)
        return;
    std::vector<Point> positions;
    Size size(0, 0);
    m_font->layoutGlyphs(m_text, Fw::AlignTopLeft, positions, &size);
    m_naturalTextSize = size;
}

namespace {
bool isBlankByte(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Text flows on the same line as a text node or an element whose display is
// unset or inline-something.
bool isInlineNode(const HtmlNodePtr& node)
{
    if (!node)
        return false;
    if (node->isText())
        return true;
    if (!node->isElement())
        return false;
    const std::string display = node->getStyle("display");
    return display.empty() || display.rfind("inline", 0) == 0;
}
} // namespace

void UIWidget::applyWhiteSpace()
{
    if (!m_htmlNode)
        return;
    std::string whiteSpace = m_htmlNode->getStyle("white-space");
    if (whiteSpace.empty())
        whiteSpace = "normal";

    UIWidget* const parent = parentWidget();
    TextWrapOptions& options =
        parent && parent->m_htmlNode && parent->m_htmlNode->isText() ? parent->m_textWrapOptions : m_textWrapOptions;
    if (m_htmlNode->getStyle("overflow-wrap").empty())
        options.overflowWrap = TextWrapOptions::OverflowWrapNormal;
    if (m_htmlNode->getStyle("word-break").empty())
        options.wordBreak = TextWrapOptions::WordBreakNormal;

    // A blank at an end stays (as one space) only where inline content goes on.
    const bool inFlow = !m_htmlNode->parent.expired() && !m_text.empty();
    const bool leading = inFlow && isBlankByte(m_text.front()) && isInlineNode(m_htmlNode->previousSibling.lock());
    const bool trailing = inFlow && isBlankByte(m_text.back()) && isInlineNode(m_htmlNode->nextSibling.lock());

    uiwhitespace::Result result = uiwhitespace::apply(m_text, whiteSpace, leading, trailing);
    m_text = std::move(result.text);
    setFlag(FlagTextWrap, result.wrap);
    setFlag(FlagTextHorizontalAutoResize | FlagTextVerticalAutoResize, result.autoResize);
    noteLayoutChange();
    updateTextNaturalSize();
}

void UIWidget::htmlTextChanged()
{
    if (!m_htmlNode)
        return;
    scheduleHtmlUpdate(FlagHtmlSizePass);
    updateFitContentParents(true);
    invalidateContentWidths();
}

void UIWidget::onTextChange(const std::string& text, const std::string& oldText)
{
    callLuaField("onTextChange", text, oldText);
}

// ---- text setters ----

void UIWidget::setTextAlign(Fw::AlignmentFlag align)
{
    if (m_textAlign == align)
        return;
    m_textAlign = align;
    updateText();
}

void UIWidget::setTextOffset(const Point& point)
{
    const Point offset = uibounds::point(point);
    if (m_textOffset == offset)
        return;
    m_textOffset = offset;
    noteLayoutChange();
    updateText();
}

void UIWidget::setTextWrap(bool textWrap)
{
    if (isTextWrap() == textWrap)
        return;
    setFlag(FlagTextWrap, textWrap);
    updateText();
}

void UIWidget::setTextAutoResize(bool textAutoResize)
{
    if (hasFlag(FlagTextHorizontalAutoResize) == textAutoResize && hasFlag(FlagTextVerticalAutoResize) == textAutoResize)
        return;
    setFlag(FlagTextHorizontalAutoResize | FlagTextVerticalAutoResize, textAutoResize);
    updateText();
}

void UIWidget::setTextHorizontalAutoResize(bool textAutoResize)
{
    if (hasFlag(FlagTextHorizontalAutoResize) == textAutoResize)
        return;
    setFlag(FlagTextHorizontalAutoResize, textAutoResize);
    updateText();
}

void UIWidget::setTextVerticalAutoResize(bool textAutoResize)
{
    if (hasFlag(FlagTextVerticalAutoResize) == textAutoResize)
        return;
    setFlag(FlagTextVerticalAutoResize, textAutoResize);
    updateText();
}

void UIWidget::setTextOnlyUpperCase(bool upperCase)
{
    setFlag(FlagTextUpperCase, upperCase);
    setText(m_text);
}

void UIWidget::setFontScale(float scale)
{
    if (!(scale > 0.0f) || !std::isfinite(scale)) {
        g_logger.error("invalid font scale {} for widget '{}': it must be above 0", scale, m_id);
        return;
    }
    m_fontScale = scale;
    noteLayoutChange();
    m_textCachedScreenCoords = Rect();
    updateText();
}

void UIWidget::setTextOverflowLength(uint16_t length)
{
    m_textOverflowLength = length;
    noteLayoutChange();
    updateText();
}

void UIWidget::setTextOverflowCharacter(const std::string& character)
{
    m_textOverflowCharacter = character;
    noteLayoutChange();
    updateText();
}

// ---- fonts ----

void UIWidget::setFontPtr(std::shared_ptr<BitmapFont> font)
{
    m_font = std::move(font);
    noteLayoutChange();
    updateTextNaturalSize();
    updateText();
}

std::string UIWidget::getFont() const { return m_font ? m_font->getName() : std::string(); }

std::string UIWidget::ttfFontName(const std::string& file, int size, int strokeWidth, const Color& strokeColor)
{
    std::string base = file;
    if (const size_t dot = base.rfind('.'); dot != std::string::npos)
        base.erase(dot);
    if (const size_t slash = base.find_last_of("/\\"); slash != std::string::npos)
        base.erase(0, slash + 1);
    std::string name = fmt::format("{}_{}", base, size);
    if (strokeWidth > 0) {
        const auto channel = [](float v) { return static_cast<unsigned>(static_cast<int64_t>(v * 255.0f) & 0xFF); };
        name += fmt::format("_s{}_{:02x}{:02x}{:02x}{:02x}", strokeWidth, channel(strokeColor.rF()),
                            channel(strokeColor.gF()), channel(strokeColor.bF()), channel(strokeColor.aF()));
    }
    return name;
}

void UIWidget::setTTFFont(const std::string& file, int size, int strokeWidth, const Color& strokeColor)
{
    std::string fontName = ttfFontName(file, size, strokeWidth, strokeColor);
    if (!g_fonts.fontExists(fontName))
        fontName = g_fonts.loadTTFFont(file, size, strokeWidth, strokeColor);
    if (fontName.empty()) {
        g_logger.error("Failed to load TTF font: {}", file);
        return;
    }
    m_strokeWidth = strokeWidth;
    m_strokeColor = strokeColor;
    m_ttfFile = file;
    m_ttfName = ttfFontName(file, size, 0, strokeColor);
    m_ttfName.erase(m_ttfName.rfind('_'));
    m_ttfSize = size;
    m_font = g_fonts.getFont(fontName);
    noteLayoutChange();
    updateTextNaturalSize();
    updateText();
    onFontChange(file);
    htmlTextChanged();
}

void UIWidget::setFont(const std::string& fontName)
{
    m_font = g_fonts.getFont(fontName);
    noteLayoutChange();
    m_ttfFile.clear();
    m_ttfName.clear();
    m_ttfSize = 0;
    updateTextNaturalSize();
    updateText();
    onFontChange(fontName);
    htmlTextChanged();
}

void UIWidget::setStroke(int width, const Color& color)
{
    if (!m_font) {
        m_strokeWidth = width;
        m_strokeColor = color;
        return;
    }
    if (!m_ttfFile.empty() && m_ttfSize > 0) {
        setTTFFont(m_ttfFile, m_ttfSize, width, color);
        return;
    }
    // A TrueType font known only by its registered name "<file>_<size>[_s...]".
    std::string base = m_font->getName();
    if (const size_t stroke = base.find("_s"); stroke != std::string::npos)
        base.erase(stroke);
    const size_t underscore = base.rfind('_');
    if (underscore != std::string::npos && underscore + 1 < base.size()) {
        int size = 0;
        bool converted = true;
        try {
            size = std::stoi(base.substr(underscore + 1));
        } catch (const std::exception&) {
            converted = false;
        }
        const std::string file = base.substr(0, underscore);
        if (converted && !file.empty()) {
            setTTFFont(file, size, width, color);
            return;
        }
    }
    m_strokeWidth = width;
    m_strokeColor = color;
}

void UIWidget::onFontChange(const std::string& font) { callLuaField("onFontChange", font); }

// ---- style keys ----

namespace {
// "<width> <colour word>" of the stroke keys; a missing word keeps the colour.
void readStroke(const QXMLNodePtr& node, int& width, Color& color)
{
    std::istringstream in(node->value());
    int w = 0;
    if (!(in >> w))
        throw QXMLException(*node, fmt::format("failed to cast node value '{}' to type '{}'", node->value(), "int"));
    width = w;
    std::string word;
    if (in >> word) {
        Color parsed;
        if (!stdext::try_cast(word, parsed))
            throw QXMLException(*node, fmt::format("failed to cast node value '{}' to type '{}'", word, "class Color"));
        color = parsed;
    }
}
} // namespace

void UIWidget::parseTextStyle(const QXMLNodePtr& styleNode)
{
    std::string ttfFile;
    int ttfSize = 12;
    int strokeWidth = 0;
    Color strokeColor = Color::black;
    for (const QXMLNodePtr& node : styleNode->children()) {
        const std::string& tag = node->tag();
        if (tag == "ttf-font")
            ttfFile = node->value();
        else if (tag == "ttf-font-size")
            ttfSize = node->value<int>();
        else if (tag == "ttf-stroke" || tag == "stroke")
            readStroke(node, strokeWidth, strokeColor);
        else if (tag == "ttf-stroke-width")
            strokeWidth = node->value<int>();
        else if (tag == "ttf-stroke-color")
            strokeColor = node->value<Color>();
    }
    if (!ttfFile.empty()) {
        g_logger.debug("ParseTextStyle: setting TTF font '{}' size {} stroke {} rgba({},{},{},{})", ttfFile, ttfSize,
                       strokeWidth, strokeColor.r(), strokeColor.g(), strokeColor.b(), strokeColor.a());
        setTTFFont(ttfFile, ttfSize, strokeWidth, strokeColor);
    }

    for (const QXMLNodePtr& node : styleNode->children()) {
        const std::string& tag = node->tag();
        if (tag == "text")
            setText(node->value());
        else if (tag == "text-align")
            setTextAlign(Fw::translateAlignment(node->value()));
        else if (tag == "text-offset")
            setTextOffset(node->value<Point>());
        else if (tag == "text-wrap")
            setTextWrap(node->value<bool>());
        else if (tag == "text-auto-resize")
            setTextAutoResize(node->value<bool>());
        else if (tag == "text-horizontal-auto-resize")
            setTextHorizontalAutoResize(node->value<bool>());
        else if (tag == "text-vertical-auto-resize")
            setTextVerticalAutoResize(node->value<bool>());
        else if (tag == "text-only-upper-case")
            setTextOnlyUpperCase(node->value<bool>());
        else if (tag == "font") {
            if (ttfFile.empty())
                setFont(node->value());
        } else if (tag == "font-scale")
            setFontScale(node->value<float>());
        else if (tag == "font-size") {
            const int64_t n = stdext::to_rounded_int(node->value());
            if (n > 0)
                setFontScale(static_cast<float>(n) * 0.1f);
        } else if (tag == "word-break") {
            const std::string v = node->value();
            m_textWrapOptions.wordBreak = v == "break-all" ? TextWrapOptions::WordBreakBreakAll
                                        : v == "keep-all"  ? TextWrapOptions::WordBreakKeepAll
                                                           : TextWrapOptions::WordBreakNormal;
            noteLayoutChange();
        } else if (tag == "overflow-wrap") {
            const std::string v = node->value();
            m_textWrapOptions.overflowWrap = v == "anywhere"     ? TextWrapOptions::OverflowWrapAnywhere
                                           : v == "break-word" ? TextWrapOptions::OverflowWrapBreakWord
                                                               : TextWrapOptions::OverflowWrapNormal;
            noteLayoutChange();
        } else if (tag == "hyphens") {
            const std::string v = node->value();
            m_textWrapOptions.hyphens = v == "none"   ? TextWrapOptions::HyphensNone
                                      : v == "auto" ? TextWrapOptions::HyphensAuto
                                                    : TextWrapOptions::HyphensManual;
            noteLayoutChange();
        } else if (tag == "text-lang")
            m_textLang = node->value();
        else if (tag == "text-overflow-length")
            setTextOverflowLength(node->value<uint16_t>());
        else if (tag == "text-overflow-character")
            setTextOverflowCharacter(node->value());
    }
}
