// Map::findPath.
#include <algorithm>
#include <cmath>

#include "game/map/map.h"
#include "game/map/minimap.h"
#include "game/map/pathsearchtable.h"
#include "game/session/gameconfig.h"

namespace {
struct Square
{
    bool seen = false;
    bool notWalkable = false;
    bool notPathable = false;
    bool creature = false;
    float speed = 0;
};

// One position of the search: what its square holds (read once) and, once the
// search reached it, its node.
struct Entry
{
    Square square;
    Position pos;
    float cost = 0;
    float estimate = 0;
    int32_t previous = -1;
    Vel::Direction direction = Vel::InvalidDirection;
    bool hasNode = false;
};

struct OpenEntry
{
    uint32_t entry;
    float estimate;
};

// A min-heap on the estimate through the standard heap functions.
struct Greater
{
    bool operator()(const OpenEntry& a, const OpenEntry& b) const { return a.estimate > b.estimate; }
};

Vel::Direction stepDirection(int dx, int dy)
{
    if (dx == 0)
        return dy < 0 ? Vel::North : Vel::South;
    if (dy == 0)
        return dx > 0 ? Vel::East : Vel::West;
    if (dx > 0)
        return dy < 0 ? Vel::NorthEast : Vel::SouthEast;
    return dy < 0 ? Vel::NorthWest : Vel::SouthWest;
}

float distance(const Position& a, const Position& b)
{
    const float dx = static_cast<float>(a.x - b.x);
    const float dy = static_cast<float>(a.y - b.y);
    return std::sqrt(dx * dx + dy * dy);
}
} // namespace

