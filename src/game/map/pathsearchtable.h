#pragma once
// The position table of the path searches: one floor cut into 32 x 32 chunks of
// integer slots, the chunks found by a hash of their column and row. Neighbouring
// squares share a chunk, so most lookups cost a comparison with the last chunk and
// an array index. A slot holds what the search stores for the square (an index
// into its own list), or Empty.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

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
    // An item is never a creature: its type alone says whether it is ground.
    const ThingType* type = first && first->isItem() ? first->getThingType() : nullptr;
    const bool ground = type && type->isGround();
    TileWalk walk;
    if (tile.hasCreatures())
        walk.walkable = tile.isWalkable(ignoreCreatures);
    else
        walk.walkable = !tile.hasFlag(TileFlag::NotWalkable) && ground;
    walk.speed = ground ? type->getGroundSpeed() : 100;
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
                chunk->slots.fill(Empty);
            }
            if (!chunk->used) {
                chunk->used = true;
                m_used.push_back(chunk.get());
            }
            m_last = chunk.get();
            m_lastKey = key;
        }
        return m_last->slots[slotIndex(pos)];
    }
    // All the slots of the square's chunk (made when missing), by slotIndex: a
    // square inside its chunk finds its eight neighbours there.
    int32_t* chunkSlots(const Position& pos)
    {
        slot(pos);
        return m_last->slots.data();
    }
    static size_t slotIndex(const Position& pos) { return static_cast<size_t>((pos.y & 31) * 32 + (pos.x & 31)); }

    // Every slot Empty again for the next search. The chunks stay for it, unless
    // the table has grown past a few hundred of them (1 MiB).
    void reset()
    {
        m_last = nullptr;
        if (m_chunks.size() > MaxKeptChunks) {
            m_chunks.clear();
            m_used.clear();
            return;
        }
        for (Chunk* chunk : m_used) {
            chunk->slots.fill(Empty);
            chunk->used = false;
        }
        m_used.clear();
    }

private:
    static constexpr size_t MaxKeptChunks = 256;
    struct Chunk
    {
        std::array<int32_t, 32 * 32> slots;
        bool used = false;
    };
    absl::flat_hash_map<uint64_t, std::unique_ptr<Chunk>> m_chunks;
    std::vector<Chunk*> m_used;
    Chunk* m_last = nullptr;
    uint64_t m_lastKey = 0;
};
