// The text editor towards the user and the interface files: style keys, the key
// table, typing, mouse selection, word selection, focus and the "text" cursor.
#include <algorithm>
#include <cctype>

#include "core/qxmlnode.h"
#include "graphics/fontmanager.h"
#include "platform/inputevent.h"
#include "platform/mouse.h"
#include "platform/platformwindow.h"
#include "ui/uitextedit.h"
#include "ui/uitranslator.h"

// Turns style nodes, keys, typed text and mouse events into changes of the text, the cursor and
// the selection. Handlers for keys and the mouse offer the event to UIWidget first and go on only
// if it was not taken; their result tells whether the editor used it. Selections grow from
// m_selectionReference, the anchor, which stays put while the other end follows the cursor, so
// each handler must fix the anchor before it extends. Mouse positions come from getTextPos(), line
// starts and ends from the displayed text, so a wrapped line counts as a line of its own.
void UITextEdit::onStyleApply(const std::string& styleName, const std::shared_ptr<QXMLNode>& styleNode)
{
    UIWidget::onStyleApply(styleName, styleNode);
    // Overrides any font scale the base class took from the style.
    m_fontScale = 1.0f;
    // Nodes take effect in their order in the style, so a selection applies to the text as it
    // stands when its node is reached.
    for (const auto& node : styleNode->allChildren()) {
        if (!node || node->isNull())
            continue;
        m_fontScale = 1.0f;
        const std::string& tag = node->tag();
        if (tag == "text") {
            setText(node->value());
            setCursorPos(static_cast<int>(getText().size()));
        } else if (tag == "text-hidden")
            setTextHidden(node->value<bool>());
        else if (tag == "shift-navigation")
            setShiftNavigation(node->value<bool>());
        else if (tag == "multiline")
            setMultiline(node->value<bool>());
        else if (tag == "max-length")
            setMaxLength(static_cast<uint32_t>(node->value<int>()));
        else if (tag == "editable")
            setEditable(node->value<bool>());
        else if (tag == "selectable")
            setSelectable(node->value<bool>());
        else if (tag == "selection-color")
            setSelectionColor(node->value<Color>());
        else if (tag == "selection-background-color")
            setSelectionBackgroundColor(node->value<Color>());
        else if (tag == "selection") {
            const Point p = node->value<Point>();
            setSelection(p.x, p.y);
        } else if (tag == "cursor-visible")
            setCursorVisible(node->value<bool>());
        else if (tag == "change-cursor-image")
            setChangeCursorImage(node->value<bool>());
        else if (tag == "auto-scroll")
            setAutoScroll(node->value<bool>());
        else if (tag == "placeholder")
            m_placeholder = node->value();
        else if (tag == "placeholder-color")
            m_placeholderColor = node->value<Color>();
        else if (tag == "placeholder-align")
            m_placeholderAlign = Fw::translateAlignment(node->value());
        else if (tag == "placeholder-font")
            m_placeholderFont = g_fonts.getFont(node->value());
    }
    // Done after the loop, so it holds wherever the multiline node stands. Only the vertical part
    // of the alignment is replaced; the horizontal flags stay.
    if (m_multiline && (m_textAlign & (Fw::AlignBottom | Fw::AlignVerticalCenter))) {
        m_textAlign = static_cast<Fw::AlignmentFlag>((m_textAlign & ~(Fw::AlignBottom | Fw::AlignVerticalCenter)) |
                                                     Fw::AlignTop);
    }
    // The selection is put back as it was, whatever updateText() does to it.
    const int start = m_selectionStart, end = m_selectionEnd;
    updateText();
    m_selectionStart = start;
    m_selectionEnd = end;
}

bool UITextEdit::isShiftHeld() const { return (g_window.getKeyboardModifiers() & Fw::KeyboardShiftModifier) != 0; }

// The anchor is set only when a selection begins. From cursor 5, two steps left with Shift call it
// with (5, 4) and (4, 3): the first sets the anchor to 5, the second keeps it, and the selection
// covers 3 to 5. The target may thus lie before the anchor.
void UITextEdit::extendSelection(int from, int to)
{
    if (!hasSelection())
        m_selectionReference = from;
    setSelection(m_selectionReference, to);
}

