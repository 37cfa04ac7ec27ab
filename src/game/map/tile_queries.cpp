// The questions asked of a tile: which thing an action means, walking, clicking,
// shooting, the view and covering questions of the map view, the minimap colour.
#include <cstdlib>

#include "game/map/map.h"
#include "game/map/tile.h"
#include "game/session/game.h"
#include "game/session/gameconfig.h"
#include "game/things/creature.h"
#include "game/things/localplayer.h"
#include "game/things/item.h"

namespace {
bool isBuilding(const ThingPtr& thing)
{
    ThingType* type = thing->getThingType();
    return type && type->getBuilding().load(std::memory_order_relaxed);
}

// One opaque thing anywhere in the stack is enough; only the value 1 counts as opaque.
bool isOpaque(const Tile& tile)
{
    if (tile.isFullGround())
        return true;
    for (const ThingPtr& thing : tile.getThings())
        if (const ThingType* type = thing->getThingType(); type && type->getOpaque() == 1)
            return true;
    return false;
}

bool anyBuilding(const Tile& tile)
{
    for (const ThingPtr& thing : tile.getThings())
        if (isBuilding(thing))
            return true;
    return false;
}

bool isUnderSide(const ThingPtr& thing)
{
    return thing->isGround() || thing->isGroundBorder() || thing->isOnBottom() || thing->isOnTop();
}

// Takes the question as a member pointer so callers need no null check: a thing without a type
// answers false.
bool typeIs(const ThingPtr& thing, bool (ThingType::*flag)() const)
{
    const ThingType* type = thing->getThingType();
    return type && (type->*flag)();
}

// The square over p on the floor above, when there is one at or below firstFloor.
bool stepUp(Position& p, int firstFloor)
{
    const int maxZ = g_gameConfig.getMapMaxZ();
    // Coordinates end at 65535. On each refusal p keeps its old value.
    if (p.x + 1 > 65535 || p.y + 1 > 65535)
        return false;
    const int z = p.z - 1;
    if (z < 0 || z > maxZ || z < firstFloor)
        return false;
    // One floor up, the square drawn over this one lies one further east and south: (100, 200, 7)
    // goes to (101, 201, 6).
    p = Position(p.x + 1, p.y + 1, static_cast<uint8_t>(z));
    return true;
}
} // namespace

CreaturePtr Tile::getTopCreature(bool checkAround) const
{
    if (!hasCreatures())
        return nullptr;
    CreaturePtr localPlayer;
    // Any other creature wins over the local player, who is only remembered and returned when the
    // stack holds nobody else.
    for (const ThingPtr& thing : m_things) {
        if (!thing->isCreature())
            continue;
        if (!thing->isLocalPlayer())
            return std::static_pointer_cast<Creature>(thing);
        localPlayer = std::static_pointer_cast<Creature>(thing);
    }
    if (localPlayer)
        return localPlayer;
    if (!m_walkingCreatures.empty())
        return m_walkingCreatures.back();
    if (!checkAround)
        return nullptr;
    static constexpr int Around[8][2] = {{-1, -1}, {-1, 0}, {-1, 1}, {0, -1}, {0, 1}, {1, -1}, {1, 0}, {1, 1}};
    // A creature leaving this square still counts as here for the first three quarters of its
    // step: at progress 0.5 it is returned, at 0.75 no longer.
    for (const auto& [dx, dy] : Around) {
        const TilePtr& tile = g_map.getTile(Position(m_position.x + dx, m_position.y + dy, m_position.z));
        if (!tile)
            continue;
        for (const CreaturePtr& creature : tile->getCreatures())
            if (creature->isWalking() && creature->getLastStepFromPosition() == m_position &&
                creature->getStepProgress() < 0.75f)
                return creature;
    }
    return nullptr;
}

// Prefers the first ordinary item; without one, the last thing in the stack. An empty tile gives
// null, as in the other getTop methods.
ThingPtr Tile::getTopThing() const
{
    if (m_things.empty())
        return nullptr;
    for (const ThingPtr& thing : m_things)
        if (thing->isOrdinaryItem())
            return thing;
    return m_things.back();
}

ThingPtr Tile::getTopLookThing() const
{
    if (m_things.empty())
        return nullptr;
    for (const ThingPtr& thing : m_things)
        if (!typeIs(thing, &ThingType::isIgnoreLook) && !isUnderSide(thing))
            return thing;
    return m_things.front();
}

