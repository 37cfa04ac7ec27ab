// Chat, channel and dialog messages: speech, text messages (with the numbers they
// show over the map), channels, rule violations, the VIP list, the NPC chat window,
// editable texts and lists, exiva options, modal dialogs and tutorial hints.
#include <tuple>

#include <fmt/format.h>

#include "core/logger.h"
#include "core/stdext/exception.h"
#include "game/session/game.h"
#include "game/session/npcchatdata.h"
#include "game/session/protocolgame.h"
#include "game/session/protocolgame_helpers.h"
#include "game/things/item.h"
#include "script/luacallouts.h"
#include "script/luainterface.h"
#include "script/luavaluecasts.h"
#include "script/luavaluecasts_game.h"
#include "script/luavaluecasts_records.h"

namespace {

using gamemessage::raise;
using gamemessage::feature;

// These numbers are indexes passed to feature(), whose answer decides whether an optional field is
// present in a message. A wrong index makes a parser read a field that was not sent, or miss one
// that was, and everything after it is then read from the wrong byte.
constexpr size_t FeatureChannelPlayerList = 11;
constexpr size_t FeatureVipStatus = 35;
constexpr size_t FeatureMessageStatement = 45;
constexpr size_t FeatureMessageLevel = 46;
constexpr size_t FeatureWritableDate = 51;
constexpr size_t FeatureAdditionalVipInfo = 52;
constexpr size_t FeatureVipGroups = 96;
constexpr size_t FeatureEditTextItem = 101;

// Message modes (the client's values after translation).
enum Mode : uint8_t
{
    // The switches in parseTalk and parseTextMessage compare these with the result of
    // translateMessageModeFromServer, never with the raw byte. A value in neither switch is
    // refused by parseTalk, while parseTextMessage takes it as plain text unless it is
    // InvalidMessageMode.
    ModeSay = 1, ModeWhisper = 2, ModeYell = 3, ModePrivateFrom = 4, ModePrivateTo = 5, ModeChannelManagement = 6,
    ModeChannel = 7, ModeChannelHighlight = 8, ModeSpell = 9, ModeNpcFrom = 10, ModeNpcTo = 11,
    ModeGamemasterBroadcast = 12, ModeGamemasterChannel = 13, ModeGamemasterPrivateFrom = 14,
    ModeDamageDealed = 21, ModeDamageReceived = 22, ModeHeal = 23, ModeExp = 24, ModeDamageOthers = 25,
    ModeHealOthers = 26, ModeExpOthers = 27, ModeGuild = 31, ModePartyManagement = 32, ModeParty = 33,
    ModeBarkLow = 34, ModeBarkLoud = 35, ModeMana = 41, ModeMonsterYell = 43, ModeMonsterSay = 44,
    ModeBoostedCreature = 47, ModeNpcFromStartBlock = 48, ModeMarket = 49, ModePotion = 51, ModeSpellSelf = 56,
};

using IdTextList = std::vector<std::tuple<int, std::string>>;

// textFirst selects both the order and the width of the id: a string followed by a u8 id for the
// buttons and choices of a modal dialog, or a u16 id followed by a string for the channel list. A
// count of 0 gives an empty list.
IdTextList readIdTextPairs(const InputMessagePtr& msg, bool textFirst)
{
    IdTextList list;
    const uint8_t count = msg->getU8();
    for (int i = 0; i < count; ++i) {
        if (textFirst) {
            std::string text = msg->getString();
            // The text and the id are read in separate statements because C++ does not fix the
            // order in which function arguments are evaluated, and the bytes must be taken in wire
            // order.
            const uint8_t id = msg->getU8();
            list.emplace_back(id, std::move(text));
        } else {
            const uint16_t id = msg->getU16();
            list.emplace_back(id, msg->getString());
        }
    }
    return list;
}

std::vector<std::string> readStringList(const InputMessagePtr& msg)
{
    std::vector<std::string> list;
    const uint16_t count = msg->getU16();
    for (int i = 0; i < count; ++i)
        list.push_back(msg->getString());
    return list;
}

// The two name lists of a channel, read and not passed on.
void skipChannelNames(const InputMessagePtr& msg)
{
    // Without this feature the lists are not in the message at all, so nothing may be consumed
    // here.
    if (!feature(FeatureChannelPlayerList))
        return;
    for (int list = 0; list < 2; ++list) {
        // Each list has its own u16 count. The names have to be read even though nobody uses them,
        // otherwise their bytes would be taken for whatever follows the channel message.
        const uint16_t count = msg->getU16();
        for (int i = 0; i < count; ++i)
            g_game.formatCreatureName(msg->getString());
    }
}

} // namespace

