/*
 * Keeps one process-wide player function, empty until installed, and passes it positive ids only.
 */
#include "ui/uisounds.h"

namespace uisounds {
namespace {
Player& player()
{
    // Created on first use, so callers need not care about initialisation order.
    static Player s_player;
    return s_player;
}
} // namespace

void setPlayer(Player p) { player() = std::move(p); }

void play(int32_t soundId)
{
    if (soundId > 0 && player())
        player()(soundId);
}

} // namespace uisounds
