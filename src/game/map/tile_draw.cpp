// How a tile puts itself into the map view's passes: the order of its layers, the
// draw order of each thing, the elevation that lifts things, which creatures it
// draws (walkers passing north-east or south-west, the local player ahead of the
// server), the viewport trim at the view's border and the redraw list of lying
// corpses.
#include <algorithm>
#include <array>

#include "core/graphicalapplication.h"
#include "game/map/creaturedrawing.h"
#include "game/map/map.h"
#include "game/map/tile.h"
#include "game/session/game.h"
#include "game/session/gameconfig.h"
#include "game/things/creature.h"
#include "game/things/effect.h"
#include "game/things/localplayer.h"
#include "game/things/thingtype.h"
#include "graphics/drawpoolmanager.h"

namespace {
float poolScale()
{
    const DrawPool* pool = g_drawPools.getCurrentPool();
    return pool ? pool->getScaleFactor() : 1.0f;
}

void setOrder(DrawOrder order)
{
    if (DrawPool* pool = g_drawPools.getCurrentPool())
        pool->setDrawOrder(order);
}

// One type lookup per thing: the stack's kinds from its type (a creature has none of them).
struct Kind
{
    // Not initialised by default: a tile keeps a fixed array of them and fills only
    // the places of its things.
    const ThingType* type;
    bool creature;

    Kind() = default;
    explicit Kind(const Thing& thing) : type(nullptr), creature(thing.isCreature())
    {
        if (!creature)
            type = thing.getThingType();
    }
    bool ground() const { return type && type->isGround(); }
    bool groundOrBorder() const { return type && (type->isGround() || type->isGroundBorder()); }
    bool onBottom() const { return type && type->isOnBottom(); }
    bool onTop() const { return type && type->isOnTop(); }
    // A non-creature without a type still counts as ordinary, because a null type fails the
    // bracketed test.
    bool ordinary() const
    {
        return !creature && !(type && (type->isGround() || type->isGroundBorder() || type->isOnBottom() || type->isOnTop()));
    }
};

bool passesDiagonally(const Creature& creature)
{
    const Vel::Direction dir = creature.getDirection();
    return dir == Vel::NorthEast || dir == Vel::SouthWest;
}
} // namespace

void Tile::drawThing(const ThingPtr& thing, const Point& dest, uint32_t flags, uint8_t& elevation, LightView* lightView)
{
    drawThing(thing, thing->getThingType(), thing->isCreature(), dest, flags, elevation, lightView);
}

// Reads elevation to lift this thing, then raises it by the thing's own height, so a caller keeps
// one variable for a whole pass and calls in drawing order.
void Tile::drawThing(const ThingPtr& thing, const ThingType* type, bool creature, const Point& dest, uint32_t flags,
                     uint8_t& elevation, LightView* lightView)
{
    DrawPool* pool = g_drawPools.getCurrentPool();
    // The lift goes up and left alike: elevation 8 at scale 1.5 gives 12, so dest (100, 100)
    // becomes (88, 88).
    const int e = int(float(elevation) * (pool ? pool->getScaleFactor() : 1.0f));
    const Point p(dest.x - e, dest.y - e);
    // An equality test, not a bit test: only a call with nothing but DrawLights ends here, and it
    // leaves elevation as it was.
    if (flags == DrawFlags::DrawLights) {
        thing->drawLightSource(p, lightView);
        return;
    }
    // Only ground and borders of a single square get the first two orders; a larger ground keeps
    // THIRD, like items and creatures.
    const bool oneTile = type && type->getWidth() * type->getHeight() == 1;
    DrawOrder order = DrawOrder::THIRD;
    if (!creature && oneTile && type->isGround())
        order = DrawOrder::FIRST;
    else if (!creature && oneTile && type->isGroundBorder())
        order = DrawOrder::SECOND;
    else if (thing->isEffect() && (g_app.isDrawingEffectsOnTop() || g_app.mustOptimize()))
        order = DrawOrder::FOURTH;
    if (pool)
        pool->setDrawOrder(order);
    thing->draw(p, (flags & DrawFlags::DrawThings) != 0, lightView);
    // The sum is capped before it is narrowed to a byte: with a maximum of 24, 20 + 8 ends at 24.
    if (type && type->hasElevation())
        elevation = uint8_t(std::min<int>(g_gameConfig.getTileMaxElevation(), elevation + type->getElevation()));
    if (pool)
        pool->setDrawOrder(DrawOrder::FIRST);
}

