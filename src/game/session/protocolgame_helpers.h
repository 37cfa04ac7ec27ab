#pragma once
// Small helpers shared by the message code of ProtocolGame: for the parsers,
// raising an event of the g_game script table, skipping a checked run of bytes and
// asking for a game feature; for the senders, a new message with its opcode.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "game/session/game.h"
#include "net/inputmessage.h"
#include "net/outputmessage.h"
#include "script/luacallouts.h"

namespace gamemessage {

// Calls g_game.<field>(args...) in the script engine.
template<typename... T>
void raise(std::string_view field, const T&... args)
{
    g_lua.callGlobalField("g_game", field, args...);
}

// Skips `bytes` bytes of the message; throws, moving nothing, when fewer are left.
inline void skip(const InputMessagePtr& msg, int bytes)
{
    msg->checkRead(bytes);
    msg->skipBytes(static_cast<uint16_t>(bytes));
}

inline bool feature(size_t f)
{
    return g_game.getFeature(f);
}

// A client message that starts with `opcode`.
inline OutputMessagePtr newMessage(uint8_t opcode)
{
    auto msg = std::make_shared<OutputMessage>();
    msg->addU8(opcode);
    return msg;
}

} // namespace gamemessage
