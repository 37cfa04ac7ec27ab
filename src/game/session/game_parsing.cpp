// What the server-message parsers ask of the local player's walking and state.
#include <algorithm>

#include "core/clock.h"
#include "game/session/game.h"
#include "game/things/localplayer.h"
#include "script/luacallouts.h"
#include "script/luavaluecasts_game.h"

namespace {
// Milliseconds for which a cancelled walk keeps the player from walking again.
constexpr uint16_t CancelWalkLockMs = 250;
}

// Ends the running step before it turns the player, so "onWalkFinish" comes before "onCancelWalk".
void Game::cancelLocalPlayerWalk(uint8_t direction)
{
    if (!m_localPlayer)
        return;
    terminateLocalPlayerWalk();
    lockLocalPlayerWalk(CancelWalkLockMs);
    m_localPlayer->setDirection(static_cast<Vel::Direction>(direction));
    m_localPlayer->callLuaField("onCancelWalk", direction);
}

void Game::lockLocalPlayerWalk(uint16_t ms)
{
    // A lock can be lengthened but not shortened: with an end at 1000, a call at 700 for 250 ms
    // gives 950 and leaves 1000 in place.
    m_localPlayerWalkLockEnd = std::max(m_localPlayerWalkLockEnd, g_clock.millis() + ms);
}

void Game::terminateLocalPlayerWalk()
{
    if (!m_localPlayer || !m_localPlayer->isWalking())
        return;
    // The walk ends at the position the last step started from.
    m_localPlayer->setWalkState(false, m_localPlayer->getLastStepFromPosition(), 0);
    m_localPlayer->callLuaField("onWalkFinish");
}
