// Session and login messages: challenge, login answers, pending and enter game,
// pings, game features, extended opcodes, client events, death, errors, and the
// messages read only to be skipped.
#include <fmt/format.h>

#include "core/logger.h"
#include "core/stdext/exception.h"
#include "game/session/game.h"
#include "game/session/protocolgame.h"
#include "game/session/protocolgame_helpers.h"
#include "game/things/creature.h"
#include "game/things/localplayer.h"
#include "net/outputmessage.h"
#include "script/luacallouts.h"
#include "script/luavaluecasts.h"

namespace {

using gamemessage::raise;

// Takes a connection from the login challenge to a running game and handles the session traffic
// around it. parseChallenge sends the login packet; the server's reply is an error, wait or update
// message, which marks the login as answered, or a pending game, which parsePendingGame either
// reads as the login data or acknowledges. parseEnterGame then starts the game once. Game features
// and the client version decide which fields are present, so they must be set before a message
// that depends on them is parsed. m_loginSent and m_gameInitialized guard the steps that must not
// be repeated.
constexpr size_t FeatureDeathPenalty = 4;
constexpr size_t FeaturePingOpcode = 24;
constexpr size_t FeatureGameStartMessage = 35;
constexpr size_t FeatureSpeedFormula = 36;
constexpr size_t FeatureDeathType = 70;
constexpr size_t FeatureStoreInit = 73;
constexpr size_t FeatureLoginEncryption = 63;
constexpr size_t FeatureLoginExtraByte = 92;
constexpr size_t FeatureNoBugReportFlag = 111;

constexpr uint8_t EnterGameOpcode = 0x0F;
constexpr uint8_t PingAnswerOpcode = 0x1E;

} // namespace

void ProtocolGame::parsePendingGame(const InputMessagePtr& msg)
{
    // Without feature 35 this message carries the login data itself, so it goes to parseLogin.
    // With it nothing is read: the script is told and the server gets the enter game reply.
    if (!g_game.getFeature(FeatureGameStartMessage)) {
        parseLogin(msg);
        return;
    }
    raise("onPendingGame");
    sendSimple(EnterGameOpcode);
}

void ProtocolGame::parseGMActions(const InputMessagePtr& msg)
{
    const uint16_t version = g_game.getClientVersion();
    // From 1200 the content is one string, which is dropped; the stored actions stay as they are
    // and no event is raised.
    if (version >= 1200) {
        msg->getString();
        return;
    }
    // The message has no count of its own, so the version supplies it: 850 to 1199 gives 20, 840
    // to 849 gives 23, older gives 32. Version 845 therefore reads 23 bytes.
    const int count = version >= 850 ? 20 : version >= 840 ? 23 : 32;
    msg->checkRead(count);
    std::vector<uint8_t> actions;
    actions.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        actions.push_back(msg->getU8());
    g_game.setGMActions(actions);
    std::vector<int> values(actions.begin(), actions.end());
    raise("onGMActions", values);
}

void ProtocolGame::parseEnterGame(const InputMessagePtr&)
{
    g_game.processEnterGame();
    // processEnterGame runs for each such message, processGameStart just for the first. The flag
    // is set before the call, so a nested enter game message could not start the game twice.
    if (!m_gameInitialized) {
        m_gameInitialized = true;
        g_game.processGameStart();
    }
}

void ProtocolGame::parseUpdateNeeded(const InputMessagePtr& msg)
{
    const std::string signature = msg->getString();
    setLoginAnswered();
    raise("onUpdateNeeded", signature);
}

void ProtocolGame::parseLoginError(const InputMessagePtr& msg)
{
    const std::string error = msg->getString();
    // The trailing byte is optional even from 1523, so it is taken only if something is left to
    // read.
    if (g_game.getClientVersion() >= 1523 && msg->getUnreadSize() > 0)
        msg->getU8();
    setLoginAnswered();
    raise("onLoginError", error);
}

void ProtocolGame::parseLoginAdvice(const InputMessagePtr& msg)
{
    raise("onLoginAdvice", msg->getString());
}

