// The player's chat, report, party, outfit, VIP, mode, text-window and dialog actions.
#include "core/logger.h"
#include "game/session/game.h"
#include "game/session/protocolgame.h"
#include "game/map/map.h"
#include "game/things/animatedtext.h"
#include "game/things/outfit.h"
#include "script/luacallouts.h"

namespace {
// The mode talk() hands to talkChannel(), together with channel 0.
constexpr uint8_t SayMode = 1;
// Opcodes for the generic senders of the protocol. The opcode says nothing about its payload, so
// each caller has to pick the sender that fits: none for sendSimple(), a number for sendU8(),
// sendU16() or sendU32(), a text for sendString().
constexpr uint8_t RequestChannelsOpcode = 0x97;
constexpr uint8_t JoinChannelOpcode = 0x98;
constexpr uint8_t LeaveChannelOpcode = 0x99;
constexpr uint8_t OpenPrivateChannelOpcode = 0x9A;
constexpr uint8_t OpenRuleViolationOpcode = 0x9B;
constexpr uint8_t CloseRuleViolationOpcode = 0x9C;
constexpr uint8_t CancelRuleViolationOpcode = 0x9D;
constexpr uint8_t CloseNpcChannelOpcode = 0x9E;
constexpr uint8_t OpenOwnChannelOpcode = 0xAA;
constexpr uint8_t InviteToOwnChannelOpcode = 0xAB;
constexpr uint8_t ExcludeFromOwnChannelOpcode = 0xAC;
constexpr uint8_t PartyInviteOpcode = 0xA3;
constexpr uint8_t PartyJoinOpcode = 0xA4;
constexpr uint8_t PartyRevokeOpcode = 0xA5;
constexpr uint8_t PartyPassLeadershipOpcode = 0xA6;
constexpr uint8_t PartyLeaveOpcode = 0xA7;
// Shared by the three analyzer actions, which differ just in the byte that follows: 0, 1 or 2.
constexpr uint8_t PartyAnalyzerOpcode = 0x2B;
constexpr uint8_t RequestOutfitOpcode = 0xD2;
constexpr uint8_t AddVipOpcode = 0xDC;
constexpr uint8_t RemoveVipOpcode = 0xDD;

// Numbers handed to getFeature(), which decides whether the matching message may go out in the
// current session.
constexpr size_t FeatureMapAwareRange = 30;
constexpr size_t FeaturePvpMode = 50;
constexpr size_t FeatureEditVip = 52;
constexpr size_t FeatureVipGroups = 96;
} // namespace

// Goes through talkChannel(), so the session test and the refusal of an empty message apply here
// too.
void Game::talk(const std::string& message)
{
    talkChannel(SayMode, 0, message);
}

void Game::talkChannel(uint8_t mode, uint16_t channelId, const std::string& message)
{
    // isActionAllowed() comes first because it also proves that m_protocolGame is set and
    // connected; the send below relies on that and has no null test. A refused call returns
    // silently, so a caller can't tell it from a sent one.
    if (!isActionAllowed() || message.empty())
        return;
    m_protocolGame->sendTalk(mode, channelId, "", message);
}

// The private form of talkChannel(): the receiver's name takes the place of the channel, whose id
// goes out as 0. If either text is empty, nothing is sent.
void Game::talkPrivate(uint8_t mode, const std::string& receiver, const std::string& message)
{
    if (!isActionAllowed() || receiver.empty() || message.empty())
        return;
    m_protocolGame->sendTalk(mode, 0, receiver, message);
}

void Game::openPrivateChannel(const std::string& receiver)
{
    // An empty name is dropped here, before a message that names nobody can reach the server.
    if (!isActionAllowed() || receiver.empty())
        return;
    m_protocolGame->sendString(OpenPrivateChannelOpcode, receiver);
}

void Game::requestChannels()
{
    if (isActionAllowed())
        m_protocolGame->sendSimple(RequestChannelsOpcode);
}

void Game::joinChannel(uint16_t channelId)
{
    if (isActionAllowed())
        m_protocolGame->sendU16(JoinChannelOpcode, channelId);
}

void Game::leaveChannel(uint16_t channelId)
{
    if (isActionAllowed())
        m_protocolGame->sendU16(LeaveChannelOpcode, channelId);
}

void Game::closeNpcChannel()
{
    if (isActionAllowed())
        m_protocolGame->sendSimple(CloseNpcChannelOpcode);
}

void Game::openOwnChannel()
{
    if (isActionAllowed())
        m_protocolGame->sendSimple(OpenOwnChannelOpcode);
}

// Unlike joinChannel(), which sends a channel id, this identifies a player by name; an empty name
// sends nothing.
void Game::inviteToOwnChannel(const std::string& name)
{
    if (isActionAllowed() && !name.empty())
        m_protocolGame->sendString(InviteToOwnChannelOpcode, name);
}

