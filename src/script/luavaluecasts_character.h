#pragma once
// Script forms of the character sheet records: the statistics pages, the item
// summary, the appearances, recent deaths and kills, and the inspections. The keys
// keep their historic spellings ("xperiencee", "Equipament"): scripts rely on them.
#include "game/session/cyclopediacharacterdata.h"
#include "script/luavaluecasts.h"

int luavalue_push(const CharacterGeneralStats& stats);
int luavalue_push(const CharacterCombatStats& stats);
int luavalue_push(const CharacterElementValue& entry);
int luavalue_push(const CharacterSkillBonus& entry);
int luavalue_push(const CharacterSpellAugment& entry);
int luavalue_push(const CharacterTimedEffect& entry);
int luavalue_push(const CharacterWeaponAccuracy& entry);
int luavalue_push(const CharacterTargetDamage& entry);
int luavalue_push(const CharacterOffenceStats& stats);
int luavalue_push(const CharacterDefenceStats& stats);
int luavalue_push(const CharacterMiscStats& stats);
int luavalue_push(const CharacterSummaryItem& item);
int luavalue_push(const CharacterItemSummary& summary);
int luavalue_push(const CharacterAppearanceColors& colors);
int luavalue_push(const CharacterAppearanceOutfit& outfit);
int luavalue_push(const CharacterAppearanceMount& mount);
int luavalue_push(const CharacterAppearanceFamiliar& familiar);
int luavalue_push(const CharacterRecentDeath& death);
int luavalue_push(const CharacterRecentKill& kill);
int luavalue_push(const InspectionDescription& line);
int luavalue_push(const InspectedItem& item);
int luavalue_push(const CharacterInspection& inspection);
int luavalue_push(const ItemInspection& inspection);
