#include "game/things/phaseanimation.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "core/clock.h"
#include "core/filestream.h"
#include "core/stdext/random.h"
#include "game/things/animationtimer.h"

void PhaseAnimation::readFromDat(uint16_t phaseCount, FileStream& stream)
{
    m_phaseCount = phaseCount;
    m_async = stream.getU8() == 0;
    m_loopCount = static_cast<int8_t>(stream.getU32() & 0xFF);
    m_startPhase = static_cast<int8_t>(stream.getU8());

    m_phaseDurations.clear();
    m_phaseDurations.reserve(phaseCount);
    for (uint16_t i = 0; i < phaseCount; ++i) {
        const auto minimum = static_cast<uint16_t>(stream.getU32());
        const auto maximum = static_cast<uint16_t>(stream.getU32());
        m_phaseDurations.push_back({minimum, maximum});
        if (m_minimumDuration == 0 || m_minimumDuration > minimum)
            m_minimumDuration = minimum;
    }
    chooseStartPhase();
}

void PhaseAnimation::chooseStartPhase()
{
    if (m_startPhase < 0)
        m_phase = static_cast<uint8_t>(stdext::random_range(0, m_phaseCount));
    else
        m_phase = static_cast<uint8_t>(m_startPhase);
}

void PhaseAnimation::readFromAppearance(const SpriteAnimationData& animation)
{
    m_phaseCount = static_cast<uint16_t>(animation.phases.size());
    m_async = !animation.synchronized;
    m_loopCount = static_cast<int8_t>(animation.loopCount & 0xFF);
    m_startPhase = static_cast<int8_t>(animation.defaultStartPhase & 0xFF);
    m_loopType = animation.loopType.value_or(LoopInfinite);

    m_phaseDurations.clear();
    m_phaseDurations.reserve(animation.phases.size());
    for (const auto& phase : animation.phases)
        m_phaseDurations.push_back({static_cast<uint16_t>(phase.durationMin), static_cast<uint16_t>(phase.durationMax)});

    // Phases without a duration take the first one that has one, else 1 ms.
    PhaseDuration fallback{1, 1};
    for (const auto& duration : m_phaseDurations) {
        if (duration.minimum != 0 || duration.maximum > 0) {
            fallback = duration;
            break;
        }
    }
    for (auto& duration : m_phaseDurations) {
        if (duration.minimum == 0 && duration.maximum == 0)
            duration = fallback;
    }
    chooseStartPhase();
}

int32_t PhaseAnimation::drawDuration(size_t phase) const
{
    if (phase >= m_phaseDurations.size())
        return 0;
    const PhaseDuration& duration = m_phaseDurations[phase];
    if (duration.minimum == duration.maximum)
        return duration.minimum;
    return stdext::random_range(duration.minimum, duration.maximum);
}

uint8_t PhaseAnimation::getPhase()
{
    std::lock_guard lock(m_lock);
    const int64_t now = g_clock.millis();
    if (now == m_lastPhaseTime || m_complete)
        return m_phase;

    const auto elapsed = static_cast<int32_t>(now - m_lastPhaseTime);
    if (elapsed < m_remaining) {
        m_remaining = static_cast<uint16_t>(std::clamp(m_remaining - elapsed, 0, 0xFFFF));
    } else {
        int next;
        if (m_loopCount < 0) {
            const int step = m_backward ? -1 : 1;
            next = m_phase + step;
            if (next < 0 || next >= m_phaseCount) {
                m_backward = !m_backward;
                next = m_phase - step;
            }
        } else {
            next = m_phase + 1;
            if (next >= m_phaseCount) {
                if (m_loopCount == 0) {
                    next = 0;
                } else if (m_currentLoop < m_loopCount - 1) {
                    ++m_currentLoop;
                    next = 0;
                } else {
                    next = m_phase;
                }
            }
        }

        if (next == m_phase) {
            m_complete = true;
        } else {
            const int64_t remaining =
                int64_t{m_remaining} - elapsed + drawDuration(static_cast<size_t>(std::max(next, 0)));
            if (remaining < 0 && !m_async) {
                syncPhaseToClockLocked(now);
            } else {
                m_phase = static_cast<uint8_t>(std::clamp(next, 0, 255));
                m_remaining = static_cast<uint16_t>(std::clamp<int64_t>(remaining, 0, 0xFFFF));
            }
        }
    }
    m_lastPhaseTime = now;
    return m_phase;
}

uint8_t PhaseAnimation::getPhaseAt(AnimationTimer& timer, float speed) const
{
    if (m_phaseDurations.empty())
        return 0;
    const int64_t elapsed = timer.ticksElapsed();
    float total = 0;
    size_t walked = 0;
    for (const auto& duration : m_phaseDurations) {
        // A speed of 0 makes every total infinite: the first phase is the answer.
        total = std::trunc(duration.maximum / speed + total);
        if (static_cast<float>(elapsed) < total)
            return static_cast<uint8_t>(walked);
        ++walked;
    }
    timer.restart();
    return static_cast<uint8_t>(std::min<size_t>(m_phaseDurations.size() - 1, walked));
}

void PhaseAnimation::syncPhaseToClock()
{
    std::lock_guard lock(m_lock);
    syncPhaseToClockLocked(g_clock.millis());
}

void PhaseAnimation::syncPhaseToClockLocked(int64_t now)
{
    int64_t total = 0;
    for (size_t i = 0; i < m_phaseDurations.size(); ++i)
        total += drawDuration(i);
    // Durations that are all zero put the clock at the start of the cycle.
    const int64_t offset = total > 0 ? now % total : 0;

    int64_t start = 0;
    for (size_t i = 0; i < m_phaseDurations.size(); ++i) {
        const int32_t duration = drawDuration(i);
        if (offset >= start && offset < start + duration) {
            m_phase = static_cast<uint8_t>(i);
            m_remaining = static_cast<uint16_t>(std::min<int64_t>(start + duration - offset, 0xFFFF));
            break;
        }
        start += duration;
    }
    m_lastPhaseTime = now;
}

void PhaseAnimation::restart(uint8_t phase)
{
    std::lock_guard lock(m_lock);
    m_phase = phase;
    m_remaining = static_cast<uint16_t>(std::clamp(drawDuration(phase), 0, 0xFFFF));
    m_currentLoop = 0;
    m_complete = false;
    m_backward = false;
    m_lastPhaseTime = g_clock.millis();
}
