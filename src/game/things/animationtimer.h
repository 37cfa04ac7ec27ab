#pragma once
// The start of an animation in g_clock milliseconds, with a stopped flag. Drawn
// things read it from the map draw and the light task at once, so both fields are
// atomic; only the logic thread restarts it.
#include <atomic>
#include <cstdint>

#include "core/clock.h"

class AnimationTimer
{
public:
    AnimationTimer() : m_start(g_clock.millis()) {}
    AnimationTimer(const AnimationTimer& other) : m_start(other.startMillis()), m_stopped(other.isStopped()) {}
    AnimationTimer& operator=(const AnimationTimer& other)
    {
        m_start.store(other.startMillis(), std::memory_order_relaxed);
        m_stopped.store(other.isStopped(), std::memory_order_relaxed);
        return *this;
    }

    // Starts again now, not stopped.
    void restart()
    {
        m_start.store(g_clock.millis(), std::memory_order_relaxed);
        m_stopped.store(false, std::memory_order_relaxed);
    }
    void stop() { m_stopped.store(true, std::memory_order_relaxed); }

    int64_t startMillis() const { return m_start.load(std::memory_order_relaxed); }
    bool isStopped() const { return m_stopped.load(std::memory_order_relaxed); }
    // Milliseconds since the start.
    int64_t ticksElapsed() const { return g_clock.millis() - startMillis(); }

private:
    std::atomic<int64_t> m_start;
    std::atomic<bool> m_stopped{false};
};
