#pragma once
// Forge records: its price and dust tables, the items it can fuse or transfer, its
// history and the result of one action, filled by the message parsers and handed to
// scripts as tables.
#include <cstdint>
#include <string>
#include <vector>

struct ForgeItem
{
    uint16_t id = 0;
    uint8_t tier = 0;
    uint16_t count = 0;
};

struct ForgePrice
{
    uint8_t tier = 0;
    uint64_t price = 0;
};

struct ForgeClassPrices
{
    uint8_t classId = 0;
    std::vector<ForgePrice> tiers;
};

struct ForgeFusionGrade
{
    uint8_t tier = 0;
    uint8_t exaltedCores = 0;
};

struct ForgeTransfer
{
    std::vector<ForgeItem> donors;
    std::vector<ForgeItem> receivers;
};

// The forge's prices and dust rules.
struct ForgeData
{
    std::vector<ForgeClassPrices> classPrices;
    std::vector<ForgeFusionGrade> fusionGrades;
    std::vector<ForgePrice> convergenceFusionPrices;
    std::vector<ForgePrice> convergenceTransferPrices;
    uint8_t dustPercent = 0;
    uint8_t dustToSliver = 0;
    uint8_t sliverToCore = 0;
    uint8_t dustPercentUpgrade = 0;
    uint16_t maxDustLevel = 0;
    uint16_t maxDustCap = 0;
    uint8_t normalDustFusion = 0;
    uint8_t convergenceDustFusion = 0;
    uint8_t normalDustTransfer = 0;
    uint8_t convergenceDustTransfer = 0;
    uint8_t fusionChanceBase = 0;
    uint8_t fusionChanceImproved = 0;
    uint8_t fusionReduceTierLoss = 0;
    bool hasConvergence = false;
};

// What the player can fuse and transfer when the forge opens.
struct OpenForgeData
{
    std::vector<ForgeItem> fusionItems;
    std::vector<std::vector<ForgeItem>> convergenceFusion;
    std::vector<ForgeTransfer> transfers;
    std::vector<ForgeTransfer> convergenceTransfers;
    uint16_t dustLevel = 0;
};

struct ForgeHistoryEntry
{
    uint32_t createdAt = 0;
    uint8_t actionType = 0;
    std::string description;
    uint8_t bonus = 0;
};

struct ForgeResult
{
    uint8_t actionType = 0;
    bool convergence = false;
    bool success = false;
    uint16_t leftItemId = 0;
    uint8_t leftTier = 0;
    uint16_t rightItemId = 0;
    uint8_t rightTier = 0;
    uint8_t bonus = 0;
    uint8_t coreCount = 0;
};
