// Forge messages: the price and dust tables (0x86), the items to fuse or transfer
// (0x87), the history (0x88), closing the forge windows (0x89) and the result of
// one forge action (0x8A).
#include <vector>

#include "game/session/forgedata.h"
#include "game/session/game.h"
#include "game/session/protocolgame.h"
#include "game/session/protocolgame_helpers.h"
#include "script/luacallouts.h"
#include "script/luavaluecasts_rewards.h"

namespace {

using gamemessage::raise;
using gamemessage::skip;

constexpr size_t FeatureForgeDust = 93;
constexpr size_t FeatureForgeConvergence = 119;
// From this client version the two dust limits take 16 bits each instead of 8, which matters both
// when they are read and when they are skipped.
constexpr uint16_t WideDustVersion = 1316;

// One count byte, then 9 bytes a row: three rows take 28 bytes, and a count of 0 gives an empty
// list.
std::vector<ForgePrice> readPrices(const InputMessagePtr& msg)
{
    std::vector<ForgePrice> prices;
    const uint8_t count = msg->getU8();
    for (uint8_t i = 0; i < count; ++i) {
        ForgePrice price;
        price.tier = msg->getU8();
        price.price = msg->getU64();
        prices.push_back(price);
    }
    return prices;
}

// An item takes 5 bytes with its tier and 4 without. When withTier is false, the tier keeps the
// value a new ForgeItem starts with.
ForgeItem readItem(const InputMessagePtr& msg, bool withTier = true)
{
    ForgeItem item;
    item.id = msg->getU16();
    if (withTier)
        item.tier = msg->getU8();
    item.count = msg->getU16();
    return item;
}

// Each transfer is a donor list with tiers followed by a receiver list without them, both counted
// in 16 bits. Two donors and three receivers take 2 + 10 + 2 + 12 = 26 bytes.
std::vector<ForgeTransfer> readTransfers(const InputMessagePtr& msg)
{
    std::vector<ForgeTransfer> transfers;
    const uint8_t count = msg->getU8();
    for (uint8_t i = 0; i < count; ++i) {
        ForgeTransfer transfer;
        const uint16_t donors = msg->getU16();
        for (uint16_t d = 0; d < donors; ++d)
            transfer.donors.push_back(readItem(msg));
        const uint16_t receivers = msg->getU16();
        for (uint16_t r = 0; r < receivers; ++r)
            transfer.receivers.push_back(readItem(msg, false));
        transfers.push_back(std::move(transfer));
    }
    return transfers;
}

} // namespace

// Reads the class prices first, which are present in both layouts, and then either skips or reads
// the rest depending on the dust feature. Both ways end in the same forgeData event.
void ProtocolGame::parseForgeData(const InputMessagePtr& msg)
{
    const bool wideDust = g_game.getClientVersion() >= WideDustVersion;
    ForgeData data;
    const uint8_t classes = msg->getU8();
    for (uint8_t i = 0; i < classes; ++i) {
        ForgeClassPrices prices;
        prices.classId = msg->getU8();
        prices.tiers = readPrices(msg);
        data.classPrices.push_back(std::move(prices));
    }
    // Set before the branch because it decides the size of the skipped block as well as the fields
    // read below, and because scripts receive it either way.
    data.hasConvergence = g_game.getFeature(FeatureForgeConvergence);

    // The skip must match the scalar reads at the end of this method: 4 + 2 + 5 = 11 bytes at the
    // least, 4 + 4 + 7 = 15 with wide limits and convergence. A scalar added there must be counted
    // here too. The event then carries the class prices and the convergence flag, with the other
    // fields as ForgeData starts them.
    if (!g_game.getFeature(FeatureForgeDust)) {
        // The scalar block without its lists: 4 bytes, the two dust limits, and five
        // or seven dust and chance bytes.
        skip(msg, 4 + (wideDust ? 4 : 2) + (data.hasConvergence ? 7 : 5));
        raise("forgeData", data);
        return;
    }

    const uint8_t grades = msg->getU8();
    for (uint8_t i = 0; i < grades; ++i) {
        ForgeFusionGrade grade;
        grade.tier = msg->getU8();
        grade.exaltedCores = msg->getU8();
        data.fusionGrades.push_back(grade);
    }
    // Both tables are missing from the message without convergence. Reading them anyway would take
    // the dust percentage for a row count.
    if (data.hasConvergence) {
        data.convergenceFusionPrices = readPrices(msg);
        data.convergenceTransferPrices = readPrices(msg);
    }
    data.dustPercent = msg->getU8();
    data.dustToSliver = msg->getU8();
    data.sliverToCore = msg->getU8();
    data.dustPercentUpgrade = msg->getU8();
    data.maxDustLevel = wideDust ? msg->getU16() : msg->getU8();
    data.maxDustCap = wideDust ? msg->getU16() : msg->getU8();
    data.normalDustFusion = msg->getU8();
    // The convergence values sit between the normal ones, not after them, so the two conditional
    // reads cannot be merged.
    if (data.hasConvergence)
        data.convergenceDustFusion = msg->getU8();
    data.normalDustTransfer = msg->getU8();
    if (data.hasConvergence)
        data.convergenceDustTransfer = msg->getU8();
    data.fusionChanceBase = msg->getU8();
    data.fusionChanceImproved = msg->getU8();
    data.fusionReduceTierLoss = msg->getU8();
    raise("forgeData", data);
}

