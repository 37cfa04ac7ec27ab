// The client messages of the session's actions and the writers other actions share.
#include <algorithm>

#include "core/logger.h"
#include "game/session/game.h"
#include "game/session/protocolgame.h"
#include "game/session/protocolgame_helpers.h"

namespace {

using gamemessage::newMessage;

constexpr uint8_t LogoutOpcode = 0x14;
constexpr uint8_t AutoWalkOpcode = 0x64;
constexpr uint8_t MoveOpcode = 0x78;
// Shared by both equip writers. After the item id one writes a tier byte, the other a count whose
// width depends on FeatureDoubleCounts.
constexpr uint8_t EquipOpcode = 0x77;
constexpr uint8_t UseItemOpcode = 0x82;
constexpr uint8_t UseItemWithOpcode = 0x83;
constexpr uint8_t UseOnCreatureOpcode = 0x84;
constexpr uint8_t LookOpcode = 0x8C;
constexpr uint8_t LookInBattleListOpcode = 0x8D;
constexpr uint8_t TalkOpcode = 0x96;
constexpr uint8_t FightModesOpcode = 0xA0;
constexpr uint8_t AttackOpcode = 0xA1;
constexpr uint8_t FollowOpcode = 0xA2;
constexpr uint8_t ImbuementWindowOpcode = 0xB2;
constexpr uint8_t ExivaOptionsOpcode = 0xCA;
constexpr uint8_t EditVipOpcode = 0xDE;
constexpr uint8_t TaskBoardOpcode = 0x5F;
constexpr uint8_t WheelOpcode = 0x62;

constexpr size_t FeatureAttackSequence = 32;
// Looked at only while FeatureNoFightMode is off; with that feature on, the pvp byte is written
// regardless.
constexpr size_t FeaturePvpMode = 50;
constexpr size_t FeatureVipGroups = 96;
constexpr size_t FeatureDoubleCounts = 104;
constexpr size_t FeatureNoFightMode = 136;

// Measured with std::string::size, so it limits bytes, not visible characters.
constexpr size_t MaxTalkLength = 255;
constexpr size_t WheelSlots = 36;
// Marks a colour without a gem. It is never written itself; a 0 flag takes its place. Id 0 counts
// as a real gem.
constexpr uint16_t NoGem = 0xFFFF;

// Writes two bytes with the feature and one without. The narrow form keeps only the low byte, so
// 100 survives but 300 becomes 44; callers need counts up to 255 there.
void addCount(OutputMessage& msg, uint16_t count)
{
    if (g_game.getFeature(FeatureDoubleCounts))
        msg.addU16(count);
    else
        msg.addU8(static_cast<uint8_t>(count));
}

// The 16-bit count comes first, so an empty list still takes two bytes.
void addStrings(OutputMessage& msg, const std::vector<std::string>& texts)
{
    msg.addU16(static_cast<uint16_t>(texts.size()));
    for (const auto& text : texts)
        msg.addString(text);
}

} // namespace

void ProtocolGame::sendLogout()
{
    send(newMessage(LogoutOpcode));
}

// For messages that consist of an opcode alone; the caller chooses the opcode.
void ProtocolGame::sendSimple(uint8_t opcode)
{
    send(newMessage(opcode));
}

// Writes the number of steps, then one byte per step in walking order. The count is a single byte,
// so a path may hold at most 255 steps. Direction codes go out as given, without translation.
void ProtocolGame::sendAutoWalk(const std::vector<uint8_t>& directions)
{
    auto msg = newMessage(AutoWalkOpcode);
    msg->addU8(static_cast<uint8_t>(directions.size()));
    for (const uint8_t code : directions)
        msg->addU8(code);
    send(msg);
}

// Uses the common layout of sendThingAction, so a change there also changes look messages.
void ProtocolGame::sendLook(const Position& position, uint16_t thingId, uint8_t stackPos)
{
    sendThingAction(LookOpcode, position, thingId, stackPos);
}

void ProtocolGame::sendLookInBattleList(uint32_t creatureId)
{
    auto msg = newMessage(LookInBattleListOpcode);
    msg->addU32(creatureId);
    send(msg);
}

// The source triple (position, thing id, stack position) comes first, then the target position.
// The count stands last, and its width is left to addCount.
void ProtocolGame::sendMove(const Position& from, uint16_t thingId, uint8_t stackPos, const Position& to, uint16_t count)
{
    auto msg = newMessage(MoveOpcode);
    addPosition(*msg, from);
    msg->addU16(thingId);
    msg->addU8(stackPos);
    addPosition(*msg, to);
    addCount(*msg, count);
    send(msg);
}

// Common writer for actions on one thing on the map or in a container: position, id and stack
// position, under the opcode the caller passes.
void ProtocolGame::sendThingAction(uint8_t opcode, const Position& position, uint16_t thingId, uint8_t stackPos)
{
    auto msg = newMessage(opcode);
    addPosition(*msg, position);
    msg->addU16(thingId);
    msg->addU8(stackPos);
    send(msg);
}

