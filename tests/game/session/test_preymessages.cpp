// Prey messages: free rerolls and their feature skip, time left, reroll prices by
// version and feature, the seven slot states with their argument orders and the
// trailer on both sides of 1150, and states without a layout.
#include "game/session/game.h"
#include "game/session/parserharness.h"

using namespace parsertest;

namespace {

using M = MessageBuilder;

constexpr size_t FeaturePreyWildcardRerolls = 97;
constexpr size_t FeaturePreyShortPrices = 134;

class PreyMessages : public ParserTest
{
protected:
    // The price test sets the protocol version on the global g_game, which outlives the fixture,
    // so it is cleared here for the tests that follow.
    void TearDown() override
    {
        g_game.setProtocolVersion(0);
        ParserTest::TearDown();
    }
};

// The text that outfit3() must produce in an event, with its keys in alphabetical order. A change
// to one needs the same change to the other.
const std::string Outfit3 = "{auxType=0,body=2,feet=4,head=1,legs=3,type=3}";

OutfitSpec outfit3()
{
    OutfitSpec o;
    o.lookType = 3;
    o.head = 1;
    o.body = 2;
    o.legs = 3;
    o.feet = 4;
    return o;
}

TEST_F(PreyMessages, FreeRerollsTimeLeftAndPrices)
{
    // With the wildcard feature one u32 takes the place of the slot byte and the u16. It is read
    // to its end and raises no event.
    expectCases({
        {1200, {}, M().u8(0xE6).u8(1).u16(300), {"g_game.onPreyFreeRerolls(1, 300)"}},
        {1200, {FeaturePreyWildcardRerolls}, M().u8(0xE6).u32(0xFFFFFFFF), {}},
        {1200, {}, M().u8(0xE7).u8(2).u16(3600), {"g_game.onPreyTimeLeft(2, 3600)"}},
    });
}

TEST_F(PreyMessages, RerollPriceByProtocolVersionAndFeature)
{
    struct Row
    {
        // The price layout follows the protocol version and not the client version, which stays at
        // 1300 in each row.
        uint16_t protocol;
        bool shortPrices;
        Bytes bytes;
        std::string event;
    };
    // From 1230 two bytes follow the price. Without the short prices ten more come behind them,
    // written as nines so that they would show if they reached the event.
    const std::vector<Row> rows{
        {1229, false, M().u8(0xE9).u32(5000), "g_game.onPreyRerollPrice(5000, 0, 0)"},
        {1230, true, M().u8(0xE9).u32(5000).u8(1).u8(2), "g_game.onPreyRerollPrice(5000, 1, 2)"},
        {1230, false, M().u8(0xE9).u32(5000).u8(1).u8(2).u32(9).u32(9).u8(9).u8(9),
         "g_game.onPreyRerollPrice(5000, 1, 2)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.protocol);
        configure(1300, row.shortPrices ? std::vector<size_t>{FeaturePreyShortPrices} : std::vector<size_t>{});
        g_game.setProtocolVersion(row.protocol);
        // Drops what the setup may have raised, so that only the price event is compared.
        clearEvents();
        const ParseResult result = parse(row.bytes);
        EXPECT_TRUE(exactlyConsumed(result, 0xE9)) << join(result.warnings);
        EXPECT_EQ(join(result.events), row.event);
    }
}

TEST_F(PreyMessages, SlotStatesWithTheirArgumentOrders)
{
    // From 1150 the trailer is u32 and u8; below, a u16 and the byte is 0.
    const auto wide = [](M& m) -> M& { return m.u32(70000).u8(6); };
    M locked, inactive, active, selection, change, list, wildcard, oldActive;
    // The builder methods append to the object they are called on and return it, so wide() adds
    // the trailer to the named message itself.
    wide(locked.u8(0xE8).u8(1).u8(0).u8(9));
    wide(inactive.u8(0xE8).u8(2).u8(1));
    wide(active.u8(0xE8).u8(0).u8(2).str("Rat").outfit(outfit3(), false).u8(1).u16(2).u8(3).u16(4));
    wide(selection.u8(0xE8).u8(1).u8(3).u8(2).str("Rat").outfit(outfit3(), false).str("Bat").outfit(outfit3(), false));
    // The zero behind 7, 8 and 9 is the count of an empty list; the event shows empty tables for
    // names and outfits.
    wide(change.u8(0xE8).u8(1).u8(4).u8(7).u16(8).u8(9).u8(0));
    wide(list.u8(0xE8).u8(1).u8(5).u16(2).u16(21).u16(22));
    // The values 1, 2 and 3 are read but not passed on; the event carries only the list with 40.
    wide(wildcard.u8(0xE8).u8(1).u8(6).u8(1).u16(2).u8(3).u16(1).u16(40));
    oldActive.u8(0xE8).u8(0).u8(2).str("Rat").outfit(outfit3(), false).u8(1).u16(2).u8(3).u16(4).u16(500);

    // A trailer value of 70000 does not fit in 16 bits, so a u16 read at 1150 would show. At 1149
    // the 0xFFFF must arrive as 65535 and not as a negative number. The active state has one more
    // argument, 0, between the two trailer values.
    expectCases({
        {1150, {}, locked, {"g_game.onPreyLocked(1, 9, 70000, 6)"}},
        {1150, {}, inactive, {"g_game.onPreyInactive(2, 70000, 6)"}},
        {1150, {}, active, {"g_game.onPreyActive(0, \"Rat\", " + Outfit3 + ", 1, 2, 3, 4, 70000, 0, 6)"}},
        {1150, {}, selection,
         {"g_game.onPreySelection(1, {1=\"Rat\",2=\"Bat\"}, {1=" + Outfit3 + ",2=" + Outfit3 + "}, 70000, 6)"}},
        {1150, {}, change, {"g_game.onPreySelectionChangeMonster(1, {}, {}, 7, 8, 9, 70000, 6)"}},
        {1150, {}, list, {"g_game.onPreyListSelection(1, {1=21,2=22}, 70000, 6)"}},
        {1150, {}, wildcard, {"g_game.onPreyWildcardSelection(1, {1=40}, 70000, 6)"}},
        {1149, {}, oldActive, {"g_game.onPreyActive(0, \"Rat\", " + Outfit3 + ", 1, 2, 3, 4, 500, 0, 0)"}},
        {1149, {}, M().u8(0xE8).u8(3).u8(1).u16(0xFFFF), {"g_game.onPreyInactive(3, 65535, 0)"}},
    });
}

TEST_F(PreyMessages, StatesWithoutLayoutLeaveTheNextByteAnOpcode)
{
    // State 7 reads only the two bytes; what follows is the next opcode.
    configure(1150);
    // If state 7 read a trailer, it would swallow the 0xE7 message, and onPreyTimeLeft would be
    // missing.
    const ParseResult next = parse(M().u8(0xE8).u8(1).u8(7).u8(0xE7).u8(2).u16(5));
    EXPECT_TRUE(exactlyConsumed(next, 0xE7));
    EXPECT_EQ(join(next.events), "g_game.onPreyTimeLeft(2, 5)");
    const ParseResult result = parse(M().u8(0xE8).u8(1).u8(255));
    EXPECT_TRUE(exactlyConsumed(result, 0xE8));
    EXPECT_TRUE(result.events.empty());
}

} // namespace
