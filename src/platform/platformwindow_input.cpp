// The window procedure of PlatformWindow: window state from the windowing
// system's messages, keyboard and mouse input, the key table and its own repeat.
#include "platform/platformwindow.h"

#include "core/clock.h"
#include "core/eventdispatcher.h"
#include "platform/virtualkeys.h"

uint32_t PlatformWindow::keyboardModifiersOf(const KeyboardState& keyboard)
{
    uint32_t modifiers = Fw::KeyboardNoModifier;
    if (keyboard.ctrl)
        modifiers |= CtrlModifierBits;
    if (keyboard.shift)
        modifiers |= Fw::KeyboardShiftModifier;
    if (keyboard.alt)
        modifiers |= Fw::KeyboardAltModifier;
    if (keyboard.meta)
        modifiers |= Fw::KeyboardMetaModifier;
    return modifiers;
}

// Keeps two copies in step: the field of the event being built and an atomic that other threads
// can read. Change the modifiers only through here, or the two drift apart.
void PlatformWindow::setKeyboardModifiers(uint32_t modifiers)
{
    m_inputEvent.keyboardModifiers = modifiers;
    m_keyboardModifiers.store(modifiers, std::memory_order_release);
}

void PlatformWindow::setMousePosition(const Point& position)
{
    m_inputEvent.mousePos = position;
    // Both coordinates go into one atomic value, so a reader can't pair a new x with an old y.
    m_mousePosition.store(packPoint(position), std::memory_order_release);
}

void PlatformWindow::deliverInputEvent()
{
    if (m_onInputEvent)
        m_onInputEvent(m_inputEvent);
}

void PlatformWindow::dispatchMessage(const WindowMessage& message)
{
    if (processMessage(message))
        return;
    // The default procedure turns Alt+F4 into a request to close.
    if (message.kind == WindowMessage::SysKeyDown && message.virtualKey == VirtualKey::F4) {
        // The request goes back through processMessage, so both ways of closing share one path.
        // The keyboard is copied because the modifiers are taken from each message, and a default
        // one would clear them while Alt is down.
        WindowMessage close;
        close.kind = WindowMessage::Close;
        close.keyboard = message.keyboard;
        processMessage(close);
    }
}

bool PlatformWindow::processMessage(const WindowMessage& message)
{
    // Comes first, as the Alt test on F4 and the listener check at the end must see this message's
    // modifiers.
    setKeyboardModifiers(keyboardModifiersOf(message.keyboard));

    bool keyMessage = false;
    switch (message.kind) {
    case WindowMessage::Move:
        storePosition(Point(message.x, message.y));
        break;
    case WindowMessage::Size:
        processSizeMessage(static_cast<SizeMessage>(message.sizeKind), message.x, message.y);
        break;
    case WindowMessage::Activate:
        setFocusedFlag(message.active);
        // After a focus change the key-ups may go to another window, so held keys are released
        // here rather than left repeating.
        releaseAllKeys();
        break;
    case WindowMessage::SetFocus:
    case WindowMessage::KillFocus:
        releaseAllKeys();
        break;
    case WindowMessage::Close:
        if (m_onClose)
            m_onClose();
        break;
    case WindowMessage::SysKeyDown:
        // Returning here leaves the close to dispatchMessage and doesn't mark F4 as pressed. Other
        // keys pressed with Alt fall through as ordinary key-downs.
        if (message.virtualKey == VirtualKey::F4 && (m_inputEvent.keyboardModifiers & Fw::KeyboardAltModifier))
            return false;
        [[fallthrough]];
    case WindowMessage::KeyDown:
        processKeyDown(retranslateVirtualKey(message.virtualKey, message.extended, message.keyboard.numLock));
        keyMessage = true;
        break;
    case WindowMessage::KeyUp:
    case WindowMessage::SysKeyUp:
        processKeyUp(retranslateVirtualKey(message.virtualKey, message.extended, message.keyboard.numLock));
        keyMessage = true;
        break;
    case WindowMessage::Char:
        // Control codes (tab, enter, backspace) are keys, not text.
        if (message.character >= 32 && message.character <= 255) {
            m_inputEvent.reset(Fw::KeyTextInputEvent);
            m_inputEvent.keyText.assign(1, static_cast<char>(static_cast<uint8_t>(message.character)));
            deliverInputEvent();
        }
        break;
    case WindowMessage::MouseMove:
        processMouseMove(message.x, message.y);
        break;
    case WindowMessage::ButtonDown:
        processButton(message.button, true);
        break;
    case WindowMessage::ButtonUp:
        processButton(message.button, false);
        break;
    case WindowMessage::MouseWheel:
        m_inputEvent.reset(Fw::MouseWheelInputEvent);
        // Only the sign counts: a delta of 240 still makes one wheel-up event, and zero counts as
        // down.
        m_inputEvent.wheelDirection = message.wheelDelta > 0 ? Fw::MouseWheelUp : Fw::MouseWheelDown;
        m_inputEvent.mouseButton = Fw::MouseMidButton;
        deliverInputEvent();
        break;
    case WindowMessage::Other:
        return false;
    }

    // Key messages reach the listeners even when the key was unknown or already down; other
    // messages do so only while a modifier is set. Focus messages have cleared the modifiers by
    // now, so they don't.
    if (m_inputEvent.keyboardModifiers != 0 || keyMessage) {
        for (const auto& listener : m_keyListeners)
            listener(m_inputEvent);
    }
    return true;
}

