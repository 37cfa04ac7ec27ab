// Creature steps, walk frames, walking tiles, appearing and disappearing, jumps
// and bounces. Every timer is a dispatcher event holding the creature.
#include <algorithm>
#include <cmath>

#include "core/eventdispatcher.h"
#include "core/scheduledevent.h"
#include "game/map/map.h"
#include "game/map/tile.h"
#include "game/session/game.h"
#include "game/session/gameconfig.h"
#include "game/things/creature.h"
#include "game/things/thingtypemanager.h"
#include "script/luacallouts.h"
#include "script/luavaluecasts_game.h"

namespace {

constexpr size_t SpeedLawFeature = 36;
constexpr size_t PhaseAnimationFeature = 59;
constexpr size_t SmoothElevationFeature = 115;
constexpr size_t NoWalkDisplacementFeature = 116;

// The server's beat, never 0: every step is a whole number of beats.
uint16_t serverBeat()
{
    // Kept at 1 or more because getStepDuration divides by the beat when it rounds a step up.
    return std::max<uint16_t>(1, g_game.getServerBeat());
}

void cancelEvent(std::weak_ptr<Event>& slot)
{
    // The slot does not own its event, so lock fails once the event is gone and there is nothing
    // left to cancel.
    if (const auto event = slot.lock())
        event->cancel();
    slot.reset();
}

// A creature's own reposted event, kept for the next time. (While it runs its
// callback is out of it, so canceling does not ask whether it is pending.)
template<typename T>
void cancelEvent(const std::shared_ptr<T>& event)
{
    if (event)
        event->cancel();
}

int spriteSize()
{
    return g_gameConfig.getSpriteSize();
}

} // namespace

// ---- Step duration ----

uint16_t Creature::getStepDuration(bool ignoreDiagonal, Vel::Direction dir)
{
    // Callers read 0 as "cannot move": nextWalkUpdate stops its timer and updateWalkProgress skips
    // its division.
    if (m_speed == 0)
        return 0;

    Position target;
    // Without a direction the ground of the last step's destination counts, or the creature's own
    // square if it has not stepped yet.
    if (dir == Vel::InvalidDirection)
        target = m_lastStepToPosition == Position() ? getPosition() : m_lastStepToPosition;
    else
        target = getPosition().stepInDirection(dir);

    // Stands in for a missing tile and for ground that reports speed 0, which would otherwise give
    // a step of no length.
    uint16_t groundSpeed = 150;
    if (const TilePtr& tile = g_map.getTile(target))
        if (const uint16_t speed = tile->getGroundSpeed(); speed != 0)
            groundSpeed = speed;

    // Only these two values are compared, so the divisions run once per change of ground or speed.
    // The beat, the client version and the configuration are read just at such a recompute.
    if (groundSpeed != m_groundSpeedCache || m_speed != m_speedCache) {
        m_groundSpeedCache = groundSpeed;
        m_speedCache = m_speed;

        uint32_t divisor = m_speed;
        // The feature alone is not enough: with one of the three terms at 0, the plain speed stays
        // the divisor.
        if (g_game.getFeature(SpeedLawFeature) && getSpeedFormula(0) != 0 && getSpeedFormula(1) != 0 &&
            getSpeedFormula(2) != 0) {
            // A speed set before the law arrived has no step speed yet.
            if (m_stepSpeed == 0)
                m_stepSpeed = computeStepSpeed(m_speed);
            divisor = m_stepSpeed;
        }
        // With ground speed 150 and divisor 220 this gives 150000 / 220 = 681 ms. Rounded up to a
        // beat of 50 below, it becomes 700.
        uint32_t interval = groundSpeed * 1000u / std::max<uint32_t>(1, divisor);
        const uint16_t version = g_game.getClientVersion();
        if (g_gameConfig.isForceNewWalkingFormula() || version >= 860) {
            const uint32_t beat = serverBeat();
            interval = (interval + beat - 1) / beat * beat;
        }
        interval = std::min<uint32_t>(interval, 65535);
        m_stepDuration = static_cast<uint16_t>(interval);
        // Roughly one update per pixel, but at least every 16 ms: with 32 pixel sprites a 300 ms
        // step updates every 9 ms, while a 700 ms step would give 21 and is held to 16.
        m_walkUpdateInterval = static_cast<uint16_t>(std::min<uint32_t>(interval / spriteSize(), 16));

        double factor;
        if (version <= 810 && !g_gameConfig.isForceNewWalkingFormula())
            factor = 2.0;
        else
            factor = isPlayer() ? g_gameConfig.getPlayerDiagonalWalkSpeed() : g_gameConfig.getCreatureDiagonalWalkSpeed();
        // Clamped before the cast, because converting a double outside the range of uint16_t is
        // undefined.
        m_diagonalStepDuration = static_cast<uint16_t>(std::clamp(interval * factor, 0.0, 65535.0));
    }

    // The dir argument chooses only the ground. Whether the diagonal time applies depends on the
    // direction of the last step taken.
    uint32_t duration = m_stepDuration;
    if (!ignoreDiagonal && m_lastStepDirection != Vel::InvalidDirection && Vel::isDiagonal(m_lastStepDirection))
        duration = m_diagonalStepDuration;
    // The followed local player gets 10 ms more for each pre-walked step, and at least 10. This is
    // added after the cache, so m_stepDuration stays without it: 700 becomes 730 with three such
    // steps.
    if (m_cameraFollowing && isLocalPlayer())
        duration += 10 * std::max<size_t>(1, getPreWalkStepCount());
    return static_cast<uint16_t>(std::min<uint32_t>(duration, 65535));
}

