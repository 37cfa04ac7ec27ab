#pragma once
// The outcome of a path search.
#include <cstdint>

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
