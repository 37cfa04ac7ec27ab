// Pictures asked for in the last moments of a run: the client encodes screenshots
// off the main thread, and an exit that follows at once must still leave the files.
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/clientprocess.h"
#include "e2e/clientrun.h"

namespace {

using e2erun::runClient;

TEST(ScreenshotAtExit, AScreenshotAskedRightBeforeExitIsWritten)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X server";
    for (int run = 0; run < 3; ++run) {
        TempWorkDir dir;
        const auto [status, out] = runClient(dir, R"(
assert(g_resources.setupUserWriteDir('shots'))
g_window.show()
g_dispatcher.scheduleEvent(function()
  g_app.doScreenshot('last.png')
  g_dispatcher.deferEvent(function() g_app.exit() end)
end, 200)
)", std::chrono::seconds(30));
        ASSERT_EQ(status, 0) << out;
        EXPECT_EQ(out.find("Can't do screenshot"), std::string::npos) << out;
        EXPECT_FALSE(keepOutputFile(dir.path(), "last.png").empty()) << "run " << run << "\n" << out;
    }
}

} // namespace
