// The local player's walking: predicted steps, the walk lock, cancellation, the
// timer that drops unconfirmed steps, and automatic walking along a path searched
// on the thread pool.
#include "game/things/localplayer.h"

#include <algorithm>

#include "core/clock.h"
#include "core/eventdispatcher.h"
#include "core/scheduledevent.h"
#include "game/map/map.h"
#include "game/map/tile.h"
#include "game/session/game.h"
#include "script/luacallouts.h"
#include "script/luavaluecasts_game.h"
#include "sound/soundmanager.h"

namespace {
// Used by cancelWalk and by a fresh autoWalk request; a retry adds no lock in autoWalk.
constexpr uint16_t CancelLockMillis = 250;
constexpr int64_t AdjustMargin = 100;
constexpr int64_t AdjustMaxDelay = 1000;
constexpr int RetryDelay = 200;
constexpr uint8_t MaxAutoWalkRetries = 3;
} // namespace

std::shared_ptr<LocalPlayer> LocalPlayer::selfPlayer()
{
    return std::static_pointer_cast<LocalPlayer>(shared_from_this());
}

// Gives the last predicted square while steps await the server, otherwise the stored one. Code
// that needs the confirmed square must call Thing::getPosition() by name, as canWalk and autoWalk
// do.
Position LocalPlayer::getPosition() const
{
    return m_preWalks.empty() ? Thing::getPosition() : m_preWalks.back();
}

// Can extend the lock but not shorten it: with 400 ms left, a call for 250 leaves the expiry
// unchanged.
void LocalPlayer::lockWalk(uint16_t millis)
{
    m_walkLockExpiration = std::max<int64_t>(m_walkLockExpiration, g_clock.millis() + millis);
}

bool LocalPlayer::isWalkLocked() const
{
    return m_walkLockExpiration != 0 && g_clock.millis() < m_walkLockExpiration;
}

bool LocalPlayer::canWalk(bool ignoreLock)
{
    if (isDead())
        return false;
    if (!ignoreLock && isWalkLocked())
        return false;
    const size_t maxSteps = g_game.getWalkMaxSteps();
    const size_t pending = m_preWalks.size();
    // A limit of 0 means no walking ahead: the predicted and stored squares must agree before
    // another step.
    if (maxSteps > 0) {
        if (pending > maxSteps)
            return false;
    } else if (getPosition() != Thing::getPosition()) {
        return false;
    }
    if (isWalking()) {
        // While a step is in progress, automatic walking skips the duration test below; a manual
        // step is refused as long as a prediction is pending.
        if (isAutoWalking())
            return true;
        if (pending > 0)
            return false;
    }
    return getWalkTicksElapsed() >= getStepDuration(false, Vel::InvalidDirection);
}

// Starts from the predicted square, so quick steps chain: two steps east from x = 10 queue 11 and
// then 12. The start must be read before the push, which changes what getPosition() returns.
void LocalPlayer::preWalk(Vel::Direction direction)
{
    const Position start = getPosition();
    const Position dest = start.stepInDirection(direction);
    m_preWalks.push_back(dest);
    // The creature's own step and position event: the stored position stays until
    // the server moves the player.
    Creature::walk(start, dest);
    // Calls the base version by name because the override in this class returns early while
    // predictions are queued, and one has just been added.
    Creature::onPositionChange(getLastStepToPosition(), getLastStepFromPosition());
    reportSoundPosition();
    registerAdjustInvalidPosEvent();
}

void LocalPlayer::walk(const Position& oldPos, const Position& newPos)
{
    m_autoWalkRetries = 0;
    // Only the oldest prediction can be confirmed. With A, B, C queued, a move to A leaves B and
    // C; a move straight to B matches nothing, so all three are dropped and the server's step is
    // shown instead.
    if (!m_preWalks.empty() && m_preWalks.front() == newPos) {
        // Already shown.
        m_preWalks.pop_front();
        return;
    }
    cancelAdjustInvalidPosEvent();
    m_preWalks.clear();
    m_serverWalking = true;
    Creature::walk(oldPos, newPos);
    reportSoundPosition();
}

