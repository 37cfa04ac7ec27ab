// Quest, tracker and analyzer messages: the party analyzer (0x2B, at most one event
// a second), the cyclopedia tracker (0xB9), impact (0xCC), supply (0xCE), loot
// (0xCF), quest (0xD0) and kill (0xD1) trackers, the quest log (0xF0) and one quest
// line (0xF1); 0xCD is read and discarded.
#include <string>
#include <tuple>
#include <vector>

#include "core/clock.h"
#include "game/session/game.h"
#include "game/session/partyanalyzerdata.h"
#include "game/session/protocolgame.h"
#include "game/session/protocolgame_helpers.h"
#include "game/things/item.h"
#include "game/things/outfit.h"
#include "game/things/thingtype.h"
#include "game/things/thingtypemanager.h"
#include "script/luacallouts.h"
#include "script/luavaluecasts_game.h"
#include "script/luavaluecasts_records.h"

namespace {

using gamemessage::raise;
using gamemessage::skip;

// Lowest client versions for a layout change, tested through atLeast, which includes the version
// itself. The interval at the end is in milliseconds.
constexpr uint16_t QuestMissionIdVersion = 1200;
constexpr uint16_t ClassifiedTrackedItemsVersion = 1281;
constexpr uint16_t CyclopediaTrackerFlagVersion = 1320;
constexpr uint16_t QuestTrackerWideVersion = 1410;
constexpr int64_t PartyAnalyzerInterval = 1000;

bool atLeast(uint16_t version)
{
    return g_game.getClientVersion() >= version;
}

// Whether the id names an item of the table whose type has a classification.
bool isClassifiedItem(uint16_t id)
{
    const auto& types = g_things.getThingTypes(ThingCategoryItem);
    // The tests run from left to right: the bounds come before the index, and the null pointer
    // test before isNull. Id 0 and ids beyond the table count as not classified.
    if (id < 1 || id >= types.size() || !types[id] || types[id]->isNull())
        return false;
    return types[id]->getClassification() > 0;
}

} // namespace

// Reads the message to its end each time, but fills the lists and raises the event only when the
// interval has passed. The limit thus saves script work without leaving bytes unread.
void ProtocolGame::parsePartyAnalyzer(const InputMessagePtr& msg)
{
    // A clock set in m_partyAnalyzerClock takes precedence over the system time.
    const int64_t now = m_partyAnalyzerClock ? m_partyAnalyzerClock() : stdext::millis();
    // Exactly one interval is enough: after an event at 5000, a message at 5999 is dropped and one
    // at 6000 is passed on.
    const bool due = now - m_lastPartyAnalyzerEvent >= PartyAnalyzerInterval;
    const uint32_t a = msg->getU32();
    const uint32_t b = msg->getU32();
    const uint8_t c = msg->getU8();
    std::vector<PartyMemberStats> members;
    const uint8_t count = msg->getU8();
    for (int i = 0; i < count; ++i) {
        PartyMemberStats member;
        member.memberId = msg->getU32();
        member.highlight = msg->getU8();
        member.loot = msg->getU64();
        member.supply = msg->getU64();
        member.damage = msg->getU64();
        member.healing = msg->getU64();
        // The 37 bytes of a member are consumed in any case; only the copy into the list depends
        // on the interval.
        if (due)
            members.push_back(member);
    }
    std::vector<PartyMemberName> names;
    // Without this flag the message ends here; the count of names is present only when it is not
    // 0.
    if (msg->getU8() != 0) {
        const uint8_t nameCount = msg->getU8();
        for (int i = 0; i < nameCount; ++i) {
            PartyMemberName name;
            name.memberId = msg->getU32();
            name.memberName = msg->getString();
            if (due)
                names.push_back(std::move(name));
        }
    }
    if (!due)
        return;
    // Moves only when an event goes out. If dropped messages moved it too, a message every 500 ms
    // would keep the interval from ever running out.
    m_lastPartyAnalyzerEvent = now;
    raise("onPartyAnalyzer", a, b, c, members, names);
}

void ProtocolGame::parseCyclopediaTracker(const InputMessagePtr& msg)
{
    // Below version 1320 the byte is not sent and scripts receive 0 for it.
    const uint8_t x = atLeast(CyclopediaTrackerFlagVersion) ? msg->getU8() : 0;
    using Entry = std::tuple<uint16_t, uint32_t, uint16_t, uint16_t, uint16_t, uint8_t>;
    std::vector<Entry> entries;
    const uint8_t count = msg->getU8();
    for (int i = 0; i < count; ++i) {
        // An entry takes 13 bytes. The fields are filled one statement at a time so that they are
        // read in message order.
        Entry entry;
        std::get<0>(entry) = msg->getU16();
        std::get<1>(entry) = msg->getU32();
        std::get<2>(entry) = msg->getU16();
        std::get<3>(entry) = msg->getU16();
        std::get<4>(entry) = msg->getU16();
        std::get<5>(entry) = msg->getU8();
        entries.push_back(entry);
    }
    raise("onParseCyclopediaTracker", x, entries);
}