int UITextEdit::lineStartTarget() const
{
    const int count = static_cast<int>(m_displayedText.size());
    const int c = cursorDisplayPos(count);
    // The search starts one before the cursor, because a line break right at the cursor ends its
    // own line. In "ab\ncd", position 2 gives start 0 and position 4 gives start 3. At 0 there is
    // nothing to search, and c - 1 would wrap around to a huge index.
    const size_t found = c > 0 ? m_displayedText.rfind('\n', static_cast<size_t>(c - 1)) : std::string::npos;
    const int start = found == std::string::npos ? 0 : static_cast<int>(found) + 1;
    return toText(start);
}

int UITextEdit::lineEndTarget() const
{
    const int count = static_cast<int>(m_displayedText.size());
    const int length = static_cast<int>(getText().size());
    const int c = cursorDisplayPos(count);
    const size_t startFound = c > 0 ? m_displayedText.rfind('\n', static_cast<size_t>(c - 1)) : std::string::npos;
    const int lineStart = startFound == std::string::npos ? 0 : static_cast<int>(startFound) + 1;
    const size_t found = m_displayedText.find('\n', static_cast<size_t>(c));
    const int e = found == std::string::npos ? count : static_cast<int>(found);
    if (m_textToDisplay.empty())
        return std::clamp(e, 0, length);
    // The displayed end may map to a text position that is already shown on the next line. The
    // loop therefore walks from the line's start and keeps the last position displayed no later
    // than e.
    const int s = toText(lineStart);
    const int t = toText(e);
    int r = s;
    for (int k = s; k <= t; ++k) {
        if (m_textToDisplay[static_cast<size_t>(std::min(k, static_cast<int>(m_textToDisplay.size()) - 1))] > e)
            break;
        r = k;
    }
    return r;
}

bool UITextEdit::deleteWordBeforeCursor()
{
    // Only an editable field loses text, and nothing lies before position 0.
    if (!m_editable || m_cursorPos <= 0)
        return false;
    std::string text = getText();
    int from = std::min(m_cursorPos, static_cast<int>(text.size()));
    const int to = from;
    // Spaces next to the cursor go first, then the word before them: in "one two  " with the
    // cursor at 9, from moves to 7 and then to 4, which leaves "one ". Only the space separates
    // words here, so a line break counts as part of one.
    while (from > 0 && text[static_cast<size_t>(from - 1)] == ' ')
        --from;
    while (from > 0 && text[static_cast<size_t>(from - 1)] != ' ')
        --from;
    if (from == to)
        return false;
    text.erase(static_cast<size_t>(from), static_cast<size_t>(to - from));
    setText(text);
    return true;
}

