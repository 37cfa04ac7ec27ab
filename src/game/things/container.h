#pragma once
// The client's copy of one open container window: the items shown on the current
// page, the item that is the container, its title and paging state. The game
// session fills it when the server opens the container; the container messages add
// and remove items. Items shown here carry the container position of their slot.
// Logic thread.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "game/things/item.h"
#include "game/things/position.h"
#include "script/luaobject.h"

class Container : public LuaObject
{
public:
    Container(uint8_t id, uint8_t capacity, std::string name, ItemPtr containerItem, bool hasParent, bool isUnlocked,
              bool hasPages, uint16_t containerSize, uint16_t firstIndex);

    ItemPtr getItem(int index) const;
    std::deque<ItemPtr> getItems() const { return m_items; }
    int getItemsCount() const { return static_cast<int>(m_items.size()); }
    // The container position of a slot: (65535, 0x40 | id, slot).
    Position getSlotPosition(int slot) const { return {0xFFFF, m_id | 0x40, static_cast<uint8_t>(slot)}; }
    int getId() const { return m_id; }
    int getCapacity() const { return m_capacity; }
    int getSize() const { return m_size; }
    int getFirstIndex() const { return m_firstIndex; }
    const std::string& getName() const { return m_name; }
    const ItemPtr& getContainerItem() const { return m_containerItem; }
    bool hasParent() const { return m_hasParent; }
    bool isClosed() const { return m_closed; }
    bool isUnlocked() const { return m_unlocked; }
    bool hasPages() const { return m_hasPages; }

    void setClosed(bool closed) { m_closed = closed; }
    // The shown items when the container opens, in slot order.
    void setItems(std::deque<ItemPtr> items);

    // An item added at an absolute slot; a full page first drops its last item. A
    // slot on another page only counts; a slot with no place on this page is
    // refused with "slot not found".
    void addItemAt(const ItemPtr& item, int slot);
    // The item at an absolute slot removed; next is the item that scrolls into the
    // last shown slot, when the server sends one.
    void removeItemAt(int slot, const ItemPtr& next = nullptr);
    // Gives every shown item the container position of its index.
    void renumberItems();
    // Puts the item at a shown index and returns the one it replaced; an index
    // outside the shown items changes nothing and returns null.
    ItemPtr replaceItemAt(int index, const ItemPtr& item);

private:
    void changeSize(int delta);

    uint8_t m_id;
    uint8_t m_capacity;
    ItemPtr m_containerItem;
    std::string m_name;
    bool m_hasParent;
    bool m_closed = false;
    bool m_unlocked;
    bool m_hasPages;
    uint16_t m_size;
    uint16_t m_firstIndex;
    std::deque<ItemPtr> m_items;
};

using ContainerPtr = std::shared_ptr<Container>;
