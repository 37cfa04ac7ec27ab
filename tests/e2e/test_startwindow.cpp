// A window built from interface files, driven by real X input: the pointer moves
// onto its button and clicks it, a key is typed, and the frame is saved and read
// back. The events travel through the X server, the client's window, its event
// dispatch and the UI manager like a person's would.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <signal.h>

#include "e2e/clientprocess.h"
#include "e2e/clientwindow.h"
#include "e2e/picture.h"
#include "support/privatexserver.h"
#include "support/xtestinput.h"

namespace {

// Clicks and types into a client window through XTest, then checks the lines the client prints and
// the pixels of its screenshot. The first test writes its own styles, window and script into a
// temporary work directory; the second appends a position report to a copy of the sample. In both,
// the client reports where its widgets are, the test turns that into pointer positions, and
// handlers in the client answer with lines the test waits for. Colours are compared by near(),
// which lets each channel differ by up to 3.
bool near(uint32_t got, uint32_t want)
{
    // Red, green and blue are compared one at a time as signed numbers, so a difference in either
    // direction counts: against 0x203040, 0x233040 passes and 0x243040 does not.
    for (int shift : {16, 8, 0}) {
        const int a = static_cast<int>((got >> shift) & 0xFF), b = static_cast<int>((want >> shift) & 0xFF);
        if (std::abs(a - b) > 3)
            return false;
    }
    return true;
}

// The button has a different colour at rest, under the pointer and while pressed, so a single
// pixel of the screenshot tells its state.
const char* const Styles = R"(&ink: #ffffff
Panel < UIWidget
  size: 300 200
  background-color: #203040
  padding: 10
Line < UIWidget
  height: 30
  phantom: true
  text-align: center
  ttf-font: /DejaVuSans.ttf
  ttf-font-size: 16
  color: $ink
Row < UIWidget
  height: 40
  phantom: true
  layout:
    type: horizontalBox
    spacing: 10
    fit-children: true
Button < UIWidget
  width: 120
  background-color: #2060a0
  $hover:
    background-color: #40a0f0
  $pressed:
    background-color: #102030
)";

// The ids are what the script looks up, and the status line and the row sit at opposite ends,
// which leaves bare panel between them for the colour check.
const char* const Window = R"(Panel
  id: panel
  anchors.centerIn: parent
  Line
    id: status
    text: waiting
    anchors.top: parent.top
    anchors.left: parent.left
    anchors.right: parent.right
  Row
    id: row
    anchors.bottom: parent.bottom
    anchors.left: parent.left
    Button
      id: button
)";

// The handlers are set before the positions are reported, because the test may click as soon as it
// reads them. The key handler delays the screenshot by 300 ms so that the changed text can be
// drawn, and the exit by 2500 ms so that the picture can be saved first.
const char* const Script = R"(
assert(g_resources.setupUserWriteDir('startwindow'))
assert(g_ui.importStyle('/styles'))
local panel = g_ui.displayUI('/window.qxui')
check('window', panel ~= nil and panel:getId(), 'panel')
local button = panel:getChildById('row'):getChildById('button')
local status = panel:getChildById('status')
function button.onClick(self, pos)
  status:setText('clicked')
  say('clicked ' .. pos.x .. ' ' .. pos.y)
  return true
end
function button.onKeyPress(self, key, mods, ticks)
  say('key ' .. key .. ' focused ' .. tostring(self:isFocused()))
  g_dispatcher.scheduleEvent(function() g_app.doScreenshot('/startwindow.png') end, 300)
  g_dispatcher.scheduleEvent(function() say('bye') g_app.exit() end, 2500)
  return true
end
reportWhenReady({{'button', button}, {'panel', panel}, {'status', status}})
)";

