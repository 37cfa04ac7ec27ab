// Relay proxies and the sessions carried through them, against relay stand-ins on
// 127.0.0.1 written from the relay wire table.
#include <regex>

#include <gtest/gtest.h>

#include "gameserverstandin.h"
#include "net/neterror.h"
#include "net/proxymanager.h"
#include "net/relaysession.h"
#include "netfixtures.h"
#include "relayfixture.h"
#include "relaystandin.h"
#include "testprotocol.h"

namespace {

using nettest::LogWatch;
using nettest::pollUntil;
using nettest::RelayPacket;
using nettest::RelayStandIn;
using nettest::RelayTest;
using nettest::TestProtocol;
using nettest::VersionScope;
using wire::Bytes;

// The frame layout that goes with client version 1099, used for the frames inside relay packets as
// well as for direct connections.
const wire::Format Plain{};

// Relays carry whole game frames, size field included, so expected and injected payloads are both
// built this way.
Bytes frameOf(const std::string& text) { return wire::frame(wire::toBytes(text), Plain); }

// Reads the first four bytes with the low byte first: 88 13 00 00 in hex gives 5000. A payload
// that is too short gives a value that none of the checks expects, so the comparison fails without
// reading past the end.
uint32_t payloadU32(const RelayPacket& packet)
{
    if (packet.payload.size() < 4)
        return 0xDEADBEEF;
    // The top byte is widened to unsigned before its shift, since 24 places would move its high
    // bit into the sign of an int.
    return static_cast<uint32_t>(packet.payload[0] | packet.payload[1] << 8 | packet.payload[2] << 16) |
           static_cast<uint32_t>(packet.payload[3]) << 24;
}

// Same form as the keys of the maps that the proxy manager returns.
std::string key(const RelayStandIn& relay) { return "127.0.0.1:" + std::to_string(relay.port()); }

bool isOpen(const RelayPacket& p) { return p.isOpen(); }
// Defined by exclusion, so a search with it passes over open packets that come before the data.
bool isData(const RelayPacket& p) { return !p.isOpen() && !p.isClose(); }

std::vector<std::string> texts(const TestProtocol& protocol)
{
    std::vector<std::string> out;
    for (const auto& message : protocol.received)
        out.emplace_back(message.begin(), message.end());
    return out;
}

// A protocol connected through a relay session; the session's open packet is read
// from the relay before returning.
struct RelayedProtocol
{
    std::shared_ptr<TestProtocol> protocol = std::make_shared<TestProtocol>();
    uint32_t session = 0;

