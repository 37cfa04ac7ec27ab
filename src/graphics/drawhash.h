#pragma once
// The hashes that identify a draw's state and geometry in the draw pools: equal
// hashes join one batch, and a frame whose draws hash alike is not drawn again.
#include <cstdint>

#include "core/point.h"
#include "core/rect.h"

namespace drawhash {

// seed = seed XOR (v + 0x9E3779B9 + (seed << 6) + (seed >> 2)), wrapping; v enters
// as it is (callers hash plain values first where the rule asks for it).
inline void combine(uint64_t& seed, uint64_t v) { seed ^= v + 0x9E3779B9ULL + (seed << 6) + (seed >> 2); }

inline uint64_t pointHash(int32_t x, int32_t y)
{
    const auto a = static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(x) * 76963u));
    const uint64_t b = (static_cast<uint64_t>(a) ^ 0x1E8537ULL) * 54059ULL;
    const auto c = static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(y) * 76963u));
    return b ^ static_cast<uint64_t>(c);
}
inline uint64_t pointHash(const Point& p) { return pointHash(p.x, p.y); }

// A triangle corner's share of a draw hash: x * 15 + y + 1575 in 32-bit arithmetic.
inline uint64_t cornerValue(const Point& p)
{
    const auto v = static_cast<int32_t>(static_cast<uint32_t>(p.x) * 15u + static_cast<uint32_t>(p.y) + 1575u);
    return static_cast<uint64_t>(static_cast<int64_t>(v));
}

} // namespace drawhash