// Each table needs its modifiers to match exactly, so Ctrl with Shift, for one, falls through all
// of them and is left to others. Returning false likewise passes on a key that the editor's
// settings rule out.
bool UITextEdit::onKeyPress(uint8_t keyCode, int keyboardModifiers, int autoRepeatTicks)
{
    if (UIWidget::onKeyPress(keyCode, keyboardModifiers, autoRepeatTicks))
        return true;

    const bool none = keyboardModifiers == Fw::KeyboardNoModifier;
    const bool ctrl = keyboardModifiers == static_cast<int>(PlatformWindow::CtrlModifierBits);
    const bool shift = keyboardModifiers == Fw::KeyboardShiftModifier;
    const int length = static_cast<int>(getText().size());

    if (none) {
        switch (keyCode) {
        case Fw::KeyDelete:
        case Fw::KeyBackspace:
            if (!m_editable)
                return false;
            if (hasSelection()) {
                deleteSelection();
                return true;
            }
            if (getText().empty())
                return false;
            removeCharacter(keyCode == Fw::KeyDelete);
            return true;
        case Fw::KeyRight:
        case Fw::KeyLeft:
            // With shift navigation on, plain arrows are left to others and the cursor moves only
            // with Shift held, without selecting.
            if (m_shiftNavigation)
                return false;
            clearSelection();
            moveCursorHorizontally(keyCode == Fw::KeyRight);
            return true;
        case Fw::KeyHome:
        case Fw::KeyEnd: {
            clearSelection();
            if (m_displayedText.empty())
                return true;
            const int target = keyCode == Fw::KeyHome ? lineStartTarget() : lineEndTarget();
            setCursorPos(target, true);
            return true;
        }
        case Fw::KeyTab:
            if (m_shiftNavigation)
                return false;
            clearSelection();
            if (const UIWidgetPtr parent = getParent())
                parent->focusNextChild(Fw::KeyboardFocusReason, true);
            return true;
        case Fw::KeyEnter: {
            if (!m_multiline || !m_editable)
                return false;
            // Goes before the checks, so that the length and the cursor are those of the text the
            // line break is put into.
            deleteSelection();
            const int len = static_cast<int>(getText().size());
            // Enter is used up without effect at position 0, at the length limit (10 bytes with a
            // limit of 10) and when a set of valid characters lacks the line break.
            if (m_cursorPos == 0 || (m_maxLength != 0 && static_cast<uint32_t>(len) + 1 > m_maxLength) ||
                (!m_validCharacters.empty() && m_validCharacters.find('\n') == std::string::npos))
                return true;
            std::string text = getText();
            text.insert(std::min(static_cast<size_t>(m_cursorPos), text.size()), 1, '\n');
            // The cursor moves before setText(), so anything that reacts to the new text already
            // finds it behind the line break.
            ++m_cursorPos;
            setText(text);
            return true;
        }
        case Fw::KeyUp:
        case Fw::KeyDown:
            if (!m_multiline || m_shiftNavigation)
                return false;
            clearSelection();
            moveCursorVertically(keyCode == Fw::KeyUp);
            return true;
        default:
            return false;
        }
    }

    if (ctrl) {
        switch (keyCode) {
        case Fw::KeyV:
            if (!m_editable)
                return false;
            // The selection goes first, so the pasted text replaces it and its bytes no longer
            // count towards the maximum length.
            deleteSelection();
            appendText(readClipboard());
            return true;
        case Fw::KeyX:
            // A masked field refuses cut and copy alike, which keeps its text off the clipboard.
            if (!m_editable || !m_selectable || !hasSelection() || m_textHidden)
                return false;
            copy();
            deleteSelection();
            return true;
        case Fw::KeyC:
            if (!m_selectable || !hasSelection() || m_textHidden)
                return false;
            copy();
            return true;
        case Fw::KeyA:
            if (!m_selectable || length == 0)
                return false;
            setSelection(0, length);
            return true;
        case Fw::KeyBackspace:
            if (!m_editable)
                return false;
            if (hasSelection()) {
                deleteSelection();
                return false;
            }
            return deleteWordBeforeCursor();
        default:
            return false;
        }
    }

    if (shift) {
        // Read before any move, as it becomes the anchor if no selection exists yet.
        const int before = m_cursorPos;
        switch (keyCode) {
        case Fw::KeyLeft:
        case Fw::KeyRight:
            moveCursorHorizontally(keyCode == Fw::KeyRight);
            if (m_shiftNavigation)
                clearSelection();
            else
                extendSelection(before, m_cursorPos);
            return true;
        case Fw::KeyUp:
        case Fw::KeyDown:
            if (!m_multiline)
                return false;
            moveCursorVertically(keyCode == Fw::KeyUp);
            extendSelection(before, m_cursorPos);
            return true;
        case Fw::KeyHome:
        case Fw::KeyEnd: {
            if (m_displayedText.empty())
                return true;
            const int target = keyCode == Fw::KeyHome ? lineStartTarget() : lineEndTarget();
            if (m_shiftNavigation)
                clearSelection();
            else
                extendSelection(before, target);
            setCursorPos(target, true);
            return true;
        }
        case Fw::KeyTab:
            if (m_shiftNavigation)
                return false;
            if (const UIWidgetPtr parent = getParent())
                parent->focusPreviousChild(Fw::KeyboardFocusReason, true);
            return true;
        default:
            return false;
        }
    }
    return false;
}

bool UITextEdit::onKeyText(const std::string& keyText)
{
    // The delete character (0x7f) can arrive as typed text; it must not be inserted, since the key
    // table handles deleting.
    if (!m_editable || keyText == "\x7f")
        return false;
    appendText(keyText);
    return true;
}

bool UITextEdit::onMousePress(const Point& mousePos, Fw::MouseButton button)
{
    if (UIWidget::onMousePress(mousePos, button))
        return true;
    if (button != Fw::MouseLeftButton)
        return false;
    const int p = getTextPos(mousePos);
    if (!m_selectable) {
        setCursorPos(p, false);
        return true;
    }
    if (isShiftHeld()) {
        // The anchor has to be taken from the old cursor position, before setCursorPos() moves it
        // to the click.
        if (!hasSelection())
            m_selectionReference = m_cursorPos;
        setCursorPos(p);
        setSelection(m_selectionReference, p);
    } else {
        setCursorPos(p);
        // An empty selection at the click drops the old one and leaves an anchor there, from which
        // onMouseMove() selects during a drag.
        m_selectionReference = p;
        setSelection(p, p);
    }
    return true;
}

