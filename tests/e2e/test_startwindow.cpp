// A window built from interface files, driven by real X input: the pointer moves
// onto its button and clicks it, a key is typed, and the frame is saved and read
// back. The events travel through the X server, the client's window, its event
// dispatch and the UI manager like a person's would.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <signal.h>

#include "e2e/clientprocess.h"
#include "e2e/picture.h"
#include "support/privatexserver.h"
#include "support/xtestinput.h"

namespace {

bool near(uint32_t got, uint32_t want)
{
    for (int shift : {16, 8, 0}) {
        const int a = static_cast<int>((got >> shift) & 0xFF), b = static_cast<int>((want >> shift) & 0xFF);
        if (std::abs(a - b) > 3)
            return false;
    }
    return true;
}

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
g_window.move({x = 40, y = 30})
-- Reported once the window shows at the place asked for and the layout held still
-- from one look to the next: a loaded machine can take many frames to get there,
-- and a click sent earlier would miss. (The dispatcher holds script functions
-- weakly: the global keeps this one.)
local last
function E2EReport()
  local r, p, w = button:getRect(), panel:getRect(), status:getRect()
  local now = string.format('ready %d %d button %d %d %d %d panel %d %d %d %d status %d %d %d %d', g_window.getX(), g_window.getY(),
    r.x, r.y, r.width, r.height, p.x, p.y, p.width, p.height, w.x, w.y, w.width, w.height)
  if now == last and g_window.isVisible() and g_window.getX() == 40 and g_window.getY() == 30 then
    say(now)
    return
  end
  last = now
  g_dispatcher.scheduleEvent(E2EReport, 150)
end
g_dispatcher.scheduleEvent(E2EReport, 300)
)";

TEST(StartWindow, RealPointerAndKeyEventsReachTheInterfaceFile)
{
    // Pointer and keys go through XTest: a display of this test's own, so no other
    // test's window is in the way.
    testsupport::PrivateXServer xserver;
    const char* displayName = std::getenv("DISPLAY");
    if (!displayName)
        GTEST_SKIP() << "needs an X server";
    const std::string dejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    ASSERT_TRUE(std::filesystem::exists(dejaVu)) << "fonts-dejavu-core is one of the build dependencies";
    testsupport::XTestInput input;
    ASSERT_NE(input.display(), nullptr);
    ASSERT_TRUE(input.ok()) << "the X server lacks XTEST";

    TempWorkDir dir;
    std::filesystem::copy_file(dejaVu, dir.path() + "/DejaVuSans.ttf");
    dir.write("styles.qxui", Styles);
    dir.write("window.qxui", Window);
    dir.write("init.lua", std::string(ScriptPrelude) + Script);
    ClientProcess client(dir.path(), {"--user-dir=" + dir.path() + "/user"});
    client.start();
    ASSERT_TRUE(client.waitForOutput("status ")) << client.output();
    EXPECT_NE(client.output().find("ok window"), std::string::npos) << client.output();

    std::smatch m;
    const std::string out = client.output();
    ASSERT_TRUE(std::regex_search(out, m, std::regex(R"(ready (-?\d+) (-?\d+) button (\d+) (\d+) (\d+) (\d+) panel (\d+) (\d+) (\d+) (\d+) status (\d+) (\d+) (\d+) (\d+))")))
        << out;
    int v[14];
    for (int i = 0; i < 14; ++i)
        v[i] = std::stoi(m[i + 1]);
    const int winX = v[0], winY = v[1];
    const int bx = v[2], by = v[3], bw = v[4], bh = v[5];
    const int px = v[6], py = v[7];
    const int sx = v[10], sy = v[11], sw = v[12], sh = v[13];
    ASSERT_GT(bw, 0);
    ASSERT_GT(bh, 0);

    // Onto the button, a step at a time, then a click.
    const int targetX = winX + bx + bw / 2, targetY = winY + by + bh / 2;
    input.moveTo(targetX - 20, targetY - 10, 100);
    input.moveTo(targetX, targetY, 200);
    input.button(true, 50);
    input.button(false, 0);
    ASSERT_TRUE(client.waitForOutput("clicked ", std::chrono::seconds(10))) << client.output();
    EXPECT_NE(client.output().find("clicked " + std::to_string(bx + bw / 2) + " " + std::to_string(by + bh / 2)),
              std::string::npos)
        << client.output();

    // A key typed now reaches the focused button (the press focused it).
    input.key(XK_a, true, 50);
    input.key(XK_a, false, 0);
    ASSERT_TRUE(client.waitForOutput("key 65 focused true", std::chrono::seconds(10))) << client.output();
    ASSERT_TRUE(client.waitForOutput("bye", std::chrono::seconds(15))) << client.output();
    EXPECT_EQ(client.wait(), 0) << client.output();

    const std::string png = keepOutputFile(dir.path() + "/user", "startwindow.png");
    ASSERT_FALSE(png.empty()) << client.output();
    Picture shot;
    ASSERT_TRUE(readPng(png, shot));

    EXPECT_TRUE(near(shot.rgb(px + 5, py + 60), 0x203040)) << std::hex << shot.rgb(px + 5, py + 60) << " panel";
    EXPECT_TRUE(near(shot.rgb(bx + 4, by + 4), 0x40a0f0)) << std::hex << shot.rgb(bx + 4, by + 4)
                                                         << " the button under the pointer shows its hover style";
    EXPECT_TRUE(near(shot.rgb(2, 2), 0x000000)) << std::hex << shot.rgb(2, 2) << " outside the window";
    // "clicked" in white over the panel: bright pixels inside the status line only.
    int bright = 0;
    for (int y = sy; y < sy + sh; ++y)
        for (int x = sx; x < sx + sw; ++x)
            bright += (shot.rgb(x, y) & 0xFF) > 200 && ((shot.rgb(x, y) >> 16) & 0xFF) > 200;
    EXPECT_GT(bright, 40) << "the status text is drawn";
}

