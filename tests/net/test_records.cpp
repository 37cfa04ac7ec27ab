/*
 * Takes game sessions through a text file: messages become lines when recorded, and a replay hands
 * the received ones back to a protocol as if they came from the network. The fixture gives each
 * test its own PhysFS write directory, and the helpers reach the same folder through
 * std::filesystem, so a test can read what the recorder wrote or prepare what the player will
 * load. A recorder is flushed before its file is read. Replays run on timers, so tests wait with
 * pollUntil and take the reported error as the sign that a replay has ended.
 */
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <physfs.h>

#include <gtest/gtest.h>

#include "core/eventdispatcher.h"
#include "core/stdext/exception.h"
#include "gameserverstandin.h"
#include "net/packetplayer.h"
#include "net/packetrecorder.h"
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

// A write directory of its own; record files land in its "records" folder.
class Records : public ::testing::Test
{
protected:
    // The folder has to exist before PhysFS accepts it as write directory, and PhysFS has to be
    // initialised before that call. A failed assertion here keeps the test body from running.
    void SetUp() override
    {
        g_dispatcher.init(); // replays run their timers on it
        // Process id and test name keep test processes that run at the same time out of each
        // other's folders.
        m_dir = std::filesystem::temp_directory_path() / ("velmora-records-" + std::to_string(::getpid()) + "-" +
                                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an aborted run with the same process id may have left; a missing folder is
        // no error.
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir / "inner");
        ASSERT_TRUE(PHYSFS_init(nullptr));
        ASSERT_TRUE(PHYSFS_setWriteDir((m_dir / "inner").c_str()));
    }
    void TearDown() override
    {
        // PhysFS lets go of the write directory before the folder is deleted under it.
        PHYSFS_deinit();
        std::filesystem::remove_all(m_dir);
    }

    std::filesystem::path recordPath(const std::string& name) const { return m_dir / "inner" / "records" / name; }

    // A file that cannot be opened gives an empty list, so callers assert the size before they
    // index.
    std::vector<std::string> lines(const std::string& name) const
    {
        std::ifstream in(recordPath(name));
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    }

    // An ofstream does not create folders, so the parent is made first. The temporary stream
    // closes at the end of its statement, which puts the whole text on disk before a player opens
    // it.
    void writeRecord(const std::string& name, const std::string& text) const
    {
        std::filesystem::create_directories(recordPath(name).parent_path());
        std::ofstream(recordPath(name)) << text;
    }

    std::filesystem::path m_dir;
};

::testing::AssertionResult isLine(const std::string& line, char direction, const std::string& hex)
{
    // direction, blank, decimal milliseconds, blank, hex
    const size_t timeEnd = line.find(' ', 2);
    // For "> 15 1e" the blank is found at 4, the first non-digit from 2 on is also 4, and the rest
    // from 5 is "1e". A sign or letter in the time makes the two positions differ, and timeEnd > 2
    // refuses an empty number. The size check comes first so that the indexing stays in range.
    const bool ok = line.size() > 2 && line[0] == direction && line[1] == ' ' && timeEnd != std::string::npos &&
                    timeEnd > 2 && line.find_first_not_of("0123456789", 2) == timeEnd && line.substr(timeEnd + 1) == hex;
    if (ok)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "line \"" << line << "\" is not " << direction << " <ms> " << hex;
}

