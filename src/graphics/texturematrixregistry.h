#pragma once
// One matrix per texture size and orientation that maps texel coordinates in
// pixels to the GL's 0..1 range. Textures keep the index of theirs; the render
// context fetches it by that index. Owned by the texture manager; the table only
// grows while the client runs, and the matrices never move, so a pointer stays
// valid until clear. Any thread: lookups and insertions are made under its lock.
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "core/size.h"
#include "graphics/matrix3.h"

class TextureMatrixRegistry
{
public:
    // Indexes are 16-bit; a key past the last one gets this index, which lies
    // outside the table and so draws with the identity matrix.
    static constexpr uint16_t InvalidIndex = 0xFFFF;

    // (upside down) | (width << 1) | (height << 33)
    static uint64_t key(const Size& size, bool upsideDown);
    // (x, y) -> (x / w, y / h), or (x / w, 1 - y / h) upside down.
    static Matrix3 matrixFor(const Size& size, bool upsideDown);

    // The index of the size's matrix, registered when new.
    uint16_t indexOf(const Size& size, bool upsideDown);
    // The matrix of an index, or null outside the table.
    const Matrix3* get(uint16_t index) const;
    size_t size() const;
    // Application teardown.
    void clear();

private:
    mutable std::mutex m_mutex;
    absl::flat_hash_map<uint64_t, uint16_t> m_indexes;
    std::vector<std::unique_ptr<Matrix3>> m_matrices;
};
