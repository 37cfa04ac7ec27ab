// Task board messages: bounty tasks with their upgrade values, clamps and race
// list; weekly tasks with remaining days on a fixed calendar clock; the hunting
// shop's text maps; unknown subtypes; and the entry list 0xC7 read by kinds.
#include "game/session/game.h"
#include "game/session/parserharness.h"
#include "game/session/taskboard.h"
#include "game/things/localplayer.h"

using namespace parsertest;

namespace {

using M = MessageBuilder;

// Below 2^31, so Now and Now + 1 can be sent as 32-bit end times in the weekly cases without
// losing bits.
constexpr int64_t Now = 1'800'000'000;

class TaskBoardMessages : public ParserTest
{
protected:
    void SetUp() override
    {
        ParserTest::SetUp();
        taskboard::setClock([] { return Now; });
    }
    void TearDown() override
    {
        // An empty function takes the fixed clock out again; left in place it would still answer
        // for tests that run later in the same process.
        taskboard::setClock({});
        ParserTest::TearDown();
    }
};

// The level the weekly summary shows for the test's player.
uint32_t givePlayerLevel(LocalPlayer& player, uint16_t level)
{
    player.setLevel(level, 0);
    return level;
}

TEST(TaskBoardRules, UpgradeValuesCapsAndClamps)
{
    struct Row
    {
        int level, kind;
        uint16_t value;
    };
    // Kind 0 grows by 25 a level (26 gives 1500, 27 gives 1525) up to 5000, kind 3 by 50 up to
    // 10000. Level 0 and the unknown kind 4 give 0. Level 256 must reach the cap: cut to a byte it
    // would be level 0 and give 0.
    for (const Row& r : std::vector<Row>{{26, 0, 1500},  {27, 0, 1525},   {200, 1, 5000}, {20, 3, 2000},
                                         {21, 3, 2050},  {200, 3, 10000}, {0, 0, 0},      {0, 3, 0},
                                         {1, 2, 250},    {5, 4, 0},       {256, 0, 5000}}) {
        EXPECT_EQ(taskboard::upgradeValue(r.level, r.kind), r.value) << r.level << " " << r.kind;
    }
    // The byte sent counts from 0 and the result from 1: 0 gives 1 and 3 gives 4. Results stay
    // within 1 to 4, so 10 gives 4, while 255 falls to the low end and gives 1.
    EXPECT_EQ(taskboard::clampDifficulty(255), 1u);
    EXPECT_EQ(taskboard::clampDifficulty(0), 1u);
    EXPECT_EQ(taskboard::clampDifficulty(3), 4u);
    EXPECT_EQ(taskboard::clampDifficulty(10), 4u);
}

TEST(TaskBoardRules, RemainingDaysNeverWrap)
{
    const uint32_t now = 1'800'000'000;
    EXPECT_EQ(taskboard::remainingDays(0, now), 0u);
    EXPECT_EQ(taskboard::remainingDays(now, now), 0u);
    EXPECT_EQ(taskboard::remainingDays(now - 5, now), 0u);
    EXPECT_EQ(taskboard::remainingDays(now + 1, now), 1u);
    // Started days count as whole ones: 1 second and 86400 seconds are both 1 day, and one second
    // more makes 2.
    EXPECT_EQ(taskboard::remainingDays(now + 86400, now), 1u);
    EXPECT_EQ(taskboard::remainingDays(now + 86401, now), 2u);
    // 32-bit arithmetic would wrap past 2^32 here and give 0 days.
    EXPECT_EQ(taskboard::remainingDays(0xFFFFFFFFu, 1), 255u);
    EXPECT_EQ(taskboard::remainingDays(0xFFFFFFFFu, 0xFFFFFFFFu - 86400u * 3), 3u);
}

TEST(TaskBoardRules, RaceListSkipsBossesAndIdsOutOfRangeSortedAndDistinct)
{
    const auto race = [](uint32_t id, bool boss = false) {
        RaceType r;
        r.raceId = id;
        r.boss = boss;
        return r;
    };
    const std::vector<RaceType> races{race(5), race(3, true), race(5), race(0), race(70000), race(2), race(65535)};
    // 0 and 70000 are not ids that fit the 16-bit list, 3 is a boss and the second 5 is a
    // duplicate. 65535 is the largest id kept.
    EXPECT_EQ(taskboard::bountyRaceIds(races), (std::vector<uint16_t>{2, 5, 65535}));
}

TEST_F(TaskBoardMessages, BountyTasksUpgradesAndPreferredSlots)
{
    M m;
    m.u8(0x5B).u8(0).u8(2);
    // Each task is index, race, total kills, experience, points, current kills and two last bytes.
    // The pair 1, 5 comes out as active with rarity 2, the pair 3, 1 as completed with rarity 1.
    m.u8(0).u16(21).u16(100).u32(5000).u8(3).u16(10).u8(1).u8(5);
    m.u8(1).u16(22).u16(50).u32(1).u8(1).u16(50).u8(3).u8(1);
    m.u8(4).u8(0).u8(255);
    // An upgrade's kind is its position in the message. Its bytes are the level, one value the
    // event leaves out (the 9s), the active flag and the cost. Level 26 of kind 0 gives 1500 now
    // and 1525 next.
    m.u8(26).u8(9).u8(1).u16(100);  // kind 0: next value
    m.u8(166).u8(9).u8(0).u16(5);   // kind 1 at its cap
    m.u8(10).u8(9).u8(0).u16(0);    // kind 2 without a cost
    m.u8(179).u8(9).u8(0).u16(1);   // kind 3 below its cap
    // The byte before each pair of races is turned round in the event: 0 gives locked=1 and 1
    // gives locked=0. Slots are numbered from 1.
    m.u8(2).u8(0).u16(21).u16(22).u8(1).u16(0).u16(0);

    expectCases({{1300, {}, m,
                  {"g_game.onBountyTaskData({claimDaily=1,difficulty=1,rerollPoints=4}, "
                   "{1={currentKills=10,isActive=1,isCompleted=0,raceId=21,rarity=2,rewardPoints=3,rewardReroll=1,"
                   "rewardXp=5000,taskIndex=0,totalKills=100},"
                   "2={currentKills=50,isActive=0,isCompleted=1,raceId=22,rarity=1,rewardPoints=1,rewardReroll=1,"
                   "rewardXp=1,taskIndex=1,totalKills=50}}, "
                   "{1={currentValue=1500,isActiveUpgrade=1,nextValue=1525,upgradeCost=100},"
                   "2={currentValue=5000,isActiveUpgrade=0,nextValue=0,upgradeCost=5},"
                   "3={currentValue=700,isActiveUpgrade=0,nextValue=0,upgradeCost=0},"
                   "4={currentValue=9950,isActiveUpgrade=0,nextValue=10000,upgradeCost=1}})",
                   "g_game.onBountyPreferredData({1={locked=1,preferred=21,price=0,slot=1,unwanted=22},"
                   "2={locked=0,preferred=0,price=0,slot=2,unwanted=0}}, 0, {})"}}});
}

TEST_F(TaskBoardMessages, WeeklyTasksSummaryAndDays)
{
    const uint32_t level = givePlayerLevel(*player(), 45);
    const auto weekly = [](uint16_t total, uint16_t current, bool tasks, uint8_t finished, uint32_t endTime) {
        M m;
        m.u8(0x5B).u8(1).u16(total).u16(current);
        if (tasks) {
            // A total of 0 is not a finished task: 5 of 0 keeps state 0, while the first entry's
            // 10 of 10 gets state 1.
            m.u8(1).u16(30).u16(0).u16(5);
            m.u8(1).u8(2).u16(101).u8(9).u8(9).u32(5).u32(3).u8(0);
        } else {
            m.u8(0).u8(0);
        }
        // Both difficulty bytes are changed on the way: 2 becomes 3 and the unlocked 255 becomes
        // 1. totalTaskSlots has no byte of its own here.
        m.u8(2).u32(1000).u32(2000).u8(1).u8(2).u8(finished).u8(255).u32(endTime).u8(1).u32(7).u32(8);
        return Bytes(m);
    };
    const auto summary = [&](int difficulty, int days) {
        return "{completedDeliveryTasks=2,completedKillTasks=1,currentPlayerLevel=" + std::to_string(level) +
               ",difficulty=" + std::to_string(difficulty) +
               ",extraSlot=1,maxDeliveryExperience=2000,maxExperience=1000,pointsEarned=7,remainingDays=" +
               std::to_string(days) +
               ",soulsealsEarned=8,totalTaskSlots=9,unlockedDifficulty=1,weeklyProgressFinished=0}";
    };
    expectCases({
        {1300, {}, weekly(10, 10, true, 0, Now + 1),
         {"g_game.onWeeklyTaskData(" + summary(3, 1) +
          ", {1={current=10,raceId=0,state=1,total=10},2={current=5,raceId=30,state=0,total=0}}, "
          "{1={claimed=0,current=3,itemId=101,slotIndex=2,state=0,total=5}})"}},
        // Nothing to show: difficulty 0 whatever its byte; an end time now is 0 days.
        {1300, {}, weekly(0, 0, false, 0, Now), {"g_game.onWeeklyTaskData(" + summary(0, 0) + ", {}, {})"}},
        {1300, {}, weekly(0, 0, false, 0, 0xFFFFFFFF), {"g_game.onWeeklyTaskData(" + summary(0, 255) + ", {}, {})"}},
    });
}

std::string offer(int id, int type, const std::string& title, const std::string& description, const std::string& price,
                  const std::string& bought, const std::string& lookType, const std::string& addons,
                  const std::string& itemId, const std::string& purchases, const std::string& nextCost)
{
    return std::to_string(id + 1) + "={bought=\"" + bought + "\",currentPurchases=\"" + purchases +
           "\",description=\"" + description + "\",id=\"" + std::to_string(id) + "\",itemId=\"" + itemId +
           "\",lookAddons=\"" + addons + "\",lookType=\"" + lookType + "\",maxPurchases=\"0\",nextCost=\"" +
           nextCost + "\",offerType=\"" + std::to_string(type) + "\",price=\"" + price + "\",title=\"" + title +
           "\"}";
}

TEST_F(TaskBoardMessages, HuntingShopOffersAreTextMaps)
{
    M m;
    m.u8(0x5B).u8(2).u8(5);
    // An offer of type 4 has no texts. With count 0 its purchases stay 0 rather than going below;
    // the last offer, with count 3, shows 2 purchases.
    m.u8(4).u16(0).u32(0).u8(0);
    m.u8(2).str("Cape").str("d").u32(130).u8(3).u32(500).u8(4);
    // The filler 0xAAAAAAAA between item id and price has to be read past: it shows up in no
    // field, and the price is the 7 after it.
    m.u8(3).str("T").str("").u32(900).u32(0xAAAAAAAA).u32(7).u8(0);
    m.u8(1).str("M").str("").u32(40).u32(1).u8(0);
    m.u8(4).u16(3).u32(250).u8(1);
    expectCases({{1300, {}, m,
                  {"g_game.onTaskHuntingShopData({" + offer(0, 4, "", "", "0", "1", "0", "0", "0", "0", "0") + "," +
                   offer(1, 2, "Cape", "d", "500", "1", "130", "3", "0", "0", "0") + "," +
                   offer(2, 3, "T", "", "7", "0", "0", "0", "900", "0", "0") + "," +
                   offer(3, 1, "M", "", "1", "0", "40", "0", "0", "0", "0") + "," +
                   offer(4, 4, "", "", "250", "0", "0", "0", "0", "2", "250") + "})"}}});
}

TEST_F(TaskBoardMessages, UnknownSubtypeIsAParseError)
{
    configure(1300);
    const ParseResult result = parse(M().u8(0x5B).u8(3).u8(0));
    EXPECT_TRUE(result.events.empty());
    EXPECT_TRUE(result.sentinelWarning.empty());
    EXPECT_EQ(m_parseLog.count("[ProtocolGame::parseTaskBoardData] Unknown subtype 3", Fw::LogError), 1);
}

TEST_F(TaskBoardMessages, EntryListIsReadByKindsAndDropped)
{
    M m;
    m.u8(0xC7).u16(8);
    // The M& return type matters: plain auto would return a copy, and the fields chained after
    // head() would be lost from m.
    const auto head = [&m](uint8_t kind) -> M& { return m.u32(1).u8(2).u8(kind); };
    // Eight entries must follow to match the count. Kinds 0, 3 and 4 come in a longer and a
    // shorter form, so taking the wrong number of bytes in one entry shifts the ones after it.
    head(1);
    head(0).str("x").u8(1).u8(0).u32(0).u64(0).u64(0);
    head(0).str("").u8(1).u8(0);
    head(2).str("s").u32(0).u8(1).u8(0).u8(0);
    head(3).str("s").u32(0).u8(1).u8(0).u8(0).u32(0).str("t").u8(0).u64(0).u8(1).u8(0).u8(0).u8(0);
    head(3).str("s").u32(0).u8(0).u32(0).str("").u8(0).u64(0).u8(0);
    head(4).str("s").u32(0).u8(1).u8(0).u8(0).u32(0).u8(0);
    head(4).str("s").u32(0).u8(0).u32(0);
    expectCases({
        {1300, {}, M().u8(0xC7).u16(0), {}},
        {1300, {}, M().u8(0xC7).u16(1).u32(1).u8(2).u8(1), {}},
        {1300, {}, m, {}},
    });
}

} // namespace