ThingPtr Tile::getTopUseThing() const
{
    if (m_things.empty())
        return nullptr;
    // Both conditions share one loop, so a forced-use thing wins only if no plain usable item
    // comes before it.
    for (const ThingPtr& thing : m_things)
        if (typeIs(thing, &ThingType::isForceUse) ||
            (!isUnderSide(thing) && !thing->isCreature() && !typeIs(thing, &ThingType::isSplash)))
            return thing;
    // Stops above index 0, which the final return hands out whatever it is. The subtraction cannot
    // wrap, as an empty stack has already returned.
    for (size_t i = m_things.size() - 1; i > 0; --i)
        if (!typeIs(m_things[i], &ThingType::isSplash) && !m_things[i]->isCreature())
            return m_things[i];
    return m_things.front();
}

ThingPtr Tile::getTopMoveThing() const
{
    if (m_things.empty())
        return nullptr;
    for (size_t i = 0; i < m_things.size(); ++i) {
        if (!m_things[i]->isOrdinaryItem())
            continue;
        // An item that cannot be moved gives way to the thing before it: for ground followed by a
        // fixed item, the ground is returned.
        if (i > 0 && typeIs(m_things[i], &ThingType::isNotMoveable))
            return m_things[i - 1];
        return m_things[i];
    }
    for (const ThingPtr& thing : m_things)
        if (thing->isCreature())
            return thing;
    return m_things.front();
}

ThingPtr Tile::getTopMultiUseThing() const
{
    if (m_things.empty())
        return nullptr;
    if (CreaturePtr creature = getTopCreature(false))
        return creature;
    for (const ThingPtr& thing : m_things)
        if (typeIs(thing, &ThingType::isForceUse))
            return thing;
    // The first thing that is not ground, border, bottom or top decides. A splash passes the
    // action to the thing before it, so ground followed by a splash gives the ground.
    for (size_t i = 0; i < m_things.size(); ++i) {
        if (isUnderSide(m_things[i]))
            continue;
        if (i > 0 && typeIs(m_things[i], &ThingType::isSplash))
            return m_things[i - 1];
        return m_things[i];
    }
    // Reached only when the stack holds nothing but ground, border, bottom and top things, so this
    // picks the first border or bottom one.
    for (const ThingPtr& thing : m_things)
        if (!thing->isGround() && !thing->isOnTop())
            return thing;
    return m_things.front();
}

bool Tile::isWalkable(bool ignoreCreatures) const
{
    if (hasFlag(TileFlag::NotWalkable) || !getGround())
        return false;
    if (!ignoreCreatures && hasCreatures()) {
        for (const ThingPtr& thing : m_things) {
            if (!thing->isCreature())
                continue;
            // A creature blocks only when it is both impassable and visible.
            const auto& creature = static_cast<const Creature&>(*thing);
            if (!creature.isPassable() && creature.canBeSeen())
                return false;
        }
    }
    return true;
}

bool Tile::isClickable() const
{
    bool ground = false;
    bool bottom = false;
    bool ignoreLook = false;
    // The flags build up in stack order and the answer falls at the first match: ground followed
    // by an ignored item is clickable, but an ignored ground rules out everything after it.
    for (const ThingPtr& thing : m_things) {
        if (thing->isGround())
            ground = true;
        if (thing->isOnBottom())
            bottom = true;
        if (typeIs(thing, &ThingType::isIgnoreLook))
            ignoreLook = true;
        if ((ground || bottom) && !ignoreLook)
            return true;
    }
    return false;
}

bool Tile::canShoot(int distance) const
{
    const auto& player = g_game.getLocalPlayer();
    if (!player)
        return false;
    const Position from = player->getPosition();
    // The longer axis is the distance, so 3 across and 5 down counts as 5. Zero or less means no
    // limit.
    if (distance > 0 && std::max(std::abs(m_position.x - from.x), std::abs(m_position.y - from.y)) > distance)
        return false;
    return g_map.isSightClear(from, m_position);
}

bool Tile::blocksLightFromBelow() const
{
    if (const ItemPtr ground = getGround()) {
        const ThingType* type = ground->getThingType();
        // A ground of 2 by 2 squares passes with 2 + 2 = 4.
        if (type && type->isGround() && type->getWidth() + type->getHeight() == 4)
            return true;
    }
    return hasFlag(TileFlag::HasTopGroundBorder);
}

bool Tile::blocksUpperFloorView(bool freeView) const
{
    // The first ordinary item ends the search, so only things before it can block. With freeView a
    // bottom thing needs no projectile blocking to count.
    for (const ThingPtr& thing : m_things) {
        if (thing->isOrdinaryItem())
            return false;
        if (typeIs(thing, &ThingType::isDontHide))
            continue;
        if (thing->isGround())
            return true;
        if (thing->isOnBottom() && (freeView || typeIs(thing, &ThingType::blockProjectile)))
            return true;
    }
    return false;
}

