#pragma once
// The road from widgets to the interface sound channel: widgets ask for a sound id
// and whoever owns sound output installs the player. Without one nothing plays.
// Logic thread.
#include <cstdint>
#include <functional>

namespace uisounds {

using Player = std::function<void(int32_t soundId)>;

// Installs (or with an empty function removes) the player.
void setPlayer(Player player);
// Plays the interface sound of that id at gain 1; ids of 0 or less play nothing.
void play(int32_t soundId);

} // namespace uisounds
