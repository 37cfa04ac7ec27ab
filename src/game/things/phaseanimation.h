#pragma once
// The animator of one frame group of a thing type: per-phase durations with the rules
// for loops, ping-pong, start phase and synchronisation. Owned by its thing type and
// shared by every thing of that type, so the stepping state lives here. Filled once
// by a thing-type loader on the logic thread; read by the map draw and the light pass.
#include <cstdint>
#include <memory>
#include <vector>

class FileStream;

class PhaseAnimation
{
public:
    struct PhaseDuration
    {
        uint16_t minimum = 0;
        uint16_t maximum = 0;
    };

    // Loop kinds of the appearances: -1 ping-pong, 0 endless, 1 counted.
    static constexpr int32_t LoopPingPong = -1;
    static constexpr int32_t LoopInfinite = 0;
    static constexpr int32_t LoopCounted = 1;

    // The animation block of the thing-type file, the stream positioned at its first
    // byte: u8 synchronised flag, u32 loop count, i8 start phase, then per phase u32
    // minimum and u32 maximum milliseconds. A short stream raises the stream's error.
    void readFromDat(uint16_t phaseCount, FileStream& stream);

    uint16_t getPhaseCount() const { return m_phaseCount; }
    int8_t getStartPhase() const { return m_startPhase; }
    int8_t getLoopCount() const { return m_loopCount; }
    int32_t getLoopType() const { return m_loopType; }
    bool isAsync() const { return m_async; }
    bool isComplete() const { return m_complete; }
    // The smallest per-phase minimum read from the thing-type file (0 otherwise).
    uint16_t getMinimumDuration() const { return m_minimumDuration; }
    const std::vector<PhaseDuration>& getPhaseDurations() const { return m_phaseDurations; }
    // The phase the record stands on, without stepping.
    uint8_t getCurrentPhase() const { return m_phase; }

private:
    // The first phase: a random one of 0 .. phase count (both included) for a negative
    // start phase, else the start phase.
    void chooseStartPhase();

    int8_t m_startPhase = 0;
    int8_t m_loopCount = 0;
    uint8_t m_currentLoop = 0;
    uint8_t m_phase = 0;
    int32_t m_loopType = LoopCounted;
    uint16_t m_minimumDuration = 0;
    uint16_t m_remaining = 0;
    uint16_t m_phaseCount = 0;
    bool m_complete = false;
    bool m_async = false;
    std::vector<PhaseDuration> m_phaseDurations;
    bool m_backward = false;
    int64_t m_lastPhaseTime = 0;
};

using PhaseAnimationPtr = std::unique_ptr<PhaseAnimation>;
