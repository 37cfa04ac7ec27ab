#pragma once
// The outcome of a path search.
#include <cstdint>
#include <memory>
#include <vector>

#include "game/things/position.h"

namespace Vel {
enum PathFindResult : uint8_t {
    PathFindResultOk = 0,
    PathFindResultSamePosition = 1,
    PathFindResultImpossible = 2,
    PathFindResultTooFar = 3,
    PathFindResultNoWay = 4,
};

// findPath flags.
enum PathFindFlags : int {
    PathFindAllowNotSeenTiles = 1,
    PathFindAllowCreatures = 2,
    PathFindAllowNonPathable = 4,
    PathFindAllowNonWalkable = 8,
    PathFindIgnoreCreatures = 16,
};
} // namespace Vel

// The result of a search made off the logic thread, handed back to its caller.
struct PathFindResult
{
    Vel::PathFindResult status = Vel::PathFindResultNoWay;
    std::vector<Vel::Direction> path;
    // Nodes taken from the open list.
    int32_t complexity = 0;
    Position start;
    Position destination;
};
using PathFindResultPtr = std::shared_ptr<PathFindResult>;

// What a search off the logic thread knows of the start floor: one entry per tile,
// taken on the logic thread. A cost of 0 marks a square that is never entered.
struct PathSnapshotSquare
{
    Position pos;
    float speed = 0;
    float cost = 0;
};
struct PathSnapshot
{
    std::vector<PathSnapshotSquare> squares;
    // Whether the goal itself may be walked onto.
    bool goalWalkable = false;
};
using PathSnapshotPtr = std::shared_ptr<const PathSnapshot>;
