#pragma once
// The creature the user plays (one per game session, made by the game session and
// held by shared pointer). It adds to the player:
// - walking: steps shown at once and kept pending until the server confirms them
//   (pre-walk), a walk lock, cancellation by the server or a blocked square, and
//   automatic walking along a path searched on the thread pool, with retries;
// - the character state the server reports: skills, health, mana, capacity,
//   experience and level, the other counters, sixteen inventory slots, resource
//   balances and a few maps of per-type values. A setter changes nothing for an
//   equal value; otherwise it stores first and then raises its event with the new
//   values followed by the old ones.
// Logic thread only; every deferred task holds a shared reference to the player.
#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "game/map/pathfindresult.h"
#include "game/things/item.h"
#include "game/things/player.h"

class ScheduledEvent;

namespace Vel {
// Skills 0..16 (17 records).
using Skill = uint8_t;
// Inventory slots 0..15.
using InventorySlot = uint8_t;
// The kinds of money and other balances the server keeps for the player.
using ResourceTypes_t = uint8_t;
} // namespace Vel

class LocalPlayer : public Player
{
public:
    static constexpr int InventorySlots = 16;
    static constexpr int SkillCount = 17;
    // The most steps one automatic walk message carries.
    static constexpr size_t MaxAutoWalkSteps = 127;

    LocalPlayer();
    ~LocalPlayer() override;

    bool isLocalPlayer() const override { return true; }
    // The last pending predicted step while one is pending, else the stored position.
    Position getPosition() const override;
    // Nothing while steps are pending; otherwise the creature's change, then the
    // automatic walk ends when it arrived and the server walk is over.
    void onPositionChange(const Position& newPos, const Position& oldPos) override;

    // ---- walking ----
    // The server moved the player: a step matching the oldest pending one only
    // confirms it; any other move drops the pending steps and animates.
    void walk(const Position& oldPos, const Position& newPos) override;
    void terminateWalk() override;
    // Cancels the prediction when a creature that may not be passed stands on the
    // square the player is stepping onto.
    void onWalkStep() override;
    size_t getPreWalkStepCount() const override { return m_preWalks.size(); }

    // Locks walking until now + millis at least (never shortens a lock).
    void lockWalk(uint16_t millis = 250);
    void unlockWalk() { m_walkLockExpiration = 0; }
    bool isWalkLocked() const;
    int64_t getWalkLockExpiration() const { return m_walkLockExpiration; }
    bool canWalk(bool ignoreLock = false);
    // Shows a step at once and keeps it pending until the server confirms it.
    void preWalk(Vel::Direction direction);
    // Searches a path on the thread pool and walks it; always true.
    bool autoWalk(const Position& destination, bool retry = false);
    void stopAutoWalk();
    // The server refused a step (or a creature blocks the predicted square).
    void cancelWalk(Vel::Direction direction = Vel::InvalidDirection);
    bool retryAutoWalk();
    // The timer that drops steps the server never confirmed.
    void registerAdjustInvalidPosEvent();
    void cancelAdjustInvalidPosEvent();
    // The server placed the player on a square it describes: steps still pending
    // are dropped, so the player is where the server says.
    void dropPreWalks();

    bool isPreWalking() const { return !m_preWalks.empty(); }
    bool isAutoWalking() const { return m_autoWalkDestination.isValid(); }
    bool isServerWalking() const { return m_serverWalking; }
    const std::deque<Position>& getPreWalks() const { return m_preWalks; }
    const Position& getAutoWalkDestination() const { return m_autoWalkDestination; }
    uint8_t getAutoWalkRetries() const { return m_autoWalkRetries; }
    const std::shared_ptr<ScheduledEvent>& getAdjustInvalidPosEvent() const { return m_adjustInvalidPosEvent; }
    const std::shared_ptr<ScheduledEvent>& getAutoWalkContinueEvent() const { return m_autoWalkContinueEvent; }

    // ---- character state ----
    void setStates(uint64_t states);
    uint64_t getStates() const { return m_states; }
    void setSkill(Vel::Skill skill, uint16_t level, uint16_t levelPercent);
    void setBaseSkill(Vel::Skill skill, uint16_t baseLevel);
    uint16_t getSkillLevel(Vel::Skill skill) const;
    uint16_t getSkillBaseLevel(Vel::Skill skill) const;
    uint16_t getSkillLevelPercent(Vel::Skill skill) const;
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
    // With the game's per-ten-thousand level percent, whole percents.
    uint16_t getLevelPercent() const;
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
    void setKnown(bool known) { m_known = known; }
    bool isKnown() const { return m_known; }
    void setPendingGame(bool pending) { m_pendingGame = pending; }
    bool isPendingGame() const { return m_pendingGame; }
    void setSupplyStashAvailable(bool available) { m_supplyStashAvailable = available; }
    bool isSupplyStashAvailable() const { return m_supplyStashAvailable; }
    void setSpells(std::vector<uint16_t> spells) { m_spells = std::move(spells); }
    const std::vector<uint16_t>& getSpells() const { return m_spells; }

