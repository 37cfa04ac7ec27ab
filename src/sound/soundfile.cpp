/*
 * Opens sound files and recognises them by their first bytes, not by their extension. fromFile
 * fails in two ways that callers must both handle: it throws when the file cannot be opened or has
 * another format, and returns null when the Ogg decoder refuses it.
 */
#include "sound/soundfile.h"

#include <AL/al.h>

#include <array>
#include <cstring>

#include "core/resourcemanager.h"
#include "core/stdext/exception.h"
#include "sound/oggsoundfile.h"

int32_t SoundFile::sampleFormat() const
{
    if (m_channels == 1 && m_bitsPerSample == 16)
        return AL_FORMAT_MONO16;
    if (m_channels == 1 && m_bitsPerSample == 8)
        return AL_FORMAT_MONO8;
    if (m_channels == 2 && m_bitsPerSample == 16)
        return AL_FORMAT_STEREO16;
    if (m_channels == 2 && m_bitsPerSample == 8)
        return AL_FORMAT_STEREO8;
    // Other layouts, such as six channels, have no format here.
    return AL_NONE;
}

std::string SoundFile::getName() const
{
    return m_stream ? m_stream->name() : std::string();
}

SoundFilePtr SoundFile::fromFile(const std::string& path)
{
    FileStreamPtr stream = g_resources.openFile(path);
    if (!stream)
        throw stdext::exception("unable to open {}", path);
    stream->cache();

    // Starts as zeros, so a file under four bytes fails the comparison below.
    std::array<char, 4> magic{};
    if (stream->size() >= magic.size())
        stream->read(magic.data(), 1, static_cast<uint32_t>(magic.size()));
    // The decoder needs the header from its first byte.
    stream->seek(0);
    if (std::memcmp(magic.data(), "OggS", magic.size()) != 0)
        throw stdext::exception("unknown sound file format {}", path);

    auto file = std::make_shared<OggSoundFile>(stream);
    if (!file->prepare())
        return nullptr;
    return file;
}
