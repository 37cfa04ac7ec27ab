// X11Window: the operations scripts and the application call. Most of them post
// their work to the main thread, which owns the connection and the context.
#include "platform/x11/x11window.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "core/clock.h"
#include "core/color.h"
#include "core/eventdispatcher.h"
#include "core/logger.h"
#include "core/stdext/unicode.h"
#include "graphics/image.h"
#include "platform/x11/fatalerrorbox.h"
#include "platform/x11/x11cursors.h"
#include "platform/x11/x11errors.h"

// Works on the live window rather than on stored values. XGetGeometry gives a position relative to
// the parent, which may be a window manager's frame, so localX and localY go unused and the
// window's origin is translated to root coordinates instead. Before the window exists, or when the
// geometry request fails, the stored position and size answer.
Rect X11Window::getClientRect()
{
    if (!m_window)
        return Rect(getPosition(), getSize());
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(m_display, m_window, m_root, 0, 0, &x, &y, &child);
    Window root = 0;
    int localX = 0, localY = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    if (!XGetGeometry(m_display, m_window, &root, &localX, &localY, &width, &height, &border, &depth))
        return Rect(getPosition(), getSize());
    return Rect(x, y, static_cast<int>(width), static_cast<int>(height));
}

// The common last step of move, resize and the emulated maximise and fullscreen. It does not test
// m_window, so callers must do that first.
void X11Window::moveResizeClient(const Rect& client)
{
    const Rect frame = adjustWindowRect(client);
    XMoveResizeWindow(m_display, m_window, frame.left(), frame.top(), static_cast<unsigned>(frame.width()),
                      static_cast<unsigned>(frame.height()));
    // Xlib buffers requests; without the flush the change could wait until something else empties
    // the buffer.
    XFlush(m_display);
}

void X11Window::move(const Point& position)
{
    // The position is captured by value because the event can run after the caller's argument is
    // gone. For the same reason the window is tested inside the event, not at the call.
    g_mainDispatcher.addEvent([this, position] {
        if (!m_window)
            return;
        const Rect current = getClientRect();
        moveResizeClient(Rect(position, current.size()));
    });
}

void X11Window::resize(const Size& size)
{
    g_mainDispatcher.addEvent([this, size] {
        const Size minimum = getMinimumSize();
        // A size below the minimum on either axis is dropped whole, not clamped: with a minimum of
        // 800x600, a request for 1000x500 changes neither width nor height.
        if (!m_window || size.width() < minimum.width() || size.height() < minimum.height())
            return;
        const Rect current = getClientRect();
        moveResizeClient(Rect(current.topLeft(), size));
    });
}

void X11Window::show()
{
    g_mainDispatcher.addEvent([this] {
        if (!m_window)
            return;
        m_hidden.store(false, std::memory_order_release);
        // Carries out a maximise that was asked for while hidden. It comes before the mapping so
        // that, while m_mapped is false, the state is already in the window's property when a
        // window manager takes the window over.
        if (isMaximized())
            applyMaximize();
        XMapRaised(m_display, m_window);
        XFlush(m_display);
    });
}

void X11Window::hide()
{
    g_mainDispatcher.addEvent([this] {
        if (!m_window)
            return;
        m_hidden.store(true, std::memory_order_release);
        // Withdrawing does more than unmapping: it also sends the root window a synthetic
        // UnmapNotify, so a window manager lets go of the window even when it was iconified.
        XWithdrawWindow(m_display, m_window, DefaultScreen(m_display));
        XFlush(m_display);
    });
}

void X11Window::maximize()
{
    g_mainDispatcher.addEvent([this] {
        if (!m_window)
            return;
        if (isHidden())
            setMaximizedFlag(true); // show maximizes
        else
            applyMaximize();
    });
}

// Asks the window manager to change one or two states of a mapped window. Once a window is mapped
// its _NET_WM_STATE is the manager's to write, so the request goes out as a client message. A
// second atom of 0 means only one state changes.
void X11Window::changeWindowState(bool add, unsigned long first, unsigned long second)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = m_window;
    event.xclient.message_type = m_atoms.netWmState;
    event.xclient.format = 32;
    event.xclient.data.l[0] = add ? 1 : 0; // _NET_WM_STATE_ADD or _NET_WM_STATE_REMOVE
    event.xclient.data.l[1] = static_cast<long>(first);
    event.xclient.data.l[2] = static_cast<long>(second);
    event.xclient.data.l[3] = 1; // a normal application
    // Sent to the root window with the two substructure masks, because a window manager listens
    // there with them; the event itself still names this window.
    XSendEvent(m_display, m_root, False, SubstructureNotifyMask | SubstructureRedirectMask, &event);
    XFlush(m_display);
}

