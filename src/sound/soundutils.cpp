/*
 * Holds the process-wide state shared by the sound classes, a replaceable millisecond clock and a
 * generation counter starting at 1, both atomic, and turns OpenAL error codes into text that is
 * never null.
 */
#include "sound/soundutils.h"

#include <atomic>

#include "core/clock.h"

namespace {
std::atomic<SoundClockFunction> s_clock{nullptr};
}

std::string alErrorText(ALenum error)
{
    const ALchar* text = alGetString(error);
    return text ? text : "unknown OpenAL error";
}

int64_t soundMillis()
{
    const SoundClockFunction clock = s_clock.load();
    return clock ? clock() : stdext::millis();
}

void setSoundClockForTesting(SoundClockFunction clock)
{
    s_clock.store(clock);
}

namespace {
std::atomic<uint32_t> s_generation{1};
}

uint32_t soundObjectGeneration()
{
    return s_generation.load();
}

void advanceSoundObjectGeneration()
{
    s_generation.fetch_add(1);
}
