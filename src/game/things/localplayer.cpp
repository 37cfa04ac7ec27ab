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
// With this feature the level percent arrives in hundredths of a percent.
constexpr size_t LevelPercentInHundredthsFeature = 131;
// A state whose arrival brings a server step's progress up to date at once.
constexpr uint64_t CatchUpWalkState = 0x20;
} // namespace

LocalPlayer::LocalPlayer() = default;

// T is deduced from the field alone, since type_identity_t takes the value out of deduction, so a
// caller's value converts to the field's type. The old value is copied before the write, and the
// event comes last, so a handler that calls the getter sees the new value.
template<typename T, typename... Leading>
bool LocalPlayer::storeAndRaise(std::string_view event, T& field, std::type_identity_t<T> value,
                                const Leading&... leading)
{
    if (field == value)
        return false;
    const T old = field;
    field = value;
    callLuaField(event, leading..., value, old);
    return true;
}

// A change in either value raises one event carrying both. Skill 2 going from level 10 at 20
// percent to level 10 at 25 raises with 2, 10, 25, 10, 20.
template<typename T, typename... Leading>
bool LocalPlayer::storePairAndRaise(std::string_view event, T& first, T& second, std::type_identity_t<T> newFirst,
                                    std::type_identity_t<T> newSecond, const Leading&... leading)
{
    if (first == newFirst && second == newSecond)
        return false;
    const T oldFirst = first;
    const T oldSecond = second;
    first = newFirst;
    second = newSecond;
    callLuaField(event, leading..., newFirst, newSecond, oldFirst, oldSecond);
    return true;
}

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
    // Done before the event, so its handlers find the step's progress up to date.
    if ((states & CatchUpWalkState) && isWalking() && m_serverWalking)
        updateWalkProgress();
    callLuaField("onStatesChange", states, old);
}

void LocalPlayer::setSkill(Vel::Skill skill, uint16_t level, uint16_t levelPercent)
{
    // Skills index a fixed array of 17 records, so 17 and above must stop here. The getters answer
    // 0 for them without logging.
    if (skill >= SkillCount) {
        g_logger.traceError("invalid skill");
        return;
    }
    SkillRecord& record = m_skills[skill];
    storePairAndRaise("onSkillChange", record.level, record.levelPercent, level, levelPercent, skill);
}

void LocalPlayer::setBaseSkill(Vel::Skill skill, uint16_t baseLevel)
{
    if (skill >= SkillCount) {
        g_logger.traceError("invalid skill");
        return;
    }
    storeAndRaise("onBaseSkillChange", m_skills[skill].baseLevel, baseLevel, skill);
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
    // An unchanged pair returns before the death check, so repeated reports of the same health do
    // not renew the walk lock.
    if (!storePairAndRaise("onHealthChange", m_health, m_maxHealth, health, maxHealth))
        return;
    // Dead (the creature's own percent): no step goes on or starts for a while.
    if (isDead()) {
        // Only a step being shown ahead of the server's answer is ended here; a walk with no
        // pending steps is left to run.
        if (isPreWalking() && isWalking())
            terminateWalk();
        lockWalk();
    }
}

void LocalPlayer::setFreeCapacity(uint32_t capacity)
{
    storeAndRaise("onFreeCapacityChange", m_freeCapacity, capacity);
}

void LocalPlayer::setTotalCapacity(uint32_t capacity)
{
    storeAndRaise("onTotalCapacityChange", m_totalCapacity, capacity);
}

void LocalPlayer::setExperience(uint64_t experience)
{
    storeAndRaise("onExperienceChange", m_experience, experience);
}

void LocalPlayer::setLevel(uint16_t level, uint16_t levelPercent)
{
    storePairAndRaise("onLevelChange", m_level, m_levelPercent, level, levelPercent);
}

// The field and onLevelChange carry the value as it came; only this getter scales it, dropping the
// remainder: 7550 gives 75.
uint16_t LocalPlayer::getLevelPercent() const
{
    return g_game.getFeature(LevelPercentInHundredthsFeature) ? m_levelPercent / 100 : m_levelPercent;
}

void LocalPlayer::setMana(uint32_t mana, uint32_t maxMana)
{
    storePairAndRaise("onManaChange", m_mana, m_maxMana, mana, maxMana);
}

