#pragma once
// Random numbers from a per-thread engine.
#include <cstdint>
#include <random>

namespace stdext {

// The calling thread's 32-bit Mersenne Twister, seeded on its first use in that
// thread from eight values of the system's random device.
std::mt19937& random_engine();

// A uniform value from the closed range between a and b, the bounds in either
// order (unbiased multiply-and-reject).
int32_t random_range(int32_t a, int32_t b);

} // namespace stdext
