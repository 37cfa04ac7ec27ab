#pragma once
// The client's window on X11, with an OpenGL ES 3 context through EGL or, in the
// desktop OpenGL build, a GLX context. Xlib events become the window messages of
// the shared window procedure; the window stands in for the Windows one and keeps
// its identity ("WIN32-EGL" or "WIN32-WGL", the window class
// "BASED_ON_VASKA_GAME_ENGINE"). Main thread: init, terminate, poll,
// swapBuffers and the posted operations; reading the clipboard, the fatal error
// box and the display size run on the caller's thread.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/cursorset.h"
#include "platform/platformwindow.h"
#include "platform/x11/windowcontext.h"
#include "platform/x11/x11clipboard.h"
#include "platform/x11/x11input.h"

struct _XDisplay;
union _XEvent;
struct _XIM;
struct _XIC;

class X11Window : public PlatformWindow
{
public:
    static constexpr const char* WindowClassName = "BASED_ON_VASKA_GAME_ENGINE";

    X11Window();
    ~X11Window() override;

    void init() override;
    void terminate() override;
    void move(const Point& position) override;
    void resize(const Size& size) override;
    void show() override;
    void hide() override;
    void maximize() override;
    void poll() override;
    void swapBuffers() override;
    void showMouse() override;
    void hideMouse() override;
    void displayFatalError(const std::string& message) override;
    void setMouseCursor(int cursorId) override;
    void restoreMouseCursor() override;
    void setSystemCursor(const std::string& name) override;
    void setTitle(const std::string& title) override;
    void setMinimumSize(const Size& minimumSize) override;
    void setFullscreen(bool fullscreen) override;
    void setVerticalSync(bool enable) override;
    void setIcon(const std::string& file) override;
    void setClipboardText(const std::string& text) override;
    void setTitleBarColor(const Color& color) override;
    Size getDisplaySize() override;
    std::string getClipboardText() override;
    std::string getPlatformType() override { return m_context->platformType(); }
    bool keepsBackBuffer() const override { return m_context && m_context->keepsBackBuffer(); }
    int internalLoadMouseCursor(const ImagePtr& image, const Point& hotSpot) override;

    // The client area in screen coordinates, inclusive.
    Rect getClientRect();
    // The outer rectangle for a client rectangle. The window asks for static
    // gravity, so the frame a window manager adds lies around the client area
    // and the client rectangle is placed as it is.
    Rect adjustWindowRect(const Rect& client) const { return client; }
    // The caption colour value a title-bar colour stands for (red in the low byte).
    static uint32_t titleBarColorValue(const Color& color);

    bool isHidden() const { return m_hidden.load(std::memory_order_acquire); }
    bool isCreated() const { return m_window != 0; }
    // The native objects, for tests that talk to the server themselves.
    _XDisplay* getNativeDisplay() const { return m_display; }
    unsigned long getNativeWindow() const { return m_window; }
    WindowContext& getContext() const { return *m_context; }
    unsigned long getShownCursor() const { return m_currentCursor; }
    const CursorSet& getCursors() const { return m_cursors; }

protected:
    void makeCurrent() override;

private:
    struct Atoms
    {
        unsigned long wmProtocols = 0;
        unsigned long wmDeleteWindow = 0;
        unsigned long netWmPing = 0;
        unsigned long netWmPid = 0;
        unsigned long netWmName = 0;
        unsigned long netWmIcon = 0;
        unsigned long netWmState = 0;
        unsigned long netWmStateMaximizedVert = 0;
        unsigned long netWmStateMaximizedHorz = 0;
        unsigned long netWmStateFullscreen = 0;
        unsigned long netWmStateHidden = 0;
        unsigned long netSupportingWmCheck = 0;
        unsigned long utf8String = 0;
    };

    // The states a window manager keeps in _NET_WM_STATE, as far as they matter here.
    struct WindowState
    {
        bool maximized = false;
        bool fullscreen = false;
        bool hidden = false;
    };

    // A new connection to DISPLAY, a refused one tried again until the patience is
    // spent; null without DISPLAY or when none opened.
    static _XDisplay* connect(std::chrono::milliseconds patience);
    void openDisplay();
    void createWindow();
    void openInputMethod();
    void readModifierMasks();
    void pumpEvents();
    void handleEvent(_XEvent& event);
    void handleKey(_XEvent& event, bool press);
    bool isAutoRepeatRelease(const _XEvent& event);
    void handleConfigure(const _XEvent& event);
    void reportWindowState();
    WindowState readWindowState();
    void writeWindowState(const WindowState& state);
    bool hasWindowManager();
    void changeWindowState(bool add, unsigned long first, unsigned long second);
    void applyMaximize();
    void applyFullscreen(bool fullscreen);
    void moveResizeClient(const Rect& client);
    void defineCursor(unsigned long cursor);
    void updateSizeHints();
    void dispatch(const WindowMessage& message) { dispatchMessage(message); }

    _XDisplay* m_display = nullptr;
    unsigned long m_window = 0;
    unsigned long m_root = 0;
    unsigned long m_colormap = 0;
    _XIM* m_inputMethod = nullptr;
    _XIC* m_inputContext = nullptr;
    Atoms m_atoms;
    ModifierMasks m_masks;
    KeyboardState m_keyboard; // as of the last input event
    std::unique_ptr<WindowContext> m_context; // of this build: EGL or GLX
    X11Clipboard m_clipboard;

    CursorSet m_cursors;
    unsigned long m_currentCursor = 0; // 0: the default arrow
    unsigned long m_defaultCursor = 0;
    unsigned long m_invisibleCursor = 0;
    std::vector<std::pair<std::string, unsigned long>> m_systemCursors; // by name, freed at terminate
    bool m_mouseHidden = false;

    std::atomic<bool> m_hidden{true};
    bool m_detectableAutoRepeat = false;
    bool m_mapped = false;
    bool m_reportedVisible = false;
    bool m_reportedMaximized = false;
    Size m_clientSize; // the size the server last reported
    Rect m_savedPlacement; // the client rectangle before fullscreen, without a window manager
    Rect m_savedMaximizePlacement; // the client rectangle before an emulated maximise
    // The display's size: read by the window's connection at init, or before by the
    // first connection that opens; 0 while unknown. Kept from then on.
    std::atomic<uint64_t> m_displaySize{0};
    std::atomic<bool> m_reportedNoDisplay{false}; // the size could not be read, and the log says so
};
