// Work that posts itself again for ever, in the real client: a deferred event that
// defers itself on every run, and a label sized to its text whose geometry handler
// flips its text between a long and a short one. Either once kept the logic thread
// in one dispatcher pass for ever, so no timer ran and the client never exited. Now
// both are cut with one warning each, a timer runs, and the client exits on SIGINT.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include <png.h>

#include "e2e/clientprocess.h"
#include "html/layoutfixtures.h"

namespace {

void writeFontSheet(const std::string& path)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = layoutfixtures::FixedFontSheetWidth;
    image.height = layoutfixtures::FixedFontSheetHeight;
    image.format = PNG_FORMAT_RGBA;
    const std::vector<uint8_t> pixels = layoutfixtures::fixedFontSheet();
    ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr)) << image.message;
}

const char* const Script = R"(
g_window.show()
-- The first import makes the default font, the second the font of new widgets.
assert(g_fonts.importFont('/fixed8x16'))
assert(g_fonts.importFont('/fixed8x16'))

-- Kept by the script: the dispatcher holds script callbacks weakly.
function again() g_dispatcher.deferEventEx('Again', again) end

local label = UIWidget.create()
label:setId('flipper')
g_ui.getRootWidget():addChild(label)
label:setTextAutoResize(true)
label:setText('abc')
flips = 0
label.onGeometryChange = function(self)
  flips = flips + 1
  self:setText(flips % 2 == 1 and 'a much longer text' or 'a')
end

function timer()
  say('timer ran after ' .. flips .. ' flips, size ' .. label:getWidth() .. 'x' .. label:getHeight())
end
g_dispatcher.addEvent(function()
  label:setText('abcd')
  again()
  g_dispatcher.scheduleEvent(timer, 200)
end)
)";

TEST(EndlessWork, SelfPostingWorkIsCutAndTheClientStillRunsTimersAndExitsWhenAsked)
{
    TempWorkDir dir;
    dir.write("fixed8x16.qxfont", layoutfixtures::FixedFontDescription);
    writeFontSheet(dir.path() + "/fixed8x16.png");
    dir.write("init.lua", std::string(ScriptPrelude) + Script);

    ClientProcess client(dir.path(), {"--user-dir=" + dir.path() + "/user"});
    client.start();
    const bool timerRan = client.waitForOutput("timer ran", std::chrono::seconds(60));
    client.sendSignal(SIGINT);
    const int status = client.wait(std::chrono::seconds(30));
    const std::string& output = client.output();
    ASSERT_TRUE(timerRan) << output;
    EXPECT_EQ(status, 0) << output;
    // Each period (a dispatcher pass) lets the label resize 64 times; the flip after
    // them changes its text and keeps its size. Something that lays the label out
    // again in a later pass before the timer (the window shown late on a busy machine)
    // starts another period of 65 flips, so the timer sees a few periods at most, and
    // the size of the text before the last one: the short text's (8 x 16) after an odd
    // number of periods, the long text's (144 x 16) after an even one.
    const size_t at = output.find("timer ran after ");
    int flips = 0, width = 0, height = 0;
    ASSERT_EQ(std::sscanf(output.c_str() + at, "timer ran after %d flips, size %dx%d", &flips, &width, &height), 3)
        << output;
    EXPECT_GT(flips, 0);
    EXPECT_LE(flips, 65 * 4) << output;
    EXPECT_EQ(flips % 65, 0) << output;
    EXPECT_EQ(width, (flips / 65) % 2 == 1 ? 8 : 144) << output;
    EXPECT_EQ(height, 16);
    for (const std::string warning :
         {"Widget 'flipper' kept resizing to its text from geometry events (64 times); it keeps its size of 8x16 "
          "instead of 144x16",
          "Deferred events kept deferring more for 1000 rounds in one pass (next: 'Again')"}) {
        const size_t first = output.find(warning);
        EXPECT_NE(first, std::string::npos) << warning << "\n" << output;
        EXPECT_EQ(output.find(warning, first + 1), std::string::npos) << "more than once: " << warning;
    }
}

} // namespace
