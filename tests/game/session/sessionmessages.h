#pragma once
// A game session online in-process against the game-server stand-in, for tests of
// the client messages: the session logs in with an encrypted login block, the
// stand-in decrypts the block with the test key and reads every later message
// with the XTEA key it found there. Cases run one after another, each followed by
// a marker message, so the payloads the stand-in saw split into one list per case.
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "bindings/bindingstest.h"
#include "core/crypt.h"
#include "core/eventdispatcher.h"
#include "game/session/client.h"
#include "game/session/game.h"
#include "game/session/gameconfig.h"
#include "game/session/protocolgame.h"
#include "actioncases.h"
#include "gameserverstandin.h"
#include "netfixtures.h"
#include "testrsakey.h"

namespace sessiontest {

using wire::Bytes;

constexpr size_t LoginEncryptionFeature = 63;
constexpr size_t KeyBytes = 128;

// Little-endian field writer for the expected payloads.
struct Fields
{
    Bytes bytes;
    Fields& u8(uint8_t v) { bytes.push_back(v); return *this; }
    Fields& u16(uint16_t v) { return u8(v & 0xFF).u8(v >> 8); }
    Fields& u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    Fields& u64(uint64_t v) { return u32(static_cast<uint32_t>(v)).u32(static_cast<uint32_t>(v >> 32)); }
    Fields& str(const std::string& s)
    {
        u16(static_cast<uint16_t>(s.size()));
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
    Fields& pos(uint16_t x, uint16_t y, uint8_t z) { return u16(x).u16(y).u8(z); }
    operator Bytes() const { return bytes; }
};

using Case = nettest::ActionCase;

class SessionMessages : public BindingsTest
{
protected:
    void SetUp() override
    {
        BindingsTest::SetUp();
        Client::registerLuaFunctions();
        g_dispatcher.init();
        run("events = {} "
            "for _, name in ipairs({'onFightModeChange', 'onChaseModeChange', 'onSafeFightChange', "
            "'onPVPModeChange', 'onMarketLeave'}) do "
            "g_game[name] = function(...) local t = {name} "
            "for i = 1, select('#', ...) do t[#t + 1] = tostring(select(i, ...)) end "
            "events[#events + 1] = table.concat(t, ' ') end end");
        g_gameConfig.setLastSupportedVersion(1600);
        g_crypt.rsaSetPublicKey(nettest::KeyN, "65537");
    }
    void TearDown() override
    {
        g_game.processDisconnect();
        g_game.setClientVersion(0);
        g_game.setProtocolVersion(0);
        BindingsTest::TearDown();
    }

    std::string events()
    {
        const std::string all = eval<std::string>("table.concat(events, ';')");
        run("events = {}");
        return all;
    }

    // Logs in at the version with the features (the login block always encrypted),
    // starts the game and runs the cases; each case's payloads must be its expected
    // ones exactly.
    void runCases(uint16_t version, std::vector<size_t> features, const std::vector<Case>& cases)
    {
        g_game.setClientVersion(0);
        g_game.setProtocolVersion(version);
        g_game.setClientVersion(version);
        features.push_back(LoginEncryptionFeature);
        for (const size_t f : features)
            g_game.enableFeature(f);
        const bool block = version >= 1405;
        const wire::Word word = version >= 1200 ? wire::Word::Sequence
                                : g_game.getFeature(1) ? wire::Word::Checksum
                                                       : wire::Word::None;
        const wire::Word after = (version >= 1200 || g_game.getFeature(90)) ? wire::Word::Sequence : word;

        nettest::GameServerStandIn server;
        std::vector<Bytes> payloads;
        std::atomic<bool> loggedIn{false};
        server.serve([&](nettest::Peer& peer) {
            if (version >= 1200)
                peer.readLine();
            const Bytes login = peer.readPayload({block, word, false, {}});
            const Bytes rsa = nettest::rsaDecrypt(Bytes(login.end() - KeyBytes, login.end()), nettest::KeyN,
                                                  nettest::KeyD);
            wire::Key key{};
            for (size_t i = 0; i < 4; ++i)
                key[i] = rsa[1 + 4 * i] | rsa[2 + 4 * i] << 8 | rsa[3 + 4 * i] << 16 | uint32_t(rsa[4 + 4 * i]) << 24;
            const wire::Format format{block, after, true, key};
            loggedIn = true;
            peer.readPayload(format); // the fight modes of the game start
            for (;;) {
                auto payload = peer.readPayload(format);
                if (payload == Bytes{0x14})
                    break;
                payloads.push_back(std::move(payload));
            }
            peer.waitForClose();
        });
        g_game.loginWorld("acc", "pw", "Testworld", "127.0.0.1", server.port(), "Knight", "tok", "sess", "");
        ASSERT_TRUE(nettest::pollUntil([&] { return loggedIn.load() || server.done(); }));
        g_game.processGameStart();
        ASSERT_TRUE(g_game.isActionAllowed());
        nettest::runActions(cases);
        g_game.forceLogout();
        server.join();
        ASSERT_EQ(server.failure(), "");
        nettest::expectCasePayloads(payloads, cases);
    }
};

} // namespace sessiontest
