/*
 * Holds what the server reports about a character or an inspected item, with no logic of its own.
 * Small element, augment, item and description records are reused as list entries by the larger
 * page records, which own their lists by value. Totals and their parts are stored side by side and
 * nothing here keeps them in step. Since 0 and an empty list are also the starting values, a
 * reader cannot tell from a record alone whether a value was sent as 0 or not sent.
 */
#pragma once
// Character sheet records: the pages of the character information window and the
// inspections of characters and items, filled by the message parsers and handed to
// scripts as tables. Plain values; a field a message does not carry stays 0 or empty.
#include <cstdint>
#include <string>
#include <vector>

#include "game/session/recorditem.h"
#include "game/things/outfit.h"

// The numbers are whole, percentages included, so a fraction assigned to one of them is cut off:
// 12.7 becomes 12.
struct CharacterGeneralStats
{
    // 64 bits wide, because a total may pass 4294967295, the largest value 32 bits can hold.
    uint64_t experience = 0;
    uint16_t level = 0;
    uint16_t levelPercent = 0;
    uint16_t baseExpGain = 0;
    uint16_t lowLevelExpBonus = 0;
    uint16_t xpBoostPercent = 0;
    uint16_t staminaExpBonus = 0;
    // Holds at most 65535; a larger number assigned here would wrap around, so 65536 would become
    // 0.
    uint16_t xpBoostBonusRemainingTime = 0;
    uint8_t canBuyXpBoost = 0;
    uint32_t health = 0;
    uint32_t maxHealth = 0;
    uint32_t mana = 0;
    uint32_t maxMana = 0;
    uint8_t soul = 0;
    uint16_t staminaMinutes = 0;
    uint16_t regenerationCondition = 0;
    uint16_t offlineTrainingTime = 0;
    uint16_t speed = 0;
    uint16_t baseSpeed = 0;
    uint32_t capacity = 0;
    uint32_t baseCapacity = 0;
    uint32_t freeCapacity = 0;
    uint16_t magicLevel = 0;
    uint16_t baseMagicLevel = 0;
    uint16_t loyaltyMagicLevel = 0;
    uint16_t magicLevelPercent = 0;
};

// A short set of combat values. Some of its names return in the offence and defence records, but
// each record has its own copy, and writing one does not change the others.
struct CharacterCombatStats
{
    uint8_t weaponElement = 0;
    uint16_t weaponMaxHitChance = 0;
    // Eight bits here but a double in CharacterOffenceStats, so copying from there loses the
    // fraction and cannot hold 256 or more.
    uint8_t weaponElementDamage = 0;
    uint8_t weaponElementType = 0;
    uint16_t defense = 0;
    uint16_t armor = 0;
    uint8_t haveBlessings = 0;
};

// Entry type for damage, critical damage, pierce and resistance lists. An element that is missing
// from such a list has no entry, which differs from an entry whose value is 0.
struct CharacterElementValue
{
    uint8_t element = 0;
    double value = 0;
};

// Used for skills as well as spells, so what the id refers to depends on the list that holds the
// entry. Both values are doubles, and the compiler will not notice if they are swapped: {8, 1.5,
// 2.0} sets valueA to 1.5 and valueB to 2.0.
struct CharacterSkillBonus
{
    uint8_t skillId = 0;
    double valueA = 0;
    double valueB = 0;
};

// Shared by the three augment lists of CharacterMiscStats. An entry does not say where it came
// from; only its list does, so merging the lists loses that.
struct CharacterSpellAugment
{
    uint16_t spellId = 0;
    uint8_t type = 0;
    double value = 0;
};

// A concoction or an active food.
struct CharacterTimedEffect
{
    uint16_t id = 0;
    uint32_t duration = 0;
};

struct CharacterWeaponAccuracy
{
    uint8_t range = 0;
    double chance = 0;
};

struct CharacterTargetDamage
{
    std::string name;
    double value = 0;
};

