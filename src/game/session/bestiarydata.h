#pragma once
// Bestiary, bosstiary and soulseal records, filled by the message parsers and handed
// to scripts as tables. Plain values; a field a message does not carry for the running
// client version stays 0, false or empty.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "game/things/outfit.h"
#include "game/things/racetype.h"

struct BestiaryLootItem
{
    uint16_t itemId = 0;
    uint8_t difficulty = 0;
    uint8_t specialEvent = 0;
    std::string name;
    uint8_t amount = 0;
};

struct BestiaryMonsterData
{
    uint16_t id = 0;
    std::string className;
    uint8_t currentLevel = 0;
    uint16_t animusMasteryPoints = 0;
    uint16_t animusMasteryBonus = 0;
    uint32_t killCounter = 0;
    uint16_t thirdDifficulty = 0;
    uint16_t secondUnlock = 0;
    uint16_t lastProgressKillCount = 0;
    uint8_t difficulty = 0;
    uint8_t occurrence = 0;
    std::vector<BestiaryLootItem> loot;
    // Known from current level 2 on.
    uint16_t charmValue = 0;
    uint8_t attackMode = 0;
    uint32_t maxHealth = 0;
    uint32_t experience = 0;
    uint16_t speed = 0;
    uint16_t armor = 0;
    double mitigation = 0;
    // Known from current level 3 on: element id -> value.
    std::map<uint8_t, uint16_t> combat;
    std::string location;
};

struct BestiaryCharm
{
    uint8_t id = 0;
    std::string name;
    std::string description;
    uint16_t unlockPrice = 0;
    bool unlocked = false;
    bool assigned = false;
    uint16_t raceId = 0;
    uint32_t removeRuneCost = 0;
    uint8_t availableCharmSlots = 0;
    uint8_t tier = 0;
};

struct BestiaryCharmsData
{
    uint32_t points = 0;
    uint64_t resetAllCharmsCost = 0;
    uint8_t availableCharmSlots = 0;
    std::vector<BestiaryCharm> charms;
    std::vector<uint16_t> finishedMonsters;
};

// One class of the bestiary overview.
struct BestiaryRace
{
    // The entry's position in its message.
    uint8_t race = 0;
    std::string bestClass;
    uint16_t count = 0;
    uint16_t unlockedCount = 0;
};

struct BestiaryOverviewEntry
{
    uint16_t id = 0;
    uint8_t currentLevel = 0;
    uint8_t occurrence = 0;
    uint16_t creatureAnimusMasteryBonus = 0;
};

// The details of one boss slot.
struct BosstiarySlot
{
    uint8_t bossRace = 0;
    uint32_t killCount = 0;
    uint16_t lootBonus = 0;
    uint8_t killBonus = 0;
    uint8_t bossRaceRepeat = 0;
    uint32_t removePrice = 0;
    uint8_t inactive = 0;
};

struct BosstiaryUnlockedBoss
{
    uint32_t bossId = 0;
    uint8_t bossRace = 0;
};

struct BosstiarySlotsInfo
{
    uint32_t playerPoints = 0;
    uint32_t totalPointsNextBonus = 0;
    uint16_t currentBonus = 0;
    uint16_t nextBonus = 0;
    bool isSlotOneUnlocked = false;
    uint32_t bossIdSlotOne = 0;
    // Each slot's details only when the server sent them.
    std::optional<BosstiarySlot> slotOneData;
    bool isSlotTwoUnlocked = false;
    uint32_t bossIdSlotTwo = 0;
    std::optional<BosstiarySlot> slotTwoData;
    bool isTodaySlotUnlocked = false;
    uint32_t boostedBossId = 0;
    std::optional<BosstiarySlot> todaySlotData;
    bool bossesUnlocked = false;
    std::vector<BosstiaryUnlockedBoss> bossesUnlockedData;
};

// One boss of the bosstiary list.
struct BosstiaryEntry
{
    uint32_t raceId = 0;
    uint8_t category = 0;
    uint32_t kills = 0;
    uint8_t isTrackerActive = 0;
};

struct BossCooldown
{
    uint32_t bossRaceId = 0;
    uint64_t cooldownTime = 0;
};

struct SoulsealEntry
{
    std::string name;
    uint16_t raceId = 0;
    uint16_t soulsealPoints = 0;
    uint8_t category = 0;
    bool done = false;
    Outfit outfit;
};

// The soulseal list: every categorised non-boss race with an id in 1..65535, in the
// order of the static data, done when its id was sent (only the first race of an id);
// then each sent id that no such race took, ascending, done, named after its race
// (the first race of any kind with that id) or its decimal id.
std::vector<SoulsealEntry> joinSoulseals(const std::vector<RaceType>& races, std::set<uint16_t> doneIds);