void Tile::drawWalkingCreature(const FramePositionInfo& info, const CreaturePtr& creature, const Point& dest,
                               uint32_t flags, LightView* lightView)
{
    const float s = poolScale();
    const int h = creaturedrawing::smoothedElevation(*creature);
    const Position pos = creature->getPosition();
    const int spriteSize = g_gameConfig.getSpriteSize();
    // The creature's own position counts, not this tile's. One square east, with sprite size 32, h
    // 8 and scale 1, x is 32 - 8 = 24 and y is 0 - 8 = -8 from dest.
    const Point p(int((float((pos.x - m_position.x) * spriteSize - h)) * s + float(dest.x)),
                  int((float((pos.y - m_position.y) * spriteSize - h)) * s + float(dest.y)));
    if (flags == DrawFlags::DrawLights) {
        creature->drawLightSource(p, lightView);
        return;
    }
    creature->draw(p, (flags & DrawFlags::DrawThings) != 0, nullptr);
    // Name and bars are not lifted: adding 8 back to (24, -8) gives (32, 0), so they stay level
    // when the elevation changes.
    const int lift = int(float(h) * s);
    creaturedrawing::drawNameAndBars(*creature, info, Point(p.x + lift, p.y + lift), flags);
}

void Tile::draw(const FramePositionInfo& info, const Point& dest, uint32_t flags)
{
    // Stored before any return, because a tile with a lying corpse later redraws this one's
    // creatures and top at this point.
    m_lastDrawDest = dest;
    if (m_fillColor.rgba() != 0) {
        const int size = g_gameConfig.getSpriteSize();
        g_drawPools.addFilledRect(Rect::fromCorners(dest.x, dest.y, dest.x + size - 1, dest.y + size - 1), m_fillColor);
        return;
    }

    // Each thing's kind once for the passes below (drawing changes no stack); a
    // taller stack works the rest out per pass.
    constexpr size_t CachedKinds = 32;
    std::array<Kind, CachedKinds> kinds;
    const size_t cached = std::min(m_things.size(), CachedKinds);
    for (size_t i = 0; i < cached; ++i)
        kinds[i] = Kind(*m_things[i]);
    const auto kindAt = [&](size_t i) { return i < cached ? kinds[i] : Kind(*m_things[i]); };

    uint8_t elevation = 0;
    size_t index = 0;
    // Ground and borders are expected at the front of the stack. index carries over, so the bottom
    // loop resumes at the first thing refused here.
    for (; index < m_things.size(); ++index) {
        const Kind kind = kindAt(index);
        if (!kind.groundOrBorder())
            break;
        drawThing(m_things[index], kind.type, false, dest, flags, elevation, nullptr);
    }

    if (!m_walkingCreatures.empty()) {
        setOrder(DrawOrder::THIRD);
        for (const CreaturePtr& creature : m_walkingCreatures) {
            // Walkers cutting across towards another square go in before this tile's bottom items.
            // drawCreatures applies the opposite test, so the two never share a walker in the map
            // pass.
            if (passesDiagonally(*creature) && creaturedrawing::stepDestination(*creature) != m_position)
                drawWalkingCreature(info, creature, dest, flags, nullptr);
        }
        setOrder(DrawOrder::FIRST);
    }

    for (; index < m_things.size(); ++index) {
        const Kind kind = kindAt(index);
        if (!kind.onBottom())
            break;
        drawThing(m_things[index], kind.type, false, dest, flags, elevation, nullptr);
    }

    if (hasAttachments())
        drawAttachedEffect(dest, dest, nullptr, false);

    if (hasFlag(TileFlag::HasOrdinaryItem)) {
        // Back to front, so the ordinary item nearest the front of the stack is drawn last, the
        // same one getTopThing returns.
        for (size_t i = m_things.size(); i-- > 0;) {
            if (const Kind kind = kindAt(i); kind.ordinary())
                drawThing(m_things[i], kind.type, false, dest, flags, elevation, nullptr);
        }
    }

    if (m_redrawTiles) {
        // A corpse on this tile reaches over these tiles, so they held back their creatures and
        // top. Forced here, they come after the corpse, each at the point its own draw stored,
        // which therefore has to run first.
        for (const TilePtr& tile : *m_redrawTiles) {
            tile->drawCreatures(info, tile->m_lastDrawDest, flags, true, elevation, nullptr);
            tile->drawTop(tile->m_lastDrawDest, flags, true);
        }
    }

    drawCreatures(info, dest, flags, false, elevation, nullptr);
    drawTop(dest, flags, false);
    if (hasAttachments()) {
        drawAttachedEffect(dest, dest, nullptr, true);
        drawAttachedParticles(dest);
    }
}

