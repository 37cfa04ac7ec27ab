// The two searches beside Map::findPath: the local player's search on the thread
// pool over a copy of its floor, and the flood that lists every square reachable
// within a number of steps.
#include <algorithm>
#include <cmath>
#include <exception>

#include <absl/container/node_hash_map.h>

#include "core/eventdispatcher.h"
#include "core/logger.h"
#include "core/stdext/string.h"
#include "core/threadpool.h"
#include "game/map/map.h"
#include "game/map/minimap.h"
#include "game/session/game.h"
#include "game/session/gameconfig.h"
#include "game/things/creature.h"
#include "game/things/localplayer.h"

namespace {
constexpr float UnreachedCost = 10000000.0f;
constexpr int AsyncBudget = 50000;
constexpr int MaxUnseenSteps = 50;

// A node of the two cost-ordered searches. A position in the table without a node
// was refused.
struct CostNode
{
    float speed = 0;
    float cost = 0;
    Position pos;
    CostNode* previous = nullptr;
    int steps = 0;
    int unseenSteps = 0;
};

// The open list is a heap on the node's current cost; an improved node is pushed
// again and its older entry stays.
struct CostGreater
{
    bool operator()(const CostNode* a, const CostNode* b) const { return a->cost > b->cost; }
};

using NodeTable = absl::node_hash_map<Position, std::unique_ptr<CostNode>, Position::Hasher>;

float distance(int x0, int y0, int x1, int y1)
{
    const float dx = static_cast<float>(x1 - x0);
    const float dy = static_cast<float>(y1 - y0);
    return std::sqrt(dx * dx + dy * dy);
}

CostNode* push(std::vector<CostNode*>& open, CostNode* node)
{
    open.push_back(node);
    std::push_heap(open.begin(), open.end(), CostGreater{});
    return node;
}

CostNode* pop(std::vector<CostNode*>& open)
{
    std::pop_heap(open.begin(), open.end(), CostGreater{});
    CostNode* node = open.back();
    open.pop_back();
    return node;
}

bool seenOnMinimap(const MinimapTile& tile)
{
    return (tile.flags & (MinimapTileWasSeen | MinimapTileNotPathable | MinimapTileNotWalkable)) != 0;
}

// The goal may be walked onto: its tile within the aware range, else the minimap.
bool goalWalkable(Map& map, const Position& goal, bool ignoreCreatures)
{
    if (map.isWithinAwareRange(goal)) {
        const TilePtr& tile = map.getTile(goal);
        return tile && tile->isWalkable(ignoreCreatures);
    }
    return !g_minimap.getTile(goal).hasFlag(MinimapTileNotWalkable);
}
} // namespace

// ---- the search on the thread pool ----

PathSnapshotPtr Map::takePathSnapshot(const Position& start, const Position& goal)
{
    auto snapshot = std::make_shared<PathSnapshot>();
    if (start.z < m_floors.size()) {
        const std::vector<TilePtr> tiles = getTiles(start.z);
        snapshot->squares.reserve(tiles.size());
        for (const TilePtr& tile : tiles) {
            const Position& pos = tile->getPosition();
            if (pos == start)
                continue;
            const bool open = tile->isWalkable(false) && tile->isPathable();
            snapshot->squares.push_back(
                {pos, static_cast<float>(tile->getGroundSpeed()), open || pos == goal ? UnreachedCost : 0.0f});
        }
    }
    snapshot->goalWalkable = goalWalkable(*this, goal, false);
    return snapshot;
}

void Map::findPathAsync(const Position& start, const Position& goal,
                        std::function<void(const PathFindResultPtr&)> callback)
{
    PathSnapshotPtr snapshot = takePathSnapshot(start, goal);
    // The callback travels to the pool and back inside the dispatcher event, so
    // whatever it holds is released on the logic thread, never on a worker.
    auto task = [start, goal, snapshot = std::move(snapshot), callback = std::move(callback)]() mutable {
        PathFindResultPtr result;
        try {
            result = findPathInSnapshot(start, goal, *snapshot);
        } catch (const std::exception& e) {
            // The callback is owed one answer whatever happens.
            g_logger.error("path search failed: {}", e.what());
            result = std::make_shared<PathFindResult>();
            result->start = start;
            result->destination = goal;
        }
        snapshot.reset();
        g_dispatcher.addEvent([callback = std::move(callback), result = std::move(result)] { callback(result); });
    };
    if (g_threadPool) {
        try {
            g_threadPool->detach(std::move(task));
            return;
        } catch (const std::exception&) {
            // The pool is shutting down: search here instead.
        }
    }
    task();
}

