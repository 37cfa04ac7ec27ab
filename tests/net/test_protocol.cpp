// The protocol against a game-server stand-in on 127.0.0.1 whose framing is written
// from the wire tables (wireformat.h), in both directions.
#include <gtest/gtest.h>

#include "../game/allocationcount.h"
#include "gameserverstandin.h"
#include "net/neterror.h"
#include "net/server.h"
#include "netfixtures.h"
#include "testprotocol.h"

namespace {

using nettest::GameServerStandIn;
using nettest::LogWatch;
using nettest::Peer;
using nettest::pollUntil;
using nettest::TestProtocol;
using nettest::VersionScope;
using wire::Bytes;

const wire::Key TestKey{0x01234567, 0x89abcdef, 0xfedcba98, 0x76543210};

// The callback is stored before connect() so that it is in place when the connection completes.
// The caller has to keep the returned pointer, because the connect and error callbacks hold the
// protocol weakly.
std::shared_ptr<TestProtocol> connectTo(GameServerStandIn& server, std::function<void(TestProtocol&)> onConnected = {})
{
    auto protocol = std::make_shared<TestProtocol>();
    protocol->onConnected = std::move(onConnected);
    protocol->connect("127.0.0.1", server.port());
    return protocol;
}

// Call this after the client has disconnected: most server scripts end in waitForClose(), and the
// join waits for them. Joining first also makes failure() and the locals a script has written
// ready to be read.
void expectServerOk(GameServerStandIn& server)
{
    server.join();
    EXPECT_EQ(server.failure(), "");
}

TEST(ProtocolExchange, ClassicFramingWithXteaAndChecksum)
{
    VersionScope version(1099);
    GameServerStandIn server;
    // The fields are, in order, block framing, the kind of word behind the size, XTEA on or off,
    // and the key.
    const wire::Format format{false, wire::Word::Checksum, true, TestKey};
    Bytes wireFrame;
    Bytes secondPayload;
    server.serve([&](Peer& peer) {
        wireFrame = peer.readFrame(format);
        secondPayload = peer.readPayload(format);
        peer.send(wire::frame(wire::toBytes("hello world"), format));
        peer.send(wire::frame(Bytes(3000, 0x5A), format));
        peer.waitForClose();
    });

    // The options come before the sends, because they decide how a message is framed.
    auto protocol = connectTo(server, [](TestProtocol& p) {
        p.setXteaKey(TestKey[0], TestKey[1], TestKey[2], TestKey[3]);
        p.enableXteaEncryption();
        p.enableChecksum();
        p.send(nettest::makeMessage({1, 2, 3, 4, 5}));
        p.send(nettest::makeMessage(Bytes(1000, 7)));
    });
    ASSERT_TRUE(pollUntil([&] { return protocol->received.size() == 2; }));
    EXPECT_EQ(protocol->received[0], wire::toBytes("hello world"));
    EXPECT_EQ(protocol->received[1], Bytes(3000, 0x5A));
    protocol->disconnect();
    expectServerOk(server);

    // 2 + 4 + 8 bytes: size 12; the encrypted part holds the length 5, the body, one zero.
    ASSERT_EQ(wireFrame.size(), 14u);
    // The size is little endian and leaves out its own two bytes: 4 for the checksum plus 8
    // encrypted make 12.
    EXPECT_EQ(wireFrame[0] | wireFrame[1] << 8, 12);
    const auto unframed = wire::unframe(wireFrame, format);
    ASSERT_TRUE(unframed);
    EXPECT_TRUE(unframed->checksumOk);
    EXPECT_EQ(unframed->payload, (Bytes{1, 2, 3, 4, 5}));
    // Six bytes are skipped, two of size and four of checksum, which leaves a single 8-byte XTEA
    // block.
    Bytes inner(wireFrame.begin() + 6, wireFrame.end());
    wire::xteaDecrypt(inner, 0, TestKey);
    // The length takes 2 bytes and the body 5, so one byte of padding fills the block of 8.
    EXPECT_EQ(inner, (Bytes{5, 0, 1, 2, 3, 4, 5, 0}));
    EXPECT_EQ(secondPayload, Bytes(1000, 7));
    EXPECT_TRUE(protocol->errors.empty());
}

TEST(ProtocolExchange, PlainClassicFramingBothWays)
{
    VersionScope version(860);
    GameServerStandIn server;
    const wire::Format format{};
    Bytes frame;
    server.serve([&](Peer& peer) {
        frame = peer.readFrame(format);
        peer.send(wire::frame({9, 8, 7}, format));
        peer.waitForClose();
    });
    auto protocol = connectTo(server, [](TestProtocol& p) { p.send(nettest::makeMessage({0xAA, 0xBB})); });
    ASSERT_TRUE(pollUntil([&] { return protocol->received.size() == 1; }));
    EXPECT_EQ(protocol->received[0], (Bytes{9, 8, 7}));
    protocol->disconnect();
    expectServerOk(server);
    // With no word and no encryption the frame is just the size, 2, and the body.
    EXPECT_EQ(frame, (Bytes{2, 0, 0xAA, 0xBB}));
}

TEST(ProtocolExchange, BlockFramingWithXteaAndSequenceAndWholeStreamCompression)
{
    VersionScope version(1405, "Velmora");
    GameServerStandIn server;
    const wire::Format format{true, wire::Word::Sequence, true, TestKey};
    std::string line;
    Bytes seven, eight;
    server.serve([&](Peer& peer) {
        // The world name goes out as plain text ahead of the first frame. It has to be read off
        // first, or its letters would be taken for a frame size.
        line = peer.readLine();
        seven = peer.readFrame(format);
        eight = peer.readFrame(format);
        const Bytes first(5000, 'a');
        Bytes second;
        // The bytes step by 7 modulo 256, so lost or shifted data shows. The last one is 19999 * 7
        // = 139993, which is 217 modulo 256.
        for (int i = 0; i < 20000; ++i)
            second.push_back(static_cast<uint8_t>(i * 7));
        // The last two arguments are the sequence number and the compressed flag. Both compressed
        // frames carry a complete deflate stream, so the client has to start afresh for the
        // second, and the plain frame between them shows that the flag counts per frame.
        peer.send(wire::frame(wire::deflateWhole(first), format, 0, true));
        peer.send(wire::frame({1, 2, 3}, format, 1, false));
        peer.send(wire::frame(wire::deflateWhole(second), format, 2, true));
        peer.waitForClose();
    });

    auto protocol = connectTo(server, [](TestProtocol& p) {
        p.setXteaKey(TestKey[0], TestKey[1], TestKey[2], TestKey[3]);
        p.enableXteaEncryption();
        p.send(nettest::makeMessage({1, 2, 3, 4, 5, 6, 7}));
        p.send(nettest::makeMessage({1, 2, 3, 4, 5, 6, 7, 8}));
    });
    ASSERT_TRUE(pollUntil([&] { return protocol->received.size() == 3; }));
    EXPECT_EQ(protocol->received[0], Bytes(5000, 'a'));
    EXPECT_EQ(protocol->received[1], (Bytes{1, 2, 3}));
    ASSERT_EQ(protocol->received[2].size(), 20000u);
    EXPECT_EQ(protocol->received[2][19999], static_cast<uint8_t>(19999 * 7));
    // The callback did not ask for sequence numbers; connecting at this version switched them on.
    EXPECT_TRUE(protocol->isSequencedPackets());
    protocol->disconnect();
    expectServerOk(server);

    EXPECT_EQ(line, "Velmora\n");
    // Body of 7: padding count 0, one block, 14 bytes on the wire, sequence 0.
    ASSERT_EQ(seven.size(), 14u);
    // Here the size counts 8-byte blocks and leaves out the size field and the word: 2 + 4 + 1 * 8
    // = 14 bytes.
    EXPECT_EQ(seven[0] | seven[1] << 8, 1);
    auto unframed = wire::unframe(seven, format);
    ASSERT_TRUE(unframed);
    EXPECT_EQ(unframed->word, 0u);
    EXPECT_EQ(unframed->payload, (Bytes{1, 2, 3, 4, 5, 6, 7}));
    // Body of 8: seven zero bytes, two blocks, sequence 1.
    ASSERT_EQ(eight.size(), 22u);
    // The padding count byte and the body of 8 make 9 bytes, which seven zeros bring to 16, or two
    // blocks: 2 + 4 + 2 * 8 = 22.
    EXPECT_EQ(eight[0] | eight[1] << 8, 2);
    unframed = wire::unframe(eight, format);
    ASSERT_TRUE(unframed);
    EXPECT_EQ(unframed->word, 1u);
    EXPECT_EQ(unframed->payload, (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(ProtocolExchange, SyncFlushStreamWithAndWithoutItsTail)
{
    // From 1200 the world-name line switches sequence numbers on; classic framing,
    // no XTEA: the payload starts right behind the sequence word.
    VersionScope version(1200);
    GameServerStandIn server;
    const wire::Format format{false, wire::Word::Sequence, false, {}};
    server.serve([&](Peer& peer) {
        peer.readLine();
        // One stream runs through all three frames, so later data may refer back to earlier text.
        // The client must keep its inflate state from frame to frame.
        wire::DeflateStream stream;
        peer.send(wire::frame(stream.next(wire::toBytes("first message, first message")), format, 0, true));
        // Cutting the tail shortens just this copy. The server's stream has already moved on as if
        // the four bytes had been sent, so the third frame inflates properly only if the client
        // has put them back.
        Bytes second = stream.next(wire::toBytes("second message, first message"));
        second.resize(second.size() - 4); // without 00 00 FF FF: the client appends it
        peer.send(wire::frame(second, format, 1, true));
        peer.send(wire::frame(stream.next(Bytes(40000, 'z')), format, 2, true));
        peer.waitForClose();
    });
    auto protocol = connectTo(server);
    ASSERT_TRUE(pollUntil([&] { return protocol->received.size() == 3; }));
    EXPECT_EQ(protocol->received[0], wire::toBytes("first message, first message"));
    EXPECT_EQ(protocol->received[1], wire::toBytes("second message, first message"));
    EXPECT_EQ(protocol->received[2], Bytes(40000, 'z'));
    protocol->disconnect();
    expectServerOk(server);
}

TEST(ProtocolExchange, ChecksumWithSequenceSendsTheSequenceAndChecksNothing)
{
    VersionScope version(1100);
    GameServerStandIn server;
    const wire::Format sequenced{false, wire::Word::Sequence, false, {}};
    Bytes frame;
    server.serve([&](Peer& peer) {
        frame = peer.readFrame(sequenced);
        // Word is no checksum of the body: still accepted with sequence numbers on.
        peer.send(wire::frame({4, 5, 6}, sequenced, 77));
        peer.waitForClose();
    });
    // Both options are on at once here, and the sequence number takes the place of the checksum in
    // the word.
    auto protocol = connectTo(server, [](TestProtocol& p) {
        p.enableChecksum();
        p.enabledSequencedPackets();
        p.send(nettest::makeMessage({1}));
    });
    ASSERT_TRUE(pollUntil([&] { return protocol->received.size() == 1; }));
    // The word 77 is neither the body's checksum nor the 0 that a first frame would carry, yet the
    // message is delivered.
    EXPECT_EQ(protocol->received[0], (Bytes{4, 5, 6}));
    protocol->disconnect();
    expectServerOk(server);
    // Size 5 is the word of 4 and the body of 1. The Adler-32 of the single byte 1 would be
    // 0x00020002, so the four zeros are the first sequence number.
    EXPECT_EQ(frame, (Bytes{5, 0, 0, 0, 0, 0, 1}));
}

TEST(ProtocolExchange, RawSendWritesExactlyTheBytes)
{
    VersionScope version(1100);
    GameServerStandIn server;
    Bytes got;
    server.serve([&](Peer& peer) {
        got = peer.readExactly(3);
        peer.waitForClose();
    });
    auto protocol = connectTo(server, [](TestProtocol& p) {
        // The checksum is on to show that a raw send, the true below, passes it by: neither a size
        // nor a word goes out in front of "abc".
        p.enableChecksum();
        p.send(nettest::makeMessage({'a', 'b', 'c'}), true);
    });
    // The peer sends nothing back to wait for, so the test polls until the connect, whose callback
    // makes the send, has been counted.
    ASSERT_TRUE(pollUntil([&] { return server.done() || protocol->connects == 1; }));
    protocol->disconnect();
    expectServerOk(server);
    EXPECT_EQ(got, wire::toBytes("abc"));
}

// A frame the client must refuse: logged, dropped, and nothing more is read.
struct BadFrameCase
{
    // Also becomes part of the test's name, once the generator at the end of the suite has
    // replaced the spaces.
    const char* name;
    // Picks the framing the client uses and, from 1200, whether it sends the world-name line
    // first.
    uint16_t version;
    // What the client is set up to expect. The good frame sent after the bad one is built with it
    // as well.
    wire::Format clientFormat;
    std::function<Bytes()> frame;
    // Text the log must contain. Some cases give just the beginning, since details of the failure
    // may follow it.
    const char* log;
};

class ProtocolBadFrames : public ::testing::TestWithParam<BadFrameCase>
{
};

TEST_P(ProtocolBadFrames, AreLoggedAndStopTheReading)
{
    const auto& c = GetParam();
    VersionScope version(c.version);
    // The watch starts before the client connects so that it cannot miss the message.
    LogWatch log;
    GameServerStandIn server;
    server.serve([&](Peer& peer) {
        // The client's line is taken off the stream before anything is sent, as in the other tests
        // from 1200 on.
        if (c.version >= 1200)
            peer.readLine();
        peer.send(c.frame());
        // A good frame behind it is never read.
        peer.send(wire::frame({1}, c.clientFormat));
        peer.waitForClose();
    });
    auto protocol = connectTo(server, [&](TestProtocol& p) {
        p.setXteaKey(TestKey[0], TestKey[1], TestKey[2], TestKey[3]);
        // Sequence numbers need no switch here: the cases that use them run at 1200 and 1405,
        // where connecting turns them on.
        if (c.clientFormat.xtea)
            p.enableXteaEncryption();
        if (c.clientFormat.word == wire::Word::Checksum)
            p.enableChecksum();
    });
    // The log entry shows that the bad frame has been handled. Without this wait, the empty lists
    // below would prove nothing.
    ASSERT_TRUE(pollUntil([&] { return log.contains(c.log); })) << c.name;
    // Drain whatever else is ready: still nothing reaches onRecv.
    for (int i = 0; i < 20; ++i)
        Connection::poll();
    EXPECT_TRUE(protocol->received.empty()) << c.name;
    EXPECT_TRUE(protocol->errors.empty()) << c.name;
    // A refused frame neither closes the connection nor reports an error; the reading just stops.
    EXPECT_TRUE(protocol->isConnected()) << c.name;
    protocol->disconnect();
    expectServerOk(server);
}

// Layouts shared by the cases below. The key stays empty where XTEA is off.
const wire::Format ClassicChecksum{false, wire::Word::Checksum, false, {}};
const wire::Format ClassicXteaChecksum{false, wire::Word::Checksum, true, TestKey};
const wire::Format ClassicSequence{false, wire::Word::Sequence, false, {}};
const wire::Format BlockXteaSequence{true, wire::Word::Sequence, true, TestKey};

// Sizes are little endian. In block framing, {0x00, 0x20} means 0x2000 = 8192 blocks, and 8192 * 8
// plus the word's 4 bytes gives the 65540 in the log. The body of {2, 0, 9, 9} has 2 bytes where
// the word needs 4, so reading the word already runs off the end.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProtocolBadFrames,
    ::testing::Values(
        BadFrameCase{"bad checksum", 1100, ClassicChecksum,
                     [] {
                         Bytes f = wire::frame({1, 2, 3}, ClassicChecksum);
                         // Byte 2 is the first one of the checksum, behind the size. Flipping its
                         // bits leaves size and body intact.
                         f[2] ^= 0xFF;
                         return f;
                     },
                     "got a network message with invalid checksum, header: "},
        BadFrameCase{"zero size", 1100, ClassicChecksum, [] { return Bytes{0, 0}; }, "invalid packet size = 0"},
        BadFrameCase{"size beyond the buffer", 1100, ClassicChecksum, [] { return Bytes{0xFF, 0xFF}; },
                     "invalid packet size = 65535"},
        BadFrameCase{"block count too large", 1405, BlockXteaSequence, [] { return Bytes{0x00, 0x20}; },
                     "invalid packet size = 65540"},
        BadFrameCase{"body shorter than the word", 1100, ClassicChecksum, [] { return Bytes{2, 0, 9, 9}; },
                     "InputMessage eof reached"},
        BadFrameCase{"encrypted part not whole blocks", 1100, ClassicXteaChecksum,
                     [] {
                         // Length and body take 5 bytes, padded to 8, so the frame has 14. Without
                         // the last byte, 7 encrypted bytes remain, which is no whole block.
                         Bytes f = wire::frame({1, 2, 3}, ClassicXteaChecksum);
                         f.pop_back();
                         // The size drops to 13 - 2 = 11. Left at 12, it would make the client
                         // wait for a byte of the next frame.
                         f[0] = static_cast<uint8_t>(f.size() - 2);
                         Bytes inner(f.begin() + 6, f.end());
                         // The checksum covers the encrypted bytes and is worked out again for the
                         // 7 left. Otherwise the frame would be refused for its checksum before
                         // the block length mattered.
                         const uint32_t sum = wire::adler32(inner);
                         for (int i = 0; i < 4; ++i)
                             f[2 + i] = static_cast<uint8_t>(sum >> (8 * i));
                         return f;
                     },
                     "invalid encrypted network message"},
        BadFrameCase{"wrong key", 1100, ClassicXteaChecksum,
                     [] {
                         // The checksum is taken over the encrypted bytes, so it still matches
                         // under a foreign key. What gives the frame away is the decrypted
                         // content.
                         wire::Format other = ClassicXteaChecksum;
                         other.key = {1, 2, 3, 4};
                         return wire::frame(Bytes(3, 1), other);
                     },
                     "invalid decrypted network message"},
        BadFrameCase{"compressed garbage", 1200, ClassicSequence,
                     [] { return wire::frame({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x13}, ClassicSequence, 0, true); },
                     "failed to decompress message - "},
        BadFrameCase{"inflates past the buffer", 1200, ClassicSequence,
                     [] { return wire::frame(wire::deflateWhole(Bytes(70000, 0)), ClassicSequence, 0, true); },
                     "invalid decompressed message size"},
        BadFrameCase{"inflates to nothing", 1200, ClassicSequence,
                     [] { return wire::frame(wire::deflateWhole({}), ClassicSequence, 0, true); },
                     "invalid decompressed message size 0"}),
    [](const ::testing::TestParamInfo<BadFrameCase>& info) {
        // GoogleTest accepts letters, digits and underscores in these names, so "bad checksum"
        // becomes "bad_checksum". Names must stay distinct after the replacement.
        std::string name = info.param.name;
        // The cast matters because std::isalnum is undefined for negative char values.
        for (auto& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

TEST(ProtocolExchange, WholeBufferFrameInflatesExactlyToTheRoomLeft)
{
    // 65536 − 8 bytes fit behind the payload start; the inflated message fills them.
    VersionScope version(1200);
    GameServerStandIn server;
    const wire::Format format = ClassicSequence;
    server.serve([&](Peer& peer) {
        peer.readLine();
        // A run of one value deflates to very little, so the frame itself is far from the size
        // limit and the test is about the inflated size.
        peer.send(wire::frame(wire::deflateWhole(Bytes(65528, 3)), format, 0, true));
        peer.waitForClose();
    });
    auto protocol = connectTo(server);
    ASSERT_TRUE(pollUntil([&] { return protocol->received.size() == 1; }));
    EXPECT_EQ(protocol->received[0], Bytes(65528, 3));
    protocol->disconnect();
    expectServerOk(server);
}

TEST(ProtocolExchange, PeerThatClosesReportsEndOfFile)
{
    VersionScope version(1100);
    GameServerStandIn server;
    server.serve([](Peer& peer) { peer.close(); });
    auto protocol = connectTo(server);
    ASSERT_TRUE(pollUntil([&] { return !protocol->errors.empty(); }));
    EXPECT_EQ(protocol->errors[0], asio::error::eof);
    // Asio's own number for end of file comes through unchanged, unlike the socket errors below,
    // which are reported with their Windows numbers.
    EXPECT_EQ(net::errorValue(protocol->errors[0]), 2);
    EXPECT_FALSE(protocol->isConnected());
    expectServerOk(server);
}

TEST(ProtocolExchange, StalledPeerTimesOutWithTheWindowsTimeOutNumber)
{
    VersionScope version(1100);
    // Shortens the time-out for this test, and is set before connecting so that the reads run
    // under it.
    nettest::TimeoutScope timeout(std::chrono::milliseconds(300));
    GameServerStandIn server;
    bool closedByClient = false;
    server.serve([&](Peer& peer) {
        // The connection stays open after these bytes, so the client cannot see an end of file and
        // has to give up by itself.
        peer.send({100, 0, 1, 2, 3}); // a frame of 100 bytes that never completes
        closedByClient = peer.waitForClose();
    });
    auto protocol = connectTo(server);
    ASSERT_TRUE(pollUntil([&] { return !protocol->errors.empty(); }));
    EXPECT_EQ(protocol->errors[0], asio::error::timed_out);
    EXPECT_EQ(net::errorValue(protocol->errors[0]), 10060);
    EXPECT_EQ(protocol->errors.size(), 1u);
    EXPECT_FALSE(protocol->isConnected());
    expectServerOk(server);
    // Checked after expectServerOk() because the server's script sets the flag, and it has
    // finished once joined.
    EXPECT_TRUE(closedByClient);
}

TEST(ProtocolExchange, RefusedConnectionIsReportedOnce)
{
    VersionScope version(1100);
    uint16_t port;
    {
        // Leaving the block destroys the listener, so nothing is listening on the port when the
        // client tries it.
        GameServerStandIn closed; // takes a free port, then gives it back
        port = closed.port();
    }
    auto protocol = std::make_shared<TestProtocol>();
    protocol->connect("127.0.0.1", port);
    // connect() returns before the outcome is known; the refusal arrives through the polls that
    // follow.
    EXPECT_TRUE(protocol->isConnecting());
    ASSERT_TRUE(pollUntil([&] { return !protocol->errors.empty(); }));
    EXPECT_EQ(net::errorValue(protocol->errors[0]), 10061);
    EXPECT_EQ(protocol->connects, 0);
    EXPECT_FALSE(protocol->isConnecting());
    // These polls give a second report the chance to show up before the errors are counted.
    for (int i = 0; i < 5; ++i)
        Connection::poll();
    EXPECT_EQ(protocol->errors.size(), 1u);
}

TEST(ProtocolExchange, DisconnectWhileConnectingSuppressesOnConnect)
{
    VersionScope version(1100);
    GameServerStandIn listening; // accepts in the kernel's backlog, serves nothing
    auto protocol = std::make_shared<TestProtocol>();
    protocol->connect("127.0.0.1", listening.port());
    // A weak pointer lets the test see the connection go without keeping it alive.
    std::weak_ptr<Connection> connection = protocol->getConnection();
    // No poll has run since connect(), so the connect cannot have been reported yet.
    protocol->disconnect();
    // The connection lives until its cancelled work has completed.
    ASSERT_TRUE(pollUntil([&] { return connection.expired(); }));
    EXPECT_EQ(protocol->connects, 0);
    EXPECT_TRUE(protocol->errors.empty());

    // A later connect of the same protocol reports onConnect again.
    GameServerStandIn server;
    server.serve([](Peer& peer) { peer.waitForClose(); });
    protocol->connect("127.0.0.1", server.port());
    ASSERT_TRUE(pollUntil([&] { return protocol->connects == 1; }));
    protocol->disconnect();
    expectServerOk(server);
}

TEST(ProtocolExchange, DroppedProtocolIsNotKeptByItsConnection)
{
    VersionScope version(1100);
    GameServerStandIn listening;
    std::weak_ptr<TestProtocol> weak;
    std::weak_ptr<Connection> connection;
    {
        auto protocol = std::make_shared<TestProtocol>();
        protocol->connect("127.0.0.1", listening.port());
        weak = protocol;
        connection = protocol->getConnection();
    }
    // The connect and error callbacks hold the protocol weakly.
    EXPECT_TRUE(weak.expired());
    ASSERT_TRUE(pollUntil([&] { return connection.expired(); }));
}

} // namespace

namespace {

// Two protocols talking to each other: one connected, one wrapping a connection that
// a Server accepted (as a script does with setConnection).
TEST(ProtocolExchange, AcceptedConnectionWrappedInAProtocolEchoes)
{
    VersionScope version(1100);
    // Port 0 lets the system choose a free port, which getPort() then tells the client.
    auto server = Server::create(0);
    ASSERT_TRUE(server);
    auto serverSide = std::make_shared<TestProtocol>();
    server->setAcceptCallback([&](const ConnectionPtr& connection, const std::string&, int) {
        // The connection arrives already open, so the callback starts the first read itself, as
        // CountingProtocol does in onConnect().
        serverSide->setConnection(connection);
        serverSide->recv();
    });
    server->acceptNext();

    auto client = std::make_shared<TestProtocol>();
    // Both sides get the same key and options before the connection exists, so the first frame
    // already matches.
    for (auto* side : {serverSide.get(), client.get()}) {
        side->setXteaKey(1, 2, 3, 4);
        side->enableXteaEncryption();
        side->enableChecksum();
    }
    client->connect("127.0.0.1", server->getPort());
    // The two ends finish separately: the client may count its connect before the accept callback
    // has handed serverSide a connection.
    ASSERT_TRUE(pollUntil([&] { return client->connects == 1 && serverSide->getConnection(); }));

    constexpr size_t Messages = 300;
    size_t echoed = 0;
    for (size_t i = 0; i < Messages; ++i) {
        // Bodies run from 1 to 50 bytes and start over, so every amount of padding to 8 bytes
        // occurs. The fill value wraps after 255.
        client->send(nettest::makeMessage(Bytes(1 + i % 50, static_cast<uint8_t>(i))));
        ASSERT_TRUE(pollUntil([&] { return serverSide->received.size() > echoed; })) << i;
        // The index is the message that has just arrived. Counting up here makes the next wait
        // expect one more echo at the client.
        serverSide->send(nettest::makeMessage(serverSide->received[echoed++]));
        ASSERT_TRUE(pollUntil([&] { return client->received.size() == echoed; })) << i;
    }
    EXPECT_EQ(client->received, serverSide->received);
    client->disconnect();
    serverSide->disconnect();
}

} // namespace

namespace {

class ThrowingProtocol : public TestProtocol
{
protected:
    // Throws on the first message, out of the code that delivers it.
    void onRecv(const InputMessagePtr&) override { throw std::runtime_error("receiver failed"); }
};

TEST(ProtocolExchange, AnExceptionFromAReceiverDoesNotLeaveThePoll)
{
    VersionScope version(1100);
    GameServerStandIn server;
    server.serve([](Peer& peer) {
        peer.send(wire::frame({1}, wire::Format{}));
        peer.waitForClose();
    });
    auto protocol = std::make_shared<ThrowingProtocol>();
    protocol->connect("127.0.0.1", server.port());
    LogWatch log;
    // The handlers run inside these polls, so an exception that got past them would surface here.
    ASSERT_NO_THROW(ASSERT_TRUE(pollUntil([&] { return log.contains("receiver failed"); })));
    EXPECT_TRUE(log.contains("unhandled exception in network handler: receiver failed"));
    protocol->disconnect();
    server.join();
    EXPECT_EQ(server.failure(), "");
}

} // namespace

namespace {

// Counts its messages and reads on, allocating nothing of its own: what the counted
// stretch allocates is the receive path's.
class CountingProtocol : public Protocol
{
public:
    int messages = 0;
    uint64_t allocationsAtFirst = 0;
    uint64_t allocationsAtLast = 0;
    // The first 20 messages may allocate while buffers and handlers are being set up.
    static constexpr int First = 20;
    static constexpr int Last = 220;

protected:
    void onConnect() override
    {
        setXteaKey(TestKey[0], TestKey[1], TestKey[2], TestKey[3]);
        enableXteaEncryption();
        enableChecksum();
        recv();
    }
    void onRecv(const InputMessagePtr&) override
    {
        ++messages;
        if (messages == First)
            allocationsAtFirst = testalloc::threadCount();
        if (messages == Last)
            allocationsAtLast = testalloc::threadCount();
        // Asks for the next message. This goes on past Last, so a read is still pending when the
        // test lets go of its pointer.
        recv();
    }
};

TEST(ProtocolExchange, ReceivingFrameAfterFrameAllocatesNothing)
{
    // Without counting, both snapshots would be equal and the test would pass without proving
    // anything.
    if (!testalloc::counting())
        GTEST_SKIP() << "allocations are not counted in this build";
    // A game server sends a few hundred messages a second: each frame's header and
    // body reads, their receivers and their time-outs reuse what the first frames set
    // up. Frames of different sizes, some arriving together and some one by one.
    VersionScope version(1099);
    GameServerStandIn server;
    const wire::Format format{false, wire::Word::Checksum, true, TestKey};
    server.serve([&](Peer& peer) {
        for (int i = 0; i < CountingProtocol::Last + 20; ++i) {
            // Sizes range up to 900 and keep growing after the warm-up: the largest of the first
            // 20 is 1 + 19 * 37 = 704, while i = 24 gives 889. Memory fitted to the sizes seen so
            // far would therefore show up as an allocation.
            peer.send(wire::frame(Bytes(1 + (i * 37) % 900, static_cast<uint8_t>(i)), format));
            if (i % 3 == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        peer.waitForClose();
    });
    auto protocol = std::make_shared<CountingProtocol>();
    protocol->connect("127.0.0.1", server.port());
    ASSERT_TRUE(pollUntil([&] { return protocol->messages == CountingProtocol::Last + 20; }));
    EXPECT_EQ(protocol->allocationsAtLast - protocol->allocationsAtFirst, 0u);

    // The pending read still keeps a protocol its owner let go of.
    std::weak_ptr<Protocol> weak = protocol;
    protocol.reset();
    EXPECT_FALSE(weak.expired());
    // lock() holds the protocol during the call. Disconnecting cancels the read that kept it
    // alive, and the polls below let that read finish and release it.
    weak.lock()->disconnect();
    EXPECT_TRUE(pollUntil([&] { return weak.expired(); }));
    expectServerOk(server);
}

} // namespace
