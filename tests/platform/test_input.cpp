// Keyboard and mouse input without a display: X11 values become window messages,
// and the window procedure turns them into input events.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <X11/X.h>
#include <X11/keysym.h>

#include "core/clock.h"
#include "core/eventdispatcher.h"
#include "platform/headless/headlesswindow.h"
#include "platform/virtualkeys.h"
#include "platform/x11/keysymtable.h"
#include "platform/x11/x11input.h"

namespace {

// The bits as X11 sets them in an event's state field. The window reports modifiers in other
// numbers: Ctrl is 17, Shift 4, Alt 2 and Super 8.
constexpr uint32_t Ctrl = ModifierMasks::ControlBit;
constexpr uint32_t Shift = ModifierMasks::ShiftBit;
constexpr uint32_t Alt = ModifierMasks::Mod1Bit;
constexpr uint32_t NumLockOn = ModifierMasks::Mod2Bit;
constexpr uint32_t Super = ModifierMasks::Mod4Bit;

// A headless window whose input callback and key listeners record every event,
// fed with X11 values through the same translation the X11 window uses.
struct InputTest : ::testing::Test
{
    // Starts each test from a fixed time of one second, so that key repeats depend on advance()
    // alone and not on how fast the test runs. The callbacks are in place before the window is
    // shown.
    InputTest()
    {
        g_dispatcher.init();
        g_clock.setMicrosForTesting(1'000'000);
        window.setOnInputEvent([this](const InputEvent& event) { events.push_back(event); });
        window.addKeyListener([this](const InputEvent& event) { heard.push_back(event); });
        window.setOnClose([this] { ++closes; });
        window.show();
    }
    // A button release leaves the clearing of its bit in the dispatcher's queue. This body runs
    // before the members are destroyed, so what is left there still finds its window.
    ~InputTest() override { g_dispatcher.poll(); }

    // Sends one key event the way the X11 window would: first the key message, then, for a press,
    // a character message for each character typed. keysym is the key's unshifted symbol and
    // resolved the one that NumLock and Shift chose, which matters for the keypad alone. state
    // holds the modifiers from before the event.
    void key(bool press, uint32_t keysym, uint32_t state = 0, const std::string& text = {}, uint32_t keycode = 0,
             uint32_t resolved = 0)
    {
        const uint32_t symbol = keySymbolOf(keysym, resolved);
        const KeyboardState keyboard = keyboardStateOf(state, masks, keysym, press);
        window.dispatchMessage(keyMessage(press, symbol, keycode, keyboard));
        std::vector<WindowMessage> characters;
        if (press)
            appendCharMessages(text, keyboard, characters);
        for (const auto& character : characters)
            window.dispatchMessage(character);
    }
    // Press and release under the same modifiers; the text goes with the press, since a release
    // types nothing. An ordinary key without text gives three events: down, press and up.
    void tap(uint32_t keysym, uint32_t state = 0, const std::string& text = {})
    {
        key(true, keysym, state, text);
        key(false, keysym, state | 0);
    }
    void button(bool press, uint32_t number, uint32_t state = 0)
    {
        // Some presses and releases give no message at all, such as the release of a wheel button,
        // and then nothing is dispatched.
        if (const auto message = buttonMessage(press, number, keyboardStateOf(state, masks)))
            window.dispatchMessage(*message);
    }
    void motion(int x, int y, uint32_t state = 0) { window.dispatchMessage(motionMessage(x, y, keyboardStateOf(state, masks))); }
    // Moves the clock only. Held keys repeat when window.poll() scans them, so a test calls that
    // afterwards.
    void advance(int64_t ms) { g_clock.setMicrosForTesting(g_clock.micros() + ms * 1000); }

    std::vector<Fw::InputEventType> types() const
    {
        std::vector<Fw::InputEventType> result;
        for (const auto& event : events)
            result.push_back(event.type);
        return result;
    }

