/*
 * Draws an extra creature-type layer over or under a creature, with its own colours, addons,
 * shader, opacity and offsets. The setters fill two tables by direction, one on foot and one
 * mounted, and draw picks the entry that decides the offset and whether this call is the right one
 * to draw in. The type is looked up again on each draw, so a reloaded type list is followed.
 * Drawing changes the pool's scale factor and puts it back before returning.
 */
#include "game/things/paperdoll.h"

#include <algorithm>

#include "game/things/attachedeffect.h"
#include "game/things/thingframe.h"
#include "game/things/thingtype.h"
#include "game/things/thingtypemanager.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/shadermanager.h"

// Copies field by field into a new object, so a field added to the class must be added here too.
// The timer is copied as well, which lets the clone carry on from the same animation time.
PaperdollPtr Paperdoll::clone() const
{
    auto copy = std::make_shared<Paperdoll>();
    static_cast<LuaObject&>(*copy) = static_cast<const LuaObject&>(*this);
    copy->m_priority = m_priority;
    copy->m_headColor = m_headColor;
    copy->m_bodyColor = m_bodyColor;
    copy->m_legsColor = m_legsColor;
    copy->m_feetColor = m_feetColor;
    copy->m_speed = m_speed;
    copy->m_opacity = m_opacity;
    copy->m_id = m_id;
    copy->m_thingId = m_thingId;
    copy->m_addons = m_addons;
    copy->m_onlyAddon = m_onlyAddon;
    copy->m_canDrawOnUI = m_canDrawOnUI;
    copy->m_useMountPattern = m_useMountPattern;
    copy->m_showOnMount = m_showOnMount;
    copy->m_thingType = m_thingType;
    copy->m_sizeFactor = m_sizeFactor;
    copy->m_animationTimer = m_animationTimer;
    copy->m_direction = m_direction;
    copy->m_directions = m_directions;
    copy->m_mountDirections = m_mountDirections;
    copy->m_shader = m_shader;
    return copy;
}

void Paperdoll::setSpeed(float speed)
{
    m_speed = percentByte(speed);
}

void Paperdoll::setOpacity(float opacity)
{
    // Kept in hundredths: draw divides by 100 and sets no opacity from 100 up.
    m_opacity = percentByte(opacity);
}

void Paperdoll::setOnTop(bool onTop)
{
    for (auto& entry : m_directions)
        entry.onTop = onTop;
    for (auto& entry : m_mountDirections)
        entry.onTop = onTop;
}

// Changes the offsets on foot only and keeps each onTop flag; setMountOffset does the same for the
// mounted table.
void Paperdoll::setOffset(int16_t x, int16_t y)
{
    for (auto& entry : m_directions) {
        entry.x = x;
        entry.y = y;
    }
}

void Paperdoll::setMountOffset(int16_t x, int16_t y)
{
    for (auto& entry : m_mountDirections) {
        entry.x = x;
        entry.y = y;
    }
}

void Paperdoll::setOnTopByDir(Vel::Direction direction, bool onTop)
{
    if (direction < m_directions.size())
        m_directions[direction].onTop = onTop;
}

void Paperdoll::setMountOnTopByDir(Vel::Direction direction, bool onTop)
{
    if (direction < m_mountDirections.size())
        m_mountDirections[direction].onTop = onTop;
}

// Replaces the whole entry, onTop included. Directions beyond the table, such as diagonals, are
// ignored rather than mapped to a neighbour as getDirectionEntry does.
void Paperdoll::setDirOffset(Vel::Direction direction, int8_t x, int8_t y, bool onTop)
{
    if (direction < m_directions.size())
        m_directions[direction] = {onTop, x, y};
}

void Paperdoll::setMountDirOffset(Vel::Direction direction, int8_t x, int8_t y, bool onTop)
{
    if (direction < m_mountDirections.size())
        m_mountDirections[direction] = {onTop, x, y};
}

const Paperdoll::DirectionEntry& Paperdoll::getDirectionEntry(Vel::Direction direction, bool mounted) const
{
    // Only north, east, south and west have entries; a diagonal takes the last.
    const size_t index = std::min<size_t>(direction, m_directions.size() - 1);
    return mounted ? m_mountDirections[index] : m_directions[index];
}

void Paperdoll::setShader(const std::string& name)
{
    m_shader = g_shaders.getShader(name);
}

// Restores only what is listed; colours, speed, opacity, shader and the mount switches keep their
// values.
void Paperdoll::reset()
{
    m_onlyAddon = false;
    m_canDrawOnUI = true;
    m_addons = 0;
    m_sizeFactor = 1.0f;
    m_directions.fill({});
    m_mountDirections.fill({});
}

void Paperdoll::setColor(uint8_t color)
{
    m_headColor = m_bodyColor = m_legsColor = m_feetColor = color;
}

