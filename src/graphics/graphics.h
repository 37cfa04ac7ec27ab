#pragma once
// The graphics facade (g_graphics): what the driver reports, whether a graphics
// context is loaded, and the viewport size the application keeps. init and
// teardown run on the main thread; the viewport is written by the logic thread
// and read by the main thread.
#include <atomic>
#include <cstdint>
#include <string>

#include "core/size.h"

class Graphics
{
public:
    // Records what the current graphics context reports. Without one (the display-
    // less window has none) the limits keep their defaults and nothing is loaded.
    void init();

    // Destructors of GL objects ask this before they delete anything.
    bool isLoaded() const { return m_loaded.load(std::memory_order_acquire); }
    const std::string& getVendor() const { return m_vendor; }
    const std::string& getRenderer() const { return m_renderer; }
    const std::string& getVersion() const { return m_version; }
    // -1 until a context reported its limit.
    int getMaxTextureSize() const { return m_maxTextureSize; }

    Size getViewportSize() const;
    void setViewportSize(const Size& size);

private:
    std::atomic<bool> m_loaded{false};
    std::string m_vendor;
    std::string m_renderer;
    std::string m_version;
    int m_maxTextureSize = -1;
    std::atomic<uint64_t> m_viewportSize{~uint64_t{0}}; // -1 x -1
};

extern Graphics g_graphics;