    HeadlessWindow window;
    ModifierMasks masks;
    // events is what the input callback received and heard what the key listeners received. The
    // two differ: a modifier key pressed alone reaches only the listeners, a plain mouse move only
    // the callback.
    std::vector<InputEvent> events;
    std::vector<InputEvent> heard;
    int closes = 0;
};

// The virtual-key map row by row, and what the retranslation makes of each code.
TEST(VirtualKeyTest, KeyMapGivesTheClientKeys)
{
    struct Row
    {
        int32_t virtualKey;
        Fw::Key key;
    };
    // The general, left and right code of a modifier give the same key: 17, 162 and 163 are all
    // Ctrl. The last rows are codes without a key, among them -1 and 1000, which lie outside the
    // range of a byte and must still give KeyUnknown.
    const Row rows[] = {
        {27, Fw::KeyEscape},     {9, Fw::KeyTab},          {13, Fw::KeyEnter},        {8, Fw::KeyBackspace},
        {32, Fw::KeySpace},      {33, Fw::KeyPageUp},      {34, Fw::KeyPageDown},     {36, Fw::KeyHome},
        {35, Fw::KeyEnd},        {45, Fw::KeyInsert},      {46, Fw::KeyDelete},       {38, Fw::KeyUp},
        {40, Fw::KeyDown},       {37, Fw::KeyLeft},        {39, Fw::KeyRight},        {144, Fw::KeyNumLock},
        {145, Fw::KeyScrollLock}, {20, Fw::KeyCapsLock},   {44, Fw::KeyPrintScreen},  {19, Fw::KeyPause},
        {17, Fw::KeyCtrl},       {162, Fw::KeyCtrl},       {163, Fw::KeyCtrl},        {16, Fw::KeyShift},
        {160, Fw::KeyShift},     {161, Fw::KeyShift},      {18, Fw::KeyAlt},          {164, Fw::KeyAlt},
        {165, Fw::KeyAlt},       {91, Fw::KeyMeta},        {92, Fw::KeyMeta},         {93, Fw::KeyMenu},
        {186, Fw::KeySemicolon}, {191, Fw::KeySlash},      {192, Fw::KeyGrave},       {219, Fw::KeyLeftBracket},
        {220, Fw::KeyBackslash}, {221, Fw::KeyRightBracket}, {222, Fw::KeyApostrophe}, {189, Fw::KeyMinus},
        {187, Fw::KeyEqual},     {188, Fw::KeyComma},      {190, Fw::KeyPeriod},
        {112, Fw::KeyF1},        {116, Fw::KeyF5},         {117, Fw::KeyF6},          {123, Fw::KeyF12},
        {124, Fw::KeyUnknown},   {0, Fw::KeyUnknown},      {255, Fw::KeyUnknown},     {-1, Fw::KeyUnknown},
        {1000, Fw::KeyUnknown},
    };
    for (const auto& row : rows)
        EXPECT_EQ(mapVirtualKey(row.virtualKey), row.key) << row.virtualKey;
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(mapVirtualKey('0' + i), Fw::Key0 + i);
    for (int i = 0; i < 26; ++i)
        EXPECT_EQ(mapVirtualKey('A' + i), Fw::KeyA + i);
    // The function keys come in two stretches. Codes 112..116 (F1..F5) give 128..132, then 117
    // (F6) gives 134 and 123 (F12) gives 140.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(mapVirtualKey(112 + i), 128 + i);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(mapVirtualKey(117 + i), 134 + i) << "F6..F12 skip 133";
}

TEST(VirtualKeyTest, RetranslationOfKeypadAndModifiers)
{
    struct Case
    {
        int32_t virtualKey;
        bool extended;
        // Bit 0 says that NumLock is on, 0x80 that its key is held down at the moment.
        uint8_t numLock;
        Fw::Key key;
    };
    // The same code can mean several keys. 36 without the extended flag is keypad 7 while NumLock
    // is off and no key while it is on; with the flag it is Home in both states.
    const Case cases[] = {
        // The keypad digits arrive as text.
        {96, false, 1, Fw::KeyUnknown}, {105, false, 1, Fw::KeyUnknown}, {108, false, 0, Fw::KeyUnknown},
        // NumLock off: the keypad's navigation codes are its digits...
        {45, false, 0, Fw::KeyNumpad0}, {35, false, 0, Fw::KeyNumpad1}, {40, false, 0, Fw::KeyNumpad2},
        {34, false, 0, Fw::KeyNumpad3}, {37, false, 0, Fw::KeyNumpad4}, {12, false, 0, Fw::KeyNumpad5},
        {39, false, 0, Fw::KeyNumpad6}, {36, false, 0, Fw::KeyNumpad7}, {38, false, 0, Fw::KeyNumpad8},
        {33, false, 0, Fw::KeyNumpad9},
        // ...and nothing while NumLock is on (Shift on the keypad) or held.
        {36, false, 1, Fw::KeyUnknown}, {36, false, 0x80, Fw::KeyUnknown}, {12, false, 1, Fw::KeyUnknown},
        // The dedicated keys carry the extended flag and stay themselves.
        {36, true, 0, Fw::KeyHome}, {36, true, 1, Fw::KeyHome}, {45, true, 0, Fw::KeyInsert},
        {46, false, 0, Fw::KeyDelete},
        // Modifiers travel as bits only.
        {17, false, 0, Fw::KeyUnknown}, {16, false, 0, Fw::KeyUnknown}, {18, true, 0, Fw::KeyUnknown},
        {91, true, 0, Fw::KeyUnknown}, {93, true, 0, Fw::KeyMenu}, {65, false, 0, Fw::KeyA},
    };
    // The NumLock byte is printed as an int, because a stream would write a uint8_t as a
    // character.
    for (const auto& c : cases)
        EXPECT_EQ(retranslateVirtualKey(c.virtualKey, c.extended, c.numLock), c.key)
            << c.virtualKey << (c.extended ? " extended" : "") << " numlock " << int(c.numLock);
}

// Every X11 key symbol the client knows, through the whole translation.
TEST_F(InputTest, KeySymbolsBecomeClientKeys)
{
    struct Case
    {
        uint32_t keysym;
        Fw::Key key;
    };
    // A vector, because the letters and digits are added by the loops below. KeyUnknown marks
    // symbols that must not produce a key event at all.
    std::vector<Case> cases = {
        {XK_Escape, Fw::KeyEscape},       {XK_Tab, Fw::KeyTab},             {XK_ISO_Left_Tab, Fw::KeyTab},
        {XK_BackSpace, Fw::KeyBackspace}, {XK_Return, Fw::KeyEnter},        {XK_KP_Enter, Fw::KeyEnter},
        {XK_Insert, Fw::KeyInsert},       {XK_Delete, Fw::KeyDelete},       {XK_Pause, Fw::KeyPause},
        {XK_Print, Fw::KeyPrintScreen},   {XK_Home, Fw::KeyHome},           {XK_End, Fw::KeyEnd},
        {XK_Prior, Fw::KeyPageUp},        {XK_Next, Fw::KeyPageDown},       {XK_Up, Fw::KeyUp},
        {XK_Down, Fw::KeyDown},           {XK_Left, Fw::KeyLeft},           {XK_Right, Fw::KeyRight},
        {XK_Num_Lock, Fw::KeyNumLock},    {XK_Scroll_Lock, Fw::KeyScrollLock}, {XK_Caps_Lock, Fw::KeyCapsLock},
        {XK_Menu, Fw::KeyMenu},           {XK_space, Fw::KeySpace},         {XK_apostrophe, Fw::KeyApostrophe},
        {XK_comma, Fw::KeyComma},         {XK_minus, Fw::KeyMinus},         {XK_period, Fw::KeyPeriod},
        {XK_slash, Fw::KeySlash},         {XK_semicolon, Fw::KeySemicolon}, {XK_equal, Fw::KeyEqual},
        {XK_bracketleft, Fw::KeyLeftBracket}, {XK_backslash, Fw::KeyBackslash},
        {XK_bracketright, Fw::KeyRightBracket}, {XK_grave, Fw::KeyGrave},
        {XK_F1, Fw::KeyF1},               {XK_F5, Fw::KeyF5},               {XK_F6, Fw::KeyF6},
        {XK_F12, Fw::KeyF12},             {XK_F13, Fw::KeyUnknown},         {XK_KP_Add, Fw::KeyUnknown},
        {XK_KP_Home, Fw::KeyNumpad7},     {XK_KP_Begin, Fw::KeyNumpad5},    {XK_KP_Insert, Fw::KeyNumpad0},
        {XK_KP_Prior, Fw::KeyNumpad9},    {XK_KP_7, Fw::KeyUnknown},        {XK_KP_Delete, Fw::KeyDelete},
        {XK_Shift_L, Fw::KeyUnknown},     {XK_Control_R, Fw::KeyUnknown},   {XK_Alt_L, Fw::KeyUnknown},
        {XK_Super_L, Fw::KeyUnknown},     {XK_ISO_Level3_Shift, Fw::KeyUnknown},
    };
    // The small and the capital symbol of a letter both give the one key, so the key does not
    // depend on Shift or Caps Lock.
    for (uint32_t i = 0; i < 26; ++i) {
        cases.push_back({XK_a + i, static_cast<Fw::Key>(Fw::KeyA + i)});
        cases.push_back({XK_A + i, static_cast<Fw::Key>(Fw::KeyA + i)});
    }
    for (uint32_t i = 0; i < 10; ++i)
        cases.push_back({XK_0 + i, static_cast<Fw::Key>(Fw::Key0 + i)});

    for (const auto& c : cases) {
        // The window and its events live through all rows, so what the previous row recorded has
        // to go first.
        events.clear();
        tap(c.keysym);
        if (c.key == Fw::KeyUnknown) {
            EXPECT_TRUE(events.empty()) << std::hex << c.keysym;
            continue;
        }
        // Asserts the whole order and not just the number: key down, then the press, then key up.
        ASSERT_EQ(types(), (std::vector<Fw::InputEventType>{Fw::KeyDownInputEvent, Fw::KeyPressInputEvent,
                                                            Fw::KeyUpInputEvent}))
            << std::hex << c.keysym;
        // No text was passed to tap(), so none may appear, and a first press has not repeated yet,
        // hence 0 ticks.
        for (const auto& event : events) {
            EXPECT_EQ(event.keyCode, c.key) << std::hex << c.keysym;
            EXPECT_EQ(event.autoRepeatTicks, 0);
            EXPECT_TRUE(event.keyText.empty());
        }
    }
}

TEST(KeySymbolTest, KeypadSymbolFollowsNumLockAndPositionsNameForeignLetters)
{
    // The keypad's symbol is the one NumLock and Shift chose; elsewhere the unshifted one.
    EXPECT_EQ(keySymbolOf(XK_KP_Home, XK_KP_7), uint32_t(XK_KP_7));
    EXPECT_EQ(keySymbolOf(XK_KP_Home, XK_KP_Home), uint32_t(XK_KP_Home));
    // Shift+A must stay the key A and Shift+1 the key 1, so outside the keypad the symbol that
    // Shift chose is ignored.
    EXPECT_EQ(keySymbolOf(XK_a, XK_A), uint32_t(XK_a));
    EXPECT_EQ(keySymbolOf(XK_1, XK_exclam), uint32_t(XK_1));

    // A Cyrillic letter names no virtual key: its position does (Q, A and M keys).
    EXPECT_EQ(keysymToVirtualKey(XK_Cyrillic_shorti).code, 0);
    // The third argument is the X11 keycode, the physical place of the key. It is consulted here
    // because the symbol itself gave code 0, so shortcuts keep working with a Cyrillic layout.
    EXPECT_EQ(keyMessage(true, XK_Cyrillic_shorti, 24, {}).virtualKey, 'Q');
    EXPECT_EQ(keyMessage(true, XK_Cyrillic_ef, 38, {}).virtualKey, 'A');
    EXPECT_EQ(keyMessage(true, XK_Cyrillic_softsign, 58, {}).virtualKey, 'M');
    // Not every place has a fallback: keycodes 9 and 62 give code 0, while 61 gives Oem2.
    EXPECT_EQ(keycodeToVirtualKey(9).code, 0);
    EXPECT_EQ(keycodeToVirtualKey(62).code, 0);
    EXPECT_EQ(keycodeToVirtualKey(61).code, VirtualKey::Oem2);

    // Navigation keys and their keypad twins differ by the extended flag.
    EXPECT_TRUE(keysymToVirtualKey(XK_Home).extended);
    EXPECT_FALSE(keysymToVirtualKey(XK_KP_Home).extended);
    // Both keys share one code, so a lost extended flag would turn the separate Home key into
    // keypad 7.
    EXPECT_EQ(keysymToVirtualKey(XK_Home).code, keysymToVirtualKey(XK_KP_Home).code);
}

TEST_F(InputTest, KeypadFollowsNumLockAndHomeStaysHome)
{
    // NumLock off: keypad 7 is a key.
    tap(XK_KP_Home, 0, "");
    // Down, press and up; the empty text adds no text event.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].keyCode, Fw::KeyNumpad7);

    // NumLock on: no key event, the digit as text.
    events.clear();
    // With NumLock on the symbol is XK_KP_7, whose virtual key stands for no client key, so the
    // text "7" is the only event. The release has to name the same resolved symbol, or it would be
    // taken for the navigation key.
    key(true, XK_KP_Home, NumLockOn, "7", 0, XK_KP_7);
    key(false, XK_KP_Home, NumLockOn, "", 0, XK_KP_7);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, Fw::KeyTextInputEvent);
    EXPECT_EQ(events[0].keyText, "7");