void LocalPlayer::onWalkStep()
{
    if (m_preWalks.empty())
        return;
    const TilePtr tile = g_map.getTile(m_preWalks.back());
    if (!tile)
        return;
    // A copy: cancelling takes the player off the tile's walking list.
    const std::vector<CreaturePtr> walking = tile->getWalkingCreatures();
    for (const CreaturePtr& creature : walking) {
        if (creature.get() == this)
            continue;
        if (creature->getPosition() != getPosition() || creature->isPassable())
            continue;
        // InvalidDirection leaves the facing as it is. The call can also empty the queue, so the
        // position is read again afterwards.
        cancelWalk(Vel::InvalidDirection);
        // The views show the player back where it stands.
        if (const Position pos = getPosition(); pos.isValid())
            g_map.notifyTileUpdate(pos);
        break;
    }
}

void LocalPlayer::cancelWalk(Vel::Direction direction)
{
    // Has to precede the timer's task below, which empties the queue tested here.
    if (isWalking() && !m_preWalks.empty())
        terminateWalk();
    g_map.notifyCameraMove();
    // Runs the pending drop of predictions now instead of waiting for the timer. The local copy
    // keeps the event alive while its own task resets the member.
    if (const auto event = m_adjustInvalidPosEvent)
        event->execute();
    reportSoundPosition();
    lockWalk(CancelLockMillis);
    // When another attempt is scheduled, neither the turn nor onCancelWalk happens; the script
    // hears of the cancellation only if the walk is given up or wasn't automatic.
    if (retryAutoWalk())
        return;
    if (direction != Vel::InvalidDirection)
        setDirection(direction);
    callLuaField("onCancelWalk", static_cast<uint8_t>(direction));
}

void LocalPlayer::terminateWalk()
{
    Creature::terminateWalk();
    m_serverWalking = false;
    callLuaField("onWalkFinish");
}

bool LocalPlayer::autoWalk(const Position& destination, bool retry)
{
    // Cleared before the argument is read, so callers must not pass m_autoWalkDestination itself,
    // which arrives by reference.
    m_autoWalkDestination = Position();
    if (m_autoWalkContinueEvent) {
        m_autoWalkContinueEvent->cancel();
        m_autoWalkContinueEvent.reset();
    }
    if (!retry)
        m_autoWalkRetries = 0;
    const Position stored = Thing::getPosition();
    if (destination == stored)
        return true;
    // Set before the search starts, since onPathFound compares each result with it.
    m_autoWalkDestination = destination;
    auto self = selfPlayer();
    g_map.findPathAsync(stored, destination, [self](const PathFindResultPtr& result) { self->onPathFound(result); });
    if (!retry)
        lockWalk(CancelLockMillis);
    return true;
}

void LocalPlayer::onPathFound(const PathFindResultPtr& result)
{
    // A newer request or a stop came first.
    if (!result || result->destination != m_autoWalkDestination)
        return;
    if (result->status != Vel::PathFindResultOk) {
        // The counter is raised in retryAutoWalk, so a first request without a path fails at once,
        // while one that follows a cancelled step is searched again after 300, 400 or 500 ms for a
        // count of 1, 2 or 3.
        const uint8_t retries = m_autoWalkRetries;
        if (retries >= 1 && retries <= MaxAutoWalkRetries) {
            // Held weakly: the player keeps this event, and a strong capture would make
            // a cycle that outlives the session when the event never runs.
            const std::weak_ptr<LocalPlayer> weak = selfPlayer();
            const Position destination = result->destination;
            m_autoWalkContinueEvent = g_dispatcher.scheduleEvent(
                [weak, destination] {
                    if (const auto self = weak.lock())
                        self->autoWalk(destination, true);
                },
                RetryDelay + 100 * retries);
            return;
        }
        m_autoWalkDestination = Position();
        callLuaField("onAutoWalkFail", static_cast<uint8_t>(result->status));
        return;
    }
    std::vector<uint8_t> path(result->path.begin(), result->path.end());
    // The most one message carries; the walk ends where the cut path ends.
    if (path.size() > MaxAutoWalkSteps)
        path.resize(MaxAutoWalkSteps);
    // A successful search can still have no steps; the script then gets onAutoWalkFail with the Ok
    // status.
    if (path.empty()) {
        m_autoWalkDestination = Position();
        callLuaField("onAutoWalkFail", static_cast<uint8_t>(Vel::PathFindResultOk));
        return;
    }
    g_game.autoWalk(path, result->start);
}

