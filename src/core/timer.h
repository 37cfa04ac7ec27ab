#pragma once
// Measures an interval directly on the steady clock (not the loop-updated g_clock).
// Owned and read by one thread.
#include <cstdint>

class Timer
{
public:
    Timer() { restart(); }

    // Starts the interval at the current time.
    void restart();
    // Milliseconds since the last restart (or construction).
    int64_t elapsedMillis() const;
    // Microseconds since the last restart (or construction).
    int64_t elapsedMicros() const;

    int64_t startMicros() const { return m_start; }

private:
    int64_t m_start = 0; // microseconds since the process start stamp
};
