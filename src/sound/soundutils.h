#pragma once
// Small helpers shared by the sound classes.
#include <AL/al.h>

#include <cstdint>
#include <string>

// OpenAL's text for an error code.
std::string alErrorText(ALenum error);

// Milliseconds since the process start, the clock of every fade. Tests may replace
// it (null restores the real clock).
using SoundClockFunction = int64_t (*)();
int64_t soundMillis();
void setSoundClockForTesting(SoundClockFunction clock);

// OpenAL object names belong to one device and context. The sound manager moves this
// generation on whenever it closes them; a source or buffer made in an older
// generation never touches the names it once had (they may name new objects now).
uint32_t soundObjectGeneration();
void advanceSoundObjectGeneration();
