// The sample modules as a player meets them over a whole session against the
// stand-in: a quiet session stays in the game, a silent or lost server and a
// refused login are told on the screen the player is on, the keyboard reaches the
// fields a player types in, the console keeps and wraps its lines, closing the
// client logs the character out, and a broken init.lua names the file and line.
// The stand-in runs in this process; the client reports what it shows as lines.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <thread>

#include <signal.h>

#include "e2e/clientprocess.h"
#include "e2e/samplegame.h"
#include "support/privatexserver.h"

// After the stand-in's headers: Xlib's macros (None) would clash with their names.
#include "e2e/clientwindow.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using namespace e2esample;
using namespace e2ewindow;

const std::string Password = "Pw-0815-typed";

class SampleSession : public SampleGameTest
{
protected:
    SampleSession() : SampleGameTest(Password) {}

    void startServer(milliseconds pingInterval = milliseconds(10000), uint16_t httpPort = 0, uint16_t gamePort = 0)
    {
        standin::Options options;
        options.httpPort = httpPort;
        options.gamePort = gamePort;
        options.pingInterval = pingInterval;
        SampleGameTest::startServer(options);
    }
};

// Standing still for longer than the client waits on a silent connection keeps
// the player in the game; a server that stops answering is shown on the game
// screen until it answers again; a lost server brings the player back to the
// character list with the reason and the line that was not sent yet.
TEST_F(SampleSession, QuietSilentAndLostServerAreToldWhereThePlayerIs)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X server (DISPLAY)";
    startServer(milliseconds(1000));
    appendToInit(R"(
later(signInAndPlay, 300)
local noticed = false
every(function()
  report('online', tostring(g_game.isOnline()))
  local notice = w('connectionNotice'):isVisible()
  report('notice', tostring(notice))
  -- The notice and its text lie inside the map.
  if notice then
    local n, m = w('connectionNotice'):getRect(), w('gameMapPanel'):getRect()
    local size = w('connectionNotice'):getTextSize()
    report('notice fits', tostring(n.x >= m.x and n.x + n.width <= m.x + m.width and size.width <= n.width
                                   and size.height <= n.height))
  end
  -- Half a line typed once the server answered again.
  if notice then noticed = true end
  if noticed and not notice and g_game.isOnline() then w('consoleInput'):setText('half a line') end
  if CharacterList.isVisible() then report('characters', w('characterWindow'):getChildById('status'):getText()) end
end, 100)
)");
    ClientProcess client(m_dir.path(), m_sample.clientArgs());
    client.start();
    ASSERT_TRUE(client.waitForOutput("online 2: true", seconds(30))) << client.output();

    // The client gives up a connection after 30 s without a byte.
    std::this_thread::sleep_for(seconds(36));
    EXPECT_FALSE(client.waitForOutput("online 3: false", milliseconds(10))) << client.output();
    EXPECT_FALSE(client.waitForOutput("notice 2: true", milliseconds(10))) << "a notice while the server answers";
    EXPECT_TRUE(m_server->waitForEvent("game: Ayla answers pings", seconds(1))) << eventText();
    EXPECT_TRUE(m_server->waitForEvent("game: Ayla measures its ping", seconds(1))) << eventText();

    m_server->setSilent(true);
    EXPECT_TRUE(client.waitForOutput("notice 2: true", seconds(20))) << client.output();
    EXPECT_TRUE(client.waitForOutput("notice fits: true", seconds(5))) << client.output();
    m_server->setSilent(false);
    EXPECT_TRUE(client.waitForOutput("notice 3: false", seconds(20))) << client.output();
    ASSERT_FALSE(client.waitForOutput("online 3: false", milliseconds(10))) << client.output();

    // The server goes away with half a line typed.
    m_server->stop();
    ASSERT_TRUE(client.waitForOutput("characters: The connection to the game server was lost", seconds(20)))
        << client.output();
    EXPECT_TRUE(client.waitForOutput("kept for your return: half a line", seconds(1))) << client.output();
    client.sendSignal(SIGTERM);
    EXPECT_EQ(client.wait(), 0) << client.output();
}