    // The separate Home key is Home either way.
    for (uint32_t state : {0u, NumLockOn}) {
        events.clear();
        tap(XK_Home, state);
        ASSERT_EQ(events.size(), 3u);
        EXPECT_EQ(events[0].keyCode, Fw::KeyHome);
    }
}

TEST_F(InputTest, ModifierBitsAndModifierKeysNeverEnterTheKeyTable)
{
    struct Case
    {
        uint32_t keysym;
        // The number the window should report. Ctrl counts as 17 because it sets two bits, 1 and
        // 16.
        uint32_t bits;
    };
    const Case cases[] = {
        {XK_Control_L, 17}, {XK_Control_R, 17}, {XK_Shift_L, 4}, {XK_Shift_R, 4},
        {XK_Alt_L, 2},      {XK_Alt_R, 2},      {XK_Super_L, 8}, {XK_Super_R, 8},
    };
    for (const auto& c : cases) {
        events.clear();
        heard.clear();
        // The state is 0 because X11 reports the modifiers from before the event; the bit has to
        // come from the pressed key itself.
        key(true, c.keysym);
        EXPECT_TRUE(events.empty()) << "a modifier alone sends no key event";
        EXPECT_EQ(window.getKeyboardModifiers(), c.bits) << std::hex << c.keysym;
        ASSERT_EQ(heard.size(), 1u) << "key listeners hear every key message";
        EXPECT_EQ(heard[0].keyboardModifiers, c.bits);
        // For the same reason the state of a release still contains the modifier being released,
        // and the window has to take it away. Each expected number is turned back into its X11 bit
        // here.
        key(false, c.keysym, c.bits == 17 ? Ctrl : c.bits == 4 ? Shift : c.bits == 2 ? Alt : Super);
        EXPECT_EQ(window.getKeyboardModifiers(), 0u) << "the released key is no longer held";
    }

    // All four at once, from the state of a later event.
    motion(5, 5, Ctrl | Shift | Alt | Super);
    EXPECT_EQ(window.getKeyboardModifiers(), 17u | 4u | 2u | 8u);
    // 17 + 4 + 2 + 8 = 31. The event carries the same bits as the window.
    EXPECT_EQ(events.back().keyboardModifiers, 31u);

    // Ctrl+A reaches the key table with the bits set, and types nothing.
    events.clear();
    // X11 gives the control character 1 as the text of Ctrl+A. It must not become a text event, so
    // only down and press are left.
    key(true, XK_a, Ctrl, "\x01");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].keyCode, Fw::KeyA);
    EXPECT_EQ(events[0].keyboardModifiers, 17u);
    EXPECT_TRUE(window.isKeyPressed(Fw::KeyA));
}

