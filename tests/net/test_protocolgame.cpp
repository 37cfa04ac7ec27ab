// The game session's protocol against the game-server stand-in: the world-name line,
// the login packet across versions and features with the RSA block decrypted by the
// server's key, XTEA both ways after it, and how the session ends on bad input.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <physfs.h>

#include "core/crypt.h"
#include "game/session/game.h"
#include "game/session/gameconfig.h"
#include "game/session/protocolgame.h"
#include "game/things/container.h"
#include "game/things/item.h"
#include "game/things/thingtype.h"
#include "game/things/thingtypemanager.h"
#include "game/things/localplayer.h"
#include "actioncases.h"
#include "gameserverstandin.h"
#include "testrsakey.h"
#include "net/packetrecorder.h"
#include "netfixtures.h"
#include "bindings/bindingstest.h"
#include "support/tempdir.h"
#include "game/session/client.h"

namespace {

using nettest::GameServerStandIn;
using nettest::Peer;
using nettest::pollUntil;
using wire::Bytes;

using nettest::KeyD;
using nettest::KeyN;
// Size of the RSA block that closes the login packet. The tests cut this many bytes off the end of
// the payload and pad the expected block to the same length.
constexpr size_t KeyBytes = 128;

// Little-endian field writer for the expected bytes.
struct Fields
{
    Bytes bytes;
    // Each writer returns the object, so the fields of a packet chain in wire order. The wider
    // writers are built on this one with the low half first: u16(860) is 0x035C and gives 5C 03.
    Fields& u8(uint8_t v) { bytes.push_back(v); return *this; }
    Fields& u16(uint16_t v) { return u8(v & 0xFF).u8(v >> 8); }
    Fields& u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    // A string is its length as a u16 and then its bytes, with no terminator: "pw" becomes 02 00
    // 70 77.
    Fields& str(const std::string& s)
    {
        u16(static_cast<uint16_t>(s.size()));
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
};

// One row of the login test. The feature numbers are used twice: setVersion switches them on in
// the game, and has() reads them to work out how the server must decode the packets.
struct LoginCase
{
    const char* name;
    uint16_t version;
    std::vector<size_t> features;
    std::string account;
    Bytes head;  // the bytes before the login block
    Bytes block; // the login block before its padding, the XTEA key left out
};

// Looks at the list in the row and not at g_game, so the expected wire format doesn't depend on
// the state of the code under test.
bool has(const LoginCase& c, size_t feature)
{
    return std::find(c.features.begin(), c.features.end(), feature) != c.features.end();
}

// Four different bytes, so a wrong byte order would show in the comparison: the value goes out as
// 44 33 22 11, followed by the 55 of the random byte.
constexpr uint32_t ChallengeTime = 0x11223344;
constexpr uint8_t ChallengeRandom = 0x55;

// The arguments of login() stay the same from row to row apart from the account, so the rows show
// which of them a version and its features put on the wire. The rows with "sess" carry it in place
// of both account and password. The u8(0) that opens each block lands at offset 0 in a plain row,
// but at offset 17 in an encrypted one, behind a zero byte and the 16 key bytes.
std::vector<LoginCase> loginCases()
{
    return {
        {"OldNumericAccount", 860, {}, "12345",
         Fields().u8(0x0A).u16(11).u16(860).bytes,
         Fields().u8(0).u32(12345).str("Knight").str("pw").bytes},
        {"AccountThatIsNoNumberIsZero", 860, {}, "abc",
         Fields().u8(0x0A).u16(11).u16(860).bytes,
         Fields().u8(0).u32(0).str("Knight").str("pw").bytes},
        {"ChecksumNamesRevisionAuthenticator", 1099, {1, 2, 62, 63, 64, 65, 67}, "acc",
         Fields().u8(0x0A).u16(11).u16(1099).u32(1099).u16(0).u8(0).bytes,
         Fields().u8(0).str("acc").str("Knight").str("pw").str("tok").bytes},
        {"VersionTextAndSessionKey", 1281, {2, 63, 69, 90}, "acc",
         Fields().u8(0x0A).u16(11).u16(1281).str("1281").bytes,
         Fields().u8(0).str("sess").str("Knight").bytes},
        {"AssetHashAndChallenge", 1334, {3, 63, 65, 69}, "acc",
         Fields().u8(0x0A).u16(11).u16(1334).str("1334").str("").bytes,
         Fields().u8(0).str("sess").str("Knight").u32(ChallengeTime).u8(ChallengeRandom).bytes},
    };
}

class GameSession : public BindingsTest
{
protected:
    void SetUp() override
    {
        BindingsTest::SetUp();
        Client::registerLuaFunctions();
        g_dispatcher.init();
        // Record files go to a write directory of the test's own, never into the
        // folder the tests run in (the source tree keeps recordings of its own).
        ASSERT_TRUE(PHYSFS_init(nullptr));
        ASSERT_TRUE(PHYSFS_setWriteDir(m_writeDir.path().c_str()));
        // note() turns one callback into one line with its arguments separated by spaces. It
        // counts them with select('#', ...), so a nil argument is written out too instead of
        // cutting the line short.
        run("events = {} "
            "function note(...) local t = {} for i = 1, select('#', ...) do t[#t + 1] = tostring(select(i, ...)) end "
            "events[#events + 1] = table.concat(t, ' ') end "
            "for _, name in ipairs({'onGameStart', 'onGameEnd', 'onConnectionError', 'onPingBack', 'onEnterGame', "
            "'onFightModeChange', 'onChaseModeChange', 'onSafeFightChange', 'onPVPModeChange', 'onAddVip', "
            "'onVipStateChange', 'onConnectionFailing'}) do "
            "g_game[name] = function(...) note(name, ...) end end");
        // Lies above 1334, the newest version a test logs in with.
        g_gameConfig.setLastSupportedVersion(1340);
        g_crypt.rsaSetPublicKey(KeyN, "65537");
    }
    void TearDown() override
    {
        // A failed ASSERT leaves the test body early and may leave a session running. It is ended
        // here, while the script hooks still exist and before the versions go back to 0.
        g_game.processDisconnect();
        g_game.setClientVersion(0);
        g_game.setProtocolVersion(0);
        PHYSFS_deinit();
        BindingsTest::TearDown();
    }

