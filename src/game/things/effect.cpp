/*
 * Plays an animation on a map square and takes it off the map when its time is up. The id has to
 * be set first, because placing an effect without one does nothing. Appearing works out the
 * lifetime from the type's timing, starts the clock and posts the removal, unless the effect is
 * permanent. Drawing reads the current phase from that same clock, and a negative phase means
 * there is nothing to show.
 */
#include "game/things/effect.h"

#include <algorithm>

#include "core/eventdispatcher.h"
#include "core/logger.h"
#include "game/map/map.h"
#include "game/session/client.h"
#include "game/session/game.h"
#include "game/session/gameconfig.h"
#include "game/things/thingframe.h"
#include "game/things/thingtypemanager.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/shadermanager.h"

namespace {
constexpr uint32_t SlowEffectId = 33;
constexpr size_t CentredPatternFeature = 80;
constexpr uint8_t EffectSourceCount = 5;

int phaseCount(const ThingType& type)
{
    if (const PhaseAnimation* animator = type.getAnimator())
        return animator->getPhaseCount();
    return type.getAnimationPhaseTotal();
}
} // namespace

void Effect::setId(uint32_t id)
{
    const size_t types = g_things.getThingTypes(ThingCategoryEffect).size();
    // An id outside the type list is ignored and the previous one stays.
    if (id >= 1 && id < types)
        m_clientId = static_cast<uint16_t>(id);
}

ThingType* Effect::getThingType() const
{
    // Tested on every call, since the list's present size is what counts, not its size when the id
    // was set.
    if (m_clientId >= g_things.getThingTypes(ThingCategoryEffect).size())
        return nullptr;
    return g_things.lookupThingType(m_clientId, ThingCategoryEffect);
}

void Effect::setPosition(const Position& position, uint8_t stackPos)
{
    if (m_clientId == 0)
        return;
    Thing::setPosition(position, stackPos);
    const ThingType* type = getThingType();
    if (!type)
        return;
    const int px = type->getNumPatternX();
    const int py = type->getNumPatternY();
    // A zero here would be a division by zero below. The position itself has already been stored.
    if (px == 0 || py == 0) {
        g_logger.warning("Failed to send magic effect {}. No sprites declared.", m_clientId);
        return;
    }
    // Neighbouring squares take different columns, so they tile into a larger picture: x 1005 with
    // 4 columns gives column 1. The unsigned cast keeps the remainder from being negative.
    m_patternX = static_cast<uint8_t>(static_cast<uint32_t>(position.x) % static_cast<uint32_t>(px));
    m_patternY = static_cast<uint8_t>(static_cast<uint32_t>(position.y) % static_cast<uint32_t>(py));
}

void Effect::onAppear()
{
    const ThingType* type = getThingType();
    const PhaseAnimation* idle = type ? type->getIdleAnimator() : nullptr;
    if (g_game.getFeature(IdleAnimationFeature) && idle) {
        uint16_t sum = 0;
        // Takes each phase's longest time, so a random shorter run still ends before the removal.
        // Three phases of at most 100 ms looped twice give 600.
        for (const auto& phase : idle->getPhaseDurations())
            sum = static_cast<uint16_t>(sum + phase.maximum);
        m_duration = static_cast<uint16_t>(sum * std::max<int>(1, idle->getLoopCount()));
        if (idle->getLoopType() == PhaseAnimation::LoopInfinite || idle->getLoopType() == PhaseAnimation::LoopPingPong)
            m_permanent = true;
    } else {
        // Also a type without its idle animation under phase timing: it shows
        // nothing, but still leaves the map after the time its phases would take.
        uint16_t ticks = g_gameConfig.getEffectTicksPerFrame();
        // getCurrentPhase applies the same factor. The two must agree, or the effect would leave
        // early or freeze on its last frame.
        if (m_clientId == SlowEffectId)
            ticks = static_cast<uint16_t>(ticks * 4);
        m_duration = static_cast<uint16_t>(ticks * (type ? std::max(1, phaseCount(*type)) : 1));
    }
    m_animationTimer.restart();
    if (m_permanent)
        return;
    // The event owns the effect until the removal has run.
    auto self = std::static_pointer_cast<Effect>(shared_from_this());
    g_dispatcher.scheduleEvent([self] { g_map.removeThing(self); }, m_duration);
}

int Effect::getCurrentPhase()
{
    const ThingType* type = getThingType();
    if (!type)
        return -1;
    if (!m_animate)
        return 0;
    if (g_game.getFeature(IdleAnimationFeature)) {
        const PhaseAnimation* idle = type->getIdleAnimator();
        // Without an idle animation the -1 makes draw skip the effect.
        return idle ? idle->getPhaseAt(m_animationTimer, 1.0f) : -1;
    }
    int64_t ticks = g_gameConfig.getEffectTicksPerFrame();
    if (m_clientId == SlowEffectId)
        ticks *= 4;
    const int count = phaseCount(*type);
    // Held on the last phase, since the removal may run a little late: at 75 ms per frame with 8
    // phases, 200 ms gives phase 2 and 700 ms gives 7 instead of 9. A count of 0 gives -1.
    return static_cast<int>(std::min<int64_t>(count - 1, m_animationTimer.ticksElapsed() / std::max<int64_t>(1, ticks)));
}

void Effect::draw(const Point& dest, bool drawThings, LightView* lightView)
{
    // The delay is measured on the animation's own clock, so it hides the first frames and does
    // not shift them.
    if (!isDrawable() || isOwnerHidden() || m_animationTimer.ticksElapsed() < m_startDelay)
        return;
    const int phase = getCurrentPhase();
    const ThingType* type = getThingType();
    if (phase < 0 || !type || type->isNull() || phaseCount(*type) == 0)
        return;

    const Position& central = g_map.getCentralPosition();
    const uint32_t dx = static_cast<uint32_t>(m_position.x - central.x);
    const uint32_t dy = static_cast<uint32_t>(m_position.y - central.y);
    int xPattern = 0;
    int yPattern = 0;
    const int px = std::max<int>(1, type->getNumPatternX());
    const int py = std::max<int>(1, type->getNumPatternY());
    if (g_game.getFeature(CentredPatternFeature)) {
        // A remainder keeps the sign of its left side, so -1 with 4 columns gives -1 and is moved
        // to 3.
        xPattern = static_cast<int>(static_cast<int32_t>(dx) % px);
        if (xPattern < 0)
            xPattern += px;
        yPattern = static_cast<int>(static_cast<int32_t>(dy) % py);
        if (yPattern < 0)
            yPattern += py;
    } else {
        // Counted from the far side; with three or more columns the count is added
        // until the pattern is a column (never a negative index).
        xPattern = 1 - px - static_cast<int>(dx % static_cast<uint32_t>(px));
        xPattern = ((xPattern % px) + px) % px;
        yPattern = static_cast<int>(dy % static_cast<uint32_t>(py));
    }

    if (drawThings && g_drawPools.getCurrentType() == DrawPoolType::MAP) {
        // Sources from 5 up have no opacity setting and are drawn without one.
        if (m_source < EffectSourceCount) {
            const float alpha = g_client.getEffectAlpha(m_source);
            if (alpha < 1.0f)
                g_drawPools.setOpacity(alpha, true);
        }
        if (m_shaderId != 0)
            if (const auto program = g_shaders.getShaderById(m_shaderId))
                g_drawPools.setShaderProgram(program, true);
    }
    drawThingFrame(*type, {dest, 0, xPattern, yPattern, 0, phase, Color::white, drawThings, lightView});
}
