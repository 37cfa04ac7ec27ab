// A still screen costs little: the sample's start window with nothing moving on it
// (its sparkles and its text field taken away) is drawn and swapped only when
// something changes, while the main loop keeps its rate; a text set from the script
// is on the screen in the next frame drawn. The game screen of a player standing
// still is not redrawn either, while the start window it hid keeps its sparkles.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "e2e/clientprocess.h"
#include "e2e/picture.h"
#include "e2e/samplegame.h"

TEST(StillScreen, AStillWindowIsNotRedrawnYetAChangeShowsInTheNextFrame)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X server";
    TempWorkDir dir;
    std::filesystem::copy(VELMORA_SAMPLE_WORKDIR, dir.path(), std::filesystem::copy_options::recursive |
                                                                   std::filesystem::copy_options::overwrite_existing);
    std::ofstream(dir.path() + "/init.lua", std::ios::app) << "\n" << ScriptPrelude << e2esample::SampleLua << R"(
when('the start window', function() return Sample.window and Sample.window:isVisible() end, function()
  w('sparkles'):destroy()
  w('nameField'):destroy()
  whenDrawn(function()
    local status = w('status')
    local r = status:getRect()
    say(string.format('status at %d %d %d %d', r.x, r.y, r.width, r.height))
    g_app.doScreenshot('before.png')
    local frames, start = g_app.getFramesDrawn(), g_clock.millis()
    later(function()
      say(string.format('still drew %d frames in %d ms at %d passes a second', g_app.getFramesDrawn() - frames,
                        g_clock.millis() - start, g_app.getGraphicsFps()))
      status:setText('Something else shows now!!')
      local drawn = g_app.getFramesDrawn()
      when('a frame drawn', function() return g_app.getFramesDrawn() > drawn end, function()
        g_app.doScreenshot('after.png')
        g_app.exit()
      end, 300)
    end, 2000)
  end)
end, 300)
)";
    ClientProcess client(dir.path(), {"--user-dir=" + dir.path() + "/user"});
    client.start();
    ASSERT_EQ(client.wait(std::chrono::seconds(60)), 0) << client.output();
    const std::string& out = client.output();
    EXPECT_EQ(out.find("FAIL"), std::string::npos) << out;

    std::smatch m;
    ASSERT_TRUE(std::regex_search(out, m, std::regex(R"(still drew (\d+) frames in (\d+) ms at (\d+) passes)"))) << out;
    const int drawn = std::stoi(m[1]), millis = std::stoi(m[2]), rate = std::stoi(m[3]);
    const double passes = rate * millis / 1000.0;
    // The screenshot taken at the start draws one; the pools' refresh at most one a
    // second. Redrawing every pass, as a loop that ignores the hashes does, draws
    // them all.
    ASSERT_GE(passes, 10) << out;
    EXPECT_LT(drawn * 4, passes) << out;

    ASSERT_TRUE(std::regex_search(out, m, std::regex(R"(status at (\d+) (\d+) (\d+) (\d+))"))) << out;
    const int x = std::stoi(m[1]), y = std::stoi(m[2]), width = std::stoi(m[3]), height = std::stoi(m[4]);
    Picture before, after;
    ASSERT_TRUE(readPng(keepOutputFile(dir.path(), "before.png", "stillscreen-before.png"), before)) << out;
    ASSERT_TRUE(readPng(keepOutputFile(dir.path(), "after.png", "stillscreen-after.png"), after)) << out;
    ASSERT_EQ(before.width, after.width);
    ASSERT_EQ(before.height, after.height);
    ASSERT_LE(x + width, before.width);
    ASSERT_LE(y + height, before.height);
    int changed = 0;
    for (int py = y; py < y + height; ++py)
        for (int px = x; px < x + width; ++px)
            changed += before.rgb(px, py) != after.rgb(px, py) ? 1 : 0;
    EXPECT_GT(changed, 50) << "the new text is not on the screen";
}

