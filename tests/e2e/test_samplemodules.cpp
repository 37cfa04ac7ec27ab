// The sample work directory played against the stand-in server: the login screen
// signs in over HTTP, the character list enters the game, and the game screen shows
// the map, the minimap, the console and the inventory. The stand-in runs in this
// process (the same server velmora_standin runs); what it received is checked in
// its event lines, what the client saw in its log. Screenshots of the three screens
// and the client's log are kept in test-output.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "e2e/clientprocess.h"
#include "standinserver.h"

namespace {

const std::string Account = "player@velmora.test";
const std::string Password = "Pw-4711-not-stored";

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Copies the sample work directory and starts the stand-in on free ports.
class SampleModules : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::filesystem::copy(VELMORA_SAMPLE_WORKDIR, m_dir.path(),
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::overwrite_existing);
        standin::Options options;
        options.httpPort = 0;
        options.gamePort = 0;
        options.password = Password;
        m_server = std::make_unique<standin::StandInServer>(options);
        m_server->start();
    }

    // The sample init.lua followed by a test's own lines.
    void appendToInit(const std::string& lua) const
    {
        std::ofstream(m_dir.path() + "/init.lua", std::ios::app)
            << "\nHTTP_PORT = " << m_server->httpPort() << "\nACCOUNT = '" << Account << "'\nPASSWORD = '"
            << Password << "'\n"
            << ScriptPrelude << lua;
    }

    void expectEvent(const std::string& text) const
    {
        EXPECT_TRUE(m_server->waitForEvent(text, std::chrono::seconds(1))) << "stand-in lacks: " << text << "\n"
                                                                            << eventText();
    }
    std::string eventText() const
    {
        std::string out;
        for (const auto& line : m_server->events())
            out += line + "\n";
        return out;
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

    TempWorkDir m_dir;
    std::unique_ptr<standin::StandInServer> m_server;
};

// init.lua drives the modules' own functions: the login screen's fields and button,
// the character list's entry, then a step, a say and a move into a slot.
TEST_F(SampleModules, AScriptLogsInPlaysAndLogsOut)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X server (DISPLAY); scripts/test.sh starts one";
    appendToInit(R"(
local root = g_ui.getRootWidget()
local function w(id) return root:recursiveGetChildById(id) end
-- The dispatcher holds script functions weakly: keep every one handed to it.
E2EKept = {}
local kept = E2EKept
local function later(fn, ms)
  kept[#kept + 1] = fn
  g_dispatcher.scheduleEvent(fn, ms)
end
local function finish() later(function() g_app.exit() end, 300) end
-- Waits for a condition, then runs the next step; a step that never comes fails.
local function when(name, condition, step, tries)
  tries = tries or 100
  if condition() then step() return end
  if tries == 0 then say('FAIL waited for ' .. name) finish() return end
  later(function() when(name, condition, step, tries - 1) end, 100)
end
local function shoot(name, nextStep)
  later(function() g_app.doScreenshot(name) end, 400)
  later(nextStep, 900)
end

later(function()
  w('playButton'):onClick({x = 0, y = 0})
  check('login shown', EnterGame.isVisible(), true)
  check('start hidden', Sample.window:isVisible(), false)
  w('portField'):setText(tostring(HTTP_PORT))
  w('emailField'):setText(ACCOUNT)
  w('passwordField'):setText(PASSWORD)
  shoot('login.png', function()
    w('loginButton'):onClick({x = 0, y = 0})
    check('password cleared', w('passwordField'):getText(), '')
    when('character list', CharacterList.isVisible, function()
      check('character', w('character1'):getText(), 'Ayla  -  Velmora Sample')
      shoot('characters.png', function()
        w('character1'):onClick({x = 0, y = 0})
        when('game', function() return g_game.isOnline() and w('gameScreen'):isVisible() end, function()
          local player = g_game.getLocalPlayer()
          when('map', function() return player:getPosition().x == 100 end, function()
            check('map panel', g_client and true or false, true)
            check('inventory slots', w('inventory'):getChildCount(), 10)
            g_game.walk(0)
            when('step', function() return player:getPosition().y == 99 end, function()
              g_game.talk('hello there')
              when('echo', function() return w('messages'):getChildCount() >= 2 end, function()
                local coins = g_map.getTile({x = 101, y = 100, z = 7}):getTopMoveThing()
                check('coins', coins:getId(), 104)
                g_game.move(coins, {x = 65535, y = 6, z = 0}, coins:getCount())
                when('slot', function() return w('slot6'):getItemId() == 104 end, function()
                  check('coins gone from the floor', g_map.getTile({x = 101, y = 100, z = 7}):getThingCount(), 1)
                  shoot('game.png', function()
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
end, 500)
later(function() say('FAIL timed out') g_app.exit() end, 40000)
)");
    ClientProcess client(m_dir.path(), {"--user-dir=" + m_dir.path() + "/user"});
    client.start();
    const int status = client.wait(std::chrono::seconds(60));
    const std::string& log = client.output();
    const bool shots = keepOutputs("samplemodules-scripted", log, {"login.png", "characters.png", "game.png"});
    EXPECT_EQ(status, 0) << log;
    EXPECT_EQ(log.find("FAIL"), std::string::npos) << log;
    EXPECT_EQ(log.find("LUA ERROR"), std::string::npos) << log;
    EXPECT_EQ(log.find("Lua exception"), std::string::npos) << log;
    for (const char* name : {"login shown", "start hidden", "password cleared", "character", "map panel",
                             "inventory slots", "coins", "coins gone from the floor"})
        EXPECT_NE(log.find(std::string("ok ") + name + "\n"), std::string::npos) << name << "\n" << log;
    EXPECT_NE(log.find("done\n"), std::string::npos) << log;
    EXPECT_TRUE(shots) << "a screenshot is missing";

    // The client's side, in its log.
    for (const char* line : {"Signed in: 1 character(s)", "Entered the game as Ayla", "Player at 100,99,7",
                             "Talk: Ayla: hello there", "Inventory left hand (slot 6): item 104 x25",
                             "Server message: You take gold coins.", "Left the game"})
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

} // namespace
