/*
 * Subtracts a stored start from a fresh clock reading; 1999 microseconds give 1 millisecond.
 */
#include "core/timer.h"

#include "core/clock.h"

void Timer::restart() { m_start = stdext::micros(); }

int64_t Timer::elapsedMillis() const { return (stdext::micros() - m_start) / 1000; }

int64_t Timer::elapsedMicros() const { return stdext::micros() - m_start; }
