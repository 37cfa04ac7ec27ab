/*
 * Runs the connection side of a game session and translates chat modes between client and server
 * numbers. After setLoginData, onConnect either sends the login packet at once or leaves that to
 * the server's challenge, then starts reading. onRecv checks the framing of the first message,
 * parses each message and asks for the next, while onError closes the session and tells scripts
 * why. The mode table is one static shared by all sessions, and buildMessageModesMap must fill it
 * before translations give anything but InvalidMessageMode.
 */
#include "game/session/protocolgame.h"

#include <array>
#include <charconv>
#include <string_view>

#include "core/crypt.h"
#include "core/logger.h"
#include "core/stdext/exception.h"
#include "game/session/game.h"
#include "game/things/localplayer.h"
#include "game/things/thingtypemanager.h"
#include "net/asio.h"
#include "net/neterror.h"
#include "script/luacallouts.h"

namespace {

constexpr uint8_t LoginOpcode = 0x0A;
constexpr uint8_t ExtendedOpcode = 0x32;
constexpr uint16_t FirstWorldNameVersion = 1200;
constexpr uint16_t FirstVersionStringVersion = 1281;
constexpr uint16_t FirstAssetHashVersion = 1334;
constexpr uint16_t FirstBlockFramingVersion = 1405;
constexpr std::string_view LoginClosedText = "The server closed the connection during login";
// Modes run from 0 to 56, which makes 57 entries.
constexpr size_t ModeCount = ProtocolGame::LastMessageMode + 1;
constexpr uint8_t X = ProtocolGame::InvalidMessageMode;

// These values are the indexes given to g_game.getFeature, so they must agree with its numbering
// and cannot be renumbered here.
enum LoginFeature : size_t {
    FeatureChecksum = 1,
    FeatureAccountNames = 2,
    FeatureChallengeOnLogin = 3,
    FeatureMessageSizeCheck = 61,
    FeaturePaddingByte = 62,
    FeatureLoginEncryption = 63,
    FeatureClientVersion = 64,
    FeatureContentRevision = 65,
    FeatureAuthenticator = 67,
    FeatureSessionKey = 69,
    FeatureSequencedPackets = 90,
};

using ModeColumn = std::array<uint8_t, ModeCount>;

// Server mode byte per client mode, one column per range of protocol versions.
constexpr ModeColumn Modes740 = {0, 1, 2, 3, 4, 4, X, 5, 12, X, X, X, 9, 10, 11, 11, 20, 18, 19, 23, 22, X, X, X, X, X, X, X, 21, X, X, X, X, X, X, X, X, X, X, X, X, X, X, 17, 16, 25, 24, 6, 7, 8, X, X, X, X, X, X, X};
constexpr ModeColumn Modes840 = {0, 1, 2, 3, 6, 6, 8, 7, 15, X, X, 4, 12, 13, 14, 14, 23, 21, 22, 26, 25, X, X, X, X, X, X, X, 24, X, X, X, X, X, X, X, X, X, X, X, X, X, X, 20, 19, 18, 27, 9, 10, 11, X, 5, X, X, X, X, X};
constexpr ModeColumn Modes861 = {0, 1, 2, 3, 6, 6, 8, 7, 12, X, 5, 4, 9, 10, 11, 11, 17, 15, 16, 20, 19, X, X, X, X, X, X, X, 18, X, X, X, X, X, X, X, X, X, X, X, X, X, X, 14, 13, 22, 21, X, X, X, X, X, X, X, X, X, X};
constexpr ModeColumn Modes1041 = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 49, 40, 41, X, X, X, X, X, X, X, X, X, X, 10, X, X, X, X, X};
constexpr ModeColumn Modes1055 = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 17, 18, 19, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, X, X, X, X, X, X, X, 20, 10, 48, 49, 50, 51, 52};

// Maps modes 0 to 42 to themselves, leaving one gap in the server bytes at shiftFrom. With 11,
// mode 10 stays 10, mode 11 becomes 12 and mode 42 becomes 43; with 43 nothing shifts.
ModeColumn makeShifted(int shiftFrom)
{
    ModeColumn column{};
    // Zero is a real server byte, so the entries above 42 need the invalid mark and not the zeros
    // of the initialiser.
    column.fill(X);
    for (int mode = 0; mode <= 42; ++mode)
        column[static_cast<size_t>(mode)] = static_cast<uint8_t>(mode >= shiftFrom ? mode + 1 : mode);
    return column;
}

// Starts with every entry invalid, so a translation made before the table is built finds no match
// instead of a wrong mode.
ModeColumn& messageModes()
{
    static ModeColumn modes = [] {
        ModeColumn empty{};
        empty.fill(X);
        return empty;
    }();
    return modes;
}

