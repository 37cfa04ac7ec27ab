/*
 * Turns imbuement, blessing, daily reward and forge records into Lua tables, one table per call,
 * left on top of the stack. Larger records hold smaller ones, whose own overloads give them their
 * form, so a change to a small record's keys shows up inside the larger ones too. The number given
 * to new_record follows the keys set after it. Most values go through as they are; a few are made
 * signed, shifted by one or left out when they do not apply.
 */
#include "script/luavaluecasts_rewards.h"

#include "script/luarecordfields.h"

using luabinder::new_record;
using luabinder::set_field;

int luavalue_push(const ImbuementSource& source)
{
    new_record(2);
    set_field("item", source.item);
    set_field("description", source.description);
    return 1;
}

int luavalue_push(const ImbuementInfo& imbuement)
{
    new_record(11);
    set_field("id", imbuement.id);
    set_field("name", imbuement.name);
    set_field("description", imbuement.description);
    set_field("group", imbuement.group);
    set_field("imageId", imbuement.imageId);
    set_field("duration", imbuement.duration);
    set_field("premiumOnly", imbuement.premiumOnly);
    set_field("sources", imbuement.sources);
    set_field("cost", imbuement.cost);
    set_field("successRate", imbuement.successRate);
    set_field("protectionCost", imbuement.protectionCost);
    return 1;
}

int luavalue_push(const ImbuementTrackerEntry& entry)
{
    lua_State* L = g_lua.getLuaState();
    new_record(4);
    // The keys of the outer record are set before the slots table is created, because set_field
    // writes to the table on top of the stack.
    set_field("slot", entry.slot);
    set_field("totalSlots", entry.totalSlots);
    set_field("item", entry.item);
    // Slot ids count from 0, the script table from 1; empty slots leave holes.
    lua_newtable(L);
    for (const auto& [id, slot] : entry.slots) {
        new_record(5);
        // The "id" field keeps the count from 0, so the slot with id 2 says 2 but sits at key 3.
        set_field("id", id);
        set_field("name", slot.name);
        set_field("iconId", slot.iconId);
        set_field("duration", slot.duration);
        set_field("state", slot.state);
        // Stores the finished slot record and pops it, which brings the slots table back to the
        // top for the next round. With slots 0 and 2 filled, keys 1 and 3 exist and key 2 is nil,
        // so a script cannot rely on the length operator or ipairs to reach them all.
        lua_rawseti(L, -2, id + 1);
    }
    // Only the slots table is now above the outer record; this stores it there and leaves the
    // outer record as the single result. An entry without slots gets an empty table, not nil.
    lua_setfield(L, -2, "slots");
    return 1;
}

int luavalue_push(const BlessEntry& entry)
{
    new_record(3);
    // The value is passed on undecoded; scripts receive the same number the entry holds.
    set_field("blessBitwise", entry.blessBitwise);
    set_field("playerBlessCount", entry.playerBlessCount);
    set_field("store", entry.store);
    return 1;
}

int luavalue_push(const BlessLogEntry& entry)
{
    new_record(3);
    set_field("timestamp", entry.timestamp);
    set_field("colorMessage", entry.colorMessage);
    set_field("historyMessage", entry.historyMessage);
    return 1;
}

int luavalue_push(const BlessDialogData& dialog)
{
    new_record(12);
    set_field("totalBless", dialog.totalBless);
    set_field("blesses", dialog.blesses);
    set_field("premium", dialog.premium);
    set_field("promotion", dialog.promotion);
    set_field("pvpMinXpLoss", dialog.pvpMinXpLoss);
    set_field("pvpMaxXpLoss", dialog.pvpMaxXpLoss);
    set_field("pveExpLoss", dialog.pveExpLoss);
    set_field("equipPvpLoss", dialog.equipPvpLoss);
    set_field("equipPveLoss", dialog.equipPveLoss);
    set_field("skull", dialog.skull);
    set_field("aol", dialog.aol);
    set_field("logs", dialog.logs);
    return 1;
}

int luavalue_push(const DailyRewardChoice& choice)
{
    new_record(3);
    set_field("itemId", choice.itemId);
    set_field("name", choice.name);
    // The reward window reads the weight as a signed number.
    set_field("weight", static_cast<int32_t>(choice.weight));
    return 1;
}

int luavalue_push(const DailyRewardBundleItem& item)
{
    new_record(4);
    set_field("bundleType", item.bundleType);
    set_field("itemId", item.itemId);
    set_field("name", item.name);
    set_field("count", item.count);
    return 1;
}

int luavalue_push(const DailyReward& reward)
{
    new_record(4);
    set_field("redeemMode", reward.redeemMode);
    set_field("itemsToSelect", reward.itemsToSelect);
    // Both item keys are set whatever the redeem mode is, so a script has "redeemMode" to tell
    // which one to use.
    set_field("selectableItems", reward.selectableItems);
    set_field("bundleItems", reward.bundleItems);
    return 1;
}

