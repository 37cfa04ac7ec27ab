#pragma once
// Windows virtual-key codes, in which the key table is written, and their
// translation into the client's key codes. Pure functions; any thread.
#include <cstdint>

#include "platform/inputevent.h"

namespace VirtualKey {
inline constexpr int32_t Back = 8;
inline constexpr int32_t Tab = 9;
inline constexpr int32_t Clear = 12;
inline constexpr int32_t Return = 13;
inline constexpr int32_t Shift = 16;
inline constexpr int32_t Control = 17;
inline constexpr int32_t Menu = 18; // Alt
inline constexpr int32_t Pause = 19;
inline constexpr int32_t Capital = 20;
inline constexpr int32_t Escape = 27;
inline constexpr int32_t Space = 32;
inline constexpr int32_t Prior = 33;
inline constexpr int32_t Next = 34;
inline constexpr int32_t End = 35;
inline constexpr int32_t Home = 36;
inline constexpr int32_t Left = 37;
inline constexpr int32_t Up = 38;
inline constexpr int32_t Right = 39;
inline constexpr int32_t Down = 40;
inline constexpr int32_t Snapshot = 44;
inline constexpr int32_t Insert = 45;
inline constexpr int32_t Delete = 46;
inline constexpr int32_t Key0 = 48; // '0'..'9' are 48..57
inline constexpr int32_t KeyA = 65; // 'A'..'Z' are 65..90
inline constexpr int32_t LWin = 91;
inline constexpr int32_t RWin = 92;
inline constexpr int32_t Apps = 93;
inline constexpr int32_t Numpad0 = 96; // ..Numpad9 = 105
inline constexpr int32_t Multiply = 106;
inline constexpr int32_t Add = 107;
inline constexpr int32_t Separator = 108;
inline constexpr int32_t Subtract = 109;
inline constexpr int32_t Decimal = 110;
inline constexpr int32_t Divide = 111;
inline constexpr int32_t F1 = 112; // ..F24 = 135
inline constexpr int32_t F4 = 115;
inline constexpr int32_t NumLock = 144;
inline constexpr int32_t Scroll = 145;
inline constexpr int32_t LShift = 160;
inline constexpr int32_t RShift = 161;
inline constexpr int32_t LControl = 162;
inline constexpr int32_t RControl = 163;
inline constexpr int32_t LMenu = 164;
inline constexpr int32_t RMenu = 165;
inline constexpr int32_t Oem1 = 186;      // ;:
inline constexpr int32_t OemPlus = 187;   // =+
inline constexpr int32_t OemComma = 188;  // ,<
inline constexpr int32_t OemMinus = 189;  // -_
inline constexpr int32_t OemPeriod = 190; // .>
inline constexpr int32_t Oem2 = 191;      // /?
inline constexpr int32_t Oem3 = 192;      // `~
inline constexpr int32_t Oem4 = 219;      // [{
inline constexpr int32_t Oem5 = 220;      // \|
inline constexpr int32_t Oem6 = 221;      // ]}
inline constexpr int32_t Oem7 = 222;      // '"
inline constexpr int32_t Oem102 = 226;    // the extra key of 102-key keyboards
} // namespace VirtualKey

// The key map: the client key of a virtual key, KeyUnknown when it has none.
// Modifier keys map to KeyCtrl, KeyShift, KeyAlt and KeyMeta here.
Fw::Key mapVirtualKey(int32_t virtualKey);

// The key a key message stands for. The keypad digits come as text instead
// (KeyUnknown); a keypad key sent without the extended flag is a keypad digit
// only while NumLock is off and not held; modifier keys give KeyUnknown, since
// modifiers travel only as bits.
Fw::Key retranslateVirtualKey(int32_t virtualKey, bool extended, uint8_t numLockState);
