// The player's trade, store, market, supply-stash, item and quick-loot actions.
#include "core/logger.h"
#include "game/session/game.h"
#include "game/session/protocolgame.h"
#include "game/things/creature.h"
#include "game/things/item.h"
#include "game/things/thingtype.h"
#include "game/things/thingtypemanager.h"
#include "script/luacallouts.h"

namespace {
// The opcodes handed to the protocol's generic senders. Closing, accepting, rejecting and leaving
// go out through sendSimple with no payload, browsing a field adds a position, and the history
// page adds one byte.
constexpr uint8_t CloseNpcTradeOpcode = 0x7C;
constexpr uint8_t AcceptTradeOpcode = 0x7F;
constexpr uint8_t RejectTradeOpcode = 0x80;
constexpr uint8_t BrowseFieldOpcode = 0xCB;
constexpr uint8_t LeaveMarketOpcode = 0xF4;
constexpr uint8_t TransactionHistoryPageOpcode = 0xFD;

// The first argument of sendStoreRequest. The second is a list of extra bytes that depends on it:
// empty for the home page, a fixed 1 for the premium boost, and the caller's value for useful
// things.
constexpr uint8_t StoreHome = 0;
constexpr uint8_t StorePremiumBoost = 1;
constexpr uint8_t StoreUsefulThings = 3;

// Indices passed to getFeature, so they must agree with the numbering used where features are
// switched on. A feature that is off either drops the action or selects the older message form.
constexpr size_t FeatureSeekInContainer = 40;
constexpr size_t FeatureBrowseField = 58;
constexpr size_t FeatureEquipWithTier = 86;

// Marks an item that has no position to send. sendQuickLoot compares against it and sends zeros
// instead.
const Position InvalidPosition(0xFFFF, 0xFFFF, 255);

// An id without a thing type counts as unclassified, so the equip actions then fall back to the
// count or subtype message instead of dereferencing null.
bool hasClassification(uint16_t itemId)
{
    const auto& type = g_things.getThingType(itemId, ThingCategoryItem);
    return type && type->getClassification() > 0;
}

// Narrows the stack position to the single byte the messages carry, so only values from 0 to 255
// arrive unchanged.
uint8_t stackPosByte(const Thing& thing)
{
    return static_cast<uint8_t>(thing.getStackPos());
}
} // namespace

// Like the other actions here, this does nothing and reports nothing when actions are not allowed.
// That test comes before m_protocolGame is used, and the null test before the item is read.
void Game::inspectNpcTrade(const std::shared_ptr<Item>& item)
{
    if (isActionAllowed() && item)
        m_protocolGame->sendInspectNpcTrade(item->getId(), static_cast<uint16_t>(item->getCount()));
}

// The item only tells which ware is meant, by id and count or subtype; how many to buy comes from
// amount alone. Neither the amount nor the capacity is checked here.
void Game::buyItem(const std::shared_ptr<Item>& item, uint16_t amount, bool ignoreCapacity, bool buyWithBackpack)
{
    if (isActionAllowed() && item)
        m_protocolGame->sendBuyItem(item->getId(), static_cast<uint8_t>(item->getCountOrSubType()), amount,
                                    ignoreCapacity, buyWithBackpack);
}

// Unlike buyItem, this describes the ware by its subtype, not by count or subtype, so the stack
// size of the item passed in does not stand in for amount.
void Game::sellItem(const std::shared_ptr<Item>& item, uint16_t amount, bool ignoreEquipped)
{
    if (isActionAllowed() && item)
        m_protocolGame->sendSellItem(item->getId(), static_cast<uint8_t>(item->getSubType()), amount, ignoreEquipped);
}

void Game::closeNpcTrade()
{
    if (isActionAllowed())
        m_protocolGame->sendSimple(CloseNpcTradeOpcode);
}

// Both objects must exist, since the item is described by position, id and stack position, and the
// partner by creature id. Nothing is recorded locally about the pending trade.
void Game::requestTrade(const std::shared_ptr<Item>& item, const std::shared_ptr<Creature>& creature)
{
    if (isActionAllowed() && item && creature)
        m_protocolGame->sendRequestTrade(item->getPosition(), item->getId(), stackPosByte(*item), creature->getId());
}

// The index is passed on unchecked; counterOffer selects which side of the trade it refers to.
void Game::inspectTrade(bool counterOffer, uint8_t index)
{
    if (isActionAllowed())
        m_protocolGame->sendInspectTrade(counterOffer, index);
}

