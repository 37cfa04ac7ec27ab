/*
 * Implements the state and queries that map objects share: position, stack order, colours, scale
 * and shader. Questions about appearance go to the ThingType fetched at the time of the call, and
 * getters that find no type return a neutral value such as 0 or an empty list. Position also
 * locates the owner: it leads to a map tile or, with x at 0xFFFF, possibly to an open container.
 * Scale and pulse are computed from clocks when asked for, so no update step is needed.
 */
#include "game/things/thing.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/clock.h"
#include "core/logger.h"
#include "core/stats.h"
#include "game/map/map.h"
#include "game/map/tile.h"
#include "game/session/game.h"
#include "game/things/container.h"
#include "graphics/paintershaderprogram.h"
#include "graphics/shadermanager.h"

namespace {
constexpr uint16_t LastSplashGroundVersion = 800;
constexpr int32_t HeldPositionX = 0xFFFF;
constexpr int ContainerBit = 0x40;
constexpr float MinimumOpacity = 0.003f;
} // namespace

Thing::Thing()
{
    g_stats.addThing();
}

Thing::~Thing()
{
    g_stats.removeThing();
}

void Thing::setPosition(const Position& position, uint8_t /*stackPos*/)
{
    // Setting the same position again does not call onPositionChange. On a real change the member
    // is updated first, so the hook sees the new position in the object and gets the old one as an
    // argument.
    if (m_position == position)
        return;
    const Position old = m_position;
    m_position = position;
    onPositionChange(position, old);
}

int Thing::getStackPos() const
{
    // For an item whose x is 0xFFFF, z holds the stack position and m_stackPos is not consulted.
    if (m_position.x == HeldPositionX && isItem())
        return m_position.z;
    if (m_stackPos >= 0)
        return m_stackPos;
    g_logger.traceError("got a thing with invalid stackpos");
    // Callers must be ready for -1, which is returned while no stack position has been set.
    return -1;
}

int Thing::getStackPriority() const
{
    const ThingType* type = getThingType();
    // Up to version 800 a splash ranks with the ground; in later versions it is ranked by the
    // checks below.
    if (g_game.getClientVersion() <= LastSplashGroundVersion && type && type->isSplash())
        return 0;
    if (!isCreature() && type && type->isGround())
        return 0;
    if (isGroundBorder())
        return 1;
    if (isOnBottom())
        return 2;
    if (isOnTop())
        return 3;
    // Lower values come first in the stack order. The flag checks above exclude creatures, so a
    // creature gets 4 and ordinary items 5.
    return isCreature() ? 4 : 5;
}

std::shared_ptr<Tile> Thing::getTile() const
{
    // Looked up by position on each call; the result does not prove that the tile holds this
    // thing.
    return g_map.getTile(m_position);
}

std::shared_ptr<Container> Thing::getParentContainer() const
{
    // The bit marks y as a container id, and the XOR removes it: y = 0x43 means container 3.
    // Without the bit there is no parent container.
    if (m_position.x == HeldPositionX && (m_position.y & ContainerBit))
        return g_game.getContainer(m_position.y ^ ContainerBit);
    return nullptr;
}

bool Thing::isGround() const { return !isCreature() && typeFlag(&ThingType::isGround); }
bool Thing::isGroundBorder() const { return !isCreature() && typeFlag(&ThingType::isGroundBorder); }
bool Thing::isOnBottom() const { return !isCreature() && typeFlag(&ThingType::isOnBottom); }
bool Thing::isOnTop() const { return !isCreature() && typeFlag(&ThingType::isOnTop); }

bool Thing::isOrdinaryItem() const
{
    // The complement of the four flag checks above; a new stacking class has to be added here as
    // well.
    return !isCreature() && !isGround() && !isGroundBorder() && !isOnBottom() && !isOnTop();
}

bool Thing::isOneTileGround() const
{
    const ThingType* type = getThingType();
    // Tests the area, so a ground of 1 x 2 tiles does not qualify.
    return !isCreature() && type && type->isGround() && type->getWidth() * type->getHeight() == 1;
}

bool Thing::isOneTileGroundBorder() const
{
    const ThingType* type = getThingType();
    return !isCreature() && type && type->isGroundBorder() && type->getWidth() * type->getHeight() == 1;
}

PLAYER_ACTION Thing::getDefaultAction() const
{
    const ThingType* type = getThingType();
    return type ? type->getDefaultAction() : PLAYER_ACTION_NONE;
}

uint16_t Thing::getClassification() const
{
    const ThingType* type = getThingType();
    return type ? type->getClassification() : 0;
}

uint32_t Thing::getCyclopediaType() const
{
    const ThingType* type = getThingType();
    return type ? type->getCyclopediaType() : 0;
}

uint32_t Thing::getProficiencyId() const
{
    const ThingType* type = getThingType();
    return type ? type->getProficiencyId() : 0;
}

const MarketData& Thing::getMarketData() const
{
    // A reference is returned, so the fallback must outlive the call; a static object does, a
    // temporary would not.
    static const MarketData empty;
    const ThingType* type = getThingType();
    return type ? type->getMarketData() : empty;
}

