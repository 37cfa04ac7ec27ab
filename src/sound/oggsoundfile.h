#pragma once
// Ogg Vorbis through libvorbisfile, whose read, seek, close and tell callbacks work
// on the file's in-memory stream.
#include <vorbis/vorbisfile.h>

#include "sound/soundfile.h"

class OggSoundFile : public SoundFile
{
public:
    explicit OggSoundFile(FileStreamPtr stream);
    ~OggSoundFile() override;

    // Opens the decoder over the stream and takes the format from the first link.
    // False when the data does not decode, or when its decoded size is unknown,
    // negative or beyond MaxDecodedSize.
    bool prepare();

    int32_t read(void* destination, int32_t count) override;
    int32_t rewind() override;

    // The decoder callbacks (public for their tests): they never throw, and a seek
    // to a target outside the data answers -1.
    static size_t readCallback(void* destination, size_t size, size_t count, void* source);
    static int seekCallback(void* source, ogg_int64_t offset, int origin);
    static int closeCallback(void* source);
    static long tellCallback(void* source);

private:
    OggVorbis_File m_vorbis{};
    bool m_open = false;
};