bool UITextEdit::onMouseRelease(const Point& mousePos, Fw::MouseButton button)
{
    return UIWidget::onMouseRelease(mousePos, button);
}

bool UITextEdit::onMouseMove(const Point& mousePos, const Point& mouseMoved)
{
    if (UIWidget::onMouseMove(mousePos, mouseMoved))
        return true;
    if (!m_selectable || !isPressed())
        return false;
    // The anchor is not touched during the drag, so dragging back across it selects towards the
    // other side.
    const int p = getTextPos(mousePos);
    setSelection(m_selectionReference, p);
    setCursorPos(p, false);
    return true;
}

bool UITextEdit::onDoubleClick(const Point& mousePos)
{
    if (UIWidget::onDoubleClick(mousePos))
        return true;
    const std::string& text = getText();
    if (!m_selectable || text.empty())
        return false;
    const int length = static_cast<int>(text.size());
    int a = getTextPos(mousePos);
    // A click behind the text gives the text length, which is no character; the last one is taken
    // instead.
    if (a >= length)
        a = length - 1;
    a = std::max(a, 0);
    auto kind = [&](int k) {
        // The cast is needed because the character tests are undefined for negative values, which
        // bytes above 127 have where char is signed.
        const auto ch = static_cast<unsigned char>(text[static_cast<size_t>(k)]);
        return std::isspace(ch) ? 0 : std::isalnum(ch) ? 1 : 2;
    };
    const int what = kind(a);
    // The run of characters of one kind goes from d up to, but not including, i. In "ab, cd" a
    // double click on position 4 selects 4 to 6; the comma and the space are runs of their own.
    int d = a, i = a;
    while (d > 0 && kind(d - 1) == what)
        --d;
    while (i < length && kind(i) == what)
        ++i;
    if (isShiftHeld()) {
        const int e = hasSelection() ? m_selectionReference : m_cursorPos;
        // The end farther from the anchor is used, so the whole word is covered: for a word from 5
        // to 9, anchor 2 selects 2 to 9 and anchor 12 selects 5 to 12.
        const int newEnd = a < e ? d : i;
        setSelection(e, newEnd);
        setCursorPos(newEnd, false);
    } else {
        setSelection(d, i);
        setCursorPos(i, false);
        // Replaces the anchor of the press, so that a drag after the double click extends from the
        // start of the word.
        m_selectionReference = d;
    }
    return true;
}

void UITextEdit::onFocusChange(bool focused, Fw::FocusReason reason)
{
    if (focused) {
        // Focus by keyboard puts the cursor behind the text; for other reasons its position is
        // left alone here.
        if (reason == Fw::KeyboardFocusReason)
            setCursorPos(static_cast<int>(getText().size()), true);
        else
            blinkCursor();
        update(true);
        if (reason == Fw::MouseFocusReason && m_editable) {
            UIWidgetPtr child = self();
            // Each ancestor is told to focus the child on the path to this editor, up to the root.
            // In the loop step child must take the old parent before parent moves on.
            for (UIWidgetPtr parent = getParent(); parent; child = parent, parent = parent->getParent())
                parent->focusChild(child, Fw::MouseFocusReason);
        }
    } else if (m_selectable) {
        clearSelection();
    }
    UIWidget::onFocusChange(focused, reason);
}

void UITextEdit::onHoverChange(bool hovered)
{
    if (!m_changeCursorImage)
        return;
    // The native cursor is set and restored through the window, the other kind through named
    // entries in g_mouse, so both branches must ask which one is in use.
    if (hovered) {
        if (g_mouse.isUsingNativeCursor())
            g_window.setSystemCursor("text");
        else if (g_mouse.isCursorChanged())
            g_mouse.popCursor("text");
        else
            g_mouse.pushCursor("text");
    } else {
        if (g_mouse.isUsingNativeCursor())
            g_window.restoreMouseCursor();
        else
            g_mouse.popCursor("text");
    }
}