struct CharacterOffenceStats
{
    double critChanceTotal = 0;
    double critChanceEquipment = 0;
    double critChanceFlat = 0;
    double critChanceImbuement = 0;
    double critChanceWheel = 0;
    double critChanceConcoction = 0;
    double critDamageTotal = 0;
    double critDamageEquipment = 0;
    double critDamageFlat = 0;
    double critDamageImbuement = 0;
    double critDamageWheel = 0;
    double critDamageConcoction = 0;
    double lifeLeechTotal = 0;
    double lifeLeechEquipment = 0;
    double lifeLeechImbuement = 0;
    double lifeLeechWheel = 0;
    double lifeLeechEventBonus = 0;
    double manaLeechTotal = 0;
    double manaLeechEquipment = 0;
    double manaLeechImbuement = 0;
    double manaLeechWheel = 0;
    double manaLeechEventBonus = 0;
    double onslaught = 0;
    double onslaughtBase = 0;
    double onslaughtBonus = 0;
    double onslaughtEventBonus = 0;
    double cleavePercent = 0;
    // Bare numbers without a key: an entry is told apart only by its position, so the order must
    // be kept and no entry skipped.
    std::vector<uint16_t> perfectShotDamage;
    uint16_t flatDamage = 0;
    uint16_t flatDamageBase = 0;
    uint16_t flatDamageWheel = 0;
    uint16_t weaponAttack = 0;
    uint16_t weaponFlatModifier = 0;
    uint16_t weaponDamage = 0;
    uint8_t weaponSkillType = 0;
    uint16_t weaponSkillLevel = 0;
    uint16_t weaponSkillModifier = 0;
    uint8_t weaponElement = 0;
    double weaponElementDamage = 0;
    uint8_t weaponElementType = 0;
    std::vector<CharacterWeaponAccuracy> weaponAccuracy;
    double damagePowerfulFoes = 0;
    std::vector<CharacterTargetDamage> damageSpecificTargets;
    std::vector<CharacterElementValue> damageElements;
    double offensiveRuneDamage = 0;
    double autoAttackDamage = 0;
    std::vector<CharacterElementValue> critDamageElements;
    double critDamageOffensiveRunes = 0;
    double critDamageAutoAttack = 0;
    uint16_t lifeGainHit = 0;
    uint16_t manaGainHit = 0;
    uint16_t lifeGainKill = 0;
    uint16_t manaGainKill = 0;
    std::vector<CharacterSkillBonus> extraDamageSkills;
    std::vector<CharacterSkillBonus> extraDamageSpells;
    std::vector<CharacterSkillBonus> extraHealingSpells;
    double damageHighHp = 0;
    double damageLowHp = 0;
    double armorPenetration = 0;
    std::vector<CharacterElementValue> elementalPierce;
};

// Mixes whole numbers and doubles, so the types matter when fields are filled:
// magicShieldCapacityFlat is whole, while magicShieldCapacityPercent keeps fractions.
struct CharacterDefenceStats
{
    double dodgeTotal = 0;
    double dodgeBase = 0;
    double dodgeBonus = 0;
    double dodgeWheel = 0;
    uint32_t magicShieldCapacity = 0;
    uint16_t magicShieldCapacityFlat = 0;
    double magicShieldCapacityPercent = 0;
    uint16_t reflectPhysical = 0;
    uint16_t armor = 0;
    uint16_t defense = 0;
    uint16_t defenseEquipment = 0;
    uint8_t defenseSkillType = 0;
    uint16_t shieldingSkill = 0;
    uint16_t defenseWheel = 0;
    double mitigation = 0;
    double mitigationBase = 0;
    double mitigationEquipment = 0;
    double mitigationShield = 0;
    double mitigationWheel = 0;
    double mitigationCombatTactics = 0;
    std::vector<CharacterElementValue> resistances;
};

