// The real window and graphics on the X server for the window tests of either
// client (desktop GL or ES): opened
// under the display lock, closed with every library loaded so far kept until the
// process ends. Releasing the context unloads the GL driver, whose few lasting
// allocations the leak checker would then report from an unknown module; kept
// loaded, they stay reachable from its own data.
#pragma once

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>

#include <memory>

#include "graphics/graphics.h"
#include "platform/platformwindow.h"
#include "platform/x11testing.h"

namespace testsupport {

inline void pinLoadedLibraries()
{
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            if (info->dlpi_name && info->dlpi_name[0])
                dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}

class WindowTest : public ::testing::Test
{
protected:
    // Skips the test without a display.
    void SetUp() override
    {
        Display* probe = nullptr;
        VELMORA_REQUIRE_DISPLAY(probe);
        XCloseDisplay(probe);
        m_lock = std::make_unique<x11testing::DisplayLock>();
        g_window.init();
        g_graphics.init();
        ASSERT_TRUE(g_graphics.isLoaded());
    }
    bool windowOpen() const { return m_lock != nullptr; }
    void closeWindow()
    {
        pinLoadedLibraries();
        g_graphics.terminate();
        g_window.terminate();
    }

    std::unique_ptr<x11testing::DisplayLock> m_lock;
};

} // namespace testsupport
