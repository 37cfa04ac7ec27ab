// Client messages of NPC and player trade, the store, the market, the supply stash,
// item information, field browsing, container seeking and quick loot.
#include <limits>

#include "core/logger.h"
#include "game/session/game.h"
#include "game/session/protocolgame.h"
#include "game/session/protocolgame_helpers.h"
#include "game/things/thingtype.h"
#include "game/things/thingtypemanager.h"

namespace {

using gamemessage::newMessage;

constexpr uint8_t InspectNpcTradeOpcode = 0x79;
constexpr uint8_t BuyItemOpcode = 0x7A;
constexpr uint8_t SellItemOpcode = 0x7B;
constexpr uint8_t RequestTradeOpcode = 0x7D;
constexpr uint8_t InspectTradeOpcode = 0x7E;
constexpr uint8_t StashOpcode = 0x28;
constexpr uint8_t QuickLootOpcode = 0x8F;
constexpr uint8_t ContainerQuickLootOpcode = 0x90;
constexpr uint8_t QuickLootListOpcode = 0x91;
constexpr uint8_t SeekInContainerOpcode = 0xCC;
constexpr uint8_t TransferCoinsOpcode = 0xEF;
constexpr uint8_t ItemInfoOpcode = 0xF3;
constexpr uint8_t BrowseMarketOpcode = 0xF5;
constexpr uint8_t CreateMarketOfferOpcode = 0xF6;
constexpr uint8_t CancelMarketOfferOpcode = 0xF7;
constexpr uint8_t AcceptMarketOfferOpcode = 0xF8;
constexpr uint8_t OpenStoreOpcode = 0xFA;
constexpr uint8_t StoreRequestOpcode = 0xFB;
constexpr uint8_t BuyStoreOfferOpcode = 0xFC;
constexpr uint8_t TransactionHistoryOpcode = 0xFE;

constexpr size_t FeatureWideAmounts = 39;
constexpr size_t FeatureStoreServiceType = 75;
constexpr size_t FeatureDoubleCounts = 104;
constexpr size_t FeatureSeekPadding = 113;

constexpr uint16_t FirstWideHistoryPageVersion = 1097;
constexpr uint16_t FirstMarketBrowseIdVersion = 1251;
constexpr uint16_t FirstQuickLootVariantVersion = 1332;
constexpr uint8_t MarketBrowseItemWithTier = 3;
constexpr uint8_t QuickLootPositionOnly = 2;

// Used by buying and selling, so both switch width together. Without the feature only the low byte
// is written: 100 goes out unchanged, but 300 would arrive as 44, so callers must keep amounts
// within 255 there.
void addAmount(OutputMessage& msg, uint16_t amount)
{
    if (g_game.getFeature(FeatureWideAmounts))
        msg.addU16(amount);
    else
        msg.addU8(static_cast<uint8_t>(amount));
}

// Decides whether a market message has a tier byte for the item. An id without a thing type counts
// as unclassified, so no tier is written for it.
bool itemIdHasClassification(uint16_t itemId)
{
    const auto& type = g_things.getThingType(itemId, ThingCategoryItem);
    return type && type->getClassification() > 0;
}

} // namespace

void ProtocolGame::sendInspectNpcTrade(uint16_t itemId, uint16_t count)
{
    auto msg = newMessage(InspectNpcTradeOpcode);
    msg->addU16(itemId);
    // This width hangs on a different feature from the one addAmount tests, so the two must not be
    // merged: a client can have wide counts here and narrow amounts when buying, or the reverse.
    if (g_game.getFeature(FeatureDoubleCounts))
        msg->addU16(count);
    else
        msg->addU8(static_cast<uint8_t>(count));
    send(msg);
}

