#pragma once
// What the client has seen of every map square (g_minimap): per floor, blocks of
// 64 x 64 squares by block index, guarded by a one-byte spin lock. Logic thread,
// read by path finding on pool threads.
#include <cstdint>
#include <memory>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "core/spinlock.h"

class MinimapBlock;

class Minimap
{
public:
    using Floor = absl::flat_hash_map<uint32_t, std::shared_ptr<MinimapBlock>>;

    // Gives the minimap one block map per floor (the map's start-up).
    void resizeFloors(size_t count);
    // Empties every floor.
    void clean();

    size_t getFloorCount() const;

private:
    std::vector<Floor> m_floors;
    mutable SpinLock m_lock;
};

extern Minimap g_minimap;
