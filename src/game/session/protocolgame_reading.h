#pragma once
// Small helpers shared by the server-message parsers of ProtocolGame: raising an
// event of the g_game script table, skipping a checked run of bytes, and asking
// for a game feature.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "game/session/game.h"
#include "net/inputmessage.h"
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

} // namespace gamemessage
