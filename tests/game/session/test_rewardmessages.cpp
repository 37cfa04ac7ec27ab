// Daily reward messages: the collection state, the reward wall's two layouts and
// its argument order, the reward table with its redeem modes and bundle types,
// and the history.
#include "game/session/parserharness.h"

using namespace parsertest;

namespace {

using M = MessageBuilder;

class RewardMessages : public ParserTest
{
};

TEST_F(RewardMessages, CollectionStateAndRewardWall)
{
    expectCases({
        {1300, {}, M().u8(0xDE).u8(2), {"g_game.onDailyRewardCollectionState(2)"}},
        // d not 0: text, x, and e only when x is not 0; g last.
        {1300, {}, M().u8(0xE2).u8(1).u32(2).u8(3).u8(1).str("wall").u8(0).u16(9),
         {"g_game.onOpenRewardWall(1, 2, 3, 1, \"wall\", 0, 0, 9, 0)"}},
        {1300, {}, M().u8(0xE2).u8(1).u32(2).u8(3).u8(1).str("wall").u8(1).u16(8).u16(9),
         {"g_game.onOpenRewardWall(1, 2, 3, 1, \"wall\", 8, 0, 9, 0)"}},
        // d 0: h, f, e on the wire; passed as e, f, g, h.
        {1300, {}, M().u8(0xE2).u8(1).u32(2).u8(3).u8(0).u8(4).u32(5).u16(6).u16(7),
         {"g_game.onOpenRewardWall(1, 2, 3, 0, \"\", 6, 5, 7, 4)"}},
    });
}

TEST_F(RewardMessages, RewardTableByRedeemModeAndBundleType)
{
    M m;
    m.u8(0xE4).u8(2);
    // Day 1: free choose 1 of 1 (a negative weight as signed); premium bundles.
    m.u8(1).u8(1).u8(1).u16(101).str("Coin").u32(0xFFFFFFFF);
    m.u8(2).u8(4).u8(1).u16(102).str("Gold").u8(5).u8(2).u8(3).u8(3).u16(50).u8(9);
    // Day 2: modes without lists.
    m.u8(0).u8(3);
    m.u8(1).str("Shrine").u8(7).u8(4);

    const std::string empty = "{bundleItems={},itemsToSelect=0,redeemMode=";
    expectCases({
        {1300, {}, m,
         {"g_game.onDailyReward({bonuses={1={id=7,name=\"Shrine\"}},days=2,freeRewards={"
          "1={bundleItems={},itemsToSelect=1,redeemMode=1,selectableItems={1={itemId=101,name=\"Coin\",weight=-1}}},"
          "2=" + empty + "0,selectableItems={}}},maxUnlockableDragons=4,premiumRewards={"
          "1={bundleItems={1={bundleType=1,count=5,itemId=102,name=\"Gold\"},"
          "2={bundleType=2,count=3,itemId=0,name=\"Prey Wildcards\"},"
          "3={bundleType=3,count=0,itemId=50,name=\"XP Boost\"},"
          "4={bundleType=9,count=0,itemId=0,name=\"\"}},itemsToSelect=0,redeemMode=2,selectableItems={}},"
          "2=" + empty + "3,selectableItems={}}}})"}},
        {1300, {}, M().u8(0xE4).u8(0).u8(0).u8(1),
         {"g_game.onDailyReward({bonuses={},days=0,freeRewards={},maxUnlockableDragons=1,premiumRewards={}})"}},
    });
}

TEST_F(RewardMessages, History)
{
    expectCases({
        {1300, {}, M().u8(0xE5).u8(2).u32(100).u8(2).str("claimed").u16(3).u32(200).u8(0).str("").u16(0),
         {"g_game.onRewardHistory({1={1=100,2=true,3=\"claimed\",4=3},2={1=200,2=false,3=\"\",4=0}})"}},
        {1300, {}, M().u8(0xE5).u8(0), {"g_game.onRewardHistory({})"}},
    });
}

} // namespace
