// Closing the sample game while the player is in the middle of a step: the signal
// and the window's close button both end the client at once. The followed player's
// walk update posts itself again on every dispatcher pass until the step's time has
// passed; at shutdown no clock moves any more, and the client must still get out.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include <signal.h>

#include "e2e/clientprocess.h"
#include "e2e/samplegame.h"

// After the stand-in's headers: Xlib's macros (None) would clash with their names.
#include "e2e/clientwindow.h"

namespace {

using namespace e2esample;
using namespace e2ewindow;

// Signs in through the sample modules, enters the game and, once the map panel
// follows the player, walks north and south without a pause: each step is asked for
// as the last one ends. Once the first steps are behind (the game screen's first
// frames can hold the main thread a while) it says so as soon as the server's move
// has started the next step, so that the close arrives in the middle of one.
const char* const StepScript = R"(
later(function()
  signIn()
  enterGame(function()
    local player = g_game.getLocalPlayer()
    when('map', function()
      return player:getPosition().x == 100 and w('gameMapPanel'):getFollowingCreature() == player
    end, function()
      local steps = 0
      local function step()
        steps = steps + 1
        g_game.walk(steps % 2 == 1 and 0 or 2)
        if steps == 4 then
          when('step', function() return player:isWalking() end, function()
            say('stepping ' .. player:getPosition().y)
          end, 3000, 1)
        end
      end
      E2EKept[#E2EKept + 1] = step
      player.onWalkFinish = function() step() end
      step()
    end, 300)
  end, 300)
end, 300)
)";

class ExitWhileWalking : public ::testing::TestWithParam<const char*>
{
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "needs an X server (DISPLAY); scripts/test.sh starts one";
        m_sample.startServer();
        m_sample.appendToInit(StepScript);
    }

    SampleStandIn m_sample{"Pw-exit-while-walking"};
};

TEST_P(ExitWhileWalking, EndsWithinFiveSeconds)
{
    const std::string how = GetParam();
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    ClientProcess client(m_sample.dir().path(), m_sample.clientArgs());
    client.start();
    Window window = 0;
    if (how == "close") {
        window = windowOf(display, client.pid());
        ASSERT_NE(window, 0u) << client.output();
    }
    ASSERT_TRUE(client.waitForOutput("stepping ", std::chrono::seconds(60))) << client.output();
    if (how == "close")
        requestClose(display, window);
    else
        client.sendSignal(SIGINT);
    const auto asked = std::chrono::steady_clock::now();
    const int status = client.wait(std::chrono::seconds(5));
    XCloseDisplay(display);
    const std::string& log = client.output();
    EXPECT_EQ(status, 0) << "waited " << std::chrono::duration_cast<std::chrono::milliseconds>(
                                             std::chrono::steady_clock::now() - asked)
                                             .count()
                         << " ms\n"
                         << log;
    EXPECT_NE(log.find("Settings saved, bye"), std::string::npos) << log;
    EXPECT_EQ(log.find("FAIL"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Requests, ExitWhileWalking, ::testing::Values("signal", "close"),
                         [](const auto& info) { return std::string(info.param); });

} // namespace