// Measured against the straight duration and not capped, so the result passes 1 once the step's
// time is over.
float Creature::getStepProgress() const
{
    if (m_stepDuration == 0)
        return 0;
    return static_cast<float>(m_walkTimer.ticksElapsed()) / m_stepDuration;
}

// Goes negative once the step has run past its time.
float Creature::getStepTicksLeft() const
{
    const bool diagonal = m_lastStepDirection != Vel::InvalidDirection && Vel::isDiagonal(m_lastStepDirection);
    const int64_t duration = diagonal ? m_diagonalStepDuration : m_stepDuration;
    return static_cast<float>(duration - m_walkTimer.ticksElapsed());
}

// ---- A step ----

void Creature::walk(const Position& oldPos, const Position& newPos)
{
    // A move to the same square has no direction to walk in and must not restart the timers.
    if (oldPos == newPos)
        return;

    m_lastStepDirection = getDirectionFromPos(oldPos, newPos);
    m_lastStepFromPosition = oldPos;
    m_lastStepToPosition = newPos;
    setDirection(m_lastStepDirection);

    // All of this must be set before nextWalkUpdate, which gives up when m_walking is false. The
    // pixel count must return to 0 because updateWalkProgress never lets it fall.
    m_walking = true;
    m_walkTimer.restart();
    m_walkedPixels = 0;
    m_walkTurnDirection = Vel::InvalidDirection;

    // The previous step may still have its standing frame pending, and that would reset the
    // animation in the middle of this step.
    cancelEvent(m_walkFinishEvent);
    nextWalkUpdate();
}

// The check keeps a standing creature from posting a needless standing-frame event.
void Creature::finishWalk()
{
    if (m_walking)
        terminateWalk();
}

void Creature::nextWalkUpdate()
{
    // May end the step through terminateWalk, which clears m_walking. That is why the flag is
    // tested only afterwards.
    updateWalkProgress();
    onWalkStep();

    // Without a step duration (speed 0) the step cannot advance: it holds where it
    // is, with no timer, until it is finished or a new speed runs the update again.
    if (!m_walking || getStepDuration(true) == 0) {
        cancelWalkUpdates();
        return;
    }
    // The followed creature moves every pass; others in steps of a few pixels.
    const int32_t delay = m_cameraFollowing ? 0 : m_walkUpdateInterval;

    // The pending update repeats instead of being posted afresh each time: a walker
    // updates every few milliseconds, and a new event for each would allocate.
    // Run from its own event, the next update is due delay ms from now.
    const bool pending = m_walkUpdateEvent && !m_walkUpdateEvent->isCanceled() &&
                         (m_walkUpdateEvent->hasCallback() || m_inWalkUpdateRun);
    // With the same delay the event is kept. A call from outside its run, such as a new step from
    // walk, leaves the due time alone; a changed delay falls through to a fresh post.
    if (pending && m_walkUpdateEvent->delay() == delay) {
        if (m_inWalkUpdateRun)
            m_walkUpdateEvent->restartCycleFromNow();
        return;
    }
    cancelWalkUpdates();
    if (!m_walkUpdateEvent)
        m_walkUpdateEvent = std::make_shared<ScheduledEvent>("CycleEvent", nullptr, delay, 0);
    // The event holds the creature while it is pending, so the plain pointer is safe.
    Creature* creature = this;
    g_dispatcher.rescheduleEvent(
        m_walkUpdateEvent,
        [creature] {
            // The flag tells nextWalkUpdate that the event is still live although its callback is
            // out of it. The destructor clears it however the run ends.
            struct Running
            {
                Creature& creature;
                explicit Running(Creature& c) : creature(c) { creature.m_inWalkUpdateRun = true; }
                ~Running() { creature.m_inWalkUpdateRun = false; }
            } running(*creature);
            creature->nextWalkUpdate();
        },
        delay, self());
}

