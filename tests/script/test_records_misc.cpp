/*
 * Covers the remaining record types, from kill points, market and party data to packed wheel gems,
 * chat windows and positional tuples, and then the delivery of such values as event arguments. The
 * record tests compare a text dump of the converted value. The event test defines Lua handlers
 * that store their arguments in globals, calls them through g_lua and inspects those globals
 * afterwards. Tuples become arrays indexed from 1, and maps keep their own keys.
 */
#include <map>
#include <tuple>

#include "recordtest.h"
#include "script/luacallouts.h"
#include "script/luavaluecasts_character.h"
#include "script/luavaluecasts_records.h"

namespace {

using MiscRecordTest = RecordTest;

TEST_F(MiscRecordTest, UnjustifiedPointsMarketAndSaleData)
{
    // Values 1 to 7 follow the struct order of day, week, month, each with its remaining count, so
    // week gets 3 and 4 although the sorted dump prints month first.
    EXPECT_EQ(dumpOf(UnjustifiedPoints{1, 2, 3, 4, 5, 6, 7}),
              "{killsDay=1,killsDayRemaining=2,killsMonth=5,killsMonthRemaining=6,killsWeek=3,killsWeekRemaining=4,"
              "skullTime=7}");
    // 0x0F arrives as the plain number 15, so the bits of restrictVocation are left for scripts to
    // test.
    EXPECT_EQ(dumpOf(MarketData{"sword", 1, 20, 0x0F, 3264, 3265}),
              "{category=1,name=\"sword\",requiredLevel=20,restrictVocation=15,showAs=3264,tradeAs=3265}");
    // Prices above 2^31 arrive whole.
    EXPECT_EQ(dumpOf(std::vector<NPCData>{{"Rashid", "Carlin", 3000000000u, 25, 0, ""}}),
              "{[1]={buyPrice=25,currencyObjectTypeId=0,currencyQuestFlagDisplayName=\"\",location=\"Carlin\","
              "name=\"Rashid\",salePrice=3000000000}}");
}

TEST_F(MiscRecordTest, PartyAmountsArriveWhole)
{
    // The fields are member id, highlight, loot, supply, damage, healing. Loot is 2^31 and damage
    // 2^40 + 3, so a signed 32-bit step would spoil the first and any 32-bit step the second.
    const std::vector<PartyMemberStats> members{{7, 1, 2147483648ull, 1, (1ull << 40) + 3, 0}};
    EXPECT_EQ(dumpOf(members),
              "{[1]={damage=1099511627779,healing=0,highlight=1,loot=2147483648,memberID=7,supply=1}}");
    EXPECT_EQ(dumpOf(std::vector<PartyMemberName>{{7, "Ann"}}), "{[1]={memberID=7,memberName=\"Ann\"}}");
}

// The low 16 bits hold gemID, and each higher byte holds one field: locked, gemDomain, gemType,
// lesserBonus, regularBonus, supremeBonus. For the word below, 0x0708 gives gemID 1800, then 6 is
// locked, and so on up to 1 for supremeBonus.
TEST_F(MiscRecordTest, WheelGemUnpacksItsWord)
{
    // Bytes from the lowest: 8, 7, 6, 5, 4, 3, 2, 1.
    EXPECT_EQ(dumpOf(WheelGem{0x0102030405060708ull}),
              "{gemDomain=5,gemID=1800,gemType=4,lesserBonus=3,locked=6,regularBonus=2,supremeBonus=1}");
    // The arguments of pack go from the lowest bits to the highest, so packing the unpacked values
    // must rebuild the same word.
    EXPECT_EQ(WheelGem::pack(1800, 6, 5, 4, 3, 2, 1).word, 0x0102030405060708ull);
    // With all bits set each field shows its own maximum, which proves that none is sign-extended
    // or takes bits from its neighbour.
    EXPECT_EQ(dumpOf(WheelGem{~0ull}),
              "{gemDomain=255,gemID=65535,gemType=255,lesserBonus=255,locked=255,regularBonus=255,supremeBonus=255}");
}

TEST_F(MiscRecordTest, NpcChatWindow)
{
    EXPECT_EQ(dumpOf(NpcChatWindowData{{4000000000u, 2}, {{1, "yes"}, {2, "no"}}}),
              "{buttons={[1]={id=1,text=\"yes\"},[2]={id=2,text=\"no\"}},npcIds={[1]=4000000000,[2]=2}}");
    // An empty window still has both lists, so scripts can walk them directly.
    EXPECT_EQ(dumpOf(NpcChatWindowData{}), "{buttons={},npcIds={}}");
}

TEST_F(MiscRecordTest, PositionalRecordsKeepTheirTexts)
{
    // The explicit length is needed, since building the string from the literal alone would stop
    // at the zero byte and keep just "a".
    const std::string name("a\0b", 3);
    set("record", std::vector<std::tuple<uint16_t, std::string, uint8_t>>{{5, name, 2}});
    EXPECT_EQ(eval<int>("#record[1][2]"), 3);
    EXPECT_TRUE(eval<bool>("record[1][2] == 'a\\0b' and record[1][1] == 5 and record[1][3] == 2"));
    // Highscore rows: the 64-bit points as a number; above 2^53 the nearest double.
    using Row = std::tuple<uint32_t, std::string, std::string, uint8_t, std::string, uint16_t, uint8_t, uint64_t>;
    set("record", std::vector<Row>{{1, "Ann", "Knight", 4, "World", 300, 1, (1ull << 53) + 1}});
    EXPECT_EQ(eval<std::string>("dump(record)"),
              "{[1]={[1]=1,[2]=\"Ann\",[3]=\"Knight\",[4]=4,[5]=\"World\",[6]=300,[7]=1,[8]=9007199254740992}}");
}

// Events that hand several records at once receive them as separate values in order.
TEST_F(MiscRecordTest, EventsReceiveTheirValueLists)
{
    // select('#', ...) counts nil arguments too, which the length of {...} does not do reliably,
    // so n and m show the true number of values passed.
    run("g_game = {} function g_game.onParseCyclopediaCharacterCombatStats(...) got = {...} n = select('#', ...) end "
        "function g_game.onDestinyWheel(...) wheel = {...} m = select('#', ...) end "
        "function g_game.onPartyAnalyzer(...) party = {...} end "
        "function g_game.onCombatAbsorbValuesChange(v) absorb = v end");
    CharacterCombatStats stats;
    stats.haveBlessings = 3;
    const std::vector<std::vector<uint16_t>> groups{{7, 100}};
    const std::vector<std::tuple<uint8_t, uint16_t>> pairs{{2, 40}};
    const std::vector<std::tuple<uint16_t, uint16_t>> others{{1, 2}};
    g_lua.callGlobalField("g_game", "onParseCyclopediaCharacterCombatStats", stats, 1.5, groups,
                          std::vector<std::vector<uint16_t>>{}, std::vector<uint16_t>{5}, pairs, others);
    // Each list stays one argument, even the empty one at position 4; spreading the lists out
    // would change this count.
    EXPECT_EQ(eval<int>("n"), 7);
    EXPECT_EQ(eval<std::string>("dump(got)"),
              "{[1]={armor=0,defense=0,haveBlessings=3,weaponElement=0,weaponElementDamage=0,weaponElementType=0,"
              "weaponMaxHitChance=0},[2]=1.5,[3]={[1]={[1]=7,[2]=100}},[4]={},[5]={[1]=5},[6]={[1]={[1]=2,[2]=40}},"
              "[7]={[1]={[1]=1,[2]=2}}}");

    // Sparse keys 3 and 9 must come back unchanged, not shifted by one or renumbered as 1 and 2.
    const std::map<uint8_t, uint8_t> basic{{3, 1}, {9, 2}};
    // The casts give each literal the exact type to be converted. Gems are argument 10, the two
    // maps 11 and 12, and the last number 13, which are the indexes read below.
    g_lua.callGlobalField("g_game", "onDestinyWheel", uint32_t(1), uint8_t(1), uint8_t(0), uint8_t(4), uint16_t(5),
                          uint16_t(6), std::vector<uint16_t>(36, 1), std::vector<uint16_t>{}, std::vector<uint16_t>{},
                          std::vector<WheelGem>{WheelGem::pack(9, 1, 2, 3, 4, 5, 6)}, basic,
                          std::map<uint8_t, uint8_t>{}, int32_t(0));
    EXPECT_EQ(eval<int>("m"), 13);
    EXPECT_EQ(eval<std::string>("dump({wheel[10], wheel[11], wheel[12], wheel[13]})"),
              "{[1]={[1]={gemDomain=2,gemID=9,gemType=3,lesserBonus=4,locked=1,regularBonus=5,supremeBonus=6}},"
              "[2]={[3]=1,[9]=2},[3]={},[4]=0}");

    g_lua.callGlobalField("g_game", "onPartyAnalyzer", uint32_t(1), uint32_t(2), uint8_t(0),
                          std::vector<PartyMemberStats>{{5, 0, 3000000000ull, 0, 0, 0}},
                          std::vector<PartyMemberName>{{5, "Bob"}});
    EXPECT_EQ(eval<std::string>("dump({party[4][1].loot, party[5][1].memberName})"), "{[1]=3000000000,[2]=\"Bob\"}");

    g_lua.callGlobalField("g_game", "onCombatAbsorbValuesChange", std::map<uint8_t, double>{{1, 0.5}, {4, 12.25}});
    EXPECT_EQ(eval<std::string>("dump(absorb)"), "{[1]=0.5,[4]=12.25}");
    // Checked after all four calls, so a message logged by any of them fails the test even if the
    // values were right.
    EXPECT_TRUE(logs().empty());
}

} // namespace