TEST_F(InputTest, ListenersHearKeyMessagesAndMessagesWithModifiers)
{
    motion(1, 1);
    EXPECT_TRUE(heard.empty()) << "a plain mouse move is not for the key listeners";
    // The same kind of message reaches the key listeners as soon as a modifier is held.
    motion(2, 2, Shift);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].type, Fw::MouseMoveInputEvent);

    heard.clear();
    tap(XK_F13); // a key message even without a key
    // One for the press and one for the release, although F13 is no client key and the input
    // callback gets nothing.
    EXPECT_EQ(heard.size(), 2u);
}

TEST_F(InputTest, HeldKeyRepeatsEveryDelayWithGrowingTicks)
{
    key(true, XK_w, 0, "w");
    ASSERT_EQ(types(), (std::vector<Fw::InputEventType>{Fw::KeyDownInputEvent, Fw::KeyPressInputEvent,
                                                        Fw::KeyTextInputEvent}));
    events.clear();

    // The first repeat is due 30 ms after the press, so a scan 2 ms earlier must stay silent.
    advance(28);
    window.poll();
    EXPECT_TRUE(events.empty()) << "28 ms is below the delay";

    for (int expectedTicks : {30, 60, 90}) {
        // 28 ms have already passed, so the first step adds 2 to reach 30. Each later step is a
        // full 30 ms, and the ticks count from the press on: 30, 60, 90.
        advance(expectedTicks == 30 ? 2 : 30);
        window.poll();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].type, Fw::KeyPressInputEvent);
        EXPECT_EQ(events[0].keyCode, Fw::KeyW);
        EXPECT_EQ(events[0].autoRepeatTicks, expectedTicks);
        events.clear();
    }

    // The system's own repeated presses are dropped (their text still types).
    key(true, XK_w, 0, "w");
    // The key is already down, so the second press gives neither a down nor a press event; only
    // the character message comes through.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, Fw::KeyTextInputEvent);

    events.clear();
    key(false, XK_w);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, Fw::KeyUpInputEvent);
    // 100 ms is well past the delay. events was not cleared, so the one entry is still the key up
    // from above.
    advance(100);
    window.poll();
    EXPECT_EQ(events.size(), 1u) << "a released key repeats no more";
}

