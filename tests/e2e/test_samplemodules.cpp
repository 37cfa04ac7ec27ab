// The sample work directory played against the stand-in server: the login screen
// signs in over HTTP, the character list enters the game, and the game screen shows
// the map, the minimap, the console and the inventory; the map grows with the
// window. The stand-in runs in this process (the same server velmora_standin runs);
// what it received is checked in its event lines, what the client saw in its log.
// Screenshots of the screens and the client's log are kept in test-output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include <signal.h>

#include "e2e/clientprocess.h"
#include "e2e/picture.h"
#include "e2e/samplegame.h"
#include "support/privatexserver.h"

// After the stand-in's headers: Xlib's macros (None) would clash with their names.
#include "e2e/clientwindow.h"

namespace {

using namespace e2esample;
using namespace e2ewindow;

const std::string Password = "Pw-4711-not-stored";

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Copies the sample work directory and starts the stand-in on free ports.
class SampleModules : public SampleGameTest
{
protected:
    SampleModules() : SampleGameTest(Password) {}

    void SetUp() override
    {
        standin::Options options = SampleStandIn::freePorts();
        // The world is said to be elsewhere: the client still connects to the
        // address it signed in at.
        options.worldAddress = "198.51.100.7";
        startServer(options);
    }

    void expectEvent(const std::string& text) const
    {
        EXPECT_TRUE(m_server->waitForEvent(text, std::chrono::seconds(1))) << "stand-in lacks: " << text << "\n"
                                                                            << eventText();
    }
    // Keeps the screenshots and the log for people to look at; false when a
    // screenshot is missing.
    bool keepOutputs(const std::string& prefix, const std::string& log, std::initializer_list<const char*> shots) const
    {
        const std::string out = std::string(VELMORA_TEST_OUTPUT_DIR) + "/" + prefix;
        std::filesystem::create_directories(out);
        std::ofstream(out + "/client.log") << log;
        std::ofstream(out + "/standin.log") << eventText();
        bool all = true;
        for (const char* shot : shots) {
            const std::string from = m_dir.path() + "/user/" + shot;
            if (!std::filesystem::exists(from)) {
                all = false;
                continue;
            }
            std::filesystem::copy_file(from, out + "/" + shot, std::filesystem::copy_options::overwrite_existing);
        }
        return all;
    }

