/*
 * Translates X11 key identities into Windows virtual key codes through two independent lookups.
 * The first goes by the key's symbol: contiguous symbol ranges are converted by offset, and what
 * is left goes through a switch. The second goes by the key's physical position in a small table,
 * for keys whose symbol the first cannot name. Both answer code 0 when they know no virtual key,
 * so a caller can try the symbol first and fall back on the position. Neither keeps any state.
 */
#include "platform/x11/keysymtable.h"

#include <iterator>

#include <X11/keysym.h>

#include "platform/virtualkeys.h"

// Range tests run first and return at once, so the switch below only sees symbols outside the
// letter, digit, keypad digit and function key blocks. The second member of each result is the
// extended flag, which separates keys that share one virtual key code.
VirtualKeyCode keysymToVirtualKey(uint32_t keysym)
{
    // Offsets work because the keysyms and the virtual keys both run without gaps: XK_c is 2 past
    // XK_a and gives KeyA + 2.
    if (keysym >= XK_a && keysym <= XK_z)
        return {static_cast<int32_t>(VirtualKey::KeyA + (keysym - XK_a)), false};
    // Capitals give the same code as small letters, so the result does not depend on Shift or Caps
    // Lock.
    if (keysym >= XK_A && keysym <= XK_Z)
        return {static_cast<int32_t>(VirtualKey::KeyA + (keysym - XK_A)), false};
    if (keysym >= XK_0 && keysym <= XK_9)
        return {static_cast<int32_t>(VirtualKey::Key0 + (keysym - XK_0)), false};
    // These symbols arrive while NumLock selects digits. With navigation selected, the same keys
    // send the XK_KP_ navigation symbols handled in the switch.
    if (keysym >= XK_KP_0 && keysym <= XK_KP_9)
        return {static_cast<int32_t>(VirtualKey::Numpad0 + (keysym - XK_KP_0)), false};
    // XK_F5 is 4 past XK_F1 and gives F1 + 4.
    if (keysym >= XK_F1 && keysym <= XK_F24)
        return {static_cast<int32_t>(VirtualKey::F1 + (keysym - XK_F1)), false};

    switch (keysym) {
    case XK_BackSpace: return {VirtualKey::Back, false};
    case XK_Tab:
    // Shift+Tab commonly arrives as this symbol of its own, so it has to lead back to the same
    // key.
    case XK_ISO_Left_Tab: return {VirtualKey::Tab, false};
    case XK_Clear: return {VirtualKey::Clear, false};
    case XK_Return: return {VirtualKey::Return, false};
    // Only the extended flag tells this key from the main Return key.
    case XK_KP_Enter: return {VirtualKey::Return, true};
    case XK_Pause:
    case XK_Break: return {VirtualKey::Pause, false};
    case XK_Caps_Lock: return {VirtualKey::Capital, false};
    case XK_Escape: return {VirtualKey::Escape, false};
    case XK_space: return {VirtualKey::Space, false};
    case XK_KP_Space: return {VirtualKey::Space, false};

    // The dedicated navigation keys carry the extended flag...
    case XK_Prior: return {VirtualKey::Prior, true};
    case XK_Next: return {VirtualKey::Next, true};
    case XK_End: return {VirtualKey::End, true};
    case XK_Home: return {VirtualKey::Home, true};
    case XK_Left: return {VirtualKey::Left, true};
    case XK_Up: return {VirtualKey::Up, true};
    case XK_Right: return {VirtualKey::Right, true};
    case XK_Down: return {VirtualKey::Down, true};
    case XK_Insert: return {VirtualKey::Insert, true};
    case XK_Delete: return {VirtualKey::Delete, true};
    // ...the keypad sends the same codes without it while NumLock is off.
    case XK_KP_Prior: return {VirtualKey::Prior, false};
    case XK_KP_Next: return {VirtualKey::Next, false};
    case XK_KP_End: return {VirtualKey::End, false};
    case XK_KP_Home: return {VirtualKey::Home, false};
    case XK_KP_Left: return {VirtualKey::Left, false};
    case XK_KP_Up: return {VirtualKey::Up, false};
    case XK_KP_Right: return {VirtualKey::Right, false};
    case XK_KP_Down: return {VirtualKey::Down, false};
    case XK_KP_Insert: return {VirtualKey::Insert, false};
    case XK_KP_Delete: return {VirtualKey::Delete, false};
    // The middle keypad key (5) with NumLock off.
    case XK_KP_Begin: return {VirtualKey::Clear, false};

    case XK_KP_Multiply: return {VirtualKey::Multiply, false};
    case XK_KP_Add: return {VirtualKey::Add, false};
    case XK_KP_Separator: return {VirtualKey::Separator, false};
    case XK_KP_Subtract: return {VirtualKey::Subtract, false};
    case XK_KP_Decimal: return {VirtualKey::Decimal, false};
    // Unlike the other keypad operators, the divide key carries the extended flag.
    case XK_KP_Divide: return {VirtualKey::Divide, true};

    case XK_Print:
    case XK_Sys_Req: return {VirtualKey::Snapshot, true};
    case XK_Num_Lock: return {VirtualKey::NumLock, true};
    case XK_Scroll_Lock: return {VirtualKey::Scroll, false};

    // Both Shift keys give an identical result, so the side is lost here. For Control and Menu the
    // flag marks the right-hand key.
    case XK_Shift_L: return {VirtualKey::Shift, false};
    case XK_Shift_R: return {VirtualKey::Shift, false};
    case XK_Control_L: return {VirtualKey::Control, false};
    case XK_Control_R: return {VirtualKey::Control, true};
    case XK_Alt_L:
    case XK_Meta_L: return {VirtualKey::Menu, false};
    case XK_Alt_R:
    case XK_Meta_R:
    // AltGr reports one of these two symbols on many layouts; it counts as the right Alt key.
    case XK_ISO_Level3_Shift:
    case XK_Mode_switch: return {VirtualKey::Menu, true};
    case XK_Super_L:
    case XK_Hyper_L: return {VirtualKey::LWin, true};
    case XK_Super_R:
    case XK_Hyper_R: return {VirtualKey::RWin, true};
    case XK_Menu: return {VirtualKey::Apps, true};

    // From here on, a key's unshifted and shifted symbols on a US keyboard are listed together, so
    // either one finds the key.
    case XK_semicolon:
    case XK_colon: return {VirtualKey::Oem1, false};
    case XK_equal:
    case XK_plus: return {VirtualKey::OemPlus, false};
    case XK_comma:
    case XK_less: return {VirtualKey::OemComma, false};
    case XK_minus:
    case XK_underscore: return {VirtualKey::OemMinus, false};
    case XK_period:
    case XK_greater: return {VirtualKey::OemPeriod, false};
    case XK_slash:
    case XK_question: return {VirtualKey::Oem2, false};
    case XK_grave:
    case XK_asciitilde:
    // Layouts with dead keys send the dead accent instead of the plain character.
    case XK_dead_grave: return {VirtualKey::Oem3, false};
    case XK_bracketleft:
    case XK_braceleft: return {VirtualKey::Oem4, false};
    case XK_backslash:
    case XK_bar: return {VirtualKey::Oem5, false};
    case XK_bracketright:
    case XK_braceright: return {VirtualKey::Oem6, false};
    case XK_apostrophe:
    case XK_quotedbl:
    case XK_dead_acute: return {VirtualKey::Oem7, false};
    // Code 0 tells the caller that the symbol names no virtual key, as with a Cyrillic letter.
    default: return {};
    }
}