int luavalue_push(const DailyRewardBonus& bonus)
{
    new_record(2);
    set_field("name", bonus.name);
    set_field("id", bonus.id);
    return 1;
}

int luavalue_push(const DailyRewardData& data)
{
    new_record(5);
    set_field("days", data.days);
    set_field("freeRewards", data.freeRewards);
    set_field("premiumRewards", data.premiumRewards);
    set_field("bonuses", data.bonuses);
    set_field("maxUnlockableDragons", data.maxUnlockableDragons);
    return 1;
}

int luavalue_push(const ForgeItem& item)
{
    new_record(3);
    set_field("id", item.id);
    set_field("tier", item.tier);
    set_field("count", item.count);
    return 1;
}

int luavalue_push(const ForgePrice& price)
{
    new_record(2);
    set_field("tier", price.tier);
    set_field("price", price.price);
    return 1;
}

int luavalue_push(const ForgeClassPrices& prices)
{
    new_record(2);
    set_field("classId", prices.classId);
    // The prices nest two levels deep: a class holds its tiers, and ForgePrice pairs a tier with
    // its price.
    set_field("tiers", prices.tiers);
    return 1;
}

int luavalue_push(const ForgeFusionGrade& grade)
{
    new_record(2);
    set_field("tier", grade.tier);
    set_field("exaltedCores", grade.exaltedCores);
    return 1;
}

int luavalue_push(const ForgeTransfer& transfer)
{
    new_record(2);
    set_field("donors", transfer.donors);
    set_field("receivers", transfer.receivers);
    return 1;
}

int luavalue_push(const ForgeData& data)
{
    // Sixteen keys are set in any case and two more with convergence, 18 in all. Changing a
    // conditional key means changing the second term as well.
    new_record(16 + (data.hasConvergence ? 2 : 0));
    set_field("classPrices", data.classPrices);
    set_field("fusionGrades", data.fusionGrades);
    set_field("convergenceFusionPrices", data.convergenceFusionPrices);
    set_field("convergenceTransferPrices", data.convergenceTransferPrices);
    set_field("dustPercent", data.dustPercent);
    set_field("dustToSliver", data.dustToSliver);
    set_field("sliverToCore", data.sliverToCore);
    set_field("dustPercentUpgrade", data.dustPercentUpgrade);
    set_field("maxDustLevel", data.maxDustLevel);
    set_field("maxDustCap", data.maxDustCap);
    set_field("normalDustFusion", data.normalDustFusion);
    // Without convergence this key and "convergenceDustTransfer" are absent and read as nil, not
    // 0. "hasConvergence" is set either way, so scripts can test it first; the two convergence
    // price keys are also set either way.
    if (data.hasConvergence)
        set_field("convergenceDustFusion", data.convergenceDustFusion);
    set_field("normalDustTransfer", data.normalDustTransfer);
    if (data.hasConvergence)
        set_field("convergenceDustTransfer", data.convergenceDustTransfer);
    set_field("fusionChanceBase", data.fusionChanceBase);
    set_field("fusionChanceImproved", data.fusionChanceImproved);
    set_field("fusionReduceTierLoss", data.fusionReduceTierLoss);
    set_field("hasConvergence", data.hasConvergence);
    return 1;
}

int luavalue_push(const OpenForgeData& data)
{
    new_record(5);
    // Plain and convergence candidates stay under separate keys, for fusion and for transfer
    // alike, so a script picks the key by the chosen mode.
    set_field("fusionItems", data.fusionItems);
    set_field("convergenceFusion", data.convergenceFusion);
    set_field("transfers", data.transfers);
    set_field("convergenceTransfers", data.convergenceTransfers);
    set_field("dustLevel", data.dustLevel);
    return 1;
}

int luavalue_push(const ForgeHistoryEntry& entry)
{
    new_record(4);
    // The history window reads the time as a signed number.
    set_field("createdAt", static_cast<int32_t>(entry.createdAt));
    set_field("actionType", entry.actionType);
    set_field("description", entry.description);
    set_field("bonus", entry.bonus);
    return 1;
}

int luavalue_push(const ForgeResult& result)
{
    new_record(9);
    set_field("actionType", result.actionType);
    set_field("convergence", result.convergence);
    // A failed attempt has the same nine keys as a successful one; only "success" tells them
    // apart.
    set_field("success", result.success);
    set_field("leftItemId", result.leftItemId);
    set_field("leftTier", result.leftTier);
    set_field("rightItemId", result.rightItemId);
    set_field("rightTier", result.rightTier);
    set_field("bonus", result.bonus);
    set_field("coreCount", result.coreCount);
    return 1;
}