    // The password reaches neither the log nor any file the client wrote.
    void expectPasswordNowhere(const std::string& log) const
    {
        EXPECT_EQ(log.find(Password), std::string::npos) << "the password is in the log";
        for (const auto& entry : std::filesystem::recursive_directory_iterator(m_dir.path() + "/user")) {
            if (entry.is_regular_file()) {
                EXPECT_EQ(readFile(entry.path()).find(Password), std::string::npos) << entry.path();
            }
        }
    }

};

// init.lua drives the modules' own functions: the login screen's fields and button,
// the character list's entry, then a step, a say and a move into a slot. The login
// answer names another address for the world; the game connection still goes to
// the address typed on the login screen.
TEST_F(SampleModules, AScriptLogsInPlaysAndLogsOut)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X server (DISPLAY); scripts/test.sh starts one";
    appendToInit(R"(
local root = g_ui.getRootWidget()
local function finish() later(function() g_app.exit() end, 300) end
-- A step that never comes fails the run.
finishRun = finish
local function shoot(name, nextStep)
  later(function() g_app.doScreenshot(name) end, 400)
  later(nextStep, 900)
end
-- Frames built after a change was laid out have been drawn once a whole period of
-- the frame rate passed after it (its second report) and counted two frames or
-- more: a loaded machine can take a second or more per frame.
local function afterFreshFrames(step)
  local reports = 0
  function g_app.onFps(fps)
    reports = reports + 1
    if reports >= 2 and fps >= 2 then
      g_app.onFps = nil
      step()
    end
  end
end

later(function()
  fillLogin()
  check('login shown', EnterGame.isVisible(), true)
  check('start hidden', Sample.window:isVisible(), false)
  shoot('login.png', function()
    w('loginButton'):onClick({x = 0, y = 0})
    check('password cleared', w('passwordField'):getText(), '')
    when('character list', CharacterList.isVisible, function()
      check('character', w('character1'):getText(), 'Ayla  -  Velmora Sample')
      shoot('characters.png', function()
        w('character1'):onClick({x = 0, y = 0})
        when('game', function() return g_game.isOnline() and w('gameScreen'):isVisible() end, function()
          local player = g_game.getLocalPlayer()
          when('map', function()
            return player:getPosition().x == 100 and w('gameMapPanel'):getTileRect({x = 100, y = 100, z = 7}).width > 0
          end, function()
            check('map panel', w('gameMapPanel'):getFollowingCreature() == player, true)
            check('inventory slots', w('inventory'):getChildCount(), 10)
            -- The view keeps the player's square in the middle, before and after a step.
            local map = w('gameMapPanel')
            local centre = map:getTileRect({x = 100, y = 100, z = 7})
            g_game.walk(0)
            when('step', function() return player:getPosition().y == 99 and not player:isWalking() end, function()
              -- The view catches up with the step on a frame of its own.
              when('view follows the step', function()
                local r = map:getTileRect({x = 100, y = 99, z = 7})
                return r.x == centre.x and r.y == centre.y
              end, function()
                local r = map:getTileRect({x = 100, y = 99, z = 7})
                check('view follows the step', string.format('%d %d', r.x, r.y), string.format('%d %d', centre.x, centre.y))
                local under = map:getTile({x = r.x + r.width / 2, y = r.y + r.height / 2})
                check('tile under the player', under and under:getPosition().y, 99)
              end)
              g_game.talk('hello there')
              when('echo', function() return w('messages'):getChildCount() >= 2 end, function()
                local coins = g_map.getTile({x = 101, y = 100, z = 7}):getTopMoveThing()
                check('coins', coins:getId(), 104)
                g_game.move(coins, {x = 65535, y = 6, z = 0}, coins:getCount())
                when('slot', function() return w('slot6'):getItemId() == 104 end, function()
                  check('coins gone from the floor', g_map.getTile({x = 101, y = 100, z = 7}):getThingCount(), 1)
                  shoot('game.png', function()
                    -- A larger window: the map's picture grows with its panel. The
                    -- new size reaches the interface some frames later (many on a
                    -- loaded machine): the far square is measured once the root
                    -- has the new size and the panel held still from one look to
                    -- the next.
                    g_window.resize({width = 1000, height = 760})
                    local lastPanel
                    when('grown panel', function()
                      local r = map:getRect()
                      local now = string.format('%d %d %d %d', r.x, r.y, r.width, r.height)
                      local still = now == lastPanel
                      lastPanel = now
                      return root:getWidth() == 1000 and root:getHeight() == 760 and still
                    end, function()
                      local t = map:getTileRect({x = 106, y = 103, z = 7})
                      say(string.format('far tile %d %d %d %d', t.x, t.y, t.width, t.height))
                      afterFreshFrames(function()
                        shoot('game-large.png', function()
                          g_game.safeLogout()
                          when('character list again', CharacterList.isVisible, function() say('done') finish() end)
                        end)
                      end)
                    end)
                  end)
                end)
              end)
            end)
          end)
        end)
      end)
    end)
  end)
end, 500)
later(function() say('FAIL timed out') g_app.exit() end, 40000)
)");
    ClientProcess client(m_dir.path(), m_sample.clientArgs());
    client.start();
    const int status = client.wait(std::chrono::seconds(60));
    const std::string& log = client.output();
    const bool shots =
        keepOutputs("samplemodules-scripted", log, {"login.png", "characters.png", "game.png", "game-large.png"});
    EXPECT_EQ(status, 0) << log;
    EXPECT_EQ(log.find("FAIL"), std::string::npos) << log;
    EXPECT_EQ(log.find("LUA ERROR"), std::string::npos) << log;
    EXPECT_EQ(log.find("Lua exception"), std::string::npos) << log;
    for (const char* name : {"login shown", "start hidden", "password cleared", "character", "map panel",
                             "inventory slots", "view follows the step", "tile under the player", "coins",
                             "coins gone from the floor"})
        EXPECT_NE(log.find(std::string("ok ") + name + "\n"), std::string::npos) << name << "\n" << log;
    EXPECT_NE(log.find("done\n"), std::string::npos) << log;
    EXPECT_TRUE(shots) << "a screenshot is missing";