PathFindResultPtr Map::findPathInSnapshot(const Position& start, const Position& goal, const PathSnapshot& snapshot)
{
    auto result = std::make_shared<PathFindResult>();
    result->start = start;
    result->destination = goal;
    if (start == goal) {
        result->status = Vel::PathFindResultSamePosition;
        return result;
    }
    if (start.z != goal.z || !snapshot.goalWalkable)
        return result;

    NodeTable nodes;
    nodes.reserve(snapshot.squares.size() + 1024);
    for (const PathSnapshotSquare& square : snapshot.squares)
        nodes.try_emplace(square.pos, std::make_unique<CostNode>(CostNode{square.speed, square.cost, square.pos}));
    std::vector<CostNode*> open;
    {
        auto& slot = nodes[start];
        slot = std::make_unique<CostNode>(CostNode{1.0f, 0.0f, start});
        push(open, slot.get());
    }

    const float diagonalFactor = static_cast<float>(g_gameConfig.getPlayerDiagonalWalkSpeed());
    const float limit = distance(start.x, start.y, goal.x, goal.y) + 10000.0f;
    int budget = AsyncBudget;
    CostNode* reached = nullptr;
    while (!open.empty()) {
        if (--budget <= 0)
            break;
        CostNode* o = pop(open);
        if (o->pos == goal) {
            reached = o;
            break;
        }
        if (distance(o->pos.x, o->pos.y, goal.x, goal.y) > limit)
            continue;
        for (int dx = -1; dx <= 1; ++dx) {
            for (int dy = -1; dy <= 1; ++dy) {
                if (dx == 0 && dy == 0)
                    continue;
                const Position pos(o->pos.x + dx, o->pos.y + dy, o->pos.z);
                if (pos.x < 0 || pos.y < 0)
                    continue;
                auto it = nodes.find(pos);
                if (it == nodes.end()) {
                    // Beyond the known tiles: what the minimap remembers, read
                    // under its lock without creating anything.
                    const MinimapTile tile = g_minimap.getTile(pos);
                    std::unique_ptr<CostNode> node;
                    if ((tile.flags & (MinimapTileNotPathable | MinimapTileNotWalkable | 8)) == 0 || pos == goal) {
                        const bool seen = tile.hasFlag(MinimapTileWasSeen);
                        node = std::make_unique<CostNode>(CostNode{seen ? tile.speed * 10.0f : 2000.0f, UnreachedCost,
                                                                   pos, o, o->steps + 1, seen ? 0 : 1});
                    }
                    it = nodes.emplace(pos, std::move(node)).first;
                }
                CostNode* n = it->second.get();
                if (!n || n->unseenSteps > MaxUnseenSteps)
                    continue;
                const float factor = dx != 0 && dy != 0 ? diagonalFactor : 1.0f;
                const float c =
                    (std::max(5.0f, distance(pos.x, pos.y, goal.x, goal.y)) * 50.0f + n->speed) * factor + o->cost;
                if (n->cost > c + 50.0f) {
                    n->cost = c;
                    n->previous = o;
                    if (n->unseenSteps != 0)
                        n->unseenSteps = o->unseenSteps + 1;
                    n->steps = o->steps + 1;
                    push(open, n);
                }
            }
        }
    }
    result->complexity = AsyncBudget - budget;

    if (reached) {
        // Walked back from the goal: an unseen square drops everything collected
        // beyond it, so the path stops before the first square never seen.
        for (const CostNode* node = reached; node->previous; node = node->previous) {
            if (node->unseenSteps != 0) {
                result->path.clear();
                continue;
            }
            result->path.push_back(getDirectionFromPos(node->previous->pos, node->pos));
        }
        std::reverse(result->path.begin(), result->path.end());
        result->status = Vel::PathFindResultOk;
    }
    return result;
}

// ---- every path within a number of steps ----

