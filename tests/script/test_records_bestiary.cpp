/*
 * Pushes bestiary, bosstiary, charm, soulseal and race records into Lua and pins the tables that
 * scripts receive. The usual path is to fill a C++ struct, store it as the Lua global record
 * through set, then evaluate a key list or a text dump of it and compare the whole string.
 * Whole-string comparison makes a renamed, added or dropped key fail, so the odd key spellings are
 * part of the contract. Numbers above the signed 32-bit range show where a narrowing conversion
 * would creep in.
 */
#include "game/session/game.h"
#include "recordtest.h"
#include "script/luavaluecasts_bestiary.h"

namespace {

using BestiaryRecordTest = RecordTest;

// The level gates the keys in two steps: levels 0 and 1 give the base set, level 2 adds the seven
// in known, and level 3 adds combat and location, with level 4 adding nothing more.
TEST_F(BestiaryRecordTest, MonsterKeysGrowWithTheCurrentLevel)
{
    const std::string always = "AnimusMasteryBonus,AnimusMasteryPoints,class,currentLevel,difficulty,id,killCounter,"
                               "lastProgressKillCount,loot,ocorrence,secondUnlock,thirdDifficulty";
    const std::string known = "armor,attackMode,charmValue,experience,maxHealth,mitigation,speed";
    struct Case
    {
        uint8_t level;
        std::string extra;
    };
    const Case cases[] = {
        {0, ""}, {1, ""}, {2, known}, {3, known + ",combat,location"}, {4, known + ",combat,location"}};
    for (const Case& c : cases) {
        BestiaryMonsterData monster;
        monster.currentLevel = c.level;
        set("record", monster);
        // Builds the expected list inside Lua so that both sides are sorted by the same rules. For
        // levels 0 and 1 extra is empty and the joined text ends in a comma, but the pattern [^,]+
        // needs at least one character, so no empty key appears.
        run("local all = {} for k in string.gmatch('" + always + "," + c.extra +
            "', '[^,]+') do all[#all + 1] = k end table.sort(all) expected = table.concat(all, ',')");
        // The cast makes a failure print the level as a number, because a uint8_t would be
        // streamed as a character.
        EXPECT_EQ(eval<std::string>("keys(record)"), eval<std::string>("expected")) << int(c.level);
    }
}

TEST_F(BestiaryRecordTest, MonsterValuesLootAndCombatIndexes)
{
    BestiaryMonsterData monster;
    monster.id = 35;
    monster.className = "Dragons";
    // Level 3 is the lowest level at which combat and location are present, so the checks on them
    // below depend on it.
    monster.currentLevel = 3;
    monster.occurrence = 2;
    // Initializer order is item id, difficulty, special event, name, amount. The second entry has
    // id 0 and an empty name, and it must still arrive as entry 2 instead of being skipped.
    monster.loot = {{3031, 1, 0, "gold coin", 100}, {0, 4, 1, "", 0}};
    monster.mitigation = 1.5;
    monster.combat = {{0, 100}, {3, 55}};
    monster.location = "Somewhere";
    set("record", monster);
    EXPECT_EQ(eval<std::string>("dump(record.loot)"),
              "{[1]={amount=100,diffculty=1,itemId=3031,name=\"gold coin\",specialEvent=0},"
              "[2]={amount=0,diffculty=4,itemId=0,name=\"\",specialEvent=1}}");
    // Element ids 0 and 3 become entries 1 and 4, nothing else.
    EXPECT_EQ(eval<std::string>("dump(record.combat)"), "{[1]=100,[4]=55}");
    // Repacking chosen fields into a positional table tests them in one string; a nil field would
    // leave its index out of the dump.
    EXPECT_EQ(
        eval<std::string>("dump({record.id, record.class, record.ocorrence, record.mitigation, record.location})"),
        "{[1]=35,[2]=\"Dragons\",[3]=2,[4]=1.5,[5]=\"Somewhere\"}");
}

TEST_F(BestiaryRecordTest, CharmsKeepWholeCostsAndTheirSpellings)
{
    BestiaryCharmsData charms;
    charms.points = 4000000000u;
    // 2^33 + 1 = 8589934593 does not fit in 32 bits; cut to 32 bits it would arrive as 1.
    charms.resetAllCharmsCost = (1ull << 33) + 1;
    charms.availableCharmSlots = 2;
    BestiaryCharm charm;
    charm.id = 1;
    charm.name = "Wound";
    charm.unlocked = true;
    // This field reaches scripts under the key asignedStatus, so correcting the spelling on the
    // C++ side alone must not change the key.
    charm.assigned = true;
    charm.raceId = 35;
    charm.removeRuneCost = 3000000000u;
    charm.tier = 1;
    charms.charms = {charm};
    charms.finishedMonsters = {35, 36};
    EXPECT_EQ(dumpOf(charms),
              "{availableCharmSlots=2,charms={[1]={asignedStatus=true,availableCharmSlots=0,description=\"\",id=1,"
              "name=\"Wound\",raceId=35,removeRuneCost=3000000000,tier=1,unlockPrice=0,unlocked=true}},"
              "finishedMonsters={[1]=35,[2]=36},points=4000000000,resetAllCharmsCost=8589934593}");
}

// The data key of a slot follows the presence of its data, not the unlocked flag: slot one is
// unlocked here and still has no slotOneData.
TEST_F(BestiaryRecordTest, BossSlotsWithoutDataHaveNoDataKey)
{
    BosstiarySlotsInfo slots;
    slots.isSlotOneUnlocked = true;
    slots.bossIdSlotOne = 0;
    slots.isSlotTwoUnlocked = true;
    slots.bossIdSlotTwo = 1234;
    slots.slotTwoData = BosstiarySlot{2, 3000000000u, 25, 1, 3, 500000, 1};
    slots.boostedBossId = 99;
    set("record", slots);
    EXPECT_EQ(eval<std::string>("keys(record)"),
              "boostedBossId,bossIdSlotOne,bossIdSlotTwo,bossesUnlocked,bossesUnlockedData,currentBonus,"
              "isSlotOneUnlocked,isSlotTwoUnlocked,isTodaySlotUnlocked,nextBonus,playerPoints,slotTwoData,"
              "totalPointsNextBonus");
    EXPECT_EQ(eval<std::string>("dump(record.slotTwoData)"),
              "{bossRace=2,bossRaceRepeat=3,inactive=1,killBonus=1,killCount=3000000000,lootBonus=25,"
              "removePrice=500000}");
    // Unlike the slot data, this list is present even while bossesUnlocked is false, so a script
    // can walk it without a nil check.
    EXPECT_EQ(eval<std::string>("dump(record.bossesUnlockedData)"), "{}");

    slots.bossesUnlocked = true;
    slots.bossesUnlockedData = {{77, 4}};
    // A default-constructed slot counts as data. Its key must appear although none of its fields
    // was set.
    slots.slotOneData = BosstiarySlot{};
    slots.todaySlotData = BosstiarySlot{};
    set("record", slots);
    EXPECT_EQ(eval<std::string>("dump(record.bossesUnlockedData)"), "{[1]={bossId=77,bossRace=4}}");
    EXPECT_TRUE(eval<bool>("record.slotOneData ~= nil and record.todaySlotData ~= nil"));
}

TEST_F(BestiaryRecordTest, ListEntriesOfTheBestiaryAndBosstiaryEvents)
{
    EXPECT_EQ(dumpOf(std::vector<BosstiaryEntry>{{3000000000u, 2, 7, 1}}),
              "{[1]={category=2,isTrackerActived=1,kills=7,raceId=3000000000}}");
    // A cooldown beyond 2^32 arrives whole.
    EXPECT_EQ(dumpOf(std::vector<BossCooldown>{{12, (1ull << 35) + 3}}),
              "{[1]={bossRaceId=12,cooldownTime=34359738371}}");
    // Race 0 is a valid value and is kept as race=0, not treated as absent.
    EXPECT_EQ(dumpOf(std::vector<BestiaryRace>{{0, "Amphibic", 10, 3}}),
              "{[1]={bestClass=\"Amphibic\",count=10,race=0,unlockedCount=3}}");
    EXPECT_EQ(dumpOf(std::vector<BestiaryOverviewEntry>{{35, 2, 1, 300}}),
              "{[1]={creatureAnimusMasteryBonus=300,currentLevel=2,id=35,occurrence=1}}");
}

TEST_F(BestiaryRecordTest, SoulsealsAndRacesCarryTheirOutfitTable)
{
    SoulsealEntry seal;
    seal.name = "Dragon";
    seal.raceId = 35;
    seal.soulsealPoints = 30;
    seal.category = 2;
    seal.done = true;
    // The id set here is read by scripts as outfit.type.
    seal.outfit.setId(34);
    set("record", seal);
    EXPECT_EQ(eval<std::string>("keys(record)"), "category,done,name,outfit,raceId,soulsealPoints");
    EXPECT_EQ(eval<std::string>("dump({record.done, record.outfit.type, record.soulsealPoints})"),
              "{[1]=true,[2]=34,[3]=30}");

    RaceType race;
    race.raceId = 4000000000u;
    race.name = "Ferumbras";
    race.category = 3;
    race.hasCategory = true;
    race.boss = true;
    race.outfit.setId(229);
    race.outfit.setMount(5);
    set("record", race);
    EXPECT_EQ(eval<std::string>("dump({record.raceId, record.name, record.category, record.hasCategory, record.boss})"),
              "{[1]=4000000000,[2]=\"Ferumbras\",[3]=3,[4]=true,[5]=true}");
    // The outfit's keys follow the game features in force.
    EXPECT_TRUE(eval<bool>("record.outfit.mount == nil"));
    // The feature has to be on before set, since the table is built during that call. Switching it
    // off before the checks shows that the table is a snapshot, and keeps the change to the global
    // g_game from reaching later tests.
    g_game.enableFeature(12);
    set("record", race);
    g_game.disableFeature(12);
    EXPECT_EQ(eval<int>("record.outfit.mount"), 5);
    EXPECT_EQ(eval<int>("record.outfit.type"), 229);
}

} // namespace
