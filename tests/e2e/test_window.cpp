// g_window and g_mouse driven from "init.lua" of a real client on an X server: the
// script changes the window, then waits on the logic thread, step by step, until
// the server's answers come back through the window, and prints what it saw.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "e2e/clientprocess.h"
#include "platform/x11testing.h"

namespace {
// step(name, condition, action) queues a step whose action runs once its
// condition holds, and fails the run when it does not within 30 seconds.
const char* const Steps = R"(
Steps = { list = {}, index = 1 }
function step(name, condition, action) Steps.list[#Steps.list + 1] = { name = name, condition = condition, action = action } end
function Steps.run()
  local current = Steps.list[Steps.index]
  if not current then return end
  Steps.started = Steps.started or g_clock.millis()
  if current.condition() then
    current.action()
    Steps.index = Steps.index + 1
    Steps.started = nil
  elseif g_clock.millis() - Steps.started > 30000 then
    say('FAIL ' .. current.name .. ': timed out')
    g_app.exit()
  end
end
Steps.event = g_dispatcher.cycleEvent(Steps.run, 20)
)";

// An 8 x 8 opaque red RGBA picture.
const unsigned char RedPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00,
    0x08, 0x00, 0x00, 0x00, 0x08, 0x08, 0x06, 0x00, 0x00, 0x00, 0xc4, 0x0f, 0xbe, 0x8b, 0x00, 0x00, 0x00, 0x12, 0x49,
    0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0xf8, 0xcf, 0xc0, 0xf0, 0x1f, 0x1f, 0x66, 0x18, 0x19, 0x0a, 0x00, 0xc2, 0xd7,
    0x7f, 0x81, 0xd5, 0x03, 0x32, 0xfd, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// Runs one script per test in a client of its own. runClient leaves the client's text in m_output,
// and saw and expectChecks read it from there, so they mean something only after runClient has
// returned.
class WindowScript : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Skipping in SetUp also keeps the test body from running, so no client is started without
        // a display.
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "needs an X server (DISPLAY); scripts/test.sh starts one";
    }

    // Returns the exit status instead of asserting on it, so that each test can print m_output
    // beside a failure.
    int runClient(const std::string& body)
    {
        // The order matters: the body calls step while the file loads, so Steps has to be defined
        // above it. The cycle event may fire while the list is still empty; Steps.run then returns
        // without starting a timeout.
        m_dir.write("init.lua", std::string(ScriptPrelude) + Steps + body);
        // The length is given because the picture contains zero bytes, and a string built from the
        // pointer alone would end at the first one.
        m_dir.write("red.png", std::string(reinterpret_cast<const char*>(RedPng), sizeof(RedPng)));
        ClientProcess client(m_dir.path(), {"--user-dir=" + m_dir.path() + "/user"});
        client.start();
        // The limit is longer than the 30 seconds a single step may wait, so a stuck step has time
        // to print its FAIL line and leave by itself.
        const int status = client.wait(std::chrono::seconds(120));
        // The client object ends with this function, so its output is kept in the fixture for the
        // checks that follow.
        m_output = client.output();
        return status;
    }

    bool saw(const std::string& text) const { return m_output.find(text) != std::string::npos; }

    void expectChecks(std::initializer_list<const char*> names) const
    {
        // A step that times out leaves through g_app.exit just as a finished script does, so the
        // FAIL line is what tells the two apart.
        EXPECT_FALSE(saw("FAIL ")) << m_output;
        // Each name is required because a check that was never reached prints neither "ok" nor
        // "FAIL". The newline makes the match end with the name: "unmaximized size" would not be
        // satisfied by "ok unmaximized size kept".
        for (const char* name : names)
            EXPECT_TRUE(saw(std::string("ok ") + name + "\n")) << name << "\n" << m_output;
    }

    // Being the first member, the lock is taken before the work directory exists and released
    // after it is gone.
    x11testing::DisplayLock m_lock; // the window tests take the display one at a time
    TempWorkDir m_dir;
    std::string m_output;
};
} // namespace

