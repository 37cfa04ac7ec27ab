/*
 * Verifies the Lua form of reward and crafting records: imbuements, tracker slots, blessings,
 * daily rewards and the forge. Structs are filled with small distinct values, converted into the
 * global record, and compared as sorted text so that nesting, key names and number ranges are
 * tested together. Empty lists stay as empty tables, while an absent item or switched-off
 * convergence removes particular keys. Two values, the reward weight and the forge history time,
 * are deliberately expected as signed numbers, unlike the large prices and durations.
 */
#include "recordtest.h"
#include "script/luavaluecasts_rewards.h"

namespace {

using RewardRecordTest = RecordTest;

TEST_F(RewardRecordTest, ImbuementWithItemSources)
{
    ImbuementInfo imbuement;
    imbuement.id = 1;
    imbuement.name = "Vampirism";
    imbuement.description = "leech";
    imbuement.group = "Basic";
    imbuement.imageId = 10;
    imbuement.duration = 72000;
    imbuement.premiumOnly = true;
    // The second source holds a null item. Its entry must stay in the list with its description
    // and simply lack the item key, so scripts have to test item for nil.
    imbuement.sources = {{std::make_shared<TestItem>(9633), "Vampire Teeth"}, {nullptr, "nothing"}};
    imbuement.cost = 3000000000u;
    imbuement.successRate = 100;
    EXPECT_EQ(dumpOf(std::vector<ImbuementInfo>{imbuement}),
              "{[1]={cost=3000000000,description=\"leech\",duration=72000,group=\"Basic\",id=1,imageId=10,"
              "name=\"Vampirism\",premiumOnly=true,protectionCost=0,sources={[1]={description=\"Vampire Teeth\","
              "item=<TestItem>},[2]={description=\"nothing\"}},successRate=100}}");
}

TEST_F(RewardRecordTest, TrackerSlotsSitAtSlotIdPlusOne)
{
    ImbuementTrackerEntry entry;
    entry.slot = 4;
    entry.totalSlots = 3;
    entry.item = std::make_shared<TestItem>(3079);
    entry.slots[0] = {"Powerful Strike", 5, 3000000000u, true};
    // Slot 1 is left out on purpose. The index becomes the id field, and the Lua position is one
    // higher, so slot 2 sits at [3] and [2] stays a hole.
    entry.slots[2] = {"Basic Void", 6, 10, false};
    set("record", entry);
    // totalSlots is 3 while two entries exist, so scripts cannot take it as the number of entries
    // in slots.
    EXPECT_EQ(eval<std::string>("dump(record)"),
              "{item=<TestItem>,slot=4,slots={[1]={duration=3000000000,iconId=5,id=0,name=\"Powerful Strike\","
              "state=true},[3]={duration=10,iconId=6,id=2,name=\"Basic Void\",state=false}},totalSlots=3}");
    // An index walk from 1 stops after the first entry.
    EXPECT_EQ(eval<int>("(function() local n = 0 for _ in ipairs(record.slots) do n = n + 1 end return n end)()"), 1);
}

TEST_F(RewardRecordTest, BlessDialog)
{
    BlessDialogData dialog;
    dialog.totalBless = 1;
    // Initializer order is blessBitwise, playerBlessCount, store.
    dialog.blesses = {{2, 1, 0}};
    // Premium is a number in this dialog, whereas premiumOnly of an imbuement is a boolean; in Lua
    // a 0 here would still count as true.
    dialog.premium = 1;
    dialog.aol = 3;
    // Initializer order is time, colour, message. The time is above 2^31 - 1 and must stay
    // positive, unlike the one in the forge history.
    dialog.logs = {{3000000000u, 2, "bought"}};
    EXPECT_EQ(dumpOf(dialog),
              "{aol=3,blesses={[1]={blessBitwise=2,playerBlessCount=1,store=0}},equipPveLoss=0,equipPvpLoss=0,"
              "logs={[1]={colorMessage=2,historyMessage=\"bought\",timestamp=3000000000}},premium=1,promotion=0,"
              "pveExpLoss=0,pvpMaxXpLoss=0,pvpMinXpLoss=0,skull=0,totalBless=1}");
}

TEST_F(RewardRecordTest, DailyRewardsNestTheirDays)
{
    DailyRewardData data;
    data.days = 1;
    DailyReward free;
    free.redeemMode = 1;
    free.itemsToSelect = 2;
    // The weight is read as a signed number by the reward window.
    free.selectableItems = {{3031, "gold", 4294967295u}};
    DailyReward premium;
    premium.redeemMode = 2;
    // Initializer order is bundle type, item id, name, count. The item id 0 is kept as a number
    // and not dropped.
    premium.bundleItems = {{2, 0, "Prey Wildcards", 5}};
    data.freeRewards = {free};
    data.premiumRewards = {premium};
    data.bonuses = {{"Double XP", 1}};
    data.maxUnlockableDragons = 4;
    EXPECT_EQ(dumpOf(data),
              "{bonuses={[1]={id=1,name=\"Double XP\"}},days=1,freeRewards={[1]={bundleItems={},itemsToSelect=2,"
              "redeemMode=1,selectableItems={[1]={itemId=3031,name=\"gold\",weight=-1}}}},maxUnlockableDragons=4,"
              "premiumRewards={[1]={bundleItems={[1]={bundleType=2,count=5,itemId=0,name=\"Prey Wildcards\"}},"
              "itemsToSelect=0,redeemMode=2,selectableItems={}}}}");
    // Without any data the three lists are still tables, so a script may loop over them before
    // rewards are filled in.
    EXPECT_EQ(dumpOf(DailyRewardData{}), "{bonuses={},days=0,freeRewards={},maxUnlockableDragons=0,premiumRewards={}}");
}

// Two keys, convergenceDustFusion and convergenceDustTransfer, exist while hasConvergence is true
// and are absent otherwise. The convergence price lists do not follow that rule and are present in
// both cases.
TEST_F(RewardRecordTest, ForgeDataConvergenceKeys)
{
    const std::string always = "classPrices,convergenceFusionPrices,convergenceTransferPrices,dustPercent,"
                               "dustPercentUpgrade,dustToSliver,fusionChanceBase,fusionChanceImproved,fusionGrades,"
                               "fusionReduceTierLoss,hasConvergence,maxDustCap,maxDustLevel,normalDustFusion,"
                               "normalDustTransfer,sliverToCore";
    ForgeData data;
    EXPECT_EQ(keysOf(data), always);
    // Reads the default data that keysOf has just left in record, so no other value may be set
    // between the two checks.
    EXPECT_EQ(eval<std::string>("dump({record.convergenceFusionPrices, record.convergenceTransferPrices})"),
              "{[1]={},[2]={}}");

    data.hasConvergence = true;
    // One class holding two tiers, each given as tier then price. 2^40 + 1 = 1099511627777 would
    // shrink to 1 in 32 bits.
    data.classPrices = {{1, {{1, (1ull << 40) + 1}, {2, 25000}}}};
    data.fusionGrades = {{1, 2}};
    // Tier 3 is the sole entry and lands at index 1, so scripts must read its tier field instead
    // of using the index as the tier.
    data.convergenceFusionPrices = {{3, 5000000000ull}};
    data.maxDustLevel = 325;
    set("record", data);
    EXPECT_EQ(eval<std::string>("keys(record)"),
              "classPrices,convergenceDustFusion,convergenceDustTransfer,convergenceFusionPrices,"
              "convergenceTransferPrices,dustPercent,dustPercentUpgrade,dustToSliver,fusionChanceBase,"
              "fusionChanceImproved,fusionGrades,fusionReduceTierLoss,hasConvergence,maxDustCap,maxDustLevel,"
              "normalDustFusion,normalDustTransfer,sliverToCore");
    EXPECT_EQ(eval<std::string>("dump({record.classPrices, record.fusionGrades, record.convergenceFusionPrices, "
                                "record.maxDustLevel, record.hasConvergence})"),
              "{[1]={[1]={classId=1,tiers={[1]={price=1099511627777,tier=1},[2]={price=25000,tier=2}}}},"
              "[2]={[1]={exaltedCores=2,tier=1}},[3]={[1]={price=5000000000,tier=3}},[4]=325,[5]=true}");
}

TEST_F(RewardRecordTest, OpenForgeHistoryAndResult)
{
    OpenForgeData open;
    open.fusionItems = {{3079, 1, 2}};
    // A list of groups, each a list of id, tier, count. The second group is empty and must remain
    // as [2]={}, or later groups would shift down.
    open.convergenceFusion = {{{10, 2, 1}, {11, 2, 1}}, {}};
    // Each transfer pairs a donor list with a receiver list. The empty second transfer must still
    // carry both keys.
    open.transfers = {{{{20, 3, 1}}, {{21, 0, 1}}}, {}};
    open.dustLevel = 100;
    EXPECT_EQ(dumpOf(open),
              "{convergenceFusion={[1]={[1]={count=1,id=10,tier=2},[2]={count=1,id=11,tier=2}},[2]={}},"
              "convergenceTransfers={},dustLevel=100,fusionItems={[1]={count=2,id=3079,tier=1}},"
              "transfers={[1]={donors={[1]={count=1,id=20,tier=3}},receivers={[1]={count=1,id=21,tier=0}}},"
              "[2]={donors={},receivers={}}}}");

    // The history window reads the time as a signed number.
    EXPECT_EQ(dumpOf(std::vector<ForgeHistoryEntry>{{2147483648u, 1, "fusion", 0}}),
              "{[1]={actionType=1,bonus=0,createdAt=-2147483648,description=\"fusion\"}}");
    // The two flags differ so that swapping convergence and success would be noticed. The ids and
    // tiers follow as left then right, and bonus 5 comes before coreCount 1.
    EXPECT_EQ(dumpOf(ForgeResult{1, true, false, 3079, 1, 3080, 2, 5, 1}),
              "{actionType=1,bonus=5,convergence=true,coreCount=1,leftItemId=3079,leftTier=1,rightItemId=3080,"
              "rightTier=2,success=false}");
}

} // namespace