bool Tile::isCovered(int8_t firstFloor)
{
    // The negative test also protects the shifts below, which need a firstFloor of at least 0.
    if (m_position.z == 0 || m_position.z == firstFloor || firstFloor < 0)
        return false;
    const int maxZ = g_gameConfig.getMapMaxZ();
    // Two bits per first floor share one word: with maxZ 15 and firstFloor 3, bit 3 says the
    // answer is known and bit 18 holds it.
    const uint32_t computed = 1u << firstFloor;
    const uint32_t covered = 1u << (firstFloor + maxZ);
    if (m_coveredCache & computed)
        return (m_coveredCache & covered) != 0;
    m_coveredCache |= computed;

    Position p = m_position;
    while (stepUp(p, firstFloor)) {
        const TilePtr& tile = g_map.getTile(p);
        if (tile && anyBuilding(*tile)) {
            // With a building overhead the answer is not kept: the known bit is taken back, so the
            // next call walks the floors again.
            m_coveredCache &= ~(computed | covered);
            return false;
        }
        bool isCovered = tile && isOpaque(*tile);
        if (!isCovered) {
            // A large ground reaches up and left, so one standing a square further south-east also
            // covers p.
            const TilePtr& next = g_map.getTile(Position(p.x + 1, p.y + 1, p.z));
            isCovered = next && next->blocksLightFromBelow();
        }
        if (isCovered) {
            m_coveredCache |= covered;
            return true;
        }
    }
    return false;
}

bool Tile::isCompletelyCovered(uint8_t firstFloor, bool resetCache)
{
    if (m_position.z == 0 || m_position.z == firstFloor)
        return false;
    // Comes before the early return for creatures and light, so both caches are emptied even when
    // this call ends there.
    if (resetCache)
        m_coveredCache = m_completelyCoveredCache = 0;
    // This answer is not cached, because creatures come and go without touching the cache bits
    // here.
    if (hasCreatures() || hasFlag(TileFlag::HasLight) || !m_walkingCreatures.empty())
        return false;
    const int maxZ = g_gameConfig.getMapMaxZ();
    const uint32_t computed = 1u << firstFloor;
    const uint32_t covered = 1u << (firstFloor + maxZ);
    if (m_completelyCoveredCache & computed)
        return (m_completelyCoveredCache & covered) != 0;
    m_completelyCoveredCache |= computed;

    const TilePtr& self = g_map.getTile(m_position);
    Position p = m_position;
    while (stepUp(p, firstFloor)) {
        bool isCovered = false;
        // A single large ground on p or on its east, south or south-east neighbour is enough.
        for (int i = 0; i < 2 && !isCovered; ++i)
            for (int j = 0; j < 2 && !isCovered; ++j) {
                const TilePtr& tile = g_map.getTile(Position(p.x + i, p.y + j, p.z));
                isCovered = tile && tile->blocksLightFromBelow();
            }
        if (!isCovered) {
            // Things on this tile may spill up and left, so all four squares there must be opaque.
            // A tile of single-square things without walkers needs only the first, p itself.
            static constexpr int Squares[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
            bool allOpaque = true;
            bool firstOpaque = false;
            for (const auto& [i, j] : Squares) {
                const TilePtr& tile = g_map.getTile(Position(p.x - i, p.y - j, p.z));
                if (tile && anyBuilding(*tile)) {
                    m_completelyCoveredCache &= ~covered;
                    m_coveredCache &= ~(computed | covered);
                    return false;
                }
                if (!tile || !isOpaque(*tile)) {
                    allOpaque = false;
                    break;
                }
                if (i == 0 && j == 0) {
                    firstOpaque = true;
                    if (!self || (!self->hasFlag(TileFlag::NotSingleDimension) && self->m_walkingCreatures.empty())) {
                        isCovered = true;
                        break;
                    }
                }
            }
            if (!isCovered)
                isCovered = firstOpaque && allOpaque;
        }
        if (isCovered) {
            m_completelyCoveredCache |= covered;
            // Complete cover implies cover, so isCovered gets its answer for the same first floor
            // without a walk of its own.
            m_coveredCache |= computed | covered;
            return true;
        }
    }
    return false;
}

uint8_t Tile::getMinimapColorByte() const
{
    // Searched from the back, so the last coloured thing wins: ground 24, border 0, bottom 86
    // gives 86. A colour of 0 means none, and 255 is returned when nothing has one.
    for (auto it = m_things.rbegin(); it != m_things.rend(); ++it) {
        const ThingPtr& thing = *it;
        if (thing->isCreature() || thing->isOrdinaryItem())
            continue;
        if (const ThingType* type = thing->getThingType(); type && type->getMinimapColor() != 0)
            return type->getMinimapColor();
    }
    return 255;
}