void Tile::drawCreatures(const FramePositionInfo& info, const Point& dest, uint32_t flags, bool force,
                         uint8_t elevation, LightView* lightView)
{
    if (!force && !m_drawTopAndCreatures)
        return;
    bool localPlayerDrawn = false;
    if (hasFlag(TileFlag::HasCreature)) {
        for (const ThingPtr& thing : m_things) {
            if (!thing->isCreature())
                continue;
            const auto creature = std::static_pointer_cast<Creature>(thing);
            if (creature->isWalking())
                continue;
            // The local player can still be in this stack while its position already names another
            // square. It is skipped then, and the end of this method draws it on the tile it has
            // reached.
            if (creature->isLocalPlayer()) {
                if (creature->getPosition() != m_position)
                    continue;
                localPlayerDrawn = true;
            }
            drawThing(thing, dest, flags, elevation, lightView);
            if (flags != DrawFlags::DrawLights)
                creaturedrawing::drawNameAndBars(*creature, info, dest, flags);
        }
    }

    setOrder(DrawOrder::THIRD);
    // The light pass takes every walker, since drawLight has no earlier diagonal step; the map
    // pass takes only those that draw left out.
    for (const CreaturePtr& creature : m_walkingCreatures) {
        if (flags == DrawFlags::DrawLights || !passesDiagonally(*creature) ||
            creaturedrawing::stepDestination(*creature) == m_position)
            drawWalkingCreature(info, creature, dest, flags, lightView);
    }
    setOrder(DrawOrder::FIRST);

    // Covers a player who stands here by position though the stack does not hold it; the flag
    // prevents a second drawing when it does.
    if (!localPlayerDrawn) {
        const auto& player = g_game.getLocalPlayer();
        if (player && !player->isWalking() && player->getPosition() == m_position) {
            const ThingPtr thing = player;
            drawThing(thing, dest, flags, elevation, lightView);
        }
    }
}

void Tile::drawTop(const Point& dest, uint32_t flags, bool force)
{
    if (!force && !m_drawTopAndCreatures)
        return;
    // Starts again from zero, so effects and top items are not lifted by the stack beneath them.
    uint8_t elevation = 0;
    if (m_effects) {
        for (const EffectPtr& effect : *m_effects)
            drawThing(effect, dest, flags & DrawFlags::DrawThings, elevation, nullptr);
    }
    if (hasFlag(TileFlag::HasTopItem)) {
        for (const ThingPtr& thing : m_things) {
            if (Kind(*thing).onTop())
                drawThing(thing, dest, flags & DrawFlags::DrawThings, elevation, nullptr);
        }
    }
}

void Tile::drawLight(const FramePositionInfo& info, const Point& dest, LightView* lightView)
{
    // drawThing with exactly DrawLights adds each thing's light at its lifted point;
    // the things' elevation lifts the ones above them as in the map pass.
    uint8_t elevation = 0;
    const float scale = poolScale();
    for (const ThingPtr& thing : m_things) {
        if (thing->isCreature())
            continue;
        const int e = int(float(elevation) * scale);
        thing->drawLightSource(Point(dest.x - e, dest.y - e), lightView);
        if (const ThingType* type = thing->getThingType(); type && type->hasElevation())
            elevation = uint8_t(std::min<int>(g_gameConfig.getTileMaxElevation(), elevation + type->getElevation()));
    }
    // Forced, because the redraw list concerns only the map pass: a tile that holds back its
    // creatures there still has to give their light here.
    drawCreatures(info, dest, DrawFlags::DrawLights, true, elevation, lightView);
    const int e = int(float(elevation) * scale);
    if (m_effects) {
        for (const EffectPtr& effect : *m_effects)
            effect->draw(Point(dest.x - e, dest.y - e), false, lightView);
    }
    if (lightView)
        addAttachedLights(dest, lightView);
}

