/*
 * Holds a loop to a frame rate by sleeping and counts its passes to give a rate. The static pace
 * does the arithmetic on times alone; sleepToLimit feeds it m_lastFrame, sleeps, and stores the
 * place it returns. update calls sleepToLimit unless the loop already did, as m_paced tells, and
 * then counts.
 */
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

FrameCounter::Pace FrameCounter::pace(uint16_t limit, int64_t lastFrameMicros, int64_t nowMicros)
{
    if (limit == 0)
        return {0, nowMicros};
    // At limit 60 the share is 16666. With the last frame at 0, now 10000 waits 6666; now 20000
    // keeps the place 16666, so the next is due at 33332; now 40000 restarts from 40000.
    const int64_t share = 1000000 / limit;
    const int64_t due = lastFrameMicros + share;
    if (due > nowMicros) {
        const int64_t wait = std::min<int64_t>(due - nowMicros, 1000000);
        return {wait, nowMicros + wait};
    }
    if (nowMicros - due < share)
        return {0, due};
    return {0, nowMicros};
}

uint16_t FrameCounter::limit() const
{
    return effectiveLimit(m_targetFps.load(std::memory_order_relaxed), m_maxFps.load(std::memory_order_relaxed));
}

void FrameCounter::sleepToLimit()
{
    const Pace step = pace(limit(), m_lastFrame, stdext::micros());
    if (step.wait > 0) {
        // Asked again just before: what the call itself took is not slept twice.
        const int64_t left = step.frameTime - stdext::micros();
        if (left > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(left));
    }
    // Woken late, the next share is still counted from the place the frame was due.
    m_lastFrame = step.frameTime;
    m_paced = true;
}

std::chrono::steady_clock::time_point FrameCounter::nextDue() const
{
    const auto now = std::chrono::steady_clock::now();
    const uint16_t fps = limit();
    if (fps == 0)
        return now;
    // Carried over as a remaining span, because m_lastFrame and the returned time_point come from
    // different clocks.
    const int64_t fromNow = m_lastFrame + 1000000 / fps - stdext::micros();
    return now + std::chrono::microseconds(std::clamp<int64_t>(fromNow, 0, 1000000));
}

bool FrameCounter::update()
{
    if (!m_paced)
        sleepToLimit();
    m_paced = false;
    ++m_frames;

    const uint32_t now = static_cast<uint32_t>(stdext::millis());
    // Unsigned subtraction stays right when the 32-bit milliseconds wrap.
    if (now - m_periodStart > 1000) {
        m_fps.store(m_frames, std::memory_order_relaxed);
        m_frames = 0;
        m_periodStart = now;
        return true;
    }
    return false;
}