void Game::excludeFromOwnChannel(const std::string& name)
{
    if (isActionAllowed() && !name.empty())
        m_protocolGame->sendString(ExcludeFromOwnChannelOpcode, name);
}

// The reporter's name is not tested for being empty, unlike the names given to the own-channel
// actions; it is sent as it comes.
void Game::openRuleViolation(const std::string& reporter)
{
    if (isActionAllowed())
        m_protocolGame->sendString(OpenRuleViolationOpcode, reporter);
}

void Game::closeRuleViolation(const std::string& reporter)
{
    if (isActionAllowed())
        m_protocolGame->sendString(CloseRuleViolationOpcode, reporter);
}

void Game::cancelRuleViolation()
{
    if (isActionAllowed())
        m_protocolGame->sendSimple(CancelRuleViolationOpcode);
}

void Game::reportBug(const std::string& comment)
{
    if (isActionAllowed())
        m_protocolGame->sendBugReport(comment);
}

void Game::reportRuleViolation(const std::string& target, uint8_t reason, uint8_t action, const std::string& comment,
                               const std::string& statement, uint16_t statementId, bool ipBanishment)
{
    if (isActionAllowed())
        m_protocolGame->sendRuleViolation(target, reason, action, comment, statement, statementId, ipBanishment);
}

// Tests just that a protocol object exists, not isActionAllowed(), so a report can be handed over
// before the game has started or while the player is dead. Without a protocol the report is
// dropped silently.
void Game::debugReport(const std::string& a, const std::string& b, const std::string& c, const std::string& d)
{
    // Reports of a client fault go out whatever the session's state.
    if (m_protocolGame)
        m_protocolGame->sendDebugReport(a, b, c, d);
}

// The party actions only send a request with the creature's id. They change no member of this
// class, so a caller must not take the return as proof that the party changed.
void Game::partyInvite(uint32_t creatureId)
{
    if (isActionAllowed())
        m_protocolGame->sendU32(PartyInviteOpcode, creatureId);
}

void Game::partyJoin(uint32_t creatureId)
{
    if (isActionAllowed())
        m_protocolGame->sendU32(PartyJoinOpcode, creatureId);
}

void Game::partyRevokeInvitation(uint32_t creatureId)
{
    if (isActionAllowed())
        m_protocolGame->sendU32(PartyRevokeOpcode, creatureId);
}

void Game::partyPassLeadership(uint32_t creatureId)
{
    if (isActionAllowed())
        m_protocolGame->sendU32(PartyPassLeadershipOpcode, creatureId);
}

void Game::partyLeave()
{
    if (isActionAllowed())
        m_protocolGame->sendSimple(PartyLeaveOpcode);
}

void Game::partyShareExperience(bool active)
{
    if (isActionAllowed())
        m_protocolGame->sendShareExperience(active);
}

// Byte 0 after the shared analyzer opcode selects the reset; the two methods below send 1 and 2.
void Game::sendPartyAnalyzerReset()
{
    if (isActionAllowed())
        m_protocolGame->sendU8(PartyAnalyzerOpcode, 0);
}

void Game::sendPartyAnalyzerPriceType()
{
    if (isActionAllowed())
        m_protocolGame->sendU8(PartyAnalyzerOpcode, 1);
}

void Game::sendPartyAnalyzerPriceValue()
{
    if (isActionAllowed())
        m_protocolGame->sendU8(PartyAnalyzerOpcode, 2);
}

void Game::requestOutfit()
{
    if (isActionAllowed())
        m_protocolGame->sendSimple(RequestOutfitOpcode);
}

// Sends the wish alone; the local player's own outfit is not touched here.
void Game::changeOutfit(const Outfit& outfit)
{
    if (isActionAllowed())
        m_protocolGame->sendChangeOutfit(outfit);
}

// Leaves m_vips alone: the request carries just a name, while the table is keyed by the id that
// processVipAdd() receives.
void Game::addVip(const std::string& name)
{
    if (isActionAllowed() && !name.empty())
        m_protocolGame->sendString(AddVipOpcode, name);
}

// Works on the local table first: an id that is not in m_vips sends nothing, so a second call for
// the same player has no effect.
void Game::removeVip(uint32_t playerId)
{
    if (!isActionAllowed())
        return;
    // The table is keyed by int, so the id is cast the same way as in processVipAdd(). An id above
    // 2147483647 turns negative, 4294967295 into -1 for example, yet still finds its record
    // because both sides cast alike.
    const auto it = m_vips.find(static_cast<int>(playerId));
    if (it == m_vips.end())
        return;
    m_vips.erase(it);
    m_protocolGame->sendU32(RemoveVipOpcode, playerId);
}

