/*
 * Edits a text held by the base widget and keeps cursor, selection and displayed form in line with
 * it. Edits work on a copy of the text, place the cursor and hand the result to setText.
 * updateText then limits the cursor, resets the selection and rebuilds the displayed text, which
 * may be masked or wrapped. Two index tables link stored and displayed positions. Positions count
 * bytes, not characters.
 */
#include "ui/uitextedit.h"

#include <algorithm>
#include <numeric>

#include "core/clock.h"
#include "graphics/bitmapfont.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/fontmanager.h"
#include "platform/platformwindow.h"
#include "script/luacallouts.h"

UITextEdit::UITextEdit() : m_cursorTicks(g_clock.millis())
{
    m_placeholderFont = g_fonts.getDefaultFont();
    m_textAlign = Fw::AlignTopLeft;
    m_fontScale = 1.0f;
    g_drawPools.repaint(DrawPoolType::FOREGROUND);
}

UITextEdit::~UITextEdit() = default;

void UITextEdit::setCursorPos(int pos, bool focusCursor)
{
    const int length = static_cast<int>(getText().size());
    // Any negative position means the end of the text.
    if (pos < 0)
        pos = length;
    if (pos == m_cursorPos)
        return;
    m_cursorPos = std::clamp(pos, 0, length);
    m_cursorColumnX = -1;
    update(focusCursor);
}

void UITextEdit::setSelection(int start, int end)
{
    if (start == m_selectionStart && end == m_selectionEnd)
        return;
    // Ends given in reverse are put in order: 7, 3 selects 3 to 7.
    if (end < start)
        std::swap(start, end);
    const int length = static_cast<int>(getText().size());
    if (end == -1)
        end = length;
    m_selectionStart = std::clamp(start, 0, length);
    m_selectionEnd = std::clamp(end, 0, length);
    m_glyphsMustRecache = true;
    g_drawPools.repaint(DrawPoolType::FOREGROUND);
}

std::string UITextEdit::getSelection() const
{
    // A stored selection may lie beyond a text that shrank: both ends are limited.
    const int length = static_cast<int>(getText().size());
    const int start = std::clamp(m_selectionStart, 0, length);
    const int end = std::clamp(m_selectionEnd, 0, length);
    if (end <= start)
        return {};
    return getText().substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
}

void UITextEdit::setTextHidden(bool hidden)
{
    if (m_textHidden == hidden)
        return;
    m_textHidden = hidden;
    updateText();
}

void UITextEdit::setTextVirtualOffset(const Point& offset)
{
    m_textVirtualOffset = offset;
    update(false);
}

// Inserts at the cursor, all or nothing: text that is too long or holds a character outside the
// valid set is refused whole, not shortened.
void UITextEdit::appendText(const std::string& text)
{
    if (hasSelection())
        deleteSelection();
    if (m_cursorPos < 0)
        return;

    // Converted before the checks, because the length can change. With a limit of 10 and 8 bytes
    // present, one tab becomes four spaces and is refused.
    std::string prepared;
    prepared.reserve(text.size());
    for (const char c : text) {
        if (c == '\n' && !m_multiline)
            prepared += ' ';
        else if (c == '\r')
            continue;
        else if (c == '\t')
            prepared += "    ";
        else
            prepared += c;
    }
    if (prepared.empty())
        return;
    const std::string& current = getText();
    if (m_maxLength != 0 && current.size() + prepared.size() > m_maxLength)
        return;
    if (!m_validCharacters.empty() &&
        prepared.find_first_not_of(m_validCharacters) != std::string::npos)
        return;

    std::string newText = current;
    const size_t at = std::min(static_cast<size_t>(m_cursorPos), newText.size());
    newText.insert(at, prepared);
    // Moved past the insertion before setText, so that anything setText triggers already finds the
    // new position.
    m_cursorPos = static_cast<int>(at + prepared.size());
    setText(newText);
}

void UITextEdit::removeCharacter(bool right)
{
    std::string text = getText();
    if (text.empty())
        return;
    const int length = static_cast<int>(text.size());
    // At the end of the text both directions remove the last byte: "abc" with the cursor at 3
    // becomes "ab" with the cursor at 2.
    if (m_cursorPos >= length) {
        m_cursorPos = length - 1;
        text.erase(static_cast<size_t>(m_cursorPos), 1);
    } else if (right) {
        text.erase(static_cast<size_t>(m_cursorPos), 1);
    } else if (m_cursorPos > 0) {
        --m_cursorPos;
        text.erase(static_cast<size_t>(m_cursorPos), 1);
    }
    setText(text);
}

// "abcdef" with 2 to 4 selected becomes "abef" with the cursor at 2.
void UITextEdit::deleteSelection()
{
    if (!hasSelection())
        return;
    std::string text = getText();
    const int length = static_cast<int>(text.size());
    const int start = std::clamp(m_selectionStart, 0, length);
    const int end = std::clamp(m_selectionEnd, 0, length);
    if (end > start)
        text.erase(static_cast<size_t>(start), static_cast<size_t>(end - start));
    // The start of the removed range is valid in the old and the new text alike, so the cursor can
    // be set before the text is replaced.
    setCursorPos(start, true);
    clearSelection();
    setText(text);
}

void UITextEdit::erase(bool right)
{
    if (hasSelection())
        deleteSelection();
    else
        removeCharacter(right);
}

void UITextEdit::paste(const std::string& text)
{
    if (hasSelection())
        deleteSelection();
    appendText(text);
}

std::string UITextEdit::copy()
{
    // A masked field's text never reaches the clipboard (nor the caller).
    if (m_textHidden)
        return {};
    std::string selected = getSelection();
    if (hasSelection() && !selected.empty())
        writeClipboard(selected);
    return selected;
}

