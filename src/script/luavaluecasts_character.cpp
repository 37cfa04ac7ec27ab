/*
 * Turns the character sheet, appearance, item summary and inspection records into Lua tables. Each
 * overload calls new_record with its number of keys, copies the native members across one by one
 * with set_field, and returns 1 for the one table left on the stack. No key is conditional here:
 * an overload makes the same calls for every record, whatever the values are. Nothing is computed
 * or cross-checked on the way, so totals, bonuses and flags reach scripts just as the native
 * record holds them. The key strings are what scripts index by, and some differ from the member
 * name.
 */
#include "script/luavaluecasts_character.h"

#include "script/luarecordfields.h"
#include "script/luavaluecasts_game.h"

using luabinder::new_record;
using luabinder::set_field;

// Lua keys are case-sensitive: "XpBoostPercent" and "XpBoostBonusRemainingTime" start with a
// capital although their members do not, while "canBuyXpBoost" starts in lower case. Changing the
// case of one makes existing script reads return nil without an error.
int luavalue_push(const CharacterGeneralStats& stats)
{
    new_record(26);
    set_field("xperiencee", stats.experience);
    set_field("level", stats.level);
    set_field("levelPercent", stats.levelPercent);
    set_field("baseExpGain", stats.baseExpGain);
    set_field("lowLevelExpBonus", stats.lowLevelExpBonus);
    set_field("XpBoostPercent", stats.xpBoostPercent);
    set_field("staminaExpBonus", stats.staminaExpBonus);
    set_field("XpBoostBonusRemainingTime", stats.xpBoostBonusRemainingTime);
    set_field("canBuyXpBoost", stats.canBuyXpBoost);
    set_field("health", stats.health);
    set_field("maxHealth", stats.maxHealth);
    set_field("mana", stats.mana);
    set_field("maxMana", stats.maxMana);
    set_field("soul", stats.soul);
    set_field("staminaMinutes", stats.staminaMinutes);
    set_field("regenerationCondition", stats.regenerationCondition);
    set_field("offlineTrainingTime", stats.offlineTrainingTime);
    // Current and base values go out side by side and no difference is taken. With a speed of 250
    // and a base of 220, a script that wants the 30 between them has to subtract.
    set_field("speed", stats.speed);
    set_field("baseSpeed", stats.baseSpeed);
    set_field("capacity", stats.capacity);
    set_field("baseCapacity", stats.baseCapacity);
    set_field("freeCapacity", stats.freeCapacity);
    set_field("magicLevel", stats.magicLevel);
    set_field("baseMagicLevel", stats.baseMagicLevel);
    set_field("loyaltyMagicLevel", stats.loyaltyMagicLevel);
    set_field("magicLevelPercent", stats.magicLevelPercent);
    return 1;
}

// The three weaponElement keys also appear in the offence record, and armor and defense in the
// defence record. Each table is filled from its own native structure, so the copies agree only if
// those structures do, and renaming a key here leaves the others as they were.
int luavalue_push(const CharacterCombatStats& stats)
{
    new_record(7);
    set_field("weaponElement", stats.weaponElement);
    set_field("weaponMaxHitChance", stats.weaponMaxHitChance);
    set_field("weaponElementDamage", stats.weaponElementDamage);
    set_field("weaponElementType", stats.weaponElementType);
    set_field("defense", stats.defense);
    set_field("armor", stats.armor);
    set_field("haveBlessings", stats.haveBlessings);
    return 1;
}

// The element is a field of the entry and not a table key, and it keeps its native number: element
// 0 stays 0 here, whereas the combat table of a bestiary monster stores it at 1. A script must not
// use one lookup for both without adjusting for that.
int luavalue_push(const CharacterElementValue& entry)
{
    new_record(2);
    set_field("element", entry.element);
    set_field("value", entry.value);
    return 1;
}

// The two values are handed over separately and never summed, so a script that wants a single
// figure has to combine them itself.
int luavalue_push(const CharacterSkillBonus& entry)
{
    new_record(3);
    set_field("skillId", entry.skillId);
    set_field("valueA", entry.valueA);
    set_field("valueB", entry.valueB);
    return 1;
}

// Because the spell id is a field, several augments of the same spell can stand in one list
// without overwriting each other.
int luavalue_push(const CharacterSpellAugment& entry)
{
    new_record(3);
    set_field("spellId", entry.spellId);
    set_field("type", entry.type);
    set_field("value", entry.value);
    return 1;
}