TEST_F(Records, RecordsASessionWithoutTheWorldLineOrTheLoginPacket)
{
    VersionScope version(1200);
    GameServerStandIn server;
    const wire::Format format{false, wire::Word::Sequence, false, {}};
    // The reads follow the order in which the client writes. The answers go out only after the
    // last read, so both sent lines must stand before the received ones in the file.
    server.serve([&](Peer& peer) {
        peer.readLine();
        peer.readFrame(format); // login
        peer.readFrame(format);
        // A raw message has no frame around it, so exactly its two bytes are read.
        peer.readExactly(2);    // raw
        wire::DeflateStream stream;
        peer.send(wire::frame(wire::deflateWhole({0x01, 0x02}), format, 0, true));
        peer.send(wire::frame({0xAB}, format, 1));
        // Keeps the socket open until the client has both messages and disconnects by itself.
        peer.waitForClose();
    });

    auto protocol = std::make_shared<TestProtocol>();
    // Set before connecting, because onConnected already sends messages that the recorder has to
    // see.
    protocol->setRecorder(std::make_shared<PacketRecorder>("session.rec"));
    protocol->onConnected = [](TestProtocol& p) {
        // This payload must not turn up in the file; the checks below expect the line for 1e
        // first.
        p.send(nettest::makeMessage({0x0A, 's', 'e', 'c', 'r', 'e', 't'}));
        p.send(nettest::makeMessage({0x1E}));
        p.send(nettest::makeMessage({0x33, 0x44}), true);
    };
    protocol->connect("127.0.0.1", server.port());
    ASSERT_TRUE(pollUntil([&] { return protocol->received.size() == 2; }));
    // Lines may still be buffered, and the file is read while the recorder is alive.
    protocol->getRecorder()->flush();
    protocol->disconnect();
    server.join();
    EXPECT_EQ(server.failure(), "");

    const auto recorded = lines("session.rec");
    // Three messages sent less the login, plus two received.
    ASSERT_EQ(recorded.size(), 4u);
    EXPECT_TRUE(isLine(recorded[0], '>', "1e"));
    EXPECT_TRUE(isLine(recorded[1], '>', "3344"));
    // Received messages are written decoded: exactly what the parsers read.
    EXPECT_TRUE(isLine(recorded[2], '<', "0102"));
    EXPECT_TRUE(isLine(recorded[3], '<', "ab"));

    // Replaying the recording hands the parsers the same payloads.
    auto replay = std::make_shared<TestProtocol>();
    replay->playRecord(std::make_shared<PacketPlayer>("session.rec"));
    ASSERT_TRUE(pollUntil([&] { return !replay->errors.empty(); }));
    EXPECT_EQ(replay->received, protocol->received);
    // A finished replay looks to the protocol like a server that closed the connection.
    EXPECT_EQ(replay->errors[0], asio::error::eof);
}

TEST_F(Records, BlockFramedSessionReplaysWhatTheParsersSaw)
{
    // Before XTEA is on, a block-framed message keeps its padding count in front and
    // its zero bytes behind; the recording holds exactly that, so a replay matches.
    VersionScope version(1405);
    GameServerStandIn server;
    const wire::Format format{true, wire::Word::Sequence, false, {}};
    server.serve([&](Peer& peer) {
        peer.readLine();
        // Three payload bytes and the count byte make 4, so 4 zero bytes fill the block up to 8
        // and the count says 4.
        peer.send(wire::frame({0x0B, 0x0C, 0x0D}, format, 0));
        peer.send(wire::frame({0x0E}, format, 1));
        peer.waitForClose();
    });
    auto protocol = std::make_shared<TestProtocol>();
    protocol->setRecorder(std::make_shared<PacketRecorder>("block.rec"));
    protocol->connect("127.0.0.1", server.port());
    ASSERT_TRUE(pollUntil([&] { return protocol->received.size() == 2; }));
    protocol->getRecorder()->flush();
    protocol->disconnect();
    server.join();
    EXPECT_EQ(server.failure(), "");
    EXPECT_EQ(protocol->received[0], (Bytes{4, 0x0B, 0x0C, 0x0D, 0, 0, 0, 0}));

    auto replay = std::make_shared<TestProtocol>();
    replay->playRecord(std::make_shared<PacketPlayer>("block.rec"));
    ASSERT_TRUE(pollUntil([&] { return !replay->errors.empty(); }));
    EXPECT_EQ(replay->received, protocol->received);
}

