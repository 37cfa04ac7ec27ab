// A creature's typing state goes to the game server as two bytes, only while the
// session is online with a living local player on a connected protocol.
#include <atomic>

#include "bindings/bindingstest.h"
#include "core/crypt.h"
#include "core/eventdispatcher.h"
#include "game/session/client.h"
#include "game/session/game.h"
#include "game/session/gameconfig.h"
#include "game/session/protocolgame.h"
#include "game/things/creature.h"
#include "game/things/localplayer.h"
#include "gameserverstandin.h"
#include "netfixtures.h"
#include "testrsakey.h"

namespace {

using nettest::GameServerStandIn;
using nettest::Peer;
using nettest::pollUntil;
using wire::Bytes;

constexpr uint8_t Marker = 0x1E; // a ping back, sent after the case to close it

// Fixture for a session at protocol version 860. Session, versions and key are set on globals, so
// tear-down ends the session and puts both versions back to 0 before the next test.
class CreatureTyping : public BindingsTest
{
protected:
    void SetUp() override
    {
        BindingsTest::SetUp();
        Client::registerLuaFunctions();
        g_dispatcher.init();
        g_gameConfig.setLastSupportedVersion(1340);
        g_crypt.rsaSetPublicKey(nettest::KeyN, "65537");
        g_game.setProtocolVersion(860);
        g_game.setClientVersion(860);
    }
    void TearDown() override
    {
        g_game.processDisconnect();
        g_game.setClientVersion(0);
        g_game.setProtocolVersion(0);
        BindingsTest::TearDown();
    }
};

TEST_F(CreatureTyping, SentOnlyWhilePlayingAndConnected)
{
    auto someone = std::make_shared<Creature>(7);
    someone->setTyping(true);
    someone->sendTyping(); // offline: nothing, and nothing breaks

    GameServerStandIn server;
    // The server's callback fills this list without a lock, so the test reads it only after
    // join(). loggedIn is polled while the callback still runs and is therefore atomic.
    std::vector<Bytes> payloads;
    std::atomic<bool> loggedIn{false};
    server.serve([&](Peer& peer) {
        peer.readPayload({});
        loggedIn = true;
        for (;;) {
            auto payload = peer.readPayload({});
            // An empty payload or the lone byte 0x14 ends the recording; the login payload read
            // above is not kept.
            if (payload.empty() || payload == Bytes{0x14})
                break;
            payloads.push_back(std::move(payload));
        }
        peer.waitForClose();
    });
    g_game.loginWorld("acc", "pw", "Testworld", "127.0.0.1", server.port(), "Knight", "tok", "sess", "");
    ASSERT_TRUE(pollUntil([&] { return loggedIn.load(); }));
    g_game.processGameStart();

    // The flag set before the login still holds, so this sends 0x38 1; after setTyping(false) the
    // next call sends 0x38 0.
    someone->sendTyping();
    someone->setTyping(false);
    someone->sendTyping();
    g_game.getProtocolGame()->sendSimple(Marker);
    g_game.forceLogout();
    server.join();
    ASSERT_EQ(server.failure(), "");

    std::vector<Bytes> sent;
    for (const Bytes& payload : payloads) {
        // Messages behind the marker do not count, and other opcodes before it are passed over, so
        // unrelated traffic cannot disturb the comparison.
        if (payload == Bytes{Marker})
            break;
        if (!payload.empty() && payload[0] == 0x38)
            sent.push_back(payload);
    }
    // Exactly two entries also show that the offline call was dropped, not held back and sent
    // after the login.
    EXPECT_EQ(sent, (std::vector<Bytes>{{0x38, 1}, {0x38, 0}}));
}

} // namespace