    // Slots 0..15; others are logged and ignored. Putting an item into the slot
    // its type is worn in starts or stops its duration as its type says.
    void setInventoryItem(Vel::InventorySlot slot, const ItemPtr& item);
    ItemPtr getInventoryItem(Vel::InventorySlot slot) const;
    bool hasEquippedItemId(uint16_t itemId, uint8_t tier) const;
    // The server's count when it sent one, else the inventory and open containers.
    uint32_t getInventoryCount(uint16_t itemId, uint8_t tier) const;
    using ItemCountKey = std::pair<uint16_t, uint8_t>;
    void setItemCounts(std::map<ItemCountKey, uint32_t> counts) { m_itemCounts = std::move(counts); }

    void setResourceBalance(Vel::ResourceTypes_t type, uint64_t balance);
    uint64_t getResourceBalance(Vel::ResourceTypes_t type) const;
    uint64_t getTotalMoney() const { return getResourceBalance(0) + getResourceBalance(1); }
    void setCombatAbsorbValues(const std::map<uint8_t, double>& values);
    const std::map<uint8_t, double>& getCombatAbsorbValues() const { return m_combatAbsorbValues; }
    void setExperienceRate(uint8_t type, uint16_t value);
    const std::map<uint8_t, uint16_t>& getExperienceRates() const { return m_experienceRates; }

    // Within the view around the stored position, on its floor.
    bool hasSight(const Position& pos) const;

    // ---- combat values of the skills message ----
    // Stored as they came.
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

protected:
    struct SkillRecord
    {
        uint16_t level = 0;
        uint16_t baseLevel = 0;
        uint16_t levelPercent = 0;
    };
    std::shared_ptr<LocalPlayer> selfPlayer();
    void onPathFound(const PathFindResultPtr& result);

    // ---- walking ----
    std::deque<Position> m_preWalks;
    int64_t m_walkLockExpiration = 0;
    Position m_autoWalkDestination;
    std::shared_ptr<ScheduledEvent> m_adjustInvalidPosEvent;
    std::shared_ptr<ScheduledEvent> m_autoWalkContinueEvent;
    uint8_t m_autoWalkRetries = 0;
    bool m_serverWalking = false;
    // Where the sound manager last heard the player is (its predicted square while
    // steps are pending).
    Position m_soundPosition;
    // Tells the sound manager when the player's square (getPosition) moved.
    void reportSoundPosition();

    // ---- character state ----
    std::array<SkillRecord, SkillCount> m_skills{};
    std::array<ItemPtr, InventorySlots> m_inventory{};
    absl::flat_hash_map<Vel::ResourceTypes_t, uint64_t> m_resourceBalances;
    std::map<uint8_t, double> m_combatAbsorbValues;
    std::map<uint8_t, uint16_t> m_experienceRates;
    std::map<ItemCountKey, uint32_t> m_itemCounts;
    std::vector<uint16_t> m_spells;
    CombatValues m_combat;
    uint64_t m_states = 0;
    uint64_t m_experience = 0;
    uint32_t m_health = 0;
    uint32_t m_maxHealth = 0;
    uint32_t m_freeCapacity = 0;
    uint32_t m_totalCapacity = 0;
    uint32_t m_baseCapacity = 0;
    uint32_t m_mana = 0;
    uint32_t m_maxMana = 0;
    uint32_t m_manaShield = 0;
    uint32_t m_maxManaShield = 0;
    uint16_t m_level = 0;
    uint16_t m_levelPercent = 0;
    uint16_t m_magicLevel = 0;
    uint16_t m_magicLevelPercent = 0;
    uint16_t m_baseMagicLevel = 0;
    uint16_t m_stamina = 0;
    uint16_t m_regenerationTime = 0;
    uint16_t m_offlineTrainingTime = 0;
    uint16_t m_storeExpBoostTime = 0;
    uint16_t m_blessings = 0;
    uint8_t m_blessingStatus = 0;
    uint8_t m_soul = 0;
    uint8_t m_harmony = 0;
    bool m_serene = false;
    bool m_premium = false;
    bool m_known = false;
    bool m_pendingGame = false;
    bool m_supplyStashAvailable = false;

private:
    // The setters' shape: an unchanged value raises nothing; a new one is stored and
    // the event gets the leading arguments, the new value(s), then the old one(s).
    template<typename T, typename... Leading>
    bool storeAndRaise(std::string_view event, T& field, std::type_identity_t<T> value, const Leading&... leading);
    template<typename T, typename... Leading>
    bool storePairAndRaise(std::string_view event, T& first, T& second, std::type_identity_t<T> newFirst,
                           std::type_identity_t<T> newSecond, const Leading&... leading);
};

using LocalPlayerPtr = std::shared_ptr<LocalPlayer>;