void ProtocolGame::sendUseItem(const Position& position, uint16_t itemId, uint8_t stackPos, uint8_t index)
{
    auto msg = newMessage(UseItemOpcode);
    addPosition(*msg, position);
    msg->addU16(itemId);
    msg->addU8(stackPos);
    msg->addU8(index);
    send(msg);
}

// Two triples of position, id and stack position, source first. Both have the same shape, so
// swapped arguments would still give a well-formed message.
void ProtocolGame::sendUseItemWith(const Position& from, uint16_t itemId, uint8_t stackPos, const Position& to,
                                   uint16_t targetId, uint8_t targetStackPos)
{
    auto msg = newMessage(UseItemWithOpcode);
    addPosition(*msg, from);
    msg->addU16(itemId);
    msg->addU8(stackPos);
    addPosition(*msg, to);
    msg->addU16(targetId);
    msg->addU8(targetStackPos);
    send(msg);
}

// Starts like sendUseItemWith, but a 32-bit creature id stands where the target triple would be.
void ProtocolGame::sendUseOnCreature(const Position& position, uint16_t itemId, uint8_t stackPos, uint32_t creatureId)
{
    auto msg = newMessage(UseOnCreatureOpcode);
    addPosition(*msg, position);
    msg->addU16(itemId);
    msg->addU8(stackPos);
    msg->addU32(creatureId);
    send(msg);
}

void ProtocolGame::sendContainerAction(uint8_t opcode, uint8_t containerId)
{
    auto msg = newMessage(opcode);
    msg->addU8(containerId);
    send(msg);
}

// The sequence is written only with FeatureAttackSequence; otherwise the argument is ignored and
// the body is the creature id alone. sendFollow tests the same feature, so the two layouts change
// together.
void ProtocolGame::sendAttack(uint32_t creatureId, uint32_t sequence)
{
    auto msg = newMessage(AttackOpcode);
    msg->addU32(creatureId);
    if (g_game.getFeature(FeatureAttackSequence))
        msg->addU32(sequence);
    send(msg);
}

void ProtocolGame::sendFollow(uint32_t creatureId, uint32_t sequence)
{
    auto msg = newMessage(FollowOpcode);
    msg->addU32(creatureId);
    if (g_game.getFeature(FeatureAttackSequence))
        msg->addU32(sequence);
    send(msg);
}

// Builds mode, then an optional addressee, then the text. An empty text is dropped silently and an
// overlong one with a log entry, both before a message is created.
void ProtocolGame::sendTalk(uint8_t mode, uint16_t channelId, const std::string& receiver, const std::string& message)
{
    if (message.empty())
        return;
    // 255 bytes still pass; 256 are refused as a whole, not shortened.
    if (message.size() > MaxTalkLength) {
        g_logger.traceError("message too large");
        return;
    }
    auto msg = newMessage(TalkOpcode);
    // Only the written byte is translated. The switch below tests the untranslated mode, so its
    // case labels are client values, not server ones.
    msg->addU8(translateMessageModeToServer(mode));
    switch (mode) {
    // These modes name a receiver and the next group names a channel. Other modes write neither,
    // and the unused argument is ignored.
    case 5:
    case 15:
    case 48:
        msg->addString(receiver);
        break;
    case 6:
    case 7:
    case 8:
    case 13:
        msg->addU16(channelId);
        break;
    default:
        break;
    }
    msg->addString(message);
    send(msg);
}

void ProtocolGame::sendChangeFightModes(uint8_t fight, uint8_t chase, bool safeFight, uint8_t pvp)
{
    auto msg = newMessage(FightModesOpcode);
    // With this feature the fight value is left out and pvp always written: chase, safe, pvp.
    // Without it the body is fight, chase, safe, and pvp only when its own feature is on.
    if (g_game.getFeature(FeatureNoFightMode)) {
        msg->addU8(chase);
        msg->addU8(safeFight ? 1 : 0);
        msg->addU8(pvp);
    } else {
        msg->addU8(fight);
        msg->addU8(chase);
        msg->addU8(safeFight ? 1 : 0);
        if (g_game.getFeature(FeaturePvpMode))
            msg->addU8(pvp);
    }
    send(msg);
}

void ProtocolGame::sendEditVip(uint32_t id, const std::string& description, uint32_t iconId, bool notify,
                               const std::vector<uint8_t>& groupIds)
{
    auto msg = newMessage(EditVipOpcode);
    msg->addU32(id);
    msg->addString(description);
    msg->addU32(iconId);
    msg->addU8(notify ? 1 : 0);
    // Without the feature the group list is left out entirely, including its count byte.
    if (g_game.getFeature(FeatureVipGroups)) {
        msg->addU8(static_cast<uint8_t>(groupIds.size()));
        for (const uint8_t group : groupIds)
            msg->addU8(group);
    }
    send(msg);
}

void ProtocolGame::sendEquipItemWithTier(uint16_t itemId, uint8_t tier)
{
    auto msg = newMessage(EquipOpcode);
    msg->addU16(itemId);
    msg->addU8(tier);
    send(msg);
}