TEST(StartWindow, RealPointerAndKeyEventsReachTheInterfaceFile)
{
    // Pointer and keys go through XTest on a display of this test's own.
    e2ewindow::PrivateInput x;
    // A machine without a display skips the test, while a missing font or XTEST extension fails
    // it.
    if (!x.hasDisplay())
        GTEST_SKIP() << "needs an X server";
    const std::string dejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    ASSERT_TRUE(std::filesystem::exists(dejaVu)) << "fonts-dejavu-core is one of the build dependencies";
    ASSERT_TRUE(x.ready()) << "no display with XTEST";
    testsupport::XTestInput& input = x.input;

    TempWorkDir dir;
    // The copy lands at the root of the work directory, where the style's /DejaVuSans.ttf points.
    std::filesystem::copy_file(dejaVu, dir.path() + "/DejaVuSans.ttf");
    dir.write("styles.qxui", Styles);
    dir.write("window.qxui", Window);
    // The script calls check, say and reportWhenReady without defining them, so it has to come
    // last.
    dir.write("init.lua", std::string(ScriptPrelude) + e2ewindow::ReadyReport + Script);
    ClientProcess client(dir.path(), {"--user-dir=" + dir.path() + "/user"});
    client.start();
    // status is the last name given to reportWhenReady, so the test takes its line as the sign
    // that the other boxes are in the output too.
    ASSERT_TRUE(client.waitForOutput("status ")) << client.output();
    EXPECT_NE(client.output().find("ok window"), std::string::npos) << client.output();

    e2ewindow::Ready ready;
    ASSERT_TRUE(e2ewindow::readReady(client.output(), {"button", "panel", "status"}, ready)) << client.output();
    // Boxes are relative to the window and the pointer to the screen, so the window's position is
    // added for input: a window at 100 with a 120 wide button at 10 gives 100 + 10 + 60 = 170.
    const int winX = ready.windowX, winY = ready.windowY;
    const e2ewindow::Box button = ready.boxes["button"], panel = ready.boxes["panel"], status = ready.boxes["status"];
    const int bx = button.x, by = button.y, bw = button.width, bh = button.height;
    const int px = panel.x, py = panel.y;
    const int sx = status.x, sy = status.y, sw = status.width, sh = status.height;
    ASSERT_GT(bw, 0);
    ASSERT_GT(bh, 0);

    // Onto the button, a step at a time, then a click.
    const int targetX = winX + bx + bw / 2, targetY = winY + by + bh / 2;
    input.moveTo(targetX - 20, targetY - 10, 100);
    input.moveTo(targetX, targetY, 200);
    input.button(true, 50);
    input.button(false, 0);
    ASSERT_TRUE(client.waitForOutput("clicked ", std::chrono::seconds(10))) << client.output();
    // The handler must see the button's middle without the window's position, which shows that
    // screen coordinates were converted on the way.
    EXPECT_NE(client.output().find("clicked " + std::to_string(bx + bw / 2) + " " + std::to_string(by + bh / 2)),
              std::string::npos)
        << client.output();

    // A key typed now reaches the focused button (the press focused it).
    input.key(XK_a, true, 50);
    input.key(XK_a, false, 0);
    // The client reports its own key code, 65, although the X key sent is the lower-case a.
    ASSERT_TRUE(client.waitForOutput("key 65 focused true", std::chrono::seconds(10))) << client.output();
    ASSERT_TRUE(client.waitForOutput("bye", std::chrono::seconds(15))) << client.output();
    EXPECT_EQ(client.wait(), 0) << client.output();

    // Fetched after the client has ended, so the picture is no longer being written.
    const std::string png = keepOutputFile(dir.path() + "/user", "startwindow.png");
    ASSERT_FALSE(png.empty()) << client.output();
    Picture shot;
    ASSERT_TRUE(readPng(png, shot));

    // This point is bare panel: 5 across lies within the padding of 10, and 60 down lies below the
    // status line, which ends at 40, and above the row, which starts at 150.
    EXPECT_TRUE(near(shot.rgb(px + 5, py + 60), 0x203040)) << std::hex << shot.rgb(px + 5, py + 60) << " panel";
    // Nothing has moved the pointer since the click, so the hover colour is expected, neither the
    // resting nor the pressed one.
    EXPECT_TRUE(near(shot.rgb(bx + 4, by + 4), 0x40a0f0)) << std::hex << shot.rgb(bx + 4, by + 4)
                                                         << " the button under the pointer shows its hover style";
    EXPECT_TRUE(near(shot.rgb(2, 2), 0x000000)) << std::hex << shot.rgb(2, 2) << " outside the window";
    // "clicked" in white over the panel: bright pixels inside the status line only.
    int bright = 0;
    // Red and blue must both exceed 200, which white does; the panel fails on both, and even the
    // hover colour, with blue at 240, fails on its red of 64.
    for (int y = sy; y < sy + sh; ++y)
        for (int x = sx; x < sx + sw; ++x)
            bright += (shot.rgb(x, y) & 0xFF) > 200 && ((shot.rgb(x, y) >> 16) & 0xFF) > 200;
    EXPECT_GT(bright, 40) << "the status text is drawn";
}

