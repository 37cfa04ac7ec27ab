// Store messages: coin and resource balances, store errors, the category tree, the
// offer pages ("Home" with banners, "Search", ordinary), offer descriptions, the
// transaction history and purchase results. Records are built whole before the
// script event, so a message cut short raises nothing.
#include <tuple>

#include "game/session/game.h"
#include "game/session/protocolgame.h"
#include "game/session/protocolgame_helpers.h"
#include "game/session/storedata.h"
#include "game/things/localplayer.h"
#include "script/luacallouts.h"
#include "script/luainterface.h"
#include "script/luavaluecasts.h"
#include "script/luavaluecasts_store.h"

namespace {

using gamemessage::raise;
using gamemessage::skip;
using gamemessage::feature;

// Decodes store traffic into records and hands them to scripts, while resource balances go to the
// local player. The client version and two features choose the layout, with 1291 as the main
// divide: older offers go through readOldOffer, newer ones through readOffer, or readHomeOffer for
// the home page. The helpers only advance the read position and fill records; raising events is
// left to the handlers. Fields that are not needed are still read, because the ones behind them
// would otherwise be misread.
constexpr size_t FeatureStoreCategoryState = 74;
// parseLogin tests the same feature number for its extra byte, so switching it changes the login
// layout as well as the balances here.
constexpr size_t FeatureStoreExtraBalance = 92;

// Both names are compared exactly with the category name in the message, and the match decides
// which fields parseStoreOffers expects.
constexpr std::string_view HomePage = "Home";
constexpr std::string_view SearchPage = "Search";

std::vector<std::string> readStrings(const InputMessagePtr& msg, uint32_t count)
{
    // Callers pass the count as a read from the same message. It is evaluated before this body
    // runs, so the position is already at the first string. A count of zero gives an empty list.
    std::vector<std::string> list;
    for (uint32_t i = 0; i < count; ++i)
        list.push_back(msg->getString());
    return list;
}

// The coin balances of 0xDF (also at the head of old category messages).
void readCoinBalance(ProtocolGame& protocol, const InputMessagePtr& msg)
{
    // A zero byte means that no balances follow.
    if (msg->getU8() == 0)
        return;
    const auto player = protocol.getParsingLocalPlayer();
    // The value is read even without a local player, otherwise the next balance would start at the
    // wrong byte. The type numbers are assigned here, not sent, and share the player's balance
    // table with parseResourceBalance.
    const auto store = [&](uint8_t type) {
        const uint32_t value = msg->getU32();
        if (player)
            player->setResourceBalance(type, value);
    };
    store(90);
    store(91);
    // Two balances are read before 1281, three from then on, four with feature 92: 8, 12 or 16
    // bytes. Called from parseStoreCategories, which does so up to version 1100, it reads two.
    if (g_game.getClientVersion() >= 1281) {
        store(92);
        if (feature(FeatureStoreExtraBalance))
            store(93);
    }
}

void readOfferLook(const InputMessagePtr& msg, StoreOffer& offer)
{
    // The type selects the fields, so it must be set on the offer before this call. An unlisted
    // type reads nothing.
    switch (offer.type) {
    case 0:
        offer.icon = msg->getString();
        break;
    case 1:
        offer.mountId = msg->getU16();
        break;
    case 3:
        offer.itemId = msg->getU16();
        break;
    case 2:
    case 4:
        // Types 2 and 4 differ at the start, one outfit id against a sex byte and two ids, and
        // then share the same four bytes.
        if (offer.type == 2) {
            offer.outfitId = msg->getU16();
        } else {
            offer.sex = msg->getU8();
            offer.maleOutfitId = msg->getU16();
            offer.femaleOutfitId = msg->getU16();
        }
        offer.outfitHead = msg->getU8();
        offer.outfitBody = msg->getU8();
        offer.outfitLegs = msg->getU8();
        offer.outfitFeet = msg->getU8();
        break;
    default:
        break;
    }
}

StoreHomeOffer readHomeOffer(const InputMessagePtr& msg, uint16_t version)
{
    StoreHomeOffer offer;
    offer.name = msg->getString();
    offer.unknownByte = msg->getU8();
    offer.id = msg->getU32();
    offer.unknownU16 = msg->getU16();
    offer.price = msg->getU32();
    offer.coinType = msg->getU8();
    // Only the value 1 brings the extra fields: a dropped byte, then a reason, which is a number
    // from 1300 and before that a string read just to get past it.
    if (msg->getU8() == 1) {
        msg->getU8();
        if (version >= 1300)
            offer.disabledReasonIndex = msg->getU16();
        else
            msg->getString();
    }
    offer.unknownByte2 = msg->getU8();
    offer.type = msg->getU8();
    switch (offer.type) {
    case 0:
        offer.icon = msg->getString();
        break;
    case 1:
        offer.mountClientId = msg->getU16();
        break;
    case 3:
        offer.itemType = msg->getU16();
        break;
    case 2:
        offer.sexId = msg->getU16();
        offer.lookHead = msg->getU8();
        offer.lookBody = msg->getU8();
        offer.lookLegs = msg->getU8();
        offer.lookFeet = msg->getU8();
        break;
    default:
        break;
    }
    offer.tryOnType = msg->getU8();
    offer.collection = msg->getU16();
    offer.popularityScore = msg->getU16();
    offer.stateNewUntil = msg->getU32();
    offer.userConfiguration = msg->getU8();
    offer.productsCapacity = msg->getU16();
    return offer;
}

StoreOffer readOffer(const InputMessagePtr& msg, uint16_t version)
{
    StoreOffer offer;
    offer.name = msg->getString();
    // In this layout id, price and coin type belong to the sub-offers; the offer's own id and
    // price, which readOldOffer fills, are left at their defaults.
    const uint8_t subCount = msg->getU8();
    for (int i = 0; i < subCount; ++i) {
        StoreSubOffer sub;
        sub.id = msg->getU32();
        sub.count = msg->getU16();
        sub.price = msg->getU32();
        sub.coinType = msg->getU8();
        sub.disabled = msg->getU8() == 1;
        if (sub.disabled) {
            const uint8_t reasons = msg->getU8();
            // Reasons overwrite one another, so the last one stays: 4 followed by 7 leaves
            // reasonId 7. Before 1300 they are strings and are dropped.
            for (int r = 0; r < reasons; ++r) {
                if (version >= 1300)
                    sub.reasonId = msg->getU16();
                else
                    msg->getString();
            }
        }
        sub.state = msg->getU8();
        // The end time and base price are present only in state 2.
        if (sub.state == 2) {
            sub.validUntil = msg->getU32();
            sub.basePrice = msg->getU32();
        }
        offer.subOffers.push_back(std::move(sub));
    }
    offer.type = msg->getU8();
    readOfferLook(msg, offer);
    offer.tryOnType = msg->getU8();
    if (version >= 1311)
        offer.collection = msg->getU16();
    else
        msg->getString();
    offer.popularityScore = msg->getU16();
    offer.stateNewUntil = msg->getU32();
    offer.configurable = msg->getU8() == 1;
    offer.productsCapacity = msg->getU16();
    // The capacity is also the number of entries that follow. Their contents are not kept, but
    // they must be read to reach the next offer.
    for (int i = 0; i < offer.productsCapacity; ++i) {
        msg->getString();
        msg->getU8();
        msg->getU16();
    }
    return offer;
}

StoreOffer readOldOffer(const InputMessagePtr& msg, uint16_t version)
{
    StoreOffer offer;
    offer.id = msg->getU32();
    offer.name = msg->getString();
    offer.description = msg->getString();
    offer.price = msg->getU32();
    offer.state = msg->getU8();
    // The two extra fields need state 2, feature 74 and version 1097 together; if one condition
    // fails they are not read and keep their defaults.
    if (offer.state == 2 && feature(FeatureStoreCategoryState) && version >= 1097) {
        offer.stateNewUntil = msg->getU32();
        offer.basePrice = msg->getU32();
    }
    offer.disabled = msg->getU8() == 1;
    // The disabled flag is read in either case, the reason text only with feature 74.
    if (feature(FeatureStoreCategoryState) && offer.disabled)
        offer.disabledReason = msg->getString();
    // An old offer has room for one icon, so the last of the list is taken; an empty list leaves
    // it unset.
    const auto icons = readStrings(msg, msg->getU8());
    if (!icons.empty())
        offer.icon = icons.back();
    const uint16_t subCount = msg->getU16();
    for (int i = 0; i < subCount; ++i) {
        StoreSubOffer sub;
        sub.name = msg->getString();
        sub.description = msg->getString();
        sub.icons = readStrings(msg, msg->getU8());
        sub.parent = msg->getString();
        offer.subOffers.push_back(std::move(sub));
    }
    return offer;
}

} // namespace