// Plain characters in the table serve as virtual keys because Windows numbers letter and digit
// keys by their ASCII capitals and digits. A 0 entry marks a position inside the block without a
// virtual key here.
VirtualKeyCode keycodeToVirtualKey(uint32_t keycode)
{
    // The main block of a US keyboard, X keycodes 10..61.
    static constexpr int32_t MainBlock[] = {
        '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', VirtualKey::OemMinus, VirtualKey::OemPlus, 0, 0, // 10..23
        'Q', 'W', 'E', 'R', 'T', 'Y', 'U', 'I', 'O', 'P', VirtualKey::Oem4, VirtualKey::Oem6, 0, 0,       // 24..37
        'A', 'S', 'D', 'F', 'G', 'H', 'J', 'K', 'L', VirtualKey::Oem1, VirtualKey::Oem7, VirtualKey::Oem3, // 38..49
        0, VirtualKey::Oem5,                                                                             // 50..51
        'Z', 'X', 'C', 'V', 'B', 'N', 'M', VirtualKey::OemComma, VirtualKey::OemPeriod, VirtualKey::Oem2, // 52..61
    };
    // Must match the keycode of the table's first entry. Keycode 38 gives index 28, past two rows
    // of 14, which is 'A'.
    constexpr uint32_t First = 10;
    // The lower bound is tested first, since the unsigned subtraction below would wrap. The 52
    // entries put the upper bound at 62.
    if (keycode < First || keycode >= First + std::size(MainBlock))
        return {};
    // A 0 entry yields the same value as the early return, so callers need only one test.
    return {MainBlock[keycode - First], false};
}
