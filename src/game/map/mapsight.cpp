// Sight across the map: whether a square can be looked at, and whether a straight
// line between two squares is free of things that block projectiles.
#include <cstdlib>

#include "game/map/map.h"

namespace {
int sign(int v) { return (v > 0) - (v < 0); }
} // namespace

bool Map::isLookPossible(const Position& pos)
{
    const TilePtr& tile = getTile(pos);
    return tile && tile->isLookPossible();
}

bool Map::isSightClear(const Position& from, const Position& to)
{
    if (from == to)
        return true;
    // The line is walked on the upper of the two floors, the one with the smaller z. The starting
    // square s itself is not tested.
    const Position& s = from.z <= to.z ? from : to;
    const Position& t = from.z <= to.z ? to : from;
    const int64_t ax = t.x - s.x;
    const int64_t ay = t.y - s.y;
    const int sx = sign(t.x - s.x);
    const int sy = sign(t.y - s.y);
    // Zero on the straight line from s to t and larger the farther a square lies from it. Each
    // step weighs x alone, y alone and both: from (0, 0) to (2, 1) the squares tested are (1, 0)
    // and (2, 1).
    const auto line = [&](int64_t x, int64_t y) {
        return std::llabs(ay * x - ax * y + (int64_t{t.x} * s.y - int64_t{s.x} * t.y));
    };
    int cx = s.x;
    int cy = s.y;
    while (cx != t.x || cy != t.y) {
        const int nx = cx + sx;
        const int ny = cy + sy;
        const int64_t eX = line(nx, cy);
        const int64_t eY = line(cx, ny);
        const int64_t eXY = line(nx, ny);
        if (cy != t.y && (cx == t.x || eX > eY || eX > eXY))
            cy = ny;
        if (cx != t.x && (cy == t.y || eY > eX || eY > eXY))
            cx = nx;
        const TilePtr& tile = getTile(Position(cx, cy, s.z));
        if (tile && tile->hasFlag(TileFlag::BlockProjectile))
            return false;
    }
    // The column over the target must be empty down to its floor: from z 5 to 7, floors 5 and 6
    // are tested.
    for (int z = s.z; z < t.z; ++z) {
        const TilePtr& tile = getTile(Position(t.x, t.y, static_cast<uint8_t>(z)));
        if (tile && !tile->isEmpty())
            return false;
    }
    return true;
}