// Real steps and walking in place advance the same animation phase, so both timers stop together.
void Creature::cancelWalkUpdates()
{
    cancelEvent(m_walkUpdateEvent);
    cancelEvent(m_staticWalkEvent);
}

void Creature::updateWalkProgress()
{
    const int size = spriteSize();
    // The straight time is used even for diagonals, so the sprite reaches the new square first and
    // stands there for the rest of a longer diagonal step.
    const uint16_t duration = getStepDuration(true);
    if (duration > 0) {
        // Halfway through a 700 ms step, at 350 ms, a 32 pixel sprite has moved 16 pixels. The cap
        // holds it on the square when an update comes late.
        const int pixels = std::min<int>(
            static_cast<int>(static_cast<float>(m_walkTimer.ticksElapsed()) * size / duration), size);
        // A speed drop in mid-step lengthens the duration and lowers the computed pixels. Keeping
        // the larger count stops the sprite from sliding back.
        m_walkedPixels = static_cast<uint8_t>(std::max<int>(m_walkedPixels, pixels));
    }

    advanceWalkFrame();

    const Point before = m_walkOffset;
    const int w = m_walkedPixels;
    Point offset;
    // The creature already stands on the new square, so the offset points back to the old one and
    // shrinks to 0. Going north with 32 pixels and 8 walked, y is 24. Diagonals match in both
    // switches.
    switch (m_direction) {
    case Vel::North:
    case Vel::NorthEast:
    case Vel::NorthWest:
        offset.y = size - w;
        break;
    case Vel::South:
    case Vel::SouthEast:
    case Vel::SouthWest:
        offset.y = w - size;
        break;
    default:
        break;
    }
    switch (m_direction) {
    case Vel::East:
    case Vel::NorthEast:
    case Vel::SouthEast:
        offset.x = w - size;
        break;
    case Vel::West:
    case Vel::SouthWest:
    case Vel::NorthWest:
        offset.x = size - w;
        break;
    default:
        break;
    }
    // Stored before refreshWalkingTile, which reads it to find the tile under the sprite.
    m_walkOffset = offset;

    refreshWalkingTile();

    // Updates come more often than whole pixels, so the camera is told only when the offset
    // changed.
    if (m_cameraFollowing && m_walkOffset != before)
        g_map.notifyCameraMove();

    if (m_walkedPixels == size)
        terminateWalk();
}

