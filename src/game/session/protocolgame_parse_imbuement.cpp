// Imbuement messages: the imbuement window of its three kinds (0xEB), its closing
// (0xEC) and the imbuement tracker's list of imbued equipment (0x5D).
#include <map>
#include <tuple>

#include "core/logger.h"
#include "core/stdext/exception.h"
#include "game/session/game.h"
#include "game/session/imbuementdata.h"
#include "game/session/protocolgame.h"
#include "game/session/protocolgame_helpers.h"
#include "game/things/item.h"
#include "game/things/thingtypemanager.h"
#include "script/luacallouts.h"
#include "script/luavaluecasts_rewards.h"

namespace {

using gamemessage::raise;

// From this client version definitions carry a tier in place of a group text and
// the window starts with its kind.
constexpr uint16_t TieredImbuementVersion = 1510;

// Turns the tier byte of newer clients into a text, so that ImbuementInfo::group is a string in
// both layouts. A tier of 3 or more gives "Unknown" and does not stop the parsing.
std::string groupOfTier(uint8_t tier)
{
    switch (tier) {
        case 0: return "Basic";
        case 1: return "Intricate";
        case 2: return "Powerful";
        default: return "Unknown";
    }
}

ItemPtr makeItem(uint16_t id, uint16_t count)
{
    ItemPtr item = Item::create(id);
    item->setCount(count);
    return item;
}

// The item type of an id, or null when the table has none for it.
ThingType* itemTypeOf(uint16_t id)
{
    // The id is checked against the table's size before it is used as an index, then the entry
    // itself is checked. The pointer returned is still owned by the table, so callers must not
    // delete it.
    auto& types = g_things.getThingTypes(ThingCategoryItem);
    if (id >= types.size() || !types[id] || types[id]->isNull())
        return nullptr;
    return types[id].get();
}

// A count from the wire is never used to reserve memory: the list grows with what
// the message really holds.
std::vector<ItemPtr> readItemList(const InputMessagePtr& msg)
{
    std::vector<ItemPtr> items;
    // The count has 32 bits here, unlike the 8-bit and 16-bit counts of the other lists. Each
    // entry takes 4 bytes.
    const uint32_t count = msg->getU32();
    for (uint32_t i = 0; i < count; ++i) {
        const uint16_t id = msg->getU16();
        const uint16_t amount = msg->getU16();
        items.push_back(makeItem(id, amount));
    }
    return items;
}

} // namespace

// Reads one definition in either layout and fills the same fields for both, so scripts need not
// know which was sent. It must consume exactly one definition, since the window parser calls it in
// a row for slots and lists.
ImbuementInfo ProtocolGame::getImbuementInfo(const InputMessagePtr& msg)
{
    const bool tiered = g_game.getClientVersion() >= TieredImbuementVersion;
    ImbuementInfo info;
    info.id = msg->getU32();
    info.name = msg->getString();
    info.description = msg->getString();
    info.group = tiered ? groupOfTier(msg->getU8()) : msg->getString();
    info.imageId = msg->getU16();
    info.duration = msg->getU32();
    // The tiered layout has no such byte, so nothing may be read for it there.
    info.premiumOnly = tiered ? false : msg->getU8() != 0;
    const uint8_t sources = msg->getU8();
    for (uint8_t i = 0; i < sources; ++i) {
        const uint16_t id = msg->getU16();
        // The text lies between the item's id and its count, so the item can only be made after
        // all three have been read.
        std::string description = msg->getString();
        const uint16_t count = msg->getU16();
        info.sources.push_back(ImbuementSource{makeItem(id, count), std::move(description)});
    }
    info.cost = msg->getU32();
    if (tiered) {
        // The tiered layout sends neither value, so fixed ones stand in: a rate of 100 and no
        // protection cost.
        info.successRate = 100;
        info.protectionCost = 0;
    } else {
        info.successRate = msg->getU8();
        info.protectionCost = msg->getU32();
    }
    return info;
}

