// The local player's character state: the setters the server messages and scripts
// call, and the queries over inventory, containers and the view.
#include "game/things/localplayer.h"

#include <algorithm>
#include <cstdlib>

#include "core/clock.h"
#include "core/logger.h"
#include "core/scheduledevent.h"
#include "game/map/map.h"
#include "game/session/game.h"
#include "game/things/container.h"
#include "script/luacallouts.h"
#include "script/luainterface.h"
#include "script/luavaluecasts_game.h"

namespace {
constexpr size_t WornDurationFeature = 88;
constexpr size_t LevelPercentInHundredthsFeature = 131;
// A state whose arrival brings a server step's progress up to date at once.
constexpr uint64_t CatchUpWalkState = 0x20;
} // namespace

LocalPlayer::LocalPlayer() = default;

LocalPlayer::~LocalPlayer()
{
    // Events still held run nothing once their task is gone.
    if (m_adjustInvalidPosEvent)
        m_adjustInvalidPosEvent->cancel();
    if (m_autoWalkContinueEvent)
        m_autoWalkContinueEvent->cancel();
}

void LocalPlayer::setStates(uint64_t states)
{
    if (states == m_states)
        return;
    const uint64_t old = m_states;
    m_states = states;
    if ((states & CatchUpWalkState) && isWalking() && m_serverWalking)
        updateWalkProgress();
    callLuaField("onStatesChange", states, old);
}

void LocalPlayer::setSkill(Vel::Skill skill, uint16_t level, uint16_t levelPercent)
{
    if (skill >= SkillCount) {
        g_logger.traceError("invalid skill");
        return;
    }
    SkillRecord& record = m_skills[skill];
    if (record.level == level && record.levelPercent == levelPercent)
        return;
    const uint16_t oldLevel = record.level;
    const uint16_t oldPercent = record.levelPercent;
    record.level = level;
    record.levelPercent = levelPercent;
    callLuaField("onSkillChange", skill, level, levelPercent, oldLevel, oldPercent);
}

void LocalPlayer::setBaseSkill(Vel::Skill skill, uint16_t baseLevel)
{
    if (skill >= SkillCount) {
        g_logger.traceError("invalid skill");
        return;
    }
    SkillRecord& record = m_skills[skill];
    if (record.baseLevel == baseLevel)
        return;
    const uint16_t old = record.baseLevel;
    record.baseLevel = baseLevel;
    callLuaField("onBaseSkillChange", skill, baseLevel, old);
}

uint16_t LocalPlayer::getSkillLevel(Vel::Skill skill) const
{
    return skill < SkillCount ? m_skills[skill].level : 0;
}

uint16_t LocalPlayer::getSkillBaseLevel(Vel::Skill skill) const
{
    return skill < SkillCount ? m_skills[skill].baseLevel : 0;
}

uint16_t LocalPlayer::getSkillLevelPercent(Vel::Skill skill) const
{
    return skill < SkillCount ? m_skills[skill].levelPercent : 0;
}

void LocalPlayer::setHealth(uint32_t health, uint32_t maxHealth)
{
    if (health == m_health && maxHealth == m_maxHealth)
        return;
    const uint32_t oldHealth = m_health;
    const uint32_t oldMax = m_maxHealth;
    m_health = health;
    m_maxHealth = maxHealth;
    callLuaField("onHealthChange", health, maxHealth, oldHealth, oldMax);
    // Dead (the creature's own percent): no step goes on or starts for a while.
    if (isDead()) {
        if (isPreWalking() && isWalking())
            terminateWalk();
        lockWalk();
    }
}

void LocalPlayer::setFreeCapacity(uint32_t capacity)
{
    if (capacity == m_freeCapacity)
        return;
    const uint32_t old = m_freeCapacity;
    m_freeCapacity = capacity;
    callLuaField("onFreeCapacityChange", capacity, old);
}

void LocalPlayer::setTotalCapacity(uint32_t capacity)
{
    if (capacity == m_totalCapacity)
        return;
    const uint32_t old = m_totalCapacity;
    m_totalCapacity = capacity;
    callLuaField("onTotalCapacityChange", capacity, old);
}

void LocalPlayer::setExperience(uint64_t experience)
{
    if (experience == m_experience)
        return;
    const uint64_t old = m_experience;
    m_experience = experience;
    callLuaField("onExperienceChange", experience, old);
}

void LocalPlayer::setLevel(uint16_t level, uint16_t levelPercent)
{
    if (level == m_level && levelPercent == m_levelPercent)
        return;
    const uint16_t oldLevel = m_level;
    const uint16_t oldPercent = m_levelPercent;
    m_level = level;
    m_levelPercent = levelPercent;
    callLuaField("onLevelChange", level, levelPercent, oldLevel, oldPercent);
}

uint16_t LocalPlayer::getLevelPercent() const
{
    return g_game.getFeature(LevelPercentInHundredthsFeature) ? m_levelPercent / 100 : m_levelPercent;
}

void LocalPlayer::setMana(uint32_t mana, uint32_t maxMana)
{
    if (mana == m_mana && maxMana == m_maxMana)
        return;
    const uint32_t oldMana = m_mana;
    const uint32_t oldMax = m_maxMana;
    m_mana = mana;
    m_maxMana = maxMana;
    callLuaField("onManaChange", mana, maxMana, oldMana, oldMax);
}