void LocalPlayer::setManaShield(uint32_t manaShield, uint32_t maxManaShield)
{
    storePairAndRaise("onManaShieldChange", m_manaShield, m_maxManaShield, manaShield, maxManaShield);
}

void LocalPlayer::setMagicLevel(uint16_t magicLevel, uint16_t magicLevelPercent)
{
    storePairAndRaise("onMagicLevelChange", m_magicLevel, m_magicLevelPercent, magicLevel, magicLevelPercent);
}

void LocalPlayer::setSoul(uint8_t soul)
{
    storeAndRaise("onSoulChange", m_soul, soul);
}

void LocalPlayer::setStamina(uint16_t stamina)
{
    storeAndRaise("onStaminaChange", m_stamina, stamina);
}

void LocalPlayer::setInventoryItem(Vel::InventorySlot slot, const ItemPtr& item)
{
    if (slot >= InventorySlots) {
        g_logger.traceError("invalid slot");
        return;
    }
    ItemPtr& stored = m_inventory[slot];
    // Compares pointers, not contents: putting the same item object back raises no event, even if
    // its count or charges have changed.
    if (stored == item)
        return;
    // Holds the former item until the event has run, since the slot may have been its last owner.
    const ItemPtr previous = std::move(stored);
    stored = item;

    // An item worn where its type is worn runs its duration as its type says;
    // the item taken out keeps its state.
    if (item && g_game.getFeature(WornDurationFeature) && item->getDurationTime() != 0 &&
        item->getClothSlot() == slot) {
        // Only a mismatch is acted on, so an item already running keeps its end time.
        const bool running = item->hasExpire() || item->hasClockExpire();
        if (running != item->isDecaying()) {
            // Stopping must come before the end time is cleared, because setDecaying works out the
            // seconds left from it: 90.5 s left is stored as 91. In the other order the duration
            // would become 0.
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
    // Item::setId turns unknown ids into 0, so 0 is refused here rather than matched against such
    // items.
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
    // An entry from setItemCounts wins even when it is 0; the search below runs only for an id and
    // tier without one.
    if (const auto it = m_itemCounts.find({itemId, tier}); it != m_itemCounts.end())
        return it->second;
    uint32_t count = 0;
    const auto add = [&](const ItemPtr& item) {
        // The tier must match exactly. Stacks add their count and other items add 1, so stacks of
        // 40 and 25 give 65.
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
    // A type never stored reads as 0, so a first balance of 0 adds no entry and raises nothing.
    const uint64_t old = getResourceBalance(type);
    if (old == balance)
        return;
    m_resourceBalances[type] = balance;
    // Raised on the global g_game and not on the player, with the type after the two balances,
    // unlike the skill events, where the skill comes first.
    g_lua.callGlobalField("g_game", "onResourcesBalanceChange", balance, old, type);
}

uint64_t LocalPlayer::getResourceBalance(Vel::ResourceTypes_t type) const
{
    const auto it = m_resourceBalances.find(type);
    return it == m_resourceBalances.end() ? 0 : it->second;
}

void LocalPlayer::setCombatAbsorbValues(const std::map<uint8_t, double>& values)
{
    // The maps are compared whole, so one differing entry replaces them all. The event carries the
    // new map only, without the old one.
    if (values == m_combatAbsorbValues)
        return;
    m_combatAbsorbValues = values;
    callLuaField("onCombatAbsorbValuesChange", m_combatAbsorbValues);
}

void LocalPlayer::setExperienceRate(uint8_t type, uint16_t value)
{
    // The lookup creates a missing entry as 0. A first rate of 0 therefore raises no event, yet
    // the type then appears in getExperienceRates.
    uint16_t& stored = m_experienceRates[type];
    if (stored == value)
        return;
    stored = value;
    callLuaField("onExperienceRateChange", type, value);
}

bool LocalPlayer::hasSight(const Position& pos) const
{
    // Reads the stored position, since this class's getPosition would answer with the last
    // predicted step while steps are pending.
    const Position stored = Thing::getPosition();
    const AwareRange& range = g_map.getAwareRange();
    // The left and top ranges serve both directions, less one square: a left range of 8 around x
    // 100 covers 93 to 107. Widening to 64 bits keeps the subtraction from overflowing for far-off
    // coordinates.
    return stored.z == pos.z && std::abs(int64_t{stored.x} - pos.x) <= range.left - 1 &&
           std::abs(int64_t{stored.y} - pos.y) <= range.top - 1;
}
