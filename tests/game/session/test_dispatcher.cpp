// The server-message dispatcher: the opcode table, unread opcodes, the script
// hook, game start, statistics and the failure path with "packet.log".
#include <filesystem>

#include <physfs.h>

#include "core/stats.h"
#include "game/session/game.h"
#include "game/session/opcodetable.h"
#include "game/session/packetlog.h"
#include "game/session/parserharness.h"
#include "support/tempdir.h"

using namespace parsertest;

namespace {

class Dispatcher : public ParserTest
{
protected:
    void setHook(const std::string& body)
    {
        g_lua.pushObject(protocol());
        g_lua.setGlobal("protocol");
        ASSERT_EQ(run("function protocol:onOpcode(opcode, msg) " + body + " end"), 0);
    }
};

TEST(OpcodeTable, SlotsAndVersionChoices)
{
    const auto& table = OpcodeTable::game();
    EXPECT_EQ(OpcodeTable::SlotCount, 245);
    for (const int opcode : {0x00, 0x09, 0x0C, 0x0D, 0x60, 0x74, 0xF7, 0xFF})
        EXPECT_EQ(table.find(opcode, 1400), nullptr) << opcode;
    EXPECT_EQ(table.find(0x86, 1280), &ProtocolGame::parseCreatureMark);
    EXPECT_EQ(table.find(0x87, 1280), &ProtocolGame::parseTrappers);
    EXPECT_NE(table.find(0x86, 1281), &ProtocolGame::parseCreatureMark);
    EXPECT_EQ(table.find(0x64, 0), &ProtocolGame::parseMapDescription);
    EXPECT_EQ(table.find(0xE1, 860), &ProtocolGame::skipFiveBytes);
}

TEST_F(Dispatcher, EmptyMessageDoesNothing)
{
    g_stats.clear(6); // the statistics are global: what earlier tests left goes
    g_stats.resume();
    const ParseResult result = parse({}, false);
    EXPECT_TRUE(result.warnings.empty());
    EXPECT_TRUE(result.events.empty());
    EXPECT_EQ(g_stats.get(6, 10, false).find("0x"), std::string::npos);
    g_stats.pause();
}

TEST_F(Dispatcher, UnhandledOpcodeWarnsVerbatimAndDropsTheRest)
{
    // Alone: no previous opcode, nothing unread.
    ParseResult result = parse({0x0C}, false);
    ASSERT_EQ(result.warnings.size(), 1u);
    EXPECT_EQ(result.warnings[0],
              "[860] Unhandled opcode 0x0C (12) with 0 unread bytes; previous opcode: 0x-1 (-1); next bytes: ");

    // After handled opcodes, with 40 bytes behind it: 32 of them shown, none read.
    MessageBuilder m;
    m.u8(0xEF).u8(10).u8(30).u8(0xEF).u8(11).u8(0).u8(0xF7);
    for (int i = 0; i < 39; ++i)
        m.u8(i == 0 ? 0xEF : i);
    result = parse(m, false);
    EXPECT_EQ(join(result.events), "g_game.onChangeWorldTime(10, 30)\ng_game.onChangeWorldTime(11, 0)");
    ASSERT_EQ(result.warnings.size(), 1u);
    std::string next = "EF ";
    for (int i = 1; i < 32; ++i)
        next += fmt::format("{:02X} ", i);
    EXPECT_EQ(result.warnings[0], "[860] Unhandled opcode 0xF7 (247) with 39 unread bytes; previous opcode: 0xEF "
                                  "(239); next bytes: " + next);
}

TEST_F(Dispatcher, ScriptHookTakesOrDeclines)
{
    // Taken: an unread opcode whose two bytes the script reads.
    setHook("if opcode == 0xF7 then recordEvent('hook.', 'took', msg:getU16()) return true end return false");
    MessageBuilder m;
    m.u8(0xF7).u16(0x1234).u8(0xEF).u8(1).u8(2);
    ParseResult result = parse(m);
    EXPECT_TRUE(exactlyConsumed(result, 0xEF));
    EXPECT_EQ(join(result.events), "hook.took(4660)\ng_game.onChangeWorldTime(1, 2)");

    // Declined after reading: the parser still sees all of its bytes.
    setHook("msg:getU8() msg:getU8() return false");
    result = parse(MessageBuilder().u8(0xEF).u8(5).u8(6));
    EXPECT_TRUE(exactlyConsumed(result, 0xEF));
    EXPECT_EQ(join(result.events), "g_game.onChangeWorldTime(5, 6)");

    // Taken without reading: the next byte is the next opcode, and a taken opcode
    // is never the previous one.
    setHook("return opcode == 0xF7");
    result = parse(MessageBuilder().u8(0xEF).u8(1).u8(1).u8(0xF7).u8(0xEF).u8(2).u8(2));
    EXPECT_TRUE(exactlyConsumed(result, 0xEF));
    EXPECT_EQ(result.events.size(), 2u);

    // A script error is a decline.
    setHook("error('broken hook')");
    result = parse(MessageBuilder().u8(0xEF).u8(3).u8(4));
    EXPECT_TRUE(exactlyConsumed(result, 0xEF));
    EXPECT_EQ(join(result.events), "g_game.onChangeWorldTime(3, 4)");
}

TEST_F(Dispatcher, HookSkippingToTheEndEndsTheLoopAndPastItDeclines)
{
    setHook("msg:skipBytes(msg:getUnreadSize()) return true");
    ParseResult result = parse(MessageBuilder().u8(0xEF).u8(1).u8(2));
    EXPECT_TRUE(result.events.empty());
    EXPECT_TRUE(result.warnings.empty());

    // A skip past the end is a script error like a read there: the parser takes over.
    setHook("msg:skipBytes(65535) return true");
    result = parse(MessageBuilder().u8(0xEF).u8(1).u8(2));
    EXPECT_TRUE(exactlyConsumed(result, 0xEF));
    EXPECT_EQ(join(result.events), "g_game.onChangeWorldTime(1, 2)");
}

TEST_F(Dispatcher, GameStartsOnceOnTheFirstWorldOpcode)
{
    protocol()->setGameInitialized(false);
    // Session opcodes up to 0x32 do not start it.
    ParseResult result = parse(MessageBuilder().u8(0x18).u8(1));
    EXPECT_EQ(join(result.events), "g_game.onSessionEnd(1)");
    EXPECT_FALSE(g_game.isOnline());
    // The first opcode above 0x32 does, before its own handler; even an unread one.
    result = parse(MessageBuilder().u8(0xEF).u8(1).u8(2).u8(0xEF).u8(3).u8(4));
    EXPECT_EQ(join(result.events),
              "g_game.onGameStart()\ng_game.onChangeWorldTime(1, 2)\ng_game.onChangeWorldTime(3, 4)");
    EXPECT_TRUE(g_game.isOnline());
    // Enter game afterwards does not start it again.
    result = parse(MessageBuilder().u8(0x0F));
    EXPECT_EQ(join(result.events), "g_game.onEnterGame()");

    configure(860);
    protocol()->setGameInitialized(false);
    result = parse({0xF7}, false);
    EXPECT_EQ(join(result.events), "g_game.onGameStart()");
    EXPECT_TRUE(g_game.isOnline()) << "an unread opcode above 0x32 starts the game too";
}

TEST_F(Dispatcher, WithTheStartFeatureOnlyEnterGameStartsTheGame)
{
    configure(1100, {35});
    protocol()->setGameInitialized(false);
    ParseResult result = parse(MessageBuilder().u8(0xEF).u8(1).u8(2));
    EXPECT_EQ(join(result.events), "g_game.onChangeWorldTime(1, 2)");
    EXPECT_FALSE(g_game.isOnline());
    // Pending game answers with enter game; enter game starts it.
    result = parse(MessageBuilder().u8(0x0A).u8(0x0F));
    EXPECT_TRUE(exactlyConsumed(result, 0x0F));
    EXPECT_EQ(join(result.events), "g_game.onPendingGame()\ng_game.onEnterGame()\ng_game.onGameStart()");
    ASSERT_EQ(protocol()->sent.size(), 1u);
    EXPECT_EQ(protocol()->sent[0], Bytes{0x0F});
}

TEST_F(Dispatcher, StatisticsNameEachOpcode)
{
    // The hook runs inside the opcode's scope: it makes each take measurable time.
    setHook("local t = os.clock() while os.clock() - t < 0.002 do end return false");
    g_stats.clearAll();
    g_stats.resume();
    parse(MessageBuilder().u8(0xEF).u8(1).u8(2));
    const std::string report = g_stats.get(6, 10, false);
    g_stats.pause();
    EXPECT_NE(report.find("239 (0xEF)"), std::string::npos) << report;
    EXPECT_NE(report.find("12 (0x0C)"), std::string::npos) << report;
}

TEST_F(Dispatcher, FailedMessageLogsOnceWritesOneRecordAndTheNextParses)
{
    testsupport::TempDir dir;
    ASSERT_NE(PHYSFS_init(nullptr), 0);
    ASSERT_NE(PHYSFS_setWriteDir(dir.path().c_str()), 0);
    EXPECT_EQ(packetlog::path(), dir.dir() + "packet.log");

    // Walk wait's u16 has one byte of two.
    ParseResult result = parse(MessageBuilder().u8(0xEF).u8(1).u8(2).u8(0xB6).u8(7), false);
    EXPECT_EQ(join(result.events), "g_game.onChangeWorldTime(1, 2)");
    ASSERT_EQ(result.warnings.size(), 1u);
    EXPECT_EQ(result.warnings[0],
              "ProtocolGame parse message exception (5 bytes, 1 unread at pos " +
                  std::to_string(8 + 4) +
                  ", last opcode: 0xB6 (182), prev opcode: 0xEF (239), protocol: 0): InputMessage eof reached\nNext "
                  "unread bytes: 07 \n");
    EXPECT_EQ(testsupport::readFile(dir / "packet.log"),
              "[EXCEPTION] 1 unread bytes at pos: 12, protocol: 0, current: 0xB6 (182), prev: 0xEF (239), error: "
              "InputMessage eof reached\nBytes: 07 \n");
    EXPECT_EQ(std::filesystem::status(dir / "packet.log").permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // The next message is read from its start.
    result = parse(MessageBuilder().u8(0xEF).u8(3).u8(4));
    EXPECT_TRUE(exactlyConsumed(result, 0xEF));
    EXPECT_EQ(join(result.events), "g_game.onChangeWorldTime(3, 4)");
    PHYSFS_deinit();
}

TEST_F(Dispatcher, AnyStandardExceptionOfAHandlerTakesTheFailurePath)
{
    testsupport::TempDir dir;
    ASSERT_NE(PHYSFS_init(nullptr), 0);
    ASSERT_NE(PHYSFS_setWriteDir(dir.path().c_str()), 0);
    // The ping request's answer cannot be sent: the error stays inside the message.
    protocol()->failSends = true;
    ParseResult result = parse(MessageBuilder().u8(0x1E).u8(0xEF).u8(1).u8(2), false);
    protocol()->failSends = false;
    EXPECT_EQ(join(result.events), "g_game.onPing()");
    EXPECT_EQ(m_parseLog.count("): connection refused the message\nNext unread bytes: EF 01 02 \n", Fw::LogError), 1);
    EXPECT_NE(testsupport::readFile(dir / "packet.log").find("error: connection refused the message\nBytes: EF 01 02 \n"),
              std::string::npos);
    result = parse(MessageBuilder().u8(0xEF).u8(3).u8(4));
    EXPECT_TRUE(exactlyConsumed(result, 0xEF));
    PHYSFS_deinit();
}

TEST_F(Dispatcher, PacketLogStopsAtItsCapAndNeverFollowsALink)
{
    testsupport::TempDir dir;
    ASSERT_NE(PHYSFS_init(nullptr), 0);
    ASSERT_NE(PHYSFS_setWriteDir(dir.path().c_str()), 0);

    // A link in its place is refused: the target stays untouched.
    testsupport::writeFile(dir / "target.txt", "keep");
    std::filesystem::create_symlink(dir / "target.txt", dir / "packet.log");
    EXPECT_FALSE(packetlog::append("record\n"));
    EXPECT_EQ(testsupport::readFile(dir / "target.txt"), "keep");
    std::filesystem::remove(dir / "packet.log");

    const std::string almostFull(packetlog::MaxFileSize - 10, 'x');
    ASSERT_TRUE(packetlog::append(almostFull));
    EXPECT_TRUE(packetlog::append("12345\n"));
    EXPECT_FALSE(packetlog::append("1234567890\n"));
    EXPECT_EQ(std::filesystem::file_size(dir / "packet.log"), packetlog::MaxFileSize - 4);
    PHYSFS_deinit();
}

TEST_F(Dispatcher, DroppingTheRestOfABodyWarnsAndExhaustsTheMessage)
{
    auto msg = std::make_shared<InputMessage>();
    msg->setBuffer(std::string("\x01\x02\x03\x04", 4));
    msg->getU8();
    m_parseLog.mark();
    protocol()->dropRestOfMessage(msg, "too many entries");
    EXPECT_TRUE(msg->eof());
    EXPECT_TRUE(m_parseLog.contains("too many entries; the remaining 3 bytes of the message are dropped",
                                    Fw::LogWarning));
}

} // namespace
