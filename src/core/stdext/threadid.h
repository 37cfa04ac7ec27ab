#pragma once
#include <cstdint>

namespace stdext {

// A small id per thread, taken on first use from a process-wide counter. The main
// thread asks first (during static construction) and so gets 0. Dispatchers pick
// their slot by it; the logger and the script engine compare it with the logic
// thread's id.
uint16_t get_thread_id();

// The value an unset thread id reads as (-1 stored in 16 bits).
inline constexpr uint16_t invalid_thread_id = 0xFFFF;

} // namespace stdext