void ProtocolGame::parseImpactTracker(const InputMessagePtr& msg)
{
    const uint8_t kind = msg->getU8();
    const uint32_t value = msg->getU32();
    uint8_t y = 0;
    std::string s;
    // Kind 1 adds a byte, kind 2 a byte and a text, other kinds nothing. Fields not sent stay 0 or
    // empty, so the event has four arguments for each kind.
    if (kind == 1) {
        y = msg->getU8();
    } else if (kind == 2) {
        y = msg->getU8();
        s = msg->getString();
    }
    raise("onImpactTracker", kind, value, y, s);
}

// Walks over the list without keeping it. The ids still have to be read, because from 1281 on they
// decide how long an entry is.
void ProtocolGame::skipTrackedItems(const InputMessagePtr& msg)
{
    const bool classified = atLeast(ClassifiedTrackedItemsVersion);
    const uint16_t count = msg->getU16();
    for (uint16_t i = 0; i < count; ++i) {
        const uint16_t id = msg->getU16();
        // Older entries have a fixed length of six bytes, id included.
        if (!classified) {
            skip(msg, 4);
            continue;
        }
        // The extra byte is found through the client's own item table, not the message. An entry
        // takes 11 bytes if its type has a classification and 10 otherwise, so a table that
        // disagrees with the server would misplace the following reads.
        if (isClassifiedItem(id))
            msg->getU8();
        skip(msg, 8);
    }
}

void ProtocolGame::parseSupplyTracker(const InputMessagePtr& msg)
{
    raise("onSupplyTracker", msg->getU16());
}

void ProtocolGame::parseLootStats(const InputMessagePtr& msg)
{
    // The item precedes its name in the message, so it must be fetched first.
    const ItemPtr item = getItem(msg);
    const std::string name = msg->getString();
    raise("onLootStats", item, name);
}

void ProtocolGame::parseQuestTracker(const InputMessagePtr& msg)
{
    const bool wide = atLeast(QuestTrackerWideVersion);
    const uint8_t kind = msg->getU8();
    if (kind == 0) {
        // Below 1410 the first number and first text are not sent; 0 and an empty text stand in,
        // so scripts see the same five arguments.
        const uint16_t a = wide ? msg->getU16() : 0;
        const uint16_t b = msg->getU16();
        const std::string s1 = wide ? msg->getString() : std::string();
        const std::string s2 = msg->getString();
        const std::string s3 = msg->getString();
        raise("onUpdateQuestTracker", a, b, s1, s2, s3);
        return;
    }
    // Kinds other than 0 and 1 end the message's layout after the kind.
    if (kind != 1)
        return;
    // Kind 1 carries a whole list of missions, whereas kind 0 above carries one update and raises
    // a different event.
    const uint8_t x = msg->getU8();
    using Entry = std::tuple<uint16_t, uint16_t, std::string, std::string, std::string>;
    std::vector<Entry> missions;
    const uint8_t count = msg->getU8();
    for (int i = 0; i < count; ++i) {
        const uint16_t missionId = msg->getU16();
        // Read after the mission id but stored before it in the tuple, so scripts find this value
        // first and the id second. Below 1410 it is 0.
        const uint16_t y = wide ? msg->getU16() : 0;
        std::string s1 = msg->getString();
        std::string s2 = msg->getString();
        std::string s3 = msg->getString();
        missions.emplace_back(y, missionId, std::move(s1), std::move(s2), std::move(s3));
    }
    raise("onQuestTracker", x, missions);
}

void ProtocolGame::parseKillTracker(const InputMessagePtr& msg)
{
    const std::string name = msg->getString();
    const Outfit outfit = getOutfit(msg, false);
    std::vector<ItemPtr> items;
    // A count of 0 is passed on as an empty item list, and the event is raised all the same.
    const uint8_t count = msg->getU8();
    for (int i = 0; i < count; ++i)
        items.push_back(getItem(msg));
    raise("onKillTracker", name, outfit, items);
}

void ProtocolGame::parseQuestLog(const InputMessagePtr& msg)
{
    std::vector<std::tuple<uint16_t, std::string, bool>> quests;
    const uint16_t count = msg->getU16();
    for (uint16_t i = 0; i < count; ++i) {
        const uint16_t id = msg->getU16();
        std::string name = msg->getString();
        // Any value other than 0 counts as completed.
        const bool completed = msg->getU8() != 0;
        quests.emplace_back(id, std::move(name), completed);
    }
    raise("onQuestLog", quests);
}

void ProtocolGame::parseQuestLine(const InputMessagePtr& msg)
{
    const bool withIds = atLeast(QuestMissionIdVersion);
    const uint16_t questId = msg->getU16();
    std::vector<std::tuple<std::string, std::string, uint16_t>> missions;
    const uint8_t count = msg->getU8();
    for (int i = 0; i < count; ++i) {
        // Missions have an id from version 1200 on and get 0 before that. It comes first in the
        // message but last in the tuple, after name and description.
        const uint16_t missionId = withIds ? msg->getU16() : 0;
        std::string name = msg->getString();
        std::string description = msg->getString();
        missions.emplace_back(std::move(name), std::move(description), missionId);
    }
    raise("onQuestLine", questId, missions);
}
