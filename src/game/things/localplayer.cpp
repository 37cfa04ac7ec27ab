#include "game/things/localplayer.h"

void LocalPlayer::setInventoryItem(int slot, const ItemPtr& item)
{
    if (slot < 0 || slot >= InventorySlots)
        return;
    m_inventory[static_cast<size_t>(slot)] = item;
}

ItemPtr LocalPlayer::getInventoryItem(int slot) const
{
    if (slot < 0 || slot >= InventorySlots)
        return nullptr;
    return m_inventory[static_cast<size_t>(slot)];
}