TEST_F(InputTest, KeyDelayAndRepeatScanSpacing)
{
    // This key's own delay replaces the usual 30 ms. The next call uses 151, a number beyond the
    // key table, and must leave everything else alone.
    window.setKeyDelay(Fw::KeyA, 100);
    window.setKeyDelay(static_cast<Fw::Key>(151), 1); // ignored: past the table
    key(true, XK_a);
    events.clear();
    // The scan at 98 ms finds nothing due. The next one follows exactly 2 ms later, which is just
    // far enough apart to count, and at 100 ms the repeat comes.
    advance(98);
    window.poll();
    EXPECT_TRUE(events.empty());
    advance(2);
    window.poll();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].autoRepeatTicks, 100);

    // Scans closer than 2 ms apart do nothing.
    window.setKeyDelay(Fw::KeyA, 0);
    // With a delay of 0 only the spacing of the scans holds the key back: 1 ms after the last scan
    // nothing happens, at 2 ms the key repeats.
    events.clear();
    advance(1);
    window.poll();
    EXPECT_TRUE(events.empty());
    advance(1);
    window.poll();
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(InputTest, NumLockReleaseReleasesHeldKeypadKeysFirst)
{
    key(true, XK_KP_Home);
    key(true, XK_KP_Up);
    // The keypad keys went down with NumLock off. Once it is on, their releases would arrive as
    // digits and match no held key, so they would stay pressed for good. Releasing NumLock
    // therefore lets go of them first.
    key(true, XK_Num_Lock);
    events.clear();
    key(false, XK_Num_Lock);
    std::vector<Fw::Key> released;
    for (const auto& event : events) {
        EXPECT_EQ(event.type, Fw::KeyUpInputEvent);
        released.push_back(event.keyCode);
    }
    // The keypad keys come before NumLock itself, whose release is the message being handled.
    EXPECT_EQ(released, (std::vector<Fw::Key>{Fw::KeyNumpad7, Fw::KeyNumpad8, Fw::KeyNumLock}));
    EXPECT_FALSE(window.isKeyPressed(Fw::KeyNumpad7));
}

