/*
 * Checks how character sheet records look once they are Lua tables: general, offence, defence and
 * misc stats, item summaries, appearances, recent events and inspections. Each test fills a
 * struct, hands it over as the global record and compares sorted key lists or dumps as text. The
 * keysOf and dumpOf helpers leave the value in record too, which is why later lines can evaluate
 * record without another set. Lists without entries must arrive as empty tables, whereas an
 * inspection without an item loses its item key.
 */
#include "game/session/game.h"
#include "recordtest.h"
#include "script/luavaluecasts_character.h"

namespace {

using CharacterRecordTest = RecordTest;

// The key xperiencee is what scripts look up, so its spelling is fixed by this test, as is the
// mixed case of the XpBoost keys.
TEST_F(CharacterRecordTest, GeneralStatsKeepTheirKeysAndWholeExperience)
{
    CharacterGeneralStats stats;
    stats.experience = 3000000000ull;
    // In Lua the number 0 counts as true, so a change between number and boolean would silently
    // flip conditions in scripts.
    stats.canBuyXpBoost = 0;
    stats.maxHealth = 4000000000u;
    EXPECT_EQ(keysOf(stats),
              "XpBoostBonusRemainingTime,XpBoostPercent,baseCapacity,baseExpGain,baseMagicLevel,baseSpeed,"
              "canBuyXpBoost,capacity,freeCapacity,health,level,levelPercent,lowLevelExpBonus,loyaltyMagicLevel,"
              "magicLevel,magicLevelPercent,mana,maxHealth,maxMana,offlineTrainingTime,regenerationCondition,soul,"
              "speed,staminaExpBonus,staminaMinutes,xperiencee");
    EXPECT_EQ(eval<std::string>("dump(record.xperiencee)"), "3000000000");
    EXPECT_EQ(eval<std::string>("dump(record.maxHealth)"), "4000000000");
    // A number, not a boolean: scripts compare it with 0.
    EXPECT_EQ(eval<std::string>("type(record.canBuyXpBoost)"), "number");

    // 2^40 + 5 needs more than 32 bits; a 32-bit cut would leave just 5.
    stats.experience = (1ull << 40) + 5;
    set("record", stats);
    EXPECT_EQ(eval<std::string>("dump(record.xperiencee)"), "1099511627781");
}

TEST_F(CharacterRecordTest, OffenceStatsHaveAllSixtyKeysAndTheirListForms)
{
    CharacterOffenceStats stats;
    set("record", stats);
    // Counts with pairs because the length operator does not count string keys. A new offence
    // field therefore needs this total raised along with its key.
    EXPECT_EQ(eval<int>("(function() local n = 0 for _ in pairs(record) do n = n + 1 end return n end)()"), 60);
    // These fields are checked on a default struct, so zeros and empty lists must also produce a
    // key. The key is streamed to tell which one failed.
    for (const char* key : {"critChanceEquipament", "critDamageEquipament", "lifeLeechEquipament",
                            "manaLeechEquipament", "perfectShotDamage", "elementalPierce", "extraHealingSpells"})
        EXPECT_TRUE(eval<bool>(std::string("record.") + key + " ~= nil")) << key;
    EXPECT_EQ(eval<std::string>("dump(record.damageElements)"), "{}");

    stats.critChanceEquipment = 1.5;
    // A plain list of numbers stays an array of numbers, while the pair and triple lists below
    // turn into arrays of tables with named fields.
    stats.perfectShotDamage = {1, 2};
    // Initializer order is range, then chance: {3, 0.25} becomes chance=0.25, range=3. The
    // fractions used here are exact in binary, so the dumped text has no rounding tail.
    stats.weaponAccuracy = {{3, 0.25}};
    stats.damageSpecificTargets = {{"Dragon", 2.5}};
    stats.critDamageElements = {{4, 0.5}};
    stats.extraDamageSpells = {{7, 1.25, 2.75}};
    set("record", stats);
    EXPECT_EQ(eval<std::string>("dump({record.critChanceEquipament, record.perfectShotDamage, record.weaponAccuracy, "
                                "record.damageSpecificTargets, record.critDamageElements, record.extraDamageSpells})"),
              "{[1]=1.5,[2]={[1]=1,[2]=2},[3]={[1]={chance=0.25,range=3}},[4]={[1]={name=\"Dragon\",value=2.5}},"
              "[5]={[1]={element=4,value=0.5}},[6]={[1]={skillId=7,valueA=1.25,valueB=2.75}}}");
}

TEST_F(CharacterRecordTest, DefenceAndMiscStats)
{
    CharacterDefenceStats defence;
    // 2147483648 is 2^31, one more than a signed 32-bit number can hold, so a signed conversion
    // would show up as a negative capacity.
    defence.magicShieldCapacity = 2147483648u;
    // The negative value makes sure that a resistance below zero keeps its sign.
    defence.resistances = {{1, 0.5}, {4, -0.25}};
    set("record", defence);
    EXPECT_EQ(eval<std::string>("keys(record)"),
              "armor,defense,defenseEquipment,defenseSkillType,defenseWheel,dodgeBase,dodgeBonus,dodgeTotal,dodgeWheel,"
              "magicShieldCapacity,magicShieldCapacityFlat,magicShieldCapacityPercent,mitigation,mitigationBase,"
              "mitigationCombatTactics,mitigationEquipment,mitigationShield,mitigationWheel,reflectPhysical,"
              "resistances,shieldingSkill");
    EXPECT_EQ(eval<std::string>("dump({record.magicShieldCapacity, record.resistances})"),
              "{[1]=2147483648,[2]={[1]={element=1,value=0.5},[2]={element=4,value=-0.25}}}");

    // A character without concoctions or augments still gets the lists, empty.
    CharacterMiscStats misc;
    misc.haveBlesses = 2;
    set("record", misc);
    // The five lists come first in the table, so one that arrived as nil would drop its index from
    // the dump instead of showing {}.
    EXPECT_EQ(eval<std::string>("dump({record.concoctions, record.activeFoods, record.weaponProficiencyAugments, "
                                "record.wheelAugments, record.equippedAugments, record.haveBlesses})"),
              "{[1]={},[2]={},[3]={},[4]={},[5]={},[6]=2}");
    misc.activeFoods = {{5, 3600}};
    misc.wheelAugments = {{300, 2, 0.5}};
    set("record", misc);
    EXPECT_EQ(eval<std::string>("dump({record.activeFoods, record.wheelAugments})"),
              "{[1]={[1]={duration=3600,id=5}},[2]={[1]={spellId=300,type=2,value=0.5}}}");
}

TEST_F(CharacterRecordTest, SummaryAppearancesAndRecentEvents)
{
    CharacterItemSummary summary;
    // Initializer order is item id, tier, amount. The three containers left unset still appear as
    // empty tables.
    summary.stash = {{3031, 0, 4000000000u}};
    summary.inbox = {{100, 2, 1}};
    EXPECT_EQ(dumpOf(summary), "{depot={},inbox={[1]={amount=1,itemId=100,tier=2}},inventory={},"
                               "stash={[1]={amount=4000000000,itemId=3031,tier=0}},store={}}");

    // Eight different values make any swap visible. The struct runs head, body, legs, feet and
    // then the same for the mount, so 2 must land in lookBody and 6 in lookMountBody.
    EXPECT_EQ(dumpOf(CharacterAppearanceColors{1, 2, 3, 4, 5, 6, 7, 8}),
              "{lookBody=2,lookFeet=4,lookHead=1,lookLegs=3,lookMountBody=6,lookMountFeet=8,lookMountHead=5,"
              "lookMountLegs=7}");
    EXPECT_EQ(dumpOf(CharacterAppearanceOutfit{128, "Citizen", 3, 1, 1}),
              "{addons=3,isCurrent=1,lookType=128,name=\"Citizen\",type=1}");
    // The leading id is named mountId here, but lookType for outfits and familiars.
    EXPECT_EQ(dumpOf(CharacterAppearanceMount{368, "Horse", 0, 0}), "{isCurrent=0,mountId=368,name=\"Horse\",type=0}");
    EXPECT_EQ(dumpOf(CharacterAppearanceFamiliar{994, "Fox", 2, 0}), "{isCurrent=0,lookType=994,name=\"Fox\",type=2}");
    EXPECT_EQ(dumpOf(std::vector<CharacterRecentDeath>{{1700000000u, "a dragon"}}),
              "{[1]={cause=\"a dragon\",timestamp=1700000000}}");
    // 3000000000 is above 2^31 - 1, so this row also proves that the time is passed on unsigned.
    EXPECT_EQ(dumpOf(std::vector<CharacterRecentKill>{{3000000000u, "Bob", 2}}),
              "{[1]={description=\"Bob\",status=2,timestamp=3000000000}}");
}

TEST_F(CharacterRecordTest, InspectionsCarryTheItemObjectAndEmptyListsAsTables)
{
    ItemInspection detail;
    detail.inspectionType = 1;
    detail.creatureId = 0x10000001;
    detail.name = "sword";
    detail.item = std::make_shared<TestItem>(7);
    EXPECT_EQ(dumpOf(detail), "{creatureId=268435457,descriptions={},imbuements={},inspectionType=1,item=<TestItem>,"
                              "name=\"sword\"}");
    // Calls a method on the item left in record by dumpOf, which proves that scripts get a usable
    // object and not just a printable name.
    EXPECT_EQ(eval<int>("record.item:getId()"), 7);
    detail.item.reset();
    EXPECT_EQ(keysOf(detail), "creatureId,descriptions,imbuements,inspectionType,name") << "no item: no key";

    CharacterInspection character;
    character.inspectionType = 3;
    character.playerName = "Ann";
    character.outfit.setId(130);
    InspectedItem helmet;
    helmet.slot = 1;
    helmet.name = "helmet";
    // A different class from the one used above, so the dump must name the class of the object
    // actually held.
    helmet.item = std::make_shared<TestThing>(2);
    helmet.imbuements = {11, 12};
    // Each description pair becomes a table with key and value fields, so the order of the pairs
    // survives and duplicate names would not collide.
    helmet.descriptions = {{"Armor", "8"}};
    character.inventoryItems = {helmet};
    set("record", character);
    EXPECT_EQ(eval<std::string>("keys(record)"),
              "creatureId,inspectionType,inventoryItems,outfit,playerDescriptions,playerName");
    EXPECT_EQ(eval<std::string>("dump(record.inventoryItems)"),
              "{[1]={descriptions={[1]={key=\"Armor\",value=\"8\"}},imbuements={[1]=11,[2]=12},item=<TestThing>,"
              "name=\"helmet\",slot=1}}");
    EXPECT_EQ(eval<std::string>("dump(record.playerDescriptions)"), "{}");
    EXPECT_EQ(eval<int>("record.outfit.type"), 130);
}

} // namespace
