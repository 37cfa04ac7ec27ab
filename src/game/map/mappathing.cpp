// Map::findPath.
#include <algorithm>
#include <array>
#include <cmath>

#include "core/stdext/prefetch.h"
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

// The search's table and lists, kept on the thread from one search to the next so
// that a search allocates nothing once they have grown; very large ones are let go.
struct SearchScratch
{
    static constexpr size_t MaxKeptEntries = 1 << 18;

    PathSearchTable index;
    std::vector<Entry> entries;
    std::vector<OpenEntry> open;

    SearchScratch& begin()
    {
        index.reset();
        entries.clear();
        open.clear();
        return *this;
    }
    void end()
    {
        if (entries.capacity() > MaxKeptEntries)
            std::vector<Entry>().swap(entries);
        if (open.capacity() > MaxKeptEntries)
            std::vector<OpenEntry>().swap(open);
    }
};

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

    // getTile, keeping the last block found: the search reads its neighbourhood.
    uint32_t blockKey = UINT32_MAX;
    TileBlock* block = nullptr;
    const auto tileAt = [&](const Position& pos) -> const TilePtr& {
        if (pos.x < 0 || pos.y < 0 || pos.x >= 65535 || pos.y >= 65535 || pos.z >= m_floors.size())
            return noTile();
        if (const uint32_t key = TileBlock::keyOf(pos); key != blockKey) {
            block = findBlock(pos);
            blockKey = key;
        }
        return block ? block->slot(pos) : noTile();
    };

    // Tiles within the aware range; the minimap beyond it.
    const auto squareAt = [&](const Position& pos) {
        Square square;
        if (aware(pos)) {
            square.seen = true;
            if (const TilePtr& tile = tileAt(pos)) {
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
    thread_local SearchScratch scratchStore;
    SearchScratch& scratch = scratchStore.begin();
    PathSearchTable& index = scratch.index;
    std::vector<Entry>& entries = scratch.entries;
    entries.reserve(4096);
    const auto entryIn = [&](int32_t& slot, const Position& pos) {
        if (slot == PathSearchTable::Empty) {
            slot = static_cast<int32_t>(entries.size());
            entries.push_back({squareAt(pos), pos});
        }
        return static_cast<uint32_t>(slot);
    };
    std::vector<OpenEntry>& open = scratch.open;
    uint32_t current = entryIn(index.slot(start), start);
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

        // The neighbours' slots first. Reading a tile is a chain of dependent loads
        // (the tile, its list of things, the ground) from objects scattered in
        // memory, which bounds the search: the tiles of the neighbours not read yet
        // are fetched together, link by link, before they are read one by one.
        const int cx = rpos.x & 31, cy = rpos.y & 31;
        int32_t* chunk = cx > 0 && cx < 31 && cy > 0 && cy < 31 ? index.chunkSlots(rpos) : nullptr;
        std::array<int32_t*, 9> slots{};
        std::array<const Tile*, 8> fresh;
        size_t freshCount = 0;
        for (int dx = -1; dx <= 1; ++dx) {
            for (int dy = -1; dy <= 1; ++dy) {
                const Position next(rpos.x + dx, rpos.y + dy, rpos.z);
                if ((dx == 0 && dy == 0) || next.x < 0 || next.y < 0)
                    continue;
                int32_t* slot = chunk ? &chunk[PathSearchTable::slotIndex(next)] : &index.slot(next);
                slots[size_t((dx + 1) * 3 + dy + 1)] = slot;
                if (*slot == PathSearchTable::Empty && aware(next)) {
                    if (const Tile* tile = tileAt(next).get()) {
                        stdext::prefetchObject(tile, sizeof(Tile));
                        fresh[freshCount++] = tile;
                    }
                }
            }
        }
        for (size_t i = 0; i < freshCount; ++i) {
            if (const auto& things = fresh[i]->getThings(); !things.empty())
                __builtin_prefetch(things.data());
        }
        for (size_t i = 0; i < freshCount; ++i) {
            if (const auto& things = fresh[i]->getThings(); !things.empty())
                stdext::prefetchObject(things.front().get(), sizeof(Thing));
        }

        for (int dx = -1; dx <= 1; ++dx) {
            for (int dy = -1; dy <= 1; ++dy) {
                int32_t* slot = slots[size_t((dx + 1) * 3 + dy + 1)];
                if (!slot)
                    continue;
                const Position next(rpos.x + dx, rpos.y + dy, rpos.z);
                const uint32_t n = entryIn(*slot, next);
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

        // An entry pushed before its node's cost last fell is passed over: the entry
        // pushed then came off the heap first, so the node has been expanded at its
        // present cost already and expanding it again would improve no neighbour.
        bool stale = true;
        while (stale && !open.empty()) {
            std::pop_heap(open.begin(), open.end(), Greater{});
            current = open.back().entry;
            stale = open.back().estimate != entries[current].estimate;
            open.pop_back();
        }
        if (stale)
            break;
    }

    if (found >= 0) {
        for (int32_t at = static_cast<int32_t>(found); entries[static_cast<size_t>(at)].previous >= 0;
             at = entries[static_cast<size_t>(at)].previous)
            path.push_back(entries[static_cast<size_t>(at)].direction);
        std::reverse(path.begin(), path.end());
        result = Vel::PathFindResultOk;
    }
    scratch.end();
    return {path, result};
}