void ProtocolGame::parseLoginWait(const InputMessagePtr& msg)
{
    const std::string message = msg->getString();
    const uint8_t time = msg->getU8();
    setLoginAnswered();
    raise("onLoginWait", message, time);
}

void ProtocolGame::parseLogin(const InputMessagePtr& msg)
{
    const uint16_t version = g_game.getClientVersion();
    const uint32_t playerId = msg->getU32();
    const uint16_t serverBeat = msg->getU16();
    // The three doubles exist only with feature 36; reading them without it would shift the fields
    // that follow. Locals keep them in wire order, which call arguments would not guarantee.
    if (g_game.getFeature(FeatureSpeedFormula)) {
        const double a = msg->getDouble();
        const double b = msg->getDouble();
        const double c = msg->getDouble();
        Creature::setSpeedFormula(a, b, c);
    }
    bool canReportBugs = false;
    // With feature 111 the byte is absent and the permission is set to false below, until
    // parseCanReportBugs receives another value.
    if (!g_game.getFeature(FeatureNoBugReportFlag))
        canReportBugs = msg->getU8() != 0;
    // The two version checks add up: 1056 skips one byte here, 1060 skips two.
    if (version >= 1054)
        msg->getU8();
    if (version >= 1058)
        msg->getU8();
    if (g_game.getFeature(FeatureStoreInit)) {
        const std::string text = msg->getString();
        const uint16_t number = msg->getU16();
        // This event is raised in the middle of the message, so its script handler runs before the
        // player id, server beat and onLogin of this login.
        raise("onStoreInit", text, number);
    }
    if (version >= 1281) {
        g_game.setExivaOptionsAllowed(msg->getU8() != 0);
        // The byte needs both version 1281 and feature 92; the feature alone reads nothing on an
        // older client.
        if (g_game.getFeature(FeatureLoginExtraByte))
            msg->getU8();
    }

    // Player id, server beat and report permission are applied after the last read. Without a
    // local player the id is dropped, but onLogin is still raised.
    if (const auto player = getParsingLocalPlayer())
        player->setId(playerId);
    g_game.setServerBeat(serverBeat);
    g_game.setCanReportBugs(canReportBugs);
    raise("onLogin");
}

void ProtocolGame::parseSessionEnd(const InputMessagePtr& msg)
{
    raise("onSessionEnd", msg->getU8());
}

void ProtocolGame::parseCanReportBugs(const InputMessagePtr& msg)
{
    g_game.setCanReportBugs(msg->getU8() != 0);
}

void ProtocolGame::parseMultiOfflineTrainingDialog(const InputMessagePtr&)
{
    if (const auto player = getParsingLocalPlayer())
        player->callLuaField("onMultiOfflineTrainingDialog");
}

// 0x1D: the answer to our ping, or with feature 24 a request of the server.
void ProtocolGame::parsePing(const InputMessagePtr&)
{
    if (g_game.getFeature(FeaturePingOpcode)) {
        raise("onPing");
        // The reply is 0x1E in both modes. With feature 24 a request arrives as 0x1D and is
        // answered with 0x1E; without it the request is itself 0x1E and is answered with the same
        // opcode.
        sendSimple(PingAnswerOpcode);
    } else {
        g_game.processPingBack();
    }
}

// 0x1E: a request of the server, or with feature 24 the answer to our ping.
void ProtocolGame::parsePingBack(const InputMessagePtr&)
{
    if (g_game.getFeature(FeaturePingOpcode)) {
        g_game.processPingBack();
    } else {
        raise("onPing");
        sendSimple(PingAnswerOpcode);
    }
}

