#pragma once
// The party analyzer's records: each member's totals and each member's name.
#include <cstdint>
#include <string>

struct PartyMemberStats
{
    uint32_t memberId = 0;
    uint8_t highlight = 0;
    uint64_t loot = 0;
    uint64_t supply = 0;
    uint64_t damage = 0;
    uint64_t healing = 0;
};

struct PartyMemberName
{
    uint32_t memberId = 0;
    std::string memberName;
};
