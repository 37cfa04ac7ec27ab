#pragma once
// Named mouse cursors (g_mouse): loads them singly or from a cursors file, and
// keeps a stack so that a widget or the map can push a cursor for a while and pop
// it again. The shown cursor follows the top of the stack, else "default", else
// the system arrow. Logic thread; showing runs on the main thread through the
// window.
#include <cstdint>
#include <deque>
#include <string>

#include <absl/container/flat_hash_map.h>

#include "core/point.h"
#include "platform/inputevent.h"

class PlatformWindow;

class Mouse
{
public:
    Mouse();
    explicit Mouse(PlatformWindow& window);

    // Registers every cursor of a cursors file ("qxml" guessed), then shows
    // "default" when there is one.
    void loadCursors(std::string file);
    void addCursor(const std::string& name, const std::string& file, const Point& hotSpot);
    bool pushCursor(const std::string& name);
    void popCursor(const std::string& name);
    bool isCursorChanged() const { return !m_cursorStack.empty(); }
    bool isPressed(Fw::MouseButton button) const;
    int getCursorId(const std::string& name) const;
    void setUseNativeCursor(bool use) { m_useNativeCursor = use; }
    bool isUsingNativeCursor() const { return m_useNativeCursor; }

    size_t getCursorStackSize() const { return m_cursorStack.size(); }

private:
    PlatformWindow* m_window;
    absl::flat_hash_map<std::string, int32_t> m_cursors;
    std::deque<int32_t> m_cursorStack; // top at the back
    bool m_useNativeCursor = false;
};

extern Mouse g_mouse;
