// Work that posts itself again for ever, in the real client: a deferred event that
// defers itself on every run, and a label sized to its text whose geometry handler
// flips its text between a long and a short one. Either once kept the logic thread
// in one dispatcher pass for ever, so no timer ran and the client never exited. Now
// both are cut with one warning each, a timer runs, and the client exits on SIGINT.
#include <gtest/gtest.h>

#include <csignal>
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
    // The label stopped at the size of the short text (8 x 16), its text the long one.
    EXPECT_NE(output.find("timer ran after 65 flips, size 8x16"), std::string::npos) << output;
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
