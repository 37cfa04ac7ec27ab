// Container, inventory, inspection and trade messages: open containers and their
// contents, inventory slots, character and item inspections, NPC and player trade,
// item descriptions, the counted inventory, quick-loot containers, supply stash.
#include <algorithm>
#include <map>
#include <tuple>

#include <fmt/format.h>

#include "core/logger.h"
#include "game/session/cyclopediacharacterdata.h"
#include "game/session/game.h"
#include "game/session/protocolgame.h"
#include "game/session/protocolgame_helpers.h"
#include "game/things/container.h"
#include "game/things/item.h"
#include "game/things/localplayer.h"
#include "game/things/thingtype.h"
#include "game/things/thingtypemanager.h"
#include "script/luacallouts.h"
#include "script/luainterface.h"
#include "script/luavaluecasts.h"
#include "script/luavaluecasts_character.h"
#include "script/luavaluecasts_game.h"

namespace {

using gamemessage::raise;
using gamemessage::skip;
using gamemessage::feature;

// Indexes for feature(), used by the parsers below to decide whether a field is present or whether
// it is one or two bytes (or four or eight) wide. The number must match the feature meant, or the
// fields after it are read from the wrong place.
constexpr size_t FeatureNameOnNpcTrade = 5;
constexpr size_t FeatureCapitalizedNames = 22;
constexpr size_t FeatureDoubleShopSellAmount = 39;
constexpr size_t FeatureContainerPagination = 40;
constexpr size_t FeatureDoublePlayerGoodsMoney = 98;
constexpr size_t FeatureItemInfoCountU16 = 104;
constexpr size_t FeatureContainerExtras = 113;
constexpr size_t FeatureOutfitDecorations = 118;

// The most entries of the counted inventory that are read.
constexpr uint16_t MaxInventoryEntries = 10000;

// An item of the id (id 0 when outside the item table) with a count or sub-type.
ItemPtr makeItem(uint16_t id, uint16_t countOrSubType)
{
    const ItemPtr item = Item::create(id);
    item->setCountOrSubType(countOrSubType);
    // This follows the count so that whatever is derived from the item is worked out with the new
    // count or sub-type, not the one it was created with.
    item->updatePatterns();
    return item;
}

// Whether the item id has a type with a classification, quietly.
bool hasClassification(uint16_t id)
{
    auto& types = g_things.getThingTypes(ThingCategoryItem);
    // The id comes straight from the message and indexes the table directly, so its range is
    // checked first and then the entry itself, which may be null. Id 0 counts as no item.
    if (id == 0 || id >= types.size() || !types[id])
        return false;
    return types[id]->getClassification() > 0;
}

// A u8 count followed by that many u16 ids. Both the character and the item inspection use it,
// right after the item and before the description pairs.
std::vector<uint16_t> readImbuements(const InputMessagePtr& msg)
{
    std::vector<uint16_t> ids;
    const uint8_t count = msg->getU8();
    for (int i = 0; i < count; ++i)
        ids.push_back(msg->getU16());
    return ids;
}

} // namespace

// Reads a u8 count and then a key and a value string for each pair. The two strings are read in
// separate statements to keep them in wire order.
std::vector<InspectionDescription> ProtocolGame::getDescriptionPairs(const InputMessagePtr& msg)
{
    std::vector<InspectionDescription> pairs;
    const uint8_t count = msg->getU8();
    for (int i = 0; i < count; ++i) {
        InspectionDescription pair;
        pair.key = msg->getString();
        pair.value = msg->getString();
        pairs.push_back(std::move(pair));
    }
    return pairs;
}

// Reads the body of a character inspection. The caller has already taken the item count from the
// message and passes it in, and it also fills in creatureId afterwards, as that field comes before
// the count.
CharacterInspection ProtocolGame::getCharacterInspection(const InputMessagePtr& msg, uint8_t itemCount)
{
    CharacterInspection inspection;
    // The type is fixed for this form; the type byte that parseInspection reads is used only for
    // item inspections.
    inspection.inspectionType = 3;
    for (int i = 0; i < itemCount; ++i) {
        InspectedItem entry;
        entry.slot = msg->getU8();
        entry.name = msg->getString();
        entry.item = getItem(msg);
        entry.imbuements = readImbuements(msg);
        entry.descriptions = getDescriptionPairs(msg);
        inspection.inventoryItems.push_back(std::move(entry));
    }
    inspection.playerName = msg->getString();
    inspection.outfit = getOutfit(msg, false);
    // The decorations follow the outfit as separate fields: three u16 values and then the shader
    // as a string. They must be consumed before the player's descriptions can be read.
    if (feature(FeatureOutfitDecorations)) {
        inspection.outfit.setWings(msg->getU16());
        inspection.outfit.setAura(msg->getU16());
        inspection.outfit.setEffect(msg->getU16());
        inspection.outfit.setShader(msg->getString());
    }
    inspection.playerDescriptions = getDescriptionPairs(msg);
    return inspection;
}