// The sample work directory as scripts/run.sh starts it (a copy, with a line that
// reports where the button is): a real click on its button changes its text.
TEST(StartWindow, TheSampleWorkDirectorysButtonAnswersAClick)
{
    // Pointer and keys go through XTest: a display of this test's own, so no other
    // test's window is in the way.
    testsupport::PrivateXServer xserver;
    const char* displayName = std::getenv("DISPLAY");
    if (!displayName)
        GTEST_SKIP() << "needs an X server";
    testsupport::XTestInput input;
    ASSERT_NE(input.display(), nullptr);
    TempWorkDir dir;
    std::filesystem::copy(VELMORA_SAMPLE_WORKDIR, dir.path(), std::filesystem::copy_options::recursive |
                                                                   std::filesystem::copy_options::overwrite_existing);
    std::ofstream(dir.path() + "/init.lua", std::ios::app) << R"(
g_window.move({x = 20, y = 20})
-- The button is reported once it and the window held still from one look to the
-- next: a loaded machine can still be laying the window out at first.
local last
local function report()
  local b = Sample.window:getChildById('buttons'):getChildById('greetButton')
  local s = Sample.window:getChildById('status')
  local r = b:getRect()
  local now = string.format('where %d %d %d %d %d %d %s', g_window.getX(), g_window.getY(), r.x, r.y, r.width, r.height, s:getText())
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
    ASSERT_TRUE(client.waitForOutput("Welcome! Press the button.")) << client.output();
    std::smatch m;
    const std::string out = client.output();
    ASSERT_TRUE(std::regex_search(out, m, std::regex(R"(where (-?\d+) (-?\d+) (\d+) (\d+) (\d+) (\d+))"))) << out;
    const int x = std::stoi(m[1]) + std::stoi(m[3]) + std::stoi(m[5]) / 2;
    const int y = std::stoi(m[2]) + std::stoi(m[4]) + std::stoi(m[6]) / 2;
    input.moveTo(x, y, 200);
    for (int i = 0; i < 2; ++i) {
        input.button(true, 300);
        input.button(false, 100);
    }
    EXPECT_TRUE(client.waitForOutput("Start window button pressed 2 time(s)", std::chrono::seconds(10)))
        << client.output();
    client.sendSignal(SIGTERM);
    EXPECT_EQ(client.wait(), 0) << client.output();
}

} // namespace
