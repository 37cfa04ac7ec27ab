// Bestiary, bosstiary and soulseal messages: boss slots (0x62), the boss list
// (0x73), soulseals (0xBA), boss cooldowns (0xBD), the bestiary's classes (0xD5),
// one class's overview (0xD6), one monster's data (0xD7) and the charms (0xD8);
// 0x61, 0xBB and 0xD9 are read and discarded. No parser touches game state: a
// message that fails half-way raises nothing.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "game/session/bestiarydata.h"
#include "game/session/game.h"
#include "game/session/protocolgame.h"
#include "game/session/protocolgame_helpers.h"
#include "game/things/thingtypemanager.h"
#include "script/luacallouts.h"
#include "script/luavaluecasts_bestiary.h"
#include "script/luavaluecasts_game.h"

namespace {

using gamemessage::raise;
using gamemessage::skip;

constexpr size_t FeatureSoulseals = 134;
// Lowest client versions that use each newer layout. The parsers compare with >= or <, so 1320
// itself already carries the tracker flag and 1319 does not. Shifting a value misplaces the reads
// after the optional field for the versions in between.
constexpr uint16_t TrackerFlagVersion = 1320;
constexpr uint16_t AnimusMasteryVersion = 1340;
constexpr uint16_t NewCharmsVersion = 1410;
constexpr uint16_t LongBosstiaryEventVersion = 1285;

// Reads the details of one slot, 14 bytes in wire order (1+4+2+1+1+4+1). The order of the reads is
// the format, so the assignments cannot be rearranged.
BosstiarySlot readBossSlot(const InputMessagePtr& msg)
{
    BosstiarySlot slot;
    slot.bossRace = msg->getU8();
    slot.killCount = msg->getU32();
    slot.lootBonus = msg->getU16();
    slot.killBonus = msg->getU8();
    slot.bossRaceRepeat = msg->getU8();
    slot.removePrice = msg->getU32();
    slot.inactive = msg->getU8();
    return slot;
}

// A slot's flag, its boss id, and its details only for an unlocked slot with a boss.
void readSlot(const InputMessagePtr& msg, bool& unlocked, uint32_t& bossId, std::optional<BosstiarySlot>& data)
{
    // The boss id is on the wire even for a locked slot, so it is read before the condition is
    // tested. A locked or empty slot takes 5 bytes, one with a boss 5 + 14 = 19.
    unlocked = msg->getU8() != 0;
    bossId = msg->getU32();
    if (unlocked && bossId != 0)
        data = readBossSlot(msg);
}

// Builds one list entry for both loops of joinSoulseals. The id is passed separately because race
// may be a blank placeholder that does not carry it.
SoulsealEntry soulsealEntry(const RaceType& race, uint16_t id, bool done)
{
    SoulsealEntry entry;
    // A race without a name is shown by its id as text, e.g. "1234".
    entry.name = race.name.empty() ? std::to_string(id) : race.name;
    entry.raceId = id;
    if (race.hasCategory) {
        // The category is capped to fit one byte, but the points come from the uncapped value:
        // category 2 gives 30 points, category 300 is stored as 255 yet gives 3010, and from 6553
        // on the points stay at 65535.
        entry.category = static_cast<uint8_t>(std::min<uint32_t>(race.category, 255));
        // In 64 bits: a category near 2^32 must not wrap to a small number of points.
        entry.soulsealPoints =
            static_cast<uint16_t>(std::min<uint64_t>(uint64_t{race.category} * 10 + 10, 65535));
    }
    entry.done = done;
    entry.outfit = race.outfit;
    return entry;
}

} // namespace

