// The sample's frame limit seen from the loops' own rates: on the start window, on
// the game screen with the player standing still and on the character list after
// the game ended, the main loop stays at the sample's maximum and the logic loop
// sleeps between the frames it builds. Without a limit the game
// screen's logic loop spins (tens of thousands of passes a second) and the main
// loop draws as fast as the machine goes. The stand-in runs in this process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

#include "e2e/clientprocess.h"
#include "standinserver.h"

TEST(SamplePacing, TheStartGameAndCharacterScreensKeepToTheSamplesLimit)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X server";
    TempWorkDir dir;
    std::filesystem::copy(VELMORA_SAMPLE_WORKDIR, dir.path(), std::filesystem::copy_options::recursive |
                                                                   std::filesystem::copy_options::overwrite_existing);
    standin::Options options;
    options.httpPort = 0;
    options.gamePort = 0;
    standin::StandInServer server(options);
    server.start();
    std::ofstream(dir.path() + "/init.lua", std::ios::app) << "\nHTTP_PORT = " << server.httpPort() << "\n"
                                                           << ScriptPrelude << R"(
local root = g_ui.getRootWidget()
local function w(id) return root:recursiveGetChildById(id) end
-- The dispatcher holds script functions weakly: keep every one handed to it.
E2EKept = {}
local function later(fn, ms) E2EKept[#E2EKept + 1] = fn g_dispatcher.scheduleEvent(fn, ms) end
local function when(condition, step, tries)
  tries = tries or 300
  if condition() then step() return end
  if tries == 0 then say('FAIL waited') g_app.exit() return end
  later(function() when(condition, step, tries - 1) end, 100)
end
-- A rate is read after two whole measuring periods on the screen.
local function rates(screen)
  say(string.format('%s rates %d %d', screen, g_app.getGraphicsFps(), g_app.getProcessingFps()))
end
when(function() return Sample.window:isVisible() end, function()
  later(function()
    rates('start')
    w('playButton'):onClick({x = 0, y = 0})
    w('portField'):setText(tostring(HTTP_PORT))
    w('emailField'):setText('player@velmora.test')
    w('passwordField'):setText('velmora')
    w('loginButton'):onClick({x = 0, y = 0})
    when(function() return CharacterList.isVisible() end, function()
      w('character1'):onClick({x = 0, y = 0})
      when(function() return g_game.isOnline() and w('gameScreen'):isVisible() end, function()
        later(function()
          rates('game')
          g_game.safeLogout()
          when(function() return not g_game.isOnline() and CharacterList.isVisible() end, function()
            later(function() rates('list') g_app.exit() end, 2500)
          end)
        end, 2500)
      end)
    end)
  end, 2500)
end)
)";
    ClientProcess client(dir.path(), {"--user-dir=" + dir.path() + "/user"});
    client.start();
    EXPECT_EQ(client.wait(std::chrono::seconds(90)), 0) << client.output();
    const std::string& out = client.output();
    EXPECT_EQ(out.find("FAIL"), std::string::npos) << out;
    for (const char* screen : {"start", "game", "list"}) {
        std::smatch m;
        ASSERT_TRUE(std::regex_search(out, m, std::regex(std::string(screen) + R"( rates (\d+) (\d+))"))) << out;
        const int graphics = std::stoi(m[1]), processing = std::stoi(m[2]);
        // 30 a second; the pacing wakes a millisecond early, which makes 31.
        EXPECT_GT(graphics, 0) << screen;
        EXPECT_LE(graphics, 32) << screen;
        // Between frames the logic loop sleeps until a timer, a message or input
        // (this script's own timers wake it ten times a second): a pass per frame and
        // a few more, not the 500 a second of its cap.
        EXPECT_GT(processing, 0) << screen;
        EXPECT_LE(processing, 120) << screen;
    }
    server.stop();
}