    // Gives the callbacks in the order they came, such as "onGameStart;onGameEnd", and an empty
    // string when there were none.
    std::string events() { return eval<std::string>("table.concat(events, ';')"); }

    // A member, so each test gets a directory of its own that still exists while TearDown shuts
    // PHYSFS down.
    testsupport::TempDir m_writeDir;

    // The script's pcall (ok, err) failed on the record file, and no session began.
    void expectUnopenedRecordLeftNoSession(const std::string& file, const LocalPlayerPtr& before)
    {
        // Reads the script globals ok and err, so the caller must have run its pcall with exactly
        // these names just before.
        EXPECT_FALSE(eval<bool>("ok"));
        const std::string error = eval<std::string>("tostring(err)");
        EXPECT_NE(error.find("unable to open record file"), std::string::npos) << error;
        EXPECT_NE(error.find(file), std::string::npos) << error;
        EXPECT_EQ(g_game.getProtocolGame(), nullptr);
        EXPECT_FALSE(g_game.isLogging());
        // Compares the pointers: a refused login that had already put a new player in place would
        // fail here even if both players looked alike.
        EXPECT_EQ(g_game.getLocalPlayer(), before);
        EXPECT_EQ(events(), "");
    }

    // Must run before login(), which takes no version or features of its own.
    static void setVersion(uint16_t version, const std::vector<size_t>& features)
    {
        g_game.setProtocolVersion(version);
        g_game.setClientVersion(version);
        for (const size_t f : features)
            g_game.enableFeature(f);
    }
    static void login(uint16_t port, const std::string& account = "acc", const std::string& recordTo = "")
    {
        g_game.loginWorld(account, "pw", "Testworld", "127.0.0.1", port, "Knight", "tok", "sess", recordTo);
    }
};

// The server's side runs beside the test body, which is why loggedIn is atomic. The plain buffers
// are filled by the server and must not be read before server.join().
TEST_F(GameSession, LoginPacketIsExactAndXteaRunsBothWaysAfterIt)
{
    for (const auto& c : loginCases()) {
        SCOPED_TRACE(c.name);
        setVersion(c.version, c.features);
        const bool encrypted = has(c, 63);
        // The word in front of each message: rows 1281 and 1334 use the sequence, the 1099 row has
        // feature 1 and uses the checksum, and the two 860 rows have none.
        const wire::Word before = c.version >= 1200 ? wire::Word::Sequence
                                  : has(c, 1)       ? wire::Word::Checksum
                                                    : wire::Word::None;
        // Feature 90 moves a session to the sequence word once the login packet is through,
        // whatever stood in front of that packet.
        const wire::Word after = (c.version >= 1200 || has(c, 90)) ? wire::Word::Sequence : before;

        GameServerStandIn server;
        std::string line;
        Bytes loginPayload, block, fightModes, logout;
        std::atomic<bool> loggedIn{false};
        server.serve([&](Peer& peer) {
            // From 1200 on the world name comes as a bare text line ahead of the first packet. It
            // has to be taken off first, or its letters would be read as the start of a frame.
            if (c.version >= 1200)
                line = peer.readLine();
            // The login packet is read as not XTEA encrypted in every row, because it is the
            // message that carries the key.
            loginPayload = peer.readPayload({false, before, false, {}});
            block.assign(loginPayload.end() - KeyBytes, loginPayload.end());
            wire::Key key{};
            if (encrypted) {
                block = nettest::rsaDecrypt(block, KeyN, KeyD);
                // Byte 0 of the decrypted block is zero and bytes 1 to 16 are the key, as four
                // little-endian words; word 1, for example, comes from bytes 5 to 8. The top byte
                // is widened to uint32_t before the shift, since a value from 0x80 up would not
                // fit a signed int after it.
                for (size_t i = 0; i < 4; ++i)
                    key[i] = block[1 + 4 * i] | block[2 + 4 * i] << 8 | block[3 + 4 * i] << 16 | uint32_t(block[4 + 4 * i]) << 24;
            }
            // Set only after the key is known. The test body waits for it before it starts the
            // game, so the messages that follow can be decoded.
            loggedIn = true;
            const wire::Format format{false, after, encrypted, key};
            fightModes = peer.readPayload(format);
            peer.send(wire::frame({0x1A, 0x01, 0x1A, 0x00}, format, 1)); // no answer, no game start
            logout = peer.readPayload(format);
            peer.waitForClose();
        });

        login(server.port(), c.account);
        EXPECT_TRUE(g_game.isLogging());
        if (has(c, 3)) {
            // The server's challenge message hands its values over; a message before
            // it cannot turn the block's encryption off.
            ASSERT_TRUE(pollUntil([] { return g_game.getProtocolGame()->isConnected(); }));
            g_game.disableFeature(63);
            EXPECT_TRUE(g_game.getFeature(63));
            EXPECT_EQ(countLogs("game feature 63 stays enabled until the login packet is sent"), 1);
            // With feature 3 the client doesn't send the login packet on connecting but waits for
            // the server's challenge. This call takes the place of that message; in the other rows
            // the packet leaves without help.
            g_game.getProtocolGame()->sendLoginPacket(ChallengeTime, ChallengeRandom);
        }
        ASSERT_TRUE(pollUntil([&] { return loggedIn.load() || server.done(); }));
        g_game.processGameStart();
        // Waiting for the server's frame before the logout proves the receiving direction; without
        // it the session could end with the frame unread.
        ASSERT_TRUE(pollUntil([] { return g_game.getRecivedPacketsCount() == 1; }));
        // Decoded sizes: the three payload bytes, and the framing's own when it had any.
        EXPECT_GE(g_game.getRecivedPacketsSize(), 3u);
        g_game.forceLogout();
        server.join();
        // Comes before the checks on the buffers, which are incomplete if the server's side broke
        // off.
        ASSERT_EQ(server.failure(), "");

        if (c.version >= 1200) {
            EXPECT_EQ(line, "Testworld\n");
        }
        // An ASSERT, because the next line slices the payload by the length of the head. The first
        // row has a head of 5 bytes, so its payload must be 133 long.
        ASSERT_EQ(loginPayload.size(), c.head.size() + KeyBytes);
        EXPECT_EQ(Bytes(loginPayload.begin(), loginPayload.begin() + c.head.size()), c.head);
        Bytes expectedBlock;
        // The test can't predict the key, so its 16 bytes are copied from the block that arrived.
        // Their value is proven by the messages decoded with them. In the 1099 row the parts add
        // up to 1 + 16 + 23 = 40 bytes, and the remaining 88 must be zero padding.
        if (encrypted) {
            expectedBlock.push_back(0);
            expectedBlock.insert(expectedBlock.end(), block.begin() + 1, block.begin() + 17);
        }
        expectedBlock.insert(expectedBlock.end(), c.block.begin(), c.block.end());
        expectedBlock.resize(KeyBytes, 0);
        EXPECT_EQ(block, expectedBlock);
        EXPECT_EQ(fightModes, (Bytes{0xA0, 2, 0, 1}));
        EXPECT_EQ(logout, Bytes{0x14});
        EXPECT_FALSE(g_game.isOnline());
        EXPECT_EQ(g_game.getProtocolGame(), nullptr);
        // Takes the version back to 0 between rows, as TearDown does between tests, so a row
        // doesn't start from the version of the one before.
        g_game.setClientVersion(0);
    }
    // One start and one end for each of the five rows, and no connection error among them.
    EXPECT_EQ(events(), "onGameStart;onGameEnd;onGameStart;onGameEnd;onGameStart;onGameEnd;"
                        "onGameStart;onGameEnd;onGameStart;onGameEnd");
}

TEST_F(GameSession, FailingRsaKeyAbortsTheLoginBeforeTheBlockLeaves)
{
    // A two-byte modulus cannot encrypt the block's last bytes.
    g_crypt.rsaSetPublicKey("3233", "17");
    // Feature 63 turns on the encryption of the block, so the unusable key matters and the login
    // has to fail.
    setVersion(1099, {63});
    GameServerStandIn server;
    Bytes received;
    bool closed = false;
    server.serve([&](Peer& peer) {
        // The read is expected to throw, because the client closes without having sent a byte. The
        // flag and the empty buffer are checked together below: a partial packet followed by a
        // close would not pass.
        try {
            received = peer.readSome(std::chrono::seconds(5));
        } catch (const std::runtime_error&) {
            closed = true;
        }
    });
    login(server.port());
    // The failure doesn't come out of login() itself. The packet is built only once the connection
    // stands, so the loop has to turn until the session is gone.
    ASSERT_TRUE(pollUntil([] { return g_game.getProtocolGame() == nullptr; }));
    server.join();
    EXPECT_TRUE(closed);
    EXPECT_TRUE(received.empty());
    EXPECT_EQ(events(), "onConnectionError login aborted: rsa encryption failed -1");
    EXPECT_EQ(countLogs("unable to send the login packet", Fw::LogError), 1);
    // SetUp installs this key as well, so the next test gets it even when an ASSERT above has left
    // this one early.
    g_crypt.rsaSetPublicKey(KeyN, "65537");
}

TEST_F(GameSession, FirstMessageWithAWrongSizeWordEndsTheSessionAsAConnectionError)
{
    setVersion(1099, {61});
    GameServerStandIn server;
    server.serve([&](Peer& peer) {
        peer.readPayload({});
        // With feature 61 a message begins with a size word of its own. This one promises 5 bytes
        // while a single byte follows it.
        peer.send(wire::frame({0x05, 0x00, 0x1E}, {}));
        peer.waitForClose();
    });
    login(server.port());
    ASSERT_TRUE(pollUntil([] { return g_game.getProtocolGame() == nullptr; }));
    server.join();
    EXPECT_EQ(server.failure(), "");
    EXPECT_EQ(countLogs("invalid message size", Fw::LogError), 1);
    // rfind with position 0 is a "starts with" test: the error text behind the callback's name is
    // left open.
    EXPECT_EQ(events().rfind("onConnectionError ", 0), 0u) << events();
}

TEST_F(GameSession, ServerClosingTheConnectionEndsTheGameWithoutAnError)
{
    setVersion(860, {});
    GameServerStandIn server;
    std::atomic<bool> loggedIn{false};
    server.serve([&](Peer& peer) {
        peer.readPayload({});
        loggedIn = true;
        // This is the fight-mode message, sent when the game starts. Reading it before the close
        // makes sure the connection drops during the game; a close before it would count as a
        // login error, which the next test covers.
        peer.readPayload({});
        peer.close();
    });
    login(server.port());
    ASSERT_TRUE(pollUntil([&] { return loggedIn.load(); }));
    g_game.processGameStart();
    ASSERT_TRUE(pollUntil([] { return g_game.getProtocolGame() == nullptr; }));
    server.join();
    EXPECT_EQ(events(), "onGameStart;onGameEnd");
}

TEST_F(GameSession, ServerClosingTheConnectionDuringLoginIsALoginError)
{
    // A server refuses a login by closing the socket, with or without telling why
    // first; only a silent close adds the login error of its own.
    const auto message = [](uint8_t opcode, const std::string& text, std::initializer_list<uint8_t> tail) {
        // Opcode, text length as a u16, the text, then extra bytes. The high length byte is fixed
        // at zero, so the text may have at most 255 characters: "Wrong password" has 14 and starts
        // with 0E 00.
        Bytes bytes{opcode, static_cast<uint8_t>(text.size()), 0};
        bytes.insert(bytes.end(), text.begin(), text.end());
        bytes.insert(bytes.end(), tail);
        return bytes;
    };
    // What the server sends before it closes, and the events that must come of it. The empty
    // answer is the silent close, and its "logging false" comes from the hook below, which asks
    // for the state from inside the callback.
    const std::vector<std::pair<Bytes, std::string>> cases{
        {{}, "onLoginError The server closed the connection during login;logging false"},
        {message(0x14, "Wrong password", {}), "onLoginError Wrong password"},
        {message(0x16, "Queue", {5}), "onLoginWait Queue 5"},
    };
    // The session is over when the close is told: a new login may start at once.
    run("for _, name in ipairs({'onLoginError', 'onLoginWait'}) do g_game[name] = function(...) note(name, ...) end end "
        "local told = g_game.onLoginError "
        "g_game.onLoginError = function(text) told(text) "
        "  if text:find('closed') then note('logging', g_game.isLogging()) end end");
    setVersion(860, {});
    for (const auto& [answer, expected] : cases) {
        SCOPED_TRACE(expected);
        // Only the list is replaced. The hooks stay in place, since note() looks up the global
        // "events" anew at every call.
        run("events = {}");
        GameServerStandIn server;
        // The init-capture makes a copy, because before C++20 a lambda can't capture a structured
        // binding directly.
        server.serve([&, answer = answer](Peer& peer) {
            peer.readPayload({});
            if (!answer.empty())
                peer.send(wire::frame(answer, {}));
            peer.close();
        });
        login(server.port());
        ASSERT_TRUE(pollUntil([] { return g_game.getProtocolGame() == nullptr; }));
        server.join();
        EXPECT_EQ(server.failure(), "");
        EXPECT_EQ(events(), expected);
        EXPECT_FALSE(g_game.isLogging());
    }
}

TEST_F(GameSession, PingChainWaitsForAnswersAndRetriesAPingItCouldNotSend)
{
    setVersion(1099, {25});
    // A delay of 5 ms lets several rounds of the chain fit into a short test.
    g_game.setPingDelay(5);
    GameServerStandIn server;
    std::vector<Bytes> pings;
    std::atomic<bool> loggedIn{false};
    server.serve([&](Peer& peer) {
        peer.readPayload({});
        loggedIn = true;
        peer.readPayload({}); // fight modes
        pings.push_back(peer.readPayload({}));
        pings.push_back(peer.readPayload({}));
        peer.waitForClose();
    });
    login(server.port());
    ASSERT_TRUE(pollUntil([&] { return loggedIn.load(); }));
    g_game.processGameStart();
    // Extended opcodes are not on yet: the ping is neither sent nor counted.
    pollUntil([] { return false; }, std::chrono::milliseconds(50));
    // A condition that is never true makes pollUntil turn the loop for its whole time. The 50 ms
    // are ten ping delays, so a ping that went out too early would have been counted by now.
    EXPECT_EQ(g_game.getPingsSent(), 0u);
    // Nothing else is called after this: the chain must have kept its timer going through the
    // failed tries and send the ping by itself.
    g_game.getProtocolGame()->setExtendedOpcodesEnabled(true);
    ASSERT_TRUE(pollUntil([] { return g_game.getPingsSent() == 1; }));
    // Nothing more goes out while the ping is outstanding.
    pollUntil([] { return false; }, std::chrono::milliseconds(30));
    EXPECT_EQ(g_game.getPingsSent(), 1u);
    g_game.processPingBack();
    // Zero is a valid result, as the answer may come within the same millisecond.
    EXPECT_GE(g_game.getPing(), 0);
    ASSERT_TRUE(pollUntil([] { return g_game.getPingsSent() == 2; }));
    g_game.forceLogout();
    server.join();
    EXPECT_EQ(server.failure(), "");
    ASSERT_EQ(pings.size(), 2u);
    // Extended opcode 2 with an empty text: 32 is the message, 02 the opcode and 00 00 the length.
    EXPECT_EQ(pings[0], (Bytes{0x32, 0x02, 0x00, 0x00}));
    EXPECT_EQ(pings[1], pings[0]);
    EXPECT_EQ(events().rfind("onGameStart;onPingBack ", 0), 0u) << events();
    // An answer without a ping is logged and changes nothing.
    g_game.processPingBack();
    EXPECT_EQ(countLogs("Got an invalid ping from server", Fw::LogError), 1);
}

TEST_F(GameSession, ConnectionWatchWarnsAfterFiveQuietSecondsAndTakesItBack)
{
    setVersion(860, {});
    GameServerStandIn server;
    std::atomic<bool> loggedIn{false};
    // Holds the server's only message back until the warning has been seen, so the silence lasts
    // as long as the test wants.
    std::atomic<bool> speak{false};
    server.serve([&](Peer& peer) {
        peer.readPayload({});
        loggedIn = true;
        peer.readPayload({});
        while (!speak)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        peer.send(wire::frame({0x1E}, {}));
        peer.waitForClose();
    });
    login(server.port());
    ASSERT_TRUE(pollUntil([&] { return loggedIn.load(); }));
    g_game.processGameStart();
    EXPECT_TRUE(g_game.isConnectionOk());

    // The clock is driven by hand from here: the watch runs once a second.
    const int64_t start = g_clock.micros();
    // Takes milliseconds counted from start and not from the last step, sets the clock to that
    // moment and runs the events due by then.
    const auto at = [&](int64_t ms) {
        g_clock.setMicrosForTesting(start + ms * 1000);
        g_dispatcher.poll();
    };
    at(4000);
    EXPECT_EQ(events(), "onGameStart");
    // The silence passes five seconds here, but the watch looks only once a second. The extra step
    // to 6100 gives it a run that is sure to see it.
    at(5100);
    at(6100);
    EXPECT_FALSE(g_game.isConnectionOk());
    EXPECT_EQ(events(), "onGameStart;onConnectionFailing true");
    speak = true;
    const auto protocol = g_game.getProtocolGame();
    // Turns the network only and doesn't call g_dispatcher.poll(), so the timed events run when
    // at() says so.
    while (protocol->getRecivedPacketsCount() == 0) {
        Connection::poll();
        g_ioService.run_one_for(std::chrono::milliseconds(5));
    }
    at(7100);
    EXPECT_TRUE(g_game.isConnectionOk());
    EXPECT_EQ(events(), "onGameStart;onConnectionFailing true;onConnectionFailing false");
    // More than five seconds after the last step, so the warning comes up a second time and still
    // stands at the logout. Ending the game must take it back, which is the final
    // "onConnectionFailing false" after onGameEnd.
    at(12200);
    g_game.forceLogout();
    server.join();
    EXPECT_EQ(events(), "onGameStart;onConnectionFailing true;onConnectionFailing false;onConnectionFailing true;"
                        "onGameEnd;onConnectionFailing false");
    g_clock.update(); // back to the real time: later tests schedule from it
}

TEST_F(GameSession, RecordingsHoldNeitherWorldNameNorLoginPacket)
{
    setVersion(1281, {2});
    GameServerStandIn server;
    std::atomic<bool> loggedIn{false};
    server.serve([&](Peer& peer) {
        peer.readLine();
        peer.readPayload({false, wire::Word::Sequence, false, {}});
        loggedIn = true;
        peer.readPayload({false, wire::Word::Sequence, false, {}});
        peer.waitForClose();
    });
    login(server.port(), "acc", "login.rec");
    ASSERT_TRUE(pollUntil([&] { return loggedIn.load(); }));
    g_game.processGameStart();
    // Pushes what has been recorded so far to the file while the session still holds the recorder.
    g_game.getProtocolGame()->getRecorder()->flush();
    const auto file = *net::recordFilePath("login.rec");
    EXPECT_EQ(file, m_writeDir.path() / "records" / "login.rec");
    g_game.forceLogout();
    server.join();
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    // 0xA0 fight modes, then the logout; nothing of the world name or the password.
    EXPECT_NE(text.str().find("a0020001"), std::string::npos) << text.str();
    // The recording writes its bytes as hex text, and this is "Testworld" in that form.
    EXPECT_EQ(text.str().find("54657374776f726c64"), std::string::npos);
    // 0x0A is the first byte of the login packet. The search runs over the whole text and doesn't
    // respect byte borders, so another recorded message whose digits contain "0a" would fail here
    // too.
    EXPECT_EQ(text.str().find("0a"), std::string::npos) << text.str();
}

TEST_F(GameSession, ALoginThatCannotRecordIsAScriptErrorAndChangesNothing)
{
    setVersion(1099, {63});
    // Record files go to a write directory whose "records" is a regular file.
    const auto dir = std::filesystem::temp_directory_path() / ("velmora-norecord-" + std::to_string(::getpid()));
    // A run that broke off may have left a folder under the same name.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // The regular file takes the name the records folder needs, so the folder can't be made and
    // opening the record file must fail.
    std::ofstream(dir / "records") << "not a folder";
    ASSERT_TRUE(PHYSFS_setWriteDir(dir.c_str()));
    const auto before = g_game.getLocalPlayer();
    // Nothing listens there: the login must not get as far as connecting.
    run("ok, err = pcall(g_game.loginWorld, 'acc', 'pw', 'Testworld', '127.0.0.1', 9, 'Knight', 'tok', 'sess', "
        "'session.rec')");
    // Goes back to the fixture's directory before the temporary one is deleted and before any
    // result is checked, so a failing check can't leave PHYSFS pointing at a removed folder.
    ASSERT_TRUE(PHYSFS_setWriteDir(m_writeDir.path().c_str()));
    std::filesystem::remove_all(dir);
    expectUnopenedRecordLeftNoSession("session.rec", before);
    // The login named "Knight"; a refused one must not have kept that.
    EXPECT_EQ(g_game.getCharacterName(), "");
}

TEST_F(GameSession, ReplayOfAMissingRecordingIsAScriptErrorAndChangesNothing)
{
    setVersion(1099, {63});
    const auto before = g_game.getLocalPlayer();
    run("ok, err = pcall(g_game.playRecord, 'no-such-recording.rec')");
    expectUnopenedRecordLeftNoSession("no-such-recording.rec", before);
}

TEST_F(GameSession, ReplayRunsARecordingAsASessionAndEndsAtItsEnd)
{
    setVersion(1099, {63});
    {
        // The records folder may not exist yet in a fresh build tree.
        const auto path = *net::recordFilePath("replay.rec");
        std::filesystem::create_directories(path.parent_path());
        // The stream closes at the end of this inner block, which puts the text on disk before
        // playRecord opens the file.
        std::ofstream out(path);
        ASSERT_TRUE(out.is_open()) << path;
        // Two received messages of 2 and 3 bytes in hex, which is where the count of 2 and the
        // size of 5 below come from.
        out << "< 0 1e01\n< 5 1e0203\n";
    }
    g_game.playRecord("replay.rec");
    EXPECT_EQ(g_game.getCharacterName(), "Player");
    EXPECT_EQ(g_game.getWorldName(), "Record");
    EXPECT_EQ(g_game.getLocalPlayer()->getName(), "Player");
    // A second replay is refused while the first is running, and the first goes on undisturbed to
    // its end.
    EXPECT_THROW(g_game.playRecord("replay.rec"), stdext::exception);
    // Keeps the protocol alive, so its counters can be read after g_game has let go of it.
    const auto protocol = g_game.getProtocolGame();
    ASSERT_TRUE(pollUntil([&] { return g_game.getProtocolGame() == nullptr; }));
    EXPECT_EQ(protocol->getRecivedPacketsCount(), 2u);
    EXPECT_EQ(protocol->getRecivedPacketsSize(), 5u);
    // The end of the recording is an end of file: no connection error.
    EXPECT_EQ(events(), "");
}

TEST_F(GameSession, RefusedLoginsChangeNothing)
{
    const auto player = g_game.getLocalPlayer();
    // No version has been set yet, so the login is refused before there is a session.
    EXPECT_THROW(login(1), stdext::exception);
    EXPECT_EQ(g_game.getLocalPlayer(), player);
    EXPECT_EQ(g_game.getProtocolGame(), nullptr);
    setVersion(860, {});
    GameServerStandIn server;
    server.serve([](Peer& peer) { peer.waitForClose(); });
    login(server.port());
    const auto protocol = g_game.getProtocolGame();
    // Caught by hand and not with EXPECT_THROW, because the text of the exception is checked as
    // well.
    try {
        login(server.port());
        FAIL();
    } catch (const stdext::exception& e) {
        EXPECT_STREQ(e.what(), "Unable to login into a world while already online or logging.");
    }
    EXPECT_EQ(g_game.getProtocolGame(), protocol);
    ASSERT_TRUE(pollUntil([&] { return protocol->isConnected(); }));
    g_game.cancelLogin();
    EXPECT_FALSE(g_game.isLogging());
    server.join();
    // Nothing was started, so nothing ends.
    EXPECT_EQ(events(), "");
}

TEST_F(GameSession, ResetClosesContainersAndSurvivesScriptsEndingTheSession)
{
    setVersion(860, {});
    GameServerStandIn server;
    std::atomic<bool> loggedIn{false};
    server.serve([&](Peer& peer) {
        peer.readPayload({});
        loggedIn = true;
        peer.waitForClose();
    });
    login(server.port());
    ASSERT_TRUE(pollUntil([&] { return loggedIn.load(); }));
    g_game.processGameStart();
    g_game.processOpenContainer(0, nullptr, "bag", 8, false, {}, true, false, 0, 0);
    g_game.processOpenContainer(2, nullptr, "box", 8, false, {}, true, false, 0, 0);
    // Held here because g_game drops its containers on the reset, and isClosed() is asked after
    // that.
    const auto bag = g_game.getContainer(0);
    const auto box = g_game.getContainer(2);
    EXPECT_EQ(g_game.findEmptyContainerId(), 1);
    // The scripts end the session again from inside the game end and the closing.
    run("g_game.onGameEnd = function() note('onGameEnd') g_game.cancelLogin() g_game.forceLogout() end");
    run("g_game.getContainer(0).onClose = function(c) note('close', c:getName()) g_game.cancelLogin() end "
        "g_game.getContainer(2).onClose = function(c) note('close', c:getName()) g_game.forceLogout() end");
    // The hooks call back into the session's end while it is already under way. Each callback must
    // still come exactly once, and the second container must be closed although the first one's
    // hook cancelled the login.
    g_game.processDisconnect();
    EXPECT_TRUE(bag->isClosed());
    EXPECT_TRUE(box->isClosed());
    EXPECT_EQ(g_game.getContainer(0), nullptr);
    EXPECT_FALSE(g_game.isOnline());
    EXPECT_EQ(g_game.getProtocolGame(), nullptr);
    server.join();
    EXPECT_EQ(events(), "onGameStart;onGameEnd;close bag;close box");
}

// The server's view of the actions: every payload after the login, split at a
// marker message the test sends after each case.
class GameActions : public GameSession
{
protected:
    void SetUp() override
    {
        GameSession::SetUp();
        // Gives the item ids below 300 a type, so itemAt() can create items 42 and 43. All the
        // slots share one ThingType, so a change to it would reach every id.
        g_things.getThingTypes(ThingCategoryItem).assign(300, std::make_shared<ThingType>());
    }
    void TearDown() override
    {
        // The session ends first, since it may still hold items that refer to these types.
        GameSession::TearDown();
        g_things.getThingTypes(ThingCategoryItem).clear();
    }