// The sample work directory as scripts/run.sh starts it (a copy, with a line that
// reports where the button is): a real click on its button changes its text.
TEST(StartWindow, TheSampleWorkDirectorysButtonAnswersAClick)
{
    // Pointer and keys go through XTest on a display of this test's own.
    e2ewindow::PrivateInput x;
    if (!x.hasDisplay())
        GTEST_SKIP() << "needs an X server";
    ASSERT_TRUE(x.ready()) << "no display with XTEST";
    testsupport::XTestInput& input = x.input;
    TempWorkDir dir;
    std::filesystem::copy(VELMORA_SAMPLE_WORKDIR, dir.path(), std::filesystem::copy_options::recursive |
                                                                   std::filesystem::copy_options::overwrite_existing);
    // Appending keeps the sample's own script running first, so Sample exists when the report is
    // made. The stream is a temporary and closes at the end of the statement, so the file is
    // complete before the client starts. The first look has nothing to compare with, so the
    // position is printed after the second at the earliest, about 950 ms in.
    std::ofstream(dir.path() + "/init.lua", std::ios::app) << R"(
g_window.move({x = 20, y = 20})
-- The button is reported once it and the window held still from one look to the
-- next: a loaded machine can still be laying the window out at first.
local last
local function report()
  local b = Sample.window:getChildById('buttons'):getChildById('greetButton')
  local s = Sample.window:getChildById('status')
  local r = b:getRect()
  local now = string.format('where greetButton %d %d %d %d %d %d %s', g_window.getX(), g_window.getY(), r.x, r.y, r.width, r.height, s:getText())
  if now ~= last then
    last = now
    g_dispatcher.scheduleEvent(report, 150)
    return
  end
  print(now)
  io.stdout:flush()
end
g_dispatcher.scheduleEvent(report, 800)
)";
    ClientProcess client(dir.path(), {"--user-dir=" + dir.path() + "/user"});
    client.start();
    // The status text ends the report line, after the numbers that findSpot needs.
    ASSERT_TRUE(client.waitForOutput("Welcome! Press the button.")) << client.output();
    e2ewindow::Spot button;
    ASSERT_TRUE(e2ewindow::findSpot(client.output(), "greetButton", button)) << client.output();
    input.moveTo(button.x, button.y, 200);
    // The sample counts its presses, so a lost click would leave the count at 1 and the expected
    // line would not come.
    for (int i = 0; i < 2; ++i) {
        input.button(true, 300);
        input.button(false, 100);
    }
    EXPECT_TRUE(client.waitForOutput("Start window button pressed 2 time(s)", std::chrono::seconds(10)))
        << client.output();
    // The sample keeps running after the clicks, so it is ended by a signal and must still exit
    // with 0.
    client.sendSignal(SIGTERM);
    EXPECT_EQ(client.wait(), 0) << client.output();
}

} // namespace