TEST_F(InputTest, FocusChangesReleaseEverything)
{
    // Gaining the focus releases everything just as losing it does, since key changes that
    // happened elsewhere were not seen. Each round presses the same keys again, which also shows
    // that the round before left none of them held.
    for (WindowMessage::Kind kind : {WindowMessage::Activate, WindowMessage::KillFocus, WindowMessage::SetFocus}) {
        key(true, XK_a);
        key(true, XK_Left);
        button(true, 1);
        events.clear();

        WindowMessage message;
        message.kind = kind;
        // For Activate this makes the message a loss of the focus.
        message.active = false;
        window.dispatchMessage(message);
        // Just the two keys report a release. The mouse button is let go without an event, as the
        // last check of the round shows.
        ASSERT_EQ(events.size(), 2u);
        // A was pressed first, yet Left comes out first: the order is that of the key numbers, not
        // of the presses.
        EXPECT_EQ(events[0].keyCode, Fw::KeyLeft) << "released in ascending key order";
        EXPECT_EQ(events[1].keyCode, Fw::KeyA);
        EXPECT_EQ(window.getKeyboardModifiers(), 0u);
        // MouseNoButton asks whether any button at all is down. The bit is gone at once here,
        // without a run of the dispatcher.
        EXPECT_FALSE(window.isMouseButtonPressed(Fw::MouseNoButton));
    }

    WindowMessage activate;
    activate.kind = WindowMessage::Activate;
    activate.active = true;
    // hasFocus() follows the active flag of the message in both directions.
    window.dispatchMessage(activate);
    EXPECT_TRUE(window.hasFocus());
    activate.active = false;
    window.dispatchMessage(activate);
    EXPECT_FALSE(window.hasFocus());
}

TEST_F(InputTest, AltF4AsksToCloseAndF4AloneIsAKey)
{
    key(true, XK_Alt_L);
    // Drops whatever the Alt press recorded, so that the next checks see F4 alone.
    events.clear();
    key(true, XK_F4, Alt);
    EXPECT_EQ(closes, 1) << "the default procedure turns Alt+F4 into a close request";
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(window.isKeyPressed(Fw::KeyF4));
    // Both releases happen while Alt is still in the state field; they put the window back to no
    // keys held before F4 is tried alone.
    key(false, XK_F4, Alt);
    key(false, XK_Alt_L, Alt);

    tap(XK_F4);
    EXPECT_EQ(closes, 1);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].keyCode, Fw::KeyF4);

    // With Ctrl too (AltGr reads so) F4 is an ordinary key again.
    events.clear();
    // The close request needs Alt without Ctrl. closes stays at 1 from the first part, and F4
    // gives its usual three events.
    tap(XK_F4, Ctrl | Alt);
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(events.size(), 3u);
}

TEST_F(InputTest, TypedCharacters)
{
    struct Case
    {
        uint32_t state;
        std::string text;
        std::string expected; // the key texts delivered, joined
    };
    // Text comes in as UTF-8 and goes out as one Latin-1 byte per character. "\xc3\xa9" decodes to
    // 3 * 64 + 41 = 233, which is the byte 0xe9; a character above 255 has no such byte and is
    // dropped.
    const Case cases[] = {
        {0, "a", "a"},
        {Shift, "A", "A"},
        {0, " ", " "},
        {0, "\t", ""},        // tab and enter are keys, not text
        {0, "\r", ""},
        {0, "\x7f", ""},      // the Delete key's character
        {0, "\xc3\xa9", "\xe9"}, // é arrives as its one Latin-1 byte
        {0, "\xc3\xbf", "\xff"},
        {0, "\xe2\x82\xac", ""}, // the euro sign is beyond one byte
        {Alt, "a", ""},       // an Alt combination is a shortcut
        {Ctrl | Alt, "@", "@"}, // AltGr types
        {0, "ab", "ab"},      // an input method may give several characters
        {0, "\xff", ""},      // broken UTF-8 types nothing readable
    };
    for (const auto& c : cases) {
        events.clear();
        std::vector<WindowMessage> characters;
        // Only the character messages are built here, with no key message before them, so each
        // event that follows must be text.
        appendCharMessages(c.text, keyboardStateOf(c.state, masks), characters);
        for (const auto& character : characters)
            window.dispatchMessage(character);
        std::string typed;
        for (const auto& event : events) {
            EXPECT_EQ(event.type, Fw::KeyTextInputEvent);
            // One event for each character: "ab" arrives as two events and is joined again below.
            EXPECT_EQ(event.keyText.size(), 1u);
            typed += event.keyText;
        }
        EXPECT_EQ(typed, c.expected) << c.text;
    }

    // The procedure's own range: codes 32..255, nothing else.
    for (uint32_t code : {9u, 13u, 31u, 256u, 0x20ACu}) {
        // These messages skip appendCharMessages and go straight to the window, so its own limits
        // are tested and not those of the translation. 31 and 256 lie just outside the range on
        // either side.
        events.clear();
        WindowMessage message;
        message.kind = WindowMessage::Char;
        message.character = code;
        window.dispatchMessage(message);
        EXPECT_TRUE(events.empty()) << code;
    }
    events.clear();
    WindowMessage message;
    message.kind = WindowMessage::Char;
    message.character = 233;
    window.dispatchMessage(message);
    ASSERT_EQ(events.size(), 1u);
    // 233 lies inside the range and arrives as the single byte of that value.
    EXPECT_EQ(events[0].keyText, std::string(1, char(233)));
}