// Merges the known races with the ids reported as done: first the eligible races in their own
// order, then the done ids no eligible race claimed, in ascending order. The set is taken by value
// because ids are erased from it as they are matched.
std::vector<SoulsealEntry> joinSoulseals(const std::vector<RaceType>& races, std::set<uint16_t> doneIds)
{
    std::vector<SoulsealEntry> entries;
    for (const RaceType& race : races) {
        // The range check must precede the cast below: a race id of 65537 would otherwise narrow
        // to 1 and take the done mark of race 1.
        if (!race.hasCategory || race.boss || race.raceId < 1 || race.raceId > 65535)
            continue;
        const auto id = static_cast<uint16_t>(race.raceId);
        // erase returns how many ids it removed, so one call both tests the id and keeps it out of
        // the second loop.
        const bool done = doneIds.erase(id) > 0;
        entries.push_back(soulsealEntry(race, id, done));
    }
    // Left over here are done ids whose race was filtered out above or is not in the list at all.
    // They are still reported, the unknown ones through the blank race.
    static const RaceType emptyRace;
    for (const uint16_t id : doneIds) {
        const auto it = std::find_if(races.begin(), races.end(), [id](const RaceType& r) { return r.raceId == id; });
        entries.push_back(soulsealEntry(it != races.end() ? *it : emptyRace, id, true));
    }
    return entries;
}

void ProtocolGame::skipBestiaryValues(const InputMessagePtr& msg)
{
    // The checked skip throws on a short message before moving, so parseMessage logs the bytes
    // from this position.
    skip(msg, 36);
}

void ProtocolGame::parseBosstiarySlots(const InputMessagePtr& msg)
{
    BosstiarySlotsInfo info;
    info.playerPoints = msg->getU32();
    info.totalPointsNextBonus = msg->getU32();
    info.currentBonus = msg->getU16();
    info.nextBonus = msg->getU16();
    // The three slots share one layout but have no index on the wire; their order alone tells them
    // apart.
    readSlot(msg, info.isSlotOneUnlocked, info.bossIdSlotOne, info.slotOneData);
    readSlot(msg, info.isSlotTwoUnlocked, info.bossIdSlotTwo, info.slotTwoData);
    readSlot(msg, info.isTodaySlotUnlocked, info.boostedBossId, info.todaySlotData);
    // The boss list, including its count, is present only when this flag is set; otherwise the
    // message ends here for this parser.
    info.bossesUnlocked = msg->getU8() != 0;
    if (info.bossesUnlocked) {
        const uint16_t count = msg->getU16();
        for (uint16_t i = 0; i < count; ++i) {
            BosstiaryUnlockedBoss boss;
            boss.bossId = msg->getU32();
            boss.bossRace = msg->getU8();
            info.bossesUnlockedData.push_back(boss);
        }
    }
    raise("onParseBosstiarySlots", info);
}

// Each entry takes 10 bytes, or 11 with the tracker flag. A count of zero still raises the event,
// with an empty list.
void ProtocolGame::parseBosstiaryData(const InputMessagePtr& msg)
{
    const bool withTracker = g_game.getClientVersion() >= TrackerFlagVersion;
    std::vector<BosstiaryEntry> entries;
    const uint16_t count = msg->getU16();
    for (uint16_t i = 0; i < count; ++i) {
        BosstiaryEntry entry;
        entry.raceId = msg->getU32();
        entry.category = msg->getU8();
        entry.kills = msg->getU32();
        // This byte is not kept, but it must be consumed or the following entries would be read
        // one byte off.
        msg->getU8();
        if (withTracker)
            entry.isTrackerActive = msg->getU8();
        entries.push_back(entry);
    }
    raise("onParseSendBosstiary", entries);
}

void ProtocolGame::parseSoulsealsData(const InputMessagePtr& msg)
{
    // Without the feature the same opcode has another layout: a counted run of 3-byte records,
    // then a counted run of 10-byte ones. It is consumed so that the next opcode is found, and no
    // event is raised. Two records and one group take 2 + 6 + 1 + 10 = 19 bytes.
    if (!g_game.getFeature(FeatureSoulseals)) {
        const uint16_t count = msg->getU16();
        for (uint16_t i = 0; i < count; ++i)
            skip(msg, 3);
        const uint8_t groups = msg->getU8();
        for (int i = 0; i < groups; ++i)
            skip(msg, 10);
        return;
    }
    // The set drops repeated ids and sorts them; an id of 0 is read but ignored.
    std::set<uint16_t> ids;
    const uint16_t count = msg->getU16();
    for (uint16_t i = 0; i < count; ++i) {
        const uint16_t id = msg->getU16();
        if (id != 0)
            ids.insert(id);
    }
    raise("onSoulsealsData", joinSoulseals(g_things.getRaces(), std::move(ids)));
}