const std::vector<NPCData>& Thing::getNpcSaleData() const
{
    static const std::vector<NPCData> empty;
    const ThingType* type = getThingType();
    return type ? type->getNpcSaleData() : empty;
}

int Thing::getMeanPrice() const
{
    const ThingType* type = getThingType();
    return type ? type->getMeanPrice() : 0;
}

uint16_t Thing::getAnimationPhases() const
{
    const ThingType* type = getThingType();
    return type ? static_cast<uint16_t>(type->getAnimationPhases()) : 0;
}

Point Thing::getDisplacement() const
{
    const ThingType* type = getThingType();
    return type ? type->getDisplacement() : Point(0, 0);
}

int Thing::getDisplacementX() const { return getDisplacement().x; }
int Thing::getDisplacementY() const { return getDisplacement().y; }

int Thing::getExactSize(int layer, int xPattern, int yPattern, int zPattern, int phase) const
{
    ThingType* type = getThingType();
    return type ? type->getExactSize(layer, xPattern, yPattern, zPattern, phase) : 0;
}

Light Thing::getLight() const
{
    const ThingType* type = getThingType();
    return type ? type->getLight() : Light{};
}

bool Thing::hasLight() const
{
    return typeFlag(&ThingType::hasLight);
}

bool Thing::isDrawable(const Color& color) const
{
    const ThingType* type = getThingType();
    // The thing's colour and the type's opacity are tested separately, and either one at or below
    // the threshold is enough to suppress drawing.
    return type && m_drawable && m_clientId != 0 && color.aF() > MinimumOpacity && type->getOpacity() > MinimumOpacity;
}

void Thing::setMarkColor(const Color& color)
{
    if (m_markedColor.rgba() != color.rgba())
        m_markedColor = color;
}

void Thing::setHighlightColor(const Color& color)
{
    if (m_highlightColor.rgba() != color.rgba())
        m_highlightColor = color;
}

Color Thing::pulsing(const Color& stored)
{
    // White is the "no colour set" value and is returned without pulsing.
    if (stored.rgba() == Color::white.rgba())
        return Color::white;
    // A triangle wave with a period of one second: 500 at 0 ms, 0 at 500 ms and 250 at 750 ms. The
    // phase comes from the common clock, so all coloured things pulse together.
    const int x = std::abs(500 - static_cast<int>(g_clock.millis() % 1000));
    // Alpha 0.1 .. 0.6 over the triangle; the channels as stored.
    Color result = stored;
    // x = 500 gives alpha 153, x = 250 gives 89 and x = 0 gives 25, fractions dropped.
    result.setAlpha(static_cast<int>(x * 0.255 + 25.5));
    return result;
}

float Thing::getScaleFactor() const
{
    // 100 percent returns at once, so a duration has no effect when the target is the normal size.
    if (m_scaleFactor == 100)
        return 1.0f;
    float progress = 1.0f;
    if (m_scaleDuration > 0)
        progress = static_cast<float>(m_scaleTimer.ticksElapsed()) / static_cast<float>(m_scaleDuration);
    // Growth starts from 0, not from the earlier scale. With factor 150 and a duration of 1000 ms,
    // 400 ms give 0.6; after 1000 ms the min holds the result at 1.5.
    return std::min(progress * m_scaleFactor, static_cast<float>(m_scaleFactor)) * 0.01f;
}

void Thing::setScaleFactor(float scale, uint16_t durationMs)
{
    // Written as "not at least 0" so that a non-number is refused too.
    if (!(scale >= 0.0f)) {
        g_logger.warning("Thing::setScaleFactor: scale factor {} refused, it must be 0 or more", scale);
        return;
    }
    constexpr float MaxPercent = 65535.0f;
    // Stored as whole percent, so 1.5 becomes 150. The cap comes before the cast because
    // converting a float too large for uint16_t is undefined; larger scales end up at 655.35.
    m_scaleFactor = static_cast<uint16_t>(std::min(scale * 100.0f, MaxPercent));
    m_scaleDuration = durationMs;
    // Restarts even when the factor is unchanged, so repeating a call with a duration replays the
    // growth.
    m_scaleTimer.restart();
}

void Thing::setShader(const std::string& name)
{
    // Cleared first, so an empty or unknown name removes the current shader instead of keeping it.
    m_shaderId = 0;
    if (name.empty())
        return;
    if (const auto program = g_shaders.getShader(name))
        m_shaderId = program->getId();
}

void Thing::copyThingState(const Thing& other)
{
    m_markedColor = other.m_markedColor;
    m_highlightColor = other.m_highlightColor;
    m_scaleTimer = other.m_scaleTimer;
    m_scaleDuration = other.m_scaleDuration;
    m_scaleFactor = other.m_scaleFactor;
    // Assigned directly, so onPositionChange is not called for the copy. The scale timer is copied
    // too, which lets a growth in progress continue from the same point.
    m_position = other.m_position;
    m_clientId = other.m_clientId;
    m_stackPos = other.m_stackPos;
    m_patternX = other.m_patternX;
    m_patternY = other.m_patternY;
    m_patternZ = other.m_patternZ;
    m_shaderId = other.m_shaderId;
    m_drawable = other.m_drawable;
    m_animate = other.m_animate;
}