// The duration is a snapshot taken when the table is built. Nothing updates it afterwards, so a
// script that shows a countdown has to keep its own time.
int luavalue_push(const CharacterTimedEffect& entry)
{
    new_record(2);
    set_field("id", entry.id);
    set_field("duration", entry.duration);
    return 1;
}

int luavalue_push(const CharacterWeaponAccuracy& entry)
{
    new_record(2);
    set_field("range", entry.range);
    set_field("chance", entry.chance);
    return 1;
}

// Targets are identified by name here, unlike the element entries, which carry an element value.
int luavalue_push(const CharacterTargetDamage& entry)
{
    new_record(2);
    set_field("name", entry.name);
    set_field("value", entry.value);
    return 1;
}

// The longest record, with 60 keys that must stay in step with the count given to new_record. Each
// total is copied like its parts and is not added up here, so setting a key for a new source of
// critical chance or leech does not change the total a script sees.
int luavalue_push(const CharacterOffenceStats& stats)
{
    new_record(60);
    set_field("critChanceTotal", stats.critChanceTotal);
    // The equipment keys of this record are spelled "Equipament" while their members say
    // Equipment. Scripts see only the string, so the two spellings must not be aligned on one side
    // alone.
    set_field("critChanceEquipament", stats.critChanceEquipment);
    set_field("critChanceFlat", stats.critChanceFlat);
    set_field("critChanceImbuement", stats.critChanceImbuement);
    set_field("critChanceWheel", stats.critChanceWheel);
    set_field("critChanceConcoction", stats.critChanceConcoction);
    set_field("critDamageTotal", stats.critDamageTotal);
    set_field("critDamageEquipament", stats.critDamageEquipment);
    set_field("critDamageFlat", stats.critDamageFlat);
    set_field("critDamageImbuement", stats.critDamageImbuement);
    set_field("critDamageWheel", stats.critDamageWheel);
    set_field("critDamageConcoction", stats.critDamageConcoction);
    set_field("lifeLeechTotal", stats.lifeLeechTotal);
    set_field("lifeLeechEquipament", stats.lifeLeechEquipment);
    set_field("lifeLeechImbuement", stats.lifeLeechImbuement);
    set_field("lifeLeechWheel", stats.lifeLeechWheel);
    set_field("lifeLeechEventBonus", stats.lifeLeechEventBonus);
    set_field("manaLeechTotal", stats.manaLeechTotal);
    set_field("manaLeechEquipament", stats.manaLeechEquipment);
    set_field("manaLeechImbuement", stats.manaLeechImbuement);
    set_field("manaLeechWheel", stats.manaLeechWheel);
    set_field("manaLeechEventBonus", stats.manaLeechEventBonus);
    set_field("onslaught", stats.onslaught);
    set_field("onslaughtBase", stats.onslaughtBase);
    set_field("onslaughtBonus", stats.onslaughtBonus);
    set_field("onslaughtEventBonus", stats.onslaughtEventBonus);
    set_field("cleavePercent", stats.cleavePercent);
    set_field("perfectShotDamage", stats.perfectShotDamage);
    set_field("flatDamage", stats.flatDamage);
    set_field("flatDamageBase", stats.flatDamageBase);
    set_field("flatDamageWheel", stats.flatDamageWheel);
    set_field("weaponAttack", stats.weaponAttack);
    set_field("weaponFlatModifier", stats.weaponFlatModifier);
    set_field("weaponDamage", stats.weaponDamage);
    set_field("weaponSkillType", stats.weaponSkillType);
    set_field("weaponSkillLevel", stats.weaponSkillLevel);
    set_field("weaponSkillModifier", stats.weaponSkillModifier);
    set_field("weaponElement", stats.weaponElement);
    set_field("weaponElementDamage", stats.weaponElementDamage);
    set_field("weaponElementType", stats.weaponElementType);
    set_field("weaponAccuracy", stats.weaponAccuracy);
    set_field("damagePowerfulFoes", stats.damagePowerfulFoes);
    set_field("damageSpecificTargets", stats.damageSpecificTargets);
    set_field("damageElements", stats.damageElements);
    set_field("offensiveRuneDamage", stats.offensiveRuneDamage);
    set_field("autoAttackDamage", stats.autoAttackDamage);
    set_field("critDamageElements", stats.critDamageElements);
    set_field("critDamageOffensiveRunes", stats.critDamageOffensiveRunes);
    set_field("critDamageAutoAttack", stats.critDamageAutoAttack);
    set_field("lifeGainHit", stats.lifeGainHit);
    set_field("manaGainHit", stats.manaGainHit);
    set_field("lifeGainKill", stats.lifeGainKill);
    set_field("manaGainKill", stats.manaGainKill);
    set_field("extraDamageSkills", stats.extraDamageSkills);
    set_field("extraDamageSpells", stats.extraDamageSpells);
    set_field("extraHealingSpells", stats.extraHealingSpells);
    set_field("damageHighHp", stats.damageHighHp);
    set_field("damageLowHp", stats.damageLowHp);
    set_field("armorPenetration", stats.armorPenetration);
    set_field("elementalPierce", stats.elementalPierce);
    return 1;
}

