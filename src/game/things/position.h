#pragma once
// A map position: column x, row y (signed 32-bit) and floor z (unsigned 8-bit). The
// default position (65535, 65535, 255) is the invalid one, "no position". x = 65535
// addresses an item held by the player instead of a map square (in an open container
// y = 0x40 + the container id and z = the slot). A plain value, copied freely.
#include <cstddef>
#include <cstdint>
#include <string>

#include <fmt/format.h>

class Position
{
public:
    constexpr Position() = default;
    constexpr Position(int32_t x, int32_t y, uint8_t z) : x(x), y(y), z(z) {}

    // x and y in 0..65534 and z not above the game configuration's highest floor.
    bool isValid() const;
    // Decimal x, y and z joined by commas, e.g. "100,-5,7".
    std::string toString() const;

    constexpr bool operator==(const Position& other) const = default;

    struct Hasher
    {
        size_t operator()(const Position& p) const noexcept;
    };

    int32_t x = 65535;
    int32_t y = 65535;
    uint8_t z = 255;
};

template<>
struct fmt::formatter<Position> : fmt::formatter<std::string_view>
{
    template<typename FormatContext>
    auto format(const Position& position, FormatContext& ctx) const
    {
        return fmt::formatter<std::string_view>::format(position.toString(), ctx);
    }
};
