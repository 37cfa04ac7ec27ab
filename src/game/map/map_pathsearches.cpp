// The two searches beside Map::findPath: the local player's search on the thread
// pool over a copy of its floor, and the flood that lists every square reachable
// within a number of steps.
#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

#include "core/eventdispatcher.h"
#include "core/logger.h"
#include "core/stdext/string.h"
#include "core/threadpool.h"
#include "game/map/map.h"
#include "game/map/minimap.h"
#include "game/map/pathsearchtable.h"
#include "game/session/game.h"
#include "game/session/gameconfig.h"
#include "game/things/creature.h"
#include "game/things/localplayer.h"

namespace {
constexpr float UnreachedCost = 10000000.0f;
constexpr int AsyncBudget = 50000;
constexpr int MaxUnseenSteps = 50;

// A node of the two cost-ordered searches, in a flat list; previous is an index.
struct CostNode
{
    float speed = 0;
    float cost = 0;
    Position pos;
    int32_t previous = -1;
    int steps = 0;
    int unseenSteps = 0;
};

// Positions index the node list; -1 marks a square that was refused. The open list
// is a heap of node indexes on the node's current cost; an improved node is pushed
// again and its older entry stays.
class NodeTable
{
public:
    static constexpr int32_t Refused = -1;

    explicit NodeTable(size_t reserve) { m_nodes.reserve(reserve); }
    // The entry of the position, or null when there is none.
    const int32_t* find(const Position& pos)
    {
        const int32_t& slot = m_index.slot(pos);
        return slot == PathSearchTable::Empty ? nullptr : &slot;
    }
    // Adds the node unless the position has an entry; the entry either way.
    int32_t add(const CostNode& node)
    {
        int32_t& slot = m_index.slot(node.pos);
        if (slot == PathSearchTable::Empty) {
            slot = static_cast<int32_t>(m_nodes.size());
            m_nodes.push_back(node);
        }
        return slot;
    }
    // Sets the entry of the position, replacing any.
    int32_t set(const CostNode& node)
    {
        const auto index = static_cast<int32_t>(m_nodes.size());
        m_nodes.push_back(node);
        m_index.slot(node.pos) = index;
        return index;
    }
    void refuse(const Position& pos)
    {
        int32_t& slot = m_index.slot(pos);
        if (slot == PathSearchTable::Empty)
            slot = Refused;
    }
    CostNode& operator[](int32_t index) { return m_nodes[static_cast<size_t>(index)]; }

    void push(int32_t index)
    {
        m_open.push_back(index);
        std::push_heap(m_open.begin(), m_open.end(), Greater{m_nodes});
    }
    int32_t pop()
    {
        std::pop_heap(m_open.begin(), m_open.end(), Greater{m_nodes});
        const int32_t index = m_open.back();
        m_open.pop_back();
        return index;
    }
    bool openEmpty() const { return m_open.empty(); }

    // Steps from node o to its eight neighbours. A square without an entry gets one
    // from enter(pos): a node index, or Refused. A node more than maxUnseenSteps
    // beyond the last seen square is not entered. A neighbour whose cost through o
    // (stepCost(node, diagonal, pos) on top of o's) is lower than its own by more
    // than margin takes o as its previous node and goes on the open list again.
    template <typename Enter, typename StepCost>
    void expand(int32_t o, int maxUnseenSteps, float margin, Enter&& enter, StepCost&& stepCost)
    {
        // A copy: entering a square may move the list.
        const CostNode current = (*this)[o];
        for (int dx = -1; dx <= 1; ++dx) {
            for (int dy = -1; dy <= 1; ++dy) {
                if (dx == 0 && dy == 0)
                    continue;
                const Position pos(current.pos.x + dx, current.pos.y + dy, current.pos.z);
                if (pos.x < 0 || pos.y < 0)
                    continue;
                const int32_t* entry = find(pos);
                const int32_t n = entry ? *entry : enter(pos);
                if (n == Refused || (*this)[n].unseenSteps > maxUnseenSteps)
                    continue;
                CostNode& node = (*this)[n];
                const float cost = stepCost(node, dx != 0 && dy != 0, pos) + current.cost;
                if (node.cost > cost + margin) {
                    node.cost = cost;
                    node.previous = o;
                    if (node.unseenSteps != 0)
                        node.unseenSteps = current.unseenSteps + 1;
                    node.steps = current.steps + 1;
                    push(n);
                }
            }
        }
    }

private:
    struct Greater
    {
        const std::vector<CostNode>& nodes;
        bool operator()(int32_t a, int32_t b) const
        {
            return nodes[static_cast<size_t>(a)].cost > nodes[static_cast<size_t>(b)].cost;
        }
    };