    // Keeps the session number, which tests need to address packets to this session. Returns false
    // when no open packet arrives or when it does not carry the port. Size 12 is the three header
    // fields without a payload.
    bool open(RelayStandIn& relay, const std::string& host = "proxy", uint16_t port = 7171)
    {
        protocol->connect(host, port);
        auto opened = relay.nextWhere(isOpen);
        if (!opened)
            return false;
        session = opened->session;
        return opened->third == port && opened->sizeField == 12;
    }
};

TEST_F(RelayTest, ProxyPingsReconnectsAndReportsItsStatus)
{
    RelayStandIn first;
    RelayStandIn second;
    // The delays are lower bounds for the measured pings, which is why the checks below use 20 and
    // 60.
    first.setPongDelay(std::chrono::milliseconds(20));
    second.setPongDelay(std::chrono::milliseconds(60));
    g_proxy.addProxy("127.0.0.1", first.port(), 10);
    g_proxy.addProxy("127.0.0.1", first.port(), 99); // same host and port: ignored
    // Nothing has been measured yet.
    EXPECT_EQ(g_proxy.getPing(), 0);

    ASSERT_TRUE(first.waitForPings(1));
    const RelayPacket ping = first.pings().front();
    // 12 bytes of header fields and 4 of payload. The payload carries the last measured ping, so
    // it is 0 in the first one.
    EXPECT_EQ(ping.sizeField, 16);
    EXPECT_EQ(ping.packet, 0u);
    EXPECT_EQ(ping.third, relay::clientInstanceId());
    EXPECT_EQ(payloadU32(ping), 0u);

    // Ready proxies ping again and again, one at a time.
    ASSERT_TRUE(first.waitForPings(3));
    ASSERT_TRUE(waitFor([&] { return g_proxy.getProxies()[key(first)] >= 20; }));
    EXPECT_EQ(g_proxy.getProxies().size(), 1u);

    // Kept in a variable of its own because the match results point into the string.
    const std::string info = g_proxy.getProxiesDebugInfo()[key(first)];
    std::smatch m;
    ASSERT_TRUE(std::regex_match(info, m,
                                 std::regex(R"(P: (\d+) RP: (\d+) In: (\d+) \((\d+)\)  Out: (\d+) \((\d+)\) Conns: 1 Sess: 0 R: 127\.0\.0\.1)")))
        << info;
    // The reported priority is the configured one plus the measured ping, so a ping of 23 shows as
    // 33. It also proves that the second add did not replace 10 with 99.
    EXPECT_EQ(std::stoi(m[1]), 10 + std::stoi(m[2]));
    // Pongs only: 14 bytes each with the size field; pings are 18.
    EXPECT_EQ(std::stoul(m[4]), 14 * std::stoul(m[3]));
    EXPECT_EQ(std::stoul(m[6]), 18 * std::stoul(m[5]));

    g_proxy.addProxy("127.0.0.1", second.port(), 0);
    ASSERT_TRUE(waitFor([&] { return g_proxy.getProxies()[key(second)] >= 60; }));
    // The first proxy wins with about 20 + 10 against 60 + 0, and the result is its bare ping
    // without the configured part.
    EXPECT_EQ(g_proxy.getPing(), static_cast<int32_t>(g_proxy.getProxies()[key(first)]));

    // A lost connection shows 5000 until the next measurement, and the first ping
    // of the new connection carries it.
    second.dropConnection();
    ASSERT_TRUE(second.waitForConnections(2));
    // Looks through all pings, since the number sent before the connection broke is not fixed.
    ASSERT_TRUE(waitFor([&] {
        for (const auto& p : second.pings())
            if (payloadU32(p) == 5000)
                return true;
        return false;
    }));

    g_proxy.removeProxy("127.0.0.1", first.port());
    const auto left = g_proxy.getProxies();
    EXPECT_EQ(left.size(), 1u);
    EXPECT_TRUE(left.contains(key(second)));

    g_proxy.clear();
    EXPECT_TRUE(g_proxy.getProxies().empty());
}

TEST_F(RelayTest, MaxActiveProxiesNeverBelowOne)
{
    // Zero and negative counts are raised to 1, while 1 itself stays as it is.
    for (int count : {0, -5, 1}) {
        g_proxy.setMaxActiveProxies(count);
        EXPECT_EQ(g_proxy.getMaxActiveProxies(), 1);
    }
    g_proxy.setMaxActiveProxies(3);
    EXPECT_EQ(g_proxy.getMaxActiveProxies(), 3);
}

TEST_F(RelayTest, StalledOrMalformedRelayIsDisconnectedAndRetried)
{
    RelayStandIn stalled;
    stalled.setAnswerPings(false);
    RelayStandIn malformed;
    g_proxy.addProxy("127.0.0.1", stalled.port(), 0);
    g_proxy.addProxy("127.0.0.1", malformed.port(), 0);

    // No pong within the first time-out: disconnected, shown as 5000, connected again.
    ASSERT_TRUE(stalled.waitForConnections(2));
    // No pong ever arrives to replace this value.
    EXPECT_EQ(g_proxy.getProxies()[key(stalled)], 5000u);

    // A size field below 12 closes the connection.
    ASSERT_TRUE(malformed.waitForPings(2));
    // The size is sent low byte first, so this is 11, one short of the header fields.
    ASSERT_TRUE(malformed.send({11, 0}));
    ASSERT_TRUE(malformed.waitForConnections(2));
}

TEST_F(RelayTest, SessionNumbersResendsAndDeliversInOrderOnce)
{
    VersionScope version(1099);
    RelayStandIn relay;
    RelayedProtocol relayed;
    auto& protocol = relayed.protocol;
    // Runs inside connect, when no proxy exists yet, so the session has to hold the message until
    // one is ready.
    protocol->onConnected = [](TestProtocol& p) { p.send(nettest::makeMessage(wire::toBytes("login"))); };
    protocol->connect("proxy", 7171);
    // Connected at once, before any relay traffic.
    EXPECT_EQ(protocol->connects, 1);
    EXPECT_TRUE(protocol->isConnected());
    EXPECT_FALSE(protocol->isConnecting());

    // The login waited for the first proxy and follows its open packet.
    g_proxy.addProxy("127.0.0.1", relay.port(), 0);
    // Takes the very next packet instead of searching, because the order is under test: open
    // first, login right behind it.
    auto opened = relay.next();
    ASSERT_TRUE(opened && opened->isOpen());
    EXPECT_EQ(opened->third, 7171u);
    const uint32_t session = opened->session;
    auto login = relay.next();
    ASSERT_TRUE(login);
    EXPECT_EQ(login->session, session);
    // Packet numbers start at 1. The third field acknowledges what has been received, which is
    // nothing so far.
    EXPECT_EQ(login->packet, 1u);
    EXPECT_EQ(login->third, 0u);
    EXPECT_EQ(login->payload, frameOf("login"));

    // 2 and 3 wait for 1; duplicates, early and old, are dropped.
    relay.send(nettest::relayData(session, 2, 1, frameOf("b")));
    relay.send(nettest::relayData(session, 3, 1, frameOf("c")));
    relay.send(nettest::relayData(session, 3, 1, frameOf("c")));
    // Number 1 is missing, so nothing may be delivered however long the others have been there.
    ASSERT_FALSE(pollUntil([&] { return !protocol->received.empty(); }, std::chrono::milliseconds(200)));
    // Fills the gap and releases 2 and 3 with it. The repeated 2 that follows is old by then.
    relay.send(nettest::relayData(session, 1, 1, frameOf("a")));
    relay.send(nettest::relayData(session, 2, 1, frameOf("b")));
    ASSERT_TRUE(pollUntil([&] { return protocol->received.size() >= 3; }));
    // Leaves time for a duplicate to come through before the exact comparison.
    pollUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(texts(*protocol), (std::vector<std::string>{"a", "b", "c"}));

    // The next message acknowledges all three.
    protocol->send(nettest::makeMessage(wire::toBytes("next")));
    auto next = relay.nextWhere(isData);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->packet, 2u);
    EXPECT_EQ(next->third, 3u);