bool LocalPlayer::retryAutoWalk()
{
    if (!isAutoWalking())
        return false;
    g_game.stop();
    if (m_autoWalkRetries > MaxAutoWalkRetries) {
        m_autoWalkDestination = Position();
        return false;
    }
    if (m_autoWalkContinueEvent)
        m_autoWalkContinueEvent->cancel();
    auto self = selfPlayer();
    // Copied because autoWalk clears the member before it uses its argument.
    const Position destination = m_autoWalkDestination;
    m_autoWalkContinueEvent =
        g_dispatcher.scheduleEvent([self, destination] { self->autoWalk(destination, true); }, RetryDelay);
    ++m_autoWalkRetries;
    return true;
}

void LocalPlayer::stopAutoWalk()
{
    // An invalid destination also makes onPathFound ignore a search still running for the old one.
    m_autoWalkDestination = Position();
    // Cancelled (its task and the player it held are released) but kept.
    if (m_autoWalkContinueEvent)
        m_autoWalkContinueEvent->cancel();
}

void LocalPlayer::onPositionChange(const Position& newPos, const Position& oldPos)
{
    // preWalk has already announced these steps, so the server's confirmations stay silent while
    // any prediction remains.
    if (!m_preWalks.empty())
        return;
    Creature::onPositionChange(newPos, oldPos);
    reportSoundPosition();
    if (newPos == m_autoWalkDestination)
        stopAutoWalk();
    m_serverWalking = false;
}

// Restarts the countdown on every predicted step, so one timer covers the whole queue, measured
// from the latest step.
void LocalPlayer::registerAdjustInvalidPosEvent()
{
    cancelAdjustInvalidPosEvent();
    const int64_t stepDuration = getStepDuration(false, Vel::InvalidDirection);
    // The slower of step and round trip sets the wait: a 300 ms step with a ping of 80 gives 400
    // ms, and a ping of 950 gives 1050, cut to 1000.
    const int64_t delay = std::min(std::max<int64_t>(stepDuration, g_game.getPing()) + AdjustMargin, AdjustMaxDelay);
    // Held weakly, as the player keeps this event (see onPathFound).
    const std::weak_ptr<LocalPlayer> weak = selfPlayer();
    m_adjustInvalidPosEvent = g_dispatcher.scheduleEvent(
        [weak] {
            if (const auto self = weak.lock()) {
                self->m_preWalks.clear();
                self->m_adjustInvalidPosEvent.reset();
                self->reportSoundPosition();
            }
        },
        static_cast<int32_t>(delay));
}

// Falls back to the stored square without a lock or script call. A timer still running later finds
// the queue empty.
void LocalPlayer::dropPreWalks()
{
    if (m_preWalks.empty())
        return;
    m_preWalks.clear();
    reportSoundPosition();
}

void LocalPlayer::reportSoundPosition()
{
    const Position now = getPosition();
    if (now == m_soundPosition)
        return;
    const Position old = m_soundPosition;
    // Stored before the call, so a nested report of the same square ends at the test above.
    m_soundPosition = now;
    g_sounds.onPlayerPositionChange(now, old);
}

void LocalPlayer::cancelAdjustInvalidPosEvent()
{
    if (!m_adjustInvalidPosEvent)
        return;
    m_adjustInvalidPosEvent->cancel();
    m_adjustInvalidPosEvent.reset();
}