// Takes the indexes as they are now; later changes to the outfit don't reach the paperdoll.
void Paperdoll::setColorByOutfit(const Outfit& outfit)
{
    m_headColor = outfit.getHead();
    m_bodyColor = outfit.getBody();
    m_legsColor = outfit.getLegs();
    m_feetColor = outfit.getFeet();
}

// The type's own animation comes first and follows this object's timer. Without one, an
// always-animated creature type follows the shared clock, and anything else stays at phase 0.
uint16_t Paperdoll::currentPhase(const ThingType& type)
{
    if (const PhaseAnimation* animation = getSpriteAnimation(type))
        return animation->getPhaseAt(m_animationTimer, getSpeed());
    if (type.getCategory() == ThingCategoryCreature && type.isAnimateAlways())
        return static_cast<uint16_t>(getClockPhase(type.getAnimationPhases(), getSpeed()));
    return 0;
}

const ThingType* Paperdoll::drawnType() const
{
    if (!m_thingType)
        return nullptr;
    const auto& types = g_things.getThingTypes(ThingCategoryCreature);
    if (m_thingId >= types.size())
        return nullptr;
    // The entry under this id may have been replaced since m_thingType was stored. The same object
    // is returned as it is; a replacement is used only if it isn't a null type.
    const ThingType* current = types[m_thingId].get();
    if (current == m_thingType.get())
        return current;
    return current && !current->isNull() ? current : nullptr;
}

void Paperdoll::draw(const Point& dest, uint16_t animationPhase, bool mounted, bool onTop, bool drawThings,
                     const Color& color, LightView* lightView)
{
    const ThingType* type = drawnType();
    if (!type || (mounted && !m_showOnMount))
        return;
    const DirectionEntry& entry = getDirectionEntry(m_direction, mounted);
    // Each entry is drawn only in the call whose onTop matches its flag, so one call can't show
    // both sides.
    if (entry.onTop != onTop)
        return;
    const int z = m_useMountPattern && mounted ? 1 : 0;
    if (!m_canDrawOnUI && g_drawPools.getCurrentType() == DrawPoolType::FOREGROUND)
        return;
    // This and the exits above come before shader and opacity are set, so a skipped paperdoll
    // leaves neither on the pool.
    DrawPool* pool = g_drawPools.getCurrentPool();
    if (!pool)
        return;

    if (m_shader)
        g_drawPools.setShaderProgram(m_shader, true);
    if (m_opacity < 100)
        g_drawPools.setOpacity(m_opacity / 100.0f, true);

    // Read before the size factor replaces it, both to scale the offset and to restore it later.
    // The offset is subtracted: x = 8 at factor 2 moves the image 16 to the left.
    const float f = pool->getScaleFactor();
    const Point p = dest - Point(static_cast<int>(entry.x * f), static_cast<int>(entry.y * f));
    // The light pass never restarts the animation timer the map draw follows.
    const int phase = animationPhase != 0 || !drawThings ? animationPhase : currentPhase(*type);
    const int direction = facingPattern(*type, m_direction);

    pool->setScaleFactor(m_sizeFactor);
    // The light pass needs a single frame, without addon rows or colour masks.
    if (!drawThings) {
        drawThingFrame(*type, {p, 0, direction, 0, 0, phase, color, false, lightView});
        pool->setScaleFactor(f);
        return;
    }

    if (!m_onlyAddon)
        drawThingFrame(*type, {p, 0, direction, 0, 0, phase, color, true, lightView});
    for (int row = 0; row < type->getNumPatternY(); ++row) {
        // Row 0 is the body, left out when only addons are wanted; row n needs bit n - 1, so
        // addons = 3 draws rows 1 and 2. Rows above 32 are skipped before the shift, which would
        // be undefined from 32 bits on.
        if (row == 0 ? m_onlyAddon : row > 32 || !(m_addons & (1u << (row - 1))))
            continue;
        if (m_shader)
            g_drawPools.setShaderProgram(m_shader, true);
        drawThingFrame(*type, {p, 0, direction, row, z, phase, color, true, nullptr});
        if (type->getLayers() > 1) {
            // The masks tint the frame just drawn with the palette colours. The mode must go back
            // to 0 before the next row, or its base frame would be blended as a mask.
            g_drawPools.setCompositionMode(1);
            const std::pair<int, uint8_t> masks[] = {
                {4, m_headColor}, {1, m_bodyColor}, {2, m_legsColor}, {3, m_feetColor}};
            for (const auto& [layer, index] : masks)
                drawThingFrame(*type, {p, layer, direction, row, z, phase, getOutfitColor(index), true, nullptr});
            g_drawPools.setCompositionMode(0);
        }
    }
    pool->setScaleFactor(f);
}