// Only sends the opcode. No trade state changes here, and the same holds for rejectTrade.
void Game::acceptTrade()
{
    if (isActionAllowed())
        m_protocolGame->sendSimple(AcceptTradeOpcode);
}

void Game::rejectTrade()
{
    if (isActionAllowed())
        m_protocolGame->sendSimple(RejectTradeOpcode);
}

void Game::sendRequestStoreHome()
{
    if (isActionAllowed())
        m_protocolGame->sendStoreRequest(StoreHome, {});
}

void Game::sendRequestStorePremiumBoost()
{
    if (isActionAllowed())
        m_protocolGame->sendStoreRequest(StorePremiumBoost, {1});
}

// The category texts, sort order and service type are forwarded as given, empty strings included.
void Game::requestStoreOffers(const std::string& category, const std::string& subCategory, uint8_t sortOrder,
                              uint8_t serviceType)
{
    if (isActionAllowed())
        m_protocolGame->sendRequestStoreOffers(category, subCategory, sortOrder, serviceType);
}

// The value becomes the one extra byte of the request, where the premium boost request has a fixed
// 1.
void Game::sendRequestUsefulThings(uint8_t value)
{
    if (isActionAllowed())
        m_protocolGame->sendStoreRequest(StoreUsefulThings, {value});
}

void Game::sendRequestStoreOfferById(uint32_t offerId, uint8_t sortOrder, uint8_t serviceType)
{
    if (isActionAllowed())
        m_protocolGame->sendRequestStoreOfferById(offerId, sortOrder, serviceType);
}

void Game::sendRequestStoreSearch(const std::string& text, uint8_t sortOrder, uint8_t serviceType)
{
    if (isActionAllowed())
        m_protocolGame->sendRequestStoreSearch(text, sortOrder, serviceType);
}

void Game::openStore(uint8_t serviceType, const std::string& category)
{
    if (isActionAllowed())
        m_protocolGame->sendOpenStore(serviceType, category);
}

// Forwards the purchase without looking at the offer, so the caller must supply an id, product
// type and option that belong together.
void Game::buyStoreOffer(uint32_t offerId, uint8_t productType, const std::string& name, uint8_t option,
                         const std::string& text)
{
    if (isActionAllowed())
        m_protocolGame->sendBuyStoreOffer(offerId, productType, name, option, text);
}

void Game::transferCoins(const std::string& recipient, uint16_t amount)
{
    if (isActionAllowed())
        m_protocolGame->sendTransferCoins(recipient, amount);
}

// The page size is one byte here, while requestTransactionHistory takes both page and page size as
// 32-bit values.
void Game::openTransactionHistory(uint8_t entriesPerPage)
{
    if (isActionAllowed())
        m_protocolGame->sendU8(TransactionHistoryPageOpcode, entriesPerPage);
}

void Game::requestTransactionHistory(uint32_t page, uint32_t entriesPerPage)
{
    if (isActionAllowed())
        m_protocolGame->sendRequestTransactionHistory(page, entriesPerPage);
}

// Returns early instead of wrapping a single call, because the script callback must be skipped
// together with the message when actions are not allowed.
void Game::leaveMarket()
{
    if (!isActionAllowed())
        return;
    m_protocolGame->sendSimple(LeaveMarketOpcode);
    // Scripts are told right after the message is handed over, without waiting for an answer from
    // the server.
    g_lua.callGlobalField("g_game", "onMarketLeave");
}

void Game::browseMarket(uint8_t browseId, uint16_t itemId, uint8_t tier)
{
    if (isActionAllowed())
        m_protocolGame->sendBrowseMarket(browseId, itemId, tier);
}

// Price is 64 bits wide while amount is 16, so keep the widths when passing values through. No
// limit is applied to either here.
void Game::createMarketOffer(uint8_t type, uint16_t itemId, uint8_t tier, uint16_t amount, uint64_t price,
                             uint8_t anonymous)
{
    if (isActionAllowed())
        m_protocolGame->sendCreateMarketOffer(type, itemId, tier, amount, price, anonymous);
}

// An offer is named by its timestamp and counter together; acceptMarketOffer uses the same pair
// and adds an amount.
void Game::cancelMarketOffer(uint32_t timestamp, uint16_t counter)
{
    if (isActionAllowed())
        m_protocolGame->sendCancelMarketOffer(timestamp, counter);
}