// Its dodge values repeat names from CharacterDefenceStats but are separate storage; a reader
// should take them from the page it is showing.
struct CharacterMiscStats
{
    double momentumTotal = 0;
    double momentumBase = 0;
    double momentumBonus = 0;
    double momentumWheel = 0;
    double dodgeTotal = 0;
    double dodgeBase = 0;
    double dodgeBonus = 0;
    double dodgeWheel = 0;
    double damageReflectionTotal = 0;
    double damageReflectionBase = 0;
    double damageReflectionBonus = 0;
    uint8_t haveBlesses = 0;
    uint8_t totalBlesses = 0;
    std::vector<CharacterTimedEffect> concoctions;
    std::vector<CharacterTimedEffect> activeFoods;
    std::vector<CharacterSpellAugment> weaponProficiencyAugments;
    std::vector<CharacterSpellAugment> wheelAugments;
    std::vector<CharacterSpellAugment> equippedAugments;
};

// The tier stands beside the id, so entries that share an item id can still differ. The amount has
// 32 bits and can exceed 65535.
struct CharacterSummaryItem
{
    uint16_t itemId = 0;
    uint8_t tier = 0;
    uint32_t amount = 0;
};

// One list per storage place. Entries do not name their place, so it is lost when lists are
// joined, and an item held in two places needs an entry in both.
struct CharacterItemSummary
{
    std::vector<CharacterSummaryItem> inventory;
    std::vector<CharacterSummaryItem> store;
    std::vector<CharacterSummaryItem> stash;
    std::vector<CharacterSummaryItem> depot;
    std::vector<CharacterSummaryItem> inbox;
};

// The colours of the appearances page (the mount's only when mounts were sent).
struct CharacterAppearanceColors
{
    uint8_t lookHead = 0;
    uint8_t lookBody = 0;
    uint8_t lookLegs = 0;
    uint8_t lookFeet = 0;
    // A 0 in the mount colours can mean either that none were sent or that colour 0 was sent.
    uint8_t lookMountHead = 0;
    uint8_t lookMountBody = 0;
    uint8_t lookMountLegs = 0;
    uint8_t lookMountFeet = 0;
};

struct CharacterAppearanceOutfit
{
    uint16_t lookType = 0;
    std::string name;
    uint8_t addons = 0;
    uint8_t type = 0;
    // A 32-bit number, not a bool, here and in the mount and familiar records, so values other
    // than 0 and 1 are kept.
    uint32_t isCurrent = 0;
};

struct CharacterAppearanceMount
{
    uint16_t mountId = 0;
    std::string name;
    uint8_t type = 0;
    uint32_t isCurrent = 0;
};

struct CharacterAppearanceFamiliar
{
    uint16_t lookType = 0;
    std::string name;
    uint8_t type = 0;
    uint32_t isCurrent = 0;
};

struct CharacterRecentDeath
{
    uint32_t timestamp = 0;
    std::string cause;
};

struct CharacterRecentKill
{
    uint32_t timestamp = 0;
    std::string description;
    uint8_t status = 0;
};

// One line of an inspection's description: a label and its text.
struct InspectionDescription
{
    std::string key;
    std::string value;
};

// An inventory item of an inspected character.
struct InspectedItem
{
    uint8_t slot = 0;
    std::string name;
    // Held through a pointer type, while the imbuements and descriptions beside it are stored by
    // value.
    RecordItemPtr item;
    std::vector<uint16_t> imbuements;
    std::vector<InspectionDescription> descriptions;
};

// Nests one InspectedItem per inventory entry, each with its own slot and descriptions;
// playerDescriptions holds only the lines about the character.
struct CharacterInspection
{
    uint8_t inspectionType = 0;
    uint32_t creatureId = 0;
    std::vector<InspectedItem> inventoryItems;
    std::string playerName;
    Outfit outfit;
    std::vector<InspectionDescription> playerDescriptions;
};

// The single-item counterpart of CharacterInspection: it starts with the same two fields but has
// no slot, since the item stands alone.
struct ItemInspection
{
    uint8_t inspectionType = 0;
    uint32_t creatureId = 0;
    std::string name;
    RecordItemPtr item;
    std::vector<uint16_t> imbuements;
    std::vector<InspectionDescription> descriptions;
};
