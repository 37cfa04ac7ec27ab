// A game login that the server refuses by closing the socket, in the real client:
// the stand-in reads the login packet and closes without a word, as servers do for
// a wrong password or an unknown world. The script hears "onLoginError" with the
// client's own text, within a second of the login, and nothing else.
#include <gtest/gtest.h>

#include <string>

#include "e2e/clientrun.h"
#include "e2e/gamelogin.h"
#include "gameserverstandin.h"

namespace {

using namespace e2erun;
using namespace e2ewire;

TEST(LoginRefusalE2E, AClosedSocketDuringLoginIsALoginError)
{
    TempWorkDir dir;
    nettest::GameServerStandIn game;
    game.serve([&](nettest::Peer& peer) {
        peer.readPayload(plainFormat(860));
        peer.close();
    });
    const std::string script = loginScript(860, game.port()) + R"(
local started
function g_game.onLoginError(message)
  say('login error: ' .. message)
  say('within a second ' .. tostring(g_clock.realMillis() - started < 1000))
  say('logging ' .. tostring(g_game.isLogging()))
  g_dispatcher.scheduleEvent(function() g_app.exit() end, 100)
end
function g_game.onConnectionError(message) say('FAIL connection error ' .. message) end
function g_game.onGameEnd() say('FAIL game end') end
started = g_clock.realMillis()
logIn()
g_dispatcher.scheduleEvent(function() say('FAIL timed out') g_app.exit() end, 20000)
)";
    const std::string out = runWithStandIn(dir, game, script);
    EXPECT_EQ(game.failure(), "");
    EXPECT_TRUE(linesInOrder(out, {"login error: The server closed the connection during login",
                                   "within a second true", "logging false"}));
    const size_t first = out.find("login error:");
    EXPECT_EQ(out.find("login error:", first + 1), std::string::npos) << "once" << out;
}

} // namespace