void ProtocolGame::parseNpcChatWindow(const InputMessagePtr& msg)
{
    // Any non-zero first byte means close, and nothing more is read then. Only a zero is followed
    // by the NPC ids and the buttons.
    if (msg->getU8() != 0) {
        raise("onNpcChatWindowClose");
        return;
    }
    NpcChatWindowData data;
    const uint8_t npcs = msg->getU8();
    for (int i = 0; i < npcs; ++i)
        data.npcIds.push_back(msg->getU32());
    const uint8_t buttons = msg->getU8();
    for (int i = 0; i < buttons; ++i) {
        NpcChatButton button;
        button.id = msg->getU8();
        button.text = msg->getString();
        data.buttons.push_back(std::move(button));
    }
    raise("onNpcChatWindow", data);
}

void ProtocolGame::parseEditText(const InputMessagePtr& msg)
{
    const uint16_t version = g_game.getClientVersion();
    const uint32_t id = msg->getU32();
    uint16_t itemId = 0;
    // A bare u16 id is sent only below 1010 and without the feature. In every other case a
    // complete item is encoded, so getItem has to consume all of its fields although only the id
    // is kept.
    if (version < 1010 && !feature(FeatureEditTextItem))
        itemId = msg->getU16();
    else
        itemId = getItem(msg)->getId();
    const uint16_t maxLength = msg->getU16();
    const std::string text = msg->getString();
    const std::string writer = msg->getString();
    // From 1281 one more byte sits between the writer and the date. It is dropped, but skipping
    // the read would shift the date string by one.
    if (version >= 1281)
        msg->getU8();
    // The callback receives the date argument either way; it is empty when the feature is off.
    const std::string date = feature(FeatureWritableDate) ? msg->getString() : std::string();
    raise("onEditText", id, itemId, maxLength, text, writer, date);
}

void ProtocolGame::parseEditList(const InputMessagePtr& msg)
{
    const uint8_t listType = msg->getU8();
    const uint32_t id = msg->getU32();
    const std::string text = msg->getString();
    // The callback takes the id before the list type, the reverse of the order on the wire.
    raise("onEditList", id, listType, text);
}

void ProtocolGame::parseTalk(const InputMessagePtr& msg)
{
    // The statement is not passed on. It is kept only for the test below, and its default of 0
    // means the extra byte is never read when the feature is off.
    const uint32_t statement = feature(FeatureMessageStatement) ? msg->getU32() : 0;
    const std::string name = g_game.formatCreatureName(msg->getString());
    if (statement != 0 && g_game.getClientVersion() >= 1281)
        msg->getU8();
    const uint16_t level = feature(FeatureMessageLevel) ? msg->getU16() : 0;
    const uint8_t serverMode = msg->getU8();
    const uint8_t mode = translateMessageModeFromServer(serverMode);
    uint16_t channel = 0;
    Position position;
    // The mode decides what lies between the mode byte and the text: a position, a u16 channel id,
    // a discarded u32 or nothing. A mode put in the wrong group would make getString start at the
    // wrong byte. Where a mode carries no channel or position, onTalk gets channel 0 or a default
    // Position.
    switch (mode) {
    case ModeSay:
    case ModeWhisper:
    case ModeYell:
    case ModeSpell:
    case ModeNpcTo:
    case ModeBarkLow:
    case ModeBarkLoud:
    case ModeMonsterYell:
    case ModeMonsterSay:
    case ModePotion:
    case ModeSpellSelf:
        position = getPosition(msg);
        break;
    case ModeChannelManagement:
    case ModeChannel:
    case ModeChannelHighlight:
    case ModeGamemasterChannel:
        channel = msg->getU16();
        break;
    case ModeBoostedCreature:
        msg->getU32();
        break;
    case ModePrivateFrom:
    case ModePrivateTo:
    case ModeNpcFrom:
    case ModeGamemasterBroadcast:
    case ModeGamemasterPrivateFrom:
    case ModeNpcFromStartBlock:
    case ModeMarket:
        break;
    default:
        // For an unlisted mode the layout before the text is unknown, so parsing stops here
        // instead of guessing. The exception reports the server's byte, as that is the value to
        // look up in the translation.
        throw stdext::exception("ProtocolGame::parseTalk: unknown message mode {}", serverMode);
    }
    const std::string text = msg->getString();
    raise("onTalk", name, level, mode, text, channel, position);
}