void ProtocolGame::parseOpenContainer(const InputMessagePtr& msg)
{
    const uint16_t version = g_game.getClientVersion();
    const uint8_t id = msg->getU8();
    const ItemPtr containerItem = getItem(msg);
    const std::string name = msg->getString();
    const uint8_t capacity = msg->getU8();
    const bool hasParent = msg->getU8() != 0;
    // An extra byte from 1281, dropped to keep the following fields aligned.
    if (version >= 1281)
        msg->getU8();
    // These values stand when pagination is off: an unlocked container without pages, with size 0
    // and first index 0.
    bool unlocked = true;
    bool hasPages = false;
    uint16_t size = 0;
    uint16_t firstIndex = 0;
    if (feature(FeatureContainerPagination)) {
        unlocked = msg->getU8() != 0;
        hasPages = msg->getU8() != 0;
        size = msg->getU16();
        firstIndex = msg->getU16();
    }
    std::vector<ItemPtr> items;
    const uint8_t count = msg->getU8();
    for (int i = 0; i < count; ++i)
        items.push_back(getItem(msg));
    // The extras are read and discarded: one byte, then a count and that many pairs of a byte and
    // a string. The strings vary in length, so they have to be walked one by one rather than
    // skipped as a block.
    if (feature(FeatureContainerExtras)) {
        msg->getU8();
        const uint8_t n = msg->getU8();
        for (int i = 0; i < n; ++i) {
            msg->getU8();
            msg->getString();
        }
    }
    if (version >= 1340)
        skip(msg, 2);
    g_game.processOpenContainer(id, containerItem, name, capacity, hasParent, items, unlocked, hasPages, size,
                                firstIndex);
}

void ProtocolGame::parseCloseContainer(const InputMessagePtr& msg)
{
    const uint8_t id = msg->getU8();
    const auto container = g_game.getContainer(id);
    // A close for an id that has no container is ignored, and no event is raised.
    if (!container)
        return;
    // The container is taken out of the game's table and marked closed before onClose runs, so a
    // handler that looks at either already sees the final state. The local variable is what still
    // gives access to it here.
    g_game.setContainer(id, nullptr);
    container->setClosed(true);
    container->callLuaField("onClose");
}

void ProtocolGame::parseContainerAddItem(const InputMessagePtr& msg)
{
    const uint8_t id = msg->getU8();
    const uint16_t slot = feature(FeatureContainerPagination) ? msg->getU16() : 0;
    // The item is decoded before the container is looked up. If that id is not open the item is
    // dropped, but its bytes have been consumed.
    const ItemPtr item = getItem(msg);
    if (const auto container = g_game.getContainer(id))
        container->addItemAt(item, slot);
}

void ProtocolGame::parseContainerUpdateItem(const InputMessagePtr& msg)
{
    const uint8_t id = msg->getU8();
    // The slot is a u16 with pagination and a u8 without it.
    const uint16_t slot = feature(FeatureContainerPagination) ? msg->getU16() : msg->getU8();
    const ItemPtr item = getItem(msg);
    g_game.processContainerUpdateItem(id, slot, item);
}

void ProtocolGame::parseContainerRemoveItem(const InputMessagePtr& msg)
{
    const uint8_t id = msg->getU8();
    uint16_t slot = 0;
    ItemPtr next;
    if (feature(FeatureContainerPagination)) {
        slot = msg->getU16();
        const uint16_t nextId = msg->getU16();
        // With pagination the message also names the item that moves into view, where id 0 means
        // there is none. The id has already been consumed, so it is handed to getItem, which
        // continues with the rest of the item.
        if (nextId != 0)
            next = getItem(msg, nextId);
    } else {
        slot = msg->getU8();
    }
    // As when adding, the lookup comes after all reads, so a message for a container that is not
    // open is still consumed whole.
    if (const auto container = g_game.getContainer(id))
        container->removeItemAt(slot, next);
}

void ProtocolGame::parseInspection(const InputMessagePtr& msg)
{
    const uint8_t kind = msg->getU8();
    const uint8_t type = msg->getU8();
    const uint32_t creatureId = msg->getU32();
    // Kind 1 is a character with a counted list of items; any other kind is handled as a single
    // item.
    if (kind == 1) {
        const uint8_t count = msg->getU8();
        CharacterInspection inspection = getCharacterInspection(msg, count);
        inspection.creatureId = creatureId;
        raise("onParseCharacterInspection", inspection);
        return;
    }
    ItemInspection detail;
    detail.inspectionType = type;
    detail.creatureId = creatureId;
    // This byte stands where the character form has its item count. It is dropped, as one item is
    // read here regardless.
    msg->getU8();
    detail.name = msg->getString();
    detail.item = getItem(msg);
    detail.imbuements = readImbuements(msg);
    detail.descriptions = getDescriptionPairs(msg);
    raise("onParseItemDetail", detail);
}

