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
#include "standinserver.h"

// After the stand-in's headers: Xlib's macros (None) would clash with their names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

const std::string Account = "player@velmora.test";
const std::string Password = "Pw-exit-while-walking";

// Signs in through the sample modules, enters the game and, once the map panel
// follows the player, walks north and south without a pause: each step is asked for
// as the last one ends. Once the first steps are behind (the game screen's first
// frames can hold the main thread a while) it says so as soon as the server's move
// has started the next step, so that the close arrives in the middle of one.
const char* const StepScript = R"(
local root = g_ui.getRootWidget()
local function w(id) return root:recursiveGetChildById(id) end
E2EKept = {}
local function later(fn, ms)
  E2EKept[#E2EKept + 1] = fn
  g_dispatcher.scheduleEvent(fn, ms)
end
local function when(name, condition, step, tries, interval)
  tries = tries or 300
  if condition() then step() return end
  if tries == 0 then say('FAIL waited for ' .. name) g_app.exit() return end
  later(function() when(name, condition, step, tries - 1, interval) end, interval or 100)
end
later(function()
  w('playButton'):onClick({x = 0, y = 0})
  w('portField'):setText(tostring(HTTP_PORT))
  w('emailField'):setText(ACCOUNT)
  w('passwordField'):setText(PASSWORD)
  w('loginButton'):onClick({x = 0, y = 0})
  when('character list', CharacterList.isVisible, function()
    w('character1'):onClick({x = 0, y = 0})
    when('game', function() return g_game.isOnline() and w('gameScreen'):isVisible() end, function()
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
      end)
    end)
  end)
end, 300)
)";

// The top-level window of the process, once it is mapped; 0 when none shows up.
Window windowOf(Display* display, int pid)
{
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    for (int attempt = 0; attempt < 200; ++attempt) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        Window found = 0;
        if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
            for (unsigned int i = 0; i < count && !found; ++i) {
                Atom type = 0;
                int format = 0;
                unsigned long items = 0, after = 0;
                unsigned char* data = nullptr;
                if (XGetWindowProperty(display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                                       &items, &after, &data) == Success &&
                    data) {
                    XWindowAttributes attributes{};
                    if (items == 1 && static_cast<int>(*reinterpret_cast<unsigned long*>(data)) == pid &&
                        XGetWindowAttributes(display, children[i], &attributes) &&
                        attributes.map_state == IsViewable)
                        found = children[i];
                    XFree(data);
                }
            }
            if (children)
                XFree(children);
        }
        if (found)
            return found;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return 0;
}

// What the window manager sends when the user clicks the window's close button.
void requestClose(Display* display, Window window)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    XSendEvent(display, window, False, 0, &event);
    XFlush(display);
}

class ExitWhileWalking : public ::testing::TestWithParam<const char*>
{
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "needs an X server (DISPLAY); scripts/test.sh starts one";
        std::filesystem::copy(VELMORA_SAMPLE_WORKDIR, m_dir.path(),
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::overwrite_existing);
        standin::Options options;
        options.httpPort = 0;
        options.gamePort = 0;
        options.password = Password;
        m_server = std::make_unique<standin::StandInServer>(options);
        m_server->start();
        std::ofstream(m_dir.path() + "/init.lua", std::ios::app)
            << "\nHTTP_PORT = " << m_server->httpPort() << "\nACCOUNT = '" << Account << "'\nPASSWORD = '"
            << Password << "'\n"
            << ScriptPrelude << StepScript;
    }

    TempWorkDir m_dir;
    std::unique_ptr<standin::StandInServer> m_server;
};

TEST_P(ExitWhileWalking, EndsWithinFiveSeconds)
{
    const std::string how = GetParam();
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    ClientProcess client(m_dir.path(), {"--user-dir=" + m_dir.path() + "/user"});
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
