// The sample's frame limit seen from the loops' own rates: on the start window and
// on the character list after the game ended the main loop stays at the menus'
// maximum (20), on the game screen with the player standing still at the game's
// (30), and the logic loop sleeps between the frames it builds. Without a limit the game
// screen's logic loop spins (tens of thousands of passes a second) and the main
// loop draws as fast as the machine goes. The stand-in runs in this process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "e2e/clientprocess.h"
#include "e2e/samplegame.h"

TEST(SamplePacing, TheStartGameAndCharacterScreensKeepToTheSamplesLimit)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X server";
    e2esample::SampleStandIn sample("velmora");
    sample.startServer();
    sample.appendToInit(R"(
-- A rate is read after two whole measuring periods on the screen; a client slowed
-- down (a sanitizer build on a busy machine) may not have ended its first one by
-- then, so a rate not yet given is waited for.
local function rates(screen, next)
  when(screen .. ' rates given', function() return g_app.getGraphicsFps() > 0 and g_app.getProcessingFps() > 0 end,
       function()
         say(string.format('%s rates %d %d limit %d', screen, g_app.getGraphicsFps(), g_app.getProcessingFps(),
                           g_app.getMaxFps()))
         next()
       end, 300)
end
when('the start window', function() return Sample.window:isVisible() end, function()
  later(function()
    rates('start', function()
      signIn()
      enterGame(function()
        later(function()
          rates('game', function()
            g_game.safeLogout()
            when('the character list', function() return not g_game.isOnline() and CharacterList.isVisible() end,
                 function() later(function() rates('list', g_app.exit) end, 2500) end, 300)
          end)
        end, 2500)
      end, 300)
    end)
  end, 2500)
end, 300)
)");
    ClientProcess client(sample.dir().path(), sample.clientArgs());
    client.start();
    EXPECT_EQ(client.wait(std::chrono::seconds(90)), 0) << client.output();
    const std::string& out = client.output();
    EXPECT_EQ(out.find("FAIL"), std::string::npos) << out;
    struct Screen
    {
        const char* name;
        int limit;
    };
    for (const Screen screen : {Screen{"start", 20}, Screen{"game", 30}, Screen{"list", 20}}) {
        std::smatch m;
        ASSERT_TRUE(std::regex_search(out, m, std::regex(std::string(screen.name) + R"( rates (\d+) (\d+) limit (\d+))")))
            << out;
        const int graphics = std::stoi(m[1]), processing = std::stoi(m[2]);
        EXPECT_EQ(std::stoi(m[3]), screen.limit) << screen.name;
        // The limit a second; a measuring period ends with the first frame after a
        // whole second, so it may count one or two more.
        EXPECT_GT(graphics, 0) << screen.name;
        EXPECT_LE(graphics, screen.limit + 2) << screen.name;
        // Between frames the logic loop sleeps until a timer, a message or input
        // (this script's own timers wake it ten times a second): a pass per frame and
        // a few more, not the 500 a second of its cap.
        EXPECT_GT(processing, 0) << screen.name;
        EXPECT_LE(processing, 120) << screen.name;
    }
    sample.stopServer();
}