    // A reconnected proxy gets the open packet again and everything unacknowledged
    // (packet 1 was acknowledged above).
    relay.dropConnection();
    ASSERT_TRUE(relay.waitForConnections(2));
    auto reopened = relay.nextWhere(isOpen);
    ASSERT_TRUE(reopened);
    // The far end must see the same session continue, so the number does not change.
    EXPECT_EQ(reopened->session, session);
    auto resent = relay.nextWhere(isData);
    ASSERT_TRUE(resent);
    // The first data packet on the new connection is 2. Number 1 is not sent again because the
    // relay's packets carried an acknowledgement of 1.
    EXPECT_EQ(resent->packet, 2u);
    EXPECT_EQ(resent->payload, frameOf("next"));

    // The far end closes: end of file, once.
    relay.send(nettest::relayClose(session));
    ASSERT_TRUE(pollUntil([&] { return !protocol->errors.empty(); }));
    EXPECT_EQ(protocol->errors.front(), asio::error::eof);
    pollUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(protocol->errors.size(), 1u);
    EXPECT_FALSE(protocol->isConnected());
}

TEST_F(RelayTest, SessionUsesTheBestProxiesAndTrustsOnlyThem)
{
    VersionScope version(1099);
    RelayStandIn best;
    RelayStandIn second;
    RelayStandIn third;
    // Added from worst to best, so that the choice cannot come from the order of adding.
    g_proxy.addProxy("127.0.0.1", third.port(), 200);
    g_proxy.addProxy("127.0.0.1", second.port(), 50);
    g_proxy.addProxy("127.0.0.1", best.port(), 0);
    ASSERT_TRUE(best.waitForPings(1) && second.waitForPings(1) && third.waitForPings(1));
    ASSERT_TRUE(waitFor([&] { return g_proxy.getProxiesDebugInfo().size() == 3; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // all ready

    RelayedProtocol relayed;
    ASSERT_TRUE(relayed.open(best));
    ASSERT_TRUE(second.nextWhere(isOpen));
    // The third is not better by more than 20: never used.
    EXPECT_FALSE(third.nextWhere(isOpen, std::chrono::milliseconds(400)));
    const uint32_t session = relayed.session;
    auto& protocol = relayed.protocol;

    // The same packet through both proxies is delivered once.
    best.send(nettest::relayData(session, 1, 0, frameOf("one")));
    second.send(nettest::relayData(session, 1, 0, frameOf("one")));
    // A proxy the session is not opened on can neither deliver nor close.
    third.send(nettest::relayData(session, 2, 0, frameOf("forged")));
    third.send(nettest::relayClose(session));
    // Uses the same number as the forged packet. Had that one been accepted, this would be dropped
    // as a duplicate and the texts would differ.
    second.send(nettest::relayData(session, 2, 0, frameOf("two")));
    ASSERT_TRUE(pollUntil([&] { return protocol->received.size() >= 2; }));
    pollUntil([] { return false; }, std::chrono::milliseconds(150));
    EXPECT_EQ(texts(*protocol), (std::vector<std::string>{"one", "two"}));
    EXPECT_TRUE(protocol->errors.empty());

    // Sent through both.
    protocol->send(nettest::makeMessage(wire::toBytes("up")));
    auto viaBest = best.nextWhere(isData);
    auto viaSecond = second.nextWhere(isData);
    ASSERT_TRUE(viaBest && viaSecond);
    EXPECT_EQ(viaBest->payload, viaSecond->payload);
    // The number belongs to the message and not to the proxy, which lets the far end drop the
    // second copy. The acknowledgement of 2 covers "one" and "two".
    EXPECT_EQ(viaBest->packet, 1u);
    EXPECT_EQ(viaBest->third, 2u);

    // Disconnecting closes the session on each of its proxies.
    protocol->disconnect();
    EXPECT_TRUE(best.nextWhere([](const RelayPacket& p) { return p.isClose(); }));
    EXPECT_TRUE(second.nextWhere([](const RelayPacket& p) { return p.isClose(); }));
}

TEST_F(RelayTest, OneActiveProxyIsKeptWhileItStaysReady)
{
    VersionScope version(1099);
    g_proxy.setMaxActiveProxies(1);
    RelayStandIn used;
    // A poor priority on purpose: the proxy added later would win clearly if the session chose
    // again.
    g_proxy.addProxy("127.0.0.1", used.port(), 500);
    ASSERT_TRUE(used.waitForPings(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    RelayedProtocol relayed;
    ASSERT_TRUE(relayed.open(used));

    RelayStandIn better;
    g_proxy.addProxy("127.0.0.1", better.port(), 0);
    EXPECT_FALSE(better.nextWhere(isOpen, std::chrono::milliseconds(600)));
    // A short wait is enough, as a close would have come during the 600 ms above.
    EXPECT_FALSE(used.nextWhere([](const RelayPacket& p) { return p.isClose(); }, std::chrono::milliseconds(10)));
}

TEST_F(RelayTest, BadRelayDataIsDroppedOrEndsTheSession)
{
    VersionScope version(1099);
    RelayStandIn relay;
    g_proxy.addProxy("127.0.0.1", relay.port(), 0);
    RelayedProtocol relayed;
    ASSERT_TRUE(relayed.open(relay));
    auto& protocol = relayed.protocol;

    // A message length beyond the packet's body: dropped, the connection stays.
    relay.send(nettest::relayPacket(relayed.session, 1, 0, {0xFF, 0xFF, 1, 2, 3}));
    // A frame whose size field is cut off.
    relay.send(nettest::relayPacket(relayed.session, 1, 0, {0x00}));
    // Number 1 again: the two broken packets did not use it up, otherwise this one would be
    // dropped as old.
    relay.send(nettest::relayData(relayed.session, 1, 0, frameOf("fine")));
    ASSERT_TRUE(pollUntil([&] { return protocol->received.size() == 1; }));
    EXPECT_EQ(texts(*protocol).front(), "fine");
    EXPECT_EQ(relay.connections(), 1);

    // A packet number far beyond the reorder window ends the session.
    relay.send(nettest::relayData(relayed.session, 2 + relay::Limits{}.reorderWindow, 0, frameOf("far")));
    // The session expects 2 next, and the number just sent lies a whole window beyond that. It
    // cannot be held for later, so the session ends instead of waiting.
    ASSERT_TRUE(pollUntil([&] { return !protocol->errors.empty(); }));
    EXPECT_EQ(protocol->errors.front(), asio::error::no_buffer_space);
    EXPECT_EQ(protocol->received.size(), 1u);
}

TEST_F(RelayTest, UnacknowledgedOverflowEndsTheSession)
{
    VersionScope version(1099);
    // Set before the session exists. The second value lets three sent packets wait for an
    // acknowledgement, and the relay here sends none.
    relay::setLimits(relay::Limits{4096, 3});
    RelayStandIn relay;
    g_proxy.addProxy("127.0.0.1", relay.port(), 0);
    RelayedProtocol relayed;
    ASSERT_TRUE(relayed.open(relay));
    auto& protocol = relayed.protocol;
    for (int i = 0; i < 3; ++i)
        protocol->send(nettest::makeMessage({1}));
    // Exactly three are still allowed; the fourth below goes over the limit.
    ASSERT_FALSE(pollUntil([&] { return !protocol->errors.empty(); }, std::chrono::milliseconds(200)));
    protocol->send(nettest::makeMessage({1}));
    ASSERT_TRUE(pollUntil([&] { return !protocol->errors.empty(); }));
    EXPECT_EQ(protocol->errors.front(), asio::error::no_buffer_space);
}

TEST_F(RelayTest, EmptyOrOversizedMessageEndsTheSessionOnce)
{
    // 14 + n must fit 65,535: 65,521 is the largest message.
    for (size_t size : {size_t(0), size_t(65522), size_t(65521)}) {
        // The callback runs on the proxy thread. It stores the reason before it raises the
        // counter, so once the test sees a count above 0 the reason can be read.
        std::atomic<int> calls{0};
        std::error_code reason;
        auto session = std::make_shared<Session>(g_proxy.getIoService(), 7171, nullptr, [&](const std::error_code& e) {
            reason = e;
            ++calls;
        });
        session->send(std::make_shared<const relay::Bytes>(size, 1));
        // 14 + 65521 is exactly 65535, so this size must not end the session. The test ends it
        // itself, so that the checks below hold for all three sizes.
        if (size == 65521) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            EXPECT_EQ(calls, 0);
            session->terminate(asio::error::eof);
        }
        // Comes after the session has already been ended and must change nothing: the reason stays
        // end of file and the callback is not called again.
        session->terminate(asio::error::timed_out);
        ASSERT_TRUE(waitFor([&] { return calls > 0; })) << size;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(calls, 1) << size;
        EXPECT_EQ(reason, asio::error::eof) << size;
    }
}

TEST_F(RelayTest, HostChoosesTheTransportAndSilenceTimesOut)
{
    VersionScope version(1099);
    auto timings = shortTimings();
    // Shortened so that the time-out falls within the test; it has to be in place before the
    // session starts.
    timings.sessionIdleMs = 400;
    relay::setTimings(timings);

    // "0.0.0.0" goes through a session even with no proxy, which times out alone.
    auto relayed = std::make_shared<TestProtocol>();
    relayed->connect("0.0.0.0", 7171);
    EXPECT_EQ(relayed->connects, 1);
    ASSERT_TRUE(pollUntil([&] { return !relayed->errors.empty(); }));
    EXPECT_EQ(relayed->errors.front(), asio::error::timed_out);

    // "127.0.0.1" is a direct connection until a proxy is configured.
    nettest::GameServerStandIn server;
    server.serve([](nettest::Peer& peer) { peer.send(wire::frame(wire::toBytes("direct"), Plain)); peer.waitForClose(); });
    auto direct = std::make_shared<TestProtocol>();
    direct->connect("127.0.0.1", server.port());
    ASSERT_TRUE(pollUntil([&] { return direct->received.size() == 1; }));
    direct->disconnect();
    server.join();
    EXPECT_EQ(server.failure(), "");

    // The host that was reached directly a moment ago now goes through a session. No server is
    // needed on port 7172, since the number only travels in the open packet.
    RelayStandIn relay;
    g_proxy.addProxy("127.0.0.1", relay.port(), 0);
    RelayedProtocol viaProxy;
    ASSERT_TRUE(viaProxy.open(relay, "127.0.0.1", 7172));
    viaProxy.protocol->disconnect();
}

TEST_F(RelayTest, ExceptionOnTheProxyThreadIsLoggedAndTheThreadGoesOn)
{
    LogWatch log;
    std::atomic<bool> after{false};
    // An exception that ended the thread would keep the next handler from running, and the wait
    // for it would fail.
    asio::post(g_proxy.getIoService(), [] { throw std::runtime_error("relay handler broke"); });
    asio::post(g_proxy.getIoService(), [&] { after = true; });
    ASSERT_TRUE(waitFor([&] { return after.load(); }));
    EXPECT_TRUE(log.contains("relay handler broke"));
}

TEST_F(RelayTest, GameServerReachedThroughTwoRelays)
{
    VersionScope version(1099);
    nettest::RelayHub hub(2);
    g_proxy.addProxy("127.0.0.1", hub.relay(0).port(), 0);
    g_proxy.addProxy("127.0.0.1", hub.relay(1).port(), 10);

    nettest::GameServerStandIn server;
    // Filled on the server's thread and read only after join, so it needs no lock.
    std::vector<Bytes> fromClient;
    server.serve([&](nettest::Peer& peer) {
        fromClient.push_back(peer.readPayload(Plain));
        for (int i = 0; i < 50; ++i)
            peer.send(wire::frame(wire::toBytes("msg" + std::to_string(i)), Plain));
        // The client's messages travel through both relays. Reading "bye" here, and not a second
        // "hello", shows that the copies were merged before they reached the server.
        fromClient.push_back(peer.readPayload(Plain));
    });

    auto protocol = std::make_shared<TestProtocol>();
    protocol->onConnected = [](TestProtocol& p) { p.send(nettest::makeMessage(wire::toBytes("hello"))); };
    protocol->connect("proxy", server.port());
    // Each message may arrive by two ways and in mixed order; the loop below checks that the
    // parsers still see every number once and in sequence.
    ASSERT_TRUE(pollUntil([&] { return protocol->received.size() >= 50; }));
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(texts(*protocol)[i], "msg" + std::to_string(i));
    protocol->send(nettest::makeMessage(wire::toBytes("bye")));
    // The server finishes only after it has read "bye", so joining before the disconnect makes
    // sure the message was not cut off.
    server.join();
    EXPECT_EQ(server.failure(), "");
    ASSERT_EQ(fromClient.size(), 2u);
    EXPECT_EQ(fromClient[1], wire::toBytes("bye"));
    protocol->disconnect();
}

} // namespace