// Takes one of three ways: a request to the manager for a mapped window, the window's own property
// before mapping, or a resize to the whole display when no manager runs.
void X11Window::applyMaximize()
{
    if (hasWindowManager()) {
        if (m_mapped) {
            changeWindowState(true, m_atoms.netWmStateMaximizedVert, m_atoms.netWmStateMaximizedHorz);
        } else {
            // A window not yet mapped states its wishes in its own property.
            WindowState state = readWindowState();
            state.maximized = true;
            writeWindowState(state);
        }
        return;
    }
    // Without a window manager the window fills the display itself and records
    // the state as a manager would.
    WindowState state = readWindowState();
    // The placement is saved only on the first maximise. A repeated call would otherwise overwrite
    // it with the display-filling rectangle.
    if (!state.maximized)
        m_savedMaximizePlacement = getClientRect();
    const Size display = getDisplaySize();
    moveResizeClient(Rect(0, 0, display.width(), display.height()));
    state.maximized = true;
    writeWindowState(state);
    XFlush(m_display);
}

void X11Window::setFullscreen(bool fullscreen)
{
    // The flag is exchanged at the call, while the window follows later on the main thread. A
    // false result posts nothing.
    if (!exchangeFullscreenFlag(fullscreen))
        return;
    g_mainDispatcher.addEvent([this, fullscreen] { applyFullscreen(fullscreen); });
}

void X11Window::applyFullscreen(bool fullscreen)
{
    if (!m_window)
        return;
    if (hasWindowManager()) {
        if (m_mapped) {
            changeWindowState(fullscreen, m_atoms.netWmStateFullscreen, 0);
        } else {
            // The state is read before it is written so that changing fullscreen keeps the
            // maximized and hidden values beside it.
            WindowState state = readWindowState();
            state.fullscreen = fullscreen;
            writeWindowState(state);
        }
        return;
    }
    // Without a window manager: over the whole display and back to the saved place.
    if (fullscreen) {
        m_savedPlacement = getClientRect();
        const Size display = getDisplaySize();
        moveResizeClient(Rect(0, 0, display.width(), display.height()));
        // No manager is there to put a fullscreen window on top, so it is raised here.
        XRaiseWindow(m_display, m_window);
    } else if (m_savedPlacement.isValid()) {
        moveResizeClient(m_savedPlacement);
    }
    WindowState state = readWindowState();
    state.fullscreen = fullscreen;
    writeWindowState(state);
    XFlush(m_display);
}

void X11Window::setVerticalSync(bool enable)
{
    setVerticalSyncFlag(enable);
    // The swap interval acts on the context current on the calling thread, so it has to be set
    // from the main thread; the flag above is set at once.
    g_mainDispatcher.addEvent([this, enable] { m_context->setSwapInterval(enable ? 1 : 0); });
}

void X11Window::setTitle(const std::string& title)
{
    g_mainDispatcher.addEvent([this, title] {
        // Stored before the window test, so a title given before the window exists is not lost.
        storeTitle(title);
        if (!m_window)
            return;
        // WM_NAME is Latin-1 by definition; _NET_WM_NAME carries UTF-8.
        XStoreName(m_display, m_window, title.c_str());
        // The title's bytes are taken as Latin-1: the single byte 0xE9 becomes the two bytes 0xC3
        // 0xA9. The property's length counts these UTF-8 bytes, not characters.
        const std::string utf8 = stdext::latin1_to_utf8(title);
        XChangeProperty(m_display, m_window, m_atoms.netWmName, m_atoms.utf8String, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(utf8.data()), static_cast<int>(utf8.size()));
        XFlush(m_display);
    });
}

void X11Window::setMinimumSize(const Size& minimumSize)
{
    g_mainDispatcher.addEvent([this, minimumSize] {
        // Must precede updateSizeHints, which takes no size of its own.
        storeMinimumSize(minimumSize);
        updateSizeHints();
        if (m_display)
            XFlush(m_display);
    });
}

