/*
 * Plays the windowing system's part by feeding made-up messages into the inherited window
 * procedure. Most operations only queue a closure on g_mainDispatcher, so their effect is visible
 * once that dispatcher has run it; init, terminate, poll and the fullscreen and vertical sync
 * setters act at once. The hidden flag decides whether a resize or maximise is reported now or
 * merely stored for show to report. For cursors, setMouseCursor selects in m_cursors, poll
 * animates, and m_shownCursor mirrors the resulting handle.
 */
#include "platform/headless/headlesswindow.h"

#include <cstdio>

#include "core/clock.h"
#include "core/eventdispatcher.h"
#include "core/logger.h"
#include "core/resourcemanager.h"
#include "graphics/image.h"

HeadlessWindow::HeadlessWindow()
{
    // Size and minimum start out equal, so resize refuses anything smaller until setMinimumSize
    // has lowered the limit.
    storeSize(Size(DefaultWidth, DefaultHeight));
    storeMinimumSize(Size(DefaultWidth, DefaultHeight));
}

void HeadlessWindow::init()
{
    // Centring needs the size the constructor stored, and the position must be in place before the
    // geometry update that follows.
    storePosition(centeredPosition(getDisplaySize(), getSize()));
    updateUnmaximizedGeometry();
}

void HeadlessWindow::terminate()
{
    // The returned handles can be dropped because they are computed numbers with nothing behind
    // them to release.
    m_cursors.clear();
    m_shownCursor = -1;
}

void HeadlessWindow::move(const Point& position)
{
    // The position is captured by value, since the caller's reference may be gone when the event
    // runs.
    g_mainDispatcher.addEvent([this, position] {
        WindowMessage message;
        message.kind = WindowMessage::Move;
        message.x = position.x;
        message.y = position.y;
        dispatchMessage(message);
    });
}

void HeadlessWindow::resize(const Size& size)
{
    g_mainDispatcher.addEvent([this, size] {
        const Size minimum = getMinimumSize();
        // A size too small in either direction is dropped whole, not clamped. The minimum is the
        // one in force when the event runs, not when resize was called.
        if (size.width() < minimum.width() || size.height() < minimum.height())
            return;
        // Nothing is dispatched for a hidden window; show later reports the stored size through
        // getSize.
        if (m_hidden) {
            storeSize(size);
            return;
        }
        WindowMessage message;
        message.kind = WindowMessage::Size;
        // A maximised window stays maximised when it is resized, as the message repeats its
        // present state.
        message.sizeKind = isMaximized() ? WindowMessage::Maximized : WindowMessage::Restored;
        message.x = size.width();
        message.y = size.height();
        dispatchMessage(message);
    });
}

void HeadlessWindow::show()
{
    g_mainDispatcher.addEvent([this] {
        m_hidden = false;
        // A window maximised while hidden appears at 1920 x 1080, whatever size is stored.
        const Size size = isMaximized() ? getDisplaySize() : getSize();
        processSizeMessage(isMaximized() ? SizeMessage::Maximized : SizeMessage::Restored, size.width(), size.height());
    });
}

void HeadlessWindow::hide()
{
    g_mainDispatcher.addEvent([this] {
        m_hidden = true;
        // The minimise message carries the current width and height rather than zeros.
        processSizeMessage(SizeMessage::Minimized, getWidth(), getHeight());
    });
}

void HeadlessWindow::maximize()
{
    g_mainDispatcher.addEvent([this] {
        // Only the flag is set while hidden; show reads it and sends the maximise message then.
        if (m_hidden) {
            setMaximizedFlag(true);
            return;
        }
        const Size display = getDisplaySize();
        // The position is stored directly, so maximising sends no separate move message.
        storePosition(Point(0, 0));
        processSizeMessage(SizeMessage::Maximized, display.width(), display.height());
    });
}

