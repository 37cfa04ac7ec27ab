// Bestiary, bosstiary and soulseal messages: layouts on both sides of their version
// and feature thresholds, the keys scripts see, the soulseal join, and failed
// messages that raise nothing.
#include <fmt/format.h>

#include "game/session/bestiarydata.h"
#include "game/session/game.h"
#include "game/session/parserharness.h"

using namespace parsertest;

namespace {

using M = MessageBuilder;

class BestiaryMessages : public ParserTest
{
};

const std::string Slot = "{bossRace=1,bossRaceRepeat=5,inactive=0,killBonus=4,killCount=2,lootBonus=3,removePrice=6}";

M& slot(M& m)
{
    return m.u8(1).u32(2).u16(3).u8(4).u8(5).u32(6).u8(0);
}

TEST_F(BestiaryMessages, BossSlotsDetailsOnlyForAnUnlockedSlotWithABoss)
{
    // Slot one unlocked with a boss (details), slot two unlocked without a boss
    // (none), today's slot locked with a boss id (none); no bosses unlocked.
    M m;
    m.u8(0x62).u32(10).u32(20).u16(3).u16(4).u8(1).u32(77);
    slot(m).u8(1).u32(0).u8(0).u32(88).u8(0);
    // Bosses unlocked: the list follows.
    M unlocked;
    unlocked.u8(0x62).u32(0).u32(0).u16(0).u16(0).u8(0).u32(0).u8(0).u32(0).u8(2).u32(5);
    slot(unlocked).u8(1).u16(2).u32(900).u8(1).u32(901).u8(2);
    expectCases({
        {1300, {}, m,
         {"g_game.onParseBosstiarySlots({boostedBossId=88,bossIdSlotOne=77,bossIdSlotTwo=0,bossesUnlocked=false,"
          "bossesUnlockedData={},currentBonus=3,isSlotOneUnlocked=true,isSlotTwoUnlocked=true,"
          "isTodaySlotUnlocked=false,nextBonus=4,playerPoints=10,slotOneData=" + Slot +
          ",totalPointsNextBonus=20})"}},
        {1300, {}, unlocked,
         {"g_game.onParseBosstiarySlots({boostedBossId=5,bossIdSlotOne=0,bossIdSlotTwo=0,bossesUnlocked=true,"
          "bossesUnlockedData={1={bossId=900,bossRace=1},2={bossId=901,bossRace=2}},currentBonus=0,"
          "isSlotOneUnlocked=false,isSlotTwoUnlocked=false,isTodaySlotUnlocked=true,nextBonus=0,playerPoints=0,"
          "todaySlotData=" + Slot + ",totalPointsNextBonus=0})"}},
    });
}

TEST_F(BestiaryMessages, ListsCooldownsClassesAndOverviewByVersion)
{
    M races;
    races.u8(0xD5).u16(258);
    for (int i = 0; i < 258; ++i)
        races.str("c").u16(1).u16(0);
    expectCases({
        // Below 1320 ten bytes an entry and no tracker flag; from 1320 eleven.
        {1319, {}, M().u8(0x73).u16(1).u32(7).u8(2).u32(30).u8(9),
         {"g_game.onParseSendBosstiary({1={category=2,isTrackerActived=0,kills=30,raceId=7}})"}},
        {1320, {}, M().u8(0x73).u16(1).u32(7).u8(2).u32(30).u8(9).u8(1),
         {"g_game.onParseSendBosstiary({1={category=2,isTrackerActived=1,kills=30,raceId=7}})"}},
        // A cooldown above 2^32 arrives whole.
        {1300, {}, M().u8(0xBD).u16(1).u32(4).u64(0x123456789ull),
         {"g_game.onBossCooldown({1={bossRaceId=4,cooldownTime=4886718345}})"}},
        // Overview: no occurrence byte for level 0; mastery values from 1340.
        {1339, {}, M().u8(0xD6).str("Bats").u16(2).u16(5).u8(0).u16(6).u8(2).u8(3),
         {"g_game.onParseBestiaryOverview(\"Bats\", {1={creatureAnimusMasteryBonus=0,currentLevel=0,id=5,"
          "occurrence=0},2={creatureAnimusMasteryBonus=0,currentLevel=2,id=6,occurrence=3}}, 0)"}},
        {1340, {}, M().u8(0xD6).str("Bats").u16(1).u16(5).u8(1).u8(4).u16(50).u16(9),
         {"g_game.onParseBestiaryOverview(\"Bats\", {1={creatureAnimusMasteryBonus=50,currentLevel=1,id=5,"
          "occurrence=4}}, 9)"}},
        // The skipped messages.
        {1300, {}, M().u8(0x61).raw(Bytes(36, 0x62)), {}},
        {1300, {}, M().u8(0xD9).u16(0x6262), {}},
        {1300, {}, M().u8(0xBB).u8(0).u8(0).u8(1).u32(2), {}},
        {1300, {}, M().u8(0xBB).u8(0).u8(1).u32(2), {}},
        {1300, {}, M().u8(0xBB).u8(0).u8(3).u16(2).u16(1).u8(1).u16(2).u8(2).u32(0), {}},
        {1300, {}, M().u8(0xBB).u8(0).u8(4).u16(1).u8(1).u16(1).u16(1).u8(1).u32(1), {}},
        {1284, {}, M().u8(0xBB).u8(0).u8(5).u16(1).u8(1).u16(1).u16(1).u32(1), {}},
        {1285, {}, M().u8(0xBB).u8(0).u8(5).u16(1).u8(1).u16(1).u16(1).u8(9).u32(1), {}},
        {1300, {}, M().u8(0xBB).u8(0).u8(200).u32(1), {}},
    });
    // Classes are numbered from 0 in 8 bits: the 257th is 0 again.
    configure(1300);
    run("g_game.onParseBestiaryRaces = function(list) seen = {list[1].race, list[2].race, list[257].race, "
        "list[258].race, list[258].bestClass, #list} end");
    EXPECT_TRUE(exactlyConsumed(parse(races), 0xD5));
    EXPECT_EQ(run("assert(seen[1] == 0 and seen[2] == 1 and seen[3] == 0 and seen[4] == 1 and seen[5] == 'c' "
                  "and seen[6] == 258)"),
              0);
}

TEST_F(BestiaryMessages, MonsterDataByLevelAndVersion)
{
    const auto head = [](M& m, uint8_t level) -> M& {
        return m.u8(0xD7).u16(42).str("Bat").u8(level);
    };
    const auto body = [](M& m) -> M& {
        // Kills, three thresholds, difficulty, occurrence; one loot entry with an
        // item and one without.
        return m.u32(100).u16(1).u16(2).u16(3).u8(4).u8(5).u8(2).u16(items::Coin).u8(1).u8(0).str("coin").u8(3)
            .u16(0).u8(2).u8(1);
    };
    // The event in the recorder's key order: the level-2 keys from level 2 on,
    // "combat" and "location" from level 3 on.
    const auto expected = [](const std::string& mastery, int level, const std::string& combat,
                             const std::string& location) {
        const bool known = level > 1;
        const bool detailed = level > 2;
        return "g_game.onUpdateBestiaryMonsterData({" + mastery + (known ? "armor=8,attackMode=1,charmValue=7," : "") +
               "class=\"Bat\"," + (detailed ? "combat=" + combat + "," : "") + fmt::format("currentLevel={},", level) +
               "difficulty=4," + (known ? "experience=600," : "") + "id=42,killCounter=100,lastProgressKillCount=3," +
               (detailed ? "location=\"" + location + "\"," : "") +
               "loot={1={amount=3,diffculty=1,itemId=101,name=\"coin\",specialEvent=0},2={amount=0,diffculty=2,"
               "itemId=0,name=\"\",specialEvent=1}}," +
               (known ? std::string("maxHealth=500,mitigation=") + (detailed ? "1," : "1.5,") : "") +
               "ocorrence=5,secondUnlock=2," + (known ? "speed=90," : "") + "thirdDifficulty=1})";
    };
    M level1;
    body(head(level1, 1));
    M level2;
    body(head(level2, 2)).u16(7).u8(1).u8(0xEE).u32(500).u32(600).u16(90).u16(8).dbl(2, 150);
    // Level 3: element 2 sent twice (the later wins), element 0, no location.
    M level3;
    body(head(level3, 3)).u16(7).u8(1).u8(0).u32(500).u32(600).u16(90).u16(8).dbl(0, 1).u8(3).u8(2).u16(10).u8(0)
        .u16(20).u8(2).u16(30).u16(0);
    // Level 4 below 1340 (and 1410): the location and the discarded tail (c non-zero: a u32).
    M level4;
    body(head(level4, 4)).u16(7).u8(1).u8(0).u32(500).u32(600).u16(90).u16(8).dbl(0, 1).u8(0).u16(1).str("Cave")
        .u8(1).u8(0).u32(0);
    // From 1340: mastery bonus then points; from 1410 no tail.
    M mastery;
    head(mastery, 4).u16(11).u16(12);
    body(mastery).u16(7).u8(1).u8(0).u32(500).u32(600).u16(90).u16(8).dbl(0, 1).u8(0).u16(0);
    const std::string none = "AnimusMasteryBonus=0,AnimusMasteryPoints=0,";
    expectCases({
        {1300, {}, level1, {expected(none, 1, "", "")}},
        {1300, {}, level2, {expected(none, 2, "", "")}},
        {1300, {}, level3, {expected(none, 3, "{1=20,3=30}", "")}},
        {1339, {}, level4, {expected(none, 4, "{}", "Cave")}},
        {1410, {}, mastery, {expected("AnimusMasteryBonus=11,AnimusMasteryPoints=12,", 4, "{}", "")}},
    });
}

TEST_F(BestiaryMessages, CharmsInBothLayouts)
{
    // Below 1410: points, named charms, an unlocked unassigned charm (y = 0), an
    // assigned one, a locked one; u16 finished monsters.
    M old;
    old.u8(0xD8).u32(1000).u8(3);
    old.u8(1).str("Wound").str("d").u8(0).u16(500).u8(1).u8(0);
    old.u8(2).str("Curse").str("e").u8(0).u16(600).u8(1).u8(1).u16(33).u32(70);
    old.u8(3).str("Dodge").str("f").u8(0).u16(700).u8(0).u8(0);
    old.u8(9).u16(2).u16(4).u16(5);
    // From 1410: the reset cost above 2^32, tiers, charm slots, u32 finished ids
    // kept in 16 bits.
    M current;
    current.u8(0xD8).u64(0x100000005ull).u8(2).u8(1).u8(2).u8(1).u16(44).u32(80).u8(2).u8(0).u8(0).u8(3).u16(1)
        .u32(0x10006);
    expectCases({
        {1409, {}, old,
         {"g_game.onUpdateBestiaryCharmsData({availableCharmSlots=0,charms={" +
          fmt::format("1={{asignedStatus=false,availableCharmSlots=0,description=\"d\",id=1,name=\"Wound\",raceId=0,"
                      "removeRuneCost=0,tier=1,unlockPrice=500,unlocked=true}},2={{asignedStatus=true,"
                      "availableCharmSlots=0,description=\"e\",id=2,name=\"Curse\",raceId=33,removeRuneCost=70,tier=1,"
                      "unlockPrice=600,unlocked=true}},3={{asignedStatus=false,availableCharmSlots=0,description=\"f\","
                      "id=3,name=\"Dodge\",raceId=0,removeRuneCost=0,tier=0,unlockPrice=700,unlocked=false}}") +
          "},finishedMonsters={1=4,2=5},points=1000,resetAllCharmsCost=0})"}},
        {1410, {}, current,
         {"g_game.onUpdateBestiaryCharmsData({availableCharmSlots=3,charms={1={asignedStatus=true,"
          "availableCharmSlots=0,description=\"\",id=1,name=\"\",raceId=44,removeRuneCost=80,tier=2,unlockPrice=0,"
          "unlocked=true},2={asignedStatus=false,availableCharmSlots=0,description=\"\",id=2,name=\"\",raceId=0,"
          "removeRuneCost=0,tier=0,unlockPrice=0,unlocked=false}},finishedMonsters={1=6},points=0,"
          "resetAllCharmsCost=4294967301})"}},
    });
}

TEST_F(BestiaryMessages, SoulsealsWithAndWithoutTheFeature)
{
    // Without static data every sent id is left over: ascending, once, non-zero,
    // named by its number.
    expectCases({
        {1400, {134}, M().u8(0xBA).u16(5).u16(9).u16(3).u16(0).u16(9).u16(7),
         {"g_game.onSoulsealsData({1={category=0,done=true,name=\"3\",outfit={auxType=0,body=0,feet=0,head=0,"
          "legs=0,type=0},raceId=3,soulsealPoints=0},2={category=0,done=true,name=\"7\",outfit={auxType=0,body=0,"
          "feet=0,head=0,legs=0,type=0},raceId=7,soulsealPoints=0},3={category=0,done=true,name=\"9\",outfit={"
          "auxType=0,body=0,feet=0,head=0,legs=0,type=0},raceId=9,soulsealPoints=0}})"}},
        // The legacy body is read whole and raises nothing.
        {1400, {}, M().u8(0xBA).u16(2).u16(1).u8(2).u16(3).u8(4).u8(1).u8(1).u8(2).u16(3).u16(4).u16(5).u16(6), {}},
    });
}

TEST(SoulsealJoin, RacesInOrderThenLeftoverIdsAscending)
{
    const auto race = [](uint32_t id, const std::string& name, uint32_t category, bool hasCategory, bool boss) {
        RaceType r;
        r.raceId = id;
        r.name = name;
        r.category = category;
        r.hasCategory = hasCategory;
        r.boss = boss;
        return r;
    };
    const std::vector<RaceType> races{
        race(5, "Rat", 2, true, false),
        race(3, "Bat", 0xFFFFFFFF, true, false), // points and category clamp, no wrap
        race(5, "Rat twin", 1, true, false),     // same id: only the first is done
        race(8, "Boss", 1, true, true),          // bosses are skipped
        race(6, "Ghost", 1, false, false),       // no category: skipped
        race(70000, "Big", 1, true, false),      // out of range: skipped
        race(4, "", 1, true, false),             // unnamed: its number
    };
    const auto entries = joinSoulseals(races, {5, 8, 2, 6, 3});
    ASSERT_EQ(entries.size(), 7u);
    EXPECT_EQ(entries[0].name, "Rat");
    EXPECT_TRUE(entries[0].done);
    EXPECT_EQ(entries[0].soulsealPoints, 30);
    EXPECT_EQ(entries[1].category, 255);
    EXPECT_EQ(entries[1].soulsealPoints, 65535);
    EXPECT_TRUE(entries[1].done);
    EXPECT_EQ(entries[2].name, "Rat twin");
    EXPECT_FALSE(entries[2].done);
    EXPECT_EQ(entries[3].name, "4");
    EXPECT_FALSE(entries[3].done);
    // Left over, ascending: 2 (unknown), 6 (an uncategorised race), 8 (a boss).
    EXPECT_EQ(entries[4].name, "2");
    EXPECT_EQ(entries[4].soulsealPoints, 0);
    EXPECT_EQ(entries[5].name, "Ghost");
    EXPECT_EQ(entries[5].category, 0);
    EXPECT_EQ(entries[6].name, "Boss");
    EXPECT_EQ(entries[6].category, 1);
    EXPECT_EQ(entries[6].soulsealPoints, 20);
    for (size_t i = 4; i < 7; ++i)
        EXPECT_TRUE(entries[i].done);
}

TEST_F(BestiaryMessages, AShortMessageRaisesNothing)
{
    configure(1410);
    for (const M& m : {M().u8(0xD8).u64(1).u8(2).u8(1).u8(2).u8(0), M().u8(0x62).u32(1).u32(2).u16(3).u16(4).u8(1)
                                                                       .u32(7).u8(1),
                       M().u8(0xD7).u16(1).str("x").u8(3).u16(0).u16(0).u32(0).u16(0).u16(0).u16(0).u8(0).u8(0).u8(0)}) {
        const auto result = parse(m, false);
        EXPECT_TRUE(result.events.empty()) << join(result.events);
        EXPECT_NE(join(result.warnings).find("InputMessage eof reached"), std::string::npos);
    }
}

} // namespace