void X11Window::setIcon(const std::string& file)
{
    g_mainDispatcher.addEvent([this, file] {
        const ImagePtr image = Image::load(file);
        if (!image) {
            g_logger.traceError("unable to load icon file {}", file);
            return;
        }
        if (image->getBpp() != 4) {
            g_logger.error("The app icon must have 4 channels");
            return;
        }
        if (!m_window)
            return;
        // Width, height, then the pixels as ARGB, one per (long) item.
        const size_t pixelCount = static_cast<size_t>(image->getWidth()) * static_cast<size_t>(image->getHeight());
        const std::vector<uint32_t> argb = straightArgb(image->getPixelData(), pixelCount);
        // Xlib expects format 32 data as an array of long, which has 8 bytes on 64-bit Linux, so
        // the 32-bit pixels are widened one by one and cannot be passed directly. A 32x32 icon
        // gives 1024 + 2 = 1026 items.
        std::vector<unsigned long> property;
        property.reserve(pixelCount + 2);
        property.push_back(static_cast<unsigned long>(image->getWidth()));
        property.push_back(static_cast<unsigned long>(image->getHeight()));
        property.insert(property.end(), argb.begin(), argb.end());
        XChangeProperty(m_display, m_window, m_atoms.netWmIcon, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(property.data()), static_cast<int>(property.size()));
        XFlush(m_display);
    });
}

void X11Window::setClipboardText(const std::string& text)
{
    g_mainDispatcher.addEvent([this, text] { m_clipboard.setText(text); });
}

std::string X11Window::getClipboardText() { return m_clipboard.getText(); }

// Each component is scaled, truncated and clamped to 0..255, then packed with red lowest.
// Components 1.0, 0.5 and 0.0 give 255 + 127 * 256 + 0 = 32767, or 0x7FFF.
uint32_t X11Window::titleBarColorValue(const Color& color)
{
    auto channel = [](float component) {
        return static_cast<uint32_t>(std::clamp(static_cast<int>(component * 255.0f), 0, 255));
    };
    return channel(color.rF()) + channel(color.gF()) * 256u + channel(color.bF()) * 65536u;
}

void X11Window::setTitleBarColor(const Color& color)
{
    g_mainDispatcher.addEvent([this, color] {
        if (!m_window) {
            g_logger.warning("Window not created yet, cannot set title bar color");
            return;
        }
        // The frame belongs to the window manager here; the colour is only noted.
        const uint32_t value = titleBarColorValue(color);
        g_logger.debug("Successfully set title bar color to RGB({}, {}, {})", value & 0xFF, (value >> 8) & 0xFF,
                       (value >> 16) & 0xFF);
    });
}

void X11Window::displayFatalError(const std::string& message)
{
    // The variable's presence is enough, even with an empty value.
    if (std::getenv("VELMORA_NO_DIALOGS"))
        return;
    // Xlib's default handlers end the process on an error, so others are installed before the box
    // talks to the server.
    installX11ErrorHandlers();
    showFatalErrorBox("FATAL ERROR", message);
}

Size X11Window::getDisplaySize()
{
    // A packed value of 0 stands for a size not yet known.
    if (const uint64_t packed = m_displaySize.load(std::memory_order_acquire))
        return unpackSize(packed);
    // Before init: the first connection that opens reads the size, and it is kept; a
    // connection of every call would be refused now and then by a busy server. Once
    // no display could be had, later calls try once without waiting.
    installX11ErrorHandlers();
    const bool reported = m_reportedNoDisplay.load(std::memory_order_acquire);
    Display* display = connect(reported ? std::chrono::milliseconds(0) : std::chrono::milliseconds(200));
    if (!display) {
        // The exchange lets one thread alone write the warning, even when several fail together.
        // The 0x0 answer is not stored, so a later call can still find a display.
        if (!m_reportedNoDisplay.exchange(true)) {
            const char* name = std::getenv("DISPLAY");
            g_logger.warning("Unable to open the X display '{}' to read its size: it counts as 0x0",
                             name ? name : "");
        }
        return Size(0, 0);
    }
    const int screen = DefaultScreen(display);
    const Size size(DisplayWidth(display, screen), DisplayHeight(display, screen));
    XCloseDisplay(display);
    uint64_t none = 0;
    // Stores only while the size is still unknown. If another thread was faster its value stays,
    // and the load below gives every caller that same size.
    m_displaySize.compare_exchange_strong(none, packSize(size), std::memory_order_acq_rel);
    return unpackSize(m_displaySize.load(std::memory_order_acquire));
}