    // After the window grew, the map is drawn as far as its grown panel: a square
    // near the view's bottom-right corner shows the ground, not the black around a
    // picture left at its old size.
    std::smatch far;
    ASSERT_TRUE(std::regex_search(log, far, std::regex(R"(far tile (\d+) (\d+) (\d+) (\d+))"))) << log;
    Picture large;
    ASSERT_TRUE(readPng(m_dir.path() + "/user/game-large.png", large));
    const int fx = std::stoi(far[1]), fy = std::stoi(far[2]), side = std::stoi(far[3]);
    EXPECT_GT(fx, 400) << "the panel grew";
    ASSERT_LT(fx + side, large.width);
    ASSERT_LT(fy + side, large.height);
    const int lit = large.count(fx, fy, fx + side - 1, fy + side - 1,
                                [](const std::array<int, 3>& c) { return std::max({c[0], c[1], c[2]}) > 40; });
    EXPECT_GT(lit, side * side / 2) << "the map's picture does not reach its grown panel";

    // The client's side, in its log.
    for (const char* line : {"Signed in: 1 character(s)", "names another address; connecting to 127.0.0.1",
                             "Entered the game as Ayla", "Player at 100,99,7", "Talk: Ayla: hello there",
                             "Inventory left hand (slot 6): item 104 x25", "Server message: You take gold coins.",
                             "Left the game"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    // The server's side.
    m_server->stop();
    expectEvent("login: signed in " + Account);
    expectEvent("game: Ayla entered the game at 100,100,7");
    expectEvent("game: Ayla walked north to 100,99,7");
    expectEvent("game: Ayla says \"hello there\"");
    expectEvent("game: Ayla moved item 104 (count 25) from 101,100,7 to inventory slot 6");
    expectEvent("game: Ayla logged out");
    expectPasswordNowhere(log);
}

// The client reports where things are as each screen comes up, and takes a
// screenshot of each screen once the test has done its part there.
// A screen still being laid out (a loaded machine can take several frames) moves
// its widgets: they are reported once their rectangles and the window's position
// held still from one poll to the next (settled).
const char* const Reporter = R"(
local stage = 'start'
local function poll()
  local player = g_game.getLocalPlayer()
  if stage == 'start' and Sample.window:isVisible() then
    if settled({'playButton'}) then stage = 'login' end
  elseif stage == 'login' and EnterGame.isVisible() then
    if settled({'portField', 'emailField', 'passwordField', 'loginButton'}) then stage = 'typing' end
  elseif stage == 'typing' and w('emailField'):getText() == ACCOUNT and #w('passwordField'):getText() == #PASSWORD then
    g_app.doScreenshot('login.png')
    say('shot login')
    stage = 'characters'
  elseif stage == 'characters' and CharacterList.isVisible() then
    if settled({'character1'}) then
      later(function() g_app.doScreenshot('characters.png') say('shot characters') end, 300)
      stage = 'game'
    end
  elseif stage == 'game' and g_game.isOnline() and w('gameScreen'):isVisible() and player:getPosition() then
    if settled({'slot6', 'logoutButton'}) then
      say('game ready')
      stage = 'walked'
    end
  elseif stage == 'walked' and player and player:getPosition() and player:getPosition().y == 99 and not player:isWalking() then
    later(function() where('coins', w('gameMapPanel'):getTileRect({x = 101, y = 100, z = 7})) end, 600)
    stage = 'moved'
  elseif stage == 'moved' and w('slot6'):getItemId() == 104 then
    later(function() g_app.doScreenshot('game.png') say('shot game') end, 500)
    stage = 'done'
  end
  if stage ~= 'done' then later(poll, 150) end
end
g_window.move({x = 20, y = 20})
later(poll, 500)
)";

// Real pointer and key input: Play, the login form, the character, a step with the
// arrow key, a line typed into the console, and the coins dragged into a slot.
TEST_F(SampleModules, RealInputLogsInPlaysAndLogsOut)
{
    e2ewindow::PrivateInput x;
    if (!x.hasDisplay())
        GTEST_SKIP() << "needs an X server";
    ASSERT_TRUE(x.ready()) << "no display with XTEST";
    testsupport::XTestInput& input = x.input;
    appendToInit(Reporter);
    ClientProcess client(m_dir.path(), m_sample.clientArgs());
    client.start();
    const auto seconds = [](int n) { return std::chrono::milliseconds(n * 1000); };
    Spot spot;
    const auto at = [&](const std::string& name) {
        EXPECT_TRUE(findSpot(client.output(), name, spot)) << name << "\n" << client.output();
        return spot;
    };

    ASSERT_TRUE(client.waitForOutput("where playButton", seconds(20))) << client.output();
    // The start window reports itself from its first pass, which on a loaded machine
    // can come before the X server has mapped it: a click it missed is repeated.
    bool loginShown = false;
    for (int attempt = 0; attempt < 4 && !loginShown; ++attempt) {
        input.click(at("playButton").x, at("playButton").y);
        loginShown = client.waitForOutput("where loginButton", seconds(5));
    }
    ASSERT_TRUE(loginShown) << client.output();
    // The port field holds the configured port: replace it with the stand-in's.
    input.click(at("portField").x, at("portField").y);
    input.tap(XK_End);
    for (int i = 0; i < 8; ++i)
        input.tap(XK_BackSpace);
    typeText(input, std::to_string(m_server->httpPort()));
    input.click(at("emailField").x, at("emailField").y);
    typeText(input, Account);
    input.click(at("passwordField").x, at("passwordField").y);
    typeText(input, Password);
    ASSERT_TRUE(client.waitForOutput("shot login", seconds(10))) << client.output();
    input.click(at("loginButton").x, at("loginButton").y);

    ASSERT_TRUE(client.waitForOutput("shot characters", seconds(15))) << client.output();
    input.click(at("character1").x, at("character1").y);
    ASSERT_TRUE(client.waitForOutput("game ready", seconds(15))) << client.output();

    // A step north with the arrow key (the console field is focused and empty).
    input.tap(XK_Up);
    ASSERT_TRUE(m_server->waitForEvent("walked north to 100,99,7", seconds(10))) << eventText() << client.output();
    // A line typed into the console.
    typeText(input, "hello there");
    input.tap(XK_Return);
    ASSERT_TRUE(m_server->waitForEvent("says \"hello there\"", seconds(10))) << eventText() << client.output();
    // The coins dragged from the floor next to the player onto the left-hand slot.
    ASSERT_TRUE(client.waitForOutput("where coins", seconds(10))) << client.output();
    const Spot coins = at("coins"), slot = at("slot6");
    input.moveTo(coins.x, coins.y);
    input.button(true, 200);
    for (int i = 1; i <= 8; ++i)
        input.moveTo(coins.x + (slot.x - coins.x) * i / 8, coins.y + (slot.y - coins.y) * i / 8, 60);
    input.button(false, 300);
    ASSERT_TRUE(m_server->waitForEvent("moved item 104 (count 25) from 101,100,7 to inventory slot 6", seconds(10)))
        << eventText() << client.output();
    ASSERT_TRUE(client.waitForOutput("shot game", seconds(10))) << client.output();

    input.click(at("logoutButton").x, at("logoutButton").y);
    EXPECT_TRUE(m_server->waitForEvent("game: Ayla logged out", seconds(10))) << eventText();
    EXPECT_TRUE(client.waitForOutput("Left the game", seconds(10))) << client.output();
    client.sendSignal(SIGTERM);
    EXPECT_EQ(client.wait(), 0) << client.output();

    const std::string& log = client.output();
    EXPECT_TRUE(keepOutputs("samplemodules-xtest", log, {"login.png", "characters.png", "game.png"}));
    EXPECT_EQ(log.find("LUA ERROR"), std::string::npos) << log;
    for (const char* line : {"Signed in: 1 character(s)", "Entered the game as Ayla", "Player at 100,99,7",
                             "Talk: Ayla: hello there", "Inventory left hand (slot 6): item 104 x25"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    expectEvent("login: signed in " + Account);
    expectPasswordNowhere(log);
}

} // namespace
