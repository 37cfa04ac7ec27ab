// Cyclopedia character pages and highscores: each page's layout on both sides of its
// version and feature thresholds, the keys scripts see (misspellings included), the
// pages whose layout ends early, and the rule-violation lock below 1310.
#include <fmt/format.h>

#include "game/session/game.h"
#include "game/session/parserharness.h"

using namespace parsertest;

namespace {

using M = MessageBuilder;

// Tests mostly compare the whole event text, where table keys appear sorted, not in wire order.
// For pages too large for that, keep stores the event's arguments in a script global and
// expectScript checks single fields of it.
class CyclopediaMessages : public ParserTest
{
protected:
    // Keeps the record of the event in the global `got` (a table of its arguments).
    void keep(const std::string& event) { run("g_game." + event + " = function(...) got = {...} end"); }
    // The condition runs as a script assert and is repeated in its failure text inside [[ ]], so
    // it may contain single quotes such as 'Dragon', but not a closing ]] of its own.
    void expectScript(const std::string& condition)
    {
        EXPECT_EQ(run("assert(" + condition + ", 'failed: ' .. [[" + condition + "]])"), 0) << condition;
    }
};

// Writes count doubles with the values first, first + 1 and so on, so a value read back names its
// place on the wire. The first argument of dbl is the number of decimals: dbl(0, 7) is 7, dbl(1,
// 25) is 2.5.
M& doubles(M& m, int count, int first = 1)
{
    for (int i = 0; i < count; ++i)
        m.dbl(0, first + i);
    return m;
}

TEST_F(CyclopediaMessages, PagesWithoutBodyEndTheLayoutAtTheirHeader)
{
    // What follows is read as the next opcode: here a world-time message.
    const auto then = [](uint8_t type, uint8_t error) { return M().u8(0xDA).u8(type).u8(error).u8(0xEF).u8(1).u8(2); };
    // Two ways to have no body: a non-zero error byte, as in types 1 and 13, or a type without a
    // layout at error 0, as in 5, 12, 16 and 255.
    for (const auto& [type, error] : std::vector<std::pair<int, int>>{{1, 3}, {13, 255}, {5, 0}, {12, 0}, {16, 0},
                                                                      {255, 0}}) {
        configure(1400);
        const auto result = parse(then(static_cast<uint8_t>(type), static_cast<uint8_t>(error)));
        // Had the parser read even one byte of a body, it would have swallowed 0xEF and the
        // world-time message would not be the last opcode.
        EXPECT_TRUE(exactlyConsumed(result, 0xEF)) << type << " " << result.sentinelWarning;
        EXPECT_EQ(join(result.events), "g_game.onChangeWorldTime(1, 2)") << type;
    }
    // With feature 92 the type 0 page has one more byte before its last string.
    expectCases({
        // Types 0 and 11 are read and discarded.
        {1400, {}, M().u8(0xDA).u8(0).u8(0).str("a").str("b").u16(1).outfit({}, false).u8(1).str("c"), {}},
        {1400, {92}, M().u8(0xDA).u8(0).u8(0).str("a").str("b").u16(1).outfit({}, false).u8(1).u8(2).str("c"), {}},
        {1400, {}, M().u8(0xDA).u8(11).u8(0).u8(1).u8(2).str("a").str("b").u8(1).u8(2).str("c").str("d").u8(3).u8(4),
         {}},
    });
}

TEST_F(CyclopediaMessages, GeneralStatisticsByFeature)
{
    // Both variants must produce the same event, so the two flags change just the wire layout, not
    // what scripts receive.
    const auto page = [](bool precise, bool extended) {
        M m;
        // 0x1234567890 is 78187493520, more than 32 bits hold, so a truncated experience value
        // would show up in the event.
        m.u8(0xDA).u8(1).u8(0).u64(0x1234567890ull).u16(300);
        // 4599 hundredths become 45, the same as the plain byte: the fraction is dropped, not
        // rounded to 46.
        precise ? m.u16(4599) : m.u8(45);
        m.u16(100);
        // Read and discarded: 0xDEAD appears nowhere in the expected event.
        if (extended)
            m.u32(0xDEAD);
        // The four u16 values 1 to 4 land in lowLevelExpBonus, XpBoostPercent, staminaExpBonus and
        // XpBoostBonusRemainingTime. The two bytes of 9 after the free capacity are skipped.
        m.u16(1).u16(2).u16(3).u16(4).u8(1).u32(500).u32(600).u32(70).u32(80).u8(100).u16(2520).u16(5).u16(6)
            .u16(220).u16(210).u32(4000).u32(4100).u32(3000).u8(9).u8(9).u16(10).u16(11).u16(12).u16(13);
        // Each skill gives its level, its base level and a percent: 150 hundredths become 1. The
        // leading byte and the zero u16 are not passed on.
        for (int i = 0; i < 7; ++i)
            m.u8(0).u16(20 + i).u16(30 + i).u16(0).u16(150);
        // One entry, the byte 5 and then the value 77. The event holds them the other way round,
        // as {1=77,2=5}.
        return m.u8(1).u8(5).u16(77);
    };
    const std::string tail =
        "baseCapacity=4100,baseExpGain=100,baseMagicLevel=11,baseSpeed=210,canBuyXpBoost=1,capacity=4000,"
        "freeCapacity=3000,health=500,level=300,levelPercent=45,lowLevelExpBonus=1,loyaltyMagicLevel=12,magicLevel=10,"
        "magicLevelPercent=13,mana=70,maxHealth=600,maxMana=80,offlineTrainingTime=6,regenerationCondition=5,soul=100,"
        "speed=220,staminaExpBonus=3,staminaMinutes=2520,xperiencee=78187493520}, {";
    std::string skills;
    for (int i = 0; i < 7; ++i)
        skills += fmt::format("{}{}={{1={},2={},3=1}}", i ? "," : "", i + 1, 20 + i, 30 + i);
    // The two XpBoost keys stand before the common tail because capitals sort ahead of lower case
    // letters.
    const std::string expected = "g_game.onParseCyclopediaCharacterGeneralStats({XpBoostBonusRemainingTime=4,"
                                 "XpBoostPercent=2," + tail + skills + "}, {1={1=77,2=5}})";
    expectCases({
        {1300, {}, page(false, false), {expected}},
        // Feature 131: the percent is hundredths; feature 92: a u32 after the gain.
        {1300, {131, 92}, page(true, true), {expected}},
    });
}

TEST_F(CyclopediaMessages, CombatStatisticsListsByFeatureAndVersion)
{
    // listA and listB are the numbers of pairs the parser should expect for the first and second
    // list. Neither number is on the wire; the parser derives both from features and version, and
    // a wrong one would shift every later field.
    const auto page = [](int listA, int listB) {
        M m;
        m.u8(0xDA).u8(2).u8(0);
        // The values run on from 100 across both lists, so an entry that slips into the wrong list
        // is visible.
        for (int i = 0; i < listA + listB; ++i)
            m.u16(100 + i).u16(0);
        m.u16(0).u16(0).u16(0).u16(1).u16(2).u16(3).u16(4).u16(5);
        // In wire order after the skipped u16: blessings 1, a skipped byte, hit chance 50, element
        // 2, element damage 3, element type 4, armor 40, defense 30, and 25 with one decimal,
        // which is 2.5.
        m.u16(0).u8(1).u8(0).u16(50).u8(2).u8(3).u8(4).u16(40).u16(30).dbl(1, 25);
        // Two lists of one entry each. The first, 9 then 8, is reported swapped as {1=8,2=9}; the
        // second keeps its order, 6 then 7.
        return m.u8(1).u8(9).u16(8).u8(1).u16(6).u16(7);
    };
    const std::string stats = "g_game.onParseCyclopediaCharacterCombatStats({armor=40,defense=30,haveBlessings=1,"
                              "weaponElement=2,weaponElementDamage=3,weaponElementType=4,weaponMaxHitChance=50}, 2.5, ";
    const std::string rest = ", {1=1,2=2,3=3,4=4,5=5}, {1={1=8,2=9}}, {1={1=6,2=7}})";
    // Feature 76 alone gives the first list the ids 7, 8, 9 and 11. Adding 109 and 126 fills in 10
    // and 12 and brings a second list of 13 to 15. At 1332 the second list also has 16, and
    // without feature 76 the first stays empty even though 126 is on.
    expectCases({
        {1331, {}, page(0, 0), {stats + "{}, {}" + rest}},
        {1331, {76}, page(4, 0), {stats + "{1={1=7,2=100},2={1=8,2=101},3={1=9,2=102},4={1=11,2=103}}, {}" + rest}},
        {1331, {76, 109, 126}, page(6, 3),
         {stats + "{1={1=7,2=100},2={1=8,2=101},3={1=9,2=102},4={1=10,2=103},5={1=11,2=104},6={1=12,2=105}}, "
                  "{1={1=13,2=106},2={1=14,2=107},3={1=15,2=108}}" + rest}},
        {1332, {126}, page(0, 4), {stats + "{}, {1={1=13,2=100},2={1=14,2=101},3={1=15,2=102},4={1=16,2=103}}" + rest}},
    });
}

TEST_F(CyclopediaMessages, DeathsKillsBadgesAndStoreSummary)
{
    // The flag adds the one byte that feature 134 puts before the 6. Its value 2 is reported as
    // true; without the feature the argument is false.
    const auto store = [](bool flag) {
        M m;
        m.u8(0xDA).u8(8).u8(0).u32(1).u32(2).u8(1).str("xp").u8(3).u8(4).u8(5);
        if (flag)
            m.u8(2);
        // The bytes 1 and 255 become 1001 and 1255, an offset of 1000. The three bytes after the
        // next count are read but not reported. The last entry is reversed: 900, "it", 9 arrives
        // as 9, "it", 900.
        return m.u8(6).u8(7).u8(8).u8(2).u8(1).u8(255).u8(3).u8(0xAA).u8(0xBB).u8(0xCC).u16(1).u16(900).str("it").u8(9);
    };
    const std::string storeTail = ", 6, true, 8, {1=1001,2=1255}, {1={1=9,2=\"it\",3=900}})";
    // Deaths and kills carry two u16 values ahead of the entry count, and neither reaches the
    // event. A badge is sent as id then name but reported as name then id.
    expectCases({
        {1400, {}, M().u8(0xDA).u8(3).u8(0).u16(0).u16(0).u16(1).u32(99).str("a rat"),
         {"g_game.onCyclopediaCharacterRecentDeaths({1={cause=\"a rat\",timestamp=99}})"}},
        {1400, {}, M().u8(0xDA).u8(4).u8(0).u16(0).u16(0).u16(1).u32(98).str("Bob").u8(2),
         {"g_game.onCyclopediaCharacterRecentKills({1={description=\"Bob\",status=2,timestamp=98}})"}},
        {1400, {}, M().u8(0xDA).u8(10).u8(0).u8(1).u8(2).u8(3).str("s").u8(1).u32(70).str("Badge"),
         {"g_game.onParseCyclopediaCharacterBadges(1, 2, 3, \"s\", {1={1=\"Badge\",2=70}})"}},
        {1400, {}, store(false),
         {"g_game.onParseCyclopediaStoreSummary(1, 2, {1={1=3,2=\"xp\"}}, 4, 5, false" + storeTail}},
        {1400, {134}, store(true),
         {"g_game.onParseCyclopediaStoreSummary(1, 2, {1={1=3,2=\"xp\"}}, 4, 5, true" + storeTail}},
    });
}

TEST_F(CyclopediaMessages, ItemSummaryTiersFollowTheItemType)
{
    // Inventory: the sword has a tier byte, the coin none, an id outside the table
    // none; stash: an empty type slot has no tier byte and is still listed.
    M m;
    m.u8(0xDA).u8(6).u8(0);
    // The wire gives no hint whether a tier byte follows an id; the parser must decide from the
    // item type. Reading one for the coin would take the first byte of its amount and shift the
    // rest of the page.
    m.u16(3).u16(items::Sword).u8(2).u32(1).u16(items::Coin).u32(2).u16(5000).u32(3);
    // An empty section is just its zero count, and it still appears in the event as an empty
    // table.
    m.u16(0);
    m.u16(2).u16(115).u32(4).u16(items::Sword).u8(1).u32(5);
    m.u16(0).u16(1).u16(items::Coin).u32(6);
    // The sections are listed by sorted key, so depot and inbox come first here although the
    // inventory is first on the wire.
    expectCases({{1400, {}, m,
                  {"g_game.onUpdateCyclopediaCharacterItemSummary({depot={},inbox={1={amount=6,itemId=101,tier=0}},"
                   "inventory={1={amount=1,itemId=108,tier=2},2={amount=2,itemId=101,tier=0},3={amount=3,itemId=5000,"
                   "tier=0}},stash={1={amount=4,itemId=115,tier=0},2={amount=5,itemId=108,tier=1}},store={}})"}}});
}

TEST_F(CyclopediaMessages, AppearancesAndInspection)
{
    // The colours expected when no colour bytes were sent: all eight keys are present and zero,
    // not absent.
    const std::string none = "{lookBody=0,lookFeet=0,lookHead=0,lookLegs=0,lookMountBody=0,lookMountFeet=0,"
                             "lookMountHead=0,lookMountLegs=0}";
    // With an outfit or mount in the list, four colour bytes follow that list in the order head,
    // body, legs, feet. The u32 after an entry's type byte is its isCurrent value. In the
    // inspection case the inspectionType 3 is not in the message; the parser supplies it.
    expectCases({
        // No outfits and no mounts: no colour bytes.
        {1400, {}, M().u8(0xDA).u8(7).u8(0).u16(0).u16(0).u16(1).u16(9).str("cat").u8(1).u32(0),
         {"g_game.onParseCyclopediaCharacterAppearances(" + none +
          ", {}, {}, {1={isCurrent=0,lookType=9,name=\"cat\",type=1}})"}},
        {1400, {}, M().u8(0xDA).u8(7).u8(0).u16(1).u16(128).str("Citizen").u8(3).u8(0).u32(1).u8(1).u8(2).u8(3).u8(4)
                       .u16(1).u16(368).str("Horse").u8(0).u32(0).u8(5).u8(6).u8(7).u8(8).u16(0),
         {"g_game.onParseCyclopediaCharacterAppearances({lookBody=2,lookFeet=4,lookHead=1,lookLegs=3,lookMountBody=6,"
          "lookMountFeet=8,lookMountHead=5,lookMountLegs=7}, {1={addons=3,isCurrent=1,lookType=128,name=\"Citizen\","
          "type=0}}, {1={isCurrent=0,mountId=368,name=\"Horse\",type=0}}, {})"}},
        // The inspection page: the character-inspection body, creature id 0.
        {1400, {}, M().u8(0xDA).u8(9).u8(0).u8(1).u8(2).str("sword").item(items::Sword).u8(0).u8(0).str("Bob")
                       .outfit({}, false).u8(1).str("k").str("v"),
         {"g_game.onParseCyclopediaCharacterInspection({creatureId=0,inspectionType=3,inventoryItems={1={"
          "descriptions={},imbuements={},item=Item#108,name=\"sword\",slot=2}},outfit={auxType=0,body=0,feet=0,"
          "head=0,legs=0,type=1},playerDescriptions={1={key=\"k\",value=\"v\"}},playerName=\"Bob\"})"}},
    });
}

TEST_F(CyclopediaMessages, OffenceStatisticsByVersion)
{
    // The event's table is too large to compare as text, so its arguments are kept and checked
    // field by field.
    keep("onCyclopediaCharacterOffenceStats");
    const auto page = [](uint16_t version) {
        const bool wide = version >= 1510;
        M m;
        m.u8(0xDA).u8(13).u8(0);
        // From 1510 two more doubles sit inside the run, the flat critical chance at place 3 and
        // the flat critical damage at place 9, so every double behind them moves.
        doubles(m, wide ? 27 : 25);
        for (int i = 0; i < (wide ? 7 : 5); ++i)
            m.u16(200 + i);
        // The sixth u16 is the weapon damage, the byte 7 the weapon skill type, and the double 11
        // and byte 12 the weapon's element damage and type.
        m.u16(1).u16(2).u16(3).u16(4).u16(5).u16(6).u8(7).u16(8).u16(9).u8(10).dbl(0, 11).u8(12);
        m.u8(1).u8(3).dbl(1, 5);
        if (wide) {
            // The block added at 1510: single doubles mixed with counted lists. Some lists have
            // one entry and others a zero count, so both a filled and an empty list are read back
            // below.
            m.dbl(0, 40).u16(1).str("Dragon").dbl(0, 41).u8(1).u8(2).dbl(0, 42).dbl(0, 43).dbl(0, 44).u8(0)
                .dbl(0, 45).dbl(0, 46).u16(1).u16(2).u16(3).u16(4).u8(1).u8(5).dbl(0, 1).dbl(0, 2).u8(0).u8(0);
        }
        // Added at 1521 behind everything else: three doubles, of which 52 is the armor
        // penetration, then one pierce entry of element 4 and value 53.
        if (version >= 1521)
            m.dbl(0, 50).dbl(0, 51).dbl(0, 52).u8(1).u8(4).dbl(0, 53);
        return m;
    };
    // Takes the last version before and the first version at each of the two thresholds, 1510 and
    // 1521.
    for (const uint16_t version : {1509, 1510, 1520, 1521}) {
        SCOPED_TRACE(version);
        configure(version);
        // Without the reset, a version that raised no event would be checked against the table
        // kept from the previous round.
        run("got = nil");
        const auto result = parse(page(version));
        EXPECT_TRUE(exactlyConsumed(result, 0xDA)) << join(result.warnings);
        expectScript("got ~= nil");
        const bool wide = version >= 1510;
        // The doubles are numbered in wire order from 1.
        expectScript("got[1].critChanceTotal == 1 and got[1].critChanceEquipament == 2");
        // In the narrow layout the flat fields are 0, not nil, and the imbuement chance moves up
        // from 4 to 3. The cleave percent closes the run in both, so 27 or 25 proves that the
        // whole run was read.
        expectScript(wide ? "got[1].critChanceFlat == 3 and got[1].critChanceImbuement == 4 and "
                            "got[1].critDamageFlat == 9 and got[1].cleavePercent == 27"
                          : "got[1].critChanceFlat == 0 and got[1].critChanceImbuement == 3 and "
                            "got[1].critDamageFlat == 0 and got[1].cleavePercent == 25");
        expectScript("got[1].lifeLeechEquipament ~= 0 and got[1].manaLeechEquipament ~= 0 and "
                     "got[1].critDamageEquipament ~= 0");
        expectScript(wide ? "#got[1].perfectShotDamage == 7 and got[1].perfectShotDamage[7] == 206"
                          : "#got[1].perfectShotDamage == 5 and got[1].perfectShotDamage[5] == 204");
        expectScript("got[1].weaponDamage == 6 and got[1].weaponSkillType == 7 and got[1].weaponElementDamage == 11 "
                     "and got[1].weaponElementType == 12 and got[1].weaponAccuracy[1].range == 3 and "
                     "got[1].weaponAccuracy[1].chance == 0.5");
        // Below 1510 the fields of the added block still exist, as 0 or as empty lists, so scripts
        // can read them at any of these versions.
        expectScript(wide ? "got[1].damagePowerfulFoes == 40 and got[1].damageSpecificTargets[1].name == 'Dragon' and "
                            "got[1].damageElements[1].element == 2 and #got[1].critDamageElements == 0 and "
                            "got[1].critDamageAutoAttack == 46 and got[1].manaGainKill == 4 and "
                            "got[1].extraDamageSkills[1].valueB == 2 and #got[1].extraHealingSpells == 0"
                          : "got[1].damagePowerfulFoes == 0 and #got[1].damageSpecificTargets == 0 and "
                            "got[1].manaGainKill == 0 and #got[1].extraDamageSkills == 0");
        expectScript(version >= 1521 ? "got[1].armorPenetration == 52 and got[1].elementalPierce[1].value == 53"
                                     : "got[1].armorPenetration == 0 and #got[1].elementalPierce == 0");
    }
}

TEST_F(CyclopediaMessages, DefenceAndMiscellaneousStatistics)
{
    const auto defence = [](bool extra) {
        M m;
        m.u8(0xDA).u8(14).u8(0);
        // The doubles 1, 2, 3 and 5 become the dodge total, base, bonus and wheel; 4 is read but
        // not passed on.
        doubles(m, 5).u32(100).u16(101).dbl(0, 6).u16(102).u16(103);
        // Feature 130 inserts one u16 here. It is discarded, so the same event is expected with
        // and without it.
        if (extra)
            m.u16(0xFFFF);
        m.u16(104).u16(105).u8(106).u16(107).u16(108).u16(0);
        // Starting at 10 keeps the mitigation values 10 to 15 apart from the dodge values.
        doubles(m, 6, 10);
        // A kind-3 entry is one byte; a kind-4 entry carries an element and a value.
        return m.u8(2).u8(3).u8(4).u8(1).dbl(0, 20);
    };
    // Of the two entries sent, kind 3 leaves no trace, so the kind 4 entry takes index 1 in
    // resistances.
    const std::string defenceEvent =
        "g_game.onCyclopediaCharacterDefenceStats({armor=103,defense=104,defenseEquipment=105,defenseSkillType=106,"
        "defenseWheel=108,dodgeBase=2,dodgeBonus=3,dodgeTotal=1,dodgeWheel=5,magicShieldCapacity=100,"
        "magicShieldCapacityFlat=101,magicShieldCapacityPercent=6,mitigation=10,mitigationBase=11,"
        "mitigationCombatTactics=15,mitigationEquipment=12,mitigationShield=13,mitigationWheel=14,reflectPhysical=102,"
        "resistances={1={element=1,value=20}},shieldingSkill=107})";
    M misc;
    misc.u8(0xDA).u8(15).u8(0);
    // Double 5 is read but not reported. The concoction has id 30, two skipped bytes and the
    // duration 600; the augment has spell 31, type 2 and value 3. The remaining zero bytes are the
    // counts of empty lists.
    doubles(misc, 12).u8(1).u8(2).u8(1).u16(30).u8(0).u8(0).u32(600).u8(0).u8(1).u16(31).u8(2).dbl(0, 3).u8(0).u8(0);
    expectCases({
        {1400, {}, defence(false), {defenceEvent}},
        {1400, {130}, defence(true), {defenceEvent}},
        {1400, {}, misc,
         {"g_game.onCyclopediaCharacterMiscStats({activeFoods={},concoctions={1={duration=600,id=30}},"
          "damageReflectionBase=11,damageReflectionBonus=12,damageReflectionTotal=10,dodgeBase=7,dodgeBonus=8,"
          "dodgeTotal=6,dodgeWheel=9,equippedAugments={},haveBlesses=1,momentumBase=2,momentumBonus=3,"
          "momentumTotal=1,momentumWheel=4,totalBlesses=2,weaponProficiencyAugments={1={spellId=31,type=2,value=3}},"
          "wheelAugments={}})"}},
    });
}

TEST_F(CyclopediaMessages, HighscoresAndTheRuleViolationLockBelow1310)
{
    const auto page = [](uint8_t worlds) {
        M m;
        // The first world, id 0 and "skip", is written whatever the count says, and the parser
        // leaves it out of the event.
        m.u8(0xB1).u8(0).u8(0).str("Aria").str("All").u8(1).u8(2).u8(worlds).u32(0).str("skip");
        // Starts at 1 because the first world is already written: a count of 3 adds W1 with 11 and
        // W2 with 12.
        for (int i = 1; i < worlds; ++i)
            m.u32(10 + i).str("W" + std::to_string(i));
        m.u32(0).u8(1).u8(5).str("Exp").u8(0).u16(3).u16(4);
        // 0x200000001 is 8589934593. It needs more than 32 bits, so cutting it to a u32 would
        // leave 1 and fail the comparison.
        m.u8(1).u32(1).str("Bob").str("Knight").u8(2).str("Aria").u16(500).u8(1).u64(0x200000001ull);
        return m.u8(0).u8(0).u8(0).u32(1234);
    };
    const std::string entry = "{1={1=1,2=\"Bob\",3=\"Knight\",4=2,5=\"Aria\",6=500,7=1,8=8589934593}}, 1234)";
    // The same opcode 0xB1 has two meanings: at 1309 it is a bare lock message with no body, from
    // 1310 the highscore page.
    expectCases({
        {1309, {}, M().u8(0xB1), {"g_game.onRuleViolationLock()"}},
        // w = 0 still carries one u32 and one string.
        {1310, {}, page(0), {"g_game.onProcessHighscores(\"Aria\", \"All\", 1, 2, {}, {1={1=\"Exp\",2=5}}, 3, 4, " +
                             entry}},
        {1310, {}, page(3),
         {"g_game.onProcessHighscores(\"Aria\", \"All\", 1, 2, {1={1=\"W1\",2=11},2={1=\"W2\",2=12}}, "
          "{1={1=\"Exp\",2=5}}, 3, 4, " + entry}},
    });
    // A non-zero status ends the layout: the next byte is the next opcode.
    configure(1310);
    const auto result = parse(M().u8(0xB1).u8(1).u8(0xEF).u8(3).u8(4));
    EXPECT_TRUE(exactlyConsumed(result, 0xEF));
    EXPECT_EQ(join(result.events), "g_game.onChangeWorldTime(3, 4)");
}

TEST_F(CyclopediaMessages, AShortPageRaisesNothing)
{
    configure(1521);
    M offence;
    offence.u8(0xDA).u8(13).u8(0);
    // Exactly the first 27 doubles of the 1521 layout and nothing more, so the read that follows
    // runs past the end of the message.
    doubles(offence, 27);
    const auto result = parse(offence, false);
    // The event must come after the whole page is read; a script never gets a half-filled table.
    EXPECT_TRUE(result.events.empty()) << join(result.events);
    EXPECT_NE(join(result.warnings).find("InputMessage eof reached"), std::string::npos);
}

} // namespace