TEST_F(InputTest, MouseMoveClampsAndDividesByTheDensity)
{
    // Sets the limits for the clamped rows below: 1000 across and 700 down.
    window.resize(Size(1000, 700));
    ASSERT_EQ(window.getSize(), Size(1000, 700));

    struct Case
    {
        float density;
        int x, y;
        Point expected;
    };
    // Fractions are cut off: 801 / 2 = 400.5 gives 400, and 1000 / 1.5 = 666.7 gives 666. An x of
    // 5000 stops at the width, but 0x7FFF is treated differently and gives 0.
    const Case cases[] = {
        {1.0f, 10, 20, Point(10, 20)},
        {2.0f, 801, 3, Point(400, 1)},
        {1.0f, -5, -1, Point(0, 0)},       // left of or above the window while captured
        {1.0f, 5000, 5000, Point(1000, 700)}, // no further than the client size
        {1.0f, 0x7FFF, 10, Point(0, 10)},
        {1.5f, 1000, 700, Point(666, 466)},
    };
    // Each move is measured from the position before it, after the division by the density: from
    // (10, 20) to (400, 1) the event must say (390, -19). The start is read from the window, since
    // the first row needs one too.
    Point previous = window.getMousePosition();
    for (const auto& c : cases) {
        window.setDisplayDensity(c.density);
        events.clear();
        motion(c.x, c.y);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].type, Fw::MouseMoveInputEvent);
        EXPECT_EQ(events[0].mousePos, c.expected) << c.x << "," << c.y << " at " << c.density;
        EXPECT_EQ(events[0].mouseMoved, c.expected - previous);
        EXPECT_EQ(window.getMousePosition(), c.expected);
        previous = c.expected;
    }
}

TEST_F(InputTest, ButtonsSetBitsAndReleasesClearThemBeforeTheirEvents)
{
    struct Case
    {
        uint32_t xButton;
        Fw::MouseButton button;
    };
    const Case cases[] = {
        {1, Fw::MouseLeftButton}, {2, Fw::MouseMidButton}, {3, Fw::MouseRightButton},
        {8, Fw::MouseXButton1},   {9, Fw::MouseXButton2},
    };
    for (const auto& c : cases) {
        // What a widget on the logic thread reads while handling each event.
        std::vector<bool> seenPressed;
        // Replaces the fixture's callback for this test. Besides recording the event it queues a
        // look at the button's bit, the way the logic thread would take it while handling that
        // event.
        window.setOnInputEvent([&](const InputEvent& event) {
            events.push_back(event);
            // The button is copied because the event is gone when the queue runs. The references
            // stay valid, as the poll below empties the queue within the same round.
            g_dispatcher.addEvent([&, button = event.mouseButton] { seenPressed.push_back(window.isMouseButtonPressed(button)); });
        });
        events.clear();
        button(true, c.xButton);
        // A press sets the bit at once, without waiting for the dispatcher.
        EXPECT_TRUE(window.isMouseButtonPressed(c.button));
        EXPECT_TRUE(window.isMouseButtonPressed(Fw::MouseNoButton)) << "any button";
        button(false, c.xButton);
        EXPECT_TRUE(window.isMouseButtonPressed(c.button)) << "cleared on the logic thread";
        // The queue now holds three steps in this order: the look for the press, the clearing of
        // the bit, the look for the release. That gives true, then false. Queuing the clearing
        // after the release event would give true twice.
        g_dispatcher.poll();
        EXPECT_FALSE(window.isMouseButtonPressed(c.button));
        EXPECT_FALSE(window.isMouseButtonPressed(Fw::MouseNoButton));

        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0].type, Fw::MousePressInputEvent);
        EXPECT_EQ(events[1].type, Fw::MouseReleaseInputEvent);
        EXPECT_EQ(events[0].mouseButton, c.button);
        EXPECT_EQ(events[1].mouseButton, c.button);
        EXPECT_EQ(seenPressed, (std::vector<bool>{true, false})) << "the press sees the bit, the release does not";
    }
    // Sideways wheel and unknown buttons are nothing.
    for (uint32_t other : {6u, 7u, 10u}) {
        EXPECT_FALSE(buttonMessage(true, other, {}).has_value());
    }
}