void Creature::advanceWalkFrame()
{
    if (m_outfit.getCategory() != ThingCategoryCreature)
        return;

    const ThingType* type = nullptr;
    // A mounted creature walks with the mount's frames. An id outside the type list, or a null
    // type, falls back to the creature's own type.
    if (const uint16_t mount = m_outfit.getMount();
        mount > 0 && mount < g_things.getThingTypes(ThingCategoryCreature).size())
        type = g_things.getThingTypes(ThingCategoryCreature)[mount].get();
    if (!type || type->isNull())
        type = getThingType();
    if (!type)
        return;

    const bool phaseTiming = g_game.getFeature(PhaseAnimationFeature);
    int phases = type->getAnimationPhases();
    // Frame 0 is the standing one, so three frames leave 1 and 2 to walk with.
    if (!phaseTiming && phases >= 3)
        --phases;
    if (phases <= 0)
        return;

    const int size = spriteSize();
    if (m_walkTimer.ticksElapsed() < getStepDuration(false) && m_walkedPixels == size) {
        // What is left of a diagonal step is spent standing on the new square.
        m_walkAnimationPhase = 0;
        return;
    }

    int minimum = 20;
    const int maximum = phases <= 2 ? 205 : 80;
    int divisor = phases;
    // With phase timing, 8 phases give a divisor of 5, so a 300 ms step changes frame every 60 ms,
    // within the limits of 30 and 80.
    if (phaseTiming && phases > 2) {
        minimum = 30;
        divisor = static_cast<int>(phases * 0.6666666666666666);
    }

    // A speed from setStaticWalking takes precedence over the step's duration until it is set back
    // to 0.
    int base = m_staticWalkSpeed;
    if (base == 0) {
        const bool diagonal = m_lastStepDirection != Vel::InvalidDirection && Vel::isDiagonal(m_lastStepDirection);
        base = diagonal ? m_diagonalStepDuration : m_stepDuration;
    }
    const int interval = std::clamp(base / std::max(1, divisor), minimum, maximum);
    // The foot timer is separate from the walk timer and is not restarted by a new step, so the
    // legs keep their rhythm across consecutive steps.
    if (m_footTimer.ticksElapsed() < interval)
        return;
    // Wraps to 1 and not to 0, which would flash the standing frame in mid-walk.
    m_walkAnimationPhase = m_walkAnimationPhase == phases ? 1 : static_cast<uint8_t>(m_walkAnimationPhase + 1);
    m_footTimer.restart();
}

void Creature::refreshWalkingTile()
{
    const int size = spriteSize();
    Point displacement;
    if (!g_game.getFeature(NoWalkDisplacementFeature))
        displacement = Point(getDisplacementX(), getDisplacementY());
    // The sprite's bottom right pixel, within the three by three squares around the creature. With
    // size 32 and no offset or displacement it is 63, the last pixel of the centre square. One
    // pixel into a step east it is 32, already the centre; going west it stays in the east column
    // until pixel 32.
    const Point p(2 * size - 1 + m_walkOffset.x - displacement.x, 2 * size - 1 + m_walkOffset.y - displacement.y);

    const Position position = getPosition();
    TilePtr chosen;
    bool found = false;
    for (int i = -1; i <= 1 && !found; ++i) {
        for (int j = -1; j <= 1 && !found; ++j) {
            const int left = (i + 1) * size;
            const int top = (j + 1) * size;
            if (p.x >= left && p.x <= left + size - 1 && p.y >= top && p.y <= top + size - 1) {
                // Created if missing, so that a walker can be listed on a square that holds
                // nothing else.
                chosen = g_map.getOrCreateTile(Position(position.x + i, position.y + j, position.z));
                found = true;
            }
        }
    }

    const TilePtr current = m_walkingTile.lock();
    // For the first half of a step along this diagonal the pixel test is overruled: north-west
    // keeps the tile already in use, south-east stays on the square being left. Neither creates a
    // tile, so the result can be null.
    if (m_walkedPixels < size / 2) {
        if (m_direction == Vel::NorthWest)
            chosen = current ? current : g_map.getTile(position);
        else if (m_direction == Vel::SouthEast)
            chosen = g_map.getTile(Position(position.x - 1, position.y - 1, position.z));
    }

    if (chosen == current)
        return;
    auto creature = self();
    // Removed from the old tile before joining the new one, so the creature is never listed as
    // walking on two.
    if (current)
        current->removeWalkingCreature(creature);
    if (chosen) {
        chosen->addWalkingCreature(creature);
        // The views showing the followed creature redraw around it.
        if (m_cameraFollowing && chosen->getPosition().isValid())
            g_map.notifyCameraMove();
    }
    m_walkingTile = chosen;
}

void Creature::terminateWalk()
{
    cancelWalkUpdates();
    // A turn requested during the step waits until here. The offset is worked out from
    // m_direction, so turning earlier would throw the sprite to another side of the square.
    if (m_walkTurnDirection != Vel::InvalidDirection) {
        setDirection(m_walkTurnDirection);
        m_walkTurnDirection = Vel::InvalidDirection;
    }
    if (const TilePtr tile = m_walkingTile.lock())
        tile->removeWalkingCreature(self());
    m_walkingTile.reset();
    m_walkedPixels = 0;
    m_walkOffset = Point();
    // This is what makes nextWalkUpdate stop its timer when the step ended inside its own update.
    m_walking = false;

    // The standing frame one beat later, unless another step starts first.
    if (!m_walkFinishEvent)
        m_walkFinishEvent = std::make_shared<ScheduledEvent>("ScheduledEvent", nullptr, serverBeat(), 1);
    Creature* creature = this;
    g_dispatcher.rescheduleEvent(
        m_walkFinishEvent, [creature] { creature->m_walkAnimationPhase = 0; }, serverBeat(), self());
}

