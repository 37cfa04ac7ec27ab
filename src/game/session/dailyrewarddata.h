#pragma once
// The daily reward wall's reward table, filled by its message parser and handed to
// scripts as a table.
#include <cstdint>
#include <string>
#include <vector>

// An item the player may choose.
struct DailyRewardChoice
{
    uint16_t itemId = 0;
    std::string name;
    uint32_t weight = 0;
};

// An item of a fixed bundle.
struct DailyRewardBundleItem
{
    uint8_t bundleType = 0;
    uint16_t itemId = 0;
    std::string name;
    uint8_t count = 0;
};

// The reward of one day, free or premium.
struct DailyReward
{
    uint8_t redeemMode = 0;
    uint8_t itemsToSelect = 0;
    std::vector<DailyRewardChoice> selectableItems;
    std::vector<DailyRewardBundleItem> bundleItems;
};

struct DailyRewardBonus
{
    std::string name;
    uint8_t id = 0;
};

struct DailyRewardData
{
    uint8_t days = 0;
    std::vector<DailyReward> freeRewards;
    std::vector<DailyReward> premiumRewards;
    std::vector<DailyRewardBonus> bonuses;
    uint8_t maxUnlockableDragons = 0;
};
