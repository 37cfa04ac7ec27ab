// Session and login messages: each row is one message at a client version and
// feature set, with the events it must raise; every row must be read exactly.
#include "game/session/game.h"
#include "game/session/parserharness.h"
#include "game/things/creature.h"

using namespace parsertest;

namespace {

using M = MessageBuilder;

// Rows append ":event(args)" to this prefix for events raised on the player object rather than on
// g_game. The number is 0x10000001 in decimal.
const std::string P = "LocalPlayer#268435457";

// The rows here go through expectCases. State that raises no event, such as a stored id, a flag or
// a sent packet, is read back by hand after configure() and parse().
class SessionMessages : public ParserTest
{
};

TEST_F(SessionMessages, LoginAnswersAndNotices)
{
    // At 845 the message is a bare run of 23 bytes with no count before them. Byte i holds i % 2,
    // so script key n carries (n - 1) % 2: key 10 is byte 9 and gives 1. The expected text lists
    // the keys in text order, with 10 before 2.
    M gm845;
    gm845.u8(0x0B);
    for (int i = 0; i < 23; ++i)
        gm845.u8(i % 2);
    // The two 0x14 rows sit on either side of a version edge: 1523 reads one byte after the text,
    // 1522 does not. An empty event list still demands that the row's bytes are consumed, as for
    // 0x0B at 1200, which carries a text instead of action bytes.
    expectCases({
        {860, {}, M().u8(0x11).str("update"), {"g_game.onUpdateNeeded(\"update\")"}},
        {1522, {}, M().u8(0x14).str("bad"), {"g_game.onLoginError(\"bad\")"}},
        {1523, {}, M().u8(0x14).str("bad").u8(9), {"g_game.onLoginError(\"bad\")"}},
        {860, {}, M().u8(0x15).str("hint"), {"g_game.onLoginAdvice(\"hint\")"}},
        {860, {}, M().u8(0x16).str("wait").u8(20), {"g_game.onLoginWait(\"wait\", 20)"}},
        {860, {}, M().u8(0x18).u8(3), {"g_game.onSessionEnd(3)"}},
        {860, {}, M().u8(0x1A).u8(1), {}},
        {860, {}, M().u8(0x1B), {P + ":onMultiOfflineTrainingDialog()"}},
        {1200, {}, M().u8(0x0B).str("gm"), {}},
        {845, {}, gm845, {"g_game.onGMActions({1=0,10=1,11=0,12=1,13=0,14=1,15=0,16=1,17=0,18=1,19=0,2=1,20=1,21=0,"
                          "22=1,23=0,3=0,4=1,5=0,6=1,7=0,8=1,9=0})"}},
        {860, {}, M().u8(0xED).u8(4).str("oops"), {"g_game.onServerError(4, \"oops\")"}},
        {860, {}, M().u8(0xEF).u8(23).u8(59), {"g_game.onChangeWorldTime(23, 59)"}},
    });
    // 1523 with the message ending after the text: no byte more is read.
    configure(1523);
    // The byte that the 1523 row above carries is left off here. The event must still come and no
    // warning may be recorded, so the parser has to check for remaining bytes before it reads this
    // one.
    const auto result = parse(M().u8(0x14).str("bad"), false);
    EXPECT_EQ(join(result.events), "g_game.onLoginError(\"bad\")");
    EXPECT_TRUE(result.warnings.empty());
}

TEST_F(SessionMessages, GMActionCountsFollowTheVersion)
{
    // The versions stand on both sides of each edge: 32 bytes at 839, 23 from 840 to 849, 20 from
    // 850 to 1199. The message holds no count, so a wrong number would leave bytes over or run
    // into whatever follows.
    for (const auto& [version, count] : {std::pair{839, 32}, {840, 23}, {849, 23}, {850, 20}, {1199, 20}}) {
        SCOPED_TRACE(version);
        configure(static_cast<uint16_t>(version));
        M m;
        m.u8(0x0B);
        for (int i = 0; i < count; ++i)
            m.u8(7);
        EXPECT_TRUE(exactlyConsumed(parse(m), 0x0B));
        // This checks the number stored as well as the number read. With each byte set to 7 it
        // can't show a change of order; the alternating 845 row above does that.
        EXPECT_EQ(g_game.getGMActions(), std::vector<uint8_t>(static_cast<size_t>(count), 7));
    }
}

TEST_F(SessionMessages, LoginFieldsByVersionAndFeature)
{
    const std::vector<std::string> login{"g_game.onLogin()"};
    // The base layout is id, beat and one flag byte. 1054, 1058 and 1281 each add one byte at the
    // end. Feature 111 takes the flag byte away, 36 puts three doubles before it, 73 adds a text
    // and a u16 that raise an event ahead of the login, and 92 adds a last byte.
    expectCases({
        {860, {}, M().u8(0x17).u32(77).u16(40).u8(1), login},
        {1053, {}, M().u8(0x17).u32(77).u16(40).u8(1), login},
        {1054, {}, M().u8(0x17).u32(77).u16(40).u8(1).u8(0), login},
        {1058, {}, M().u8(0x17).u32(77).u16(40).u8(1).u8(0).u8(0), login},
        {860, {111}, M().u8(0x17).u32(77).u16(40), login},
        {860, {36}, M().u8(0x17).u32(77).u16(40).dbl(3, 857360).dbl(3, 261290).dbl(3, -4795000).u8(1), login},
        {1100, {73}, M().u8(0x17).u32(77).u16(40).u8(1).u8(0).u8(0).str("store").u16(12),
         {"g_game.onStoreInit(\"store\", 12)", "g_game.onLogin()"}},
        {1281, {}, M().u8(0x17).u32(77).u16(40).u8(1).u8(0).u8(0).u8(1), login},
        {1281, {92}, M().u8(0x17).u32(77).u16(40).u8(1).u8(0).u8(0).u8(1).u8(0), login},
        // Without the start feature, pending game is the login.
        {860, {}, M().u8(0x0A).u32(77).u16(40).u8(1), login},
    });
    configure(1281, {36});
    // dbl takes a count of decimals and a scaled integer: dbl(3, 857360) is 857360 / 1000 = 857.36
    // and dbl(2, 26129) is 26129 / 100 = 261.29. The differing counts show that each value is
    // scaled by its own.
    parse(M().u8(0x17).u32(0x10000055).u16(60).dbl(3, 857360).dbl(2, 26129).dbl(3, -4795000).u8(1).u8(0).u8(0).u8(1));
    EXPECT_EQ(player()->getId(), 0x10000055u);
    EXPECT_EQ(g_game.getServerBeat(), 60);
    EXPECT_TRUE(g_game.canReportBugs());
    EXPECT_TRUE(g_game.canExivaOptions());
    EXPECT_DOUBLE_EQ(Creature::getSpeedFormula(0), 857.36);
    EXPECT_DOUBLE_EQ(Creature::getSpeedFormula(1), 261.29);
    EXPECT_DOUBLE_EQ(Creature::getSpeedFormula(2), -4795.0);
    // The formula is static in Creature and outlives this test's player, so it is set back to zero
    // by hand.
    Creature::setSpeedFormula(0, 0, 0);

    // Cut short: what came before the cut stays, id and beat are not stored.
    configure(1281);
    // An id that differs from the 99 in the next message makes an early store visible.
    player()->setId(5);
    // At 1281 three bytes follow the flag byte, and this message stops after two. The read fails
    // there, after id and beat were read, so both must be held back until the whole message is in.
    // The beat expected below is neither this 70 nor the earlier 60.
    parse(M().u8(0x17).u32(99).u16(70).u8(0).u8(0).u8(0), false);
    EXPECT_EQ(player()->getId(), 5u);
    EXPECT_EQ(g_game.getServerBeat(), 50);
    player()->setId(PlayerId);
}

TEST_F(SessionMessages, PingMeaningFollowsFeature24)
{
    // Without 24, 0x1E is the server's request: answered with 0x1E.
    configure(860);
    // With 24 off, 0x1E raises onPing and sends a single byte back, the same opcode it came with.
    ParseResult result = parse(M().u8(0x1E));
    EXPECT_TRUE(exactlyConsumed(result, 0x1E));
    EXPECT_EQ(join(result.events), "g_game.onPing()");
    ASSERT_EQ(protocol()->sent.size(), 1u);
    EXPECT_EQ(protocol()->sent[0], Bytes{0x1E});

    // 0x1D is an answer; none was asked for: an error, no event, counters apart.
    result = parse(M().u8(0x1D));
    EXPECT_TRUE(exactlyConsumed(result, 0x1D));
    EXPECT_EQ(join(result.events), "");
    EXPECT_EQ(m_parseLog.count("Got an invalid ping from server", Fw::LogError), 1);
    // The answer is counted although it matched no request, so the counter reads 1 beside the
    // logged error.
    EXPECT_EQ(g_game.getPingsAnswered(), 1u);

    // A feature message turns 24 on: the 0x1D after it in the same message is a request.
    configure(860);
    protocol()->sent.clear();
    // The list holds one entry, feature 24 switched on, and the ping follows as a second opcode in
    // the same message. The meaning of 0x1D must therefore be looked up when it is reached; a
    // choice made once per message would take it for an answer.
    result = parse(M().u8(0x43).u16(1).u8(24).u8(1).u8(0x1D));
    EXPECT_TRUE(exactlyConsumed(result, 0x1D));
    EXPECT_EQ(join(result.events), "g_game.onPing()");
    EXPECT_EQ(protocol()->sent.size(), 1u);
    // And 0x1E is now the answer.
    result = parse(M().u8(0x1E));
    EXPECT_EQ(join(result.events), "");
    // The count was already 1 before the second configure(), so 1 here means that configure()
    // started it again and this answer was added.
    EXPECT_EQ(g_game.getPingsAnswered(), 1u);
}

TEST_F(SessionMessages, ChallengeIsAnsweredWithTheLoginPacket)
{
    // 1405 reads one byte more than 1404 after the u32 and the random byte; the two rows stand on
    // either side of that edge.
    for (const auto& [version, bytes] : {std::pair<uint16_t, Bytes>{1404, M().u8(0x1F).u32(1234).u8(7)},
                                         {1405, M().u8(0x1F).u32(1234).u8(7).u8(0)}}) {
        SCOPED_TRACE(version);
        configure(version);
        // A protocol answers a challenge with the login once, so each version needs a new one that
        // has not sent it yet.
        newProtocol();
        EXPECT_TRUE(exactlyConsumed(parse(bytes), 0x1F));
        // ASSERT rather than EXPECT, because the next line indexes the first packet and must not
        // run on an empty list.
        ASSERT_EQ(protocol()->sent.size(), 1u);
        EXPECT_EQ(protocol()->sent[0].at(0), 0x0A);
    }
    // 1405 with nothing after the random byte: the login still goes out.
    configure(1405);
    newProtocol();
    // The extra byte of 1405 is optional: no warning may appear when the message ends before it.
    const ParseResult result = parse(M().u8(0x1F).u32(1234).u8(7), false);
    EXPECT_TRUE(result.warnings.empty()) << join(result.warnings);
    EXPECT_EQ(protocol()->sent.size(), 1u);
}

// A challenge in the middle of a session (a hostile server's message) sends no
// second login, which would change the key of every later message; the rest of
// the message is read.
TEST_F(SessionMessages, AChallengeAfterTheLoginIsIgnored)
{
    configure(860);
    protocol()->sent.clear();
    // This first challenge brings the protocol into the state after the login. The sent list is
    // not cleared afterwards, so the count of 1 checked below is this packet and a second login
    // would make it 2.
    parse(M().u8(0x1F).u32(1234).u8(7));
    ASSERT_EQ(protocol()->sent.size(), 1u);
    // The challenge sits between other opcodes. The trailing 0x1A with 1 switches bug reports on,
    // which is how the last check knows that parsing went on past the ignored challenge and its
    // five bytes.
    const ParseResult result = parse(M().u8(0xB5).u8(0x9A).u8(0x9A).u8(0x1F).u32(0x5B6365CD).u8(0x8C).u8(0x1A).u8(1),
                                     false);
    EXPECT_EQ(protocol()->sent.size(), 1u) << "a second login went out";
    EXPECT_NE(join(result.warnings).find("a login challenge after the login was sent is ignored"), std::string::npos)
        << join(result.warnings);
    EXPECT_TRUE(g_game.canReportBugs()) << "the message was not read to its end";
}

TEST_F(SessionMessages, DeathPenaltyByFeatures)
{
    // Without feature 4 no penalty is read and 100 is passed. Feature 70 puts a type byte first,
    // and the penalty byte follows it only for type 0: 0 then 40 gives (0, 40), while type 1 alone
    // gives (1, 100). 1281 adds a last byte.
    expectCases({
        {860, {}, M().u8(0x28), {"g_game.onDeath(0, 100)"}},
        {860, {4}, M().u8(0x28).u8(50), {"g_game.onDeath(0, 50)"}},
        {860, {4, 70}, M().u8(0x28).u8(0).u8(40), {"g_game.onDeath(0, 40)"}},
        {860, {4, 70}, M().u8(0x28).u8(1), {"g_game.onDeath(1, 100)"}},
        {1281, {4, 70}, M().u8(0x28).u8(1).u8(0), {"g_game.onDeath(1, 100)"}},
    });
    EXPECT_TRUE(g_game.isDead());

    // A walking player stops walking.
    configure(860);
    startWalking(player());
    // The order is part of the check: the walk is finished before the death event reaches the
    // scripts.
    EXPECT_EQ(join(parse(M().u8(0x28)).events), P + ":onWalkFinish()\ng_game.onDeath(0, 100)");
    EXPECT_FALSE(player()->isWalking());
}

TEST_F(SessionMessages, ExtendedOpcodesAndSupplyStash)
{
    // After 0x32 come a sub-opcode and a text. Sub-opcode 0 keeps its text from the scripts, while
    // 5 is handed to the protocol's own callback. 0x2A raises no event, so its flag is read back
    // after the rows.
    expectCases({
        {860, {}, M().u8(0x32).u8(0).str("ignored"), {}},
        {860, {}, M().u8(0x32).u8(5).str("abc"), {"TestProtocolGame:onExtendedOpcode(5, \"abc\")"}},
        {860, {}, M().u8(0x2A).u8(1), {}},
    });
    EXPECT_TRUE(protocol()->isExtendedOpcodesEnabled());
    EXPECT_TRUE(player()->isSupplyStashAvailable());

    // Opcode 2 is a ping answer.
    configure(860);
    parse(M().u8(0x32).u8(2).str(""));
    EXPECT_EQ(g_game.getPingsAnswered(), 1u);

    // From protocol 1220 one more byte.
    g_game.setProtocolVersion(1220);
    // The extra byte hangs on the protocol version, which is set apart from the client version
    // passed here.
    configure(1220);
    EXPECT_TRUE(exactlyConsumed(parse(M().u8(0x2A).u8(0).u8(0)), 0x2A));
    EXPECT_FALSE(player()->isSupplyStashAvailable());
    // g_game is shared by the tests, so the protocol version goes back to 0.
    g_game.setProtocolVersion(0);
}

TEST_F(SessionMessages, FeaturesOutsideTheSetAreIgnoredAndTheListGoesOn)
{
    // Feature 10 starts enabled so that the entry switching it off has a visible effect.
    configure(860, {10});
    // Four pairs of feature and switch: 200 on, 12 on, 138 off, 10 off. Each ignored entry is
    // followed by a valid one, so a parser that stopped at the first bad entry, or lost its place
    // in the pairs, would fail. 138 is warned about even though it is being switched off.
    const ParseResult result = parse(M().u8(0x43).u16(4).u8(200).u8(1).u8(12).u8(1).u8(138).u8(0).u8(10).u8(0));
    EXPECT_TRUE(exactlyConsumed(result, 0x43)) << join(result.warnings);
    EXPECT_TRUE(g_game.getFeature(12));
    EXPECT_FALSE(g_game.getFeature(10));
    EXPECT_EQ(m_parseLog.count("ignoring unknown game feature 200", Fw::LogWarning), 1);
    EXPECT_EQ(m_parseLog.count("ignoring unknown game feature 138", Fw::LogWarning), 1);
}

TEST_F(SessionMessages, BeforeTheLoginPacketEncryptionCannotBeSwitchedOff)
{
    configure(860, {63});
    // The rule holds only until the login packet is sent, so the test means nothing if this is
    // already true.
    ASSERT_FALSE(protocol()->isLoginSent());
    // The list tries to switch 63 off and then switches 12 on; the first entry is refused with a
    // warning, the second must still apply.
    const ParseResult result = parse(M().u8(0x43).u16(2).u8(63).u8(0).u8(12).u8(1));
    EXPECT_TRUE(exactlyConsumed(result, 0x43));
    EXPECT_TRUE(g_game.getFeature(63));
    EXPECT_TRUE(g_game.getFeature(12)) << "the rest of the list still applies";
    EXPECT_EQ(m_parseLog.count("game feature 63 stays enabled until the login packet is sent", Fw::LogWarning), 1);
}

TEST_F(SessionMessages, ClientEventsByVersionAndType)
{
    // Up to 1520 the byte after the opcode is passed straight to onTakeScreenshot. From 1521 a
    // type comes first and decides the payload. Type 1 splits again on its value: 8 still raises
    // onTakeScreenshot, 9 goes to onClientEvent.
    expectCases({
        {1520, {}, M().u8(0x75).u8(12), {P + ":onTakeScreenshot(12)"}},
        {1521, {}, M().u8(0x75).u8(1).u8(8), {P + ":onTakeScreenshot(8)"}},
        {1521, {}, M().u8(0x75).u8(1).u8(9), {"g_game.onClientEvent(1, 9)"}},
        {1521, {}, M().u8(0x75).u8(3).str("t"), {"g_game.onClientEvent(3, \"t\")"}},
        {1521, {}, M().u8(0x75).u8(11).u16(500), {"g_game.onClientEvent(11, 500)"}},
        {1521, {}, M().u8(0x75).u8(5).u8(1).u16(2), {"g_game.onClientEvent(5, 1, 2)"}},
        {1521, {}, M().u8(0x75).u8(7).u16(1).u8(2), {"g_game.onClientEvent(7, 1, 2)"}},
        {1521, {}, M().u8(0x75).u8(8).str("a").u8(2), {"g_game.onClientEvent(8, \"a\", 2)"}},
        {1521, {}, M().u8(0x75).u8(9).u16(1).str("b").u8(2), {"g_game.onClientEvent(9, 1, \"b\", 2)"}},
        {1521, {}, M().u8(0x75).u8(10).u16(1).str("c"), {"g_game.onClientEvent(10, 1, \"c\")"}},
        {1521, {}, M().u8(0x75).u8(13).u32(70000), {"g_game.onClientEvent(13, 70000)"}},
        // An unknown type reads nothing more: the next byte is the next opcode.
        {1521, {}, M().u8(0x75).u8(14), {}},
    });
    EXPECT_EQ(m_parseLog.count("[ProtocolGame::parseClientEvent] Unknown event type 14", Fw::LogWarning), 1);
}

TEST_F(SessionMessages, SkippedMessagesConsumeTheirLayouts)
{
    // Several layouts depend on their own data. 0x63 gives a size and then that many bytes, 3 or
    // none here. In 0xC3 the byte after the u32 picks a u16 when 1 and a u8 when 0. In 0xC6 the
    // u16 2 is followed by two u32 values.
    expectCases({
        {860, {}, M().u8(0x19).u8(1).u8(2), {}},
        {860, {}, M().u8(0x63).u32(3).u8(1).u8(2).u8(3), {}},
        {860, {}, M().u8(0x63).u32(0), {}},
        {860, {}, M().u8(0x98).u32(1).u8(2), {}},
        {860, {}, M().u8(0xE1).u32(1).u8(2), {}},
        {860, {}, M().u8(0x9A), {}},
        {860, {}, M().u8(0x9D).u32(1), {}},
        {860, {}, M().u8(0xC3).u32(1).u8(1).u16(2), {}},
        {860, {}, M().u8(0xC3).u32(1).u8(0).u8(2), {}},
        {860, {}, M().u8(0xC6).u32(1).raw(Bytes(7, 1)).u32(2).u16(2).u32(3).u32(4), {}},
    });
    // A size beyond the message is a read failure, not a skip past the end.
    configure(860);
    // Read as a signed 32-bit number this size would be -1, so the row also catches a skip that
    // moves backwards. The failure must be logged with the opcode being parsed.
    const ParseResult result = parse(M().u8(0x63).u32(0xFFFFFFFF).u8(1), false);
    EXPECT_EQ(m_parseLog.count("ProtocolGame parse message exception", Fw::LogError), 1);
    EXPECT_EQ(m_parseLog.count("last opcode: 0x63", Fw::LogError), 1);
}

} // namespace
