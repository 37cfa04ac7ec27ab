#pragma once
// The position table of the path searches: one floor cut into 32 x 32 chunks of
// integer slots, the chunks found by a hash of their column and row. Neighbouring
// squares share a chunk, so most lookups cost a comparison with the last chunk and
// an array index. A slot holds what the search stores for the square (an index
// into its own list), or Empty.
#include <array>
#include <cstdint>
#include <memory>

#include <absl/container/flat_hash_map.h>

#include "game/map/tile.h"
#include "game/things/position.h"
#include "game/things/thing.h"
#include "game/things/thingtype.h"

// Tile::isWalkable and Tile::getGroundSpeed in one pass, without copying the
// ground's pointer (the searches read thousands of tiles); a tile holding
// creatures asks the tile itself.
struct TileWalk
{
    bool walkable = false;
    float speed = 0;
};
inline TileWalk readTileWalk(const Tile& tile, bool ignoreCreatures)
{
    const auto& things = tile.getThings();
    const Thing* first = things.empty() ? nullptr : things.front().get();
    const bool ground = first && first->isGround() && first->isItem();
    TileWalk walk;
    if (tile.hasCreatures())
        walk.walkable = tile.isWalkable(ignoreCreatures);
    else
        walk.walkable = !tile.hasFlag(TileFlag::NotWalkable) && ground;
    if (!ground) {
        walk.speed = 100;
    } else {
        const ThingType* type = first->getThingType();
        walk.speed = type ? type->getGroundSpeed() : 0;
    }
    return walk;
}

class PathSearchTable
{
public:
    static constexpr int32_t Empty = INT32_MIN;

    // The slot of the square (x and y not negative), its chunk made when missing.
    int32_t& slot(const Position& pos)
    {
        const uint64_t key = (uint64_t{static_cast<uint32_t>(pos.x) >> 5} << 32) | (static_cast<uint32_t>(pos.y) >> 5);
        if (!m_last || key != m_lastKey) {
            auto& chunk = m_chunks[key];
            if (!chunk) {
                chunk = std::make_unique<Chunk>();
                chunk->fill(Empty);
            }
            m_last = chunk.get();
            m_lastKey = key;
        }
        return (*m_last)[static_cast<size_t>((pos.y & 31) * 32 + (pos.x & 31))];
    }

private:
    using Chunk = std::array<int32_t, 32 * 32>;
    absl::flat_hash_map<uint64_t, std::unique_ptr<Chunk>> m_chunks;
    Chunk* m_last = nullptr;
    uint64_t m_lastKey = 0;
};
