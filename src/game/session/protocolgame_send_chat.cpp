// Client messages of chat and reports, the party, the outfit window, the VIP list,
// text windows, modal dialogs, the aware range and mounting; and the writers of
// messages with one plain field.
#include "core/logger.h"
#include "game/session/game.h"
#include "game/session/protocolgame.h"
#include "game/session/protocolgame_helpers.h"
#include "game/things/outfit.h"

namespace {

using gamemessage::newMessage;

constexpr uint8_t ShareExperienceOpcode = 0xA8;
constexpr uint8_t ChangeOutfitOpcode = 0xD3;
constexpr uint8_t EditVipGroupsOpcode = 0xDF;
constexpr uint8_t EditTextOpcode = 0x89;
constexpr uint8_t EditListOpcode = 0x8A;
constexpr uint8_t MapAwareRangeOpcode = 0x33;
constexpr uint8_t MountOpcode = 0xD4;
constexpr uint8_t BugReportOpcode = 0xE6;
constexpr uint8_t RuleViolationOpcode = 0xE7;
constexpr uint8_t DebugReportOpcode = 0xE8;
constexpr uint8_t ModalDialogAnswerOpcode = 0xF9;

constexpr size_t FeatureMounts = 12;
constexpr size_t FeatureWideLookType = 42;
constexpr size_t FeatureAddons = 44;
constexpr size_t FeatureOutfitEffects = 118;
constexpr size_t FeatureFamiliars = 123;

// Compared with the protocol version, whereas the three limits below are compared with the client
// version.
constexpr uint16_t FirstBugCategoryProtocol = 1001;
constexpr uint16_t FirstOneByteShareExperienceVersion = 910;
// Controls three separate insertions in sendChangeOutfit: a zero at the start, four zeros after
// the mount, and a zero after the familiar field.
constexpr uint16_t FirstOutfitPaddingVersion = 1281;
constexpr uint16_t FirstMountFlagVersion = 1334;

} // namespace

// Simplest of the one-field writers; sendMountStatus builds on it. The caller must know that the
// opcode's body really is one byte.
void ProtocolGame::sendU8(uint8_t opcode, uint8_t value)
{
    auto msg = newMessage(opcode);
    msg->addU8(value);
    send(msg);
}

void ProtocolGame::sendU16(uint8_t opcode, uint16_t value)
{
    auto msg = newMessage(opcode);
    msg->addU16(value);
    send(msg);
}

void ProtocolGame::sendU32(uint8_t opcode, uint32_t value)
{
    auto msg = newMessage(opcode);
    msg->addU32(value);
    send(msg);
}

void ProtocolGame::sendString(uint8_t opcode, const std::string& text)
{
    auto msg = newMessage(opcode);
    msg->addString(text);
    send(msg);
}

// The position layout comes from addPosition, which the look, move and use messages share.
void ProtocolGame::sendPosition(uint8_t opcode, const Position& position)
{
    auto msg = newMessage(opcode);
    addPosition(*msg, position);
    send(msg);
}

void ProtocolGame::sendBugReport(const std::string& comment)
{
    auto msg = newMessage(BugReportOpcode);
    // From protocol 1001 on, a fixed byte 3 precedes the comment. Older protocols start with the
    // comment itself, so the byte must not be written there.
    if (g_game.getProtocolVersion() >= FirstBugCategoryProtocol)
        msg->addU8(3);
    msg->addString(comment);
    send(msg);
}

// No field is optional here: empty strings and a zero statementId are still written, which keeps
// the later fields in their places.
void ProtocolGame::sendRuleViolation(const std::string& target, uint8_t reason, uint8_t action,
                                     const std::string& comment, const std::string& statement, uint16_t statementId,
                                     bool ipBanishment)
{
    auto msg = newMessage(RuleViolationOpcode);
    msg->addString(target);
    msg->addU8(reason);
    msg->addU8(action);
    msg->addString(comment);
    msg->addString(statement);
    msg->addU16(statementId);
    msg->addU8(ipBanishment ? 1 : 0);
    send(msg);
}

// Writes four strings in parameter order; an empty one still takes its place.
void ProtocolGame::sendDebugReport(const std::string& a, const std::string& b, const std::string& c,
                                   const std::string& d)
{
    auto msg = newMessage(DebugReportOpcode);
    msg->addString(a);
    msg->addString(b);
    msg->addString(c);
    msg->addString(d);
    send(msg);
}

void ProtocolGame::sendShareExperience(bool active)
{
    auto msg = newMessage(ShareExperienceOpcode);
    msg->addU8(active ? 1 : 0);
    // Clients below 910 send a second byte, always 0; at 910 the flag stands alone.
    if (g_game.getClientVersion() < FirstOneByteShareExperienceVersion)
        msg->addU8(0);
    send(msg);
}

