#pragma once
// One OpenAL buffer: filled once with a whole decoded file (the sound manager's
// buffer cache) or refilled again and again by a stream. Logic thread only.
#include <AL/al.h>

#include <cstdint>
#include <memory>

#include "sound/soundfile.h"

class SoundBuffer : public std::enable_shared_from_this<SoundBuffer>
{
public:
    SoundBuffer();
    ~SoundBuffer();

    SoundBuffer(const SoundBuffer&) = delete;
    SoundBuffer& operator=(const SoundBuffer&) = delete;

    // Decodes the whole file into the buffer; false (with the reason logged) when the
    // format has no OpenAL counterpart, nothing could be read or OpenAL refused it.
    bool loadFrom(const SoundFilePtr& file);

    // The OpenAL buffer, or 0 when none was made or its device has been closed since.
    ALuint getBufferId() const;

private:
    ALuint m_bufferId = 0;
    uint32_t m_generation = 0;
};

using SoundBufferPtr = std::shared_ptr<SoundBuffer>;
