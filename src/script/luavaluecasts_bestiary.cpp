/*
 * Turns the creature encyclopaedia records into Lua tables, with one luavalue_push overload per
 * record type. Each overload opens a table with new_record, passing the number of keys it is about
 * to set, fills it by name with set_field, and returns 1 because the finished table is the single
 * value it leaves on the stack. Two records vary in shape: a monster gains keys as its level
 * rises, and the boss slot summary gains one for each slot detail it holds. Scripts have to test
 * those keys for nil before using them.
 */
#include "script/luavaluecasts_bestiary.h"

#include "script/luarecordfields.h"
#include "script/luavaluecasts_game.h"

using luabinder::new_record;
using luabinder::set_field;

namespace {

// Slot details are present only when the server sent them.
void set_slot_field(const char* key, const std::optional<BosstiarySlot>& slot)
{
    // The optional is dereferenced only after this test. When it is empty no key is written, so a
    // script reads nil instead of a table of zeros.
    if (slot)
        set_field(key, *slot);
}

} // namespace

int luavalue_push(const BestiaryLootItem& item)
{
    new_record(5);
    set_field("itemId", item.itemId);
    set_field("diffculty", item.difficulty);
    set_field("specialEvent", item.specialEvent);
    set_field("name", item.name);
    set_field("amount", item.amount);
    return 1;
}

// The level decides the shape: up to level 1 a script gets the 12 base keys, level 2 adds seven
// for 19, and level 3 or more adds another two for 21. currentLevel is itself a base key, so a
// script can tell which shape it holds.
int luavalue_push(const BestiaryMonsterData& monster)
{
    lua_State* L = g_lua.getLuaState();
    const bool known = monster.currentLevel > 1;
    const bool detailed = monster.currentLevel > 2;
    // The count repeats the conditions of the two blocks below, so a key added to either block
    // also needs its number raised here.
    new_record(12 + (known ? 7 : 0) + (detailed ? 2 : 0));
    set_field("id", monster.id);
    set_field("class", monster.className);
    set_field("currentLevel", monster.currentLevel);
    set_field("AnimusMasteryPoints", monster.animusMasteryPoints);
    set_field("AnimusMasteryBonus", monster.animusMasteryBonus);
    set_field("killCounter", monster.killCounter);
    set_field("thirdDifficulty", monster.thirdDifficulty);
    set_field("secondUnlock", monster.secondUnlock);
    set_field("lastProgressKillCount", monster.lastProgressKillCount);
    set_field("difficulty", monster.difficulty);
    set_field("ocorrence", monster.occurrence);
    set_field("loot", monster.loot);
    if (known) {
        set_field("charmValue", monster.charmValue);
        set_field("attackMode", monster.attackMode);
        set_field("maxHealth", monster.maxHealth);
        set_field("experience", monster.experience);
        set_field("speed", monster.speed);
        set_field("armor", monster.armor);
        set_field("mitigation", monster.mitigation);
    }
    if (detailed) {
        // Element ids count from 0; the script table from 1.
        lua_newtable(L);
        // The stack holds the record, the combat table and then the value, so -2 names the combat
        // table and lua_rawseti pops the value. Element 0 lands at key 1 and element 3 at key 4.
        // An id the map lacks leaves a hole, so # is no reliable count in scripts.
        for (const auto& [element, value] : monster.combat) {
            luavalue_push(value);
            lua_rawseti(L, -2, element + 1);
        }
        // Pops the combat table into the record, which is then on top again for the next
        // set_field. An empty map still gives an empty table, not nil.
        lua_setfield(L, -2, "combat");
        set_field("location", monster.location);
    }
    return 1;
}

int luavalue_push(const BestiaryCharm& charm)
{
    new_record(10);
    set_field("id", charm.id);
    set_field("name", charm.name);
    set_field("description", charm.description);
    set_field("unlockPrice", charm.unlockPrice);
    set_field("unlocked", charm.unlocked);
    set_field("asignedStatus", charm.assigned);
    set_field("raceId", charm.raceId);
    set_field("removeRuneCost", charm.removeRuneCost);
    set_field("availableCharmSlots", charm.availableCharmSlots);
    set_field("tier", charm.tier);
    return 1;
}