// The whole text must be a decimal number that fits 32 bits; empty text, 12a and 4294967296 all
// give 0.
uint32_t accountNumber(const std::string& account)
{
    uint32_t number = 0;
    const auto [end, error] = std::from_chars(account.data(), account.data() + account.size(), number);
    if (error != std::errc() || end != account.data() + account.size())
        return 0;
    return number;
}

// Registers the table builder with the session once the program starts.
const bool modesBuilderRegistered = [] {
    Game::setMessageModesBuilder(&ProtocolGame::buildMessageModesMap);
    return true;
}();

} // namespace

// Each bound belongs to the next column: version 839 takes Modes740 and 840 takes Modes840. Below
// 740 no mode translates.
void ProtocolGame::buildMessageModesMap(uint16_t version)
{
    auto& modes = messageModes();
    if (version < 740)
        modes.fill(X);
    else if (version < 840)
        modes = Modes740;
    else if (version < 861)
        modes = Modes840;
    else if (version < 900)
        modes = Modes861;
    else if (version < 1036)
        modes = makeShifted(43);
    else if (version < 1041)
        modes = makeShifted(11);
    else if (version < 1055)
        modes = Modes1041;
    else
        modes = Modes1055;
}

uint8_t ProtocolGame::translateMessageModeToServer(uint8_t mode)
{
    // The argument can hold 57 to 255, which would index past the end of the table.
    if (mode > LastMessageMode)
        return InvalidMessageMode;
    return messageModes()[mode];
}

uint8_t ProtocolGame::translateMessageModeFromServer(uint8_t serverMode)
{
    // Where two modes share one byte the lower mode answers, whatever the order of
    // the table's storage.
    const auto& modes = messageModes();
    // Unused entries hold this same value, so without the check 255 would match the first unused
    // mode.
    if (serverMode == X)
        return InvalidMessageMode;
    // In Modes740 modes 4 and 5 both hold byte 4, so the upward search returns 4 for it.
    for (size_t mode = 0; mode < modes.size(); ++mode) {
        if (modes[mode] == serverMode)
            return static_cast<uint8_t>(mode);
    }
    return InvalidMessageMode;
}

void ProtocolGame::setLoginData(std::string account, std::string password, std::string authenticatorToken,
                                std::string sessionKey, std::string characterName)
{
    m_accountName = std::move(account);
    m_accountPassword = std::move(password);
    m_authenticatorToken = std::move(authenticatorToken);
    m_sessionKey = std::move(sessionKey);
    m_characterName = std::move(characterName);
}

void ProtocolGame::onConnect()
{
    m_firstRecv = true;
    // The world name line goes out before any other message, and sequencing is switched on only
    // after it.
    if (g_game.getClientVersion() >= FirstWorldNameVersion) {
        auto line = std::make_shared<OutputMessage>();
        line->addBytes(g_game.getWorldName() + "\n");
        send(line, true);
        enabledSequencedPackets();
    }
    callLuaField("onConnect");
    m_localPlayer = g_game.getLocalPlayer();

    if (g_game.getFeature(FeatureChecksum))
        enableChecksum();
    // With the challenge feature nothing is sent here, since the login packet must carry the
    // values the server sends first.
    if (!g_game.getFeature(FeatureChallengeOnLogin))
        sendLoginPacket(0, 0);
    recv();
}

void ProtocolGame::onRecv(const InputMessagePtr& message)
{
    // Counted before any check, so a message that is then refused is included.
    ++m_receivedCount;
    m_receivedSize += message->getMessageSize();

    if (m_firstRecv) {
        m_firstRecv = false;
        if (g_game.getClientVersion() >= FirstBlockFramingVersion) {
            if (message->getUnreadSize() > 0)
                message->skipBytes(1);
        } else if (g_game.getFeature(FeatureMessageSizeCheck)) {
            // Stays -1 when fewer than two bytes are left; no unread size equals that, so a short
            // message is refused too.
            int declared = -1;
            if (message->getUnreadSize() >= 2)
                declared = message->getU16();
            // The size field has been read by now, so a message with 10 bytes after it must
            // declare 10.
            if (declared != message->getUnreadSize()) {
                // A first message that lies about its size ends the session as a
                // connection error: reading stops here, and a session that merely
                // stopped reading would hang on without a word.
                g_logger.traceError("invalid message size");
                onError(std::make_error_code(std::errc::bad_message));
                return;
            }
        }
    }

    parseMessage(message);
    // The next read is requested only after parsing, so messages are handled one at a time and in
    // order.
    recv();
}

void ProtocolGame::onError(const std::error_code& error)
{
    // Holds a reference of its own, because processDisconnect may drop the one in g_game while
    // this method still runs.
    const auto self = asProtocolGame();
    // A connection that g_game no longer uses must not end the session that replaced it; it only
    // disconnects itself.
    if (g_game.getProtocolGame() == self) {
        // A server refuses a login (a wrong password, an unknown world) by closing
        // the connection: that is the login's failure, not a quiet end. It is told
        // once the session is over, so that the script may log in again at once.
        const bool refused = error == asio::error::eof && !g_game.isOnline() && !m_loginAnswered;
        if (error != asio::error::eof)
            g_lua.callGlobalField("g_game", "onConnectionError", net::errorMessage(error), net::errorValue(error));
        g_game.processDisconnect();
        if (refused) {
            m_loginAnswered = true;
            g_lua.callGlobalField("g_game", "onLoginError", std::string(LoginClosedText));
        }
    }
    disconnect();
}

