#pragma once
// The one top-level window of the client and the owner of its graphics context.
// Backends derive from it; g_window is the one instance. Main thread: init,
// terminate, poll, swapBuffers, the window procedure and every callback. Any
// thread: the read-only accessors (the fields they read are atomics, since both
// loops and scripts read them) and the operations that post their work to the
// main thread.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/point.h"
#include "core/rect.h"
#include "core/size.h"
#include "platform/inputevent.h"
#include "platform/windowmessage.h"

class Color;
class Image;
using ImagePtr = std::shared_ptr<Image>;

class PlatformWindow
{
public:
    using OnCloseCallback = std::function<void()>;
    using OnResizeCallback = std::function<void(const Size&)>;
    using OnInputEventCallback = std::function<void(const InputEvent&)>;

    // What a size message of the windowing system reports about the window.
    enum class SizeMessage : uint8_t {
        Restored = 0,
        Minimized = 1,
        Maximized = 2,
        Other = 3, // any other kind: changes nothing
    };

    static constexpr int DefaultWidth = 600;
    static constexpr int DefaultHeight = 480;
    static constexpr int MinClientWidth = 32;
    static constexpr int MaxClientWidth = 7680;
    static constexpr int MinClientHeight = 32;
    static constexpr int MaxClientHeight = 4320;
    static constexpr int KeyCount = Fw::KeyLast + 1;
    static constexpr uint8_t DefaultKeyDelay = 30;
    // Bit 16 travels with the Ctrl bit; scripts read a held Ctrl as 17.
    static constexpr uint32_t CtrlModifierBits = Fw::KeyboardCtrlModifier | 16u;

    PlatformWindow();
    virtual ~PlatformWindow();

    PlatformWindow(const PlatformWindow&) = delete;
    PlatformWindow& operator=(const PlatformWindow&) = delete;

    virtual void init() = 0;
    virtual void terminate() = 0;
    virtual void move(const Point& position) = 0;
    virtual void resize(const Size& size) = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void maximize() = 0;
    virtual void poll() = 0;
    virtual void swapBuffers() = 0;
    virtual void showMouse() = 0;
    virtual void hideMouse() = 0;
    virtual void displayFatalError(const std::string& message);
    // Loads an RGBA image file as a new cursor; its id, or -1.
    virtual int loadMouseCursor(const std::string& file, const Point& hotSpot);
    virtual void setMouseCursor(int cursorId) = 0;
    virtual void restoreMouseCursor() = 0;
    virtual void setSystemCursor(const std::string& name);
    virtual void setTitle(const std::string& title) = 0;
    virtual void setMinimumSize(const Size& minimumSize) = 0;
    virtual void setFullscreen(bool fullscreen) = 0;
    virtual void setVerticalSync(bool enable) = 0;
    virtual void setIcon(const std::string& file) = 0;
    virtual void setClipboardText(const std::string& text) = 0;
    virtual void setTitleBarColor(const Color& color);
    virtual Size getDisplaySize() = 0;
    virtual std::string getClipboardText() = 0;
    virtual std::string getPlatformType() = 0;
    // Whether the back buffer keeps the frame after a swap (false when unknown).
    virtual bool keepsBackBuffer() const { return false; }
    // Makes a cursor of an RGBA image (each animation frame a cursor frame); its
    // id, or -1.
    virtual int internalLoadMouseCursor(const ImagePtr& image, const Point& hotSpot) = 0;
    // Called by the application right after it stored a new display density.
    virtual void onDisplayDensityChanged();

    Size getSize() const { return unpackSize(m_size.load(std::memory_order_acquire)); }
    int getWidth() const { return getSize().width(); }
    int getHeight() const { return getSize().height(); }
    Point getPosition() const { return unpackPoint(m_position.load(std::memory_order_acquire)); }
    int getX() const { return getPosition().x; }
    int getY() const { return getPosition().y; }
    Size getUnmaximizedSize() const { return unpackSize(m_unmaximizedSize.load(std::memory_order_acquire)); }
    Point getUnmaximizedPos() const { return unpackPoint(m_unmaximizedPosition.load(std::memory_order_acquire)); }
    Size getMinimumSize() const { return unpackSize(m_minimumSize.load(std::memory_order_acquire)); }
    int getDisplayWidth() { return getDisplaySize().width(); }
    int getDisplayHeight() { return getDisplaySize().height(); }
    Point getMousePosition() const { return unpackPoint(m_mousePosition.load(std::memory_order_acquire)); }
    uint32_t getKeyboardModifiers() const { return m_keyboardModifiers.load(std::memory_order_acquire); }
    bool isKeyPressed(Fw::Key key) const;
    bool isMouseButtonPressed(Fw::MouseButton button) const;
    bool isVisible() const { return m_visible.load(std::memory_order_acquire); }
    bool hasFocus() const { return m_focused.load(std::memory_order_acquire); }
    bool isFullscreen() const { return m_fullscreen.load(std::memory_order_acquire); }
    bool isMaximized() const { return m_maximized.load(std::memory_order_acquire); }
    bool isVerticalSync() const { return m_verticalSync.load(std::memory_order_acquire); }
    // The picture in the window was lost or must be made again (exposed, mapped,
    // resized): the next pass of the main loop draws even when no pool changed.
    void requestRedraw() { m_redrawRequested.store(true, std::memory_order_release); }
    bool takeRedrawRequest() { return m_redrawRequested.exchange(false, std::memory_order_acq_rel); }
    // The title last given to setTitle (any thread).
    std::string getTitle() const;

    // The display density (the HUD scale): mouse coordinates are divided by it.
    float getDisplayDensity() const { return m_displayDensity.load(std::memory_order_acquire); }
    void setDisplayDensity(float density) { m_displayDensity.store(density, std::memory_order_release); }
    float getHUDScale() const { return getDisplayDensity(); }
    void setHUDScale(float scale) { setDisplayDensity(scale); }
    void onHUDScaleChange() { onDisplayDensityChanged(); }

