#pragma once
// One creature race of the static game data: a monster or a boss of the bestiary.
// The empty race (id 0, no name, the default outfit) answers for unknown ids.
#include <cstdint>
#include <string>

#include "game/things/outfit.h"

struct RaceType
{
    uint32_t raceId = 0;
    uint32_t category = 0;
    std::string name;
    Outfit outfit;
    bool hasCategory = false;
    bool boss = false;
};