// Here the equipment keys are spelled "Equipment", unlike those of the offence record, so a script
// cannot build key names for both records from one suffix.
int luavalue_push(const CharacterDefenceStats& stats)
{
    new_record(21);
    set_field("dodgeTotal", stats.dodgeTotal);
    set_field("dodgeBase", stats.dodgeBase);
    set_field("dodgeBonus", stats.dodgeBonus);
    set_field("dodgeWheel", stats.dodgeWheel);
    set_field("magicShieldCapacity", stats.magicShieldCapacity);
    set_field("magicShieldCapacityFlat", stats.magicShieldCapacityFlat);
    set_field("magicShieldCapacityPercent", stats.magicShieldCapacityPercent);
    set_field("reflectPhysical", stats.reflectPhysical);
    set_field("armor", stats.armor);
    set_field("defense", stats.defense);
    set_field("defenseEquipment", stats.defenseEquipment);
    set_field("defenseSkillType", stats.defenseSkillType);
    set_field("shieldingSkill", stats.shieldingSkill);
    set_field("defenseWheel", stats.defenseWheel);
    set_field("mitigation", stats.mitigation);
    set_field("mitigationBase", stats.mitigationBase);
    set_field("mitigationEquipment", stats.mitigationEquipment);
    set_field("mitigationShield", stats.mitigationShield);
    set_field("mitigationWheel", stats.mitigationWheel);
    set_field("mitigationCombatTactics", stats.mitigationCombatTactics);
    set_field("resistances", stats.resistances);
    return 1;
}

// The four dodge keys repeat those of the defence record but are read from this structure. A
// change to their names or meaning has to be made in both overloads to keep the two tables alike.
int luavalue_push(const CharacterMiscStats& stats)
{
    new_record(18);
    set_field("momentumTotal", stats.momentumTotal);
    set_field("momentumBase", stats.momentumBase);
    set_field("momentumBonus", stats.momentumBonus);
    set_field("momentumWheel", stats.momentumWheel);
    set_field("dodgeTotal", stats.dodgeTotal);
    set_field("dodgeBase", stats.dodgeBase);
    set_field("dodgeBonus", stats.dodgeBonus);
    set_field("dodgeWheel", stats.dodgeWheel);
    set_field("damageReflectionTotal", stats.damageReflectionTotal);
    set_field("damageReflectionBase", stats.damageReflectionBase);
    set_field("damageReflectionBonus", stats.damageReflectionBonus);
    set_field("haveBlesses", stats.haveBlesses);
    set_field("totalBlesses", stats.totalBlesses);
    set_field("concoctions", stats.concoctions);
    set_field("activeFoods", stats.activeFoods);
    set_field("weaponProficiencyAugments", stats.weaponProficiencyAugments);
    set_field("wheelAugments", stats.wheelAugments);
    set_field("equippedAugments", stats.equippedAugments);
    return 1;
}

// The id alone need not identify an entry, since the tier travels with it: five of an item at tier
// 0 and two at tier 1 can be told apart only by reading both fields.
int luavalue_push(const CharacterSummaryItem& item)
{
    new_record(3);
    set_field("itemId", item.itemId);
    set_field("tier", item.tier);
    set_field("amount", item.amount);
    return 1;
}