void ProtocolGame::parseCoinBalance(const InputMessagePtr& msg)
{
    readCoinBalance(*this, msg);
}

void ProtocolGame::parseStoreError(const InputMessagePtr& msg)
{
    const uint8_t type = msg->getU8();
    const std::string message = msg->getString();
    raise("onParseStoreError", message, type);
}

void ProtocolGame::parseStoreOfferDescription(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const std::string description = msg->getString();
    raise("onParseStoreOfferDescriptions", id, description);
}

void ProtocolGame::parseResourceBalance(const InputMessagePtr& msg)
{
    const uint8_t type = msg->getU8();
    uint64_t value = 0;
    // The type decides the width: the six listed types are 32 bits wide, the rest 64. A type in
    // the wrong group would shift the following reads by four bytes.
    switch (type) {
    case 30:
    case 31:
    case 32:
    case 33:
    case 86:
    case 87:
        value = msg->getU32();
        break;
    default:
        value = msg->getU64();
        break;
    }
    if (const auto player = getParsingLocalPlayer())
        player->setResourceBalance(type, value);
}

void ProtocolGame::parseStoreCoinBalance(const InputMessagePtr& msg)
{
    // Before 1291 the message is one byte and raises nothing. Later, a first byte of zero ends it
    // just as quietly.
    if (g_game.getClientVersion() < 1291) {
        msg->getU8();
        return;
    }
    if (msg->getU8() == 0)
        return;
    skip(msg, 2);
    const uint32_t coins = msg->getU32();
    const uint32_t transferable = msg->getU32();
    // The third balance, and the fourth with feature 92, are read but not passed on; the script
    // gets the first two.
    msg->getU32();
    if (feature(FeatureStoreExtraBalance))
        msg->getU32();
    raise("onParseStoreGetCoin", coins, transferable);
}