namespace {

// The drawn frames and the passes of a "still drew" line.
bool stillFigures(const std::string& out, int& drawn, double& passes)
{
    std::smatch m;
    if (!std::regex_search(out, m, std::regex(R"(still drew (\d+) frames in (\d+) ms at (\d+) passes)")))
        return false;
    drawn = std::stoi(m[1]);
    passes = std::stoi(m[3]) * std::stoi(m[2]) / 1000.0;
    return true;
}

class StillGameScreen : public e2esample::SampleGameTest
{
protected:
    StillGameScreen() : SampleGameTest("Pw-still-2231") {}

    // Signed in and in the game, `onEnter` (script) run, once `ready` (a script
    // condition) holds and the screen has settled for a second: says "still drew N
    // frames in M ms at P passes a second and L logic passes a second" for the next
    // spanMs, then logs out and exits.
    void standStill(const std::string& onEnter, const std::string& ready, int spanMs)
    {
        startServer();
        appendToInit(R"(
later(function()
  w('playButton'):onClick({x = 0, y = 0}) -- as a player starts: the start window hides
  signIn()
  enterGame(function()
    )" + onEnter + R"(
    when('the screen to stand still on', function() return )" +
                     ready + R"( end, function()
      -- The map and the names settle first.
      later(function()
        local frames, start = g_app.getFramesDrawn(), g_clock.millis()
        later(function()
          say(string.format('still drew %d frames in %d ms at %d passes a second and %d logic passes a second',
                            g_app.getFramesDrawn() - frames, g_clock.millis() - start, g_app.getGraphicsFps(),
                            g_app.getProcessingFps()))
          g_game.safeLogout()
          when('logged out', function() return not g_game.isOnline() end, g_app.exit, 300)
        end, )" + std::to_string(spanMs) +
                     R"()
      end, 1000)
    end, 300)
  end, 300)
end, 300)
)");
    }

    // The client run to its end; its output, once it is known to have ended well.
    std::string runClient()
    {
        ClientProcess client(m_dir.path(), m_sample.clientArgs());
        client.start();
        EXPECT_EQ(client.wait(std::chrono::seconds(90)), 0) << client.output();
        const std::string out = client.output();
        EXPECT_EQ(out.find("FAIL"), std::string::npos) << out;
        return out;
    }
};

} // namespace

TEST_F(StillGameScreen, APlayerStandingStillIsNotRedrawnWhileTheHiddenStartWindowSparkles)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X server";
    standStill("", "not Sample.window:isVisible() and w('sparkles') ~= nil", 2000);
    const std::string out = runClient();
    if (HasFailure())
        return;
    int drawn = 0;
    double passes = 0;
    ASSERT_TRUE(stillFigures(out, drawn, passes)) << out;
    // The text field's cursor blinks and the pools refresh about once a second; a
    // window redrawn for sparkles nobody sees draws nearly every pass.
    ASSERT_GE(passes, 10) << out;
    EXPECT_LT(drawn * 4, passes) << out;
}

// Unpaced (no limit, no vertical synchronisation), the game screen of a player
// standing still is built no more often than a screen shows frames: building it as
// fast as the main loop took the frames made hundreds of identical frames a second.
// The text field's blinking cursor, which changes with the time alone, still shows.
TEST_F(StillGameScreen, UnpacedAPlayerStandingStillIsBuiltAtTheScreensRateAndTheCursorStillBlinks)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X server";
    standStill("g_window.setVerticalSync(false) g_app.setMaxFps(0)", "true", 2500);
    const std::string out = runClient();
    if (HasFailure())
        return;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(
        out, m, std::regex(R"(still drew (\d+) frames in (\d+) ms at \d+ passes a second and (\d+) logic passes)")))
        << out;
    const int drawn = std::stoi(m[1]), millis = std::stoi(m[2]), passes = std::stoi(m[3]);
    ASSERT_GE(millis, 2000) << out;
    // Three blinks a second (on, then off): at least a few frames in 2.5 s.
    EXPECT_GE(drawn, 4) << out;
    // 60 frames a second, the passes that end a rest early (the cursor's repaints,
    // the script's timers) and a few more.
    EXPECT_LE(passes, 200) << out;
}