void ProtocolGame::sendLoginPacket(uint32_t challengeTimestamp, uint8_t challengeRandom)
{
    auto msg = std::make_shared<OutputMessage>();
    const uint16_t clientVersion = g_game.getClientVersion();
    const bool encrypt = g_game.getFeature(FeatureLoginEncryption);
    try {
        msg->addU8(LoginOpcode);
        msg->addU16(g_game.getOs());
        msg->addU16(g_game.getProtocolVersion());
        if (g_game.getFeature(FeatureClientVersion))
            msg->addU32(clientVersion);
        if (clientVersion >= FirstVersionStringVersion)
            msg->addString(std::to_string(clientVersion));
        if (clientVersion >= FirstAssetHashVersion)
            msg->addString(g_things.getAssetHash());
        else if (g_game.getFeature(FeatureContentRevision))
            msg->addU16(g_things.getContentRevision());
        if (g_game.getFeature(FeaturePaddingByte))
            msg->addU8(0);

        // Everything added from here on belongs to the block that is encrypted and padded to the
        // key size.
        const uint32_t blockStart = msg->getMessageSize();
        if (encrypt) {
            // The leading zero byte keeps the block, read as a number, below the RSA modulus.
            msg->addU8(0);
            generateXteaKey();
            for (const uint32_t word : getXteaKey())
                msg->addU32(word);
        }
        msg->addU8(0);
        if (g_game.getFeature(FeatureSessionKey)) {
            msg->addString(m_sessionKey);
            msg->addString(m_characterName);
        } else {
            if (g_game.getFeature(FeatureAccountNames))
                msg->addString(m_accountName);
            else
                msg->addU32(accountNumber(m_accountName));
            msg->addString(m_characterName);
            msg->addString(m_accountPassword);
            if (g_game.getFeature(FeatureAuthenticator))
                msg->addString(m_authenticatorToken);
        }
        if (g_game.getFeature(FeatureChallengeOnLogin)) {
            msg->addU32(challengeTimestamp);
            msg->addU8(challengeRandom);
        }
        // An empty answer adds no field at all, not even a zero length.
        const auto extended = callLuaField<std::string>("getLoginExtendedData");
        if (!extended.empty())
            msg->addString(extended);

        const int keySize = g_crypt.rsaGetSize();
        const uint32_t blockSize = msg->getMessageSize() - blockStart;
        // Padding fills the block to the key size: 90 bytes under a 128-byte key get 38 zeros.
        if (keySize > 0 && blockSize < static_cast<uint32_t>(keySize))
            msg->addPaddingBytes(static_cast<int>(static_cast<uint32_t>(keySize) - blockSize), 0);

        if (encrypt) {
            // The block holds the password and the session's key: without a working
            // key it never leaves in clear, and the login ends here.
            if (keySize <= 0)
                throw stdext::exception("no RSA public key set");
            msg->encryptRsa();
        }
    } catch (const stdext::exception& e) {
        g_logger.error("unable to send the login packet: {}", e.what());
        // The script is told only when this is the current session; otherwise the connection just
        // closes.
        if (g_game.getProtocolGame().get() == this) {
            g_lua.callGlobalField("g_game", "onConnectionError", std::string("login aborted: ") + e.what(), -1);
            g_game.processDisconnect();
        } else {
            disconnect();
        }
        return;
    }

    if (g_game.getFeature(FeatureChecksum))
        enableChecksum();
    send(msg);
    m_loginSent = true;
    // Must follow the send: the server learns the XTEA key from this packet, so the packet itself
    // cannot be encrypted with it.
    if (encrypt)
        enableXteaEncryption();
    if (g_game.getFeature(FeatureSequencedPackets))
        enabledSequencedPackets();
}

void ProtocolGame::sendExtendedOpcode(uint8_t opcode, const std::string& buffer)
{
    if (!m_extendedOpcodesEnabled) {
        g_logger.error("Unable to send extended opcode {}, extended opcodes are not enabled", opcode);
        return;
    }
    auto msg = std::make_shared<OutputMessage>();
    msg->addU8(ExtendedOpcode);
    msg->addU8(opcode);
    msg->addString(buffer);
    send(msg);
}

void ProtocolGame::addPosition(OutputMessage& message, const Position& position)
{
    message.addU16(static_cast<uint16_t>(position.x));
    message.addU16(static_cast<uint16_t>(position.y));
    message.addU8(position.z);
}