// A cursor of 0 selects the default arrow. The fields are left alone, so callers update
// m_currentCursor and m_mouseHidden themselves.
void X11Window::defineCursor(unsigned long cursor)
{
    if (!m_window)
        return;
    XDefineCursor(m_display, m_window, cursor ? cursor : m_defaultCursor);
    XFlush(m_display);
}

void X11Window::showMouse()
{
    g_mainDispatcher.addEvent([this] {
        m_mouseHidden = false;
        defineCursor(m_currentCursor);
    });
}

void X11Window::hideMouse()
{
    g_mainDispatcher.addEvent([this] {
        m_mouseHidden = true;
        if (m_window) {
            // m_currentCursor is not touched, which is how showMouse can bring the same cursor
            // back.
            XDefineCursor(m_display, m_window, m_invisibleCursor);
            XFlush(m_display);
        }
    });
}

int X11Window::internalLoadMouseCursor(const ImagePtr& image, const Point& hotSpot)
{
    // Runs on the caller's thread: the connection is shared under Xlib's own
    // locking and the cursor set under its lock.
    if (!m_display || !image) {
        g_logger.error("Failed to create colored cursor");
        return -1;
    }

    std::vector<std::pair<ImagePtr, uint32_t>> frames;
    for (const Image::Frame& frame : image->getFrames())
        frames.emplace_back(frame.image, frame.duration);
    // An image without frames becomes a single frame with delay 0, so the loop below serves still
    // and animated cursors alike.
    if (frames.empty())
        frames.emplace_back(image, 0);

    std::vector<CursorSet::Handle> handles;
    std::vector<uint32_t> delays;
    bool failed = false;
    {
        // X errors arrive after the request that caused them, so the trap spans the whole loop and
        // is synced once before it ends.
        X11ErrorTrap trap;
        for (const auto& [frame, delay] : frames) {
            if (!frame || frame->getBpp() != 4) {
                failed = true;
                break;
            }
            const unsigned long cursor = createImageCursor(m_display, frame->getPixelData(), frame->getSize(), hotSpot);
            if (!cursor) {
                failed = true;
                break;
            }
            handles.push_back(cursor);
            delays.push_back(delay);
        }
        // sync stands on the left of the || so that it runs even when a frame has already failed.
        failed = !trap.sync(m_display) || failed;
    }
    // All frames or none: one bad frame frees the cursors already created, and the set never
    // receives a partial animation.
    if (failed) {
        for (const CursorSet::Handle handle : handles)
            XFreeCursor(m_display, static_cast<Cursor>(handle));
        g_logger.error("Failed to create colored cursor");
        return -1;
    }
    return m_cursors.add(std::move(handles), std::move(delays));
}

void X11Window::setMouseCursor(int cursorId)
{
    g_mainDispatcher.addEvent([this, cursorId] {
        const auto frame = m_cursors.select(cursorId, g_clock.millis());
        // Without a frame for this id the present cursor and the hidden state stay as they are.
        if (!frame)
            return;
        m_currentCursor = static_cast<unsigned long>(*frame);
        m_mouseHidden = false;
        defineCursor(m_currentCursor);
    });
}

void X11Window::restoreMouseCursor()
{
    g_mainDispatcher.addEvent([this] {
        // 0 means the default arrow is already chosen; a hidden pointer then stays hidden.
        if (!m_currentCursor)
            return;
        m_currentCursor = 0;
        m_cursors.deselect();
        m_mouseHidden = false;
        defineCursor(m_defaultCursor);
    });
}

void X11Window::setSystemCursor(const std::string& name)
{
    g_mainDispatcher.addEvent([this, name] {
        if (!m_display)
            return;
        const SystemCursor system = systemCursorOf(name);
        unsigned long handle = 0;
        // Looked up by theme name, not by the name passed in, so names that lead to the same theme
        // cursor share one handle.
        for (const auto& [themeName, loaded] : m_systemCursors) {
            if (themeName == system.themeName)
                handle = loaded;
        }
        if (!handle) {
            handle = loadSystemCursor(m_display, system);
            // A failed load changes nothing and is not remembered, so the next call tries again.
            if (!handle)
                return;
            m_systemCursors.emplace_back(system.themeName, handle);
        }
        m_currentCursor = handle;
        // The cursor set gives up its selection, since the shown handle no longer comes from it.
        m_cursors.deselect();
        m_mouseHidden = false;
        defineCursor(handle);
    });
}
