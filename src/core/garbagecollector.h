#pragma once
// The periodic clean-up of the logic thread: thing textures not drawn for a minute
// (500 thing types per 2-second tick), the texture cache every 30 minutes, and a
// full script collection every 15 minutes. Logic thread only.
#include <cstdint>

void collectGarbage();

namespace garbagecollector {
// The sweep cursor over the thing-type categories (exposed for tests).
struct SweepState
{
    uint8_t category = 4; // 4: the first sweep starts at category 0
    uint64_t index = 0;
};
SweepState& sweepState();
// One thing-texture sweep step at clock time `now` (milliseconds).
void sweepThingTextures(int64_t now);
} // namespace garbagecollector
