// Client messages of the quest tracker, prey, forge and imbuing windows.
#include <algorithm>

#include "core/logger.h"
#include "game/session/game.h"
#include "game/session/protocolgame.h"
#include "game/session/protocolgame_helpers.h"

namespace {

using gamemessage::newMessage;

constexpr uint8_t TrackerQuestLogOpcode = 0xD0;
constexpr uint8_t PreyActionOpcode = 0xEB;
constexpr uint8_t ForgeRequestOpcode = 0xBF;
constexpr uint8_t ApplyImbuementOpcode = 0xD5;

constexpr uint16_t FirstTrackerFlagsVersion = 1410;
constexpr uint16_t FirstImbuementWithoutProtectionVersion = 1510;
constexpr size_t MaxByteCountedEntries = 255;

} // namespace

void ProtocolGame::sendRequestTrackerQuestLog(const std::vector<uint16_t>& missionIds, bool first, bool second,
                                              uint8_t third)
{
    // The count travels in one byte, so no more than 255 ids go out. Given 300 ids, the first 255
    // are sent and the rest dropped; without the limit the cast below would write 44 (300 - 256)
    // while 300 ids followed.
    const size_t count = std::min(missionIds.size(), MaxByteCountedEntries);
    if (count < missionIds.size())
        g_logger.warning("sendRequestTrackerQuestLog: {} mission ids given, only the first {} are sent",
                         missionIds.size(), count);
    auto msg = newMessage(TrackerQuestLogOpcode);
    msg->addU8(static_cast<uint8_t>(count));
    for (size_t i = 0; i < count; ++i)
        msg->addU16(missionIds[i]);
    // Older client versions end the message after the ids, and the three arguments are then
    // ignored.
    if (g_game.getClientVersion() >= FirstTrackerFlagsVersion) {
        msg->addU8(first ? 1 : 0);
        msg->addU8(second ? 1 : 0);
        msg->addU8(third);
    }
    send(msg);
}

void ProtocolGame::sendPreyAction(uint8_t slot, uint8_t actionType, uint16_t value)
{
    auto msg = newMessage(PreyActionOpcode);
    msg->addU8(slot);
    msg->addU8(actionType);
    // The action type fixes the width of the value: types 2 and 5 carry its low byte, type 4 both
    // bytes, and the others leave it out. For 2 and 5 the caller must keep the value within 255.
    if (actionType == 2 || actionType == 5)
        msg->addU8(static_cast<uint8_t>(value));
    else if (actionType == 4)
        msg->addU16(value);
    send(msg);
}

void ProtocolGame::sendForgeRequest(uint8_t action, bool convergence, uint16_t firstItemId, uint8_t tier,
                                    uint16_t secondItemId, bool improveChance, bool tierLossProtection)
{
    auto msg = newMessage(ForgeRequestOpcode);
    msg->addU8(action);
    // Both of these actions share one layout; for other actions the message ends at the action
    // byte and the remaining arguments have no effect.
    if (action == 0 || action == 1) {
        msg->addU8(convergence ? 1 : 0);
        msg->addU16(firstItemId);
        msg->addU8(tier);
        msg->addU16(secondItemId);
        msg->addU8(improveChance ? 1 : 0);
        msg->addU8(tierLossProtection ? 1 : 0);
    }
    send(msg);
}

void ProtocolGame::sendApplyImbuement(uint8_t slot, uint32_t imbuementId, bool protection)
{
    auto msg = newMessage(ApplyImbuementOpcode);
    msg->addU8(slot);
    msg->addU32(imbuementId);
    // The protection byte exists only below version 1510; from there on the argument is dropped.
    if (g_game.getClientVersion() < FirstImbuementWithoutProtectionVersion)
        msg->addU8(protection ? 1 : 0);
    send(msg);
}