    PathSearchTable m_index;
    std::vector<CostNode> m_nodes;
    std::vector<int32_t> m_open;
};

float distance(int x0, int y0, int x1, int y1)
{
    const float dx = static_cast<float>(x1 - x0);
    const float dy = static_cast<float>(y1 - y0);
    return std::sqrt(dx * dx + dy * dy);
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
        const auto& blocks = m_floors[start.z].blocks;
        snapshot->squares.reserve(blocks.size() * TileBlock::Size * TileBlock::Size);
        for (const auto& [key, block] : blocks) {
            for (const TilePtr& tile : block->tiles()) {
                if (!tile)
                    continue;
                const Position& pos = tile->getPosition();
                if (pos == start)
                    continue;
                const TileWalk walk = readTileWalk(*tile, false);
                const bool open = walk.walkable && tile->isPathable();
                snapshot->squares.push_back({pos, walk.speed, open || pos == goal ? UnreachedCost : 0.0f});
            }
        }
    }
    snapshot->goalWalkable = goalWalkable(*this, goal, false);
    return snapshot;
}

void Map::findPathAsync(const Position& start, const Position& goal,
                        std::function<void(const PathFindResultPtr&)> callback)
{
    struct Job
    {
        Position start;
        Position goal;
        PathSnapshotPtr snapshot;
        std::function<void(const PathFindResultPtr&)> callback;
    };
    auto job = std::make_shared<Job>(Job{start, goal, takePathSnapshot(start, goal), std::move(callback)});
    const auto run = [job] {
        PathFindResultPtr result;
        try {
            result = findPathInSnapshot(job->start, job->goal, *job->snapshot);
        } catch (const std::exception& e) {
            // The callback is owed one answer whatever happens.
            g_logger.error("path search failed: {}", e.what());
            result = std::make_shared<PathFindResult>();
            result->start = job->start;
            result->destination = job->goal;
        }
        job->snapshot.reset();
        // The callback travels back inside the dispatcher event, so whatever it
        // holds is released on the logic thread, never on a worker.
        g_dispatcher.addEvent([callback = std::move(job->callback), result = std::move(result)] { callback(result); });
    };
    if (g_threadPool) {
        try {
            g_threadPool->detach(run);
            return;
        } catch (const std::exception&) {
            // The pool is shutting down: search here instead.
        }
    }
    run();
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

    NodeTable nodes(snapshot.squares.size() + 1024);
    for (const PathSnapshotSquare& square : snapshot.squares)
        nodes.add({square.speed, square.cost, square.pos});
    nodes.push(nodes.set({1.0f, 0.0f, start}));

    const float diagonalFactor = static_cast<float>(g_gameConfig.getPlayerDiagonalWalkSpeed());
    const float limit = distance(start.x, start.y, goal.x, goal.y) + 10000.0f;
    int budget = AsyncBudget;
    int32_t reached = -1;
    while (!nodes.openEmpty()) {
        if (--budget <= 0)
            break;
        const int32_t o = nodes.pop();
        const CostNode current = nodes[o];
        if (current.pos == goal) {
            reached = o;
            break;
        }
        if (distance(current.pos.x, current.pos.y, goal.x, goal.y) > limit)
            continue;
        const auto enter = [&](const Position& pos) {
            // Beyond the known tiles: what the minimap remembers, read under its
            // lock without creating anything.
            const MinimapTile tile = g_minimap.getTile(pos);
            if ((tile.flags & (MinimapTileNotPathable | MinimapTileNotWalkable | 8)) == 0 || pos == goal) {
                const bool seen = tile.hasFlag(MinimapTileWasSeen);
                return nodes.add(
                    {seen ? tile.speed * 10.0f : 2000.0f, UnreachedCost, pos, o, current.steps + 1, seen ? 0 : 1});
            }
            nodes.refuse(pos);
            return NodeTable::Refused;
        };
        const auto stepCost = [&](const CostNode& node, bool diagonal, const Position& pos) {
            return (std::max(5.0f, distance(pos.x, pos.y, goal.x, goal.y)) * 50.0f + node.speed) *
                   (diagonal ? diagonalFactor : 1.0f);
        };
        nodes.expand(o, MaxUnseenSteps, 50.0f, enter, stepCost);
    }
    result->complexity = AsyncBudget - budget;

    if (reached >= 0) {
        // Walked back from the goal: an unseen square drops everything collected
        // beyond it, so the path stops before the first square never seen.
        for (int32_t at = reached; nodes[at].previous >= 0; at = nodes[at].previous) {
            const CostNode& node = nodes[at];
            if (node.unseenSteps != 0) {
                result->path.clear();
                continue;
            }
            result->path.push_back(getDirectionFromPos(nodes[node.previous].pos, node.pos));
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
    NodeTable nodes(1024);
    nodes.push(nodes.set({1.0f, 0.0f, start}));
    int limit = maxSteps;
    while (!nodes.openEmpty()) {
        const int32_t o = nodes.pop();
        const CostNode current = nodes[o];
        const std::string key = current.pos.toString();
        if (current.previous >= 0) {
            const Position& from = nodes[current.previous].pos;
            result[key] = {static_cast<int>(current.cost), current.steps, int{getDirectionFromPos(from, current.pos)},
                           from.toString()};
        } else {
            result[key] = {static_cast<int>(current.cost), current.steps, -1, std::string()};
        }

        if (hasDestination && current.pos == destination) {
            if (!margin)
                return result;
            limit = std::min(limit, current.steps + 4);
        }
        if (current.steps >= limit)
            continue;

        const auto enter = [&](const Position& pos) {
            const Square square = squareAt(pos);
            const bool isDestination = hasDestination && pos == destination;
            const bool stairs = square.notPathable && square.color >= 210 && square.color <= 213;
            const bool tooFar = limitDistance && distance(pos.x, pos.y, distanceFrom.x, distanceFrom.y) >
                                                     static_cast<float>(maxDistance);
            if ((!square.seen && !allowUnseen) || (stairs && !ignoreStairs && !isDestination) ||
                (square.notPathable && !ignoreNonPathable && !isDestination) ||
                (square.notWalkable && !ignoreNonWalkable) || tooFar) {
                nodes.refuse(pos);
                return NodeTable::Refused;
            }
            if (!square.creature || ignoreCreatures)
                return nodes.add({square.speed, UnreachedCost, pos, o, current.steps + 1, square.seen ? 0 : 1});
            nodes.refuse(pos);
            // The creature's square ends a path but is not entered.
            if (ignoreLastCreature)
                result[pos.toString()] = {static_cast<int>(current.cost + 100), current.steps + 1,
                                          int{getDirectionFromPos(current.pos, pos)}, key};
            return NodeTable::Refused;
        };
        const auto stepCost = [&](const CostNode& node, bool diagonal, const Position&) {
            return ignoreCost ? 1.0f : node.speed * (diagonal ? diagonalFactor : 1.0f);
        };
        nodes.expand(o, std::numeric_limits<int>::max(), 0.0f, enter, stepCost);
    }
    return result;
}
