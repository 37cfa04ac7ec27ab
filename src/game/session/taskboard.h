#pragma once
// The rules the task board message applies to its values: the upgrade values of
// the bounty board, the race list of its preferred-monster picker, the remaining
// days of the weekly tasks and the calendar clock those days are counted on.
#include <cstdint>
#include <functional>
#include <vector>

#include "game/things/racetype.h"

namespace taskboard {

// The value of a bounty upgrade of a kind (0..3) at a level; 0 for level 0 and
// for any other kind.
uint16_t upgradeValue(int level, int kind);
// The level from which an upgrade of the kind has no next value.
int upgradeCap(int kind);
// (difficulty + 1) modulo 256, clamped to 1..4.
uint32_t clampDifficulty(uint8_t difficulty);
// Whole days (rounded up) from now to the end time, at most 255; 0 when the end
// time is 0 or not later than now. Computed in 64 bits.
uint32_t remainingDays(uint32_t endTime, uint32_t now);
// The ids of the races that are no bosses and lie within 1..65535, ascending,
// each once.
std::vector<uint16_t> bountyRaceIds(const std::vector<RaceType>& races);

// The calendar clock in whole seconds since 1970 (the system clock unless a test
// sets another; an empty function restores it).
using Clock = std::function<int64_t()>;
void setClock(Clock clock);
int64_t now();

} // namespace taskboard