    using Case = nettest::ActionCase;

    // Logs in at the version with the features, starts the game (its fight-mode
    // message is dropped) and runs the cases.
    void runCases(uint16_t version, const std::vector<size_t>& features, const std::vector<Case>& cases)
    {
        setVersion(version, features);
        GameServerStandIn server;
        std::vector<Bytes> payloads;
        std::atomic<bool> loggedIn{false};
        // The payloads are read in the plain format, with no checksum, sequence or XTEA. Cases
        // must therefore stay below version 1200 and leave out features 1, 63 and 90.
        server.serve([&](Peer& peer) {
            peer.readPayload({});
            loggedIn = true;
            peer.readPayload({});
            for (;;) {
                auto payload = peer.readPayload({});
                // The logout message ends the list, so no case may have 0x14 alone as its expected
                // payload.
                if (payload == Bytes{0x14})
                    break;
                payloads.push_back(std::move(payload));
            }
            peer.waitForClose();
        });
        login(server.port());
        ASSERT_TRUE(pollUntil([&] { return loggedIn.load(); }));
        g_game.processGameStart();
        nettest::runActions(cases);
        g_game.forceLogout();
        server.join();
        // An ASSERT here returns from this helper only; the calling test goes on with its own
        // checks.
        ASSERT_EQ(server.failure(), "");
        nettest::expectCasePayloads(payloads, cases);
    }