void ProtocolGame::parseChallenge(const InputMessagePtr& msg)
{
    const uint32_t timestamp = msg->getU32();
    const uint8_t random = msg->getU8();
    // A further byte from 1405, skipped only when it is there: the login must go
    // out even when the message ends here.
    if (g_game.getClientVersion() >= 1405 && msg->getUnreadSize() > 0)
        msg->getU8();
    // The login goes out once per connection. Sent again, it would carry a fresh
    // session key the server never agreed to, and no later message could be read.
    if (m_loginSent) {
        g_logger.warning("ProtocolGame::parseChallenge: a login challenge after the login was sent is ignored");
        return;
    }
    sendLoginPacket(timestamp, random);
}

void ProtocolGame::parseDeath(const InputMessagePtr& msg)
{
    uint8_t deathType = 0;
    uint8_t penalty = 100;
    if (g_game.getFeature(FeatureDeathType))
        deathType = msg->getU8();
    // The penalty byte is sent only for death type 0, which is also the value when feature 70 is
    // off. Type 1, for example, has no such byte and is raised with the penalty of 100 set above.
    if (g_game.getFeature(FeatureDeathPenalty) && deathType == 0)
        penalty = msg->getU8();
    if (g_game.getClientVersion() >= 1281)
        msg->getU8();

    // The dead flag is set before the walk is ended and the script is told, so the onDeath handler
    // already sees the new state.
    g_game.setDead(true);
    if (const auto player = getParsingLocalPlayer(); player && player->isWalking())
        player->terminateWalk();
    raise("onDeath", deathType, penalty);
}

void ProtocolGame::parseSupplyStashAvailable(const InputMessagePtr& msg)
{
    const bool available = msg->getU8() != 0;
    if (const auto player = getParsingLocalPlayer())
        player->setSupplyStashAvailable(available);
    // This check asks for the protocol version, while the other version checks in these session
    // handlers ask for the client version.
    if (g_game.getProtocolVersion() >= 1220)
        msg->getU8();
}

void ProtocolGame::parseExtendedOpcode(const InputMessagePtr& msg)
{
    // Opcode and buffer are read whatever the opcode is. 0 switches extended opcodes on, 2 counts
    // as a ping answer, and neither reaches the script; the rest goes to the Lua field of this
    // protocol object.
    const uint8_t opcode = msg->getU8();
    const std::string buffer = msg->getString();
    if (opcode == 0)
        m_extendedOpcodesEnabled = true;
    else if (opcode == 2)
        g_game.processPingBack();
    else
        callLuaField("onExtendedOpcode", opcode, buffer);
}

void ProtocolGame::parseFeatures(const InputMessagePtr& msg)
{
    const uint16_t count = msg->getU16();
    for (uint16_t i = 0; i < count; ++i) {
        // Number and state are both read before the checks below, so skipping an entry leaves the
        // read position at the next pair.
        const uint8_t feature = msg->getU8();
        const bool enabled = msg->getU8() != 0;
        // A number the feature set cannot hold is left out; the list goes on.
        if (feature >= Game::FeatureCount) {
            g_logger.warning("ProtocolGame::parseFeatures: ignoring unknown game feature {}", feature);
            continue;
        }
        // Until the login packet has left, the server cannot have its block sent in clear.
        if (feature == FeatureLoginEncryption && !enabled && !m_loginSent && g_game.getFeature(feature)) {
            g_logger.warning("ProtocolGame::parseFeatures: game feature {} stays enabled until the login packet is sent",
                             feature);
            continue;
        }
        // Feature 63 also gets here when it is being enabled, when it is already off, or once the
        // login packet has been sent.
        g_game.setFeature(feature, enabled);
    }
}