void ProtocolGame::parseStoreCategories(const InputMessagePtr& msg)
{
    const uint16_t version = g_game.getClientVersion();
    if (version <= 1100)
        readCoinBalance(*this, msg);
    std::vector<StoreCategory> parsed;
    const uint16_t count = msg->getU16();
    for (int i = 0; i < count; ++i) {
        StoreCategory category;
        category.name = msg->getString();
        if (version < 1291)
            msg->getString();
        if (feature(FeatureStoreCategoryState))
            category.state = msg->getU8();
        category.icons = readStrings(msg, msg->getU8());
        category.parent = msg->getString();
        parsed.push_back(std::move(category));
    }
    if (version >= 1332)
        skip(msg, 2);

    // The parsed order is regrouped so that a top category is followed directly by its children,
    // which are also copied into its subCategories. A, B, a1 with parent A becomes A, a1, B. An
    // entry whose parent is not the name of a top category does not appear in the list.
    std::vector<StoreCategory> list;
    for (const StoreCategory& top : parsed) {
        if (!top.parent.empty())
            continue;
        StoreCategory entry = top;
        // The pointers refer to parsed, which must not change while they are in use. They let the
        // children be added after their parent has been moved into the list.
        std::vector<const StoreCategory*> children;
        for (const StoreCategory& child : parsed) {
            // The check for an empty parent keeps a top category without a name from taking the
            // other top categories as its children.
            if (!child.parent.empty() && child.parent == top.name) {
                entry.subCategories.push_back(child);
                children.push_back(&child);
            }
        }
        list.push_back(std::move(entry));
        for (const StoreCategory* child : children)
            list.push_back(*child);
    }
    raise("onParseStoreGetCategories", list);
}

