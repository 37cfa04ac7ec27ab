// The dispatcher of server messages: reads a message opcode by opcode, starts the
// game when the server does not announce it, lets the protocol's script field
// "onOpcode" take an opcode first, times each opcode, warns of unread opcodes and
// logs a message that failed to parse (also to "packet.log").
#include <optional>

#include <fmt/format.h>

#include "core/logger.h"
#include "core/statsscope.h"
#include "core/stdext/exception.h"
#include "game/session/game.h"
#include "game/session/opcodetable.h"
#include "game/session/packetlog.h"
#include "game/session/protocolgame.h"
#include "game/things/localplayer.h"
#include "script/luacallouts.h"
#include "script/luavaluecasts.h"

namespace {

constexpr size_t FeatureGameStartMessage = 35;
constexpr int LastSessionOpcode = 0x32;
constexpr int ServerMessageStatsType = 6;
constexpr int UnhandledPeekBytes = 32;

std::string hexBytes(const std::vector<uint8_t>& bytes)
{
    std::string text;
    text.reserve(bytes.size() * 3);
    for (const uint8_t b : bytes)
        fmt::format_to(std::back_inserter(text), "{:02X} ", b);
    return text;
}

int unreadBytes(const InputMessage& msg)
{
    return std::max(0, msg.getUnreadSize());
}

// Moves the read position to the end of the message.
void exhaust(InputMessage& msg)
{
    msg.setReadPos(msg.getHeaderPos() + msg.getMessageSize());
}

} // namespace

std::shared_ptr<LocalPlayer> ProtocolGame::getParsingLocalPlayer() const
{
    return m_localPlayer ? m_localPlayer : g_game.getLocalPlayer();
}

void ProtocolGame::dropRestOfMessage(const InputMessagePtr& msg, std::string_view reason)
{
    g_logger.warning("{}; the remaining {} bytes of the message are dropped", reason, unreadBytes(*msg));
    exhaust(*msg);
}

void ProtocolGame::parseMessage(const InputMessagePtr& msg)
{
    const OpcodeTable& table = OpcodeTable::game();
    int opcode = -1;
    int prevOpcode = -1;
    try {
        while (!msg->eof()) {
            opcode = msg->getU8();

            std::optional<StatsScope> stats;
            if (!g_stats.isPaused()) [[unlikely]]
                stats.emplace(ServerMessageStatsType, fmt::format("{} (0x{:02X})", opcode, opcode));

            if (!g_game.getFeature(FeatureGameStartMessage) && !m_gameInitialized && opcode > LastSessionOpcode) {
                m_gameInitialized = true;
                g_game.processGameStart();
            }

            // A script may take the opcode; one that declines leaves the position as it was.
            const uint32_t afterOpcode = msg->getReadPos();
            if (callLuaField<bool>("onOpcode", opcode, msg)) {
                // The position only ever moves forward, so the loop always ends.
                if (msg->getReadPos() < afterOpcode)
                    msg->setReadPos(afterOpcode);
                continue;
            }
            msg->setReadPos(afterOpcode);

            if (const auto handler = table.find(opcode, g_game.getClientVersion())) {
                (this->*handler)(msg);
            } else {
                const int unread = unreadBytes(*msg);
                g_logger.warning(
                    "[{}] Unhandled opcode 0x{:02X} ({}) with {} unread bytes; previous opcode: 0x{:02X} ({}); next "
                    "bytes: {}",
                    g_game.getClientVersion(), opcode, opcode, unread, prevOpcode, prevOpcode,
                    hexBytes(msg->peekBytes(UnhandledPeekBytes)));
                exhaust(*msg);
            }
            prevOpcode = opcode;
        }
    } catch (const std::exception& e) {
        // Any failure of a parser costs the rest of this message only.
        const int unread = unreadBytes(*msg);
        const std::string bytes = hexBytes(msg->peekBytes(unread));
        std::string error = e.what();
        g_logger.error("ProtocolGame parse message exception ({} bytes, {} unread at pos {}, last opcode: 0x{:02X} "
                       "({:d}), prev opcode: 0x{:02X} ({:d}), protocol: {}): {}\nNext unread bytes: {}\n",
                       msg->getMessageSize(), unread, msg->getReadPos(), opcode, opcode, prevOpcode, prevOpcode,
                       g_game.getProtocolVersion(), error, bytes);
        // The record stays two lines whatever the error says.
        std::replace(error.begin(), error.end(), '\n', ' ');
        packetlog::append(fmt::format("[EXCEPTION] {} unread bytes at pos: {}, protocol: {}, current: 0x{:02X} "
                                      "({:d}), prev: 0x{:02X} ({:d}), error: {}\nBytes: {}\n",
                                      unread, msg->getReadPos(), g_game.getProtocolVersion(), opcode, opcode,
                                      prevOpcode, prevOpcode, error, bytes));
    }
}
