// Quest, tracker and party-analyzer messages: layouts by version, the analyzer's
// one-event-a-second throttle on a test clock, and the skipped 0xCD list.
#include "game/session/game.h"
#include "game/session/parserharness.h"

using namespace parsertest;

namespace {

using M = MessageBuilder;

class QuestMessages : public ParserTest
{
protected:
    void SetUp() override
    {
        ParserTest::SetUp();
        // The clock reads m_now through this, so a test moves time by assigning to it, and the
        // function must not stay installed longer than the fixture lives.
        protocol()->setPartyAnalyzerClock([this] { return m_now; });
    }
    void TearDown() override
    {
        // Removes the clock before the fixture and its m_now are gone.
        protocol()->setPartyAnalyzerClock({});
        ParserTest::TearDown();
    }
    // Test time in milliseconds.
    int64_t m_now = 0;
};

// One member with a damage above 2^32, and a name list.
M partyAnalyzer()
{
    // The four u64 are loot, supply, damage and healing in this order. The damage 0x300000004 is
    // 12884901892; cut to 32 bits it would be 4. The 1 behind them says that a name list follows.
    return M().u8(0x2B).u32(1).u32(2).u8(3).u8(1).u32(PlayerId).u8(1).u64(10).u64(20).u64(0x300000004ull).u64(40)
        .u8(1).u8(1).u32(PlayerId).str("Player");
}

// The steps share one running time and the time of the last event, so each assignment to m_now
// depends on those before it.
TEST_F(QuestMessages, PartyAnalyzerRaisesAtMostOnceASecond)
{
    configure(1400);
    const std::string event = "g_game.onPartyAnalyzer(1, 2, 3, {1={damage=12884901892,healing=40,highlight=1,loot=10,"
                              "memberID=268435457,supply=20}}, {1={memberID=268435457,memberName=\"Player\"}})";
    // The first message less than a second after the protocol was made: consumed,
    // nothing raised.
    m_now = 999;
    auto result = parse(partyAnalyzer());
    EXPECT_TRUE(exactlyConsumed(result, 0x2B)) << join(result.warnings);
    EXPECT_TRUE(result.events.empty()) << join(result.events);
    m_now = 5000;
    result = parse(partyAnalyzer());
    EXPECT_TRUE(exactlyConsumed(result, 0x2B));
    EXPECT_EQ(join(result.events), event);
    // 400 ms later: read whole, no event, and the stored time stays.
    m_now = 5400;
    result = parse(partyAnalyzer());
    EXPECT_TRUE(exactlyConsumed(result, 0x2B));
    EXPECT_TRUE(result.events.empty());
    // Exactly 1000 ms after the event at 5000, which is enough for the next one. Had the message
    // at 5400 stored its time, only 600 ms would have passed and nothing would be raised.
    m_now = 6000;
    EXPECT_EQ(join(parse(partyAnalyzer()).events), event);
    // Without names, and a short message that raises nothing and keeps the time.
    m_now = 7000;
    EXPECT_EQ(join(parse(M().u8(0x2B).u32(1).u32(2).u8(3).u8(0).u8(0)).events),
              "g_game.onPartyAnalyzer(1, 2, 3, {}, {})");
    m_now = 9000;
    // The message ends inside the member, right behind its id.
    result = parse(M().u8(0x2B).u32(1).u32(2).u8(3).u8(1).u32(5), false);
    EXPECT_TRUE(result.events.empty());
    // The clock still stands at 9000, so this event can only come if the broken message before it
    // did not store its time.
    EXPECT_EQ(join(parse(M().u8(0x2B).u32(1).u32(2).u8(3).u8(0).u8(0)).events),
              "g_game.onPartyAnalyzer(1, 2, 3, {}, {})");
}

TEST_F(QuestMessages, TrackersByKindAndVersion)
{
    // Below 1320 the first byte of 0xB9 is already the count and the kind is reported as 0; from
    // 1320 the kind comes first. For 0xCC the kind sets the length: 0 and 3 end after the value, 1
    // adds a byte, 2 adds a byte and a name. In the last case the sword alone has the extra
    // classification byte.
    expectCases({
        {1319, {}, M().u8(0xB9).u8(1).u16(1).u32(2).u16(3).u16(4).u16(5).u8(6),
         {"g_game.onParseCyclopediaTracker(0, {1={1=1,2=2,3=3,4=4,5=5,6=6}})"}},
        {1320, {}, M().u8(0xB9).u8(7).u8(0), {"g_game.onParseCyclopediaTracker(7, {})"}},
        {1400, {}, M().u8(0xCC).u8(0).u32(9), {"g_game.onImpactTracker(0, 9, 0, \"\")"}},
        {1400, {}, M().u8(0xCC).u8(3).u32(9), {"g_game.onImpactTracker(3, 9, 0, \"\")"}},
        {1400, {}, M().u8(0xCC).u8(1).u32(9).u8(4), {"g_game.onImpactTracker(1, 9, 4, \"\")"}},
        {1400, {}, M().u8(0xCC).u8(2).u32(9).u8(4).str("Rat"), {"g_game.onImpactTracker(2, 9, 4, \"Rat\")"}},
        {1400, {}, M().u8(0xCE).u16(300), {"g_game.onSupplyTracker(300)"}},
        {1400, {}, M().u8(0xCF).item(items::Gold, 5).str("gold"), {"g_game.onLootStats(Item#102, \"gold\")"}},
        {1400, {}, M().u8(0xD1).str("Rat").outfit({}, false).u8(2).item(items::Coin).item(items::Sword),
         {"g_game.onKillTracker(\"Rat\", {auxType=0,body=0,feet=0,head=0,legs=0,type=1}, {1=Item#101,2=Item#108})"}},
        // 0xCD: 6 bytes an entry below 1281; from 1281 10, or 11 with a classification.
        {1280, {}, M().u8(0xCD).u16(2).u16(items::Sword).u32(1).u16(items::Coin).u32(2), {}},
        {1281, {}, M().u8(0xCD).u16(3).u16(items::Sword).u8(1).u64(1).u16(items::Coin).u64(2).u16(9999).u64(3), {}},
    });
}

TEST_F(QuestMessages, QuestTrackerLogAndLine)
{
    // From 1410 one more u16 is sent, reported as 0 before. In the single update it comes first
    // and keeps its place (4, 5), while in the list it comes second and is reported first: 7 and 8
    // become 1=8 and 2=7. The quest line gains its u16 at 1200, sent before the name but reported
    // as the third field.
    expectCases({
        {1409, {}, M().u8(0xD0).u8(0).u16(5).str("b").str("c"), {"g_game.onUpdateQuestTracker(0, 5, \"\", \"b\", \"c\")"}},
        {1410, {}, M().u8(0xD0).u8(0).u16(4).u16(5).str("a").str("b").str("c"),
         {"g_game.onUpdateQuestTracker(4, 5, \"a\", \"b\", \"c\")"}},
        {1409, {}, M().u8(0xD0).u8(1).u8(3).u8(1).u16(7).str("a").str("b").str("c"),
         {"g_game.onQuestTracker(3, {1={1=0,2=7,3=\"a\",4=\"b\",5=\"c\"}})"}},
        {1410, {}, M().u8(0xD0).u8(1).u8(3).u8(1).u16(7).u16(8).str("a").str("b").str("c"),
         {"g_game.onQuestTracker(3, {1={1=8,2=7,3=\"a\",4=\"b\",5=\"c\"}})"}},
        {1400, {}, M().u8(0xF0).u16(2).u16(1).str("First").u8(1).u16(2).str("Second").u8(0),
         {"g_game.onQuestLog({1={1=1,2=\"First\",3=true},2={1=2,2=\"Second\",3=false}})"}},
        {1199, {}, M().u8(0xF1).u16(9).u8(1).str("m").str("d"), {"g_game.onQuestLine(9, {1={1=\"m\",2=\"d\",3=0}})"}},
        {1200, {}, M().u8(0xF1).u16(9).u8(1).u16(4).str("m").str("d"),
         {"g_game.onQuestLine(9, {1={1=\"m\",2=\"d\",3=4}})"}},
    });
    // Quest tracker kinds above 1 end the layout after the kind byte.
    configure(1410);
    // The 0xEF behind kind 2 has to be taken as the next opcode, with 5 and 6 as its body.
    const auto result = parse(M().u8(0xD0).u8(2).u8(0xEF).u8(5).u8(6));
    EXPECT_TRUE(exactlyConsumed(result, 0xEF));
    EXPECT_EQ(join(result.events), "g_game.onChangeWorldTime(5, 6)");
}

} // namespace
