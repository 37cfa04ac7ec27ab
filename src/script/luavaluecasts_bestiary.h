#pragma once
// Script forms of the creature encyclopaedia records: bestiary monsters, charms,
// classes and overviews, boss slots, the boss list and cooldowns, soulseals and the
// race catalogue. The keys keep their historic spellings ("ocorrence", "diffculty",
// "asignedStatus", "isTrackerActived"): scripts rely on them.
#include "game/session/bestiarydata.h"
#include "game/things/racetype.h"
#include "script/luavaluecasts.h"

int luavalue_push(const BestiaryLootItem& item);
int luavalue_push(const BestiaryMonsterData& monster);
int luavalue_push(const BestiaryCharm& charm);
int luavalue_push(const BestiaryCharmsData& charms);
int luavalue_push(const BestiaryRace& race);
int luavalue_push(const BestiaryOverviewEntry& entry);
int luavalue_push(const BosstiarySlot& slot);
int luavalue_push(const BosstiaryUnlockedBoss& boss);
int luavalue_push(const BosstiarySlotsInfo& slots);
int luavalue_push(const BosstiaryEntry& entry);
int luavalue_push(const BossCooldown& cooldown);
int luavalue_push(const SoulsealEntry& entry);
int luavalue_push(const RaceType& race);
