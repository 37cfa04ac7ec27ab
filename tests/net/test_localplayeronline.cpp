// The local player's automatic walk and a creature's disappearance with the game
// session online against the game-server stand-in: a found path of 200 steps
// reaches the server as one auto-walk message of 127 steps, and losing the attacked
// creature sends the attack message with no creature; a path sent while the
// player predicts from its start shows the first step at once.
#include <atomic>

#include "bindings/bindingstest.h"
#include "core/crypt.h"
#include "core/threadpool.h"
#include "game/map/map.h"
#include "game/session/client.h"
#include "game/session/game.h"
#include "game/session/gameconfig.h"
#include "game/session/protocolgame.h"
#include "game/things/creature.h"
#include "game/things/item.h"
#include "game/things/localplayer.h"
#include "game/things/thingtype.h"
#include "game/things/thingtypemanager.h"
#include "gameserverstandin.h"
#include "netfixtures.h"
#include "testrsakey.h"

namespace {

using nettest::GameServerStandIn;
using nettest::Peer;
using nettest::pollUntil;
using wire::Bytes;

constexpr uint16_t GroundId = 100;
constexpr uint8_t Marker = 0xEE;
constexpr uint8_t AutoWalkOpcode = 0x64;
constexpr uint8_t AttackOpcode = 0xA1;

class LocalPlayerOnline : public BindingsTest
{
protected:
    void SetUp() override
    {
        BindingsTest::SetUp();
        Client::registerLuaFunctions();
        g_dispatcher.init();
        g_gameConfig.setLastSupportedVersion(1340);
        g_crypt.rsaSetPublicKey(nettest::KeyN, "65537");
        auto& items = g_things.getThingTypes(ThingCategoryItem);
        items.assign(GroundId + 1, std::make_shared<ThingType>());
        auto ground = std::make_shared<ThingType>();
        ground->setFlag(ThingFlagGround, true);
        items[GroundId] = ground;
        g_map.setupFloors();
        g_map.setCentralPosition(Position(100, 100, 7));
    }
    void TearDown() override
    {
        g_game.processDisconnect();
        g_game.setClientVersion(0);
        g_game.setProtocolVersion(0);
        g_map.clearSessionState();
        g_map.setCentralPosition(Position());
        g_things.getThingTypes(ThingCategoryItem).clear();
        BindingsTest::TearDown();
    }
};

TEST_F(LocalPlayerOnline, ALongPathIsCutTo127StepsAndLosingTheTargetCancelsTheAttack)
{
    g_game.setProtocolVersion(860);
    g_game.setClientVersion(860);
    GameServerStandIn server;
    std::vector<Bytes> payloads;
    std::atomic<bool> loggedIn{false};
    std::atomic<int> markers{0};
    server.serve([&](Peer& peer) {
        peer.readPayload({}); // login
        loggedIn = true;
        peer.readPayload({}); // fight modes at game start
        for (;;) {
            auto payload = peer.readPayload({});
            if (payload == Bytes{0x14})
                break;
            if (payload == Bytes{Marker})
                ++markers;
            else
                payloads.push_back(std::move(payload));
        }
        peer.waitForClose();
    });
    g_game.loginWorld("acc", "pw", "Testworld", "127.0.0.1", server.port(), "Knight", "tok", "sess", "");
    ASSERT_TRUE(pollUntil([&] { return loggedIn.load(); }));
    g_game.processGameStart();
    const auto player = g_game.getLocalPlayer();
    ASSERT_TRUE(player);

    // A straight corridor of 201 squares: the path to its end has 200 steps.
    for (int x = 100; x <= 300; ++x)
        g_map.addThing(Item::create(GroundId), Position(x, 100, 7));
    player->setHealthPercent(100);
    g_map.addThing(player, Position(100, 100, 7));
    g_dispatcher.poll();

    player->autoWalk(Position(300, 100, 7));
    g_threadPool->waitForTasks(); // the search posts its answer before it ends
    g_dispatcher.poll();
    g_game.getProtocolGame()->sendSimple(Marker);
    ASSERT_TRUE(pollUntil([&] { return markers.load() > 0; }));
    EXPECT_TRUE(player->isAutoWalking());

    // While the player predicts from the start square, the first step of a sent
    // path is shown at once.
    EXPECT_EQ(player->getPosition(), Position(100, 100, 7)) << "no prediction, no step shown";
    player->preWalk(Vel::InvalidDirection);
    g_game.autoWalk({Vel::East, Vel::East}, Position(100, 100, 7));
    EXPECT_EQ(player->getPosition(), Position(101, 100, 7));
    EXPECT_EQ(player->getPreWalks().size(), 2u);

    // The attacked creature leaves the map: the next pass clears the attack.
    auto bear = std::make_shared<Creature>(0x10000001);
    g_map.addThing(bear, Position(102, 100, 7));
    g_dispatcher.poll();
    g_game.attack(bear);
    EXPECT_EQ(g_game.getAttackingCreature(), bear);
    g_map.removeThing(bear);
    g_dispatcher.poll();
    EXPECT_EQ(g_game.getAttackingCreature(), nullptr);
    EXPECT_FALSE(player->isAutoWalking()) << "attacking stops the automatic walk";

    g_game.forceLogout();
    server.join();
    ASSERT_EQ(server.failure(), "");

    Bytes walk{AutoWalkOpcode, 127};
    walk.insert(walk.end(), 127, 1); // East
    ASSERT_GE(payloads.size(), 4u);
    EXPECT_EQ(payloads[0], walk);
    EXPECT_EQ(payloads[1], (Bytes{AutoWalkOpcode, 2, 1, 1}));
    EXPECT_EQ(payloads[2], (Bytes{AttackOpcode, 0x01, 0x00, 0x00, 0x10}));
    EXPECT_EQ(payloads[3], (Bytes{AttackOpcode, 0, 0, 0, 0}));
}

} // namespace
