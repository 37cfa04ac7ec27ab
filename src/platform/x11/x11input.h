#pragma once
// Turns X11 input into the window's messages: the keyboard state behind the
// modifier bits, key messages in virtual keys, typed characters, buttons, wheel
// and pointer motion. Pure functions of the event's values (no display); the X11
// window looks up the keysyms and text and hands them in. Any thread.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/windowmessage.h"

// Which X modifier bits stand for Alt, the system key and NumLock (from the
// server's modifier map; the usual Mod1, Mod4 and Mod2 by default).
struct ModifierMasks
{
    static constexpr uint32_t ShiftBit = 1u << 0;
    static constexpr uint32_t ControlBit = 1u << 2;
    static constexpr uint32_t Mod1Bit = 1u << 3;
    static constexpr uint32_t Mod2Bit = 1u << 4;
    static constexpr uint32_t Mod4Bit = 1u << 6;

    uint32_t alt = Mod1Bit;
    uint32_t meta = Mod4Bit;
    uint32_t numLock = Mod2Bit;
};

// The keys held according to an event's state field. The state is the one from
// before the event: for a key event the key itself is added (press) or taken away
// (release), as the keyboard state reads while its message is handled.
KeyboardState keyboardStateOf(uint32_t state, const ModifierMasks& masks, uint32_t keysym = 0, bool press = false);

// The symbol that names a key: the unshifted symbol, except on the keypad, where
// the symbol chosen by NumLock and Shift decides between digit and navigation.
uint32_t keySymbolOf(uint32_t unshiftedKeysym, uint32_t resolvedKeysym);

// A key press or release: KeyDown or KeyUp, SysKeyDown or SysKeyUp while Alt (without
// Ctrl) is held. Keys without a virtual key by symbol take the one of their position.
WindowMessage keyMessage(bool press, uint32_t keysym, uint32_t keycode, const KeyboardState& keyboard);

// The character messages of the text a key press typed. Alt combinations are
// shortcuts, not text (unless Ctrl is held too, as AltGr reads), and the
// delete character of the Delete key is no text.
void appendCharMessages(std::string_view utf8Text, const KeyboardState& keyboard, std::vector<WindowMessage>& out);

// A button press or release at client coordinates. Buttons 4 and 5 are the
// wheel (a press is one notch; their release is nothing); 6 and 7 (sideways
// wheel) and unknown buttons give nothing.
std::optional<WindowMessage> buttonMessage(bool press, uint32_t button, const KeyboardState& keyboard);

WindowMessage motionMessage(int x, int y, const KeyboardState& keyboard);