void ProtocolGame::parseOpenForge(const InputMessagePtr& msg)
{
    OpenForgeData data;
    const uint16_t fusion = msg->getU16();
    for (uint16_t i = 0; i < fusion; ++i) {
        // Each fusion entry opens with a byte that is dropped, so an entry takes 6 bytes where
        // readItem alone takes 5.
        msg->getU8();
        data.fusionItems.push_back(readItem(msg));
    }
    // The number of groups has 16 bits but the number of items in a group only 8. An empty group
    // is still added, so positions in the list match the message.
    const uint16_t groups = msg->getU16();
    for (uint16_t i = 0; i < groups; ++i) {
        std::vector<ForgeItem> group;
        const uint8_t count = msg->getU8();
        for (uint8_t j = 0; j < count; ++j)
            group.push_back(readItem(msg));
        data.convergenceFusion.push_back(std::move(group));
    }
    // Both blocks have the same layout and nothing in them tells which is which; only the order of
    // these two calls does.
    data.transfers = readTransfers(msg);
    data.convergenceTransfers = readTransfers(msg);
    data.dustLevel = msg->getU16();
    raise("onOpenForge", data);
}

void ProtocolGame::parseForgeHistory(const InputMessagePtr& msg)
{
    const uint16_t first = msg->getU16();
    const uint16_t second = msg->getU16();
    const uint8_t count = msg->getU8();
    std::vector<ForgeHistoryEntry> entries;
    for (uint8_t i = 0; i < count; ++i) {
        ForgeHistoryEntry entry;
        entry.createdAt = msg->getU32();
        entry.actionType = msg->getU8();
        entry.description = msg->getString();
        entry.bonus = msg->getU8();
        entries.push_back(std::move(entry));
    }
    // The two leading numbers go to scripts as read, and count equals the size of entries.
    raise("onBrowseForgeHistory", first, second, count, entries);
}

void ProtocolGame::parseCloseForge(const InputMessagePtr&)
{
    raise("onCloseForgeCloseWindows");
}

void ProtocolGame::parseForgeResult(const InputMessagePtr& msg)
{
    ForgeResult result;
    result.actionType = msg->getU8();
    // Only the value 1 counts as true for both flags; a 2 would read as false.
    result.convergence = msg->getU8() == 1;
    result.success = msg->getU8() == 1;
    result.leftItemId = msg->getU16();
    result.leftTier = msg->getU8();
    result.rightItemId = msg->getU16();
    result.rightTier = msg->getU8();
    // This byte is present for each action type. For type 1 it is read and dropped, and
    // result.bonus keeps its initial value.
    const uint8_t last = msg->getU8();
    if (result.actionType != 1) {
        result.bonus = last;
        // The value decides what follows: 2 brings a core count, 4 to 8 bring an item id and tier,
        // and others bring nothing.
        if (last == 2) {
            result.coreCount = msg->getU8();
        } else if (last >= 4 && last <= 8) {
            // These replace the left item read above, so scripts see the later id and tier and not
            // the first pair.
            result.leftItemId = msg->getU16();
            result.leftTier = msg->getU8();
        }
    }
    raise("forgeResultData", result);
}
