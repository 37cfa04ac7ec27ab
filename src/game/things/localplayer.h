#pragma once
// The player of the session, made by the game session at log-in or replay. Holds
// what the session's actions read of it so far: its inventory slots and whether it
// is walking by itself; the walking itself joins later.
#include <array>
#include <memory>

#include "game/things/item.h"
#include "game/things/player.h"

class LocalPlayer : public Player
{
public:
    // Inventory slots 1 to 15 (slot 0 unused), as the server numbers them.
    static constexpr int InventorySlots = 16;

    bool isLocalPlayer() const override { return true; }

    // An empty item clears the slot; slots outside 0..15 are ignored.
    void setInventoryItem(int slot, const ItemPtr& item);
    ItemPtr getInventoryItem(int slot) const;

    bool isAutoWalking() const { return m_autoWalking; }
    void setAutoWalking(bool autoWalking) { m_autoWalking = autoWalking; }
    void stopAutoWalk() { m_autoWalking = false; }

private:
    std::array<ItemPtr, InventorySlots> m_inventory{};
    bool m_autoWalking = false;
};

using LocalPlayerPtr = std::shared_ptr<LocalPlayer>;
