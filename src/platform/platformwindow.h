#pragma once
// The one top-level window of the client and the owner of its graphics context.
// Backends derive from it; g_window is the one instance. Main thread: init,
// terminate, poll, swapBuffers and every callback. Any thread: the read-only
// accessors (the flags and the size are atomics, since both loops read them).
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/size.h"
#include "platform/inputevent.h"

class Color;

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

    PlatformWindow();
    virtual ~PlatformWindow();

    PlatformWindow(const PlatformWindow&) = delete;
    PlatformWindow& operator=(const PlatformWindow&) = delete;

    virtual void init() = 0;
    virtual void terminate() = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void poll() = 0;
    virtual void swapBuffers() = 0;
    virtual void displayFatalError(const std::string& message);
    virtual void setTitle(const std::string& title) = 0;
    virtual void setVerticalSync(bool enable) = 0;
    virtual void setTitleBarColor(const Color& color);
    // Called by the application right after it stored a new display density.
    virtual void onDisplayDensityChanged();

    Size getSize() const;
    int getWidth() const { return getSize().width(); }
    int getHeight() const { return getSize().height(); }
    bool isVisible() const { return m_visible.load(std::memory_order_acquire); }
    bool isMaximized() const { return m_maximized.load(std::memory_order_acquire); }
    bool isVerticalSync() const { return m_verticalSync.load(std::memory_order_acquire); }

    // The HUD scale: mouse coordinates are divided by it; 1.0 when unscaled.
    float getDisplayDensity() const { return m_displayDensity.load(std::memory_order_acquire); }
    void setDisplayDensity(float density) { m_displayDensity.store(density, std::memory_order_release); }

    void setOnClose(OnCloseCallback onClose) { m_onClose = std::move(onClose); }
    void setOnResize(OnResizeCallback onResize) { m_onResize = std::move(onResize); }
    void setOnInputEvent(OnInputEventCallback onInputEvent) { m_onInputEvent = std::move(onInputEvent); }
    // Further listeners, called after the input callback, in the order added.
    void addKeyListener(OnInputEventCallback listener) { m_keyListeners.push_back(std::move(listener)); }
    size_t getKeyListenerCount() const { return m_keyListeners.size(); }

    // Applies one size message of the windowing system (main thread): a restore
    // or a maximise sets the visible flag, a minimise clears it. While visible, the
    // reported client size is stored, limited to 32..7680 x 32..4320, and the
    // resize callback gets it when it changed or the message was a restore or a
    // maximise.
    void processSizeMessage(SizeMessage kind, int width, int height);

    // The client-size limits of processSizeMessage.
    static Size clampClientSize(int width, int height);

protected:
    void storeSize(const Size& size);
    void setVerticalSyncFlag(bool enable) { m_verticalSync.store(enable, std::memory_order_release); }

    OnCloseCallback m_onClose;
    OnResizeCallback m_onResize;
    OnInputEventCallback m_onInputEvent;
    std::vector<OnInputEventCallback> m_keyListeners;

private:
    std::atomic<uint64_t> m_size;
    std::atomic<bool> m_visible{false};
    std::atomic<bool> m_maximized{false};
    std::atomic<bool> m_verticalSync{false};
    std::atomic<float> m_displayDensity{1.0f};
};

extern PlatformWindow& g_window;
