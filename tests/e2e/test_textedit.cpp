// A window with a text field, a password field, particles from a particle file the
// test writes and a QR code, driven by real X input: a click into the field, typed
// letters, Shift+Left and BackSpace; Ctrl+A and Ctrl+C in the password field must
// leave the X clipboard with the owner the test gave it. The frame is kept as PNG.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "e2e/clientprocess.h"
#include "e2e/picture.h"
#include "support/privatexserver.h"
#include "support/xtestinput.h"

namespace {

const char* const Styles = R"(Panel < UIWidget
  size: 420 300
  background-color: #203040
  padding: 10
Field < UITextEdit
  height: 24
  width: 200
  ttf-font: /DejaVuSans.ttf
  ttf-font-size: 14
  color: #ffffff
  background-color: #101820
  padding: 4
)";

const char* const WindowFile = R"(Panel
  id: panel
  anchors.centerIn: parent
  Field
    id: name
    anchors.top: parent.top
    anchors.left: parent.left
  Field
    id: password
    text-hidden: true
    anchors.top: name.bottom
    anchors.left: parent.left
    margin-top: 10
  UIParticles
    id: sparks
    size: 120 120
    anchors.bottom: parent.bottom
    anchors.left: parent.left
    effect: greenSparks
  UIQrCode
    id: qr
    size: 84 84
    code: velmora
    code-border: 2
    anchors.bottom: parent.bottom
    anchors.right: parent.right
)";

// Large green squares that barely move: easy to find in the frame.
const char* const Particles = R"(Particle
  name: greenSquare
  duration: 30
  velocity: 0
  acceleration: 0
  position-radius: 0
  size: 12 12
  colors: #00ff00ff
Effect
  name: greenSparks
  System
    Emitter
      burst-count: 4
      burst-rate: 1
      particle-type: greenSquare
)";

const char* const Script = R"(
assert(g_resources.setupUserWriteDir('textedit'))
check('particles', g_particles.importParticle('/sparks'), true)
assert(g_ui.importStyle('/styles'))
local panel = g_ui.displayUI('/window.qxui')
local name = panel:getChildById('name')
local password = panel:getChildById('password')
local qr = panel:getChildById('qr')
password:setText('hunter2')
check('qr', qr:getCode(), 'velmora')
function name.onTextChange(self, text) say('text [' .. text .. ']') end
function password.onKeyPress(self, key, mods)
  if key == 67 and mods ~= 0 then
    g_dispatcher.scheduleEvent(function()
      say(string.format('password selected %s text %s', tostring(password:hasSelection()), password:getText()))
      g_app.doScreenshot('/textedit.png')
    end, 300)
    g_dispatcher.scheduleEvent(function() say('bye') g_app.exit() end, 2500)
  end
  return false
end
g_window.move({x = 40, y = 30})
-- Reported once the window shows at the place asked for and the layout held still
-- from one look to the next: a loaded machine can take many frames to get there,
-- and a click sent earlier would miss. (The dispatcher holds script functions
-- weakly: the global keeps this one.)
local last
function E2EReport()
  local n, p, s, q = name:getRect(), password:getRect(), panel:getChildById('sparks'):getRect(), qr:getRect()
  local now = string.format('ready %d %d name %d %d %d %d password %d %d %d %d sparks %d %d %d %d qr %d %d %d %d',
    g_window.getX(), g_window.getY(), n.x, n.y, n.width, n.height, p.x, p.y, p.width, p.height,
    s.x, s.y, s.width, s.height, q.x, q.y, q.width, q.height)
  if now == last and g_window.isVisible() and g_window.getX() == 40 and g_window.getY() == 30 then
    say(now)
    return
  end
  last = now
  g_dispatcher.scheduleEvent(E2EReport, 150)
end
g_dispatcher.scheduleEvent(E2EReport, 300)
)";

// Pixels of exactly the colour `rgb` in the rectangle, clipped to the picture.
int countColour(const Picture& shot, int x0, int y0, int w, int h, uint32_t rgb)
{
    int n = 0;
    for (int y = std::max(y0, 0); y < std::min(y0 + h, shot.height); ++y)
        for (int x = std::max(x0, 0); x < std::min(x0 + w, shot.width); ++x)
            n += shot.rgb(x, y) == rgb;
    return n;
}

