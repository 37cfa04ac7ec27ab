// The sample game's waits a player notices: entering the game draws the map
// without holding the screen still while a huge texture is made, and the client
// is gone soon after it said "Settings saved, bye", whether the window was closed
// or Ctrl+C pressed, on the start window or in the game.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

#include <signal.h>

#include "e2e/clientprocess.h"
#include "e2e/samplegame.h"

// After the stand-in's headers: Xlib's macros (None) would clash with their names.
#include "e2e/clientwindow.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using namespace e2esample;

// The peak resident memory of a process in MiB (VmHWM); -1 when unreadable.
long peakMemoryMiB(int pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    long kib = -1;
    while (status >> key) {
        if (key == "VmHWM:") {
            status >> kib;
            break;
        }
        status.ignore(4096, '\n');
    }
    return kib < 0 ? -1 : kib / 1024;
}

// The map's textures go into an atlas layer made when the first one is drawn, on
// the thread that draws the window. A layer the full 8192 x 8192 (256 MiB) held
// that thread about 1.8 s on the software renderer at the first game frame; the
// sample's layers are small. The client without the map drawn stays near 140 MiB.
TEST(SampleTimings, EnteringTheGameMakesNoHugeMapTexture)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X server (DISPLAY)";
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's shadow and its quarantine of freed blocks put the client's
    // peak far above these figures whatever the layers' size.
    GTEST_SKIP() << "peak memory is not the client's own under the address sanitizer";
#endif
    SampleStandIn sample("Pw-enter-quickly");
    sample.startServer();
    sample.appendToInit(R"(
later(function()
  signIn()
  enterGame(function()
    local player = g_game.getLocalPlayer()
    when('map', function()
      return player:getPosition() and w('gameMapPanel'):getTileRect(player:getPosition()).width > 0
    end, function()
      -- Two rate reports of two frames or more: the map has been drawn.
      local reports = 0
      function g_app.onFps(fps)
        reports = reports + 1
        if reports >= 2 and fps >= 2 then
          g_app.onFps = nil
          say('map drawn')
        end
      end
    end, 300)
  end, 300)
end, 300)
)");
    ClientProcess client(sample.dir().path(), sample.clientArgs());
    client.start();
    ASSERT_TRUE(client.waitForOutput("map drawn", seconds(60))) << client.output();
    const long peak = peakMemoryMiB(client.pid());
    ASSERT_GT(peak, 0);
    EXPECT_LT(peak, 250) << "MiB at the peak, the map drawn";
    client.sendSignal(SIGTERM);
    EXPECT_EQ(client.wait(), 0) << client.output();
}

// From "bye" to the end of the process: about 0.2 s here (0.44 s the most seen on
// a machine with 20 runnable threads a core's worth); a second is far from that and
// from the 2 s a player noticed.
TEST(SampleTimings, TheClientIsGoneWithinASecondOfSayingBye)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X server (DISPLAY)";
    struct Case
    {
        const char* name;
        bool inGame;
        bool closeWindow;
    };
    const Case cases[] = {
        {"start window, Ctrl+C", false, false},
        {"start window, window closed", false, true},
        {"game, Ctrl+C", true, false},
        {"game, window closed", true, true},
    };
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SampleStandIn sample("Pw-leave-quickly");
        sample.startServer();
        sample.appendToInit(c.inGame ? "later(function() signIn() enterGame(function() say('in the game') end, 300) "
                                       "end, 300)\n"
                                     : "later(function() say('on the start window') end, 300)\n");
        ClientProcess client(sample.dir().path(), sample.clientArgs());
        client.start();
        ASSERT_TRUE(client.waitForOutput(c.inGame ? "in the game" : "on the start window", seconds(60)))
            << client.output();
        if (c.closeWindow) {
            const Window window = e2ewindow::windowOf(display, client.pid());
            ASSERT_NE(window, 0u) << client.output();
            e2ewindow::requestClose(display, window);
        } else {
            client.sendSignal(SIGINT);
        }
        ASSERT_TRUE(client.waitForOutput("Settings saved, bye", seconds(20))) << client.output();
        const auto bye = std::chrono::steady_clock::now();
        const int status = client.wait(seconds(20));
        const auto took = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - bye);
        EXPECT_EQ(status, 0) << client.output();
        EXPECT_LT(took.count(), 1000) << "ms from bye to the exit\n" << client.output();
        if (c.inGame) {
            EXPECT_TRUE(sample.server().waitForEvent("game: Ayla logged out", seconds(2))) << sample.eventText();
        }
    }
    XCloseDisplay(display);
}

} // namespace