// The game server turns a login down (here: a restarted stand-in no longer knows
// the session): the player is back on the login screen with the reason wrapped
// inside the window and the password field taking the typing.
TEST_F(SampleSession, ARefusedGameLoginSendsThePlayerBackToSignIn)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X server (DISPLAY)";
    startServer();
    const std::string go = m_dir.path() + "/go";
    appendToInit("GO_FILE = '" + go + "'\n" + R"(
later(signIn, 300)
local clicked = false
every(function()
  if CharacterList.isVisible() then report('characters', 'shown') end
  if not clicked and CharacterList.isVisible() and io.open(GO_FILE) then
    clicked = true
    w('character1'):onClick({x = 0, y = 0})
  end
  if clicked and EnterGame.isVisible() then
    local status = w('loginWindow'):getChildById('status')
    local size = status:getTextSize()
    report('login', (status:getText():gsub('\n', ' | ')))
    report('wrapped', tostring(status:getDrawText():find('\n') ~= nil and size.width <= status:getWidth()
                               and size.height <= status:getHeight()))
    report('focused', tostring(w('passwordField'):isFocused() and w('loginWindow'):isFocused()))
  end
end, 100)
)");
    ClientProcess client(m_dir.path(), m_sample.clientArgs());
    client.start();
    ASSERT_TRUE(client.waitForOutput("characters: shown", seconds(30))) << client.output();
    const uint16_t httpPort = m_server->httpPort(), gamePort = m_server->gamePort();
    m_sample.stopServer();
    startServer(milliseconds(10000), httpPort, gamePort);
    std::ofstream(go) << "go\n";
    ASSERT_TRUE(client.waitForOutput("login: The game server refused the login: Your session has expired.",
                                     seconds(20)))
        << client.output();
    EXPECT_TRUE(client.waitForOutput("Sign in to play again.", seconds(1))) << client.output();
    EXPECT_TRUE(client.waitForOutput("wrapped: true", seconds(5))) << client.output();
    EXPECT_TRUE(client.waitForOutput("focused: true", seconds(5))) << client.output();
    client.sendSignal(SIGTERM);
    EXPECT_EQ(client.wait(), 0) << client.output();
}

