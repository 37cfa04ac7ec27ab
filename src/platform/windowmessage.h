#pragma once
// One message of the windowing system in the form the window procedure handles.
// Each backend turns its native events into these records (key messages carry the
// Windows virtual-key code the key table is written in), so one procedure serves
// every backend; tests build the records directly.
#include <cstdint>

#include "platform/inputevent.h"

// The keys held when a message was made, as the procedure reads the keyboard state.
struct KeyboardState
{
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool meta = false; // either system ("Windows", super) key
    // 0 when NumLock is off and not held; any other value otherwise.
    uint8_t numLock = 0;
};

struct WindowMessage
{
    enum Kind : uint8_t {
        Other = 0,    // anything the procedure does not handle
        Move,         // x, y: client position on the screen
        Size,         // sizeKind; x, y: client width and height
        Activate,     // active
        SetFocus,
        KillFocus,
        Close,
        KeyDown,      // virtualKey, extended
        SysKeyDown,   // a key pressed while Alt is held
        KeyUp,
        SysKeyUp,
        Char,         // character: one typed character code
        MouseMove,    // x, y: pointer position in client coordinates
        ButtonDown,   // button
        ButtonUp,
        MouseWheel,   // wheelDelta: positive away from the user
    };

    // How a size message reports the window (the kinds of PlatformWindow::SizeMessage).
    enum SizeKind : uint8_t { Restored = 0, Minimized = 1, Maximized = 2, OtherSize = 3 };

    Kind kind = Other;
    KeyboardState keyboard;
    int32_t x = 0;
    int32_t y = 0;
    SizeKind sizeKind = OtherSize;
    bool active = false;
    int32_t virtualKey = 0;
    bool extended = false; // the key is one of the dedicated navigation keys
    uint32_t character = 0;
    Fw::MouseButton button = Fw::MouseNoButton;
    int32_t wheelDelta = 0;
};
