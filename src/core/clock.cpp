/*
 * Measures time in whole microseconds from one start stamp. Clock::update publishes a reading
 * through store for cheap repeated use, while the real* and stdext functions measure anew on each
 * call.
 */
#include "core/clock.h"

#include <chrono>

Clock g_clock;

namespace {
const std::chrono::steady_clock::time_point s_startTime = std::chrono::steady_clock::now();

int64_t elapsedMicros()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - s_startTime)
               .count() / 1000;
}
} // namespace

void Clock::update() { store(elapsedMicros()); }

void Clock::setMicrosForTesting(int64_t us) { store(us); }

void Clock::store(int64_t us)
{
    // Each field is derived from the one micros value, stored in this order.
    m_micros.store(us);
    // Integer division drops the remainder: 1999 microseconds are 1 millisecond, but about
    // 0.001999 in m_seconds.
    m_millis.store(us / 1000);
    m_seconds.store(static_cast<float>(us * 0.000001));
}

int64_t Clock::realMicros() const { return elapsedMicros(); }
int64_t Clock::realMillis() const { return elapsedMicros() / 1000; }

namespace stdext {
int64_t micros() { return elapsedMicros(); }
int64_t millis() { return elapsedMicros() / 1000; }
} // namespace stdext