    // Repeat delay of a key in milliseconds; keys past the table are ignored.
    void setKeyDelay(Fw::Key key, uint8_t delay);

    void setOnClose(OnCloseCallback onClose) { m_onClose = std::move(onClose); }
    void setOnResize(OnResizeCallback onResize) { m_onResize = std::move(onResize); }
    void setOnInputEvent(OnInputEventCallback onInputEvent) { m_onInputEvent = std::move(onInputEvent); }
    // Further listeners: after every handled message made with a modifier held, and
    // after every key message, in the order added.
    void addKeyListener(OnInputEventCallback listener) { m_keyListeners.push_back(std::move(listener)); }
    size_t getKeyListenerCount() const { return m_keyListeners.size(); }

    // The window procedure (main thread): keeps the window state current and turns
    // keyboard and mouse messages into input events. True when the message was
    // handled; false sends it on to the default procedure.
    bool processMessage(const WindowMessage& message);
    // processMessage, then the default procedure for what it passed on (Alt+F4
    // there asks to close the window).
    void dispatchMessage(const WindowMessage& message);

    void processKeyDown(Fw::Key key);
    void processKeyUp(Fw::Key key);
    // Releases every held key (each with its key-up event) and clears the
    // modifiers and the held mouse buttons.
    void releaseAllKeys();
    // The window's own key repeat, run first in every poll.
    void updateKeyRepeat();

    // Applies one size message of the windowing system (main thread): a restore
    // or a maximise sets the visible flag, a minimise clears it. While visible, the
    // reported client size is stored, limited to 32..7680 x 32..4320, and the
    // resize callback gets it when it changed or the message was a restore or a
    // maximise.
    void processSizeMessage(SizeMessage kind, int width, int height);

    // The client-size limits of processSizeMessage.
    static Size clampClientSize(int width, int height);
    // A pointer coordinate as a 16-bit word of the message: a word of 0x7FFF or more
    // (a negative coordinate while the pointer is captured) reads as 0, and the
    // coordinate goes no further than the client size.
    static int clampPointerCoordinate(int value, int limit);
    static uint32_t keyboardModifiersOf(const KeyboardState& keyboard);
    // The client position that centres a client of this size on the display.
    static Point centeredPosition(const Size& display, const Size& size);

protected:
    // Hook of the size message: the graphics context is made current again while
    // the window is visible. Nothing without a context.
    virtual void makeCurrent() {}

    void storeSize(const Size& size) { m_size.store(packSize(size), std::memory_order_release); }
    void storePosition(const Point& position) { m_position.store(packPoint(position), std::memory_order_release); }
    void storeMinimumSize(const Size& size) { m_minimumSize.store(packSize(size), std::memory_order_release); }
    void storeUnmaximizedGeometry(const Point& position, const Size& size);
    // Unless maximized or fullscreen, the unmaximized position and size follow the
    // current ones.
    void updateUnmaximizedGeometry();
    void setVerticalSyncFlag(bool enable) { m_verticalSync.store(enable, std::memory_order_release); }
    void storeTitle(const std::string& title);
    // Sets the fullscreen flag; false when it already had that value.
    bool exchangeFullscreenFlag(bool fullscreen);
    void setMaximizedFlag(bool maximized) { m_maximized.store(maximized, std::memory_order_release); }
    void setFocusedFlag(bool focused) { m_focused.store(focused, std::memory_order_release); }
    // Calls the input callback with the current event, when one is installed.
    void deliverInputEvent();
    void setKeyboardModifiers(uint32_t modifiers);
    void setMousePosition(const Point& position);

    static uint64_t packSize(const Size& size);
    static Size unpackSize(uint64_t packed);
    static uint64_t packPoint(const Point& point);
    static Point unpackPoint(uint64_t packed);

    InputEvent m_inputEvent;
    OnCloseCallback m_onClose;
    OnResizeCallback m_onResize;
    OnInputEventCallback m_onInputEvent;
    std::vector<OnInputEventCallback> m_keyListeners;

private:
    struct KeyEntry
    {
        int64_t downTime = 0;    // milliseconds of g_clock
        int64_t lastRepeat = 0;  // milliseconds of g_clock
        std::atomic<bool> pressed{false};
        std::atomic<uint8_t> delay{DefaultKeyDelay}; // set by scripts on the logic thread
    };

    void processMouseMove(int x, int y);
    void processButton(Fw::MouseButton button, bool down);

    std::array<KeyEntry, KeyCount> m_keys;
    int64_t m_keyRepeatStart = 0;
    std::atomic<uint64_t> m_size;
    std::atomic<uint64_t> m_minimumSize;
    std::atomic<uint64_t> m_position;
    std::atomic<uint64_t> m_unmaximizedSize;
    std::atomic<uint64_t> m_unmaximizedPosition;
    std::atomic<uint64_t> m_mousePosition;
    std::atomic<uint32_t> m_keyboardModifiers{0};
    // Shared with the events that clear a released button on the logic thread,
    // which may run after a window made by a test has gone.
    std::shared_ptr<std::atomic<uint32_t>> m_mouseButtonStates;
    std::atomic<bool> m_visible{false};
    std::atomic<bool> m_focused{false};
    std::atomic<bool> m_fullscreen{false};
    std::atomic<bool> m_maximized{false};
    std::atomic<bool> m_verticalSync{false};
    std::atomic<bool> m_redrawRequested{true};
    std::atomic<float> m_displayDensity{1.0f};
    mutable std::mutex m_titleMutex;
    std::string m_title;
};

extern PlatformWindow& g_window;
