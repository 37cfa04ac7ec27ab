/*
 * Owns one OpenAL buffer name together with the device generation it was made in. loadFrom reads a
 * sound file from its current position into temporary memory and hands that to OpenAL. Uploading
 * and deleting both go through getBufferId, which answers 0 once the generation has moved on.
 */
#include "sound/soundbuffer.h"

#include <vector>

#include "core/logger.h"
#include "sound/soundutils.h"

SoundBuffer::SoundBuffer()
{
    m_generation = soundObjectGeneration();
    // Clears an older error, so the check below judges alGenBuffers alone.
    alGetError();
    alGenBuffers(1, &m_bufferId);
    if (alGetError() != AL_NO_ERROR)
        m_bufferId = 0;
}

SoundBuffer::~SoundBuffer()
{
    const ALuint buffer = getBufferId();
    if (buffer != 0)
        alDeleteBuffers(1, &buffer);
}

bool SoundBuffer::loadFrom(const SoundFilePtr& file)
{
    if (!file)
        return false;
    const ALenum format = file->sampleFormat();
    if (format == AL_NONE) {
        g_logger.error("Unable to determine sample format for '{}'", file->getName());
        return false;
    }
    // The size is checked when the file is opened; a negative one never allocates.
    const int32_t size = file->getSize();
    if (size <= 0 || size > SoundFile::MaxDecodedSize) {
        g_logger.error("Unable to fill audio buffer data for '{}'", file->getName());
        return false;
    }
    // OpenAL copies the samples, so this memory may go afterwards. After a short read the full
    // size is still uploaded, with zeros at the end.
    std::vector<char> samples(static_cast<size_t>(size), 0);
    if (file->read(samples.data(), size) <= 0) {
        g_logger.error("Unable to fill audio buffer data for '{}'", file->getName());
        return false;
    }
    alGetError();
    alBufferData(getBufferId(), format, samples.data(), size, file->getRate());
    const ALenum error = alGetError();
    if (error != AL_NO_ERROR) {
        g_logger.error("Unable to fill audio buffer data: {}", alErrorText(error));
        return false;
    }
    return true;
}

ALuint SoundBuffer::getBufferId() const
{
    return m_generation == soundObjectGeneration() ? m_bufferId : 0;
}
