#pragma once
// A light source: its strength and its colour index (0-255), one byte each. The
// default is the empty light of a thing without a light of its own. A plain value.
#include <cstdint>

struct Light
{
    uint8_t intensity = 0;
    uint8_t color = 215;

    constexpr bool operator==(const Light& other) const = default;
};
