#pragma once
// Paces one loop and measures its rate. Each counter is updated by one thread (the
// graphics counter by the main thread, the processing counter by the logic thread);
// the limits are written from the other thread, so they are atomics.
#include <atomic>
#include <chrono>
#include <cstdint>

class FrameCounter
{
public:
    FrameCounter();

    // Restarts the frame clock (called at the end of the application's start-up).
    void start();
    // Paces (sleeps to the limit) unless this pass was paced already, counts the
    // frame; true when a new rate was stored.
    bool update();
    // The pacing alone, for a loop that waits for its frame's due time before the
    // frame is shown (the swap) rather than after: the next update only counts.
    void sleepToLimit();
    // When the next frame is due with the limit in force (now when there is none).
    std::chrono::steady_clock::time_point nextDue() const;

    uint16_t getFps() const { return m_fps.load(std::memory_order_relaxed); }
    uint16_t getMaxFps() const { return m_maxFps.load(std::memory_order_relaxed); }
    uint16_t getTargetFps() const { return m_targetFps.load(std::memory_order_relaxed); }
    void setMaxFps(uint16_t max) { m_maxFps.store(max, std::memory_order_relaxed); }
    void setTargetFps(uint16_t target)
    {
        if (m_targetFps.load(std::memory_order_relaxed) != target)
            m_targetFps.store(target, std::memory_order_relaxed);
    }
    void resetTargetFps() { m_targetFps.store(0, std::memory_order_relaxed); }

    // The limit in force: the target when set (even with a maximum), else the maximum.
    static uint16_t effectiveLimit(uint16_t targetFps, uint16_t maxFps) { return targetFps != 0 ? targetFps : maxFps; }
    // The pacing of one pass: how long to sleep, and the frame's place in the
    // cadence once the sleep is over. Frames are due at fixed steps of a second's
    // share from the last one's place, not from the moment a pass ended, so time lost
    // oversleeping or to a slow pass is made up by the passes after it. A pass more
    // than a whole share late starts the cadence again from now: a stall is not
    // followed by a burst of frames.
    struct Pace
    {
        int64_t wait;      // microseconds to sleep now (0: none), never over a second
        int64_t frameTime; // the value lastFrame takes after the sleep
    };
    static Pace pace(uint16_t limit, int64_t lastFrameMicros, int64_t nowMicros);

private:
    uint16_t limit() const;

    std::atomic<uint16_t> m_maxFps{0};
    std::atomic<uint16_t> m_targetFps{60};
    std::atomic<uint16_t> m_fps{0};
    uint16_t m_frames = 0;
    uint32_t m_periodStart;
    // Where the last frame stood in the cadence (microseconds of the clock); with no
    // limit, the end of the last update.
    int64_t m_lastFrame;
    // sleepToLimit ran since the last update.
    bool m_paced = false;
};