bool Tile::trimDrawFlags(uint32_t& flags, const Position& camera, const ViewportRange& viewport) const
{
    // The casts make the floor difference signed. Floor 6 seen from floor 7 gives dz -1, so tile
    // (101, 101) with the camera at (100, 100) lands on dx 0, dy 0.
    const int dz = int8_t(uint8_t(m_position.z - camera.z));
    const int dx = m_position.x + dz - camera.x;
    const int dy = m_position.y + dz - camera.y;
    const bool elevated = m_elevatedCount >= 1 && hasFlag(TileFlag::HasElevation);
    const bool walkers = !m_walkingCreatures.empty();
    const int left = viewport.left, top = viewport.top, right = viewport.right, bottom = viewport.bottom;

    bool keep;
    // Large things reach up and left of their square, so the left and top limits are plain cuts
    // while the right and bottom ones have exceptions. With left 8 and right 9, dx -8 is dropped
    // and -7 may stay; dx 9 needs displacement, extra width, elevation or walkers.
    if (dx <= -left)
        keep = false;
    else if (dx == right && !(hasFlag(TileFlag::HasDisplacement) || hasFlag(TileFlag::WidthAboveOne) || elevated || walkers))
        keep = false;
    else if (dy <= -top)
        keep = false;
    else if (dy == bottom && !(hasFlag(TileFlag::HasDisplacement) || hasFlag(TileFlag::HeightAboveOne) ||
                               hasFlag(TileFlag::WidthAboveTwo) || elevated || walkers))
        keep = false;
    else if (dy <= bottom && (dx <= right || (hasFlag(TileFlag::HasDisplacement) &&
                                              hasFlag(TileFlag::WidthAboveOne) && elevated)))
        keep = true;
    else
        keep = hasFlag(TileFlag::HeightAboveTwo);

    // Losing the picture does not end the tile: its light, or a creature's name and bars, may
    // still reach into view from outside.
    if (!keep) {
        flags &= ~uint32_t(DrawFlags::DrawThings);
        if (!hasFlag(TileFlag::HasLight))
            flags &= ~uint32_t(DrawFlags::DrawLights);
        if (!hasFlag(TileFlag::HasCreature))
            flags &= ~uint32_t(DrawFlags::DrawHealthBars | DrawFlags::DrawNames | DrawFlags::DrawManaBar);
    }
    return flags != 0;
}

// Sets this tile's flag, then clears it on the tiles its corpses cover. Tiles up and left need
// their call before this one, or theirs would set the flag again and their creatures and top would
// be drawn twice.
void Tile::collectRedrawTiles()
{
    m_drawTopAndCreatures = true;
    if (m_redrawTiles)
        m_redrawTiles->clear();
    if (!hasFlag(TileFlag::HasLyingCorpse))
        return;
    if (!m_redrawTiles)
        m_redrawTiles = std::make_unique<std::vector<TilePtr>>();
    // The largest extent in each direction counts: a 2 by 2 corpse gives mx = my = 1 and the
    // squares (-1, -1), (-1, 0) and (0, -1); a one-square corpse gives none.
    int mx = 0, my = 0;
    for (const ThingPtr& thing : m_things) {
        const ThingType* type = thing->getThingType();
        if (type && type->isLyingCorpse()) {
            mx = std::max(mx, type->getWidth() - 1);
            my = std::max(my, type->getHeight() - 1);
        }
    }
    for (int i = -mx; i <= 0; ++i) {
        for (int j = -my; j <= 0; ++j) {
            if (i == 0 && j == 0)
                continue;
            const TilePtr& tile = g_map.getTile(Position(m_position.x + i, m_position.y + j, m_position.z));
            if (!tile)
                continue;
            tile->m_drawTopAndCreatures = false;
            m_redrawTiles->push_back(tile);
        }
    }
}