    static ItemPtr itemAt(int id, const Position& pos, uint8_t stackPos)
    {
        auto item = Item::create(id);
        item->setPosition(pos);
        item->setStackPos(static_cast<int8_t>(stackPos));
        return item;
    }
    // The stack position of 1 shows up as the last byte wherever a creature is sent like an item,
    // as in 99, 0, 1.
    static CreaturePtr creature(uint32_t id, const Position& pos)
    {
        auto c = std::make_shared<Creature>(id);
        c->setPosition(pos);
        c->setStackPos(1);
        c->onAppear();
        return c;
    }
};

TEST_F(GameActions, MovementUseAndContainerMessagesAreExact)
{
    const Position here(100, 200, 7);
    // Position (100, 200, 7) on the wire: x and y as u16 with the low byte first, then z as one
    // byte.
    const Bytes pos{0x64, 0x00, 0xC8, 0x00, 0x07};
    // Joins pieces into one payload, so that a case can put shared parts such as pos between its
    // own bytes.
    const auto cat = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const auto& p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    const auto item = itemAt(42, here, 2);
    const auto other = itemAt(43, Position(101, 200, 7), 1);
    const auto bear = creature(0x10000001, Position(101, 200, 7));
    const auto bag = std::make_shared<Container>(3, 8, "bag", nullptr, false, true, false, 0, 0);
    // The longest path that is sent. Each step is one byte behind the count, with East as 1, so
    // one step more must send nothing and log an error.
    std::vector<uint8_t> path127(127, Vel::East);

    // An empty list means that nothing may be sent. The rows share one session, so their order
    // matters: an attack left standing by one row changes what the next one sends. Some inputs are
    // adjusted and not refused: a move with count 0 goes out with 1, and opening without a
    // previous container takes the first free id, here 0.
    runCases(860, {}, {
        {"walk north", [] { EXPECT_TRUE(g_game.walk(Vel::North)); }, {{0x65}}},
        {"walk nowhere", [] { EXPECT_FALSE(g_game.walk(Vel::InvalidDirection)); }, {}},
        {"force walk south-west", [] { g_game.forceWalk(Vel::SouthWest); }, {{0x6C}}},
        {"turn west, then diagonal", [] { g_game.turn(Vel::West); g_game.turn(Vel::NorthEast); }, {{0x72}}},
        {"auto walk", [&] { g_game.autoWalk({Vel::East, Vel::North, Vel::SouthEast}, here); }, {{0x64, 3, 1, 3, 8}}},
        {"auto walk of 127 steps", [&] { g_game.autoWalk(path127, here); },
         {cat({{0x64, 127}, Bytes(127, 1)})}},
        {"auto walk of 128 steps", [&] { auto p = path127; p.push_back(Vel::East); g_game.autoWalk(p, here); }, {}},
        {"look at an item", [&] { g_game.look(item, false); }, {cat({{0x8C}, pos, {42, 0, 2}})}},
        {"look at a creature from the list before 961", [&] { g_game.look(bear, true); },
         {cat({{0x8C, 0x65, 0x00, 0xC8, 0x00, 0x07}, {99, 0, 1}})}},
        {"move with count 0", [&] { g_game.move(item, Position(101, 200, 7), 0); },
         {cat({{0x78}, pos, {42, 0, 2}, {0x65, 0x00, 0xC8, 0x00, 0x07}, {1}})}},
        {"move onto itself", [&] { g_game.move(item, here, 5); }, {}},
        {"move to the parent container", [&] { g_game.moveToParentContainer(item, 3); },
         {cat({{0x78}, pos, {42, 0, 2}, {0x64, 0x00, 0xC8, 0x00, 254}, {3}})}},
        {"rotate and wrap", [&] { g_game.rotate(item); g_game.wrap(item); },
         {cat({{0x85}, pos, {42, 0, 2}}), cat({{0x8B}, pos, {42, 0, 2}})}},
        {"use", [&] { g_game.use(item); }, {cat({{0x82}, pos, {42, 0, 2, 0}})}},
        {"use a held item without a position", [&] { g_game.use(Item::create(42)); },
         {{0x82, 0xFF, 0xFF, 0, 0, 0, 42, 0, 0xFF, 0}}},
        {"use from the inventory", [] { g_game.useInventoryItem(5); g_game.useInventoryItem(0); g_game.useInventoryItem(300); },
         {{0x82, 0xFF, 0xFF, 0, 0, 0, 5, 0, 0, 0}}},
        {"use with a creature", [&] { g_game.useWith(item, bear); },
         {cat({{0x84}, pos, {42, 0, 2}, {0x01, 0x00, 0x00, 0x10}})}},
        {"use with an item", [&] { g_game.useWith(item, other); },
         {cat({{0x83}, pos, {42, 0, 2}, {0x65, 0x00, 0xC8, 0x00, 0x07}, {43, 0, 1}})}},
        {"open into a free id", [&] { EXPECT_EQ(g_game.open(item, nullptr), 0); EXPECT_EQ(g_game.open(item, bag), 3); },
         {cat({{0x82}, pos, {42, 0, 2, 0}}), cat({{0x82}, pos, {42, 0, 2, 3}})}},
        {"container messages", [&] { g_game.close(bag); g_game.openParent(bag); g_game.refreshContainer(bag); },
         {{0x87, 3}, {0x88, 3}, {0xCA, 3}}},
        {"attack, then again to stop", [&] { g_game.attack(bear); g_game.attack(bear); },
         {{0xA1, 0x01, 0x00, 0x00, 0x10}, {0xA1, 0, 0, 0, 0}}},
        {"attack while following cancels the follow first", [&] { g_game.follow(bear); g_game.attack(bear); },
         {{0xA2, 0x01, 0x00, 0x00, 0x10}, {0xA2, 0, 0, 0, 0}, {0xA1, 0x01, 0x00, 0x00, 0x10}}},
        {"cancel attack and follow", [] { g_game.cancelAttackAndFollow(); }, {{0xBE}}},
        {"stop", [] { g_game.stop(); }, {{0x69}}},
    });
    EXPECT_EQ(countLogs("Auto walk path too great", Fw::LogError), 1);
}

TEST_F(GameActions, SharedWritersAreExact)
{
    const Position here(100, 200, 7);
    std::vector<uint16_t> tenSlots{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // The opcode and 36 slots of two bytes each. Only ten values are given, so the other 26 slots
    // must arrive as zeros.
    Bytes wheel{0x62};
    for (uint16_t v = 1; v <= 36; ++v) {
        wheel.push_back(static_cast<uint8_t>(v <= 10 ? v : 0));
        wheel.push_back(0);
    }
    // The four values after the slots each go out as a 1 and a u16, while 0xFFFF becomes a single
    // 0: 7 gives 1, 7, 0, then comes 0, then 9 gives 1, 9, 0, and 0x1234 gives 1, 0x34, 0x12. A
    // zero closes the message.
    wheel.insert(wheel.end(), {1, 7, 0, 0, 1, 9, 0, 1, 0x34, 0x12, 0});
    // Asks for the protocol at each call, because the session begins only inside runCases, after
    // this lambda and the cases have been made.
    const auto protocol = [] { return g_game.getProtocolGame(); };

    runCases(860, {}, {
        {"talk says", [&] { protocol()->sendTalk(1, 0, "", "hi"); }, {{0x96, 1, 2, 0, 'h', 'i'}}},
        {"talk private carries the receiver", [&] { protocol()->sendTalk(5, 0, "Bo", "hi"); },
         {{0x96, 6, 2, 0, 'B', 'o', 2, 0, 'h', 'i'}}},
        {"talk on a channel carries its id", [&] { protocol()->sendTalk(7, 0x1234, "", "x"); },
         {{0x96, 7, 0x34, 0x12, 1, 0, 'x'}}},
        {"empty or too long talk", [&] { protocol()->sendTalk(1, 0, "", ""); protocol()->sendTalk(1, 0, "", std::string(256, 'a')); }, {}},
        {"talk of 255 bytes", [&] { protocol()->sendTalk(1, 0, "", std::string(255, 'a')); },
         {[] { Bytes b{0x96, 1, 255, 0}; b.insert(b.end(), 255, 'a'); return b; }()}},
        {"fight modes without PvP", [&] { protocol()->sendChangeFightModes(1, 1, false, 2); }, {{0xA0, 1, 1, 0}}},
        {"edit VIP without groups", [&] { protocol()->sendEditVip(7, "d", 3, true, {1, 2}); },
         {{0xDE, 7, 0, 0, 0, 1, 0, 'd', 3, 0, 0, 0, 1}}},
        {"equip with tier and with count", [&] { protocol()->sendEquipItemWithTier(100, 2); protocol()->sendEquipItemWithCountOrSubType(100, 300); },
         {{0x77, 100, 0, 2}, {0x77, 100, 0, 44}}},
        {"exiva options are refused until the login allows them", [&] { protocol()->sendExivaOptions(true, false, true, false, true, false, {}, {}, {}, {}); }, {}},
        {"imbuing window", [&] { protocol()->sendImbuementWindowAction(1, here, 42, 3); protocol()->sendImbuementWindowAction(0, here, 42, 3); },
         {{0xB2, 1, 0x64, 0x00, 0xC8, 0x00, 0x07, 42, 0, 3}, {0xB2, 0}}},
        {"task board", [&] {
             // Option 11 sends its values as single bytes and holds 300 at 255, option 16 sends
             // two u16, and option 3 sends none. The unknown option 17 sends nothing and logs an
             // error.
             protocol()->sendTaskBoardAction(11, 300, 5);
             protocol()->sendTaskBoardAction(16, 0x1234, 0x5678);
             protocol()->sendTaskBoardAction(3, 9, 9);
             protocol()->sendTaskBoardAction(17, 0, 0);
         },
         {{0x5F, 11, 255, 5}, {0x5F, 16, 0x34, 0x12, 0x78, 0x56}, {0x5F, 3}}},
        {"wheel points pad the slots", [&] { protocol()->sendApplyWheelPoints(tenSlots, 7, 0xFFFF, 9, 0x1234); }, {wheel}},
        {"extended opcodes wait for the server", [&] {
             // The first call is dropped with an error and isn't kept for later, so only the
             // second one reaches the server.
             protocol()->sendExtendedOpcode(3, "ab");
             protocol()->setExtendedOpcodesEnabled(true);
             protocol()->sendExtendedOpcode(3, "ab");
         },
         {{0x32, 3, 2, 0, 'a', 'b'}}},
    });
    // Comes from the 256-byte text alone; the empty one is dropped without this message.
    EXPECT_EQ(countLogs("message too large", Fw::LogError), 1);
    EXPECT_EQ(countLogs("Unknown task board action option 17", Fw::LogError), 1);
    EXPECT_EQ(countLogs("Unable to send extended opcode 3, extended opcodes are not enabled", Fw::LogError), 1);
}

TEST_F(GameActions, SequenceAndWideCountsFollowVersionAndFeatures)
{
    const auto bear = creature(0x10000001, Position(101, 200, 7));
    const auto wolf = creature(0x10000002, Position(102, 200, 7));
    const auto item = itemAt(42, Position(100, 200, 7), 2);
    // Before 963 the sequence counts messages; from 963 it is the creature's id.
    runCases(960, {32, 50, 104}, {
        {"counted sequence", [&] { g_game.attack(bear); g_game.follow(wolf); },
         {{0xA1, 1, 0, 0, 0x10, 1, 0, 0, 0}, {0xA1, 0, 0, 0, 0, 2, 0, 0, 0}, {0xA2, 2, 0, 0, 0x10, 3, 0, 0, 0}}},
        {"wide count", [&] { g_game.move(item, Position(101, 200, 7), 300); },
         {{0x78, 0x64, 0, 0xC8, 0, 7, 42, 0, 2, 0x65, 0, 0xC8, 0, 7, 0x2C, 0x01}}},
        {"fight modes with PvP", [] { g_game.getProtocolGame()->sendChangeFightModes(1, 1, true, 3); }, {{0xA0, 1, 1, 1, 3}}},
    });
    // In the run above, attacking the bear took number 1, following the wolf first cancelled the
    // attack with number 2, and the follow itself took 3. The version returns to 0 before the next
    // one is set.
    g_game.setClientVersion(0);
    // The cancel sends creature 0 but still carries the bear's id, 01 00 00 10, as its sequence.
    runCases(963, {32, 136}, {
        {"creature id sequence", [&] { g_game.attack(bear); g_game.cancelAttack(); },
         {{0xA1, 1, 0, 0, 0x10, 1, 0, 0, 0x10}, {0xA1, 0, 0, 0, 0, 1, 0, 0, 0x10}}},
        {"fight modes without the fight mode", [] { g_game.getProtocolGame()->sendChangeFightModes(1, 2, true, 3); }, {{0xA0, 2, 1, 3}}},
    });
}

} // namespace