Map::EveryPathResult Map::findEveryPath(const Position& start, int maxSteps,
                                        const std::map<std::string, std::string>& options)
{
    const auto isSet = [&](const char* key) {
        const auto it = options.find(key);
        return it != options.end() && !it->second.empty() && it->second != "0";
    };
    const bool ignoreLastCreature = isSet("ignoreLastCreature");
    const bool ignoreCreatures = isSet("ignoreCreatures");
    const bool ignoreNonPathable = isSet("ignoreNonPathable");
    const bool ignoreNonWalkable = isSet("ignoreNonWalkable");
    const bool ignoreStairs = isSet("ignoreStairs");
    const bool ignoreCost = isSet("ignoreCost");
    const bool allowUnseen = isSet("allowUnseen");
    const bool allowOnlyVisibleTiles = isSet("allowOnlyVisibleTiles");
    const bool margin = options.contains("marginMin") || options.contains("marginMax");

    // Pieces that are not numbers throw here, before anything is searched.
    Position destination;
    bool hasDestination = false;
    if (const auto it = options.find("destination"); it != options.end()) {
        const auto values = stdext::split<int>(it->second, ",");
        if (values.size() == 3) {
            destination = Position(values[0], values[1], static_cast<uint8_t>(values[2]));
            hasDestination = true;
        }
    }
    Position distanceFrom;
    int maxDistance = 0;
    if (const auto it = options.find("maxDistanceFrom"); it != options.end()) {
        const auto values = stdext::split<int>(it->second, ",");
        if (values.size() == 4) {
            distanceFrom = Position(values[0], values[1], static_cast<uint8_t>(values[2]));
            maxDistance = values[3];
        }
    }
    const bool limitDistance = maxDistance != 0 && distanceFrom.isValid();
    const auto localPlayer = std::static_pointer_cast<Creature>(g_game.getLocalPlayer());
    const float diagonalFactor = static_cast<float>(g_gameConfig.getPlayerDiagonalWalkSpeed());

    struct Square
    {
        bool seen = false;
        bool notWalkable = true;
        bool notPathable = true;
        bool creature = false;
        float speed = 1000;
        int color = 0;
    };
    const auto squareAt = [&](const Position& pos) {
        Square square;
        if (isWithinAwareRange(pos)) {
            if (const TilePtr& tile = getTile(pos)) {
                square.seen = true;
                square.notWalkable = !tile->isWalkable(true);
                square.notPathable = tile->hasFlag(TileFlag::NotPathable);
                for (const CreaturePtr& creature : tile->getCreatures()) {
                    if (!creature->isPassable() && creature != localPlayer) {
                        square.creature = true;
                        break;
                    }
                }
                square.speed = tile->getGroundSpeed();
                square.color = tile->getMinimapColorByte();
            }
        } else if (!allowOnlyVisibleTiles) {
            const MinimapTile tile = g_minimap.getTile(pos);
            square.seen = seenOnMinimap(tile);
            square.notPathable = tile.hasFlag(MinimapTileNotPathable);
            square.notWalkable = tile.hasFlag(MinimapTileNotWalkable);
            square.speed = tile.speed * 10.0f;
            square.color = tile.color;
        }
        return square;
    };

    EveryPathResult result;
    NodeTable nodes;
    std::vector<CostNode*> open;
    {
        auto& slot = nodes[start];
        slot = std::make_unique<CostNode>(CostNode{1.0f, 0.0f, start});
        push(open, slot.get());
    }
    int limit = maxSteps;
    while (!open.empty()) {
        CostNode* o = pop(open);
        const std::string key = o->pos.toString();
        if (o->previous)
            result[key] = {static_cast<int>(o->cost), o->steps, int{getDirectionFromPos(o->previous->pos, o->pos)},
                           o->previous->pos.toString()};
        else
            result[key] = {static_cast<int>(o->cost), o->steps, -1, std::string()};

        if (hasDestination && o->pos == destination) {
            if (!margin)
                return result;
            limit = std::min(limit, o->steps + 4);
        }
        if (o->steps >= limit)
            continue;

        for (int dx = -1; dx <= 1; ++dx) {
            for (int dy = -1; dy <= 1; ++dy) {
                if (dx == 0 && dy == 0)
                    continue;
                const Position pos(o->pos.x + dx, o->pos.y + dy, o->pos.z);
                if (pos.x < 0 || pos.y < 0)
                    continue;
                auto it = nodes.find(pos);
                if (it == nodes.end()) {
                    const Square square = squareAt(pos);
                    const bool isDestination = hasDestination && pos == destination;
                    const bool stairs = square.notPathable && square.color >= 210 && square.color <= 213;
                    const bool tooFar = limitDistance && distance(pos.x, pos.y, distanceFrom.x, distanceFrom.y) >
                                                             static_cast<float>(maxDistance);
                    std::unique_ptr<CostNode> node;
                    if ((!square.seen && !allowUnseen) || (stairs && !ignoreStairs && !isDestination) ||
                        (square.notPathable && !ignoreNonPathable && !isDestination) ||
                        (square.notWalkable && !ignoreNonWalkable) || tooFar) {
                        // refused
                    } else if (!square.creature || ignoreCreatures) {
                        node = std::make_unique<CostNode>(CostNode{square.speed, UnreachedCost, pos, o, o->steps + 1,
                                                                   square.seen ? 0 : 1});
                    } else if (ignoreLastCreature) {
                        // The creature's square ends a path but is not entered.
                        result[pos.toString()] = {static_cast<int>(o->cost + 100), o->steps + 1,
                                                  int{getDirectionFromPos(o->pos, pos)}, key};
                    }
                    it = nodes.emplace(pos, std::move(node)).first;
                }
                CostNode* n = it->second.get();
                if (!n)
                    continue;
                const float step = ignoreCost ? 1.0f : n->speed * (dx != 0 && dy != 0 ? diagonalFactor : 1.0f);
                if (n->cost > o->cost + step) {
                    n->cost = o->cost + step;
                    n->previous = o;
                    if (n->unseenSteps != 0)
                        n->unseenSteps = o->unseenSteps + 1;
                    n->steps = o->steps + 1;
                    push(open, n);
                }
            }
        }
    }
    return result;
}
