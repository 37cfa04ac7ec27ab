// Task board messages (0x5B): the bounty tasks, the weekly tasks and the hunting-task
// shop, each turned into number maps or text maps for the task board window; and
// the entry list 0xC7, read whole and dropped.
#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "core/stdext/exception.h"
#include "game/session/game.h"
#include "game/session/protocolgame.h"
#include "game/session/protocolgame_helpers.h"
#include "game/session/taskboard.h"
#include "game/things/localplayer.h"
#include "game/things/thingtypemanager.h"
#include "script/luacallouts.h"

namespace {

using gamemessage::raise;
using gamemessage::skip;

using NumberMap = std::map<std::string, uint32_t>;
using TextMap = std::map<std::string, std::string>;

// The one clock slot that setClock fills and now() reads; a function-local static, so it is built
// on first use and tests false until a clock is set.
taskboard::Clock& clockFunction()
{
    static taskboard::Clock clock;
    return clock;
}

// The local player's level (0 without a player).
uint32_t levelOf(const LocalPlayer* player) { return player ? player->getLevel() : 0; }

} // namespace

namespace taskboard {

// Piecewise-linear value of an upgrade, where the two slopes meet without a jump. Kinds 0 to 2
// gain 50 a level up to level 26 (26 * 50 + 200 = 1500), then 25 a level (level 27 gives 1525),
// held at 5000. Kind 3 gains 100 a level up to level 20 (2000), then 50 (level 21 gives 2050),
// held at 10000. A level of 0 or less, or another kind, gives 0.
uint16_t upgradeValue(int level, int kind)
{
    if (level <= 0)
        return 0;
    if (kind >= 0 && kind <= 2)
        return static_cast<uint16_t>(level <= 26 ? level * 50 + 200 : std::min(level * 25 + 850, 5000));
    if (kind == 3)
        return static_cast<uint16_t>(level <= 20 ? level * 100 : std::min(level * 50 + 1000, 10000));
    return 0;
}

// The level at which upgradeValue first reaches its ceiling: 166 * 25 + 850 = 5000, and for kind
// 3, 180 * 50 + 1000 = 10000. Keep both functions in step, since parseBountyTaskData uses this cap
// to decide whether there is a next value.
int upgradeCap(int kind)
{
    return kind == 3 ? 180 : 166;
}

uint32_t clampDifficulty(uint8_t difficulty)
{
    // Turns a zero-based byte into 1 to 4: 0 gives 1, 3 gives 4, 200 gives 4. The cast back to a
    // byte makes 255 wrap to 0, which the clamp lifts to 1 instead of 4.
    return std::clamp<uint32_t>(static_cast<uint8_t>(difficulty + 1), 1, 4);
}

uint32_t remainingDays(uint32_t endTime, uint32_t now)
{
    // Tested before the subtraction, which is unsigned and would wrap for an end time already
    // past.
    if (endTime == 0 || endTime <= now)
        return 0;
    // Rounds up, so a single second left counts as 1 day and 86401 seconds as 2. The sum is made
    // in 64 bits because adding 86399 could overflow 32.
    const uint64_t days = (uint64_t{endTime} - now + 86399) / 86400;
    return static_cast<uint32_t>(std::min<uint64_t>(days, 255));
}

std::vector<uint16_t> bountyRaceIds(const std::vector<RaceType>& races)
{
    std::vector<uint16_t> ids;
    for (const RaceType& race : races) {
        // Drops bosses and ids that the 16-bit cast below would truncate, as well as id 0.
        if (race.boss || race.raceId < 1 || race.raceId > 0xFFFF)
            continue;
        ids.push_back(static_cast<uint16_t>(race.raceId));
    }
    // std::unique removes only neighbouring duplicates, so the sort has to come first; it also
    // gives the window an ascending list.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

// Replaces the time source for later calls of now(); a clock that tests false brings the system
// clock back.
void setClock(Clock clock)
{
    clockFunction() = std::move(clock);
}

// Seconds since the epoch, from the set clock if there is one; the weekly summary measures its end
// time against this.
int64_t now()
{
    if (const Clock& clock = clockFunction())
        return clock();
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace taskboard

void ProtocolGame::parseTaskBoardData(const InputMessagePtr& msg)
{
    const uint8_t subtype = msg->getU8();
    switch (subtype) {
        case 0: parseBountyTaskData(msg); break;
        case 1: parseWeeklyTaskData(msg); break;
        case 2: parseTaskHuntingShopData(msg); break;
        // The subtype decides the layout of everything after it, so an unknown one cannot be
        // skipped and parsing stops here.
        default: throw stdext::exception("[ProtocolGame::parseTaskBoardData] Unknown subtype {}", subtype);
    }
}

void ProtocolGame::parseBountyTaskData(const InputMessagePtr& msg)
{
    std::vector<NumberMap> tasks;
    const uint8_t taskCount = msg->getU8();
    for (uint8_t i = 0; i < taskCount; ++i) {
        NumberMap task;
        task["taskIndex"] = msg->getU8();
        task["raceId"] = msg->getU16();
        task["totalKills"] = msg->getU16();
        task["rewardXp"] = msg->getU32();
        task["rewardPoints"] = msg->getU8();
        task["currentKills"] = msg->getU16();
        const uint8_t status = msg->getU8();
        const uint8_t rarity = msg->getU8();
        // Not read from the message: each task gets 1.
        task["rewardReroll"] = 1;
        task["rarity"] = std::min<uint32_t>(rarity, 2);
        // Status 1 and 2 both count as active and 3 as completed; for other values both flags are
        // 0.
        task["isActive"] = status == 1 || status == 2 ? 1 : 0;
        task["isCompleted"] = status == 3 ? 1 : 0;
        tasks.push_back(std::move(task));
    }

    NumberMap summary;
    summary["rerollPoints"] = msg->getU8();
    // The sense is inverted: a 0 byte becomes claimDaily 1, and a nonzero byte becomes 0.
    summary["claimDaily"] = msg->getU8() == 0 ? 1 : 0;
    summary["difficulty"] = taskboard::clampDifficulty(msg->getU8());

    std::vector<NumberMap> upgrades;
    // The message has no count here: four upgrades follow in fixed order, and the position is the
    // kind that selects the curve and the cap.
    for (int kind = 0; kind < 4; ++kind) {
        const uint8_t level = msg->getU8();
        // Read only to move past the byte between the level and the active flag.
        msg->getU8();
        const uint8_t active = msg->getU8();
        const uint16_t cost = msg->getU16();
        NumberMap upgrade;
        upgrade["currentValue"] = taskboard::upgradeValue(level, kind);
        // 0 stands for no further step, either at the cap or when the cost is 0. For kind 0 at
        // level 26 with a cost, currentValue is 1500 and nextValue 1525; at level 166 nextValue is
        // 0.
        upgrade["nextValue"] =
            level < taskboard::upgradeCap(kind) && cost != 0 ? taskboard::upgradeValue(level + 1, kind) : 0;
        upgrade["upgradeCost"] = cost;
        upgrade["isActiveUpgrade"] = active;
        upgrades.push_back(std::move(upgrade));
    }

    std::vector<NumberMap> slots;
    const uint8_t slotCount = msg->getU8();
    for (uint8_t i = 0; i < slotCount; ++i) {
        NumberMap slot;
        // Slots are numbered from 1 for the window, while the loop counts from 0.
        slot["slot"] = i + 1u;
        // Inverted like claimDaily: a 0 byte means the slot is locked.
        slot["locked"] = msg->getU8() == 0 ? 1 : 0;
        slot["preferred"] = msg->getU16();
        slot["unwanted"] = msg->getU16();
        slot["price"] = 0;
        slots.push_back(std::move(slot));
    }

    raise("onBountyTaskData", summary, tasks, upgrades);
    // The race list comes from the loaded things and not from the message, and is built again for
    // each bounty message.
    raise("onBountyPreferredData", slots, 0, taskboard::bountyRaceIds(g_things.getRaces()));
}

void ProtocolGame::parseWeeklyTaskData(const InputMessagePtr& msg)
{
    const uint16_t headerTotal = msg->getU16();
    const uint16_t headerCurrent = msg->getU16();

    // The header counts, when there are any, make the first kill task (race 0).
    std::vector<NumberMap> kills;
    // Takes current before total, the reverse of the order in which the message sends them, so the
    // calls must not simply pass values as read.
    const auto addKill = [&kills](uint16_t raceId, uint16_t current, uint16_t total) {
        // State 1 needs a nonzero total: 5 of 5 gives 1, 4 of 5 gives 0, and 0 of 0 gives 0
        // although current >= total holds.
        kills.push_back({{"raceId", raceId},
                         {"current", current},
                         {"total", total},
                         {"state", total != 0 && current >= total ? 1 : 0}});
    };
    if (headerTotal != 0 || headerCurrent != 0)
        addKill(0, headerCurrent, headerTotal);
    const uint8_t killCount = msg->getU8();
    for (uint8_t i = 0; i < killCount; ++i) {
        const uint16_t raceId = msg->getU16();
        const uint16_t total = msg->getU16();
        const uint16_t current = msg->getU16();
        addKill(raceId, current, total);
    }

    std::vector<NumberMap> deliveries;
    const uint8_t deliveryCount = msg->getU8();
    for (uint8_t i = 0; i < deliveryCount; ++i) {
        const uint8_t slotIndex = msg->getU8();
        const uint16_t itemId = msg->getU16();
        skip(msg, 2);
        const uint32_t total = msg->getU32();
        const uint32_t current = msg->getU32();
        const uint8_t claimed = msg->getU8();
        // A claimed delivery has state 1 whatever its amounts; an unclaimed one follows the same
        // rule as a kill task, so a total of 0 gives state 0.
        deliveries.push_back({{"slotIndex", slotIndex},
                              {"itemId", itemId},
                              {"current", current},
                              {"total", total},
                              {"claimed", claimed},
                              {"state", claimed != 0 || (total != 0 && current >= total) ? 1 : 0}});
    }

    // These closing fields are read even when both lists are empty, and in exactly this order.
    const uint8_t difficulty = msg->getU8();
    const uint32_t maxExperience = msg->getU32();
    const uint32_t maxDeliveryExperience = msg->getU32();
    const uint8_t completedKills = msg->getU8();
    const uint8_t completedDeliveries = msg->getU8();
    const uint8_t progressFinished = msg->getU8();
    const uint8_t unlockedDifficulty = msg->getU8();
    const uint32_t endTime = msg->getU32();
    const uint8_t extraSlot = msg->getU8();
    const uint32_t pointsEarned = msg->getU32();
    const uint32_t soulsealsEarned = msg->getU32();

    // True when the message holds any task or progress; it only decides whether the summary's
    // difficulty is shown or left at 0.
    const bool anything =
        headerTotal != 0 || headerCurrent != 0 || killCount != 0 || deliveryCount != 0 || progressFinished != 0;
    const auto player = getParsingLocalPlayer();
    NumberMap summary;
    // 0 lies outside the 1 to 4 of clampDifficulty, so the window can tell an empty week from the
    // lowest difficulty.
    summary["difficulty"] = anything ? taskboard::clampDifficulty(difficulty) : 0;
    summary["currentPlayerLevel"] = levelOf(player.get());
    summary["remainingDays"] = taskboard::remainingDays(endTime, static_cast<uint32_t>(taskboard::now()));
    summary["totalTaskSlots"] = extraSlot != 0 ? 9 : 6;
    summary["maxExperience"] = maxExperience;
    summary["maxDeliveryExperience"] = maxDeliveryExperience;
    summary["completedKillTasks"] = completedKills;
    summary["completedDeliveryTasks"] = completedDeliveries;
    summary["pointsEarned"] = pointsEarned;
    summary["soulsealsEarned"] = soulsealsEarned;
    summary["extraSlot"] = extraSlot != 0 ? 1 : 0;
    // Clamped whether or not there are tasks, so unlike difficulty it is at least 1.
    summary["unlockedDifficulty"] = taskboard::clampDifficulty(unlockedDifficulty);
    summary["weeklyProgressFinished"] = progressFinished;

    raise("onWeeklyTaskData", summary, kills, deliveries);
}

// Each offer fills the same set of text keys whatever its type, with "0" or an empty text where
// the type has no such value, so the script can read a key without testing for it.
void ProtocolGame::parseTaskHuntingShopData(const InputMessagePtr& msg)
{
    const auto text = [](uint64_t v) { return std::to_string(v); };
    std::vector<TextMap> offers;
    const uint8_t count = msg->getU8();
    for (uint8_t i = 0; i < count; ++i) {
        const uint8_t type = msg->getU8();
        TextMap offer;
        // The id is the offer's place in this message, not a number sent by the server.
        offer["id"] = text(i);
        offer["offerType"] = text(type);
        offer["maxPurchases"] = "0";
        // Type 4 has a layout of its own without title or description, so the type must be known
        // before anything else of the offer is read.
        if (type == 4) {
            const uint16_t x = msg->getU16();
            const uint32_t v = msg->getU32();
            const uint8_t state = msg->getU8();
            offer["title"] = "";
            offer["description"] = "";
            offer["price"] = text(v);
            // A price of 0 also counts as bought for this type; the other types look at the state
            // alone.
            offer["bought"] = state == 4 || v == 0 ? "1" : "0";
            offer["lookType"] = "0";
            offer["lookAddons"] = "0";
            offer["itemId"] = "0";
            // The count sent is one ahead: 3 gives 2 purchases and 1 gives 0. The test for 0 keeps
            // the unsigned subtraction from wrapping.
            offer["currentPurchases"] = text(x != 0 ? x - 1u : 0u);
            offer["nextCost"] = text(v);
        } else {
            offer["title"] = msg->getString();
            offer["description"] = msg->getString();
            // One field with two uses: types 1 and 2 put it in lookType, the rest in itemId.
            const uint32_t g = msg->getU32();
            uint8_t h = 0;
            // Only types 2 and 3 have something between g and the price: one byte kept as the
            // addons, or four bytes dropped.
            if (type == 2)
                h = msg->getU8();
            else if (type == 3)
                skip(msg, 4);
            const uint32_t price = msg->getU32();
            const uint8_t state = msg->getU8();
            const bool outfit = type == 1 || type == 2;
            offer["price"] = text(price);
            offer["bought"] = state == 4 ? "1" : "0";
            offer["lookType"] = text(outfit ? g : 0);
            offer["lookAddons"] = text(type == 2 ? h : 0);
            offer["itemId"] = text(outfit ? 0 : g);
            offer["currentPurchases"] = "0";
            offer["nextCost"] = "0";
        }
        offers.push_back(std::move(offer));
    }
    raise("onTaskHuntingShopData", offers);
}

// Nothing is kept, but each entry must be walked by its kind because entries differ in length and
// carry no size; a wrong step would misread all that follows in the message.
void ProtocolGame::skipEntryList(const InputMessagePtr& msg)
{
    const uint16_t count = msg->getU16();
    for (uint16_t i = 0; i < count; ++i) {
        skip(msg, 5);
        const uint8_t kind = msg->getU8();
        switch (kind) {
            case 0: {
                const std::string s = msg->getString();
                const uint8_t w = msg->getU8();
                skip(msg, 1);
                // An empty text ends the entry here; otherwise 12 bytes follow, or 20 when w is
                // not 0.
                if (!s.empty()) {
                    skip(msg, 12);
                    if (w != 0)
                        skip(msg, 8);
                }
                break;
            }
            case 2: {
                msg->getString();
                skip(msg, 4);
                if (msg->getU8() != 0)
                    skip(msg, 2);
                break;
            }
            case 3: {
                msg->getString();
                skip(msg, 4);
                // Kept in a variable because it governs two places: the two bytes right after it
                // and one more at the very end of the entry.
                const uint8_t x = msg->getU8();
                if (x != 0)
                    skip(msg, 2);
                skip(msg, 4);
                msg->getString();
                skip(msg, 9);
                if (msg->getU8() != 0)
                    skip(msg, 2);
                if (x != 0)
                    skip(msg, 1);
                break;
            }
            case 4: {
                msg->getString();
                skip(msg, 4);
                // The flag byte is read while the argument is worked out, so it is already
                // consumed when the 7 or 4 bytes are skipped.
                skip(msg, msg->getU8() != 0 ? 7 : 4);
                break;
            }
            // Other kinds, 1 among them, have nothing after the kind byte.
            default:
                break;
        }
    }
}