void ProtocolGame::parseInspectionState(const InputMessagePtr& msg)
{
    const uint32_t value = msg->getU32();
    const uint8_t state = msg->getU8();
    raise("onInspectionState", value, state);
}

void ProtocolGame::parseAddInventoryItem(const InputMessagePtr& msg)
{
    const uint8_t slot = msg->getU8();
    const ItemPtr item = getItem(msg);
    g_game.processInventoryChange(slot, item);
}

void ProtocolGame::parseRemoveInventoryItem(const InputMessagePtr& msg)
{
    // A null item marks the slot as emptied; parseAddInventoryItem reports a filled slot through
    // the same call.
    g_game.processInventoryChange(msg->getU8(), nullptr);
}

void ProtocolGame::parseOpenNpcTrade(const InputMessagePtr& msg)
{
    const uint16_t version = g_game.getClientVersion();
    // The name, and from 1281 also a u16 and another string, are consumed without being passed on,
    // to reach the count of goods.
    if (feature(FeatureNameOnNpcTrade))
        msg->getString();
    if (version >= 1281) {
        msg->getU16();
        msg->getString();
    }
    // The count is one byte below 900 and two from then on.
    const uint16_t count = version < 900 ? msg->getU8() : msg->getU16();
    std::vector<std::tuple<ItemPtr, std::string, uint32_t, uint32_t, uint32_t>> goods;
    for (int i = 0; i < count; ++i) {
        const uint16_t id = msg->getU16();
        const uint8_t subType = msg->getU8();
        std::string name = msg->getString();
        // The three u32 values get a statement each so that they are read in wire order, and the
        // tuple passes them on in that same order.
        const uint32_t a = msg->getU32();
        const uint32_t b = msg->getU32();
        const uint32_t c = msg->getU32();
        goods.emplace_back(makeItem(id, subType), std::move(name), a, b, c);
    }
    raise("onOpenNpcTrade", goods);
}

void ProtocolGame::parsePlayerGoods(const InputMessagePtr& msg)
{
    const uint16_t version = g_game.getClientVersion();
    uint64_t money = 0;
    if (version < 1281) {
        money = feature(FeatureDoublePlayerGoodsMoney) ? msg->getU64() : msg->getU32();
    } else if (const auto player = getParsingLocalPlayer()) {
        // From 1281 the message has no money field. The amount is the sum of two balances the
        // player object already holds, so it is only as current as they are; with no local player
        // it stays 0.
        money = player->getResourceBalance(0) + player->getResourceBalance(1);
    }
    // From 1334 the count is a u16 of which only the low byte counts.
    const uint8_t count = version >= 1334 ? static_cast<uint8_t>(msg->getU16() & 0xFF) : msg->getU8();
    std::vector<std::tuple<ItemPtr, uint16_t>> goods;
    for (int i = 0; i < count; ++i) {
        const uint16_t id = msg->getU16();
        // The amount travels beside the item in the tuple; the item itself is created from the id
        // alone.
        const uint16_t amount = feature(FeatureDoubleShopSellAmount) ? msg->getU16() : msg->getU8();
        goods.emplace_back(Item::create(id), amount);
    }
    raise("onPlayerGoods", money, goods);
}

void ProtocolGame::parseCloseNpcTrade(const InputMessagePtr&)
{
    raise("onCloseNpcTrade");
}

namespace {
// Both sides of a player trade have the same layout, so parseOwnTrade and parseCounterTrade share
// this and differ only in the event. The protocol is passed in because getItem is its member.
std::pair<std::string, std::vector<ItemPtr>> readTrade(ProtocolGame& protocol, const InputMessagePtr& msg)
{
    std::string name = g_game.formatCreatureName(msg->getString());
    std::vector<ItemPtr> items;
    const uint8_t count = msg->getU8();
    for (int i = 0; i < count; ++i)
        items.push_back(protocol.getItem(msg));
    return {std::move(name), std::move(items)};
}
} // namespace

void ProtocolGame::parseOwnTrade(const InputMessagePtr& msg)
{
    const auto [name, items] = readTrade(*this, msg);
    raise("onOwnTrade", name, items);
}

void ProtocolGame::parseCounterTrade(const InputMessagePtr& msg)
{
    const auto [name, items] = readTrade(*this, msg);
    raise("onCounterTrade", name, items);
}