std::string UITextEdit::cut()
{
    // Leaves before the erase, so a masked field keeps its text.
    if (m_textHidden)
        return {};
    std::string selected = copy();
    erase(false);
    return selected;
}

// Writes the line breaks into the stored text itself, whereas updateDisplayedText wraps only the
// displayed copy.
void UITextEdit::wrapText()
{
    if (!m_font)
        return;
    const int width = m_rect.width() - m_padding.left - m_padding.right - m_textOffset.x;
    setText(m_font->wrapText(getText(), width, m_textWrapOptions));
}

void UITextEdit::blinkCursor()
{
    m_cursorTicks = g_clock.millis();
    g_drawPools.repaint(DrawPoolType::FOREGROUND);
}

// Wraps around at both ends: in a text of length 3, right from 3 goes to 0 and left from 0 goes to
// 3.
void UITextEdit::moveCursorHorizontally(bool right)
{
    const int length = static_cast<int>(getText().size());
    if (right)
        m_cursorPos = m_cursorPos + 1 > length ? 0 : m_cursorPos + 1;
    else
        m_cursorPos = m_cursorPos - 1 < 0 ? length : m_cursorPos - 1;
    m_cursorColumnX = -1;
    blinkCursor();
    update(true);
}

// The displayed text is rebuilt before update, which would otherwise work with the old one.
void UITextEdit::updateText()
{
    m_cursorPos = std::min(m_cursorPos, static_cast<int>(getText().size()));
    if (m_selectable) {
        m_selectionStart = 0;
        m_selectionEnd = 0;
    }
    blinkCursor();
    updateDisplayedText();
    update(true);
}

void UITextEdit::onTextChange(const std::string& text, const std::string& oldText)
{
    UIWidget::onTextChange(text, oldText);
}

// Builds the displayed text, the tables between stored and displayed positions, and the colour
// list moved to displayed positions.
void UITextEdit::updateDisplayedText()
{
    const std::string& text = getText();
    std::string masked;
    if (m_textHidden)
        masked.assign(text.size(), '*');
    const std::string& source = m_textHidden ? masked : text;
    if (isTextWrap() && m_rect.isValid() && m_font) {
        const int width = m_rect.width() - m_padding.left - m_padding.right - m_textOffset.x;
        m_displayedText = m_font->wrapText(source, width, m_textWrapOptions);
    } else {
        m_displayedText = source;
    }
    const std::string& display = m_displayedText;

    const int n = static_cast<int>(source.size());
    const int m = static_cast<int>(display.size());
    const bool identity = n == m && display == source;
    if (identity) {
        // Shown as stored (or masked byte for byte): every position maps to itself.
        m_textToDisplay.resize(static_cast<size_t>(n) + 1);
        std::iota(m_textToDisplay.begin(), m_textToDisplay.end(), 0);
        m_displayToText = m_textToDisplay;
    } else {
        m_textToDisplay.assign(static_cast<size_t>(n) + 1, 0);
        m_displayToText.assign(static_cast<size_t>(m) + 1, 0);
    }
    if (!identity && (n > 0 || m > 0)) {
        // Walks both texts together, i in the displayed and j in the stored one. If "ab cd" is
        // shown as "ab\ncd", the break advances i alone and the dropped space then advances j
        // alone. Stored positions 0 to 5 map to 0, 1, 3, 3, 4, 5, as a later write to the same
        // entry wins.
        int i = 0, j = 0;
        while (i <= m - 1 || j <= n - 1) {
            if (j < n)
                m_textToDisplay[static_cast<size_t>(j)] = i;
            if (i <= m)
                m_displayToText[static_cast<size_t>(i)] = j;
            const bool displayEnded = i >= m;
            if (!displayEnded && j < n && display[static_cast<size_t>(i)] == source[static_cast<size_t>(j)]) {
                ++i;
                ++j;
            } else if (!displayEnded && (display[static_cast<size_t>(i)] == '\n' || display[static_cast<size_t>(i)] == '-')) {
                ++i;
            } else if (j < n && source[static_cast<size_t>(j)] == ' ' &&
                       (displayEnded || display[static_cast<size_t>(i)] != ' ')) {
                ++j;
            } else {
                // No rule fits, so both sides advance where they can. Every branch moves at least
                // one index, which guarantees the loop ends.
                if (j < n)
                    ++j;
                if (!displayEnded)
                    ++i;
            }
        }
        // Here i equals m and j equals n, so the two end positions, where a cursor can stand, map
        // to each other.
        m_textToDisplay[static_cast<size_t>(n)] = i;
        m_displayToText[static_cast<size_t>(m)] = j;
    }

    m_drawTextColors.clear();
    for (const auto& [position, color] : m_textColors) {
        int p = std::clamp(position, 0, n);
        if (!m_textToDisplay.empty())
            p = std::clamp(m_textToDisplay[static_cast<size_t>(p)], 0, m);
        // Two colours can land on one displayed position, as stored 2 and 3 do in the example
        // above; the later one wins.
        if (m_drawTextColors.empty() || m_drawTextColors.back().first != p)
            m_drawTextColors.emplace_back(p, color);
        else
            m_drawTextColors.back().second = color;
    }
}

void UITextEdit::writeClipboard(const std::string& text) { g_window.setClipboardText(text); }

std::string UITextEdit::readClipboard() { return g_window.getClipboardText(); }

void UITextEdit::onTextAreaUpdate(const Point& offset, const Size& visibleSize, const Size& totalSize)
{
    callLuaField("onTextAreaUpdate", offset, visibleSize, totalSize);
}
