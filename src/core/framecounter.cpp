#include "core/framecounter.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/clock.h"

FrameCounter::FrameCounter()
    : m_periodStart(static_cast<uint32_t>(stdext::millis())), m_lastFrame(stdext::micros())
{
}

void FrameCounter::start() { m_lastFrame = stdext::micros(); }

int64_t FrameCounter::computeWait(uint16_t limit, int64_t lastFrameMicros, int64_t nowMicros)
{
    if (limit == 0)
        return 0;
    const int64_t wait = 1000000 / limit + lastFrameMicros - nowMicros - 1000;
    if (wait <= 0)
        return 0;
    return std::min<int64_t>(wait, 1000000);
}

bool FrameCounter::update()
{
    const uint16_t limit = effectiveLimit(m_targetFps.load(std::memory_order_relaxed),
                                          m_maxFps.load(std::memory_order_relaxed));
    if (const int64_t wait = computeWait(limit, m_lastFrame, stdext::micros()); wait > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(wait));

    m_lastFrame = stdext::micros();
    ++m_frames;

    const uint32_t now = static_cast<uint32_t>(stdext::millis());
    if (now - m_periodStart > 1000) {
        m_fps.store(m_frames, std::memory_order_relaxed);
        m_frames = 0;
        m_periodStart = now;
        return true;
    }
    return false;
}
