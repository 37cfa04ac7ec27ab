// Chat, channel and dialog messages: talk and text messages by message mode (the
// server's byte translated through the protocol version's table), the numbers text
// messages show over the map, channels, VIPs and dialogs.
#include <tuple>

#include "game/allocationcount.h"
#include "game/session/game.h"
#include "game/session/parserharness.h"

using namespace parsertest;

namespace {

using M = MessageBuilder;

// Each test builds a server message by hand, parses it and compares the script events or the state
// left in g_game. g_game is global, so what a test sets there outlives its body and is undone in
// TearDown.
class ChatMessages : public ParserTest
{
protected:
    // Sets both versions because they are kept apart: the message mode table follows the protocol
    // version, while configure takes the version and features the layouts are tested with. Call it
    // before wire or unknownByte, since a byte looked up earlier belongs to the table of another
    // version.
    void setUpVersion(uint16_t version, std::initializer_list<size_t> features = {})
    {
        g_game.setProtocolVersion(version);
        configure(version, features);
    }
    // The server's byte of a client mode.
    static uint8_t wire(uint8_t mode) { return ProtocolGame::translateMessageModeToServer(mode); }
    // A byte the table does not hold.
    static uint8_t unknownByte()
    {
        // Runs downwards, so the result is the highest byte below 255 that the table lacks; 255
        // itself is not tried.
        for (int b = 254; b >= 0; --b)
            if (ProtocolGame::translateMessageModeFromServer(static_cast<uint8_t>(b)) == ProtocolGame::InvalidMessageMode)
                return static_cast<uint8_t>(b);
        // Reached when the table holds every byte from 0 to 254. The 0 is then a known byte, so a
        // test relying on an unknown one can't use it.
        return 0;
    }
    void TearDown() override
    {
        // The handler set in the text message test captures a local vector by reference. That
        // vector is gone once the test body ends, so the handler must not stay in g_game for a
        // later message.
        g_game.setAnimatedTextHandler(nullptr);
        g_game.setProtocolVersion(0);
        ParserTest::TearDown();
    }
};

TEST_F(ChatMessages, TalkFieldsByMode)
{
    // Feature 45 puts a u32 statement id before the name and feature 46 a u16 level after it. The
    // 1281 messages below have 45 without 46: they carry the id but no level, and the event
    // reports level 0.
    setUpVersion(1100, {45, 46});
    // No position: the invalid one, whose script form is nil.
    const std::string none = "nil";
    // One talk message: the client mode, the bytes that stand between the mode byte and the text,
    // and the last two event arguments they must produce.
    struct Row
    {
        uint8_t mode;
        Bytes field;
        std::string tail;
    };
    // Three layouts are covered. Modes 1, 56 and 51 carry a position, modes 7 and 13 a u16 that
    // becomes the number before the position, and modes 4 and 12 nothing, which gives 0 and nil.
    const std::vector<Row> rows{
        {1, M().pos(100, 101, 7), "0, pos(100,101,7)"}, {56, M().pos(1, 2, 3), "0, pos(1,2,3)"},
        {51, M().pos(1, 2, 3), "0, pos(1,2,3)"},        {7, M().u16(9), "9, " + none},
        {13, M().u16(5), "5, " + none},                 {4, {}, "0, " + none},
        {12, {}, "0, " + none},
    };
    for (const Row& row : rows) {
        // The cast makes the trace print a number; a uint8_t would be streamed as a character.
        SCOPED_TRACE(int(row.mode));
        // The byte sent is the translated one, while the event must show the client mode again.
        // Mode 7 with field 9 ends as onTalk("bob", 30, 7, "hi", 9, nil).
        const auto result = parse(M().u8(0xAA).u32(5).str("bob").u16(30).u8(wire(row.mode)).raw(row.field).str("hi"));
        EXPECT_TRUE(exactlyConsumed(result, 0xAA)) << result.sentinelWarning;
        EXPECT_EQ(join(result.events),
                  "g_game.onTalk(\"bob\", 30, " + std::to_string(row.mode) + ", \"hi\", " + row.tail + ")");
    }
    // Statement id 0 at 1281 reads no extra byte; a non-zero one skips one.
    setUpVersion(1281, {22, 45});
    // Feature 22 capitalises each word of the speaker's name, so "big bob" arrives as "Big Bob".
    EXPECT_EQ(join(parse(M().u8(0xAA).u32(0).str("big bob").u8(wire(4)).str("x")).events),
              "g_game.onTalk(\"Big Bob\", 0, 4, \"x\", 0, " + none + ")");
    // The skipped byte lies between the name and the mode. Left unread, its 1 would be taken for
    // the mode and every later field would shift by a byte.
    EXPECT_TRUE(exactlyConsumed(parse(M().u8(0xAA).u32(7).str("b").u8(1).u8(wire(4)).str("x")), 0xAA));
    // No statement and level without their features.
    setUpVersion(1100);
    EXPECT_TRUE(exactlyConsumed(parse(M().u8(0xAA).str("b").u8(wire(5)).str("x")), 0xAA));
}

TEST_F(ChatMessages, UnknownModesFailWithTheServersByte)
{
    setUpVersion(1100);
    const uint8_t unknown = unknownByte();
    // A byte in the table whose mode carries no talk layout fails the same way.
    const uint8_t damage = wire(21);
    // The warning must quote the byte as it was sent, not the client mode it translates to, which
    // is 21 for the second one. The text and the 0x78 after the bad byte must raise no event,
    // although 0x78 is also the opcode that adds an inventory item.
    for (const uint8_t byte : {unknown, damage}) {
        const auto result = parse(M().u8(0xAA).str("b").u8(byte).str("x").u8(0x78));
        EXPECT_TRUE(result.events.empty());
        EXPECT_NE(join(result.warnings).find("ProtocolGame::parseTalk: unknown message mode " + std::to_string(byte)),
                  std::string::npos)
            << join(result.warnings);
    }
    // Text messages have a warning of their own, so the same rule is checked again under the other
    // parser's name.
    const auto result = parse(M().u8(0xB4).u8(unknown).str("x"));
    EXPECT_TRUE(result.events.empty());
    EXPECT_NE(join(result.warnings).find("ProtocolGame::parseTextMessage: unknown message mode " +
                                         std::to_string(unknown)),
              std::string::npos)
        << join(result.warnings);
}

TEST_F(ChatMessages, TextMessagesAndTheNumbersTheyShow)
{
    // The colour is held as an int so that a failed comparison prints it as a number.
    std::vector<std::tuple<std::string, int, Position>> shown;
    g_game.setAnimatedTextHandler([&](const std::string& text, uint8_t color, const Position& position) {
        shown.emplace_back(text, color, position);
    });
    // Sends one text message with the given fields between the mode byte and the text "t". The
    // version is set first because wire depends on it, and shown is emptied so that a check after
    // the call sees that message's numbers alone. The script event must be the same whatever
    // numbers the fields hold.
    const auto text = [&](uint16_t version, uint8_t mode, const Bytes& fields) {
        setUpVersion(version);
        shown.clear();
        const auto result = parse(M().u8(0xB4).u8(wire(mode)).raw(fields).str("t"));
        EXPECT_TRUE(exactlyConsumed(result, 0xB4)) << int(mode) << " " << result.sentinelWarning;
        EXPECT_EQ(join(result.events), "g_game.onTextMessage(" + std::to_string(mode) + ", \"t\")");
    };
    const Position at(10, 20, 7);
    // A zero first value shows only the second.
    text(1100, 21, M().pos(10, 20, 7).u32(0).u8(1).u32(25).u8(2));
    // The message holds 0 in colour 1 and 25 in colour 2; the 0 is dropped and 25 keeps its own
    // colour.
    EXPECT_EQ(shown, (decltype(shown){{"25", 2, at}}));
    text(1100, 25, M().pos(10, 20, 7).u32(3).u8(1).u32(4).u8(2));
    // With both values non-zero, each is shown at the same position, in message order.
    EXPECT_EQ(shown, (decltype(shown){{"3", 1, at}, {"4", 2, at}}));
    // Heals show their value even when it is 0.
    text(1100, 23, M().pos(10, 20, 7).u32(0).u8(5));
    EXPECT_EQ(shown, (decltype(shown){{"0", 5, at}}));
    text(1100, 41, M().pos(10, 20, 7).u32(8).u8(5));
    EXPECT_EQ(shown.size(), 1u);
    // Experience: u32 at 1331, u64 from 1332 (beyond 32 bits, exact).
    text(1331, 24, M().pos(10, 20, 7).u32(4000000000u).u8(9));
    // 4000000000 is above the signed 32-bit maximum of 2147483647, so a signed read would show a
    // negative number.
    EXPECT_EQ(shown, (decltype(shown){{"4000000000", 9, at}}));
    text(1332, 27, M().pos(10, 20, 7).u64(9007199254740993ull).u8(9));
    // The value is 2^53 + 1, which a double can't hold: passing through one would show
    // 9007199254740992.
    EXPECT_EQ(shown, (decltype(shown){{"9007199254740993", 9, at}}));
    // Modes 6 and 33 have a u16 before the text, and mode 20 goes straight from the mode byte to
    // the text.
    text(1100, 6, M().u16(4));
    text(1100, 33, M().u16(4));
    text(1100, 20, {});
    EXPECT_TRUE(shown.empty());
}

TEST_F(ChatMessages, AConsoleLineReachesTheScriptsWithoutACopyOfItsText)
{
    if (!testalloc::counting())
        GTEST_SKIP() << "allocations are not counted in this build";
    // A console line a second on a busy screen: its text goes to the scripts from the
    // message's own bytes.
    setUpVersion(1100);
    // At 45 characters the line is too long for the small-string buffer of the common standard
    // libraries, so a std::string copy of it would allocate and be counted.
    const std::string line = "Server line 1000: the console keeps receiving";
    // Returns the allocations this thread makes inside parseMessage. The message is built before
    // the first reading, so its own buffers don't count.
    const auto parsed = [&] {
        const InputMessagePtr msg = message(M().u8(0xB4).u8(wire(20)).str(line));
        const uint64_t before = testalloc::threadCount();
        protocol()->parseMessage(msg);
        return testalloc::threadCount() - before;
    };
    // The first run's count is ignored, so what is allocated once, on first use, doesn't fail the
    // test. Its event is cleared to leave the second run's alone for the last check.
    parsed();
    clearEvents();
    EXPECT_EQ(parsed(), 0u);
    EXPECT_EQ(join(events()), "g_game.onTextMessage(20, \"" + line + "\")");
}

TEST_F(ChatMessages, ChannelsVipsAndDialogs)
{
    // Each row gives version, features, message and expected events; an empty list means the
    // message is read but raises nothing, as 0xAF does from 1200. Wire order and event order can
    // differ: 0x97 sends 2 before 55 and reports 55 first. Some fields are read and not passed on,
    // such as the lists after the channel name in 0xAC. Feature 22 changes the name in 0xAD but
    // not in 0xF3.
    expectCases({
        {1100, {}, M().u8(0x1C).u8(1), {"g_game.onNpcChatWindowClose()"}},
        {1100, {}, M().u8(0x1C).u8(0).u8(1).u32(77).u8(1).u8(2).str("bye"),
         {"g_game.onNpcChatWindow({buttons={1={id=2,text=\"bye\"}},npcIds={1=77}})"}},
        {1100, {}, M().u8(0xAB).u8(2).u16(1).str("a").u16(5).str("b"),
         {"g_game.onChannelList({1={1=1,2=\"a\"},2={1=5,2=\"b\"}})"}},
        {1100, {11}, M().u8(0xAC).u16(3).str("trade").u16(1).str("x").u16(0), {"g_game.onOpenChannel(3, \"trade\")"}},
        {1100, {}, M().u8(0xB2).u16(4).str("own"), {"g_game.onOpenOwnPrivateChannel(4, \"own\")"}},
        {1100, {22}, M().u8(0xAD).str("al bo"), {"g_game.onOpenPrivateChannel(\"Al Bo\")"}},
        {1100, {}, M().u8(0xAE).u16(6), {"g_game.onRuleViolationChannel(6)"}},
        {1199, {}, M().u8(0xAF).str("al"), {"g_game.onRuleViolationRemove(\"al\")"}},
        {1200, {}, M().u8(0xAF).u64(1).u64(2), {}},
        {1100, {}, M().u8(0xB0).str("al"), {"g_game.onRuleViolationCancel(\"al\")"}},
        {1100, {}, M().u8(0xB3).u16(6), {"g_game.onCloseChannel(6)"}},
        {1100, {22}, M().u8(0xF3).u16(6).str("al bo").u8(1), {"g_game.onChannelEvent(6, \"al bo\", 1)"}},
        {1100, {}, M().u8(0xDC).u8(9), {"g_game.onTutorialHint(9)"}},
        {1100, {}, M().u8(0x97).u8(2).u32(55).str("list"), {"g_game.onEditList(55, 2, \"list\")"}},
        {1100, {}, M().u8(0xCA).u8(1).u8(0).u8(1).u8(0).u8(0).u8(2).u16(1).str("a").u16(0).u16(0).u16(2).str("b").str("c"),
         {"g_game.onReceiveExivaOptions(true, false, true, false, false, true, {1=\"a\"}, {}, {}, {1=\"b\",2=\"c\"})"}},
        // Edit text: a u16 item id before 1010, a whole item from 1010 or with feature 101.
        {1009, {}, M().u8(0x96).u32(1).u16(items::Coin).u16(100).str("txt").str("me"),
         {"g_game.onEditText(1, 101, 100, \"txt\", \"me\", \"\")"}},
        {1010, {51}, M().u8(0x96).u32(1).item(items::Gold, 3).u16(100).str("txt").str("me").str("today"),
         {"g_game.onEditText(1, 102, 100, \"txt\", \"me\", \"today\")"}},
        {1281, {}, M().u8(0x96).u32(1).item(items::Coin).u16(100).str("txt").str("me").u8(0),
         {"g_game.onEditText(1, 101, 100, \"txt\", \"me\", \"\")"}},
        // Modal dialog: the two button bytes swap places from 971.
        {970, {}, M().u8(0xFA).u32(8).str("T").str("M").u8(1).str("ok").u8(1).u8(1).str("c").u8(4).u8(1).u8(2).u8(1),
         {"g_game.onModalDialog(8, \"T\", \"M\", {1={1=1,2=\"ok\"}}, 1, 2, {1={1=4,2=\"c\"}}, true)"}},
        {971, {}, M().u8(0xFA).u32(8).str("T").str("M").u8(0).u8(0).u8(1).u8(2).u8(0),
         {"g_game.onModalDialog(8, \"T\", \"M\", {}, 2, 1, {}, false)"}},
        {1100, {96}, M().u8(0xD4).u8(1).u8(2).str("friends").u8(1).u8(5),
         {"g_game.onVipGroupChange({1={1=2,2=\"friends\",3=true}}, 5)"}},
    });
}

TEST_F(ChatMessages, VipEntriesAndStates)
{
    configure(1100, {35, 52, 96});
    // After the name come the description, the u32 icon 3, the notify flag, the state 1, and two
    // group ids, 4 and 5.
    auto result = parse(M().u8(0xD2).u32(7).str("al").str("desc").u32(3).u8(1).u8(1).u8(2).u8(4).u8(5));
    EXPECT_TRUE(exactlyConsumed(result, 0xD2)) << result.sentinelWarning;
    // Stops the test if the entry is missing, because at(7) below would throw.
    ASSERT_EQ(g_game.getVips().count(7), 1u);
    // A copy, so these checks keep the entry as first received while the later messages change its
    // state.
    const VipRecord vip = g_game.getVips().at(7);
    EXPECT_EQ(vip.description, "desc");
    EXPECT_EQ(vip.iconId, 3);
    EXPECT_TRUE(vip.notifyAtLogin);
    EXPECT_EQ(vip.status, 1u);
    EXPECT_EQ(vip.groupIds, (std::vector<uint8_t>{4, 5}));
    EXPECT_TRUE(exactlyConsumed(parse(M().u8(0xD3).u32(7).u8(2)), 0xD3));
    EXPECT_EQ(g_game.getVips().at(7).status, 2u);
    // Without feature 96, 0xD4 is a u32 id that goes offline; without 35 0xD3 means online.
    configure(860);
    // Version 860 without the features has just id, name and state. The entry starts at state 1,
    // so the 0xD4 that follows has something to change.
    parse(M().u8(0xD2).u32(7).str("al").u8(1));
    EXPECT_TRUE(exactlyConsumed(parse(M().u8(0xD4).u32(7)), 0xD4));
    EXPECT_EQ(g_game.getVips().at(7).status, 0u);
    EXPECT_TRUE(exactlyConsumed(parse(M().u8(0xD3).u32(7)), 0xD3));
    EXPECT_EQ(g_game.getVips().at(7).status, 1u);
}

} // namespace
