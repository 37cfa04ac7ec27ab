// Open containers, container slots, inventory slots and the VIP list, as the
// server-message parsers hand them over.
#include "core/logger.h"
#include "game/session/game.h"
#include "game/session/cyclopediacharacterdata.h"
#include "game/things/attachedeffect.h"
#include "game/things/container.h"
#include "game/things/creature.h"
#include "game/things/outfit.h"
#include "game/things/item.h"
#include "game/things/localplayer.h"
#include "script/luacallouts.h"
#include "script/luavaluecasts_character.h"
#include "script/luavaluecasts_game.h"

namespace {
// Combined with the container id to form the y of an item's position: container 2 gives 0x42.
constexpr int ContainerSlotFlag = 0x40;
// The x given to items that do not lie on the map, for container and inventory slots alike. The y
// then tells the two apart through ContainerSlotFlag.
constexpr int NotAContainerSlot = 0xFFFF;
constexpr size_t FeatureMounts = 12;

// Replaces the position only when it differs; the item's position hook runs then.
void placeItem(const ItemPtr& item, const Position& position)
{
    item->setPosition(position);
}
} // namespace

// Puts a new container under the id, then closes the one that held it before. Scripts hear
// "onOpen" first, with the previous container as argument, and "onClose" of the previous one
// afterwards.
void Game::processOpenContainer(uint8_t containerId, const ItemPtr& containerItem, const std::string& name,
                                uint8_t capacity, bool hasParent, const std::vector<ItemPtr>& items, bool isUnlocked,
                                bool hasPages, uint16_t containerSize, uint16_t firstIndex)
{
    auto container = std::make_shared<Container>(containerId, capacity, name, containerItem, hasParent, isUnlocked,
                                                 hasPages, containerSize, firstIndex);
    // Must be read before the next line overwrites the entry, or the old container could no longer
    // be told that it is closed.
    const auto previous = getContainer(containerId);
    m_containers[containerId] = container;
    // Items are filled in and numbered before "onOpen" runs, so the handler finds a complete
    // container.
    container->setItems(std::deque<ItemPtr>(items.begin(), items.end()));
    container->renumberItems();
    container->callLuaField("onOpen", previous);
    if (previous) {
        previous->setClosed(true);
        previous->callLuaField("onClose");
    }
}

// Exchanges one item on the page held here. An id without an open container is ignored silently,
// while a slot outside the page is logged.
void Game::processContainerUpdateItem(uint8_t containerId, uint16_t slot, const ItemPtr& item)
{
    const auto container = getContainer(containerId);
    if (!container)
        return;
    // The slot counts over the whole container, the index just over the held items. With a first
    // index of 20, slot 23 becomes index 3, and slot 19 becomes -1 and is refused below.
    const int index = static_cast<int>(slot) - container->getFirstIndex();
    if (index < 0 || index >= container->getItemsCount()) {
        g_logger.traceError("slot not found");
        return;
    }
    const auto old = container->replaceItemAt(index, item);
    // A null item has no position to set. For container 2 and index 3 the position is (0xFFFF,
    // 0x42, 3): the index goes into z, not the slot.
    if (item)
        placeItem(item, Position(NotAContainerSlot, ContainerSlotFlag | containerId, static_cast<uint8_t>(index)));
    // Scripts get the slot as the server counts it, not the index, along with the item that was
    // replaced.
    container->callLuaField("onUpdateItem", static_cast<int>(slot), item, old);
}

// The slot goes into y without the container flag, and z stays 0. A null item skips the
// positioning but is still handed to the player.
void Game::processInventoryChange(uint8_t slot, const ItemPtr& item)
{
    if (item)
        placeItem(item, Position(NotAContainerSlot, slot, 0));
    if (m_localPlayer)
        m_localPlayer->setInventoryItem(slot, item);
}

// A known id has its whole record replaced, local edits from editVip() included, and "onAddVip"
// fires for it as well.
void Game::processVipAdd(uint32_t id, const std::string& name, uint32_t status, const std::string& description,
                         uint32_t iconId, bool notifyAtLogin, const std::vector<uint8_t>& groupIds)
{
    m_vips[static_cast<int>(id)] = VipRecord{name, status, description, static_cast<int>(iconId), notifyAtLogin, groupIds};
    g_lua.callGlobalField("g_game", "onAddVip", id, name, status, description, iconId, notifyAtLogin, groupIds);
}

void Game::processVipStateChange(uint32_t id, uint32_t status)
{
    auto& record = m_vips[static_cast<int>(id)];
    record.status = status;
    // The groups come from the stored record, since the message brings just the id and the status.
    g_lua.callGlobalField("g_game", "onVipStateChange", id, status, record.groupIds);
}

// Builds creatures that serve the window alone, so trying outfits there leaves the real player
// unchanged.
void Game::processOpenOutfitWindow(const Outfit& currentOutfit, const OutfitList& outfits, const MountList& mounts,
                                   const NamedIdList& familiars, const NamedIdList& first, const NamedIdList& second,
                                   const NamedIdList& third, const NamedIdList& fourth)
{
    auto preview = std::make_shared<Creature>();
    preview->setDirection(Vel::South);
    preview->setOutfit(currentOutfit);
    if (m_localPlayer) {
        for (const auto& effect : m_localPlayer->getAttachedEffects()) {
            // Each effect is cloned, so that the preview gets its own and the player keeps the
            // original.
            if (effect)
                preview->attachEffect(effect->clone());
        }
    }
    // Stays null without the mount feature; the handler must expect that in its third argument.
    CreaturePtr mount;
    if (getFeature(FeatureMounts)) {
        mount = std::make_shared<Creature>();
        mount->setDirection(Vel::South);
        Outfit mountOutfit;
        mountOutfit.setCategory(ThingCategoryCreature);
        // A mount is shown as a creature of its own, so its id takes the place of the outfit id.
        mountOutfit.setId(currentOutfit.getMount());
        mount->setOutfit(mountOutfit);
    }
    g_lua.callGlobalField("g_game", "onOpenOutfitWindow", preview, outfits, mount, mounts, familiars, first, second,
                          third, fourth);
}

void Game::processCyclopediaCharacterInspection(const CharacterInspection& inspection)
{
    g_lua.callGlobalField("g_game", "onParseCyclopediaCharacterInspection", inspection);
}

// Returns the first match in the table's order, or null. The tier must match exactly, while a
// subtype of -1 accepts any subtype.
ItemPtr Game::findItemInContainers(uint32_t itemId, int subType, uint8_t tier) const
{
    for (const auto& [id, container] : m_containers) {
        if (!container)
            continue;
        for (const auto& item : container->getItems()) {
            if (item && item->getId() == itemId && (subType == -1 || item->getSubType() == subType) &&
                item->getTier() == tier)
                return item;
        }
    }
    return nullptr;
}

// Finds the lowest id that is not a key of the table: with 0, 1 and 3 open it returns 2, and with
// none open 0. It reserves nothing, so two calls in a row give the same id.
int Game::findEmptyContainerId() const
{
    int id = 0;
    while (m_containers.contains(id))
        ++id;
    return id;
}