std::tuple<std::vector<Vel::Direction>, Vel::PathFindResult> Map::findPath(const Position& start, const Position& goal,
                                                                          int maxComplexity, int flags)
{
    std::vector<Vel::Direction> path;
    if (start == goal)
        return {path, Vel::PathFindResultSamePosition};
    if (start.z != goal.z)
        return {path, Vel::PathFindResultImpossible};

    const bool ignoreCreatures = (flags & Vel::PathFindIgnoreCreatures) != 0;

    // isWithinAwareRange for squares of the start's floor, worked out once: the
    // floor test and the diagonal shift to the central floor are the same for all.
    const Position& c = m_centralPosition;
    const bool floorAware = isAwareOfFloor(start.z);
    const int shift = int{start.z} - int{c.z};
    const bool centralFloorValid = c.z <= g_gameConfig.getMapMaxZ();
    const auto aware = [&](const Position& pos) {
        if (!floorAware)
            return false;
        const int64_t x = int64_t{pos.x} + shift;
        const int64_t y = int64_t{pos.y} + shift;
        if (shift > 0 && (x > 65535 || y > 65535))
            return false;
        if (shift < 0 && (x < 0 || y < 0 || !centralFloorValid))
            return false;
        return c.x - m_awareRange.left <= x && x <= c.x + m_awareRange.right && c.y - m_awareRange.top <= y &&
               y <= c.y + m_awareRange.bottom;
    };

    // Tiles within the aware range; the minimap beyond it.
    const auto squareAt = [&](const Position& pos) {
        Square square;
        if (aware(pos)) {
            square.seen = true;
            if (const TilePtr& tile = getTile(pos)) {
                const TileWalk walk = readTileWalk(*tile, ignoreCreatures);
                square.notWalkable = !walk.walkable;
                square.notPathable = tile->hasFlag(TileFlag::NotPathable);
                square.creature = !ignoreCreatures && tile->hasFlag(TileFlag::HasCreature);
                square.speed = walk.speed;
            } else {
                square.notWalkable = true;
                square.notPathable = true;
                square.speed = 100;
            }
        } else {
            const MinimapTile tile = g_minimap.getTile(pos);
            square.seen = (tile.flags & (MinimapTileWasSeen | MinimapTileNotPathable | MinimapTileNotWalkable)) != 0;
            square.notPathable = tile.hasFlag(MinimapTileNotPathable);
            square.notWalkable = tile.hasFlag(MinimapTileNotWalkable);
            square.speed = static_cast<float>(tile.speed) * 10.0f;
        }
        return square;
    };

    if (isWithinAwareRange(goal)) {
        const TilePtr& tile = getTile(goal);
        if (!tile || !tile->isWalkable(ignoreCreatures))
            return {path, Vel::PathFindResultNoWay};
    } else if (g_minimap.getTile(goal).hasFlag(MinimapTileNotWalkable)) {
        return {path, Vel::PathFindResultNoWay};
    }

    // Positions index a flat list: one probe per neighbour, no allocation per node,
    // and each square is read from its tile or the minimap only once.
    PathSearchTable index;
    std::vector<Entry> entries;
    entries.reserve(4096);
    const auto entryAt = [&](const Position& pos) {
        int32_t& slot = index.slot(pos);
        if (slot == PathSearchTable::Empty) {
            slot = static_cast<int32_t>(entries.size());
            entries.push_back({squareAt(pos), pos});
        }
        return static_cast<uint32_t>(slot);
    };
    std::vector<OpenEntry> open;
    uint32_t current = entryAt(start);
    entries[current].hasNode = true;
    size_t nodeCount = 1;
    int64_t found = -1;
    Vel::PathFindResult result = Vel::PathFindResultNoWay;

    for (;;) {
        if (nodeCount > static_cast<size_t>(std::max(maxComplexity, 0))) {
            result = Vel::PathFindResultTooFar;
            break;
        }
        // A copy: the list may grow while the neighbours are visited.
        const Entry r = entries[current];
        const Position& rpos = r.pos;
        if (rpos == goal && (found < 0 || entries[static_cast<size_t>(found)].cost > r.cost))
            found = current;
        if (found >= 0 && entries[static_cast<size_t>(found)].cost <= r.estimate)
            break;

        for (int dx = -1; dx <= 1; ++dx) {
            for (int dy = -1; dy <= 1; ++dy) {
                if (dx == 0 && dy == 0)
                    continue;
                const Position next(rpos.x + dx, rpos.y + dy, rpos.z);
                if (next.x < 0 || next.y < 0)
                    continue;
                const uint32_t n = entryAt(next);
                const Square& square = entries[n].square;
                if (next == goal) {
                    if ((square.notWalkable && !(flags & Vel::PathFindAllowNonWalkable)) ||
                        (!(flags & Vel::PathFindAllowNotSeenTiles) && !square.seen))
                        continue;
                } else if (!square.seen) {
                    if (!(flags & Vel::PathFindAllowNotSeenTiles))
                        continue;
                } else if ((square.creature && !(flags & Vel::PathFindAllowCreatures)) ||
                           (square.notPathable && !(flags & Vel::PathFindAllowNonPathable)) ||
                           (square.notWalkable && !(flags & Vel::PathFindAllowNonWalkable))) {
                    continue;
                }

                const Vel::Direction direction = stepDirection(dx, dy);
                const float factor = Vel::isDiagonal(direction) ? 0.03f : 0.01f;
                const float cost = square.speed * factor + r.cost;
                Entry& node = entries[n];
                if (node.hasNode && node.cost <= cost)
                    continue;
                if (!node.hasNode) {
                    node.hasNode = true;
                    ++nodeCount;
                }
                node.previous = static_cast<int32_t>(current);
                node.cost = cost;
                node.estimate = cost + distance(goal, next);
                node.direction = direction;
                open.push_back({n, node.estimate});
                std::push_heap(open.begin(), open.end(), Greater{});
            }
        }

        if (open.empty())
            break;
        std::pop_heap(open.begin(), open.end(), Greater{});
        current = open.back().entry;
        open.pop_back();
    }

    if (found < 0)
        return {path, result};
    for (int32_t at = static_cast<int32_t>(found); entries[static_cast<size_t>(at)].previous >= 0;
         at = entries[static_cast<size_t>(at)].previous)
        path.push_back(entries[static_cast<size_t>(at)].direction);
    std::reverse(path.begin(), path.end());
    return {path, Vel::PathFindResultOk};
}
