// Map::findPath.
#include <algorithm>
#include <cmath>

#include <absl/container/node_hash_map.h>

#include "game/map/map.h"
#include "game/map/minimap.h"

namespace {
struct Square
{
    bool seen = false;
    bool notWalkable = false;
    bool notPathable = false;
    bool creature = false;
    float speed = 0;
};

struct Node
{
    float cost = 0;
    float estimate = 0;
    Position pos;
    Node* previous = nullptr;
    Vel::Direction direction = Vel::InvalidDirection;
};

struct Entry
{
    Node* node;
    float estimate;
};

// A min-heap on the estimate through the standard heap functions.
struct Greater
{
    bool operator()(const Entry& a, const Entry& b) const { return a.estimate > b.estimate; }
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

    // Tiles within the aware range; the minimap beyond it.
    const auto squareAt = [&](const Position& pos) {
        Square square;
        if (isWithinAwareRange(pos)) {
            square.seen = true;
            if (const TilePtr& tile = getTile(pos)) {
                square.notWalkable = !tile->isWalkable(ignoreCreatures);
                square.notPathable = tile->hasFlag(TileFlag::NotPathable);
                square.creature = !ignoreCreatures && tile->hasFlag(TileFlag::HasCreature);
                square.speed = tile->getGroundSpeed();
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

    absl::node_hash_map<Position, Node, Position::Hasher> nodes;
    std::vector<Entry> open;
    Node* current = &nodes[start];
    current->pos = start;
    Node* found = nullptr;
    Vel::PathFindResult result = Vel::PathFindResultNoWay;

    for (;;) {
        if (nodes.size() > static_cast<size_t>(std::max(maxComplexity, 0))) {
            result = Vel::PathFindResultTooFar;
            break;
        }
        if (current->pos == goal && (!found || found->cost > current->cost))
            found = current;
        if (found && found->cost <= current->estimate)
            break;

        for (int dx = -1; dx <= 1; ++dx) {
            for (int dy = -1; dy <= 1; ++dy) {
                if (dx == 0 && dy == 0)
                    continue;
                const Position next(current->pos.x + dx, current->pos.y + dy, current->pos.z);
                if (next.x < 0 || next.y < 0)
                    continue;
                const Square square = squareAt(next);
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
                const float cost = square.speed * factor + current->cost;
                const auto it = nodes.find(next);
                if (it != nodes.end() && it->second.cost <= cost)
                    continue;
                Node& node = it != nodes.end() ? it->second : nodes[next];
                node.pos = next;
                node.previous = current;
                node.cost = cost;
                node.estimate = cost + distance(goal, next);
                node.direction = direction;
                open.push_back({&node, node.estimate});
                std::push_heap(open.begin(), open.end(), Greater{});
            }
        }

        if (open.empty())
            break;
        std::pop_heap(open.begin(), open.end(), Greater{});
        current = open.back().node;
        open.pop_back();
    }

    if (!found)
        return {path, result};
    for (const Node* node = found; node->previous; node = node->previous)
        path.push_back(node->direction);
    std::reverse(path.begin(), path.end());
    return {path, Vel::PathFindResultOk};
}
