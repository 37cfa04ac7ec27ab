#include "game/things/localplayer.h"

#include <algorithm>

#include "core/logger.h"
#include "script/luacallouts.h"
#include "script/luainterface.h"
#include "script/luavaluecasts.h"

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

// ---- set by server messages ----

namespace {
template<typename T>
bool changed(T& stored, const T& value)
{
    if (stored == value)
        return false;
    stored = value;
    return true;
}
} // namespace

void LocalPlayer::setStates(uint64_t states)
{
    const uint64_t old = m_states;
    if (changed(m_states, states))
        callLuaField("onStatesChange", states, old);
}

void LocalPlayer::setSkill(uint8_t skill, uint16_t level, uint16_t levelPercent)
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

void LocalPlayer::setBaseSkill(uint8_t skill, uint16_t baseLevel)
{
    if (skill >= SkillCount) {
        g_logger.traceError("invalid skill");
        return;
    }
    const uint16_t old = m_skills[skill].baseLevel;
    if (changed(m_skills[skill].baseLevel, baseLevel))
        callLuaField("onBaseSkillChange", skill, baseLevel, old);
}

uint16_t LocalPlayer::getSkillLevel(uint8_t skill) const
{
    return skill < SkillCount ? m_skills[skill].level : 0;
}

uint16_t LocalPlayer::getSkillBaseLevel(uint8_t skill) const
{
    return skill < SkillCount ? m_skills[skill].baseLevel : 0;
}

uint16_t LocalPlayer::getSkillLevelPercent(uint8_t skill) const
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
}

void LocalPlayer::setFreeCapacity(uint32_t capacity)
{
    const uint32_t old = m_freeCapacity;
    if (changed(m_freeCapacity, capacity))
        callLuaField("onFreeCapacityChange", capacity, old);
}

void LocalPlayer::setTotalCapacity(uint32_t capacity)
{
    const uint32_t old = m_totalCapacity;
    if (changed(m_totalCapacity, capacity))
        callLuaField("onTotalCapacityChange", capacity, old);
}

void LocalPlayer::setExperience(uint64_t experience)
{
    const uint64_t old = m_experience;
    if (changed(m_experience, experience))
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
    const uint8_t old = m_soul;
    if (changed(m_soul, soul))
        callLuaField("onSoulChange", soul, old);
}

void LocalPlayer::setStamina(uint16_t stamina)
{
    const uint16_t old = m_stamina;
    if (changed(m_stamina, stamina))
        callLuaField("onStaminaChange", stamina, old);
}

uint32_t LocalPlayer::getInventoryCount(uint16_t itemId, uint8_t tier) const
{
    if (itemId == 0)
        return 0;
    if (const auto it = m_itemCounts.find({itemId, tier}); it != m_itemCounts.end())
        return it->second;
    uint64_t count = 0;
    for (const ItemPtr& item : m_inventory) {
        if (item && item->getId() == itemId && item->getTier() == tier)
            count += static_cast<uint32_t>(item->getCount());
    }
    return static_cast<uint32_t>(std::min<uint64_t>(count, 0xFFFFFFFFu));
}

void LocalPlayer::setResourceBalance(uint8_t type, uint64_t balance)
{
    const uint64_t old = getResourceBalance(type);
    if (old == balance)
        return;
    m_resourceBalances[type] = balance;
    g_lua.callGlobalField("g_game", "onResourcesBalanceChange", balance, old, type);
}

uint64_t LocalPlayer::getResourceBalance(uint8_t type) const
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
