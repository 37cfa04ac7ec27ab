/*
 * Holds the window state that does not depend on the backend: size, position, flags, keys and
 * buttons live in atomics that other threads can read, and the title sits behind a mutex. A
 * backend feeds this state through the store functions and processSizeMessage, which updates the
 * flags first, then the size, then calls the resize callback. Sizes and points travel as one
 * packed 64-bit word, so a reader never gets a width from one update and a height from another.
 */
#include "platform/platformwindow.h"

#include <algorithm>

#include "core/logger.h"
#include "graphics/image.h"
#include "platform/x11/x11window.h"

namespace {
// The client's window: X11 with an OpenGL ES context. Its constructor touches no
// display; init opens one.
X11Window s_x11Window;
} // namespace

PlatformWindow& g_window = s_x11Window;

// A size of -1 x -1 lies outside the clamped range, so until a size is stored, the first size
// message handled while visible counts as a change.
PlatformWindow::PlatformWindow()
    : m_size(packSize(Size(-1, -1))),
      m_minimumSize(packSize(Size(-1, -1))),
      m_position(packPoint(Point(0, 0))),
      m_unmaximizedSize(packSize(Size(-1, -1))),
      m_unmaximizedPosition(packPoint(Point(0, 0))),
      m_mousePosition(packPoint(Point(0, 0))),
      m_mouseButtonStates(std::make_shared<std::atomic<uint32_t>>(0))
{
}

PlatformWindow::~PlatformWindow() = default;

void PlatformWindow::displayFatalError(const std::string&) {}
void PlatformWindow::setSystemCursor(const std::string&) {}
void PlatformWindow::setTitleBarColor(const Color&) {}
void PlatformWindow::onDisplayDensityChanged() {}

int PlatformWindow::loadMouseCursor(const std::string& file, const Point& hotSpot)
{
    const ImagePtr image = Image::load(file);
    if (!image) {
        g_logger.traceError("unable to load cursor image file {}", file);
        return -1;
    }
    // Checked before the backend hook runs, so internalLoadMouseCursor gets only four-channel
    // images from here.
    if (image->getBpp() != 4) {
        g_logger.error("The cursor image must have 4 channels");
        return -1;
    }
    return internalLoadMouseCursor(image, hotSpot);
}

std::string PlatformWindow::getTitle() const
{
    // The title is copied out under the lock, since a string cannot be read while storeTitle
    // replaces it.
    std::lock_guard lock(m_titleMutex);
    return m_title;
}

void PlatformWindow::storeTitle(const std::string& title)
{
    std::lock_guard lock(m_titleMutex);
    m_title = title;
}

bool PlatformWindow::isKeyPressed(Fw::Key key) const
{
    return key < KeyCount && m_keys[key].pressed.load(std::memory_order_acquire);
}

bool PlatformWindow::isMouseButtonPressed(Fw::MouseButton button) const
{
    // Loaded once, so the whole answer rests on one snapshot of the mask. For button 2 the tested
    // bit is 4.
    const uint32_t states = m_mouseButtonStates->load(std::memory_order_acquire);
    if (button == Fw::MouseNoButton)
        return states != 0;
    // The mask has a bit for each of the first 32 codes only.
    if (button >= 32)
        return false;
    return (states & (1u << button)) != 0;
}

void PlatformWindow::setKeyDelay(Fw::Key key, uint8_t delay)
{
    if (key < KeyCount)
        m_keys[key].delay.store(delay, std::memory_order_relaxed);
}

uint64_t PlatformWindow::packSize(const Size& size)
{
    // The height must become unsigned 32-bit before the OR: a negative one would otherwise
    // sign-extend over the width. 600 x 480 packs to 0x00000258000001E0.
    return (static_cast<uint64_t>(static_cast<uint32_t>(size.width())) << 32) |
           static_cast<uint32_t>(size.height());
}

Size PlatformWindow::unpackSize(uint64_t packed)
{
    return Size(static_cast<int32_t>(static_cast<uint32_t>(packed >> 32)),
                static_cast<int32_t>(static_cast<uint32_t>(packed)));
}

uint64_t PlatformWindow::packPoint(const Point& point)
{
    return (static_cast<uint64_t>(static_cast<uint32_t>(point.x)) << 32) | static_cast<uint32_t>(point.y);
}

Point PlatformWindow::unpackPoint(uint64_t packed)
{
    return Point(static_cast<int32_t>(static_cast<uint32_t>(packed >> 32)),
                 static_cast<int32_t>(static_cast<uint32_t>(packed)));
}

void PlatformWindow::storeUnmaximizedGeometry(const Point& position, const Size& size)
{
    // Two separate stores: a reader on another thread can see the new position with the old size.
    m_unmaximizedPosition.store(packPoint(position), std::memory_order_release);
    m_unmaximizedSize.store(packSize(size), std::memory_order_release);
}

void PlatformWindow::updateUnmaximizedGeometry()
{
    if (!isMaximized() && !isFullscreen())
        storeUnmaximizedGeometry(getPosition(), getSize());
}

bool PlatformWindow::exchangeFullscreenFlag(bool fullscreen)
{
    // The exchange returns the previous value, so of two threads setting the same new value only
    // one gets true.
    return m_fullscreen.exchange(fullscreen, std::memory_order_acq_rel) != fullscreen;
}

Size PlatformWindow::clampClientSize(int width, int height)
{
    return Size(std::clamp(width, MinClientWidth, MaxClientWidth), std::clamp(height, MinClientHeight, MaxClientHeight));
}

int PlatformWindow::clampPointerCoordinate(int value, int limit)
{
    // The cast keeps the low 16 bits: -5 becomes 65531 and reads as 0, while 700 with a limit of
    // 600 gives 600.
    const auto word = static_cast<uint16_t>(value);
    if (word >= 0x7FFF)
        return 0;
    return std::min<int>(word, limit);
}

// A 600 x 480 client on a 1920 x 1080 display lands at (660, 300); a client larger than the
// display gets negative coordinates.
Point PlatformWindow::centeredPosition(const Size& display, const Size& size)
{
    // Single precision, truncated toward zero.
    return Point(static_cast<int>(static_cast<float>(display.width() - size.width()) * 0.5f),
                 static_cast<int>(static_cast<float>(display.height() - size.height()) * 0.5f));
}

void PlatformWindow::processSizeMessage(SizeMessage kind, int width, int height)
{
    bool forced = false;
    switch (kind) {
    case SizeMessage::Restored:
        m_maximized.store(false, std::memory_order_release);
        m_visible.store(true, std::memory_order_release);
        forced = true;
        break;
    case SizeMessage::Minimized:
        m_visible.store(false, std::memory_order_release);
        break;
    case SizeMessage::Maximized:
        m_maximized.store(true, std::memory_order_release);
        m_visible.store(true, std::memory_order_release);
        forced = true;
        break;
    case SizeMessage::Other:
        break;
    }

    // A minimise ends here, so the last stored size survives it.
    if (!isVisible())
        return;
    makeCurrent();

    const Size size = clampClientSize(width, height);
    // Compares the clamped size: widths 20 and 10 both become 32, so going from one to the other
    // is no change.
    if (!forced && size == getSize())
        return;
    // Stored before the callback, so getSize called inside it already returns the new size.
    storeSize(size);
    if (m_onResize)
        m_onResize(size);
}
