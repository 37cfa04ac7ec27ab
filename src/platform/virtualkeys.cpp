/*
 * Turns a Windows virtual-key code into a client key through a 256-entry table built at compile
 * time. mapVirtualKey is the plain lookup; retranslateVirtualKey wraps it for key messages, first
 * settling the keypad, where one code can mean a digit or a navigation key, then dropping
 * modifiers. PlatformWindow translates key-down and key-up alike, so a press and its release meet
 * under the same key as long as the NumLock state passed in stays the same.
 */
#include "platform/virtualkeys.h"

#include <array>

namespace {

// Indexed by virtual-key code; every code is below 256.
constexpr std::array<Fw::Key, 256> buildKeyMap()
{
    // Codes given no line below, such as F13 (124), stay at key value 0, so KeyUnknown must be 0.
    // An index past 255 would stop the build, since the table is a constant expression.
    std::array<Fw::Key, 256> map{};
    map[VirtualKey::Escape] = Fw::KeyEscape;
    map[VirtualKey::Tab] = Fw::KeyTab;
    map[VirtualKey::Return] = Fw::KeyEnter;
    map[VirtualKey::Back] = Fw::KeyBackspace;
    map[VirtualKey::Space] = Fw::KeySpace;
    map[VirtualKey::Prior] = Fw::KeyPageUp;
    map[VirtualKey::Next] = Fw::KeyPageDown;
    map[VirtualKey::Home] = Fw::KeyHome;
    map[VirtualKey::End] = Fw::KeyEnd;
    map[VirtualKey::Insert] = Fw::KeyInsert;
    map[VirtualKey::Delete] = Fw::KeyDelete;
    map[VirtualKey::Up] = Fw::KeyUp;
    map[VirtualKey::Down] = Fw::KeyDown;
    map[VirtualKey::Left] = Fw::KeyLeft;
    map[VirtualKey::Right] = Fw::KeyRight;
    map[VirtualKey::NumLock] = Fw::KeyNumLock;
    map[VirtualKey::Scroll] = Fw::KeyScrollLock;
    map[VirtualKey::Capital] = Fw::KeyCapsLock;
    map[VirtualKey::Snapshot] = Fw::KeyPrintScreen;
    map[VirtualKey::Pause] = Fw::KeyPause;
    for (int32_t vk : {VirtualKey::Control, VirtualKey::LControl, VirtualKey::RControl})
        map[vk] = Fw::KeyCtrl;
    for (int32_t vk : {VirtualKey::Shift, VirtualKey::LShift, VirtualKey::RShift})
        map[vk] = Fw::KeyShift;
    for (int32_t vk : {VirtualKey::Menu, VirtualKey::LMenu, VirtualKey::RMenu})
        map[vk] = Fw::KeyAlt;
    map[VirtualKey::LWin] = Fw::KeyMeta;
    map[VirtualKey::RWin] = Fw::KeyMeta;
    map[VirtualKey::Apps] = Fw::KeyMenu;
    for (int32_t i = 0; i < 10; ++i)
        map[VirtualKey::Key0 + i] = static_cast<Fw::Key>(Fw::Key0 + i);
    for (int32_t i = 0; i < 26; ++i)
        map[VirtualKey::KeyA + i] = static_cast<Fw::Key>(Fw::KeyA + i);
    map[VirtualKey::Oem1] = Fw::KeySemicolon;
    map[VirtualKey::Oem2] = Fw::KeySlash;
    map[VirtualKey::Oem3] = Fw::KeyGrave;
    map[VirtualKey::Oem4] = Fw::KeyLeftBracket;
    map[VirtualKey::Oem5] = Fw::KeyBackslash;
    map[VirtualKey::Oem6] = Fw::KeyRightBracket;
    map[VirtualKey::Oem7] = Fw::KeyApostrophe;
    map[VirtualKey::OemMinus] = Fw::KeyMinus;
    map[VirtualKey::OemPlus] = Fw::KeyEqual;
    map[VirtualKey::OemComma] = Fw::KeyComma;
    map[VirtualKey::OemPeriod] = Fw::KeyPeriod;
    // Two runs, so the client keys need to be consecutive only within F1 to F5 and within F6 to
    // F12: code 116 gives KeyF1 + 4, code 117 gives KeyF6.
    for (int32_t i = 0; i < 5; ++i)
        map[VirtualKey::F1 + i] = static_cast<Fw::Key>(Fw::KeyF1 + i);
    for (int32_t i = 0; i < 7; ++i)
        map[VirtualKey::F1 + 5 + i] = static_cast<Fw::Key>(Fw::KeyF6 + i);
    return map;
}

constexpr std::array<Fw::Key, 256> s_keyMap = buildKeyMap();

// The keypad key that sends each navigation code while NumLock is off.
Fw::Key keypadDigitOf(int32_t virtualKey)
{
    switch (virtualKey) {
    case VirtualKey::Insert: return Fw::KeyNumpad0;
    case VirtualKey::End: return Fw::KeyNumpad1;
    case VirtualKey::Down: return Fw::KeyNumpad2;
    case VirtualKey::Next: return Fw::KeyNumpad3;
    case VirtualKey::Left: return Fw::KeyNumpad4;
    case VirtualKey::Clear: return Fw::KeyNumpad5;
    case VirtualKey::Right: return Fw::KeyNumpad6;
    case VirtualKey::Home: return Fw::KeyNumpad7;
    case VirtualKey::Up: return Fw::KeyNumpad8;
    case VirtualKey::Prior: return Fw::KeyNumpad9;
    default: return Fw::KeyUnknown;
    }
}

} // namespace

Fw::Key mapVirtualKey(int32_t virtualKey)
{
    // Tested before the cast, which would turn a negative code into a huge index.
    if (virtualKey < 0 || virtualKey >= static_cast<int32_t>(s_keyMap.size()))
        return Fw::KeyUnknown;
    return s_keyMap[static_cast<size_t>(virtualKey)];
}

Fw::Key retranslateVirtualKey(int32_t virtualKey, bool extended, uint8_t numLockState)
{
    if ((virtualKey >= VirtualKey::Numpad0 && virtualKey <= VirtualKey::Numpad0 + 9) ||
        virtualKey == VirtualKey::Separator)
        return Fw::KeyUnknown;

    // Home (36) without the extended flag gives KeyNumpad7 when numLockState is 0 and KeyUnknown
    // otherwise; with the flag it gives KeyHome. Delete is not in the keypad list, so it gives
    // KeyDelete either way.
    if (!extended) {
        const Fw::Key digit = keypadDigitOf(virtualKey);
        if (digit != Fw::KeyUnknown)
            return numLockState == 0 ? digit : Fw::KeyUnknown;
    }

    const Fw::Key key = mapVirtualKey(virtualKey);
    // The table folds left and right variants together, so these cases catch LShift and RShift as
    // well as Shift.
    switch (key) {
    case Fw::KeyCtrl:
    case Fw::KeyShift:
    case Fw::KeyAlt:
    case Fw::KeyMeta:
        return Fw::KeyUnknown;
    default:
        return key;
    }
}
