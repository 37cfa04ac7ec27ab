/*
 * Draws unbiased integers from an engine that each thread owns, so callers need no lock.
 */
#include "core/stdext/random.h"

#include <algorithm>
#include <array>

namespace stdext {

std::mt19937& random_engine()
{
    thread_local std::mt19937 engine = [] {
        std::random_device device;
        std::array<uint32_t, 8> values{};
        for (uint32_t& v : values)
            v = device();
        std::seed_seq seed(values.begin(), values.end());
        return std::mt19937(seed);
    }();
    return engine;
}

int32_t random_range(int32_t a, int32_t b)
{
    const int32_t lo = std::min(a, b);
    const int32_t hi = std::max(a, b);
    // Wrapping unsigned arithmetic: the whole 32-bit range gives n = 0.
    const uint32_t n = static_cast<uint32_t>(hi) - static_cast<uint32_t>(lo) + 1u;
    std::mt19937& engine = random_engine();
    uint32_t offset;
    if (n == 0) {
        offset = static_cast<uint32_t>(engine());
    } else {
        // For n = 6 the threshold is 4: products whose low half is below 4 are drawn again, which
        // leaves each of the six offsets exactly 715827882 engine values.
        const uint32_t threshold = (0u - n) % n; // (2^32 - n) mod n
        uint64_t product;
        do {
            product = static_cast<uint64_t>(n) * static_cast<uint32_t>(engine());
        } while (static_cast<uint32_t>(product) < threshold);
        offset = static_cast<uint32_t>(product >> 32);
    }
    // The sum wraps in unsigned arithmetic, so a negative lo works: -5 with offset 3 gives -2.
    return static_cast<int32_t>(static_cast<uint32_t>(lo) + offset);
}

} // namespace stdext