void ProtocolGame::parseStoreOffers(const InputMessagePtr& msg)
{
    const uint16_t version = g_game.getClientVersion();
    StoreOfferPage page;
    page.categoryName = msg->getString();
    if (version < 1291) {
        const uint16_t count = msg->getU16();
        for (int i = 0; i < count; ++i)
            page.offers.push_back(readOldOffer(msg, version));
        raise("onParseStoreCreateProducts", page);
        return;
    }
    page.redirectId = msg->getU32();
    msg->getU8();
    page.menuFilter = readStrings(msg, msg->getU8());
    skip(msg, msg->getU16());
    if (version >= 1310)
        page.disableReasons = readStrings(msg, msg->getU16());
    // The offer count comes before the page type matters: the home page uses it for its own offer
    // layout, then adds banners and raises a different event.
    const uint16_t count = msg->getU16();
    if (page.categoryName == HomePage) {
        for (int i = 0; i < count; ++i)
            page.homeOffers.push_back(readHomeOffer(msg, version));
        const uint8_t banners = msg->getU8();
        for (int i = 0; i < banners; ++i) {
            StoreBanner banner;
            banner.image = msg->getString();
            banner.bannerType = msg->getU8();
            banner.offerId = msg->getU32();
            banner.unknownByte1 = msg->getU8();
            banner.unknownByte2 = msg->getU8();
            page.banners.push_back(std::move(banner));
        }
        page.bannerDelay = msg->getU8();
        raise("onParseStoreCreateHome", page);
        return;
    }
    for (int i = 0; i < count; ++i)
        page.offers.push_back(readOffer(msg, version));
    // Only the search page ends with this byte, so reading it for another category would run past
    // its last field.
    if (page.categoryName == SearchPage)
        page.tooManyResults = msg->getU8() == 1;
    raise("onParseStoreCreateProducts", page);
}

void ProtocolGame::parseStoreTransactionHistory(const InputMessagePtr& msg)
{
    const uint16_t version = g_game.getClientVersion();
    uint32_t page = 0;
    uint32_t pages = 0;
    // Before 1097 there are no page numbers; three bytes are skipped and the script gets 0 for
    // both.
    if (version >= 1097) {
        page = msg->getU32();
        pages = msg->getU32();
    } else {
        skip(msg, 3);
    }
    std::vector<std::tuple<uint32_t, uint8_t, int32_t, uint8_t, std::string>> entries;
    const uint8_t count = msg->getU8();
    for (int i = 0; i < count; ++i) {
        if (version < 1291) {
            const uint32_t time = msg->getU32();
            const uint8_t type = msg->getU8();
            // Amounts are sent as unsigned bits but mean signed numbers: 0xFFFFFF9C becomes -100.
            const auto amount = static_cast<int32_t>(msg->getU32());
            // Old entries have no coin type, so 1 is filled in and the script sees the same five
            // fields for both layouts.
            entries.emplace_back(time, type, amount, uint8_t{1}, msg->getString());
        } else {
            // New entries have a leading 32-bit value and a trailing byte that are not kept.
            msg->getU32();
            const uint32_t time = msg->getU32();
            const uint8_t type = msg->getU8();
            const auto amount = static_cast<int32_t>(msg->getU32());
            const uint8_t coinType = msg->getU8();
            std::string description = msg->getString();
            msg->getU8();
            entries.emplace_back(time, type, amount, coinType, std::move(description));
        }
    }
    raise("onParseStoreGetHistory", page, pages, entries);
}

void ProtocolGame::parseStoreCompletePurchase(const InputMessagePtr& msg)
{
    msg->getU8();
    const std::string message = msg->getString();
    // Before 1291 the new balances travel with the purchase result. They are raised first, through
    // the same event as in parseStoreCoinBalance, so scripts have them when the purchase status
    // arrives.
    if (g_game.getClientVersion() < 1291) {
        const uint32_t coins = msg->getU32();
        const uint32_t transferable = msg->getU32();
        raise("onParseStoreGetCoin", coins, transferable);
    }
    raise("onParseStoreGetPurchaseStatus", message);
}
