// Player messages: statistics with their conditional fields, skills and combat
// values, states, cooldowns, modes, blessings, virtues and the outfit window; each
// row read exactly, at both sides of its version and feature thresholds.
#include "game/session/game.h"
#include "game/session/parserharness.h"
#include "game/things/creature.h"

using namespace parsertest;

namespace {

using M = MessageBuilder;

// Events raised on the local player are recorded with this prefix; the number is 0x10000001, the
// player's id in decimal.
const std::string P = "LocalPlayer#268435457:";

class PlayerMessages : public ParserTest
{
};

// The stats message with every optional field written as its condition asks;
// health 100/200, free capacity `cap`, experience 5000, level 8 at 50 %, mana
// 30/40, magic level 3 (base 2) at 10 %, soul 4, stamina 2520, base speed 220,
// regeneration 60, training 43200, boost 7, shield 9/10.
M stats(uint16_t version, uint32_t cap, const std::vector<size_t>& features)
{
    // The caller has to give the same feature list to configure(), or the message written here and
    // the layout the parser expects drift apart.
    const auto on = [&](size_t f) { return std::find(features.begin(), features.end(), f) != features.end(); };
    M m;
    m.u8(0xA0);
    // Health, mana and mana shield share this width, so feature 28 changes six fields at once from
    // 1281 on and four below it.
    const auto wide = [&](uint32_t v) { on(28) ? m.u32(v) : m.u16(v); };
    wide(100);
    wide(200);
    // Without feature 6 only 16 bits are written, so a row with a larger cap, such as 123456,
    // needs the feature.
    on(6) ? m.u32(cap) : m.u16(cap);
    // The value is in hundredths: 40000 is the 400 that the tests expect. From 1281 the field is
    // gone whatever the features say.
    if (version < 1281 && on(8))
        m.u32(40000);
    on(7) ? m.u64(5000) : m.u32(5000);
    on(78) ? m.u16(8) : m.u8(8);
    on(131) ? m.u16(50) : m.u8(50);
    // Up to 1096 a single rate comes as a decimal: 150 with two decimal places is 1.5, stored as
    // 150 for type 0. Later versions send whole rates of 100 and up, where the last digit is the
    // type that the rate belongs to.
    if (on(66)) {
        if (version <= 1096)
            m.dbl(2, 150);
        else {
            m.u16(100);
            // Only versions 1097 to 1280 carry the rate of type 1, so from 1281 four values follow
            // instead of five.
            if (version < 1281)
                m.u16(101);
            m.u16(102).u16(103).u16(104);
        }
    }
    wide(30);
    wide(40);
    // The block is level, base level with feature 9, and percent. From 1281 the skills message
    // carries these values instead.
    if (version < 1281) {
        m.u8(3);
        if (on(9))
            m.u8(2);
        m.u8(10);
    }
    if (on(79))
        m.u8(4);
    if (on(43))
        m.u16(2520);
    if (on(9))
        m.u16(220);
    if (on(10))
        m.u16(60);
    if (on(20))
        m.u16(43200);
    // The byte behind the boost is written as 0 and belongs to the layout from 1097 on; without it
    // the message would be one byte short.
    if (version >= 1097)
        m.u16(7).u8(0);
    if (version >= 1281) {
        wide(9);
        wide(10);
    }
    return m;
}

TEST_F(PlayerMessages, StatsReadEachConditionalFieldAtItsThreshold)
{
    struct Row
    {
        uint16_t version;
        std::vector<size_t> features;
        uint32_t cap, freeCapacity, totalCapacity;
    };
    // Below 773 the capacity counts as it stands, from 773 in hundredths with the rest dropped:
    // 12345 stays 12345 at 772 and becomes 123 at 773, and 123456 becomes 1234 at 860. The rows
    // sit in pairs around the limits 773, 1097 and 1281.
    const std::vector<Row> rows{
        {772, {}, 12345, 12345, 0},
        {773, {}, 12345, 123, 0},
        {860, {6, 7, 8, 28, 78, 131}, 123456, 1234, 400},
        {1096, {8, 9, 10, 20, 43, 66, 79}, 500, 5, 400},
        {1097, {8, 66}, 500, 5, 400},
        {1280, {8, 66}, 500, 5, 400},
        // From 1281 no total capacity is read even with the feature.
        {1281, {8, 28, 66}, 500, 5, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.version);
        configure(row.version, row.features);
        const auto result = parse(stats(row.version, row.cap, row.features));
        EXPECT_TRUE(exactlyConsumed(result, 0xA0)) << result.sentinelWarning;
        EXPECT_EQ(player()->getFreeCapacity(), row.freeCapacity);
        // The player keeps its values from row to row, so the 0 of the last row shows that the 400
        // of the row before was cleared.
        EXPECT_EQ(player()->getTotalCapacity(), row.totalCapacity);
        EXPECT_EQ(player()->getExperience(), 5000u);
        EXPECT_EQ(player()->getLevel(), 8);
        EXPECT_EQ(player()->getMaxMana(), 40u);
    }
}

TEST_F(PlayerMessages, StatsExperienceRatesByVersion)
{
    using Rates = std::map<uint8_t, uint16_t>;
    // Rates are kept per type, so the rows build on each other.
    const std::vector<std::pair<uint16_t, Rates>> rows{
        {1281, {{0, 100}, {2, 102}, {3, 103}, {4, 104}}},
        {1096, {{0, 150}, {2, 102}, {3, 103}, {4, 104}}},
        {1097, {{0, 100}, {1, 101}, {2, 102}, {3, 103}, {4, 104}}},
        {1280, {{0, 100}, {1, 101}, {2, 102}, {3, 103}, {4, 104}}},
    };
    // The 1281 row has to come first, while no rate of type 1 is stored yet. The 1096 row then
    // replaces only type 0, giving 150 and leaving the other three, and the 1097 row sets type 0
    // back to 100 and adds type 1. In any other order the expected maps would differ.
    for (const auto& [version, rates] : rows) {
        SCOPED_TRACE(version);
        configure(version, {66});
        EXPECT_TRUE(exactlyConsumed(parse(stats(version, 0, {66})), 0xA0));
        EXPECT_EQ(player()->getExperienceRates(), rates);
    }
}

TEST_F(PlayerMessages, StatsAbsentFieldsChangeStoredValuesToZeroWithTheirEvents)
{
    // The first message fills each optional value and the second, without features, leaves them
    // out, so each event shows the new value 0 and the old one. The base magic level is the
    // exception: without feature 9 it follows the level, so it goes from 2 to 3 and not to 0.
    const std::vector<size_t> all{8, 9, 10, 20, 43, 79};
    configure(1000, all);
    parse(stats(1000, 0, all));
    // Without these stored values the second message would have nothing to change, and missing
    // events would say little about the parser.
    ASSERT_EQ(player()->getSoul(), 4);
    ASSERT_EQ(player()->getBaseMagicLevel(), 2);
    configure(1000);
    const auto result = parse(stats(1000, 0, {}));
    EXPECT_TRUE(exactlyConsumed(result, 0xA0));
    const std::string events = join(result.events);
    for (const char* expected : {"onTotalCapacityChange(0, 400)", "onStaminaChange(0, 2520)", "onSoulChange(0, 4)",
                                 "onBaseSpeedChange(0, 220)", "onRegenerationChange(0, 60)",
                                 "onOfflineTrainingChange(0, 43200)", "onBaseMagicLevelChange(3, 2)"})
        EXPECT_NE(events.find(P + expected), std::string::npos) << expected << "\n" << events;
    // From 1281 the magic level block is absent: it stays as it was.
    configure(1281);
    parse(stats(1281, 0, {}));
    EXPECT_EQ(player()->getMagicLevel(), 3);
    // The shield is still read at 1281, which shows that the parser skipped exactly the magic
    // level block and stayed in step behind it.
    EXPECT_EQ(player()->getManaShield(), 9u);
}

TEST_F(PlayerMessages, TotalCapacityCarriedOnlyBySkillsSurvivesTheNextStats)
{
    // Stats, skills, stats: where the skills message carries the total capacity,
    // the stats message that lacks it leaves it; where nothing carries it, absent is 0.
    struct Row
    {
        uint16_t version;
        std::vector<size_t> features;
        uint32_t afterSkills, afterStats;
    };
    const std::vector<Row> rows{
        {1281, {127}, 470, 470},
        {1332, {126}, 470, 470},
        {1525, {126, 127}, 470, 470},
        {1281, {}, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.version << " with " << row.features.size() << " features");
        configure(row.version, row.features);
        const auto on = [&](size_t f) { return std::find(row.features.begin(), row.features.end(), f) != row.features.end(); };
        // The player keeps the 470 of the row before, so each row starts again from 0.
        player()->setTotalCapacity(0);
        EXPECT_TRUE(exactlyConsumed(parse(stats(row.version, 0, row.features)), 0xA0));
        EXPECT_EQ(player()->getTotalCapacity(), 0u);

        M m;
        // From 1281 the skills message opens with the magic level: level 20, base 18, one more u16
        // and the percent in hundredths.
        m.u8(0xA1).u16(20).u16(18).u16(0).u16(5050);
        for (int skill = 0; skill <= 6; ++skill)
            m.u8(10 + skill).u16(0).u16(2500);
        if (on(126)) {
            // Skills 13 to 15 follow with feature 126, and 16 as well from 1332, so the loop ends
            // one later there.
            for (int skill = 13; skill <= (row.version >= 1332 ? 16 : 15); ++skill)
                m.u16(1).u16(1);
            m.u32(470).u32(0);
        }
        if (on(127)) {
            // Feature 127 sends the total in hundredths, 47000 for 470, while the block of feature
            // 126 above sends 470 as a whole number. Both are written to give the same result, so
            // the row with both features expects 470 too.
            m.u32(47000).u32(40000).u16(0).u16(0).u8(0).dbl(0, 0).u8(0);
            for (int i = 0; i < 5; ++i)
                m.dbl(0, 0);
            m.u16(0).u16(0);
            if (on(130))
                m.u16(0);
            m.dbl(0, 0).dbl(0, 0).u16(0).u8(0).dbl(0, 0).dbl(0, 0).dbl(0, 0);
        }
        EXPECT_TRUE(exactlyConsumed(parse(m), 0xA1));
        EXPECT_EQ(player()->getTotalCapacity(), row.afterSkills);

        const auto result = parse(stats(row.version, 0, row.features));
        EXPECT_TRUE(exactlyConsumed(result, 0xA0));
        EXPECT_EQ(player()->getTotalCapacity(), row.afterStats);
        // The event is checked besides the value, because a total set to 0 and back within the
        // message would end equal and still disturb the listeners.
        EXPECT_EQ(join(result.events).find("onTotalCapacityChange"), std::string::npos) << join(result.events);
    }
}

TEST_F(PlayerMessages, SkillsByFeatureAndVersion)
{
    struct Row
    {
        uint16_t version;
        std::vector<size_t> features;
        std::vector<uint8_t> extraSkills; // written as u16 level, u16 base
    };
    // Feature 76 brings skills 7, 8, 9 and 11. Feature 109 puts 10 and 12 among them in number
    // order, not in a block at the end, so the order of each list is the order on the wire.
    const std::vector<Row> rows{
        {1100, {76}, {7, 8, 9, 11}},
        {1100, {76, 109}, {7, 8, 9, 10, 11, 12}},
        {1331, {126}, {13, 14, 15}},
        {1332, {126}, {13, 14, 15, 16}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.version);
        configure(row.version, row.features);
        M m;
        m.u8(0xA1);
        if (row.version >= 1281)
            m.u16(20).u16(18).u16(0).u16(5050);
        for (int skill = 0; skill <= 6; ++skill) {
            m.u8(10 + skill);
            // Below 1281 the percent is one byte; from 1281 it is a u16 in hundredths with another
            // u16 in front of it.
            if (row.version >= 1281)
                m.u16(0).u16(2500);
            else
                m.u8(30);
        }
        // Level and base differ for each skill, 107 and 57 for skill 7, so swapped fields or a
        // shifted skill would show.
        for (const uint8_t skill : row.extraSkills)
            m.u16(100 + skill).u16(50 + skill);
        // Both rows from 1281 on have feature 126, whose block ends with the capacity in whole
        // units: 77777 is expected unchanged.
        if (row.version >= 1281)
            m.u32(77777).u32(0);
        EXPECT_TRUE(exactlyConsumed(parse(m), 0xA1));
        for (const uint8_t skill : row.extraSkills) {
            EXPECT_EQ(player()->getSkillLevel(skill), 100 + skill);
            EXPECT_EQ(player()->getSkillBaseLevel(skill), 50 + skill);
        }
        EXPECT_EQ(player()->getSkillLevel(6), 16);
        EXPECT_EQ(player()->getSkillBaseLevel(6), 16); // no base without feature 9
        // Hundredths are cut to whole percents: 5050 gives 50 for the magic level and 2500 gives
        // 25 for a skill.
        if (row.version >= 1281) {
            EXPECT_EQ(player()->getMagicLevelPercent(), 50);
            EXPECT_EQ(player()->getSkillLevelPercent(0), 25);
            EXPECT_EQ(player()->getTotalCapacity(), 77777u);
        }
    }
}

TEST_F(PlayerMessages, CombatBlockRaisesChangesAndTheLastAbsorbOfAnElementWins)
{
    configure(1100, {127, 130});
    // Only the attack value is a parameter, so two blocks built here differ in that field alone.
    const auto block = [](uint16_t attack) {
        M m;
        m.u8(0xA1);
        for (int skill = 0; skill <= 6; ++skill)
            m.u8(1).u8(0);
        // Both capacities are in hundredths: 123456 gives 1234 and 99900 gives 999. The decimal 15
        // with one decimal place is 1.5.
        m.u32(123456).u32(99900).u16(5).u16(attack).u8(2).dbl(1, 15).u8(3);
        for (int i = 0; i < 5; ++i)
            m.dbl(0, i);
        // The third value, 12, is there because of feature 130; without the feature the two
        // decimals would follow the 11 directly.
        m.u16(10).u16(11).u16(12).dbl(0, 1).dbl(0, 2).u16(13);
        // Three absorb entries, two of them for element 4: first 0.5, then 2.5 after the 9 of
        // element 1. The later one replaces the earlier, so the map holds 2.5 for element 4 and no
        // sum.
        m.u8(3).u8(4).dbl(1, 5).u8(1).dbl(0, 9).u8(4).dbl(1, 25);
        m.dbl(0, 1).dbl(0, 0).dbl(0, 0);
        return m;
    };
    auto result = parse(block(40));
    EXPECT_TRUE(exactlyConsumed(result, 0xA1)) << result.sentinelWarning;
    EXPECT_EQ(player()->getCombatAbsorbValues(), (std::map<uint8_t, double>{{1, 9.0}, {4, 2.5}}));
    EXPECT_EQ(player()->getTotalCapacity(), 1234u);
    EXPECT_EQ(player()->getBaseCapacity(), 999u);
    const std::string events = join(result.events);
    for (const char* expected : {"onBaseCapacityChange(999)", "onTotalCapacityChange(1234, 0)",
                                 "onFlatDamageHealingChange(5)", "onAttackInfoChange(40, 2)",
                                 "onConvertedDamageChange(1.5, 3)", "onImbuementsChange(0, 1, 2, 3, 4)",
                                 "onDefenseInfoChange(10, 11, 12, 1, 2, 13)", "onForgeBonusesChange(1, 0, 0)"})
        EXPECT_NE(events.find(P + expected), std::string::npos) << expected << "\n" << events;
    // The same block again changes nothing but the attack value.
    result = parse(block(41));
    // The whole event text is compared, so an event for a value that did not change would fail the
    // test.
    EXPECT_EQ(join(result.events), P + "onAttackInfoChange(41, 2)");
}

// The width of the states depends on version and features: u32 at 1404, u64 and one more byte at
// 1405 with feature 108, one byte at 1100, and u16 there with feature 48. Opcode 0x9E loses its
// third byte at 1097.
TEST_F(PlayerMessages, StatesCooldownsModesAndSmallMessages)
{
    // The cases run on one player and their order matters: the second argument of onStatesChange
    // is the value the case before left, such as 65540 (0x10004) in the second case. An empty
    // event list means that the message is read and raises nothing.
    expectCases({
        {1404, {}, M().u8(0xA2).u32(0x10004), {P + "onStatesChange(65540, 0)"}},
        {1405, {108}, M().u8(0xA2).u64(0x100000000ull).u8(0), {P + "onStatesChange(4294967296, 65540)"}},
        {1100, {}, M().u8(0xA2).u8(3), {P + "onStatesChange(3, 4294967296)"}},
        {1100, {48}, M().u8(0xA2).u16(0x103), {P + "onStatesChange(259, 3)"}},
        {1100, {}, M().u8(0xA4).u8(7).u32(1500), {"g_game.onSpellCooldown(7, 1500)"}},
        {1100, {91}, M().u8(0xA4).u16(300).u32(1500), {"g_game.onSpellCooldown(300, 1500)"}},
        {1100, {}, M().u8(0xA5).u8(2).u32(900), {"g_game.onSpellGroupCooldown(2, 900)"}},
        {1100, {}, M().u8(0xA6).u32(1000), {"g_game.onMultiUseCooldown(1000)"}},
        {1100, {}, M().u8(0xA8).u8(1), {}},
        {1100, {}, M().u8(0xA9).u8(1).u8(0).str("rest"), {"g_game.onRestingAreaState(1, 0, \"rest\")"}},
        {1100, {}, M().u8(0x5E).u8(0).u8(0).u32(5).u32(6).u8(2), {"g_game.onPassiveData(5, 6, true)"}},
        {1100, {}, M().u8(0x5E).u8(0).u8(1).u8(5).u8(6), {}},
        {1100, {}, M().u8(0x5E).u8(0).u8(9), {}},
        {1096, {}, M().u8(0x9E).u8(2).u8(1).u8(2).u8(3), {}},
        {1097, {}, M().u8(0x9E).u8(2).u8(1).u8(2), {}},
        {1100, {}, M().u8(0xA7).u8(1).u8(1).u8(0),
         {"g_game.onFightModeChange(1)", "g_game.onChaseModeChange(1)", "g_game.onSafeFightChange(false)",
          "g_game.onPVPModeChange(0)"}},
        {1100, {50}, M().u8(0xA7).u8(1).u8(1).u8(1).u8(3),
         {"g_game.onFightModeChange(1)", "g_game.onChaseModeChange(1)", "g_game.onSafeFightChange(true)",
          "g_game.onPVPModeChange(3)"}},
        // Feature 136 carries no fight mode: the current one (2 after a reset) is kept.
        {1100, {136}, M().u8(0xA7).u8(0).u8(1).u8(2),
         {"g_game.onFightModeChange(2)", "g_game.onChaseModeChange(0)", "g_game.onSafeFightChange(true)",
          "g_game.onPVPModeChange(2)"}},
    });
}

// The blessing and virtue steps build on the values stored by the step before, as the old value in
// the expected events shows, so they cannot be reordered.
TEST_F(PlayerMessages, InfoBlessingsAndVirtuesRaiseByTheirRules)
{
    expectCases({
        {1281, {57, 82, 91}, M().u8(0x9F).u8(1).u32(0).u8(4).u8(0).u16(2).u16(300).u16(301).u8(0),
         {P + "onPremiumChange(true)", P + "onVocationChange(4, 0)", P + "onSpellsChange({1=300,2=301}, {})"}},
    });
    configure(1100);
    // At 1100 without feature 91 a spell id is a single byte behind a u16 count, here the one
    // spell 7.
    EXPECT_TRUE(exactlyConsumed(parse(M().u8(0x9F).u8(1).u8(4).u16(1).u8(7)), 0x9F));
    EXPECT_EQ(player()->getSpells(), std::vector<uint16_t>{7});

    configure(1200);
    EXPECT_EQ(join(parse(M().u8(0x9C).u16(5).u8(1)).events), P + "onBlessingsChange(5, 0, 1)");
    // Same blessings, another status: still a change.
    EXPECT_EQ(join(parse(M().u8(0x9C).u16(5).u8(2)).events), P + "onBlessingsChange(5, 5, 2)");
    // With the same blessings and the same status there is no change, so no event.
    EXPECT_TRUE(parse(M().u8(0x9C).u16(5).u8(2)).events.empty());
    configure(1199);
    EXPECT_TRUE(exactlyConsumed(parse(M().u8(0x9C).u16(5)), 0x9C));
    // Below 1200 the message has no status byte, and the 2 stored by the message before goes back
    // to 0.
    EXPECT_EQ(player()->getBlessingStatus(), 0);

    // Virtues fire every time, equal or not.
    configure(1400);
    // The old value is 0 in the first round and 3 in the second, where the event comes although
    // nothing changed.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(join(parse(M().u8(0xC1).u8(0).u8(3)).events), P + "onHarmonyChange(3, " + (i ? "3" : "0") + ")");
    EXPECT_EQ(join(parse(M().u8(0xC1).u8(1).u8(1)).events), P + "onSereneChange(true, false)");
    // Kind 2 carries a byte and two u16 behind the kind, while the unknown kind 7 below ends right
    // after it. Both must leave the parser at the end of the message.
    EXPECT_TRUE(exactlyConsumed(parse(M().u8(0xC1).u8(2).u8(2).u16(1).u16(2)), 0xC1));
    EXPECT_TRUE(exactlyConsumed(parse(M().u8(0xC1).u8(7)), 0xC1));
}

TEST_F(PlayerMessages, BlessDialogTable)
{
    // The recorder prints table keys in alphabetical order, not in message order. The values 2 to
    // 8 are all different, so each field can be traced back to its place in the message:
    // pvpMinXpLoss comes first with 2 and aol last with 8.
    expectCases({
        {1200, {}, M().u8(0x9B).u8(1).u16(2).u8(1).u8(0).u8(1).u8(0).u8(2).u8(3).u8(4).u8(5).u8(6).u8(7).u8(8).u8(1)
                       .u32(1000).u8(2).str("bought"),
         {"g_game.onUpdateBlessDialog({aol=8,blesses={1={blessBitwise=2,playerBlessCount=1,store=0}},equipPveLoss=6,"
          "equipPvpLoss=5,logs={1={colorMessage=2,historyMessage=\"bought\",timestamp=1000}},premium=1,promotion=0,"
          "pveExpLoss=4,pvpMaxXpLoss=3,pvpMinXpLoss=2,skull=7,totalBless=1})"}},
    });
}

TEST_F(PlayerMessages, CancelAttackReadsASequenceOnlyWithItsFeature)
{
    // Whether the attack ends needs a game ready for actions: the end-to-end test.
    expectCases({
        {1100, {32}, M().u8(0xA3).u32(7), {}},
        {1100, {}, M().u8(0xA3), {}},
    });
}

TEST_F(PlayerMessages, UnjustifiedPointsAndPvpSituationsNeedAGameReadyForActions)
{
    configure(1100, {68});
    // The rest of the test holds only while actions are not allowed, so a changed starting state
    // stops it here.
    ASSERT_FALSE(g_game.isActionAllowed());
    EXPECT_TRUE(exactlyConsumed(parse(M().u8(0xB7).u8(1).u8(2).u8(3).u8(4).u8(5).u8(6).u8(7)), 0xB7));
    EXPECT_TRUE(exactlyConsumed(parse(M().u8(0xB8).u8(3)), 0xB8));
    EXPECT_TRUE(events().empty());
    // The values sent are all nonzero, so a field stored in spite of the state would differ from
    // the default here.
    EXPECT_EQ(g_game.getUnjustifiedPoints(), UnjustifiedPoints{});
    EXPECT_EQ(g_game.getOpenPvpSituations(), 0);
}

TEST_F(PlayerMessages, OutfitWindowLists)
{
    std::string window;
    // Each message is built after its configure (the outfit layout follows the features).
    const auto capture = [&](const M& m) {
        // The callback replaces the game's own and keeps five of its arguments in a Lua global,
        // leaving out the preview and the two lists b and c2. They are recorded as one event after
        // the parse.
        run("g_game.onOpenOutfitWindow = function(c, outfits, preview, mounts, familiars, a, b, c2, d) "
            "captured = {outfits, mounts, familiars, a, d} end");
        const auto result = parse(m);
        EXPECT_TRUE(exactlyConsumed(result, 0xC8)) << result.sentinelWarning;
        // The bounds 1 and 5 are given because the length of a Lua table with a nil inside is not
        // well defined, and a missing argument could cut the list short.
        run("recordEvent('', 'window', unpack(captured, 1, 5))");
        window = events().empty() ? "" : events().back();
    };
    // Without feature 49 a range of look types, empty when first > last.
    configure(860);
    // The range 5 to 3 is empty, so no outfit is listed. Without feature 42 its ends are single
    // bytes.
    capture(M().u8(0xC8).outfit({}).u8(5).u8(3));
    EXPECT_EQ(window, "window({}, {}, {}, {}, {})");
    configure(860, {42});
    // With feature 42 the ends are u16. The range 3 to 4 includes both, which gives two outfits
    // with empty names and zeros for the other fields.
    capture(M().u8(0xC8).outfit({}).u16(3).u16(4));
    EXPECT_EQ(window, "window({1={1=3,2=\"\",3=0,4=0},2={1=4,2=\"\",3=0,4=0}}, {}, {}, {}, {})");
    // 1281 with mounts, familiars and the further lists; a mount skips no extra bytes.
    const std::vector<size_t> features{12, 42, 49, 123, 118};
    configure(1281, features);
    M m;
    m.u8(0xC8);
    OutfitSpec current;
    current.lookType = 2;
    m.outfit(current).u32(0).u16(0);
    // The last byte decides whether a u32 follows: it is 1 here, so the 9 must be read, though it
    // does not appear in the expected table. The mount below has a 0 there and no u32.
    m.u16(1).u16(2).str("Citizen").u8(3).u8(1).u32(9);
    m.u16(1).u16(5).str("Horse").u8(0);
    m.u16(1).u16(8).str("Imp").u8(1).u32(0);
    m.u8(0).u8(0).u8(0);
    // These are the four further lists in order: one entry for a, empty lists b and c2, and one
    // entry for d. The two zeros are counts and not fields of the first entry.
    m.u8(1).u16(11).str("Wings").u8(0).u8(0).u8(1).u16(44).str("Aura");
    capture(m);
    EXPECT_EQ(window, "window({1={1=2,2=\"Citizen\",3=3,4=1}}, {1={1=5,2=\"Horse\",3=0}}, {1={1=8,2=\"Imp\"}}, {1={1=11,2=\"Wings\"}}, "
                      "{1={1=44,2=\"Aura\"}})");
}

} // namespace
