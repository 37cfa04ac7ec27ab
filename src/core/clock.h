#pragma once
// All time in the client is measured from one steady-clock stamp taken when the
// process starts. g_clock holds that time as of its last update (once or twice per
// loop pass); realMillis/realMicros read the clock afresh. Updated by the main and
// logic threads; read from every thread.
#include <atomic>
#include <cstdint>

class Clock
{
public:
    void update();

    int64_t micros() const { return m_micros.load(); }
    int64_t millis() const { return m_millis.load(); }
    float seconds() const { return m_seconds.load(); }

    int64_t realMicros() const;
    int64_t realMillis() const;

    // Test-only: stores the given time as an update would have, so tests can drive
    // timers without waiting.
    void setMicrosForTesting(int64_t micros);

private:
    void store(int64_t micros);

    std::atomic<int64_t> m_micros{0};
    std::atomic<int64_t> m_millis{0};
    std::atomic<float> m_seconds{0.0f};
};

extern Clock g_clock;

namespace stdext {
// Fresh readings since the process start stamp.
int64_t micros();
int64_t millis();
}
