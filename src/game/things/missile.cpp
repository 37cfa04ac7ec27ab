/*
 * Flies a missile by time alone: setPath fixes the direction sprite, the duration and the whole
 * pixel offset, starts the timer and schedules the removal, and draw then derives the current
 * place from the elapsed fraction. The position stays at the starting square throughout; only the
 * drawn offset moves.
 */
#include "game/things/missile.h"

#include <cmath>

#include "core/eventdispatcher.h"
#include "game/map/map.h"
#include "game/session/client.h"
#include "game/session/gameconfig.h"
#include "game/things/thingframe.h"
#include "game/things/thingtypemanager.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/shadermanager.h"

namespace {
struct Pattern
{
    uint8_t x;
    uint8_t y;
};
// Direction -> sprite on the 3 x 3 grid of the missile seen from its centre.
constexpr Pattern DirectionPatterns[] = {{1, 0}, {2, 1}, {1, 2}, {0, 1}, {2, 0}, {2, 2}, {0, 2}, {0, 0}};
} // namespace

void Missile::setId(uint32_t id)
{
    const size_t types = g_things.getThingTypes(ThingCategoryMissile).size();
    m_clientId = id > 0 && id < types ? static_cast<uint16_t>(id) : 0;
}

// Checks the bound again at each use, because even id 0 has no entry when the type list is empty.
ThingType* Missile::getThingType() const
{
    if (m_clientId >= g_things.getThingTypes(ThingCategoryMissile).size())
        return nullptr;
    return g_things.lookupThingType(m_clientId, ThingCategoryMissile);
}

void Missile::setDirection(Vel::Direction direction)
{
    m_direction = direction;
    // Values from 8 up, InvalidDirection among them, take the centre sprite of the grid.
    const Pattern pattern = direction < 8 ? DirectionPatterns[direction] : Pattern{1, 1};
    m_patternX = pattern.x;
    m_patternY = pattern.y;
}

// The missile must already be owned by a shared_ptr, since the removal event holds one.
void Missile::setPath(const Position& from, const Position& to)
{
    m_position = from;
    const int32_t dx = to.x - from.x;
    const int32_t dy = to.y - from.y;
    const float distance = std::sqrt(static_cast<float>(dx * dx + dy * dy));
    auto self = std::static_pointer_cast<Missile>(shared_from_this());
    if (distance == 0) {
        g_dispatcher.addEvent([self] { g_map.removeThing(self); });
        return;
    }
    setDirection(getDirectionFromPos(from, to));
    // Time grows with the root of the distance in squares: 4 squares take 4 times the ticks per
    // frame, 16 squares take 8 times. Four times the distance thus lasts only twice as long.
    m_duration = std::sqrt(distance) * (2.0f * g_gameConfig.getMissileTicksPerFrame());
    const int size = g_gameConfig.getSpriteSize();
    m_delta = Point(dx * size, dy * size);
    m_flightTimer.restart();
    g_dispatcher.scheduleEvent([self] { g_map.removeThing(self); }, static_cast<int32_t>(m_duration));
}

float Missile::getFraction() const
{
    if (m_duration <= 0)
        return 1.0f;
    return static_cast<float>(m_flightTimer.ticksElapsed()) / m_duration;
}

void Missile::draw(const Point& dest, bool drawThings, LightView* lightView)
{
    if (!isDrawable() || isOwnerHidden())
        return;
    const ThingType* type = getThingType();
    if (!type || type->isNull() || type->getAnimationPhases() == 0)
        return;
    const float fraction = getFraction();
    const bool mapPool = g_drawPools.getCurrentType() == DrawPoolType::MAP;
    if (mapPool) {
        g_drawPools.setDrawOrder(DrawOrder::FOURTH);
        float alpha = 1.0f;
        // Source 0 uses the missile setting and 1 to 4 the effect setting for that source; higher
        // ones stay opaque.
        if (m_source == 0)
            alpha = g_client.getMissileAlpha();
        else if (m_source < 5)
            alpha = g_client.getEffectAlpha(m_source);
        if (drawThings && alpha < 1.0f)
            g_drawPools.setOpacity(alpha, true);
    }
    const bool inPool = g_drawPools.getCurrentType() != DrawPoolType::LAST;
    if (inPool && drawThings && m_shaderId != 0 && m_shaderId <= g_shaders.getProgramCount())
        g_drawPools.setShaderProgram(g_shaders.getShaderById(m_shaderId), true);
    const float scale = inPool ? g_drawPools.getScaleFactor() : 1.0f;
    // Cut to whole unscaled pixels before scaling, so the missile moves in sprite pixels: a delta
    // of 64 at 0.4 gives 25, and at scale 2 an offset of 50, not 51.
    const Point offset(static_cast<int>(static_cast<int>(m_delta.x * fraction) * scale),
                       static_cast<int>(static_cast<int>(m_delta.y * fraction) * scale));
    drawThingFrame(*type, {dest + offset, 0, m_patternX, m_patternY, 0, 0, Color::white, drawThings, lightView});
    // Puts the order back so that what is drawn next doesn't inherit the missile's.
    if (inPool)
        g_drawPools.setDrawOrder(DrawOrder::FIRST);
}