// Changes the stored record and then, if the feature allows, tells the server. Name and status
// keep their values, and an unknown id is ignored.
void Game::editVip(uint32_t playerId, const std::string& description, uint32_t iconId, bool notifyLogin,
                   const std::vector<uint8_t>& groupIds)
{
    if (!isActionAllowed())
        return;
    const auto it = m_vips.find(static_cast<int>(playerId));
    if (it == m_vips.end())
        return;
    // A reference, so the assignments below write into the table itself.
    VipRecord& vip = it->second;
    vip.description = description;
    vip.iconId = static_cast<int>(iconId);
    vip.notifyAtLogin = notifyLogin;
    vip.groupIds = groupIds;
    // Without this feature the edit stays local: it lasts until processVipAdd() replaces the
    // record or resetGameStates() clears the table.
    if (!getFeature(FeatureEditVip))
        return;
    // The record keeps its groups in both cases; without group support the writer is given an
    // empty list instead.
    m_protocolGame->sendEditVip(playerId, description, iconId, notifyLogin,
                                getFeature(FeatureVipGroups) ? groupIds : std::vector<uint8_t>{});
}

void Game::editVipGroups(uint8_t action, uint8_t groupId, const std::string& name)
{
    if (isActionAllowed())
        m_protocolGame->sendEditVipGroups(action, groupId, name);
}

void Game::setChaseMode(uint8_t mode)
{
    // An unchanged mode returns early. This saves a message and also stops a script handler that
    // sets the same mode again from calling itself without end.
    if (!isActionAllowed() || mode == m_chaseMode)
        return;
    // Stored before the send, because the message carries the four modes together and reads them
    // from the members. Sending first would pass on the old mode.
    m_chaseMode = mode;
    m_protocolGame->sendChangeFightModes(m_fightMode, m_chaseMode, m_safeFight, m_pvpMode);
    g_lua.callGlobalField("g_game", "onChaseModeChange", mode);
}

void Game::setFightMode(uint8_t mode)
{
    if (!isActionAllowed() || mode == m_fightMode)
        return;
    m_fightMode = mode;
    m_protocolGame->sendChangeFightModes(m_fightMode, m_chaseMode, m_safeFight, m_pvpMode);
    g_lua.callGlobalField("g_game", "onFightModeChange", mode);
}

// Follows the same order as setChaseMode(): store, send the whole set of modes, then tell the
// scripts, who thus see the new value.
void Game::setSafeFight(bool on)
{
    if (!isActionAllowed() || on == m_safeFight)
        return;
    m_safeFight = on;
    m_protocolGame->sendChangeFightModes(m_fightMode, m_chaseMode, m_safeFight, m_pvpMode);
    g_lua.callGlobalField("g_game", "onSafeFightChange", on);
}

void Game::setPVPMode(uint8_t mode)
{
    // The feature guards just this setter. The other setters still pass m_pvpMode to the writer,
    // with whatever value it holds.
    if (!isActionAllowed() || !getFeature(FeaturePvpMode) || mode == m_pvpMode)
        return;
    m_pvpMode = mode;
    m_protocolGame->sendChangeFightModes(m_fightMode, m_chaseMode, m_safeFight, m_pvpMode);
    g_lua.callGlobalField("g_game", "onPVPModeChange", mode);
}

// An empty text is sent too, unlike an empty chat message, so a window's text can be submitted
// blank.
void Game::editText(uint32_t id, const std::string& text)
{
    if (isActionAllowed())
        m_protocolGame->sendEditText(id, text);
}

void Game::editList(uint32_t id, uint8_t doorId, const std::string& text)
{
    if (isActionAllowed())
        m_protocolGame->sendEditList(id, doorId, text);
}

void Game::answerModalDialog(uint32_t dialogId, uint8_t button, uint8_t choice)
{
    if (isActionAllowed())
        m_protocolGame->sendAnswerModalDialog(dialogId, button, choice);
}

// Without the feature the call does nothing, and the caller gets no sign of it.
void Game::changeMapAwareRange(uint8_t xRange, uint8_t yRange)
{
    if (isActionAllowed() && getFeature(FeatureMapAwareRange))
        m_protocolGame->sendChangeMapAwareRange(xRange, yRange);
}

void Game::mount(bool mount)
{
    if (isActionAllowed())
        m_protocolGame->sendMountStatus(mount);
}

// ---- numbers over the map ----

void Game::addAnimatedText(const std::string& text, uint8_t color, const Position& position) const
{
    // A handler, when set, takes over completely: the return keeps the text from also being added
    // to the map.
    if (m_animatedTextHandler) {
        m_animatedTextHandler(text, color, position);
        return;
    }
    g_map.addAnimatedText(g_map.makeAnimatedText(text, color), position);
}