// The second byte selects how much follows, so each case must consume its exact length for the
// next opcode to be read correctly.
void ProtocolGame::skipBosstiaryEvent(const InputMessagePtr& msg)
{
    msg->getU8();
    const uint8_t kind = msg->getU8();
    switch (kind) {
    case 0:
        skip(msg, 1 + 4);
        break;
    case 2:
    // Variable length: a count of 2 means 2 + 2 * 3 + 4 = 12 bytes after the kind.
    case 3: {
        const uint16_t count = msg->getU16();
        for (uint16_t i = 0; i < count; ++i)
            skip(msg, 3);
        skip(msg, 4);
        break;
    }
    case 4:
        skip(msg, 2 + 1 + 2 + 2 + 1 + 4);
        break;
    case 5:
        // 11 bytes before version 1285, 12 from it on.
        skip(msg, 2 + 1 + 2 + 2 + (g_game.getClientVersion() >= LongBosstiaryEventVersion ? 1 : 0) + 4);
        break;
    // Kind 1 and unlisted kinds are taken to have 4 bytes left.
    default:
        skip(msg, 4);
        break;
    }
}

void ProtocolGame::parseBossCooldown(const InputMessagePtr& msg)
{
    std::vector<BossCooldown> cooldowns;
    const uint16_t count = msg->getU16();
    for (uint16_t i = 0; i < count; ++i) {
        BossCooldown cooldown;
        cooldown.bossRaceId = msg->getU32();
        cooldown.cooldownTime = msg->getU64();
        cooldowns.push_back(cooldown);
    }
    raise("onBossCooldown", cooldowns);
}

void ProtocolGame::parseBestiaryRaces(const InputMessagePtr& msg)
{
    std::vector<BestiaryRace> races;
    const uint16_t count = msg->getU16();
    for (uint16_t i = 0; i < count; ++i) {
        BestiaryRace race;
        // The number is not sent; it is the position in the list, so the third class gets 2.
        race.race = static_cast<uint8_t>(i);
        race.bestClass = msg->getString();
        race.count = msg->getU16();
        race.unlockedCount = msg->getU16();
        races.push_back(std::move(race));
    }
    raise("onParseBestiaryRaces", races);
}

void ProtocolGame::parseBestiaryOverview(const InputMessagePtr& msg)
{
    const bool withMastery = g_game.getClientVersion() >= AnimusMasteryVersion;
    const std::string className = msg->getString();
    std::vector<BestiaryOverviewEntry> entries;
    const uint16_t count = msg->getU16();
    for (uint16_t i = 0; i < count; ++i) {
        BestiaryOverviewEntry entry;
        entry.id = msg->getU16();
        entry.currentLevel = msg->getU8();
        // An entry at level 0 has no occurrence byte. It takes 3 bytes instead of 4, plus 2 more
        // with the mastery bonus.
        if (entry.currentLevel != 0)
            entry.occurrence = msg->getU8();
        if (withMastery)
            entry.creatureAnimusMasteryBonus = msg->getU16();
        entries.push_back(entry);
    }
    // Older versions do not send this closing value; passing 0 keeps the event at three arguments
    // for all versions.
    const uint16_t trailing = withMastery ? msg->getU16() : 0;
    raise("onParseBestiaryOverview", className, entries, trailing);
}