void ProtocolGame::sendBuyItem(uint16_t itemId, uint8_t subType, uint16_t amount, bool ignoreCapacity,
                               bool withBackpack)
{
    auto msg = newMessage(BuyItemOpcode);
    msg->addU16(itemId);
    msg->addU8(subType);
    addAmount(*msg, amount);
    msg->addU8(ignoreCapacity ? 1 : 0);
    msg->addU8(withBackpack ? 1 : 0);
    send(msg);
}

void ProtocolGame::sendSellItem(uint16_t itemId, uint8_t subType, uint16_t amount, bool ignoreEquipped)
{
    auto msg = newMessage(SellItemOpcode);
    msg->addU16(itemId);
    msg->addU8(subType);
    addAmount(*msg, amount);
    msg->addU8(ignoreEquipped ? 1 : 0);
    send(msg);
}

void ProtocolGame::sendRequestTrade(const Position& position, uint16_t itemId, uint8_t stackPos, uint32_t creatureId)
{
    auto msg = newMessage(RequestTradeOpcode);
    addPosition(*msg, position);
    msg->addU16(itemId);
    msg->addU8(stackPos);
    msg->addU32(creatureId);
    send(msg);
}

void ProtocolGame::sendInspectTrade(bool counterOffer, uint8_t index)
{
    auto msg = newMessage(InspectTradeOpcode);
    msg->addU8(counterOffer ? 1 : 0);
    msg->addU8(index);
    send(msg);
}

// Writes the bytes as they are, without a length in front, so the receiver has to know from the
// kind how many follow. The caller is responsible for the layout; the three methods below build
// the same message with kinds 2, 4 and 5 and fixed fields.
void ProtocolGame::sendStoreRequest(uint8_t kind, const std::vector<uint8_t>& bytes)
{
    auto msg = newMessage(StoreRequestOpcode);
    msg->addU8(kind);
    for (const uint8_t byte : bytes)
        msg->addU8(byte);
    send(msg);
}

void ProtocolGame::sendRequestStoreOffers(const std::string& category, const std::string& subCategory,
                                          uint8_t sortOrder, uint8_t serviceType)
{
    auto msg = newMessage(StoreRequestOpcode);
    // The kind comes first because it decides how the rest is read: here two strings, then sort
    // order and service type. An empty subcategory is still written as a string, so the later
    // fields keep their place.
    msg->addU8(2);
    msg->addString(category);
    msg->addString(subCategory);
    msg->addU8(sortOrder);
    msg->addU8(serviceType);
    send(msg);
}

void ProtocolGame::sendRequestStoreOfferById(uint32_t offerId, uint8_t sortOrder, uint8_t serviceType)
{
    auto msg = newMessage(StoreRequestOpcode);
    // Kind 4 replaces the two strings of kind 2 with a 32-bit offer id; the two closing bytes are
    // the same.
    msg->addU8(4);
    msg->addU32(offerId);
    msg->addU8(sortOrder);
    msg->addU8(serviceType);
    send(msg);
}

void ProtocolGame::sendRequestStoreSearch(const std::string& text, uint8_t sortOrder, uint8_t serviceType)
{
    auto msg = newMessage(StoreRequestOpcode);
    msg->addU8(5);
    msg->addString(text);
    msg->addU8(sortOrder);
    msg->addU8(serviceType);
    send(msg);
}

void ProtocolGame::sendOpenStore(uint8_t serviceType, const std::string& category)
{
    auto msg = newMessage(OpenStoreOpcode);
    // Without the feature the message has no body, and both arguments are ignored.
    if (g_game.getFeature(FeatureStoreServiceType)) {
        msg->addU8(serviceType);
        msg->addString(category);
    }
    send(msg);
}

void ProtocolGame::sendBuyStoreOffer(uint32_t offerId, uint8_t productType, const std::string& name, uint8_t option,
                                     const std::string& text)
{
    auto msg = newMessage(BuyStoreOfferOpcode);
    msg->addU32(offerId);
    msg->addU8(productType);
    // The optional fields build up by product type, in this fixed order. Type 5 writes name,
    // option and text; type 3 writes name and option; types 1, 2 and 4 write the name alone. Type
    // 0 and types above 5 end after the type byte.
    if (productType >= 1 && productType <= 5)
        msg->addString(name);
    if (productType == 3 || productType == 5)
        msg->addU8(option);
    if (productType == 5)
        msg->addString(text);
    send(msg);
}