void ProtocolGame::parseChannelList(const InputMessagePtr& msg)
{
    // The channel list has the id before the name, hence textFirst is false and the ids are u16.
    raise("onChannelList", readIdTextPairs(msg, false));
}

void ProtocolGame::parseOpenChannel(const InputMessagePtr& msg)
{
    const uint16_t id = msg->getU16();
    const std::string name = msg->getString();
    // The names come last in the message and are consumed before the event is raised, so the
    // script handler runs once the message has been read to its end.
    skipChannelNames(msg);
    raise("onOpenChannel", id, name);
}

void ProtocolGame::parseOpenPrivateChannel(const InputMessagePtr& msg)
{
    raise("onOpenPrivateChannel", g_game.formatCreatureName(msg->getString()));
}

void ProtocolGame::parseRuleViolationChannel(const InputMessagePtr& msg)
{
    raise("onRuleViolationChannel", msg->getU16());
}

void ProtocolGame::parseRuleViolationRemove(const InputMessagePtr& msg)
{
    // From 1200 the message holds two u64 values instead of a name. They are consumed and no event
    // is raised.
    if (g_game.getClientVersion() >= 1200) {
        msg->getU64();
        msg->getU64();
        return;
    }
    raise("onRuleViolationRemove", msg->getString());
}

void ProtocolGame::parseRuleViolationCancel(const InputMessagePtr& msg)
{
    raise("onRuleViolationCancel", msg->getString());
}

// Same layout as parseOpenChannel, including the optional name lists; only the event raised
// differs.
void ProtocolGame::parseOpenOwnPrivateChannel(const InputMessagePtr& msg)
{
    const uint16_t id = msg->getU16();
    const std::string name = msg->getString();
    skipChannelNames(msg);
    raise("onOpenOwnPrivateChannel", id, name);
}

void ProtocolGame::parseCloseChannel(const InputMessagePtr& msg)
{
    raise("onCloseChannel", msg->getU16());
}

void ProtocolGame::parseTextMessage(const InputMessagePtr& msg)
{
    const uint8_t serverMode = msg->getU8();
    const uint8_t mode = translateMessageModeFromServer(serverMode);
    g_logger.debug("[ProtocolGame::parseTextMessage] code: {}, mode: {}", serverMode, mode);
    const auto showNumber = [](const Position& position, uint64_t value, uint8_t color) {
        g_game.addAnimatedText(std::to_string(value), color, position);
    };
    // As in parseTalk, the mode fixes which fields precede the text. Numbers for the map are added
    // here, before onTextMessage is raised with the text that ends every form of the message.
    switch (mode) {
    case ModeChannelManagement:
    case ModeGuild:
    case ModePartyManagement:
    case ModeParty:
        // These modes carry a u16 ahead of the text, which is read only to reach the text.
        msg->getU16();
        break;
    case ModeDamageDealed:
    case ModeDamageReceived:
    case ModeDamageOthers: {
        const Position position = getPosition(msg);
        // Two value and colour pairs are always sent, so all four fields are read before either
        // value is tested. With 120 and 0 a single number, 120, appears over the position; with 0
        // and 0 none does.
        const uint32_t first = msg->getU32();
        const uint8_t firstColor = msg->getU8();
        const uint32_t second = msg->getU32();
        const uint8_t secondColor = msg->getU8();
        if (first != 0)
            showNumber(position, first, firstColor);
        if (second != 0)
            showNumber(position, second, secondColor);
        break;
    }
    case ModeHeal:
    case ModeHealOthers:
    case ModeMana: {
        const Position position = getPosition(msg);
        const uint32_t value = msg->getU32();
        // Unlike the damage modes there is no test for zero, so a value of 0 is shown as well.
        showNumber(position, value, msg->getU8());
        break;
    }
    case ModeExp:
    case ModeExpOthers: {
        const Position position = getPosition(msg);
        // The value grew from four to eight bytes at 1332. Reading the wrong width would corrupt
        // both the colour and the text behind it.
        const uint64_t value = g_game.getClientVersion() >= 1332 ? msg->getU64() : msg->getU32();
        showNumber(position, value, msg->getU8());
        break;
    }
    case InvalidMessageMode:
        throw stdext::exception("ProtocolGame::parseTextMessage: unknown message mode {}", serverMode);
    // The remaining modes have nothing but the text after the mode byte.
    default:
        break;
    }
    // A console line a second on a busy screen: passed on from the message's bytes.
    raise("onTextMessage", mode, msg->getStringView());
}

