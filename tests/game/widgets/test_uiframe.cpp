// The interface's frame as the foreground task records it, every frame: a steady
// frame allocates nothing of its own.
#include <gtest/gtest.h>

#include "../allocationcount.h"
#include "graphics/drawpoolmanager.h"
#include "ui/uimanager.h"
#include "widgettest.h"

namespace {

using namespace widgettest;

TEST_F(GameWidgetTest, SteadyInterfaceFramesAllocateNothing)
{
    if (!testalloc::counting())
        GTEST_SKIP() << "allocations are not counted in this build";
    ASSERT_TRUE(g_ui.getRootWidget());
    g_ui.getRootWidget()->setRect(Rect(0, 0, 64, 32));
    for (int frame = 0; frame < 3; ++frame)
        g_ui.render(DrawPoolType::FOREGROUND);

    const uint64_t allocations = testalloc::threadCount();
    g_ui.render(DrawPoolType::FOREGROUND);
    g_ui.render(DrawPoolType::FOREGROUND);
    EXPECT_EQ(testalloc::threadCount() - allocations, 0u);
}

} // namespace