void ProtocolGame::sendEquipItemWithCountOrSubType(uint16_t itemId, uint16_t count)
{
    auto msg = newMessage(EquipOpcode);
    msg->addU16(itemId);
    addCount(*msg, count);
    send(msg);
}

void ProtocolGame::sendExivaOptions(bool a, bool b, bool c, bool d, bool e, bool f, const std::vector<std::string>& l1,
                                    const std::vector<std::string>& l2, const std::vector<std::string>& l3,
                                    const std::vector<std::string>& l4)
{
    // Sends nothing and logs nothing when the game does not allow these options.
    if (!g_game.canExivaOptions())
        return;
    auto msg = newMessage(ExivaOptionsOpcode);
    // The braced list fixes the order of the six flag bytes. Each of the four lists after them has
    // its own count, so empty lists add 8 bytes.
    for (const bool flag : {a, b, c, d, e, f})
        msg->addU8(flag ? 1 : 0);
    addStrings(*msg, l1);
    addStrings(*msg, l2);
    addStrings(*msg, l3);
    addStrings(*msg, l4);
    send(msg);
}

void ProtocolGame::sendImbuementWindowAction(uint8_t type, const Position& position, uint16_t itemId, uint8_t stackPos)
{
    auto msg = newMessage(ImbuementWindowOpcode);
    msg->addU8(type);
    // Only type 1 refers to an item; for other types the last three arguments are ignored and the
    // body is one byte.
    if (type == 1) {
        addPosition(*msg, position);
        msg->addU16(itemId);
        msg->addU8(stackPos);
    }
    send(msg);
}

void ProtocolGame::sendTaskBoardAction(uint8_t option, uint32_t value, uint32_t secondValue)
{
    // The range is checked before the message exists. Options up to 16 without a case below, such
    // as 0 or 10, are valid and send the option byte alone.
    if (option > 16) {
        g_logger.error("Unknown task board action option {}", option);
        return;
    }
    // One-byte fields are capped, so 300 is sent as 255. The 16-bit fields below are cast instead
    // and keep the low 16 bits.
    const auto byte = [](uint32_t v) { return static_cast<uint8_t>(std::min<uint32_t>(v, 255)); };
    auto msg = newMessage(TaskBoardOpcode);
    msg->addU8(option);
    switch (option) {
    case 2:
    case 5:
    case 7:
    case 8:
    case 9:
        msg->addU8(byte(value));
        break;
    case 11:
        msg->addU8(byte(value));
        msg->addU8(byte(secondValue));
        break;
    case 12:
    case 13:
    case 14:
        msg->addU16(static_cast<uint16_t>(value));
        break;
    case 15:
    case 16:
        msg->addU16(static_cast<uint16_t>(value));
        msg->addU16(static_cast<uint16_t>(secondValue));
        break;
    default:
        break;
    }
    send(msg);
}

// Body order: 36 slot values, four gem entries, one closing zero byte. The debug lines only report
// what is written.
void ProtocolGame::sendApplyWheelPoints(const std::vector<uint16_t>& slotPoints, uint16_t green, uint16_t red,
                                        uint16_t aqua, uint16_t purple)
{
    auto msg = newMessage(WheelOpcode);
    g_logger.debug("wheel: building the points message");
    for (size_t slot = 0; slot < WheelSlots; ++slot) {
        // The message always has 36 slots. With 10 values given, slots 10 to 35 are sent as 0;
        // values past the 36th are not sent.
        const uint16_t points = slot < slotPoints.size() ? slotPoints[slot] : 0;
        g_logger.debug("wheel: slot {:02d} points {}", slot, points);
        msg->addU16(points);
    }
    // The array order is the wire order, and no colour is written into the message, so reordering
    // would assign gems to the wrong colours.
    const std::pair<const char*, uint16_t> gems[] = {{"green", green}, {"red", red}, {"aqua", aqua}, {"purple", purple}};
    for (const auto& [colour, gem] : gems) {
        const bool hasGem = gem != NoGem;
        g_logger.debug("wheel: {} gem {} id {}", colour, hasGem, gem);
        // The flag tells whether an id follows: gem 7 gives a 1 and two id bytes, 0xFFFF gives a
        // single 0.
        msg->addU8(hasGem ? 1 : 0);
        if (hasGem)
            msg->addU16(gem);
    }
    msg->addU8(0);
    g_logger.debug("wheel: {} slot values, gems {} {} {} {}", slotPoints.size(), green, red, aqua, purple);
    g_logger.debug("wheel: sending");
    // The level test avoids building the hex text when debug lines are not wanted. The dump is
    // taken before send and covers getMessageSize bytes from the header buffer.
    if (g_logger.getLevel() <= Fw::LogDebug) {
        std::string hex;
        const uint8_t* body = msg->getHeaderBuffer();
        for (uint32_t i = 0; i < msg->getMessageSize(); ++i)
            hex += fmt::format("{:02X} ", body[i]);
        g_logger.debug("[WheelDebugHex] Pacote completo ({} bytes): {}", msg->getMessageSize(), hex);
    }
    send(msg);
    g_logger.debug("wheel: sent");
}