// The layout depends on both client version and features, and the order of the blocks is the wire
// order. For version 1334 with wide looks, addons, mounts and familiars but no outfit effects, the
// body is 18 bytes: 1 zero, 2 look, 4 colours, 1 addons, 2 mount, 4 zeros, 1 flag, 2 familiar, 1
// zero.
void ProtocolGame::sendChangeOutfit(const Outfit& outfit)
{
    const uint16_t version = g_game.getClientVersion();
    auto msg = newMessage(ChangeOutfitOpcode);
    if (version >= FirstOutfitPaddingVersion)
        msg->addU8(0);
    // Without the wide form only the low byte of the id is sent, so ids must stay below 256.
    if (g_game.getFeature(FeatureWideLookType))
        msg->addU16(outfit.getId());
    else
        msg->addU8(static_cast<uint8_t>(outfit.getId()));
    msg->addU8(outfit.getHead());
    msg->addU8(outfit.getBody());
    msg->addU8(outfit.getLegs());
    msg->addU8(outfit.getFeet());
    if (g_game.getFeature(FeatureAddons))
        msg->addU8(outfit.getAddons());
    if (g_game.getFeature(FeatureMounts)) {
        msg->addU16(outfit.getMount());
        // These four zeros belong to the mount block: without FeatureMounts neither the mount id
        // nor they are written, whatever the version.
        if (version >= FirstOutfitPaddingVersion) {
            for (int i = 0; i < 4; ++i)
                msg->addU8(0);
        }
    }
    // Depends on the version alone, so the flag is sent even when FeatureMounts is off and no
    // mount id was written.
    if (version >= FirstMountFlagVersion)
        msg->addU8(outfit.getMount() != 0 ? 1 : 0);
    if (g_game.getFeature(FeatureFamiliars))
        msg->addU16(outfit.getFamiliar());
    if (version >= FirstOutfitPaddingVersion)
        msg->addU8(0);
    // The effects block comes after the closing zero above. The shader is sent by name, the other
    // three as 16-bit ids.
    if (g_game.getFeature(FeatureOutfitEffects)) {
        msg->addU16(outfit.getWings());
        msg->addU16(outfit.getAura());
        msg->addU16(outfit.getEffect());
        msg->addString(outfit.getShader());
    }
    send(msg);
}

// The action selects the body: 1 sends a name, 2 a group id and a name, 3 a group id.
void ProtocolGame::sendEditVipGroups(uint8_t action, uint8_t groupId, const std::string& name)
{
    auto msg = newMessage(EditVipGroupsOpcode);
    msg->addU8(action);
    switch (action) {
    case 1:
        msg->addString(name);
        break;
    case 2:
        msg->addU8(groupId);
        msg->addString(name);
        break;
    case 3:
        msg->addU8(groupId);
        break;
    // An unknown action leaves before send, so the message already begun is dropped without a log
    // entry.
    default:
        return;
    }
    send(msg);
}

void ProtocolGame::sendEditText(uint32_t id, const std::string& text)
{
    auto msg = newMessage(EditTextOpcode);
    msg->addU32(id);
    msg->addString(text);
    send(msg);
}

// The door id is written before the window id, the reverse of the parameter order.
void ProtocolGame::sendEditList(uint32_t id, uint8_t doorId, const std::string& text)
{
    auto msg = newMessage(EditListOpcode);
    msg->addU8(doorId);
    msg->addU32(id);
    msg->addString(text);
    send(msg);
}

// The dialog id is 32 bits wide, while button and choice take one byte each.
void ProtocolGame::sendAnswerModalDialog(uint32_t dialogId, uint8_t button, uint8_t choice)
{
    auto msg = newMessage(ModalDialogAnswerOpcode);
    msg->addU32(dialogId);
    msg->addU8(button);
    msg->addU8(choice);
    send(msg);
}

// Each range is one byte, horizontal first.
void ProtocolGame::sendChangeMapAwareRange(uint8_t xRange, uint8_t yRange)
{
    auto msg = newMessage(MapAwareRangeOpcode);
    msg->addU8(xRange);
    msg->addU8(yRange);
    send(msg);
}

void ProtocolGame::sendMountStatus(bool mount)
{
    // Without mount support the request is logged as an error and nothing is sent, so callers need
    // no check of their own but get no result either.
    if (!g_game.getFeature(FeatureMounts)) {
        g_logger.error("ProtocolGame::sendMountStatus does not support the current protocol.");
        return;
    }
    sendU8(MountOpcode, mount ? 1 : 0);
}