// The keyboard as a player uses it: the start window's field without a click, the
// login form by typing, Tab, Shift+Tab and Enter only; the character list by Enter; in the game, a click and a drag on the
// map leave the typing with the chat line; the wheel scrolls the console back and
// PageDown forward; long lines wrap. Closing the window, found by its title, logs
// the character out before the client exits.
TEST_F(SampleSession, KeyboardWheelTitleAndWindowClose)
{
    e2ewindow::PrivateInput x;
    if (!x.hasDisplay())
        GTEST_SKIP() << "needs an X server";
    ASSERT_TRUE(x.ready()) << "no display with XTEST";
    testsupport::XTestInput& input = x.input;
    startServer();
    // A screen is reported once its widgets held still from one poll to the next.
    appendToInit(R"(
say('title ' .. g_app.getName())
g_window.move({x = 20, y = 20})
local stage = 'start'
every(function()
  if stage == 'start' and Sample.window:isVisible() then
    if settled({'playButton'}) then stage = 'login' end
  elseif stage == 'login' and EnterGame.isVisible() then
    -- The stand-in's port: set up by the test, not typed.
    w('portField'):setText(tostring(HTTP_PORT))
    say('login ready')
    stage = 'typing'
  elseif stage == 'game' and g_game.isOnline() and w('gameScreen'):isVisible() then
    if settled({'gameMapPanel', 'messages'}) then
      for i = 1, 30 do Console.addLine('line ' .. i) end
      Console.addLine(string.rep('a long line that goes on ', 12))
      local long = w('messages'):getLastChild()
      report('long line wrapped', tostring(long:getHeight() > 30 and long:getTextSize().width <= w('messages'):getWidth()))
      stage = 'playing'
    end
  end
  if Sample.window:isVisible() then report('name', w('nameField'):getText()) end
  if stage == 'typing' then report('status', w('loginWindow'):getChildById('status'):getText()) end
  if stage == 'typing' and CharacterList.isVisible() then stage = 'game' say('characters ready') end
  if stage == 'playing' then
    report('view', Console.getScroll() .. ' ' .. w('messages'):getLastChild():getText():sub(1, 20))
  end
end, 150)
)");
    ClientProcess client(m_dir.path(), m_sample.clientArgs());
    client.start();
    Spot spot;
    ASSERT_TRUE(client.waitForOutput("where playButton", seconds(20))) << client.output();
    // The start window's field takes the typing without a click (the pointer is
    // put over the window: without a window manager the keys go where it is).
    ASSERT_TRUE(findSpot(client.output(), "playButton", spot));
    input.moveTo(spot.x, spot.y - 60);
    typeText(input, "Mira");
    EXPECT_TRUE(client.waitForOutput("name: Mira", seconds(10))) << client.output();
    bool loginShown = false;
    for (int attempt = 0; attempt < 4 && !loginShown; ++attempt) {
        ASSERT_TRUE(findSpot(client.output(), "playButton", spot));
        input.click(spot.x, spot.y);
        loginShown = client.waitForOutput("login ready", seconds(5));
    }
    ASSERT_TRUE(loginShown) << client.output();

    // The e-mail field takes the typing at once; Enter there signs in, and a
    // missing password is asked for, its field taking the typing.
    typeText(input, "player@velmora");
    input.tap(XK_Return);
    ASSERT_TRUE(client.waitForOutput("status: Enter the e-mail and the password", seconds(10))) << client.output();
    typeText(input, Password);
    input.chord(XK_Shift_L, XK_Tab);
    typeText(input, ".test");
    input.tap(XK_Tab);
    input.tap(XK_Tab);
    input.tap(XK_Return); // on the focused "Log in" button
    ASSERT_TRUE(m_server->waitForEvent("login: signed in " + Account, seconds(15))) << eventText() << client.output();

    // The character list takes Enter on its first character.
    ASSERT_TRUE(client.waitForOutput("characters ready", seconds(15))) << client.output();
    input.tap(XK_Return);
    ASSERT_TRUE(client.waitForOutput("long line wrapped: true", seconds(20))) << client.output();

    // The wheel over the console scrolls back three lines a turn, PageDown returns.
    ASSERT_TRUE(findSpot(client.output(), "messages", spot));
    input.moveTo(spot.x, spot.y);
    for (int turn = 0; turn < 2; ++turn) {
        input.button(true, 50, 4);
        input.button(false, 100, 4);
    }
    EXPECT_TRUE(client.waitForOutput("view: 6 line 25\n", seconds(10))) << client.output();
    input.tap(XK_Next);
    EXPECT_TRUE(client.waitForOutput("view: 0 a long line", seconds(10))) << client.output();

    // A click and a drag on the map, then a line typed.
    ASSERT_TRUE(findSpot(client.output(), "gameMapPanel", spot));
    input.click(spot.x + 40, spot.y + 30);
    input.moveTo(spot.x - 60, spot.y - 40);
    input.button(true, 100);
    input.moveTo(spot.x - 20, spot.y - 20, 100);
    input.moveTo(spot.x + 10, spot.y, 100);
    input.button(false, 200);
    typeText(input, "after click");
    input.tap(XK_Return);
    EXPECT_TRUE(m_server->waitForEvent("says \"after click\"", seconds(10))) << eventText() << client.output();

    // The window carries the game's name; its close button logs the character out.
    const std::regex titleLine(R"(title ([^\n]+)\n)");
    std::smatch title;
    const std::string out = client.output();
    ASSERT_TRUE(std::regex_search(out, title, titleLine)) << out;
    const Window window = findWindowTitled(input.display(), title[1]);
    ASSERT_NE(window, 0u) << "no window titled " << title[1];
    requestClose(input.display(), window);
    EXPECT_TRUE(m_server->waitForEvent("game: Ayla logged out", seconds(10))) << eventText() << client.output();
    EXPECT_EQ(client.wait(seconds(20)), 0) << client.output();
}

