#pragma once
// The player of the session, made by the game session at log-in or replay. Holds
// what the session's actions read of it so far: its inventory slots and whether it
// is walking by itself; the walking itself joins later.
#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>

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

    // ---- state the scripts read (the server's messages fill it) ----
    static constexpr int SkillCount = 17;
    struct SkillValues
    {
        uint16_t level = 0;
        uint16_t baseLevel = 0;
        uint16_t levelPercent = 0;
    };
    // Skills past the table answer 0.
    uint16_t getSkillLevel(int skill) const { return skillAt(skill).level; }
    uint16_t getSkillBaseLevel(int skill) const { return skillAt(skill).baseLevel; }
    uint16_t getSkillLevelPercent(int skill) const { return skillAt(skill).levelPercent; }
    uint64_t getStates() const { return m_states; }
    uint32_t getHealth() const { return m_health; }
    uint32_t getMaxHealth() const { return m_maxHealth; }
    uint32_t getMana() const { return m_mana; }
    uint32_t getMaxMana() const { return m_maxMana; }
    uint32_t getManaShield() const { return m_manaShield; }
    uint32_t getMaxManaShield() const { return m_maxManaShield; }
    uint32_t getFreeCapacity() const { return m_freeCapacity; }
    uint32_t getTotalCapacity() const { return m_totalCapacity; }
    uint32_t getBaseCapacity() const { return m_baseCapacity; }
    uint64_t getExperience() const { return m_experience; }
    uint16_t getLevel() const { return m_level; }
    uint16_t getLevelPercent() const { return m_levelPercent; }
    uint16_t getMagicLevel() const { return m_magicLevel; }
    uint16_t getMagicLevelPercent() const { return m_magicLevelPercent; }
    uint16_t getBaseMagicLevel() const { return m_baseMagicLevel; }
    uint16_t getStamina() const { return m_stamina; }
    uint16_t getOfflineTrainingTime() const { return m_offlineTrainingTime; }
    uint16_t getStoreExpBoostTime() const { return m_storeExpBoostTime; }
    uint16_t getRegenerationTime() const { return m_regenerationTime; }
    uint16_t getBlessings() const { return m_blessings; }
    uint8_t getSoul() const { return m_soul; }
    uint8_t getHarmony() const { return m_harmony; }
    // 0 for a resource type the server never sent.
    uint64_t getResourceBalance(uint8_t type) const
    {
        const auto it = m_resourceBalances.find(type);
        return it == m_resourceBalances.end() ? 0 : it->second;
    }
    uint64_t getTotalMoney() const { return getResourceBalance(0) + getResourceBalance(1); }
    bool isKnown() const { return m_known; }
    void setKnown(bool known) { m_known = known; }
    bool isPremium() const { return m_premium; }
    bool isSerene() const { return m_serene; }
    bool isServerWalking() const { return m_serverWalking; }
    bool isSupplyStashAvailable() const { return m_supplyStashAvailable; }
    // Walking is allowed again at once.
    void unlockWalk() { m_walkLockExpiration = 0; }

protected:
    const SkillValues& skillAt(int skill) const
    {
        static const SkillValues none;
        return skill >= 0 && skill < SkillCount ? m_skills[static_cast<size_t>(skill)] : none;
    }

    std::array<SkillValues, SkillCount> m_skills{};
    std::unordered_map<uint8_t, uint64_t> m_resourceBalances;
    uint64_t m_states = 0;
    uint64_t m_experience = 0;
    int64_t m_walkLockExpiration = 0;
    uint32_t m_health = 0;
    uint32_t m_maxHealth = 0;
    uint32_t m_mana = 0;
    uint32_t m_maxMana = 0;
    uint32_t m_manaShield = 0;
    uint32_t m_maxManaShield = 0;
    uint32_t m_freeCapacity = 0;
    uint32_t m_totalCapacity = 0;
    uint32_t m_baseCapacity = 0;
    uint16_t m_level = 0;
    uint16_t m_levelPercent = 0;
    uint16_t m_magicLevel = 0;
    uint16_t m_magicLevelPercent = 0;
    uint16_t m_baseMagicLevel = 0;
    uint16_t m_stamina = 0;
    uint16_t m_offlineTrainingTime = 0;
    uint16_t m_storeExpBoostTime = 0;
    uint16_t m_regenerationTime = 0;
    uint16_t m_blessings = 0;
    uint8_t m_soul = 0;
    uint8_t m_harmony = 0;
    bool m_known = false;
    bool m_premium = false;
    bool m_serene = false;
    bool m_serverWalking = false;
    bool m_supplyStashAvailable = false;
    // ---- end of the state the scripts read ----

private:
    std::array<ItemPtr, InventorySlots> m_inventory{};
    bool m_autoWalking = false;
};

using LocalPlayerPtr = std::shared_ptr<LocalPlayer>;
