// Imbuement messages: definitions in the layouts before and from 1510, the three
// window kinds and the unexpected one, the required item type, closing, and the
// tracker's slot tables.
#include "game/session/parserharness.h"

using namespace parsertest;

namespace {

using M = MessageBuilder;

class ImbuementMessages : public ParserTest
{
};

// One definition with one source; tiered from 1510 (the tier byte in place of the
// group, and no premium, success rate or protection cost).
M& definition(M& m, bool tiered, uint8_t tier = 1)
{
    m.u32(7).str("Void").str("Leech");
    if (tiered)
        m.u8(tier);
    else
        m.str("Skill");
    m.u16(3).u32(72000);
    if (!tiered)
        m.u8(1);
    m.u8(1).u16(items::Gold).str("dust").u16(25);
    m.u32(500);
    if (!tiered)
        m.u8(90).u32(1000);
    return m;
}

const std::string OldDefinition =
    "{cost=500,description=\"Leech\",duration=72000,group=\"Skill\",id=7,imageId=3,name=\"Void\",premiumOnly=true,"
    "protectionCost=1000,sources={1={description=\"dust\",item=Item#102}},successRate=90}";

std::string tieredDefinition(const std::string& group)
{
    return "{cost=500,description=\"Leech\",duration=72000,group=\"" + group +
           "\",id=7,imageId=3,name=\"Void\",premiumOnly=false,protectionCost=0,sources={1={description=\"dust\","
           "item=Item#102}},successRate=100}";
}

TEST_F(ImbuementMessages, WindowKindsAndDefinitionLayoutsAroundTheTierVersion)
{
    M old;
    old.u8(0xEB).u16(items::Coin).u8(0).u16(1);
    definition(old, false).u32(1).u16(items::Gold).u16(5);

    // Kind 1 from 1510: a classified item has a tier; slot 0 filled, slot 1 marked 2
    // (one byte, no key), slot 2 empty.
    M tiered;
    tiered.u8(0xEB).u8(1).u8(0).u16(items::Sword).u8(3).u8(3).u8(1);
    definition(tiered, true, 5).u32(11).u32(22).u8(2).u8(0).u16(0).u32(0);

    M scroll;
    scroll.u8(0xEB).u8(2).u8(9).u8(9).u8(9).u16(2);
    definition(scroll, true, 0);
    definition(scroll, true, 2).u32(0);

    expectCases({
        {1509, {}, old, {"g_game.onImbuementItem(101, 0, 0, {}, {1=" + OldDefinition + "}, {1=Item#102})"}},
        {1510, {}, tiered,
         {"g_game.onImbuementItem(108, 3, 3, {0={1=" + tieredDefinition("Unknown") + ",2=22,3=11}}, {}, {})"}},
        {1510, {}, scroll,
         {"g_game.onImbuementScroll({1=" + tieredDefinition("Basic") + ",2=" + tieredDefinition("Powerful") +
          "}, {})"}},
        {1510, {}, M().u8(0xEB).u8(0).u8(4).u16(300).u32(70000), {"g_game.onOpenImbuementWindow(300, 70000)"}},
        // Below 1510 there is no kind byte: a 0 here is the item id's low byte.
        {1509, {}, M().u8(0xEB).u16(0).u8(0).u16(0).u32(0), {"g_game.onImbuementItem(0, 0, 0, {}, {}, {})"}},
        {1600, {}, M().u8(0xEC), {"g_game.onCloseImbuementWindow()"}},
    });
}

TEST_F(ImbuementMessages, UnexpectedKindReadsOnlyItsByte)
{
    configure(1510);
    const ParseResult result = parse(M().u8(0xEB).u8(3));
    EXPECT_TRUE(exactlyConsumed(result, 0xEB)) << join(result.warnings);
    EXPECT_TRUE(result.events.empty());
    EXPECT_EQ(m_parseLog.count("ProtocolGame::parseImbuementWindow: unexpected windowType 3", Fw::LogWarning), 1);
}

TEST_F(ImbuementMessages, ItemWithoutTypeIsAnErrorFromTheTierVersion)
{
    // Id 119 lies inside the item table but has no type.
    configure(1510);
    const ParseResult failed = parse(M().u8(0xEB).u8(1).u8(0).u16(119).u8(0).u16(0).u32(0));
    EXPECT_TRUE(failed.events.empty());
    EXPECT_TRUE(failed.sentinelWarning.empty()) << "the rest of the message is dropped";
    EXPECT_EQ(m_parseLog.count("unable to resolve thing type for item id 119", Fw::LogError), 1);

    expectCases({{1509, {}, M().u8(0xEB).u16(119).u8(0).u16(0).u32(0), {"g_game.onImbuementItem(119, 0, 0, {}, {}, {})"}}});
}

TEST_F(ImbuementMessages, HugeItemCountReservesNothingAndFailsAtTheEnd)
{
    // A count of 2^32 - 1 with a single item behind it: the list grows by what is
    // read, and the read past the end is the message's error.
    configure(1510);
    const ParseResult result =
        parse(M().u8(0xEB).u8(2).u8(0).u8(0).u8(0).u16(0).u32(0xFFFFFFFF).u16(items::Coin).u16(1), false);
    EXPECT_TRUE(result.events.empty());
    EXPECT_EQ(m_parseLog.count("InputMessage eof reached", Fw::LogError), 1);
}

TEST_F(ImbuementMessages, TrackerKeysSlotsFromOne)
{
    expectCases({
        {1510, {},
         M().u8(0x5D).u8(2)
             .u8(4).item(items::Coin).u8(3).u8(0).u8(1).str("Crit").u16(9).u32(100).u8(1).u8(0)
             .u8(5).item(items::Gold, 3).u8(0),
         {"g_game.onUpdateImbuementTracker({1={item=Item#101,slot=4,slots={2={duration=100,iconId=9,id=1,"
          "name=\"Crit\",state=true}},totalSlots=3},2={item=Item#102,slot=5,slots={},totalSlots=0}})"}},
        {1510, {}, M().u8(0x5D).u8(0), {"g_game.onUpdateImbuementTracker({})"}},
    });
}

} // namespace