// The message grows with currentLevel, and the blocks add up: level 1 has the kill figures and
// loot only, level 2 adds the statistics, level 3 the combat values and location, and level 4 a
// last block before version 1410. Fields of blocks that were not sent keep their defaults.
void ProtocolGame::parseBestiaryMonsterData(const InputMessagePtr& msg)
{
    const uint16_t version = g_game.getClientVersion();
    BestiaryMonsterData data;
    data.id = msg->getU16();
    data.className = msg->getString();
    data.currentLevel = msg->getU8();
    if (version >= AnimusMasteryVersion) {
        data.animusMasteryBonus = msg->getU16();
        data.animusMasteryPoints = msg->getU16();
    }
    data.killCounter = msg->getU32();
    data.thirdDifficulty = msg->getU16();
    data.secondUnlock = msg->getU16();
    data.lastProgressKillCount = msg->getU16();
    data.difficulty = msg->getU8();
    data.occurrence = msg->getU8();
    const uint8_t lootCount = msg->getU8();
    for (int i = 0; i < lootCount; ++i) {
        BestiaryLootItem loot;
        loot.itemId = msg->getU16();
        loot.difficulty = msg->getU8();
        loot.specialEvent = msg->getU8();
        // An item id of 0 comes without name and amount, yet the entry is still added, so the list
        // keeps the length the server sent.
        if (loot.itemId != 0) {
            loot.name = msg->getString();
            loot.amount = msg->getU8();
        }
        data.loot.push_back(std::move(loot));
    }
    if (data.currentLevel > 1) {
        data.charmValue = msg->getU16();
        data.attackMode = msg->getU8();
        msg->getU8();
        data.maxHealth = msg->getU32();
        data.experience = msg->getU32();
        data.speed = msg->getU16();
        data.armor = msg->getU16();
        data.mitigation = msg->getDouble();
    }
    if (data.currentLevel > 2) {
        const uint8_t elements = msg->getU8();
        for (int i = 0; i < elements; ++i) {
            const uint8_t key = msg->getU8();
            // A key sent twice keeps its last value.
            data.combat[key] = msg->getU16();
        }
        // A 16-bit flag decides whether the location string follows.
        if (msg->getU16() != 0)
            data.location = msg->getString();
    }
    // Read only to reach the end of the message: 2 bytes, or 6 when the first is not zero.
    if (version < NewCharmsVersion && data.currentLevel > 3) {
        const uint8_t c = msg->getU8();
        msg->getU8();
        if (c != 0)
            msg->getU32();
    }
    raise("onUpdateBestiaryMonsterData", data);
}

// Two layouts share this parser, chosen once by version. The older one sends names, descriptions
// and prices; the newer one sends a tier in their place and a reset cost instead of the points.
void ProtocolGame::parseBestiaryCharmsData(const InputMessagePtr& msg)
{
    const bool newCharms = g_game.getClientVersion() >= NewCharmsVersion;
    BestiaryCharmsData data;
    if (newCharms)
        data.resetAllCharmsCost = msg->getU64();
    else
        data.points = msg->getU32();
    // The count comes from the wire: no room is reserved ahead of the bytes.
    const uint8_t count = msg->getU8();
    for (int i = 0; i < count; ++i) {
        BestiaryCharm charm;
        charm.id = msg->getU8();
        if (newCharms) {
            charm.tier = msg->getU8();
            charm.unlocked = msg->getU8() == 1;
            if (charm.unlocked) {
                // The newer layout has no separate assigned flag: race id and cost follow whenever
                // the charm is unlocked.
                charm.assigned = true;
                charm.raceId = msg->getU16();
                charm.removeRuneCost = msg->getU32();
            }
        } else {
            charm.name = msg->getString();
            charm.description = msg->getString();
            msg->getU8();
            charm.unlockPrice = msg->getU16();
            charm.unlocked = msg->getU8() == 1;
            // The older layout sends no tier, so it is derived: 1 when unlocked, 0 when locked.
            charm.tier = charm.unlocked ? 1 : 0;
            if (charm.unlocked) {
                if (msg->getU8() != 0) {
                    charm.assigned = true;
                    charm.raceId = msg->getU16();
                    charm.removeRuneCost = msg->getU32();
                }
            } else {
                // A locked charm also has a byte where an unlocked one has its assigned flag; it
                // is consumed to stay aligned with the next charm.
                msg->getU8();
            }
        }
        data.charms.push_back(std::move(charm));
    }
    if (newCharms)
        data.availableCharmSlots = msg->getU8();
    else
        msg->getU8();
    const uint16_t finished = msg->getU16();
    // The ids take 4 bytes each from version 1410 and 2 bytes before, so three of them take 12 or
    // 6 bytes.
    for (uint16_t i = 0; i < finished; ++i)
        data.finishedMonsters.push_back(newCharms ? static_cast<uint16_t>(msg->getU32()) : msg->getU16());
    raise("onUpdateBestiaryCharmsData", data);
}