TEST_F(InputTest, WheelGivesOneEventPerNotch)
{
    // X11 reports the wheel as buttons, 4 for up and 5 for down, with a press and a release for
    // each notch. Only the press may count, or every notch would scroll twice.
    button(true, 4);
    button(false, 4); // a wheel release is nothing
    button(true, 5);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].type, Fw::MouseWheelInputEvent);
    EXPECT_EQ(events[0].wheelDirection, Fw::MouseWheelUp);
    EXPECT_EQ(events[0].mouseButton, Fw::MouseMidButton);
    EXPECT_EQ(events[1].wheelDirection, Fw::MouseWheelDown);
    // Although the wheel events name the middle button, the wheel leaves no button pressed.
    EXPECT_FALSE(window.isMouseButtonPressed(Fw::MouseNoButton));

    // A message with several notches' delta is still one event.
    events.clear();
    WindowMessage wheel;
    wheel.kind = WindowMessage::MouseWheel;
    // The negative sign means down; the larger amount does not lead to more events.
    wheel.wheelDelta = -240;
    window.dispatchMessage(wheel);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].wheelDirection, Fw::MouseWheelDown);
}

TEST_F(InputTest, NothingIsDeliveredWithoutAnInputCallback)
{
    // A second window without callbacks. Handling a message must not depend on a receiver being
    // there, and the key state has to be right for whoever asks later.
    HeadlessWindow bare;
    bare.dispatchMessage(keyMessage(true, XK_a, 0, {}));
    EXPECT_TRUE(bare.isKeyPressed(Fw::KeyA)) << "the key table follows even without a receiver";
    bare.dispatchMessage(keyMessage(false, XK_a, 0, {}));
    EXPECT_FALSE(bare.isKeyPressed(Fw::KeyA));

    WindowMessage other;
    other.kind = WindowMessage::Other;
    // false says that the window did not handle the message itself.
    EXPECT_FALSE(bare.processMessage(other)) << "unknown messages go to the default procedure";
}

TEST(KeyboardStateTest, EventStateAndTheKeyItself)
{
    const ModifierMasks masks;
    // Two bits in one state field must come out separately, and Shift, which is not among them,
    // must stay off.
    KeyboardState state = keyboardStateOf(Ctrl | NumLockOn, masks);
    EXPECT_TRUE(state.ctrl);
    EXPECT_FALSE(state.shift);
    EXPECT_EQ(state.numLock, 1);

    // The state field is from before the event: the pressed key is added...
    EXPECT_TRUE(keyboardStateOf(0, masks, XK_Shift_L, true).shift);
    // ...and a released one taken away.
    EXPECT_FALSE(keyboardStateOf(Shift, masks, XK_Shift_R, false).shift);
    // Checked only for not being 0: pressing the key has to leave a mark in the byte, whichever
    // bit it is.
    EXPECT_NE(keyboardStateOf(0, masks, XK_Num_Lock, true).numLock, 0);

    // Alt and the system key on other modifier bits.
    ModifierMasks moved;
    // Which modifier bit means Alt or Super depends on the keyboard setup, so the masks can be
    // changed. With Alt moved to Mod4, that bit must no longer count as the system key.
    moved.alt = ModifierMasks::Mod4Bit;
    moved.meta = 1u << 7;
    EXPECT_TRUE(keyboardStateOf(ModifierMasks::Mod4Bit, moved).alt);
    EXPECT_FALSE(keyboardStateOf(ModifierMasks::Mod4Bit, moved).meta);
    EXPECT_TRUE(keyboardStateOf(1u << 7, moved).meta);
    // 17 for Ctrl plus 2 for Alt.
    EXPECT_EQ(PlatformWindow::keyboardModifiersOf(keyboardStateOf(Ctrl | Alt, masks)), 19u);
}

TEST(InputEventTest, ResetKeepsModifiersAndPointer)
{
    // Fills every field with something other than its default, so that a field reset() forgets, or
    // one it clears by mistake, shows up.
    InputEvent event;
    event.keyboardModifiers = Fw::KeyboardCtrlModifier | 16;
    event.mousePos = Point(10, 20);
    event.mouseMoved = Point(1, 1);
    event.keyText = "a";
    event.keyCode = Fw::KeyA;
    event.autoRepeatTicks = 30;

    // The modifiers and the pointer position outlast a single event and are kept. The movement,
    // text, key and repeat ticks belong to one event and must not leak into the next.
    event.reset(Fw::KeyPressInputEvent);
    EXPECT_EQ(event.type, Fw::KeyPressInputEvent);
    EXPECT_EQ(event.keyboardModifiers, 17u);
    EXPECT_EQ(event.mousePos, Point(10, 20));
    EXPECT_EQ(event.mouseMoved, Point(0, 0));
    EXPECT_TRUE(event.keyText.empty());
    EXPECT_EQ(event.keyCode, Fw::KeyUnknown);
    EXPECT_EQ(event.autoRepeatTicks, 0);
}

} // namespace
