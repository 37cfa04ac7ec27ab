#include "platform/platformwindow.h"

#include <algorithm>

#include "platform/headless/headlesswindow.h"

namespace {
// Until the X11 backend arrives the client runs on the display-less backend.
HeadlessWindow s_headlessWindow;

uint64_t packSize(const Size& size)
{
    return (static_cast<uint64_t>(static_cast<uint32_t>(size.width())) << 32) |
           static_cast<uint32_t>(size.height());
}

Size unpackSize(uint64_t packed)
{
    return Size(static_cast<int32_t>(static_cast<uint32_t>(packed >> 32)),
                static_cast<int32_t>(static_cast<uint32_t>(packed)));
}
} // namespace

PlatformWindow& g_window = s_headlessWindow;

PlatformWindow::PlatformWindow() : m_size(packSize(Size(DefaultWidth, DefaultHeight))) {}

PlatformWindow::~PlatformWindow() = default;

void PlatformWindow::displayFatalError(const std::string&) {}
void PlatformWindow::setTitleBarColor(const Color&) {}
void PlatformWindow::onDisplayDensityChanged() {}

Size PlatformWindow::getSize() const { return unpackSize(m_size.load(std::memory_order_acquire)); }

void PlatformWindow::storeSize(const Size& size) { m_size.store(packSize(size), std::memory_order_release); }

Size PlatformWindow::clampClientSize(int width, int height)
{
    return Size(std::clamp(width, MinClientWidth, MaxClientWidth), std::clamp(height, MinClientHeight, MaxClientHeight));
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

    if (!isVisible())
        return;

    const Size size = clampClientSize(width, height);
    if (!forced && size == getSize())
        return;
    storeSize(size);
    if (m_onResize)
        m_onResize(size);
}