void LocalPlayer::setManaShield(uint32_t manaShield, uint32_t maxManaShield)
{
    if (manaShield == m_manaShield && maxManaShield == m_maxManaShield)
        return;
    const uint32_t oldShield = m_manaShield;
    const uint32_t oldMax = m_maxManaShield;
    m_manaShield = manaShield;
    m_maxManaShield = maxManaShield;
    callLuaField("onManaShieldChange", manaShield, maxManaShield, oldShield, oldMax);
}

void LocalPlayer::setMagicLevel(uint16_t magicLevel, uint16_t magicLevelPercent)
{
    if (magicLevel == m_magicLevel && magicLevelPercent == m_magicLevelPercent)
        return;
    const uint16_t oldLevel = m_magicLevel;
    const uint16_t oldPercent = m_magicLevelPercent;
    m_magicLevel = magicLevel;
    m_magicLevelPercent = magicLevelPercent;
    callLuaField("onMagicLevelChange", magicLevel, magicLevelPercent, oldLevel, oldPercent);
}

void LocalPlayer::setSoul(uint8_t soul)
{
    if (soul == m_soul)
        return;
    const uint8_t old = m_soul;
    m_soul = soul;
    callLuaField("onSoulChange", soul, old);
}

void LocalPlayer::setStamina(uint16_t stamina)
{
    if (stamina == m_stamina)
        return;
    const uint16_t old = m_stamina;
    m_stamina = stamina;
    callLuaField("onStaminaChange", stamina, old);
}

void LocalPlayer::setInventoryItem(Vel::InventorySlot slot, const ItemPtr& item)
{
    if (slot >= InventorySlots) {
        g_logger.traceError("invalid slot");
        return;
    }
    ItemPtr& stored = m_inventory[slot];
    if (stored == item)
        return;
    const ItemPtr previous = std::move(stored);
    stored = item;

    // An item worn where its type is worn runs its duration as its type says;
    // the item taken out keeps its state.
    if (item && g_game.getFeature(WornDurationFeature) && item->getDurationTime() != 0 &&
        item->getClothSlot() == slot) {
        const bool running = item->hasExpire() || item->hasClockExpire();
        if (running != item->isDecaying()) {
            item->setDecaying(running);
            if (!running)
                item->setEndTime(0);
        }
    }
    callLuaField("onInventoryChange", slot, item, previous);
}

ItemPtr LocalPlayer::getInventoryItem(Vel::InventorySlot slot) const
{
    return slot < InventorySlots ? m_inventory[slot] : nullptr;
}

bool LocalPlayer::hasEquippedItemId(uint16_t itemId, uint8_t tier) const
{
    if (itemId == 0)
        return false;
    return std::any_of(m_inventory.begin(), m_inventory.end(), [&](const ItemPtr& item) {
        return item && item->getId() == itemId && item->getTier() == tier;
    });
}

uint32_t LocalPlayer::getInventoryCount(uint16_t itemId, uint8_t tier) const
{
    if (itemId == 0)
        return 0;
    if (const auto it = m_itemCounts.find({itemId, tier}); it != m_itemCounts.end())
        return it->second;
    uint32_t count = 0;
    const auto add = [&](const ItemPtr& item) {
        if (item && item->getId() == itemId && item->getTier() == tier)
            count += static_cast<uint32_t>(item->getCount());
    };
    for (const ItemPtr& item : m_inventory)
        add(item);
    for (const auto& [id, container] : g_game.getContainers()) {
        if (!container)
            continue;
        for (const ItemPtr& item : container->getItems())
            add(item);
    }
    return count;
}

void LocalPlayer::setResourceBalance(Vel::ResourceTypes_t type, uint64_t balance)
{
    const uint64_t old = getResourceBalance(type);
    if (old == balance)
        return;
    m_resourceBalances[type] = balance;
    g_lua.callGlobalField("g_game", "onResourcesBalanceChange", balance, old, type);
}

uint64_t LocalPlayer::getResourceBalance(Vel::ResourceTypes_t type) const
{
    const auto it = m_resourceBalances.find(type);
    return it == m_resourceBalances.end() ? 0 : it->second;
}

void LocalPlayer::setCombatAbsorbValues(const std::map<uint8_t, double>& values)
{
    if (values == m_combatAbsorbValues)
        return;
    m_combatAbsorbValues = values;
    callLuaField("onCombatAbsorbValuesChange", m_combatAbsorbValues);
}

void LocalPlayer::setExperienceRate(uint8_t type, uint16_t value)
{
    uint16_t& stored = m_experienceRates[type];
    if (stored == value)
        return;
    stored = value;
    callLuaField("onExperienceRateChange", type, value);
}

bool LocalPlayer::hasSight(const Position& pos) const
{
    const Position stored = Thing::getPosition();
    const AwareRange& range = g_map.getAwareRange();
    return stored.z == pos.z && std::abs(int64_t{stored.x} - pos.x) <= range.left - 1 &&
           std::abs(int64_t{stored.y} - pos.y) <= range.top - 1;
}