void ProtocolGame::sendTransferCoins(const std::string& recipient, uint32_t amount)
{
    auto msg = newMessage(TransferCoinsOpcode);
    msg->addString(recipient);
    msg->addU32(amount);
    send(msg);
}

void ProtocolGame::sendRequestTransactionHistory(uint32_t page, uint32_t entriesPerPage)
{
    auto msg = newMessage(TransactionHistoryOpcode);
    // The two layouts swap their widths, not just one field: from version 1097 the page takes 32
    // bits and the entry count 8, before that the page takes 16 and the count 32. An entry count
    // above 255 is therefore cut in the newer layout, and a page above 65535 in the older one.
    if (g_game.getClientVersion() >= FirstWideHistoryPageVersion) {
        msg->addU32(page);
        msg->addU8(static_cast<uint8_t>(entriesPerPage));
    } else {
        msg->addU16(static_cast<uint16_t>(page));
        msg->addU32(entriesPerPage);
    }
    send(msg);
}

void ProtocolGame::sendBrowseMarket(uint8_t browseId, uint16_t itemId, uint8_t tier)
{
    auto msg = newMessage(BrowseMarketOpcode);
    // Before version 1251 the item id is the whole request and is written even when it is 0; the
    // browse id and tier are ignored.
    if (g_game.getClientVersion() < FirstMarketBrowseIdVersion) {
        msg->addU16(itemId);
    } else {
        msg->addU8(browseId);
        // An item id of 0 means that the request names no item, so the message ends after the
        // browse id.
        if (itemId != 0) {
            msg->addU16(itemId);
            // The tier needs both conditions. With browse id 3 and a classified item the body is
            // browse id, item id, tier; the same item under another browse id, or an unclassified
            // item under 3, ends after the item id.
            if (browseId == MarketBrowseItemWithTier && itemIdHasClassification(itemId))
                msg->addU8(tier);
        }
    }
    send(msg);
}

void ProtocolGame::sendCreateMarketOffer(uint8_t type, uint16_t itemId, uint8_t tier, uint16_t amount, uint64_t price,
                                         uint8_t anonymous)
{
    auto msg = newMessage(CreateMarketOfferOpcode);
    msg->addU8(type);
    msg->addU16(itemId);
    // The tier sits in the middle of the message, so a wrong choice here would shift amount, price
    // and the anonymous byte by one. The test looks only at the item, whatever tier the caller
    // passed.
    if (itemIdHasClassification(itemId))
        msg->addU8(tier);
    msg->addU16(amount);
    msg->addU64(price);
    msg->addU8(anonymous);
    send(msg);
}

void ProtocolGame::sendCancelMarketOffer(uint32_t timestamp, uint16_t counter)
{
    // An offer is named by its timestamp and counter together; accepting one uses the same pair in
    // the same order and adds the amount.
    auto msg = newMessage(CancelMarketOfferOpcode);
    msg->addU32(timestamp);
    msg->addU16(counter);
    send(msg);
}

void ProtocolGame::sendAcceptMarketOffer(uint32_t timestamp, uint16_t counter, uint16_t amount)
{
    auto msg = newMessage(AcceptMarketOfferOpcode);
    msg->addU32(timestamp);
    msg->addU16(counter);
    msg->addU16(amount);
    send(msg);
}

void ProtocolGame::sendStashWithdraw(uint16_t itemId, uint32_t count, uint8_t stackPos)
{
    auto msg = newMessage(StashOpcode);
    // Withdrawing and stowing share one opcode and differ in this action byte. Here it is fixed at
    // 3, whereas sendStashStowItem takes it from its caller, who must not pass 3 there: the fields
    // that follow are laid out differently.
    msg->addU8(3);
    msg->addU16(itemId);
    msg->addU32(count);
    msg->addU8(stackPos);
    send(msg);
}