TEST_F(Records, BelowWorldLineVersionTheFirstSentMessageIsNotWritten)
{
    VersionScope version(1100);
    auto recorder = std::make_shared<PacketRecorder>("old.rec");
    recorder->addOutputPacket(nettest::makeMessage({0x0A, 1, 2}));
    // Starts with the same byte as the message before it and is still written: the recorder leaves
    // out the first message by its position, not by its opcode.
    recorder->addOutputPacket(nettest::makeMessage({0x0A, 3}));
    recorder->addOutputPacket(nettest::makeMessage({0x1E}));
    recorder->flush();
    const auto recorded = lines("old.rec");
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_TRUE(isLine(recorded[0], '>', "0a03"));
    EXPECT_TRUE(isLine(recorded[1], '>', "1e"));
}

// The message of the exception the call throws, or "" when it throws none.
template<typename Call>
std::string thrownMessage(Call&& call)
{
    // Other exception types pass through and fail the test. The text is copied into the returned
    // string before the exception object is gone.
    try {
        call();
    } catch (const stdext::exception& e) {
        return e.what();
    }
    return "";
}

TEST_F(Records, NamesMustBePlainFileNames)
{
    for (const std::string name : {"../escape", "a/b", "..", "", "sub\\x", "x..y"}) {
        // The variable needs its name: "PacketRecorder(name);" would declare a new variable called
        // name instead of passing the string.
        EXPECT_NE(thrownMessage([&] { PacketRecorder recorder(name); }).find("invalid record file name"),
                  std::string::npos)
            << name;
        EXPECT_THROW(PacketPlayer player(name), stdext::exception) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(m_dir / "escape"));
    // No helper has made the records folder here, so the recorder creates it along with the file.
    EXPECT_TRUE(PacketRecorder("plain-name.rec").isOpen());
    EXPECT_TRUE(std::filesystem::exists(recordPath("plain-name.rec")));
}

TEST_F(Records, AFileThatCannotBeOpenedIsAnError)
{
    // The records folder cannot be made: a regular file holds its name.
    std::ofstream(m_dir / "inner" / "records") << "not a folder";
    const std::string message = thrownMessage([] { PacketRecorder recorder("blocked.rec"); });
    // The open fails because a part of the path is a regular file, and the message has to carry
    // that system reason together with the full path.
    EXPECT_EQ(message, "unable to open record file '" + recordPath("blocked.rec").string() + "': " +
                           std::strerror(ENOTDIR))
        << message;
}

TEST_F(Records, AFailedWriteStopsTheRecordingWithOneError)
{
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full to fail the writes";
    std::filesystem::create_directories(recordPath("full.rec").parent_path());
    // /dev/full can be opened but fails each write with ENOSPC. The link gives it the record's
    // name, so the failure comes from writing and not from opening.
    std::filesystem::create_symlink("/dev/full", recordPath("full.rec"));
    LogWatch log;
    PacketRecorder recorder("full.rec");
    ASSERT_TRUE(recorder.isOpen());
    recorder.addOutputPacket(nettest::makeMessage({0x1E})); // the first is not written
    recorder.addOutputPacket(nettest::makeMessage({0x1E}));
    // Forces out what is still buffered, so the write error has shown itself before the checks.
    recorder.flush();
    EXPECT_FALSE(recorder.isOpen());
    EXPECT_TRUE(log.contains("unable to write record file '" + recordPath("full.rec").string() +
                             "': " + std::strerror(ENOSPC) + "; recording stopped"));
    // Stopped: later messages are dropped without a second error.
    LogWatch later;
    recorder.addOutputPacket(nettest::makeMessage({0x1E}));
    recorder.flush();
    EXPECT_FALSE(later.contains("unable to write record file"));
}