void Game::acceptMarketOffer(uint32_t timestamp, uint16_t counter, uint16_t amount)
{
    if (isActionAllowed())
        m_protocolGame->sendAcceptMarketOffer(timestamp, counter, amount);
}

void Game::stashWithdraw(uint16_t itemId, uint32_t count, uint8_t stackpos)
{
    if (isActionAllowed())
        m_protocolGame->sendStashWithdraw(itemId, count, stackpos);
}

// The stack is described by position, id and stack position rather than by an Item, so the
// caller's values are sent without a check that they still match the map or container.
void Game::stashStowItem(const Position& position, uint16_t itemId, uint32_t count, uint8_t stackpos, uint8_t action)
{
    if (isActionAllowed())
        m_protocolGame->sendStashStowItem(position, itemId, count, stackpos, action);
}

void Game::equipItem(const std::shared_ptr<Item>& item)
{
    if (!isActionAllowed() || !item)
        return;
    // The tier message needs both the feature and a classified type. With the feature on, a
    // classified item of tier 2 sends its id and 2; an unclassified stack of 50 sends its id and
    // its count or subtype.
    if (getFeature(FeatureEquipWithTier) && hasClassification(item->getId()))
        m_protocolGame->sendEquipItemWithTier(item->getId(), item->getTier());
    else
        m_protocolGame->sendEquipItemWithCountOrSubType(item->getId(), static_cast<uint16_t>(item->getCountOrSubType()));
}

// Works from an id alone, so there is no count to read. With the feature off, the tier also
// travels in the count's place, even for a classified type: tier 2 is sent as 2 there.
void Game::equipItemId(uint16_t itemId, uint8_t tier)
{
    if (!isActionAllowed())
        return;
    // A type without classification sends the tier in the count's place, as the
    // server expects.
    if (getFeature(FeatureEquipWithTier) && hasClassification(itemId))
        m_protocolGame->sendEquipItemWithTier(itemId, tier);
    else
        m_protocolGame->sendEquipItemWithCountOrSubType(itemId, tier);
}

void Game::requestItemInfo(const std::shared_ptr<Item>& item, uint8_t index)
{
    if (isActionAllowed() && item)
        m_protocolGame->sendRequestItemInfo(item->getId(), static_cast<uint8_t>(item->getSubType()), index);
}

// Without the feature the call is silently dropped, as in seekInContainer.
void Game::browseField(const Position& position)
{
    if (isActionAllowed() && getFeature(FeatureBrowseField))
        m_protocolGame->sendPosition(BrowseFieldOpcode, position);
}

void Game::seekInContainer(uint8_t containerId, uint16_t index)
{
    if (isActionAllowed() && getFeature(FeatureSeekInContainer))
        m_protocolGame->sendSeekInContainer(containerId, index);
}

// A null item is valid here, unlike in the other item actions: the message still goes out, with
// the variant and zeros for position, id and stack position.
void Game::sendQuickLoot(uint8_t variant, const std::shared_ptr<Item>& item)
{
    if (!isActionAllowed())
        return;
    Position position(0, 0, 0);
    uint16_t itemId = 0;
    uint8_t stackPos = 0;
    if (item) {
        // An item at the invalid position keeps 0, 0, 0 as its position, but its id and stack
        // position are still sent.
        if (item->getPosition() != InvalidPosition)
            position = item->getPosition();
        itemId = item->getId();
        stackPos = stackPosByte(*item);
    }
    m_protocolGame->sendQuickLoot(variant, position, itemId, stackPos);
}

void Game::openContainerQuickLoot(uint8_t action, uint8_t category, const Position& position, uint16_t itemId,
                                  uint8_t stackpos, bool useMainAsFallback)
{
    if (isActionAllowed())
        m_protocolGame->sendOpenContainerQuickLoot(action, category, position, itemId, stackpos, useMainAsFallback);
}

// The count parameter is used only for a consistency check; the list itself decides what is sent.
void Game::requestQuickLootBlackWhiteList(uint8_t filter, uint16_t count, const std::vector<uint16_t>& itemIds)
{
    if (!isActionAllowed())
        return;
    // A mismatch is logged and does not stop the message. With count 5 and three ids, the warning
    // appears and the three ids are sent.
    if (count != itemIds.size())
        g_logger.warning("requestQuickLootBlackWhiteList: count {} differs from the {} item ids given; the count "
                         "sent is the number of ids",
                         count, itemIds.size());
    m_protocolGame->sendQuickLootBlackWhiteList(filter, itemIds);
}
