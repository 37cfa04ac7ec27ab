/*
 * Mirrors one page of a container in m_items while m_size follows the whole container's item
 * count, so the two change separately. Callers name absolute slots, and subtracting m_firstIndex
 * gives the index on the page. Every insertion or removal ends by renumbering the items, then
 * tells scripts the new size before the item change.
 */
#include "game/things/container.h"

#include <algorithm>

#include "core/logger.h"
#include "script/luacallouts.h"

Container::Container(uint8_t id, uint8_t capacity, std::string name, ItemPtr containerItem, bool hasParent,
                     bool isUnlocked, bool hasPages, uint16_t containerSize, uint16_t firstIndex)
    : m_id(id), m_capacity(capacity), m_containerItem(std::move(containerItem)), m_name(std::move(name)),
      m_hasParent(hasParent), m_unlocked(isUnlocked), m_hasPages(hasPages), m_size(containerSize),
      m_firstIndex(firstIndex)
{
}

ItemPtr Container::getItem(int index) const
{
    if (index < 0 || index >= static_cast<int>(m_items.size()))
        return nullptr;
    return m_items[static_cast<size_t>(index)];
}

void Container::setItems(std::deque<ItemPtr> items)
{
    m_items = std::move(items);
    renumberItems();
}

void Container::changeSize(int delta)
{
    // The server's count never goes below zero here, whatever it sends.
    const int size = int{m_size} + delta;
    // The sum is made in int and clamped before narrowing: 0 - 1 stays 0 and 65535 + 1 stays 65535
    // instead of wrapping.
    m_size = static_cast<uint16_t>(std::clamp(size, 0, 0xFFFF));
}

void Container::renumberItems()
{
    for (size_t i = 0; i < m_items.size(); ++i) {
        const Position position = getSlotPosition(static_cast<int>(i));
        if (m_items[i] && m_items[i]->getPosition() != position)
            m_items[i]->setPosition(position);
    }
}

void Container::addItemAt(const ItemPtr& item, int slot)
{
    if (!item)
        return;
    // With a first index of 20, absolute slot 23 is index 3 on this page.
    const int relative = slot - m_firstIndex;
    // A paged container shows capacity slots: from there on the slot is on another page.
    if (m_hasPages && relative >= m_capacity) {
        changeSize(1);
        callLuaField("onSizeChange", m_size);
        return;
    }

    const bool full = static_cast<int>(m_items.size()) >= m_capacity;
    // The item count as it will be once a full page has dropped its last item. With capacity 20
    // and 20 items this is 19, so indexes 0 to 19 are accepted; with 5 items, 0 to 5, where 5
    // appends.
    const int countWithRoom = full ? m_capacity - 1 : static_cast<int>(m_items.size());
    if (relative < 0 || relative > countWithRoom) {
        g_logger.traceError("slot not found");
        return;
    }

    if (full) {
        // The dropped item has only moved to the next page, so the count that removeItemAt takes
        // off is given back. Scripts get the events of that removal before those of the addition.
        removeItemAt(m_firstIndex + m_capacity - 1);
        changeSize(1);
    }
    m_items.insert(m_items.begin() + relative, item);
    changeSize(1);
    renumberItems();

    callLuaField("onSizeChange", m_size);
    callLuaField("onAddItem", relative, item);
}

void Container::removeItemAt(int slot, const ItemPtr& next)
{
    const int relative = slot - m_firstIndex;
    if (m_hasPages && relative >= static_cast<int>(m_items.size())) {
        changeSize(-1);
        callLuaField("onSizeChange", m_size);
        return;
    }
    if (relative < 0 || relative >= static_cast<int>(m_items.size())) {
        g_logger.traceError("slot not found");
        return;
    }

    // Keeps the item alive past the erase, for onRemoveItem below.
    const ItemPtr removed = m_items[static_cast<size_t>(relative)];
    m_items.erase(m_items.begin() + relative);

    if (next) {
        // Fits a page that was full before the erase. With capacity 20 and a size of 30, addItemAt
        // fills index 19 and counts 31; the two decrements then give 30 and 29, one less than at
        // the start. The item was already counted on its old page, hence the first decrement.
        addItemAt(next, m_firstIndex + m_capacity - 1);
        changeSize(-1);
    }
    changeSize(-1);
    renumberItems();

    callLuaField("onSizeChange", m_size);
    callLuaField("onRemoveItem", relative, removed);
}

ItemPtr Container::replaceItemAt(int index, const ItemPtr& item)
{
    // This index is relative to the page, unlike the absolute slots of addItemAt and removeItemAt.
    // The count stays the same and no event is raised.
    if (index < 0 || index >= getItemsCount())
        return nullptr;
    auto old = m_items[static_cast<size_t>(index)];
    m_items[static_cast<size_t>(index)] = item;
    return old;
}
