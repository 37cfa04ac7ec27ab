// A game session in a real client process: init.lua sets the versions, the features
// and the login key, logs in to a game-server stand-in, pings and cancels. The
// stand-in decrypts the login block with its private key and reads the ping and the
// logout with the XTEA key it found there.
#include <gtest/gtest.h>

#include "e2e/clientprocess.h"
#include "e2e/clientrun.h"
#include "e2e/gamelogin.h"
#include "gameserverstandin.h"
#include "testrsakey.h"

namespace {

using namespace e2erun;
using namespace e2ewire;

TEST(GameSessionE2E, LoginPingAndCancelThroughTheGameProtocol)
{
    TempWorkDir dir;
    nettest::GameServerStandIn game;
    wire::Bytes head, block, ping, logout;
    game.serve([&](nettest::Peer& peer) {
        const RsaLogin login = readRsaLogin(peer);
        head = login.head;
        block = login.block;
        ping = peer.readPayload(login.encrypted);
        logout = peer.readPayload(login.encrypted);
        peer.waitForClose(std::chrono::seconds(20));
    });

    const std::string script = rsaLoginScript(game.port()) + R"(
local protocol = rsaLogIn()
check('logging', g_game.isLogging(), true)
check('character', g_game.getCharacterName(), 'Ayla')
check('player', g_game.getLocalPlayer():getName(), 'Ayla')
local function waitConnected()
  if not protocol:isConnected() then g_dispatcher.scheduleEvent(waitConnected, 20) return end
  g_game.ping()
  g_game.cancelLogin()
  check('after cancel', tostring(g_game.isLogging()) .. ' ' .. tostring(g_game.getProtocolGame()) .. ' ' .. g_game.getPing(), 'false nil -1')
  g_dispatcher.scheduleEvent(finish, 200)
end
waitConnected()
g_dispatcher.scheduleEvent(function() say('FAIL timed out') finish() end, 20000)
)";
    const std::string output = runWithStandIn(dir, game, script);
    for (const char* name : {"logging", "character", "player", "after cancel"})
        EXPECT_NE(output.find(std::string("ok ") + name + "\n"), std::string::npos) << name << "\n" << output;
    // The secret never reaches the log.
    EXPECT_EQ(output.find("secret"), std::string::npos);
    ASSERT_EQ(game.failure(), "");
    EXPECT_EQ(head, (wire::Bytes{0x0A, 11, 0, 0x4B, 0x04}));
    const wire::Bytes account{0, 3, 0, 'a', 'c', 'c', 4, 0, 'A', 'y', 'l', 'a', 6, 0, 's', 'e', 'c', 'r', 'e', 't'};
    EXPECT_EQ(wire::Bytes(block.begin() + 17, block.begin() + 17 + account.size()), account);
    EXPECT_EQ(ping, wire::Bytes{0x1D});
    EXPECT_EQ(logout, wire::Bytes{0x14});
}

} // namespace