// The window changes are requests that the X server answers later, so every step first waits for
// the state the previous one asked for. With a minimum of 300 x 200, the resize to 100 x 100 is
// ignored and 700 x 500 applies. That size and the position 40, 30 must still be reported as the
// unmaximized geometry once the window fills the display width. The script is a raw string, so
// \233 reaches Lua, which turns it into the single byte 233.
TEST_F(WindowScript, PlacesShowsMaximizesAndHidesTheWindow)
{
    const int status = runClient(R"(
check('platform type', g_window.getPlatformType(), 'WIN32-EGL')
check('hidden before show', g_window.isVisible(), false)
local display = g_window.getDisplaySize()
check('display width', g_window.getDisplayWidth() == display.width and display.width > 0, true)
check('display height', g_window.getDisplayHeight() == display.height and display.height > 0, true)

g_window.setTitle('Velmora window test')
g_window.setMinimumSize({width = 300, height = 200})
g_window.resize({width = 640, height = 480})
g_window.move({x = 40, y = 30})
g_window.show()
g_window.setIcon('/red.png')
g_window.setClipboardText('caf\233 au lait')

step('placed', function()
  return g_window.isVisible() and g_window.getWidth() == 640 and g_window.getHeight() == 480 and
         g_window.getX() == 40 and g_window.getY() == 30
end, function()
  local pos, size = g_window.getPosition(), g_window.getSize()
  check('position fields', pos.x .. ' ' .. pos.y, g_window.getX() .. ' ' .. g_window.getY())
  check('size fields', size.width .. ' ' .. size.height, '640 480')
  check('clipboard keeps latin-1', g_window.getClipboardText(), 'caf\233 au lait')
  check('no key 300', g_window.isKeyPressed(300), false)
  check('no button held', g_window.isMouseButtonPressed(0), false)
  -- Under the minimum nothing changes; the next resize applies.
  g_window.resize({width = 100, height = 100})
  g_window.resize({width = 700, height = 500})
end)

step('resized', function() return g_window.getWidth() == 700 and g_window.getHeight() == 500 end, function()
  g_window.poll() -- runs on the main thread; harmless between its own polls
  g_window.maximize()
end)

step('maximized', function()
  return g_window.isMaximized() and g_window.getWidth() == g_window.getDisplayWidth()
end, function()
  local size, pos = g_window.getUnmaximizedSize(), g_window.getUnmaximizedPos()
  check('unmaximized size kept', size.width .. ' ' .. size.height, '700 500')
  check('unmaximized position kept', pos.x .. ' ' .. pos.y, '40 30')
  g_window.setFullscreen(true)
  check('fullscreen flag at once', g_window.isFullscreen(), true)
  g_window.setFullscreen(false)
  g_window.hide()
end)

step('hidden', function() return not g_window.isVisible() end, function()
  say('window steps done')
  g_app.exit()
end)
)");
    EXPECT_EQ(status, 0) << m_output;
    // Steps run strictly one after another, so this line from the last one shows that all four
    // completed.
    EXPECT_TRUE(saw("window steps done")) << m_output;
    // The icon is set without a result to check; its success shows only in the absence of these
    // two messages.
    EXPECT_FALSE(saw("The app icon must have 4 channels")) << m_output;
    EXPECT_FALSE(saw("unable to load icon file")) << m_output;
    expectChecks({"platform type", "hidden before show", "display width", "display height", "position fields",
                  "size fields", "clipboard keeps latin-1", "no key 300", "no button held", "unmaximized size kept",
                  "unmaximized position kept", "fullscreen flag at once"});
}

// The first registered cursor gets id 0, and an unknown name gives -1 and cannot be pushed.
// Popping the one pushed cursor must clear the changed state again. For the missing file, pcall
// returning true means addCursor raised no Lua error, and the -1 after it means the name was not
// registered.
TEST_F(WindowScript, MouseCursorsFromImagesAndTheirStack)
{
    const int status = runClient(R"(
g_window.show()
g_mouse.addCursor('red', '/red.png', {x = 1, y = 1})
check('cursor id', g_mouse.getCursorId('red'), 0)
check('unknown cursor', g_mouse.getCursorId('blue'), -1)
check('push unknown', g_mouse.pushCursor('blue'), false)
check('push known', g_mouse.pushCursor('red'), true)
check('changed', g_mouse.isCursorChanged(), true)
g_mouse.popCursor('red')
check('popped', g_mouse.isCursorChanged(), false)
g_window.setMouseCursor(g_mouse.getCursorId('red'))
g_window.setSystemCursor('pointer')
g_window.hideMouse()
g_window.showMouse()
g_window.restoreMouseCursor()
check('bad cursor file is no crash', pcall(g_mouse.addCursor, 'bad', '/missing.png', {x = 0, y = 0}), true)
check('bad cursor not registered', g_mouse.getCursorId('bad'), -1)
step('shown', function() return g_window.isVisible() end, function()
  say('cursor steps done')
  g_app.exit()
end)
)");
    EXPECT_EQ(status, 0) << m_output;
    // Printed from the "shown" step, so it also proves that the window became visible after the
    // cursor calls.
    EXPECT_TRUE(saw("cursor steps done")) << m_output;
    expectChecks({"cursor id", "unknown cursor", "push unknown", "push known", "changed", "popped",
                  "bad cursor file is no crash", "bad cursor not registered"});
}
