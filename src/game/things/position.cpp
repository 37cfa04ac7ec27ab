#include "game/things/position.h"

#include <cmath>

#include "game/session/gameconfig.h"

bool Position::isValid() const
{
    return x >= 0 && y >= 0 && x < 65535 && y < 65535 && z <= g_gameConfig.getMapMaxZ();
}

std::string Position::toString() const
{
    return fmt::format("{},{},{}", x, y, static_cast<unsigned>(z));
}

size_t Position::Hasher::operator()(const Position& p) const noexcept
{
    // x and y of map squares fit 16 bits each; mixing the full words keeps item
    // positions and odd values apart too.
    uint64_t key = static_cast<uint32_t>(p.x);
    key = key * 0x9E3779B97F4A7C15ULL ^ static_cast<uint32_t>(p.y);
    key = key * 0x9E3779B97F4A7C15ULL ^ p.z;
    return static_cast<size_t>(key ^ (key >> 29));
}

Position Position::stepInDirection(Vel::Direction direction) const
{
    static constexpr int8_t Steps[8][2] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}, {1, -1}, {1, 1}, {-1, 1}, {-1, -1}};
    if (direction > Vel::NorthWest)
        return *this;
    // Unsigned arithmetic wraps without undefined behaviour.
    Position moved = *this;
    moved.x = static_cast<int32_t>(static_cast<uint32_t>(x) + static_cast<uint32_t>(Steps[direction][0]));
    moved.y = static_cast<int32_t>(static_cast<uint32_t>(y) + static_cast<uint32_t>(Steps[direction][1]));
    return moved;
}

double getAngleFromPos(const Position& from, const Position& to)
{
    // Differences of two 32-bit values fit a 64-bit integer exactly.
    const int64_t dx = static_cast<int64_t>(to.x) - from.x;
    const int64_t dy = static_cast<int64_t>(to.y) - from.y;
    if (dx == 0 && dy == 0)
        return -1.0;
    // Rows grow southwards: the row difference is negated so that north is +pi/2.
    double angle = std::atan2(static_cast<double>(-dy), static_cast<double>(dx));
    if (angle < 0)
        angle += 6.283185307179586;
    return angle;
}

Vel::Direction getDirectionFromPos(const Position& from, const Position& to)
{
    // The single-precision value of 180/pi, used in double precision.
    const double degrees = getAngleFromPos(from, to) * 57.2957763671875;
    if (degrees >= 337.5 || degrees < 22.5)
        return Vel::East;
    if (degrees < 67.5)
        return Vel::NorthEast;
    if (degrees < 112.5)
        return Vel::North;
    if (degrees < 157.5)
        return Vel::NorthWest;
    if (degrees < 202.5)
        return Vel::West;
    if (degrees < 247.5)
        return Vel::SouthWest;
    if (degrees < 292.5)
        return Vel::South;
    return Vel::SouthEast;
}