void ProtocolGame::parseClientEvent(const InputMessagePtr& msg)
{
    const auto player = getParsingLocalPlayer();
    // Before 1521 the message is a single byte, handed straight to the player. It is read even
    // without a player, which keeps the read position right.
    if (g_game.getClientVersion() < 1521) {
        const uint8_t type = msg->getU8();
        if (player)
            player->callLuaField("onTakeScreenshot", type);
        return;
    }
    const uint8_t type = msg->getU8();
    switch (type) {
    case 1: {
        const uint8_t value = msg->getU8();
        // Values 0 to 8 go to the same player callback as in older versions, larger ones to the
        // general event: 8 calls onTakeScreenshot, 9 raises onClientEvent with 1 and 9.
        if (value < 9) {
            if (player)
                player->callLuaField("onTakeScreenshot", value);
        } else {
            raise("onClientEvent", type, value);
        }
        break;
    }
    case 2:
    case 3:
        raise("onClientEvent", type, msg->getString());
        break;
    case 4:
    case 11:
    case 12:
        raise("onClientEvent", type, msg->getU16());
        break;
    case 5: {
        // The arguments after the type differ from case to case, so a script must look at the type
        // first. Here the byte comes before the 16-bit value; types 6 and 7 have them the other
        // way round.
        const uint8_t a = msg->getU8();
        const uint16_t b = msg->getU16();
        raise("onClientEvent", type, a, b);
        break;
    }
    case 6:
    case 7: {
        const uint16_t a = msg->getU16();
        const uint8_t b = msg->getU8();
        raise("onClientEvent", type, a, b);
        break;
    }
    case 8: {
        const std::string text = msg->getString();
        const uint8_t b = msg->getU8();
        raise("onClientEvent", type, text, b);
        break;
    }
    case 9: {
        const uint16_t a = msg->getU16();
        const std::string text = msg->getString();
        const uint8_t b = msg->getU8();
        raise("onClientEvent", type, a, text, b);
        break;
    }
    case 10: {
        const uint16_t a = msg->getU16();
        const std::string text = msg->getString();
        raise("onClientEvent", type, a, text);
        break;
    }
    case 13:
        raise("onClientEvent", type, msg->getU32());
        break;
    default:
        // The length of an unknown event cannot be known, so nothing after its type byte is read.
        g_logger.warning("[ProtocolGame::parseClientEvent] Unknown event type {}", type);
        break;
    }
}

void ProtocolGame::parseServerError(const InputMessagePtr& msg)
{
    const uint8_t code = msg->getU8();
    const std::string message = msg->getString();
    raise("onServerError", code, message);
}

void ProtocolGame::parseWorldTime(const InputMessagePtr& msg)
{
    const uint8_t hour = msg->getU8();
    const uint8_t minute = msg->getU8();
    raise("onChangeWorldTime", hour, minute);
}

// ---- skipped messages ----

void ProtocolGame::skipTwoBytes(const InputMessagePtr& msg)
{
    msg->getU8();
    msg->getU8();
}

void ProtocolGame::skipSizedBlock(const InputMessagePtr& msg)
{
    const uint32_t size = msg->getU32();
    // The length comes from the message, so it is checked before the read position is moved. A
    // size of 10 moves past 14 bytes, counting the size field.
    msg->checkRead(size);
    msg->setReadPos(msg->getReadPos() + size);
}

void ProtocolGame::skipFiveBytes(const InputMessagePtr& msg)
{
    msg->getU32();
    msg->getU8();
}

void ProtocolGame::skipNothing(const InputMessagePtr&) {}

void ProtocolGame::skipFourBytes(const InputMessagePtr& msg)
{
    msg->getU32();
}

void ProtocolGame::skipFlaggedBlock(const InputMessagePtr& msg)
{
    msg->getU32();
    const uint8_t flag = msg->getU8();
    // Flag 1 is followed by two bytes, another value by one, so the whole block is 7 or 6 bytes
    // long.
    msg->checkRead(flag == 1 ? 2 : 1);
    msg->skipBytes(flag == 1 ? 2 : 1);
}

void ProtocolGame::skipCountedBlock(const InputMessagePtr& msg)
{
    msg->getU32();
    msg->checkRead(7);
    msg->skipBytes(7);
    msg->getU32();
    const uint16_t count = msg->getU16();
    // The fixed part is 4 + 7 + 4 + 2 = 17 bytes, then four per entry: a count of 3 makes 29. The
    // length to check is computed in 64 bits, before it is narrowed for the skip.
    msg->checkRead(int64_t{count} * 4);
    msg->skipBytes(static_cast<uint16_t>(count * 4u));
}