void ProtocolGame::parseImbuementTracker(const InputMessagePtr& msg)
{
    std::vector<ImbuementTrackerEntry> entries;
    const uint8_t count = msg->getU8();
    for (uint8_t i = 0; i < count; ++i) {
        ImbuementTrackerEntry entry;
        entry.slot = msg->getU8();
        entry.item = getItem(msg);
        entry.totalSlots = msg->getU8();
        for (uint8_t slot = 0; slot < entry.totalSlots; ++slot) {
            // A 0 marks an empty slot with no further bytes. It gets no entry of its own, and
            // totalSlots still counts it.
            if (msg->getU8() == 0)
                continue;
            // Slots are stored under their place in the message: flags 1, 0, 1 fill 0 and 2, not 0
            // and 1.
            ImbuementTrackerSlot& filled = entry.slots[slot];
            filled.name = msg->getString();
            filled.iconId = msg->getU16();
            filled.duration = msg->getU32();
            filled.state = msg->getU8() != 0;
        }
        entries.push_back(std::move(entry));
    }
    raise("onUpdateImbuementTracker", entries);
}

// Clients below the tiered version send no kind and always get the item window, kind 1. Newer ones
// choose between kind 0 with two plain values, kind 1 for an item and kind 2 for a scroll.
void ProtocolGame::parseImbuementWindow(const InputMessagePtr& msg)
{
    const bool tiered = g_game.getClientVersion() >= TieredImbuementVersion;
    uint8_t kind = 1;
    if (tiered) {
        kind = msg->getU8();
        // The layout of any other kind is unknown, so nothing more is read and no event is raised.
        if (kind > 2) {
            g_logger.warning("ProtocolGame::parseImbuementWindow: unexpected windowType {}", kind);
            return;
        }
    }

    if (kind == 0) {
        msg->getU8();
        const uint16_t a = msg->getU16();
        const uint32_t b = msg->getU32();
        raise("onOpenImbuementWindow", a, b);
        return;
    }

    if (kind == 2) {
        // Three bytes are dropped before the count of definitions. The definitions and the item
        // list then follow as at the end of the item window.
        msg->getU8();
        msg->getU8();
        msg->getU8();
        std::vector<ImbuementInfo> available;
        const uint16_t count = msg->getU16();
        for (uint16_t i = 0; i < count; ++i)
            available.push_back(getImbuementInfo(msg));
        const std::vector<ItemPtr> items = readItemList(msg);
        raise("onImbuementScroll", available, items);
        return;
    }

    if (tiered)
        msg->getU8();
    const uint16_t itemId = msg->getU16();
    const ThingType* type = itemTypeOf(itemId);
    // The item's type decides whether a tier byte follows. Without it the tiered layout cannot be
    // read any further, so parsing stops with an exception; in the older layout a missing type
    // just means that no tier is read.
    if (tiered && !type)
        throw stdext::exception("ProtocolGame::parseImbuementWindow: unable to resolve thing type for item id {}",
                                itemId);
    const uint8_t tier = type && type->getClassification() > 0 ? msg->getU8() : 0;

    // Keyed by the slot's index from 0: [definition, second value, first value].
    std::map<int, std::tuple<ImbuementInfo, uint32_t, uint32_t>> slots;
    const uint8_t slotCount = msg->getU8();
    for (uint8_t slot = 0; slot < slotCount; ++slot) {
        // An empty slot is this single byte. It stays out of the map, so scripts also get
        // slotCount: with 3 slots and only the last one filled, the map holds key 2 alone.
        if (msg->getU8() != 1)
            continue;
        ImbuementInfo info = getImbuementInfo(msg);
        // The two values are read in message order but stored swapped: 5 and then 9 on the wire
        // become (info, 9, 5).
        const uint32_t first = msg->getU32();
        const uint32_t second = msg->getU32();
        slots.emplace(slot, std::make_tuple(std::move(info), second, first));
    }

    std::vector<ImbuementInfo> available;
    const uint16_t count = msg->getU16();
    for (uint16_t i = 0; i < count; ++i)
        available.push_back(getImbuementInfo(msg));
    const std::vector<ItemPtr> items = readItemList(msg);
    raise("onImbuementItem", itemId, tier, slotCount, slots, available, items);
}

void ProtocolGame::parseCloseImbuementWindow(const InputMessagePtr&)
{
    raise("onCloseImbuementWindow");
}
