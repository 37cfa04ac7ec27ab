// Client messages of the bestiary and bosstiary, the cyclopedia, highscores,
// inspection, daily rewards, the wheel's gems and weapon proficiency.
#include <algorithm>

#include "core/logger.h"
#include "game/session/game.h"
#include "game/session/protocolgame.h"
#include "game/session/protocolgame_helpers.h"

namespace {

using gamemessage::newMessage;

constexpr uint8_t BestiaryOverviewOpcode = 0xE2;
constexpr uint8_t BuyCharmRuneOpcode = 0xE4;
constexpr uint8_t StatusTrackerBestiaryOpcode = 0x2A;
constexpr uint8_t BossSlotActionOpcode = 0xB0;
constexpr uint8_t CharacterInfoOpcode = 0xE5;
constexpr uint8_t HouseAuctionOpcode = 0xAD;
constexpr uint8_t HighscoreOpcode = 0xB1;
constexpr uint8_t InspectionObjectOpcode = 0xCD;
constexpr uint8_t InspectCharacterOpcode = 0xCE;
constexpr uint8_t RewardDailyOpcode = 0xDA;
constexpr uint8_t WheelGemOpcode = 0xE7;
constexpr uint8_t WeaponProficiencyOpcode = 0xB3;
constexpr uint8_t WeaponProficiencyApplyAction = 3;
// Largest number a one-byte count can hold. Both writers that use it cap their entries first, so
// the count and the entries agree.
constexpr size_t MaxByteCountedEntries = 255;

} // namespace

// The search flag selects one of two bodies: a counted list of race ids, or the category name. The
// argument for the other body is ignored.
void ProtocolGame::sendRequestBestiaryOverview(const std::string& categoryName, bool search,
                                               const std::vector<uint16_t>& raceIds)
{
    auto msg = newMessage(BestiaryOverviewOpcode);
    msg->addU8(search ? 1 : 0);
    if (search) {
        msg->addU16(static_cast<uint16_t>(raceIds.size()));
        for (const uint16_t id : raceIds)
            msg->addU16(id);
    } else {
        msg->addString(categoryName);
    }
    send(msg);
}

void ProtocolGame::sendBuyCharmRune(uint8_t runeId, uint8_t action, uint16_t raceId)
{
    auto msg = newMessage(BuyCharmRuneOpcode);
    msg->addU8(runeId);
    msg->addU8(action);
    msg->addU16(raceId);
    send(msg);
}

void ProtocolGame::sendStatusTrackerBestiary(uint16_t raceId, bool tracked)
{
    auto msg = newMessage(StatusTrackerBestiaryOpcode);
    msg->addU16(raceId);
    msg->addU8(tracked ? 1 : 0);
    send(msg);
}

// Here the race id takes 32 bits, while the bestiary and charm messages write it in 16.
void ProtocolGame::sendRequestBossSlotAction(uint8_t action, uint32_t raceId)
{
    auto msg = newMessage(BossSlotActionOpcode);
    msg->addU8(action);
    msg->addU32(raceId);
    send(msg);
}

void ProtocolGame::sendRequestCharacterInfo(uint32_t playerId, uint8_t type, uint16_t entriesPerPage, uint16_t page)
{
    auto msg = newMessage(CharacterInfoOpcode);
    msg->addU32(playerId);
    msg->addU8(type);
    // Only types 3 and 4 are paged. For others the two paging arguments are ignored and the body
    // ends after the type.
    if (type == 3 || type == 4) {
        msg->addU16(entriesPerPage);
        msg->addU16(page);
    }
    send(msg);
}

// One signature serves all auction actions, and type decides which arguments are written: type 0
// only the text, type 3 all four, types 4 to 7 only the house id. The remaining arguments are
// ignored.
void ProtocolGame::sendCyclopediaHouseAuction(uint8_t type, uint32_t houseId, uint32_t value, uint64_t amount,
                                              const std::string& text)
{
    auto msg = newMessage(HouseAuctionOpcode);
    msg->addU8(type);
    switch (type) {
    case 0:
        msg->addString(text);
        break;
    case 1:
        msg->addU32(houseId);
        msg->addU64(amount);
        break;
    case 2:
        msg->addU32(houseId);
        msg->addU32(value);
        break;
    case 3:
        msg->addU32(houseId);
        msg->addU32(value);
        msg->addString(text);
        msg->addU64(amount);
        break;
    case 4:
    case 5:
    case 6:
    case 7:
        msg->addU32(houseId);
        break;
    // An unlisted type is still sent, as the type byte alone.
    default:
        break;
    }
    send(msg);
}

