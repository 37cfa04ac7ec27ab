#pragma once
// The two values of the game session that the transport reads at each use: the
// client version (which picks the header room and the framing) and the world name
// (the first line sent on connect). The game session sets them whenever they change;
// they are read on the logic thread, the version also by other threads.
#include <cstdint>
#include <string>

namespace net {

uint16_t clientVersion();
void setClientVersion(uint16_t version);

std::string worldName();
void setWorldName(std::string name);

// From this client version on messages use the block framing and 7 header bytes.
constexpr uint16_t BlockFramingVersion = 1405;
// From this client version on the world-name line is sent on connect.
constexpr uint16_t WorldNameLineVersion = 1200;

inline bool usesBlockFraming(uint16_t version) { return version >= BlockFramingVersion; }
inline uint8_t maxHeaderSizeFor(uint16_t version) { return usesBlockFraming(version) ? 7 : 8; }

} // namespace net