TEST(PacketPlayerParsing, RecordsAndHexText)
{
    // Digits are taken in pairs from the left, so the odd one at the end stands alone: "ab" and
    // "c" give 0xab and 0x0c.
    EXPECT_EQ(PacketPlayer::parseHex("abc"), (std::vector<uint8_t>{0xab, 0x0c}));
    EXPECT_EQ(PacketPlayer::parseHex("00ff10"), (std::vector<uint8_t>{0x00, 0xff, 0x10}));
    // A pair counts up to its first bad digit: "zz" gives 0 and "1g" gives 1.
    EXPECT_EQ(PacketPlayer::parseHex("zz1g"), (std::vector<uint8_t>{0x00, 0x01}));
    EXPECT_TRUE(PacketPlayer::parseHex("").empty());

    // Only two of the six lines count: the sent line, the unknown mark, the doubled mark and the
    // line without hex text are skipped, while "zz" still makes a packet of one zero byte.
    std::istringstream in("< 250 0102\n> 10 ff\n? 5 aa\n<< 7 bb\n< 300 zz\n< 400");
    const auto packets = PacketPlayer::parseRecords(in);
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[0].first, 250);
    EXPECT_EQ(*packets[0].second, (std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(packets[1].first, 300);
    EXPECT_EQ(*packets[1].second, (std::vector<uint8_t>{0}));
}

TEST_F(Records, ReplayDeliversInFileOrderAfterTheirTimes)
{
    VersionScope version(1100);
    writeRecord("timed.rec", "< 40 01\n< 10 02\n> 20 99\n< 60 0304\n");
    auto player = std::make_shared<PacketPlayer>("timed.rec");
    EXPECT_EQ(player->pendingPackets(), 3u);
    std::vector<std::pair<int64_t, Bytes>> got;
    std::vector<std::error_code> ended;
    // Brings the clock up to date first; a stale start would make the measured delays too long and
    // hide an early delivery.
    g_clock.update();
    const int64_t start = g_clock.millis();
    player->start([&](const PacketPlayer::Packet& p) { got.emplace_back(g_clock.millis() - start, *p); },
                  [&](const std::error_code& e) { ended.push_back(e); });
    ASSERT_TRUE(pollUntil([&] { return !ended.empty(); }));
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].second, (Bytes{1}));
    EXPECT_EQ(got[1].second, (Bytes{2})); // earlier time behind a later one: right after it
    EXPECT_EQ(got[2].second, (Bytes{3, 4}));
    // One millisecond of slack for rounding to whole milliseconds. There is no upper bound, since
    // a busy machine may deliver late.
    EXPECT_GE(got[0].first, 39);
    EXPECT_GE(got[2].first, 59);
    // Comparing the whole list also proves that the end was reported once.
    EXPECT_EQ(ended, std::vector<std::error_code>{asio::error::eof});
    EXPECT_FALSE(player->isRunning());
}

TEST_F(Records, ExtremeTimesInARecordNeitherWrapNorHurry)
{
    VersionScope version(1100);
    // The first packet is due at once; the second one never within the test.
    writeRecord("extreme.rec", "< -9223372036854775808 01\n< 9223372036854775807 02\n");
    auto player = std::make_shared<PacketPlayer>("extreme.rec");
    ASSERT_EQ(player->pendingPackets(), 2u);
    std::vector<Bytes> got;
    bool ended = false;
    player->start([&](const PacketPlayer::Packet& p) { got.push_back(*p); }, [&](const std::error_code&) { ended = true; });
    ASSERT_TRUE(pollUntil([&] { return !got.empty(); }));
    // The result is ignored: this only gives a wrong second delivery or a wrong end 300 ms to
    // appear.
    pollUntil([&] { return got.size() > 1 || ended; }, std::chrono::milliseconds(300));
    EXPECT_EQ(got, std::vector<Bytes>{Bytes{1}});
    EXPECT_FALSE(ended);
    EXPECT_EQ(player->pendingPackets(), 1u);
    // The callbacks refer to locals of this test, so the replay is stopped before those go away.
    player->stop();
}