void ProtocolGame::sendStashStowItem(const Position& position, uint16_t itemId, uint32_t count, uint8_t stackPos,
                                     uint8_t action)
{
    auto msg = newMessage(StashOpcode);
    msg->addU8(action);
    addPosition(*msg, position);
    msg->addU16(itemId);
    msg->addU8(stackPos);
    // Only action 0 carries a count, and it comes after the stack position, while the withdraw
    // message has them the other way round. For other actions the count argument is ignored.
    if (action == 0)
        msg->addU32(count);
    send(msg);
}

void ProtocolGame::sendRequestItemInfo(uint16_t itemId, uint8_t subType, uint8_t index)
{
    auto msg = newMessage(ItemInfoOpcode);
    // The subtype precedes the item id here, the reverse of the order used when buying and
    // selling.
    msg->addU8(subType);
    msg->addU16(itemId);
    msg->addU8(index);
    send(msg);
}

void ProtocolGame::sendSeekInContainer(uint8_t containerId, uint16_t index)
{
    auto msg = newMessage(SeekInContainerOpcode);
    msg->addU8(containerId);
    msg->addU16(index);
    // Clients with this feature expect one more byte; it is constant and carries nothing from the
    // caller.
    if (g_game.getFeature(FeatureSeekPadding))
        msg->addU8(0);
    send(msg);
}

void ProtocolGame::sendQuickLoot(uint8_t variant, const Position& position, uint16_t itemId, uint8_t stackPos)
{
    auto msg = newMessage(QuickLootOpcode);
    // Older versions do not get the variant byte, but the variant still shapes the message below:
    // with variant 2 they receive the position alone.
    if (g_game.getClientVersion() >= FirstQuickLootVariantVersion)
        msg->addU8(variant);
    addPosition(*msg, position);
    if (variant != QuickLootPositionOnly) {
        msg->addU16(itemId);
        msg->addU8(stackPos);
    }
    send(msg);
}

void ProtocolGame::sendOpenContainerQuickLoot(uint8_t action, uint8_t category, const Position& position,
                                              uint16_t itemId, uint8_t stackPos, bool useMainAsFallback)
{
    auto msg = newMessage(ContainerQuickLootOpcode);
    msg->addU8(action);
    // The action selects one of four bodies. 0 and 4 name a category and the container item with
    // its position, 3 carries just the fallback flag, 1, 2, 5 and 6 just the category, and an
    // unlisted action sends nothing after its own byte.
    switch (action) {
    case 0:
    case 4:
        msg->addU8(category);
        addPosition(*msg, position);
        msg->addU16(itemId);
        msg->addU8(stackPos);
        break;
    case 3:
        msg->addU8(useMainAsFallback ? 1 : 0);
        break;
    case 1:
    case 2:
    case 5:
    case 6:
        msg->addU8(category);
        break;
    default:
        break;
    }
    send(msg);
}

void ProtocolGame::sendQuickLootBlackWhiteList(uint8_t filter, const std::vector<uint16_t>& itemIds)
{
    // The count is the number of ids that follow, so the server never reads past
    // the list or stops inside it.
    const size_t count = std::min<size_t>(itemIds.size(), std::numeric_limits<uint16_t>::max());
    auto msg = newMessage(QuickLootListOpcode);
    msg->addU8(filter);
    // The cast loses nothing because the count was limited to 65535 above; an unlimited 65536
    // would be written as 0 with all its ids behind it. Ids past the limit are left out without a
    // log line, and an empty list sends a count of 0.
    msg->addU16(static_cast<uint16_t>(count));
    for (size_t i = 0; i < count; ++i)
        msg->addU16(itemIds[i]);
    send(msg);
}