void ProtocolGame::sendRequestHighscore(uint8_t action, uint8_t category, uint32_t vocation, const std::string& world,
                                        uint8_t worldType, uint8_t worldFilter, uint16_t page, uint8_t entriesPerPage)
{
    auto msg = newMessage(HighscoreOpcode);
    msg->addU8(action);
    msg->addU8(category);
    msg->addU32(vocation);
    msg->addString(world);
    msg->addU8(worldType);
    msg->addU8(worldFilter);
    msg->addU16(page);
    msg->addU8(entriesPerPage);
    send(msg);
}

// Shares its opcode with sendInspectionObject. Here the leading byte is fixed at 0 and a position
// follows, while the other writer puts the caller's type before an id and a count.
void ProtocolGame::sendInspectionNormalObject(const Position& position)
{
    auto msg = newMessage(InspectionObjectOpcode);
    msg->addU8(0);
    addPosition(*msg, position);
    send(msg);
}

void ProtocolGame::sendInspectionObject(uint8_t type, uint16_t id, uint8_t count)
{
    auto msg = newMessage(InspectionObjectOpcode);
    msg->addU8(type);
    msg->addU16(id);
    msg->addU8(count);
    send(msg);
}

// The state goes out before the creature id, the reverse of the parameter order.
void ProtocolGame::sendInspectCharacter(uint32_t creatureId, uint8_t state)
{
    auto msg = newMessage(InspectCharacterOpcode);
    msg->addU8(state);
    msg->addU32(creatureId);
    send(msg);
}

void ProtocolGame::sendRequestGetRewardDaily(uint8_t bonusShrine, const std::map<uint16_t, uint8_t>& items)
{
    // One count byte: entries past the 255th are left out, so the count always
    // matches what follows.
    const size_t count = std::min(items.size(), MaxByteCountedEntries);
    // The map is ordered by item id, so with 300 items the 255 lowest ids are sent and the other
    // 45 are only reported in this warning.
    if (count < items.size())
        g_logger.warning("requestGetRewardDaily: {} items given, only the first {} are sent", items.size(), count);
    auto msg = newMessage(RewardDailyOpcode);
    msg->addU8(bonusShrine);
    msg->addU8(static_cast<uint8_t>(count));
    size_t written = 0;
    for (const auto& [itemId, itemCount] : items) {
        // The post-increment compares the number of entries already written. With a count of 255
        // the loop stops on reaching the 256th entry; with fewer items it simply runs to the end.
        if (written++ == count)
            break;
        msg->addU16(itemId);
        msg->addU8(itemCount);
    }
    send(msg);
}

void ProtocolGame::sendWheelGemAction(uint8_t actionType, uint16_t param, uint8_t pos)
{
    auto msg = newMessage(WheelGemOpcode);
    msg->addU8(actionType);
    // The width of param depends on the action: two bytes for 0, 2 and 3, one byte for the others,
    // which keep only its low 8 bits.
    if (actionType == 0 || actionType == 2 || actionType == 3)
        msg->addU16(param);
    else
        msg->addU8(static_cast<uint8_t>(param));
    // Only action 4 carries a position, giving a body of three bytes: action, param, pos. For
    // other actions pos is ignored.
    if (actionType == 4)
        msg->addU8(pos);
    send(msg);
}

void ProtocolGame::sendWeaponProficiencyAction(uint8_t action, uint16_t itemId)
{
    auto msg = newMessage(WeaponProficiencyOpcode);
    msg->addU8(action);
    // Only actions 0 and 2 name an item; other actions send one byte and ignore itemId. Action 3
    // has a longer body and its own writer, sendWeaponProficiencyApply.
    if (action == 0 || action == 2)
        msg->addU16(itemId);
    send(msg);
}

void ProtocolGame::sendWeaponProficiencyApply(uint16_t itemId, const std::vector<uint8_t>& first,
                                              const std::vector<uint8_t>& second)
{
    // Elements are paired by index, so the surplus of the longer list is ignored: sizes 5 and 3
    // give 3 pairs, without a warning. The warning concerns the byte limit only: sizes 300 and 260
    // give 260 pairs, of which 255 are sent.
    const size_t pairs = std::min(first.size(), second.size());
    const size_t count = std::min(pairs, MaxByteCountedEntries);
    if (count < pairs)
        g_logger.warning("sendWeaponProficiencyApply: {} pairs given, only the first {} are sent", pairs, count);
    auto msg = newMessage(WeaponProficiencyOpcode);
    msg->addU8(WeaponProficiencyApplyAction);
    msg->addU16(itemId);
    msg->addU8(static_cast<uint8_t>(count));
    // The two lists are interleaved, one element of each per pair, not written one after the
    // other. The count is the smaller size at most, so both indexes stay in range.
    for (size_t i = 0; i < count; ++i) {
        msg->addU8(first[i]);
        msg->addU8(second[i]);
    }
    send(msg);
}