void ProtocolGame::parseExivaOptions(const InputMessagePtr& msg)
{
    bool flags[6];
    for (bool& flag : flags)
        flag = msg->getU8() != 0;
    // The four lists are read into locals one by one, since reading them inside the raise call
    // would leave their order to the compiler.
    const auto first = readStringList(msg);
    const auto second = readStringList(msg);
    const auto third = readStringList(msg);
    const auto fourth = readStringList(msg);
    raise("onReceiveExivaOptions", flags[0], flags[1], flags[2], flags[3], flags[4], flags[5], first, second, third,
          fourth);
}

void ProtocolGame::parseVipAdd(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const std::string name = g_game.formatCreatureName(msg->getString());
    std::string description;
    uint32_t icon = 0;
    bool notify = false;
    // These three fields lie between the name and the status, so they cannot be read later. When
    // the feature is off, processVipAdd gets an empty description, icon 0 and notify false.
    if (feature(FeatureAdditionalVipInfo)) {
        description = msg->getString();
        icon = msg->getU32();
        notify = msg->getU8() != 0;
    }
    const uint8_t status = msg->getU8();
    std::vector<uint8_t> groups;
    if (feature(FeatureVipGroups)) {
        const uint8_t count = msg->getU8();
        for (int i = 0; i < count; ++i)
            groups.push_back(msg->getU8());
    }
    g_game.processVipAdd(id, name, status, description, icon, notify, groups);
}

void ProtocolGame::parseVipState(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    // Without the feature the message is just an id, and its arrival alone stands for status 1.
    // The opposite change, to status 0, then comes through parseVipGroupData.
    const uint8_t status = feature(FeatureVipStatus) ? msg->getU8() : 1;
    g_game.processVipStateChange(id, status);
}

void ProtocolGame::parseVipGroupData(const InputMessagePtr& msg)
{
    // The meaning of this message depends on the feature: when it is off, the content is a single
    // u32 id whose status becomes 0; when it is on, it is the list of groups.
    if (!feature(FeatureVipGroups)) {
        g_game.processVipStateChange(msg->getU32(), 0);
        return;
    }
    std::vector<std::tuple<int, std::string, bool>> groups;
    const uint8_t count = msg->getU8();
    for (int i = 0; i < count; ++i) {
        const uint8_t id = msg->getU8();
        std::string name = msg->getString();
        const bool editable = msg->getU8() != 0;
        groups.emplace_back(id, std::move(name), editable);
    }
    const uint8_t remaining = msg->getU8();
    raise("onVipGroupChange", groups, remaining);
}

void ProtocolGame::parseTutorialHint(const InputMessagePtr& msg)
{
    raise("onTutorialHint", msg->getU8());
}

void ProtocolGame::parseChannelEvent(const InputMessagePtr& msg)
{
    const uint16_t id = msg->getU16();
    const std::string name = msg->getString();
    const uint8_t type = msg->getU8();
    raise("onChannelEvent", id, name, type);
}

void ProtocolGame::parseModalDialog(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const std::string title = msg->getString();
    const std::string message = msg->getString();
    const IdTextList buttons = readIdTextPairs(msg, true);
    const IdTextList choices = readIdTextPairs(msg, true);
    uint8_t fifth = msg->getU8();
    uint8_t sixth = msg->getU8();
    // The two bytes change places on the wire at 971, and the swap lets the callback keep one
    // argument order. Bytes 1 then 2 give fifth 1 and sixth 2 before 971, but fifth 2 and sixth 1
    // from 971 on.
    if (g_game.getClientVersion() >= 971)
        std::swap(fifth, sixth);
    const bool priority = msg->getU8() != 0;
    // The choices are read before the two bytes but passed after them, so the argument order here
    // is not the wire order.
    raise("onModalDialog", id, title, message, buttons, fifth, sixth, choices, priority);
}
