#pragma once
// The Windows virtual key that an X11 keysym stands for: the key table of the
// window is written in virtual keys. Pure; any thread.
#include <cstdint>

struct VirtualKeyCode
{
    int32_t code = 0;      // 0: no virtual key
    bool extended = false; // a dedicated navigation or right-hand key, not the keypad's
};

// keysym is the key's symbol: its unshifted symbol, except on the keypad, where
// NumLock and Shift choose between digits and navigation as they do on Windows.
VirtualKeyCode keysymToVirtualKey(uint32_t keysym);

// For keys whose symbol names no virtual key (letters of non-Latin layouts): the
// virtual key of the key's position on a US keyboard, from its X keycode (evdev
// code + 8).
VirtualKeyCode keycodeToVirtualKey(uint32_t keycode);