TEST_F(Records, LogoutDuringAReplayEndsItAndOtherSendsAreDropped)
{
    VersionScope version(1100);
    // The second packet is due after 100 seconds, so within the test only the logout can end the
    // replay.
    writeRecord("long.rec", "< 0 01\n< 100000 02\n");
    auto protocol = std::make_shared<TestProtocol>();
    protocol->playRecord(std::make_shared<PacketPlayer>("long.rec"));
    EXPECT_EQ(protocol->connects, 1);
    ASSERT_TRUE(pollUntil([&] { return protocol->received.size() == 1; }));
    protocol->send(nettest::makeMessage({0x64, 1}));
    // A few rounds of polling, so that an end wrongly caused by the first send would show.
    for (int i = 0; i < 3; ++i)
        Connection::poll();
    EXPECT_TRUE(protocol->errors.empty());
    protocol->send(nettest::makeMessage({Protocol::LogoutOpcode}));
    ASSERT_TRUE(pollUntil([&] { return !protocol->errors.empty(); }));
    EXPECT_EQ(protocol->errors[0], asio::error::eof);
    EXPECT_EQ(protocol->received.size(), 1u);
}

TEST_F(Records, ReplayWithoutReceivedLinesEndsAtOnce)
{
    VersionScope version(1100);
    // The only line is a sent one, which leaves nothing to deliver; the end must be reported all
    // the same.
    writeRecord("empty.rec", "> 0 0a\n");
    auto protocol = std::make_shared<TestProtocol>();
    protocol->playRecord(std::make_shared<PacketPlayer>("empty.rec"));
    ASSERT_TRUE(pollUntil([&] { return !protocol->errors.empty(); }));
    EXPECT_EQ(protocol->errors[0], asio::error::eof);
    EXPECT_TRUE(protocol->received.empty());
}

TEST_F(Records, ARecordFileThatCannotBeReadIsAnErrorNotAnEmptyReplay)
{
    writeRecord("present.rec", "< 0 01\n");
    std::filesystem::create_directories(recordPath("folder.rec"));
    struct Case
    {
        const char* name;
        const char* error;  // the message's start
        const char* reason; // and a part of the rest
    };
    const Case cases[] = {
        {"missing.rec", "unable to open record file '", "No such file or directory"},
        {"folder.rec", "unable to read record file '", ""}, // opens, but reading fails
    };
    for (const Case& c : cases) {
        try {
            PacketPlayer player(c.name);
            ADD_FAILURE() << c.name << " gave a player";
        } catch (const stdext::exception& e) {
            const std::string what = e.what();
            // A search backwards from position 0 can match only there, so this tests for a prefix.
            EXPECT_EQ(what.rfind(c.error, 0), 0u) << what;
            EXPECT_NE(what.find(recordPath(c.name).string()), std::string::npos) << what;
            EXPECT_NE(what.find(c.reason), std::string::npos) << what;
        }
    }
    EXPECT_EQ(PacketPlayer("present.rec").pendingPackets(), 1u);
}

TEST_F(Records, OversizedReplayedMessageEndsTheReplayWithAnError)
{
    VersionScope version(1100);
    // Two hex digits make a byte, so the middle message has 65530 bytes. The short ones around it
    // show that delivery works up to it and stops there.
    writeRecord("huge.rec", "< 0 01\n< 0 " + std::string(2 * 65530, 'a') + "\n< 0 02\n");
    LogWatch log;
    auto protocol = std::make_shared<TestProtocol>();
    protocol->playRecord(std::make_shared<PacketPlayer>("huge.rec"));
    ASSERT_TRUE(pollUntil([&] { return !protocol->errors.empty(); }));
    EXPECT_EQ(protocol->errors[0], asio::error::message_size);
    EXPECT_EQ(protocol->received, std::vector<Bytes>{Bytes{1}});
    EXPECT_TRUE(log.contains("replayed message too large"));
}

TEST_F(Records, DroppingThePlayerCancelsTheReplay)
{
    VersionScope version(1100);
    writeRecord("drop.rec", "< 0 01\n");
    bool called = false;
    {
        // The inner scope drops the test's player before anything is polled. Its packet is due at
        // 0 ms, so a timer that survived would fire in the wait below.
        auto player = std::make_shared<PacketPlayer>("drop.rec");
        player->start([&](const PacketPlayer::Packet&) { called = true; }, [&](const std::error_code&) { called = true; });
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(120);
    pollUntil([&] { return std::chrono::steady_clock::now() > end; });
    EXPECT_FALSE(called);
}

} // namespace