void PlatformWindow::processMouseMove(int x, int y)
{
    m_inputEvent.reset(Fw::MouseMoveInputEvent);
    const float density = getDisplayDensity();
    const Size size = getSize();
    const int clientX = clampPointerCoordinate(x, size.width());
    const int clientY = clampPointerCoordinate(y, size.height());
    const Point position(static_cast<int>(static_cast<float>(clientX) / density),
                         static_cast<int>(static_cast<float>(clientY) / density));
    // Needs the previous mousePos, so it must run before setMousePosition, and reset must leave
    // that field alone. Moving from (100, 50) to (104, 47) gives (4, -3).
    m_inputEvent.mouseMoved = position - m_inputEvent.mousePos;
    setMousePosition(position);
    deliverInputEvent();
}

void PlatformWindow::processButton(Fw::MouseButton button, bool down)
{
    m_inputEvent.reset(down ? Fw::MousePressInputEvent : Fw::MouseReleaseInputEvent);
    m_inputEvent.mouseButton = button;
    // Button n owns bit n, so button 2 has mask 4. A number of 32 or more gets an empty mask,
    // since the shift would be undefined; its event is still delivered.
    const uint32_t bit = button < 32 ? 1u << button : 0u;
    if (down) {
        m_mouseButtonStates->fetch_or(bit, std::memory_order_acq_rel);
    } else {
        // Queued before the release event itself, so its handlers read the button up.
        g_dispatcher.addEvent([states = m_mouseButtonStates, bit] { states->fetch_and(~bit, std::memory_order_acq_rel); });
    }
    deliverInputEvent();
}

void PlatformWindow::processKeyDown(Fw::Key key)
{
    if (key == Fw::KeyUnknown || key >= KeyCount)
        return;
    KeyEntry& entry = m_keys[key];
    // The system's own repeated key-downs are dropped; repetition is the window's.
    if (entry.pressed.load(std::memory_order_relaxed))
        return;
    entry.pressed.store(true, std::memory_order_release);
    if (!m_onInputEvent)
        return;

    // One press makes two events: KeyDown once, then KeyPress, which updateKeyRepeat sends again
    // while the key is held. Both times start at the press, so the first repeat comes a full delay
    // later.
    m_inputEvent.reset(Fw::KeyDownInputEvent);
    m_inputEvent.keyCode = key;
    deliverInputEvent();

    m_inputEvent.reset(Fw::KeyPressInputEvent);
    m_inputEvent.keyCode = key;
    entry.downTime = entry.lastRepeat = g_clock.millis();
    deliverInputEvent();
}

void PlatformWindow::processKeyUp(Fw::Key key)
{
    if (key == Fw::KeyUnknown || key >= KeyCount)
        return;
    // Held keypad digits are released along with NumLock. Once NumLock is on, their own key-ups
    // translate to KeyUnknown and would leave them pressed and repeating. The recursion goes one
    // level deep, since a digit is not NumLock.
    if (key == Fw::KeyNumLock) {
        for (int numpad = Fw::KeyNumpad0; numpad <= Fw::KeyNumpad9; ++numpad) {
            if (m_keys[numpad].pressed.load(std::memory_order_relaxed))
                processKeyUp(static_cast<Fw::Key>(numpad));
        }
    }

    KeyEntry& entry = m_keys[key];
    if (!entry.pressed.load(std::memory_order_relaxed))
        return;
    entry.pressed.store(false, std::memory_order_release);
    if (!m_onInputEvent)
        return;
    m_inputEvent.reset(Fw::KeyUpInputEvent);
    m_inputEvent.keyCode = key;
    deliverInputEvent();
}

// Goes through processKeyUp, so held keys get their KeyUp events when a handler is set; modifiers
// and mouse buttons are cleared without an event.
void PlatformWindow::releaseAllKeys()
{
    for (int key = 0; key < KeyCount; ++key) {
        if (m_keys[key].pressed.load(std::memory_order_relaxed))
            processKeyUp(static_cast<Fw::Key>(key));
    }
    setKeyboardModifiers(Fw::KeyboardNoModifier);
    m_mouseButtonStates->store(0, std::memory_order_release);
}

// A call less than 2 ms after the last accepted pass does nothing. Delays are per key: with a
// delay of 30, a press at 1000 repeats at 1030 and 1060 if passes fall on those times, with
// autoRepeatTicks 30 and 60.
void PlatformWindow::updateKeyRepeat()
{
    const int64_t now = g_clock.millis();
    if (now - m_keyRepeatStart < 2)
        return;
    m_keyRepeatStart = now;

    for (int key = 0; key < KeyCount; ++key) {
        KeyEntry& entry = m_keys[key];
        if (!entry.pressed.load(std::memory_order_relaxed) ||
            now - entry.lastRepeat < entry.delay.load(std::memory_order_relaxed))
            continue;
        if (m_onInputEvent) {
            // Not a reset: the other fields keep the values of the last event.
            m_inputEvent.type = Fw::KeyPressInputEvent;
            m_inputEvent.keyText.clear();
            m_inputEvent.mouseMoved = Point(0, 0);
            m_inputEvent.keyCode = static_cast<Fw::Key>(key);
            m_inputEvent.autoRepeatTicks = static_cast<int32_t>(now - entry.downTime);
            deliverInputEvent();
        }
        // Set to now rather than moved on by one delay, so a late pass makes one repeat and no
        // burst to catch up.
        entry.lastRepeat = now;
    }
}
