#pragma once
// A map position: column x, row y (signed 32-bit) and floor z (unsigned 8-bit). The
// default position (65535, 65535, 255) is the invalid one, "no position". x = 65535
// addresses an item held by the player instead of a map square (in an open container
// y = 0x40 + the container id and z = the slot). A plain value, copied freely.
#include <cstddef>
#include <cstdint>
#include <string>

#include <fmt/format.h>

namespace Vel {
// The eight compass steps; 4 to 7 are the diagonals.
enum Direction : uint8_t {
    North = 0,
    East = 1,
    South = 2,
    West = 3,
    NorthEast = 4,
    SouthEast = 5,
    SouthWest = 6,
    NorthWest = 7,
    InvalidDirection = 8,
};

constexpr bool isDiagonal(Direction direction) { return static_cast<uint8_t>(direction - 4) < 4; }
} // namespace Vel

class Position
{
public:
    constexpr Position() = default;
    constexpr Position(int32_t x, int32_t y, uint8_t z) : x(x), y(y), z(z) {}

    // x and y in 0..65534 and z not above the game configuration's highest floor.
    bool isValid() const;
    // Decimal x, y and z joined by commas, e.g. "100,-5,7".
    std::string toString() const;
    // A copy moved one square in the direction; InvalidDirection (or any value
    // above 7) gives an unchanged copy. x and y wrap as 32-bit integers.
    Position stepInDirection(Vel::Direction direction) const;

    constexpr bool operator==(const Position& other) const = default;

    struct Hasher
    {
        size_t operator()(const Position& p) const noexcept;
    };

    int32_t x = 65535;
    int32_t y = 65535;
    uint8_t z = 255;
};

// The angle in radians from one position to another, counter-clockwise from east,
// in [0, 2 pi); -1.0 when x and y are the same (z is not compared).
double getAngleFromPos(const Position& from, const Position& to);
// The compass sector of that angle; East for positions with the same x and y.
Vel::Direction getDirectionFromPos(const Position& from, const Position& to);

template<>
struct fmt::formatter<Position> : fmt::formatter<std::string_view>
{
    template<typename FormatContext>
    auto format(const Position& position, FormatContext& ctx) const
    {
        return fmt::formatter<std::string_view>::format(position.toString(), ctx);
    }
};
