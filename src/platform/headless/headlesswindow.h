#pragma once
// A window backend without a display, for tests and tools: nothing is opened and
// no message arrives from outside. Its operations act as the windowing system
// would answer them, through the same window procedure: showing reports a restore
// (or a maximise), hiding a minimise, moving and resizing their messages. Cursors,
// title, icon and clipboard are kept as plain values. It stands on a virtual
// 1920 x 1080 display. Main thread.
#include <string>

#include "platform/cursorset.h"
#include "platform/platformwindow.h"

class HeadlessWindow : public PlatformWindow
{
public:
    static constexpr int DisplayWidth = 1920;
    static constexpr int DisplayHeight = 1080;

    HeadlessWindow();

    void init() override;
    void terminate() override;
    void move(const Point& position) override;
    void resize(const Size& size) override;
    void show() override;
    void hide() override;
    void maximize() override;
    void poll() override;
    void swapBuffers() override;
    void showMouse() override { m_mouseShown = true; }
    void hideMouse() override { m_mouseShown = false; }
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
    Size getDisplaySize() override { return Size(DisplayWidth, DisplayHeight); }
    std::string getClipboardText() override { return m_clipboard; }
    std::string getPlatformType() override { return "HEADLESS"; }
    int internalLoadMouseCursor(const ImagePtr& image, const Point& hotSpot) override;

    bool isHidden() const { return m_hidden; }
    // The frame shown over the client area: cursor id * 1000 + frame, or -1 for
    // the default arrow; a system cursor shows by name instead.
    int64_t getShownCursor() const { return m_shownCursor; }
    const std::string& getSystemCursor() const { return m_systemCursor; }
    bool isMouseShown() const { return m_mouseShown; }
    Size getIconSize() const { return m_iconSize; }
    const CursorSet& getCursors() const { return m_cursors; }

private:
    std::string m_clipboard;
    std::string m_systemCursor;
    CursorSet m_cursors;
    int64_t m_shownCursor = -1;
    Size m_iconSize;
    bool m_hidden = true;
    bool m_mouseShown = true;
};