void HeadlessWindow::poll()
{
    updateKeyRepeat();
    // No messages arrive without a display.
    updateUnmaximizedGeometry();
    // animate answers only when the frame changes, so in between the shown handle stays. After a
    // deselect it answers nothing, which keeps poll from overwriting the arrow or a system cursor.
    if (const auto frame = m_cursors.animate(g_clock.millis()))
        m_shownCursor = static_cast<int64_t>(*frame);
}

// There are no buffers to swap.
void HeadlessWindow::swapBuffers() {}

void HeadlessWindow::displayFatalError(const std::string& message)
{
    std::fprintf(stderr, "FATAL ERROR: %s\n", message.c_str());
    std::fflush(stderr);
}

void HeadlessWindow::setMouseCursor(int cursorId)
{
    g_mainDispatcher.addEvent([this, cursorId] {
        // An id the set refuses changes nothing: the previous cursor, a system cursor and a hidden
        // pointer all stay as they are.
        if (const auto frame = m_cursors.select(cursorId, g_clock.millis())) {
            m_shownCursor = static_cast<int64_t>(*frame);
            m_systemCursor.clear();
            m_mouseShown = true;
        }
    });
}

void HeadlessWindow::restoreMouseCursor()
{
    g_mainDispatcher.addEvent([this] {
        // With the default arrow already in place nothing is touched, so a pointer hidden by
        // hideMouse stays hidden.
        if (m_shownCursor < 0 && m_systemCursor.empty())
            return;
        m_cursors.deselect();
        m_shownCursor = -1;
        m_systemCursor.clear();
        m_mouseShown = true;
    });
}

void HeadlessWindow::setSystemCursor(const std::string& name)
{
    g_mainDispatcher.addEvent([this, name] {
        // The set is deselected first so that poll stops animating the old cursor over the system
        // one.
        m_cursors.deselect();
        m_shownCursor = -1;
        m_systemCursor = name;
        m_mouseShown = true;
    });
}

void HeadlessWindow::setTitle(const std::string& title)
{
    g_mainDispatcher.addEvent([this, title] { storeTitle(title); });
}

void HeadlessWindow::setMinimumSize(const Size& minimumSize)
{
    g_mainDispatcher.addEvent([this, minimumSize] { storeMinimumSize(minimumSize); });
}

void HeadlessWindow::setFullscreen(bool fullscreen) { exchangeFullscreenFlag(fullscreen); }

void HeadlessWindow::setVerticalSync(bool enable) { setVerticalSyncFlag(enable); }

void HeadlessWindow::setIcon(const std::string& file)
{
    g_mainDispatcher.addEvent([this, file] {
        const ImagePtr image = Image::load(g_resources.guessFilePath(file, "png"));
        if (!image) {
            g_logger.traceError("unable to load icon file {}", file);
            return;
        }
        // A file that fails to load or has another pixel format leaves the previous icon size in
        // place.
        if (image->getBpp() != 4) {
            g_logger.error("The app icon must have 4 channels");
            return;
        }
        m_iconSize = image->getSize();
    });
}

void HeadlessWindow::setClipboardText(const std::string& text)
{
    g_mainDispatcher.addEvent([this, text] { m_clipboard = text; });
}

int HeadlessWindow::internalLoadMouseCursor(const ImagePtr& image, const Point&)
{
    // Frame handles are id * 1000 + frame index: readable in tests.
    const auto& frames = image->getFrames();
    // An image without animation frames counts as one frame with delay 0, so the set never
    // receives an empty cursor from here.
    const size_t count = frames.empty() ? 1 : frames.size();
    // The handles need the id before add gives it out; the count equals it as long as no other
    // cursor is added in between.
    const int id = m_cursors.count();
    std::vector<CursorSet::Handle> handles;
    std::vector<uint32_t> delays;
    for (size_t i = 0; i < count; ++i) {
        // Cursor 2, frame 1 becomes 2001. Handles stay distinct across cursors up to 1000 frames
        // each.
        handles.push_back(static_cast<CursorSet::Handle>(id) * 1000 + i);
        delays.push_back(frames.empty() ? 0 : frames[i].duration);
    }
    return m_cursors.add(std::move(handles), std::move(delays));
}
