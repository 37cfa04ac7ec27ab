// Market messages: entering in both layouts, item details by version and feature,
// and browse pages with their per-offer events, final lists and tier rule.
#include "game/session/game.h"
#include "game/session/parserharness.h"

using namespace parsertest;

namespace {

using M = MessageBuilder;

class MarketMessages : public ParserTest
{
protected:
    void expectLua(const std::string& condition) { EXPECT_EQ(run("assert(" + condition + ")"), 0) << condition; }
};

TEST_F(MarketMessages, EnterInBothLayouts)
{
    player()->setVocation(4);
    expectCases({
        {940, {}, M().u8(0xF6).u32(1000).u8(3).u8(2).u16(1).u16(items::Coin).u16(7),
         {"g_game.onMarketEnter({1={1=101,2=7}}, 2, 1000, 3)"}},
        {970, {}, M().u8(0xF6).u32(1000).u8(2).u16(0), {"g_game.onMarketEnter({}, 2, 1000, 4)"}},
        {981, {}, M().u8(0xF6).u64(1ull << 40).u8(2).u16(0), {"g_game.onMarketEnter({}, 2, 1099511627776, 4)"}},
        // From 1281: a tier byte only after items with a classification.
        {1281, {}, M().u8(0xF6).u8(5).u16(2).u16(items::Sword).u8(3).u16(8).u16(items::Coin).u16(9),
         {"g_game.onMarketEnter({1={1=108,2=3,3=8},2={1=101,2=0,3=9}}, 5, -1, -1)"}},
    });
}

TEST_F(MarketMessages, DetailDescriptionCountsByVersionAndFeature)
{
    const std::vector<std::tuple<uint16_t, bool, int>> rows{
        {1099, true, 15}, {1100, true, 17}, {1269, true, 17}, {1270, true, 22}, {1281, true, 22},
        {1282, true, 23}, {1282, false, 22}, {1499, true, 23}, {1500, true, 25}, {1510, true, 26},
    };
    for (const auto& [version, feature110, count] : rows) {
        SCOPED_TRACE(version);
        configure(version, feature110 ? std::vector<size_t>{110} : std::vector<size_t>{});
        run("g_game.onMarketDetail = function(id, d, a, b, tier) got = {id, d, a, b, tier} end");
        M m;
        m.u8(0xF8).u16(items::Coin);
        for (int i = 0; i < count; ++i)
            m.str(i == 0 ? "first" : (i == count - 1 ? "last" : ""));
        m.u8(1).u32(4);
        for (int i = 0; i < 3; ++i)
            version >= 1281 ? m.u64(10 + i) : m.u32(10 + i);
        m.u8(0);
        const auto result = parse(m);
        EXPECT_TRUE(exactlyConsumed(result, 0xF8)) << result.sentinelWarning;
        // The last string's number skips 16 when the feature is off.
        const int lastNumber = feature110 ? count : count + 1;
        expectLua("got[2][1] == 'first' and got[2][" + std::to_string(lastNumber) + "] == 'last'");
        expectLua("got[2][2] == nil and #got[4] == 0 and got[3][1][2] == 0 and got[3][1][3] == 4");
        expectLua("got[3][1][4] == 10 and got[3][1][6] == 12 and got[5] == 0");
    }
    // The tier of a classified item.
    configure(1281, {110});
    run("g_game.onMarketDetail = function(id, d, a, b, tier) got = {id, d, a, b, tier} end");
    M m;
    m.u8(0xF8).u16(items::Sword).u8(4);
    for (int i = 0; i < 22; ++i)
        m.str("");
    m.u8(0).u8(0);
    EXPECT_TRUE(exactlyConsumed(parse(m), 0xF8));
    expectLua("got[1] == 108 and got[5] == 4 and next(got[2]) == nil");
}

TEST_F(MarketMessages, BrowseReadsOffersByBrowseValue)
{
    // Own offers (0xFFFE, below 1281): each offer's own item, no state, no name.
    configure(1100);
    auto result = parse(M().u8(0xF9).u16(0xFFFE).u32(1).u32(100).u16(1).u16(items::Coin).u16(5).u32(70).u32(0));
    EXPECT_TRUE(exactlyConsumed(result, 0xF9)) << result.sentinelWarning;
    EXPECT_EQ(join(result.events), "g_game.onMarketReadOffer(0, 5, 1, 101, \"\", 70, 0, 100, 65534, 0)\n"
                                   "g_game.onMarketBrowse({1={1=0,2=5,3=1,4=101,5=70,6=0,7=100,8=65534,9=0}}, "
                                   "{1=\"\"})");
    // History (0xFFFF): a state byte; second list offers carry action 1.
    result = parse(M().u8(0xF9).u16(0xFFFF).u32(0).u32(1).u32(100).u16(1).u16(items::Coin).u16(5).u32(70).u8(2));
    EXPECT_TRUE(exactlyConsumed(result, 0xF9));
    EXPECT_EQ(result.events.front(), "g_game.onMarketReadOffer(1, 5, 1, 101, \"\", 70, 2, 100, 65535, 0)");
    // An item page: the browsed id, tier 0 and a player name.
    result = parse(M().u8(0xF9).u16(items::Coin).u32(1).u32(100).u16(1).u16(5).u32(70).str("Bob").u32(0));
    EXPECT_EQ(result.events.front(), "g_game.onMarketReadOffer(0, 5, 1, 101, \"Bob\", 70, 0, 100, 101, 0)");
    EXPECT_EQ(join(parse(M().u8(0xF9).u16(items::Coin).u32(0).u32(0)).events), "g_game.onMarketBrowse({}, {})");

    // From 1281: browse type 3 with an item; a tier byte follows only a classified one.
    configure(1300);
    result = parse(M().u8(0xF9).u8(3).u16(items::Coin).u32(1).u32(100).u16(1).u16(5).u64(1ull << 33).str("Al").u32(0));
    EXPECT_TRUE(exactlyConsumed(result, 0xF9)) << result.sentinelWarning;
    EXPECT_EQ(result.events.front(), "g_game.onMarketReadOffer(0, 5, 1, 101, \"Al\", 8589934592, 0, 100, 101, 0)");
    result = parse(M().u8(0xF9).u8(3).u16(items::Sword).u8(1).u32(0).u32(0));
    EXPECT_TRUE(exactlyConsumed(result, 0xF9)) << result.sentinelWarning;
    // Browse type 1 (own offers): item ids with tiers and a state.
    result = parse(M().u8(0xF9).u8(1).u32(1).u32(100).u16(1).u16(items::Sword).u8(2).u16(5).u64(9).u8(1).u32(0));
    EXPECT_TRUE(exactlyConsumed(result, 0xF9)) << result.sentinelWarning;
    EXPECT_EQ(result.events.front(), "g_game.onMarketReadOffer(0, 5, 1, 108, \"\", 9, 1, 100, 1, 2)");
}

TEST_F(MarketMessages, BrowseCountsAreNotTrusted)
{
    // A count of 0xFFFFFFFF with one offer behind it: the offer read is reported,
    // the page is not, and nothing is reserved for the claimed count.
    configure(1100);
    const auto result =
        parse(M().u8(0xF9).u16(0xFFFE).u32(0xFFFFFFFFu).u32(100).u16(1).u16(items::Coin).u16(5).u32(70), false);
    EXPECT_EQ(join(result.events), "g_game.onMarketReadOffer(0, 5, 1, 101, \"\", 70, 0, 100, 65534, 0)");
    EXPECT_FALSE(result.warnings.empty());
}

} // namespace
