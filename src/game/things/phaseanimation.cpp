/*
 * Fills an animator from the thing-type stream and then picks its first phase; fields are read
 * strictly in file order, so each read must take its full width even where the value is narrowed.
 */
#include "game/things/phaseanimation.h"

#include "core/filestream.h"
#include "core/stdext/random.h"

void PhaseAnimation::readFromDat(uint16_t phaseCount, FileStream& stream)
{
    m_phaseCount = phaseCount;
    m_async = stream.getU8() == 0;
    // The low byte is kept as a signed number: 0xFFFFFFFF becomes -1.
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