TEST(TextEditWindow, TypingSelectionMaskedClipboardParticlesAndQrCode)
{
    // Pointer and keys go through XTest: a display of this test's own, so no other
    // test's window is in the way.
    testsupport::PrivateXServer xserver;
    const char* displayName = std::getenv("DISPLAY");
    if (!displayName)
        GTEST_SKIP() << "needs an X server";
    const std::string dejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    ASSERT_TRUE(std::filesystem::exists(dejaVu));
    testsupport::XTestInput input;
    ASSERT_NE(input.display(), nullptr);
    ASSERT_TRUE(input.ok()) << "the X server lacks XTEST";
    Display* display = input.display();

    // The test owns the clipboard: a masked field must never take it over.
    const Window owner = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    XSetSelectionOwner(display, clipboard, owner, CurrentTime);
    XFlush(display);
    ASSERT_EQ(XGetSelectionOwner(display, clipboard), owner);

    TempWorkDir dir;
    std::filesystem::copy_file(dejaVu, dir.path() + "/DejaVuSans.ttf");
    dir.write("styles.qxui", Styles);
    dir.write("window.qxui", WindowFile);
    dir.write("sparks.qxps", Particles);
    dir.write("init.lua", std::string(ScriptPrelude) + Script);
    ClientProcess client(dir.path(), {"--user-dir=" + dir.path() + "/user"});
    client.start();
    ASSERT_TRUE(client.waitForOutput("qr ", std::chrono::seconds(20))) << client.output();
    std::smatch m;
    std::string out = client.output();
    ASSERT_TRUE(std::regex_search(out, m, std::regex(R"(ready (-?\d+) (-?\d+) name (\d+) (\d+) (\d+) (\d+) password (\d+) (\d+) (\d+) (\d+) sparks (\d+) (\d+) (\d+) (\d+) qr (\d+) (\d+) (\d+) (\d+))")))
        << out;
    int v[18];
    for (int i = 0; i < 18; ++i)
        v[i] = std::stoi(m[i + 1]);
    EXPECT_NE(out.find("ok particles"), std::string::npos) << out;
    EXPECT_NE(out.find("ok qr"), std::string::npos) << out;
    const int winX = v[0], winY = v[1];

    input.click(winX + v[2] + v[4] / 2, winY + v[3] + v[5] / 2);
    for (KeySym letter : {XK_a, XK_b, XK_c})
        input.tap(letter);
    input.chord(XK_Shift_L, XK_Left);
    input.tap(XK_BackSpace);
    ASSERT_TRUE(client.waitForOutput("text [ab]", std::chrono::seconds(10))) << client.output();
    EXPECT_NE(client.output().find("text [abc]"), std::string::npos) << client.output();

    input.click(winX + v[6] + v[8] / 2, winY + v[7] + v[9] / 2);
    input.chord(XK_Control_L, XK_a);
    input.chord(XK_Control_L, XK_c);
    ASSERT_TRUE(client.waitForOutput("password selected true text hunter2", std::chrono::seconds(10)))
        << client.output();
    ASSERT_TRUE(client.waitForOutput("bye", std::chrono::seconds(15))) << client.output();
    EXPECT_EQ(client.wait(), 0) << client.output();
    EXPECT_EQ(XGetSelectionOwner(display, clipboard), owner) << "the masked text did not reach the clipboard";
    XDestroyWindow(display, owner);

    const std::string png = keepOutputFile(dir.path() + "/user", "textedit.png");
    ASSERT_FALSE(png.empty()) << client.output();
    Picture shot;
    ASSERT_TRUE(readPng(png, shot));
    // Particles: green squares inside the particles widget, none outside it.
    EXPECT_GT(countColour(shot, v[10], v[11], v[12], v[13], 0x00ff00), 100) << "particles are drawn";
    EXPECT_EQ(countColour(shot, v[2], v[3], v[4], v[5], 0x00ff00), 0) << "and clipped to their widget";
    // QR code: black modules and white quiet zone inside its rectangle.
    EXPECT_GT(countColour(shot, v[14], v[15], v[16], v[17], 0x000000), 200);
    EXPECT_GT(countColour(shot, v[14], v[15], v[16], v[17], 0xffffff), 200);
    // The fields: white glyph pixels over their dark background.
    int bright = 0;
    for (int y = v[3]; y < v[3] + v[5]; ++y)
        for (int x = v[2]; x < v[2] + v[4]; ++x)
            bright += (shot.rgb(x, y) & 0xFF) > 200 && ((shot.rgb(x, y) >> 16) & 0xFF) > 200;
    EXPECT_GT(bright, 10) << "the typed text is drawn";
}

} // namespace
