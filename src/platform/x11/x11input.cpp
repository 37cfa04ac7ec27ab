/*
 * Translates the raw values of X11 events into window messages and keeps no state between calls.
 * For a key, keySymbolOf() picks the symbol, keyboardStateOf() works out the modifiers,
 * keyMessage() combines the two, and appendCharMessages() makes the characters of the typed text.
 * Button and motion messages need only the keyboard state and the event's own numbers.
 */
#include "platform/x11/x11input.h"

#include <X11/keysym.h>

#include "platform/virtualkeys.h"
#include "platform/x11/keysymtable.h"

namespace {

bool isKeypadSymbol(uint32_t keysym) { return keysym >= XK_KP_Space && keysym <= XK_KP_Equal; }

// Decodes one code point; an invalid sequence yields 0xFFFD and moves on one byte.
uint32_t nextCodePoint(std::string_view text, size_t& i)
{
    const auto lead = static_cast<uint8_t>(text[i++]);
    if (lead < 0x80)
        return lead;
    // The lead byte gives the number of continuation bytes and the top bits of the code. For 0xC3
    // 0xA9, extra is 1 and code starts as 0x03; the loop then makes (0x03 << 6) | 0x29 = 0xE9.
    int extra = 0;
    uint32_t code = 0;
    if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        code = lead & 0x07;
    } else {
        return 0xFFFD;
    }
    // A sequence cut short by the end of the text is given up before anything is read past that
    // end.
    if (i + static_cast<size_t>(extra) > text.size())
        return 0xFFFD;
    for (int k = 0; k < extra; ++k) {
        const auto next = static_cast<uint8_t>(text[i]);
        // The byte that breaks the sequence is not consumed, so the next call decodes it as the
        // start of a character of its own.
        if ((next & 0xC0) != 0x80)
            return 0xFFFD;
        code = (code << 6) | (next & 0x3F);
        ++i;
    }
    return code;
}

} // namespace

KeyboardState keyboardStateOf(uint32_t state, const ModifierMasks& masks, uint32_t keysym, bool press)
{
    KeyboardState keyboard;
    keyboard.ctrl = (state & ModifierMasks::ControlBit) != 0;
    keyboard.shift = (state & ModifierMasks::ShiftBit) != 0;
    keyboard.alt = (state & masks.alt) != 0;
    keyboard.meta = (state & masks.meta) != 0;
    // Bit 0 holds the lock's state and 0x80, added below, the key being down: a press with the
    // lock on reads 0x81.
    keyboard.numLock = (state & masks.numLock) != 0 ? 1 : 0;

    switch (keysym) {
    case XK_Control_L:
    case XK_Control_R:
        keyboard.ctrl = press;
        break;
    case XK_Shift_L:
    case XK_Shift_R:
        keyboard.shift = press;
        break;
    case XK_Alt_L:
    case XK_Alt_R:
    case XK_Meta_L:
    case XK_Meta_R:
        keyboard.alt = press;
        break;
    case XK_Super_L:
    case XK_Super_R:
    case XK_Hyper_L:
    case XK_Hyper_R:
        keyboard.meta = press;
        break;
    case XK_Num_Lock:
        // The key being held counts, whatever the lock's state.
        if (press)
            keyboard.numLock |= 0x80;
        break;
    default:
        break;
    }
    return keyboard;
}

uint32_t keySymbolOf(uint32_t unshiftedKeysym, uint32_t resolvedKeysym)
{
    // Keypad 7 is usually KP_Home unshifted and KP_7 with NumLock on, so the resolved symbol tells
    // them apart. A resolved symbol of 0 means the lookup gave none, and the unshifted one stands.
    if (isKeypadSymbol(unshiftedKeysym) && resolvedKeysym != 0)
        return resolvedKeysym;
    return unshiftedKeysym;
}

WindowMessage keyMessage(bool press, uint32_t keysym, uint32_t keycode, const KeyboardState& keyboard)
{
    VirtualKeyCode virtualKey = keysymToVirtualKey(keysym);
    if (virtualKey.code == 0)
        virtualKey = keycodeToVirtualKey(keycode);

    WindowMessage message;
    if (press)
        message.kind = keyboard.alt && !keyboard.ctrl ? WindowMessage::SysKeyDown : WindowMessage::KeyDown;
    else
        message.kind = keyboard.alt && !keyboard.ctrl ? WindowMessage::SysKeyUp : WindowMessage::KeyUp;
    message.keyboard = keyboard;
    message.virtualKey = virtualKey.code;
    message.extended = virtualKey.extended;
    return message;
}

void appendCharMessages(std::string_view utf8Text, const KeyboardState& keyboard, std::vector<WindowMessage>& out)
{
    if (keyboard.alt && !keyboard.ctrl)
        return;
    size_t i = 0;
    while (i < utf8Text.size()) {
        const uint32_t code = nextCodePoint(utf8Text, i);
        // Other control codes, such as 0x0D from Enter, do go out as characters.
        if (code == 0x7F)
            continue;
        WindowMessage message;
        message.kind = WindowMessage::Char;
        message.keyboard = keyboard;
        message.character = code;
        out.push_back(message);
    }
}

std::optional<WindowMessage> buttonMessage(bool press, uint32_t button, const KeyboardState& keyboard)
{
    WindowMessage message;
    message.keyboard = keyboard;
    switch (button) {
    case 1: message.button = Fw::MouseLeftButton; break;
    case 2: message.button = Fw::MouseMidButton; break;
    case 3: message.button = Fw::MouseRightButton; break;
    case 8: message.button = Fw::MouseXButton1; break;
    case 9: message.button = Fw::MouseXButton2; break;
    case 4:
    case 5:
        if (!press)
            return std::nullopt;
        message.kind = WindowMessage::MouseWheel;
        // One wheel notch counts as 120 units, positive for button 4 (up) and negative for button
        // 5 (down).
        message.wheelDelta = button == 4 ? 120 : -120;
        return message;
    default:
        return std::nullopt;
    }
    message.kind = press ? WindowMessage::ButtonDown : WindowMessage::ButtonUp;
    return message;
}

WindowMessage motionMessage(int x, int y, const KeyboardState& keyboard)
{
    WindowMessage message;
    message.kind = WindowMessage::MouseMove;
    message.keyboard = keyboard;
    message.x = x;
    message.y = y;
    return message;
}