// Ctrl+C (SIGINT) in the game logs the character out, then the client exits.
TEST_F(SampleSession, CtrlCInTheGameLogsOutFirst)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X server (DISPLAY)";
    startServer();
    appendToInit(R"(
later(signInAndPlay, 300)
every(function() report('online', tostring(g_game.isOnline())) end, 100)
)");
    {
        ClientProcess client(m_dir.path(), m_sample.clientArgs());
        client.start();
        ASSERT_TRUE(client.waitForOutput("online 2: true", seconds(30))) << client.output();
        client.sendSignal(SIGINT);
        EXPECT_EQ(client.wait(seconds(20)), 0) << client.output();
        EXPECT_TRUE(m_server->waitForEvent("game: Ayla logged out", seconds(2))) << eventText();
    }
    // A server that does not answer the logout does not keep the client from
    // exiting: it waits a few seconds, not the connection's 30 s.
    ClientProcess client(m_dir.path(), m_sample.clientArgs());
    client.start();
    ASSERT_TRUE(client.waitForOutput("online 2: true", seconds(30))) << client.output();
    m_server->setSilent(true);
    client.sendSignal(SIGINT);
    EXPECT_EQ(client.wait(seconds(20)), 0) << client.output();
    m_server->setSilent(false);
}

// The console keeps its last 500 lines: scrolled back as far as it goes, the
// oldest kept line is at the bottom of the view. A new line takes the widget of the
// line that went off the top (no new widgets, and the other lines keep their
// texts), each line in its colour.
TEST_F(SampleSession, TheConsoleKeepsHundredsOfLines)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X server (DISPLAY)";
    startServer();
    appendToInit(R"(
later(signInAndPlay, 300)
local filled = false
every(function()
  if g_game.isOnline() and not filled then
    filled = true
    Console.clear()
    for i = 1, 600 do Console.addLine('line ' .. i) end
    local lines = w('messages')
    local function idsOf()
      local ids = {}
      for i = 1, lines:getChildCount() do ids[i] = lines:getChildByIndex(i):getId() end
      table.sort(ids)
      return table.concat(ids, ' ')
    end
    local ids = idsOf()
    local texts = 0
    for i = 1, lines:getChildCount() do lines:getChildByIndex(i).onTextChange = function() texts = texts + 1 end end
    Console.addLine('coloured', '#ff0000')
    Console.addLine('plain')
    report('texts set', texts)
    local n = lines:getChildCount()
    local function rgb(c) return string.format('%d,%d,%d', c.r, c.g, c.b) end
    report('lines', n .. ' ' .. tostring(idsOf() == ids) ..
           ' ' .. lines:getChildByIndex(n - 1):getText() .. ' ' .. rgb(lines:getChildByIndex(n - 1):getColor()) ..
           ' ' .. lines:getLastChild():getText() .. ' ' .. rgb(lines:getLastChild():getColor()))
    Console.scrollBy(100000)
  end
  if filled then report('oldest', w('messages'):getLastChild():getText()) end
end, 100)
)");
    ClientProcess client(m_dir.path(), m_sample.clientArgs());
    client.start();
    EXPECT_TRUE(client.waitForOutput("lines: 12 true coloured 255,0,0 plain 223,230,242\n", seconds(30))) << client.output();
    EXPECT_TRUE(client.waitForOutput("texts set: 2\n", seconds(30))) << client.output();
    EXPECT_TRUE(client.waitForOutput("oldest: line 103\n", seconds(30))) << client.output();
    client.sendSignal(SIGTERM);
    EXPECT_EQ(client.wait(seconds(20)), 0) << client.output();
}

// A broken init.lua: the fatal message names the file, the line and the error,
// for a syntax error and for an error raised while it runs.
TEST(SampleStartScript, AFailingInitLuaNamesFileLineAndError)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X server (DISPLAY)";
    struct Case
    {
        const char* script;
        const char* error;
    };
    const Case cases[] = {
        {"local a = 1\nlocal b = = 2\n", "/init.lua:2: unexpected symbol near '='"},
        {"local a = 1\n\nlocal t = nil\nprint(t.field)\n", "/init.lua:4: attempt to index local 't' (a nil value)"},
    };
    for (const Case& c : cases) {
        TempWorkDir dir;
        dir.write("init.lua", c.script);
        ClientProcess client(dir.path(), {"--user-dir=" + dir.path() + "/user"});
        client.start();
        EXPECT_EQ(client.wait(seconds(30)), 255) << client.output();
        const std::string& out = client.output();
        const size_t fatal = out.find("Unable to run script init.lua!");
        ASSERT_NE(fatal, std::string::npos) << out;
        EXPECT_NE(out.find(std::string("Unable to run script init.lua!\n") + c.error), std::string::npos)
            << c.script << "\n" << out;
    }
}

} // namespace