void ProtocolGame::parseCloseTrade(const InputMessagePtr&)
{
    raise("onCloseTrade");
}

void ProtocolGame::parseQuickLootContainers(const InputMessagePtr& msg)
{
    const bool flag = msg->getU8() != 0;
    const uint8_t count = msg->getU8();
    std::vector<std::tuple<uint8_t, uint16_t, uint16_t>> containers;
    for (int i = 0; i < count; ++i) {
        const uint8_t category = msg->getU8();
        const uint16_t id = msg->getU16();
        // Before 1332 there is one id per category, and the second value in the tuple is 0.
        const uint16_t second = g_game.getClientVersion() >= 1332 ? msg->getU16() : 0;
        containers.emplace_back(category, id, second);
    }
    raise("onQuickLootContainers", flag, containers);
}

void ProtocolGame::parseItemInfo(const InputMessagePtr& msg)
{
    const uint8_t count = msg->getU8();
    std::vector<std::tuple<ItemPtr, std::string>> infos;
    for (int i = 0; i < count; ++i) {
        const uint16_t id = msg->getU16();
        // The sub-type must be taken before the next statement, where the description string is
        // the only read left among the arguments.
        const uint16_t subType = feature(FeatureItemInfoCountU16) ? msg->getU16() : msg->getU8();
        infos.emplace_back(makeItem(id, subType), msg->getString());
    }
    raise("onItemInfo", infos);
}

void ProtocolGame::parsePlayerInventory(const InputMessagePtr& msg)
{
    const uint16_t count = msg->getU16();
    // A count of exactly 10000 is still accepted. Above it nothing is stored and no event is
    // raised, so the player's earlier counts stay as they were.
    if (count > MaxInventoryEntries) {
        g_logger.warning("[game_actionBar][parsePlayerInventory]: inventory size {} exceeds maximum allowed {}", count,
                         MaxInventoryEntries);
        // The entries cannot be told from opcodes: the rest is never read as such.
        dropRestOfMessage(msg, "ProtocolGame::parsePlayerInventory: inventory not read");
        return;
    }
    // This depends on the protocol version, while most checks in these parsers use the client
    // version.
    const bool variableAmounts = g_game.getProtocolVersion() >= 1500;
    std::map<LocalPlayer::ItemCountKey, uint32_t> counts;
    for (int i = 0; i < count; ++i) {
        const uint16_t id = msg->getU16();
        uint8_t tier = msg->getU8();
        uint32_t amount = 0;
        if (variableAmounts) {
            const uint8_t first = msg->getU8();
            // The first byte selects the length. Below 0x40 it is the amount itself, 0 to 63.
            if (first < 0x40) {
                amount = first;
            } else if (first < 0x80) {
                // From 0x40 to 0x7F the low six bits are the high part of a two-byte amount: 0x41
                // then 0x05 gives 1 * 256 + 5 = 261, and the largest is 16383.
                amount = (static_cast<uint32_t>(first - 0x40) << 8) | msg->getU8();
            } else {
                // From 0x80 on the first byte only selects this form, and the amount is the next
                // three bytes, highest first: 0x01, 0x00, 0x02 gives 65538. Each byte has its own
                // statement to fix the order.
                const uint32_t high = msg->getU8();
                const uint32_t middle = msg->getU8();
                amount = (high << 16) | (middle << 8) | msg->getU8();
            }
        } else {
            amount = msg->getU16();
        }
        // The tier byte is always sent, but it only separates items that have a classification.
        // For others it is cleared so that all entries of an id share one key: amounts 5 and 7
        // sent with tiers 0 and 2 add up to 12.
        if (!hasClassification(id))
            tier = 0;
        uint32_t& sum = counts[{id, tier}];
        // The sum is formed in 64 bits and capped at the largest u32, so a total that is too big
        // stays at the maximum instead of wrapping to a small number.
        sum = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{sum} + amount, 0xFFFFFFFFu));
    }
    // The map is built completely before it is handed over, and the event comes after that, so
    // scripts find the new counts. Without a local player the entries are read and then discarded.
    if (const auto player = g_game.getLocalPlayer()) {
        player->setItemCounts(std::move(counts));
        raise("updateInventoryItems");
    }
}

void ProtocolGame::parseSupplyStash(const InputMessagePtr& msg)
{
    const uint16_t count = msg->getU16();
    std::vector<std::tuple<uint16_t, uint32_t>> stash;
    for (int i = 0; i < count; ++i) {
        const uint16_t id = msg->getU16();
        stash.emplace_back(id, msg->getU32());
    }
    // Protocols below 1410 end the message with one more u16, which is read and dropped.
    if (g_game.getProtocolVersion() < 1410)
        msg->getU16();
    raise("onSupplyStashEnter", stash);
}
