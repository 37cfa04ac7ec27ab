// A window with a text field, a password field, particles from a particle file the
// test writes and a QR code, driven by real X input: a click into the field, typed
// letters, Shift+Left and BackSpace; Ctrl+A and Ctrl+C in the password field must
// leave the X clipboard with the owner the test gave it. The frame is kept as PNG.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "e2e/clientprocess.h"
#include "e2e/clientwindow.h"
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
reportWhenReady({{'name', name}, {'password', password}, {'sparks', panel:getChildById('sparks')}, {'qr', qr}})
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
    // Pointer and keys go through XTest on a display of this test's own.
    e2ewindow::PrivateInput x;
    if (!x.hasDisplay())
        GTEST_SKIP() << "needs an X server";
    const std::string dejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    ASSERT_TRUE(std::filesystem::exists(dejaVu));
    ASSERT_TRUE(x.ready()) << "no display with XTEST";
    testsupport::XTestInput& input = x.input;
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
    dir.write("init.lua", std::string(ScriptPrelude) + e2ewindow::ReadyReport + Script);
    ClientProcess client(dir.path(), {"--user-dir=" + dir.path() + "/user"});
    client.start();
    ASSERT_TRUE(client.waitForOutput("qr ", std::chrono::seconds(20))) << client.output();
    e2ewindow::Ready ready;
    const std::string out = client.output();
    ASSERT_TRUE(e2ewindow::readReady(out, {"name", "password", "sparks", "qr"}, ready)) << out;
    const e2ewindow::Box name = ready.boxes["name"], password = ready.boxes["password"],
                         sparks = ready.boxes["sparks"], qr = ready.boxes["qr"];
    EXPECT_NE(out.find("ok particles"), std::string::npos) << out;
    EXPECT_NE(out.find("ok qr"), std::string::npos) << out;
    const int winX = ready.windowX, winY = ready.windowY;

    input.click(winX + name.centreX(), winY + name.centreY());
    for (KeySym letter : {XK_a, XK_b, XK_c})
        input.tap(letter);
    input.chord(XK_Shift_L, XK_Left);
    input.tap(XK_BackSpace);
    ASSERT_TRUE(client.waitForOutput("text [ab]", std::chrono::seconds(10))) << client.output();
    EXPECT_NE(client.output().find("text [abc]"), std::string::npos) << client.output();

    input.click(winX + password.centreX(), winY + password.centreY());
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
    EXPECT_GT(countColour(shot, sparks.x, sparks.y, sparks.width, sparks.height, 0x00ff00), 100) << "particles are drawn";
    EXPECT_EQ(countColour(shot, name.x, name.y, name.width, name.height, 0x00ff00), 0) << "and clipped to their widget";
    // QR code: black modules and white quiet zone inside its rectangle.
    EXPECT_GT(countColour(shot, qr.x, qr.y, qr.width, qr.height, 0x000000), 200);
    EXPECT_GT(countColour(shot, qr.x, qr.y, qr.width, qr.height, 0xffffff), 200);
    // The fields: white glyph pixels over their dark background.
    int bright = 0;
    for (int y = name.y; y < name.y + name.height; ++y)
        for (int x = name.x; x < name.x + name.width; ++x)
            bright += (shot.rgb(x, y) & 0xFF) > 200 && ((shot.rgb(x, y) >> 16) & 0xFF) > 200;
    EXPECT_GT(bright, 10) << "the typed text is drawn";
}

} // namespace