// ---- Walking in place ----

void Creature::setStaticWalking(uint16_t duration)
{
    if (!isDrawable())
        return;
    // Also ends an earlier walk in place, so two cycles never drive the frames at once.
    cancelWalkUpdates();
    m_staticWalkSpeed = duration;
    if (duration == 0) {
        m_walkAnimationPhase = 0;
        return;
    }

    // The cycle holds the creature; once nothing else does, the cycle ends itself.
    auto creature = self();
    // The callback must reach its own event, which exists only after cycleEvent returns. A weak
    // pointer is filled in afterwards, so the event does not keep itself alive.
    auto cycle = std::make_shared<std::weak_ptr<ScheduledEvent>>();
    const auto event = g_dispatcher.cycleEvent(
        [creature, cycle] {
            creature->advanceWalkFrame();
            if (creature.use_count() <= 1)
                if (const auto running = cycle->lock())
                    running->cancel();
        },
        std::max(1, std::min(duration / spriteSize(), 16)));
    *cycle = event;
    m_staticWalkEvent = event;
}

// Counts requests instead of keeping a flag: after two disables, one enable still leaves the
// animation off. The count stops at 255 so that it cannot wrap to 0.
void Creature::setDisableWalkAnimation(bool disable)
{
    if (disable)
        m_disableWalkAnimation = static_cast<uint8_t>(std::min(255, m_disableWalkAnimation + 1));
    else if (m_disableWalkAnimation > 1)
        --m_disableWalkAnimation;
    else
        m_disableWalkAnimation = 0;
}

// ---- Elevation ----

int Creature::getSmoothedElevation() const
{
    const TilePtr walkingTile = m_walkingTile.lock();
    if (!walkingTile) {
        const TilePtr& tile = g_map.getTile(getPosition());
        return tile ? tile->getDrawElevation() : 0;
    }
    const int elevation = walkingTile->getDrawElevation();
    if (!g_game.getFeature(SmoothElevationFeature))
        return elevation;

    const bool diagonal = m_lastStepDirection != Vel::InvalidDirection && Vel::isDiagonal(m_lastStepDirection);
    const int duration = diagonal ? m_diagonalStepDuration : m_stepDuration;
    // Without a duration the step counts as complete, which gives the destination's height.
    const float t = duration > 0 ? std::clamp(static_cast<float>(m_walkTimer.ticksElapsed()) / duration, 0.0f, 1.0f)
                                 : 1.0f;
    const TilePtr& from = g_map.getTile(m_lastStepFromPosition);
    const TilePtr& to = g_map.getTile(m_lastStepToPosition);
    if (!from || !to)
        return elevation;
    const int a = from->getDrawElevation();
    const int b = to->getDrawElevation();
    if (a == b)
        return elevation;
    // A linear blend over the step: from height 0 to 8, halfway through gives 4.
    return static_cast<int>(a + (b - a) * t);
}

// ---- Appearing and disappearing ----

void Creature::onAppear()
{
    cancelEvent(m_disappearEvent);
    const Position position = getPosition();
    if (m_cameraFollowing && position != m_oldPosition)
        g_map.notifyCameraMove();

    // The posted removal has already run, so this is a real arrival and not half of a move. It is
    // shown without a step.
    if (m_removed) {
        finishWalk();
        m_removed = false;
        callLuaField("onAppear");
        return;
    }
    if (position == m_oldPosition)
        return;
    // Only a move to a neighbouring square on the same floor is walked. The permission is used up
    // by one step and must be given again for the next.
    if (position.z == m_oldPosition.z && std::abs(position.x - m_oldPosition.x) <= 1 &&
        std::abs(position.y - m_oldPosition.y) <= 1 && m_allowAppearWalk) {
        m_allowAppearWalk = false;
        // A copy, so that walk and the script callback get the same start even if m_oldPosition
        // changes meanwhile.
        const Position from = m_oldPosition;
        walk(from, position);
        callLuaField("onWalk", from, position);
        return;
    }
    // Teleported or changed floors.
    finishWalk();
    callLuaField("onDisappear");
    callLuaField("onAppear");
}

