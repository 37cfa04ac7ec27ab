#pragma once
#include <cstdint>

// The five draw pools, rendered by the main thread in this order.
enum class DrawPoolType : uint8_t {
    MAP = 0,
    CREATURE_INFORMATION = 1,
    LIGHT = 2,
    FOREGROUND_MAP = 3,
    FOREGROUND = 4,
    LAST = 5, // "none": the thread has selected no pool
};