// The five places stay under separate keys and are not merged. An item with 3 in the depot and 2
// in the inbox is not reported as 5 anywhere; a script adds them up.
int luavalue_push(const CharacterItemSummary& summary)
{
    new_record(5);
    set_field("inventory", summary.inventory);
    set_field("store", summary.store);
    set_field("stash", summary.stash);
    set_field("depot", summary.depot);
    set_field("inbox", summary.inbox);
    return 1;
}

// Outfit and mount colours share one flat table, and only the "lookMount" prefix keeps the two
// sets of four apart.
int luavalue_push(const CharacterAppearanceColors& colors)
{
    new_record(8);
    set_field("lookHead", colors.lookHead);
    set_field("lookBody", colors.lookBody);
    set_field("lookLegs", colors.lookLegs);
    set_field("lookFeet", colors.lookFeet);
    set_field("lookMountHead", colors.lookMountHead);
    set_field("lookMountBody", colors.lookMountBody);
    set_field("lookMountLegs", colors.lookMountLegs);
    set_field("lookMountFeet", colors.lookMountFeet);
    return 1;
}

// The current choice is marked on the entry by isCurrent, so a script finds it by scanning the
// entries. Nothing here ensures that exactly one is marked.
int luavalue_push(const CharacterAppearanceOutfit& outfit)
{
    new_record(5);
    set_field("lookType", outfit.lookType);
    set_field("name", outfit.name);
    set_field("addons", outfit.addons);
    set_field("type", outfit.type);
    set_field("isCurrent", outfit.isCurrent);
    return 1;
}

// A mount is identified by "mountId", while outfits and familiars use "lookType", so code shared
// between the three lists has to pick the key by kind.
int luavalue_push(const CharacterAppearanceMount& mount)
{
    new_record(4);
    set_field("mountId", mount.mountId);
    set_field("name", mount.name);
    set_field("type", mount.type);
    set_field("isCurrent", mount.isCurrent);
    return 1;
}

// Has the keys of an outfit entry except addons, which reads as nil on a familiar.
int luavalue_push(const CharacterAppearanceFamiliar& familiar)
{
    new_record(4);
    set_field("lookType", familiar.lookType);
    set_field("name", familiar.name);
    set_field("type", familiar.type);
    set_field("isCurrent", familiar.isCurrent);
    return 1;
}

int luavalue_push(const CharacterRecentDeath& death)
{
    new_record(2);
    set_field("timestamp", death.timestamp);
    set_field("cause", death.cause);
    return 1;
}

// A kill explains itself under "description" and adds a status, whereas a death uses "cause"; only
// the timestamp key is common to both.
int luavalue_push(const CharacterRecentKill& kill)
{
    new_record(3);
    set_field("timestamp", kill.timestamp);
    set_field("description", kill.description);
    set_field("status", kill.status);
    return 1;
}

// Key and value are two fields of a line, not one table entry, so a list of lines can keep its
// order and hold the same key twice.
int luavalue_push(const InspectionDescription& line)
{
    new_record(2);
    set_field("key", line.key);
    set_field("value", line.value);
    return 1;
}

// Apart from the slot, these are the same keys a single item inspection uses for its item, so a
// script can display both with the same code.
int luavalue_push(const InspectedItem& item)
{
    new_record(5);
    set_field("slot", item.slot);
    set_field("name", item.name);
    set_field("item", item.item);
    set_field("imbuements", item.imbuements);
    set_field("descriptions", item.descriptions);
    return 1;
}

// Shares inspectionType and creatureId with the item inspection below; the remaining keys differ.
// A script handed either table can tell them apart by a key such as playerName, which this
// overload sets and the other does not.
int luavalue_push(const CharacterInspection& inspection)
{
    new_record(6);
    set_field("inspectionType", inspection.inspectionType);
    set_field("creatureId", inspection.creatureId);
    set_field("inventoryItems", inspection.inventoryItems);
    set_field("playerName", inspection.playerName);
    set_field("outfit", inspection.outfit);
    set_field("playerDescriptions", inspection.playerDescriptions);
    return 1;
}

// The item's own details sit directly in this table, not in a list as the character inspection has
// under inventoryItems, and there is no slot key.
int luavalue_push(const ItemInspection& inspection)
{
    new_record(6);
    set_field("inspectionType", inspection.inspectionType);
    set_field("creatureId", inspection.creatureId);
    set_field("name", inspection.name);
    set_field("item", inspection.item);
    set_field("imbuements", inspection.imbuements);
    set_field("descriptions", inspection.descriptions);
    return 1;
}
