#include "game/things/position.h"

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