int luavalue_push(const BestiaryCharmsData& charms)
{
    new_record(5);
    set_field("points", charms.points);
    set_field("resetAllCharmsCost", charms.resetAllCharmsCost);
    set_field("availableCharmSlots", charms.availableCharmSlots);
    set_field("charms", charms.charms);
    set_field("finishedMonsters", charms.finishedMonsters);
    return 1;
}

int luavalue_push(const BestiaryRace& race)
{
    new_record(4);
    set_field("race", race.race);
    set_field("bestClass", race.bestClass);
    set_field("count", race.count);
    set_field("unlockedCount", race.unlockedCount);
    return 1;
}

// This record spells its key "occurrence" while the monster record uses "ocorrence", so a script
// must match the spelling to the record it reads.
int luavalue_push(const BestiaryOverviewEntry& entry)
{
    new_record(4);
    set_field("id", entry.id);
    set_field("currentLevel", entry.currentLevel);
    set_field("occurrence", entry.occurrence);
    set_field("creatureAnimusMasteryBonus", entry.creatureAnimusMasteryBonus);
    return 1;
}

int luavalue_push(const BosstiarySlot& slot)
{
    new_record(7);
    set_field("bossRace", slot.bossRace);
    set_field("killCount", slot.killCount);
    set_field("lootBonus", slot.lootBonus);
    set_field("killBonus", slot.killBonus);
    set_field("bossRaceRepeat", slot.bossRaceRepeat);
    set_field("removePrice", slot.removePrice);
    set_field("inactive", slot.inactive);
    return 1;
}

int luavalue_push(const BosstiaryUnlockedBoss& boss)
{
    new_record(2);
    set_field("bossId", boss.bossId);
    set_field("bossRace", boss.bossRace);
    return 1;
}

// Whether a detail table appears depends on the optional alone, not on the unlocked flag beside
// it; the flag and the boss id are set either way.
int luavalue_push(const BosstiarySlotsInfo& slots)
{
    // With details for slot one and today but not slot two, this gives 2 and a record of 14 keys.
    const int details = (slots.slotOneData ? 1 : 0) + (slots.slotTwoData ? 1 : 0) + (slots.todaySlotData ? 1 : 0);
    new_record(12 + details);
    set_field("playerPoints", slots.playerPoints);
    set_field("totalPointsNextBonus", slots.totalPointsNextBonus);
    set_field("currentBonus", slots.currentBonus);
    set_field("nextBonus", slots.nextBonus);
    set_field("isSlotOneUnlocked", slots.isSlotOneUnlocked);
    set_field("bossIdSlotOne", slots.bossIdSlotOne);
    set_slot_field("slotOneData", slots.slotOneData);
    set_field("isSlotTwoUnlocked", slots.isSlotTwoUnlocked);
    set_field("bossIdSlotTwo", slots.bossIdSlotTwo);
    set_slot_field("slotTwoData", slots.slotTwoData);
    set_field("isTodaySlotUnlocked", slots.isTodaySlotUnlocked);
    set_field("boostedBossId", slots.boostedBossId);
    set_slot_field("todaySlotData", slots.todaySlotData);
    set_field("bossesUnlocked", slots.bossesUnlocked);
    set_field("bossesUnlockedData", slots.bossesUnlockedData);
    return 1;
}

int luavalue_push(const BosstiaryEntry& entry)
{
    new_record(4);
    set_field("raceId", entry.raceId);
    set_field("category", entry.category);
    set_field("kills", entry.kills);
    set_field("isTrackerActived", entry.isTrackerActive);
    return 1;
}

int luavalue_push(const BossCooldown& cooldown)
{
    new_record(2);
    set_field("bossRaceId", cooldown.bossRaceId);
    set_field("cooldownTime", cooldown.cooldownTime);
    return 1;
}

int luavalue_push(const SoulsealEntry& entry)
{
    new_record(6);
    set_field("name", entry.name);
    set_field("raceId", entry.raceId);
    set_field("soulsealPoints", entry.soulsealPoints);
    set_field("category", entry.category);
    set_field("done", entry.done);
    set_field("outfit", entry.outfit);
    return 1;
}

// The category is set whatever hasCategory says, so a script has to check the flag itself.
int luavalue_push(const RaceType& race)
{
    new_record(6);
    set_field("raceId", race.raceId);
    set_field("name", race.name);
    set_field("outfit", race.outfit);
    set_field("category", race.category);
    set_field("hasCategory", race.hasCategory);
    set_field("boss", race.boss);
    return 1;
}