void Creature::onDisappear()
{
    cancelEvent(m_disappearEvent);
    // Remembered for onAppear, which compares it with the new position to tell a step from a
    // teleport.
    m_oldPosition = getPosition();

    // A move is a removal followed by an addition in the same pass: the addition
    // cancels this.
    // Every step is such a pair, so the creature posts one event of its own again.
    if (!m_disappearEvent)
        m_disappearEvent = std::make_shared<Event>("Event", nullptr);
    Creature* creature = this;
    g_dispatcher.repostEvent(
        m_disappearEvent,
        [creature] {
            creature->m_removed = true;
            creature->finishWalk();
            // Called before the position is cleared, so scripts can still read where the creature
            // was. The local player keeps its position afterwards.
            creature->callLuaField("onDisappear");
            if (!creature->isLocalPlayer())
                creature->setPosition(Position());
            creature->m_oldPosition = Position();
            if (g_game.getAttackingCreature().get() == creature)
                g_game.attack(nullptr);
            else if (g_game.getFollowingCreature().get() == creature)
                g_game.follow(nullptr);
        },
        self());
}

// ---- Jump and bounce ----

void Creature::jump(int height, int duration)
{
    if (isJumping())
        return;
    // Without height or time there is no parabola to follow (and the wake-up
    // times are worked out for an upward one).
    if (height <= 0 || duration <= 0)
        return;
    // Restarted before updateJump, which reads the elapsed time at once and then posts its own
    // next call until the jump ends.
    m_jumpTimer.restart();
    m_jumpHeight = static_cast<float>(height);
    m_jumpDuration = static_cast<float>(duration);
    updateJump();
}

void Creature::updateJump()
{
    const int64_t t = m_jumpTimer.ticksElapsed();
    // Landing clears the offset and posts nothing more, which ends the chain of events.
    if (t >= m_jumpDuration) {
        m_jumpOffset = PointF(0, 0);
        return;
    }
    // The parabola is 0 at the start and at the end, and reaches the full height halfway. For
    // height 16 over 400 ms, a is -0.0004 and b is 0.16, so 200 ms gives -16 + 32 = 16.
    const float af = -4.0f * m_jumpHeight / (m_jumpDuration * m_jumpDuration);
    const float bf = 4.0f * m_jumpHeight / m_jumpDuration;
    const double a = af;
    const double b = bf;
    const double y = (a * t + b) * t;
    m_jumpOffset = PointF(static_cast<float>(y), static_cast<float>(y));
    if (m_cameraFollowing)
        g_map.notifyCameraMove();

    // Wake up when the height next reaches a whole pixel.
    const int h = static_cast<int>(std::round(y));
    const int apex = static_cast<int>(m_jumpDuration * 0.5);
    // The sign chooses both the next pixel, up or down, and the matching root of the parabola: the
    // earlier one while rising, the later one while falling.
    int v = t < apex ? 1 : (t == apex ? 0 : -1);
    int64_t w = t;
    for (int i = 1; i <= 2; ++i) {
        // Solves for the time of the wanted height. In the 16 by 400 jump, height 1 is reached
        // after about 6 ms. A height above the top makes the term negative; held at 0, it gives
        // the apex instead.
        const double root = std::sqrt(std::max(4 * a * (h + i * v) + b * b, 0.0));
        w = std::llround((root * v - b) * 0.5 / a);
        v = w < apex ? 1 : (w > apex ? -1 : v);
        // If rounding lands on the present instant, the second pass looks two pixels away.
        if (w != t)
            break;
    }
    // Never the same instant again: the clock may not have moved.
    const auto delay = static_cast<int32_t>(std::clamp<int64_t>(w - t, 1, static_cast<int64_t>(m_jumpDuration)));
    // The event shares ownership, so the creature outlives the wait.
    auto creature = self();
    g_dispatcher.scheduleEvent([creature] { creature->updateJump(); }, delay);
}

void Creature::setBounce(uint8_t minHeight, uint8_t height, uint16_t speed)
{
    // A new bounce starts from its beginning and not at the point the old one had reached.
    m_bounceTimer.restart();
    m_bounceMin = minHeight;
    m_bounceHeight = height;
    m_bounceSpeed = speed;
}
