#pragma once
// The player of the session, made by the game session at log-in or replay. Holds
// what the session's actions read of it so far: its inventory slots and whether it
// is walking by itself; the walking itself joins later.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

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

    // ---- set by server messages ----
    // The character state the server reports. A setter with an event changes
    // nothing for an equal value; otherwise it stores, then raises its event with
    // the new values followed by the old ones.
    static constexpr int SkillCount = 17;
    void setStates(uint64_t states);
    uint64_t getStates() const { return m_states; }
    // Skills 0..16; others log "invalid skill" and change nothing.
    void setSkill(uint8_t skill, uint16_t level, uint16_t levelPercent);
    void setBaseSkill(uint8_t skill, uint16_t baseLevel);
    uint16_t getSkillLevel(uint8_t skill) const;
    uint16_t getSkillBaseLevel(uint8_t skill) const;
    uint16_t getSkillLevelPercent(uint8_t skill) const;
    void setHealth(uint32_t health, uint32_t maxHealth);
    uint32_t getHealth() const { return m_health; }
    uint32_t getMaxHealth() const { return m_maxHealth; }
    void setFreeCapacity(uint32_t capacity);
    uint32_t getFreeCapacity() const { return m_freeCapacity; }
    void setTotalCapacity(uint32_t capacity);
    uint32_t getTotalCapacity() const { return m_totalCapacity; }
    void setBaseCapacity(uint32_t capacity) { m_baseCapacity = capacity; }
    uint32_t getBaseCapacity() const { return m_baseCapacity; }
    void setExperience(uint64_t experience);
    uint64_t getExperience() const { return m_experience; }
    void setLevel(uint16_t level, uint16_t levelPercent);
    uint16_t getLevel() const { return m_level; }
    void setMana(uint32_t mana, uint32_t maxMana);
    uint32_t getMana() const { return m_mana; }
    uint32_t getMaxMana() const { return m_maxMana; }
    void setManaShield(uint32_t manaShield, uint32_t maxManaShield);
    uint32_t getManaShield() const { return m_manaShield; }
    uint32_t getMaxManaShield() const { return m_maxManaShield; }
    void setMagicLevel(uint16_t magicLevel, uint16_t magicLevelPercent);
    uint16_t getMagicLevel() const { return m_magicLevel; }
    uint16_t getMagicLevelPercent() const { return m_magicLevelPercent; }
    void setBaseMagicLevel(uint16_t level) { m_baseMagicLevel = level; }
    uint16_t getBaseMagicLevel() const { return m_baseMagicLevel; }
    void setSoul(uint8_t soul);
    uint8_t getSoul() const { return m_soul; }
    void setStamina(uint16_t stamina);
    uint16_t getStamina() const { return m_stamina; }
    void setRegenerationTime(uint16_t time) { m_regenerationTime = time; }
    uint16_t getRegenerationTime() const { return m_regenerationTime; }
    void setOfflineTrainingTime(uint16_t time) { m_offlineTrainingTime = time; }
    uint16_t getOfflineTrainingTime() const { return m_offlineTrainingTime; }
    void setStoreExpBoostTime(uint16_t time) { m_storeExpBoostTime = time; }
    uint16_t getStoreExpBoostTime() const { return m_storeExpBoostTime; }
    void setBlessings(uint16_t blessings, uint8_t status = 0)
    {
        m_blessings = blessings;
        m_blessingStatus = status;
    }
    uint16_t getBlessings() const { return m_blessings; }
    uint8_t getBlessingStatus() const { return m_blessingStatus; }
    void setHarmony(uint8_t harmony) { m_harmony = harmony; }
    uint8_t getHarmony() const { return m_harmony; }
    void setSerene(bool serene) { m_serene = serene; }
    bool isSerene() const { return m_serene; }
    void setPremium(bool premium) { m_premium = premium; }
    bool isPremium() const { return m_premium; }
    void setSpells(std::vector<uint16_t> spells) { m_spells = std::move(spells); }
    const std::vector<uint16_t>& getSpells() const { return m_spells; }
    // The player's own vocation from the player-info message.
    void setPlayerVocation(uint8_t vocation) { m_playerVocation = vocation; }
    uint8_t getVocation() const { return m_playerVocation; }
    // The server's count of an item and tier when it sent one, else the inventory
    // slots and the open containers.
    uint32_t getInventoryCount(uint16_t itemId, uint8_t tier) const;
    using ItemCountKey = std::pair<uint16_t, uint8_t>;
    void setItemCounts(std::map<ItemCountKey, uint32_t> counts) { m_itemCounts = std::move(counts); }
    const std::map<ItemCountKey, uint32_t>& getItemCounts() const { return m_itemCounts; }
    // A change raises g_game.onResourcesBalanceChange(new, old, type).
    void setResourceBalance(uint8_t type, uint64_t balance);
    uint64_t getResourceBalance(uint8_t type) const;
    void setCombatAbsorbValues(const std::map<uint8_t, double>& values);
    const std::map<uint8_t, double>& getCombatAbsorbValues() const { return m_combatAbsorbValues; }
    void setExperienceRate(uint8_t type, uint16_t value);
    const std::map<uint8_t, uint16_t>& getExperienceRates() const { return m_experienceRates; }
    // The combat values of the skills message, stored as they came.
    struct CombatValues
    {
        uint16_t flatDamageHealing = 0;
        uint16_t attackValue = 0;
        uint8_t attackElement = 0;
        double convertedDamage = 0;
        uint8_t convertedElement = 0;
        std::array<double, 5> imbuements{};
        uint16_t defense = 0, armor = 0, defenseThird = 0;
        double defenseFirst = 0, defenseSecond = 0;
        uint16_t defenseLast = 0;
        std::array<double, 3> forgeBonuses{};
    };
    CombatValues& combatValues() { return m_combat; }
    const CombatValues& combatValues() const { return m_combat; }

private:
    std::array<ItemPtr, InventorySlots> m_inventory{};
    bool m_autoWalking = false;

    // ---- set by server messages ----
    struct SkillRecord
    {
        uint16_t level = 0;
        uint16_t baseLevel = 0;
        uint16_t levelPercent = 0;
    };
    std::array<SkillRecord, SkillCount> m_skills{};
    std::map<uint8_t, uint64_t> m_resourceBalances;
    std::map<uint8_t, double> m_combatAbsorbValues;
    std::map<uint8_t, uint16_t> m_experienceRates;
    std::map<ItemCountKey, uint32_t> m_itemCounts;
    std::vector<uint16_t> m_spells;
    CombatValues m_combat;
    uint64_t m_states = 0;
    uint64_t m_experience = 0;
    uint32_t m_health = 0, m_maxHealth = 0;
    uint32_t m_freeCapacity = 0, m_totalCapacity = 0, m_baseCapacity = 0;
    uint32_t m_mana = 0, m_maxMana = 0;
    uint32_t m_manaShield = 0, m_maxManaShield = 0;
    uint16_t m_level = 0, m_levelPercent = 0;
    uint16_t m_magicLevel = 0, m_magicLevelPercent = 0, m_baseMagicLevel = 0;
    uint16_t m_stamina = 0, m_regenerationTime = 0, m_offlineTrainingTime = 0, m_storeExpBoostTime = 0;
    uint16_t m_blessings = 0;
    uint8_t m_blessingStatus = 0;
    uint8_t m_soul = 0, m_harmony = 0, m_playerVocation = 0;
    bool m_serene = false;
    bool m_premium = false;
};

using LocalPlayerPtr = std::shared_ptr<LocalPlayer>;
