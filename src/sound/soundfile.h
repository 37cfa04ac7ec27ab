#pragma once
// A decoded view of one audio file held in memory: channel count, sample rate,
// sample width and decoded size, and 16-bit samples handed out on request. Opened
// on a pool thread for streams or on the logic thread for preloading; used on the
// logic thread afterwards.
#include <cstdint>
#include <memory>
#include <string>

#include "core/filestream.h"

class SoundFile : public std::enable_shared_from_this<SoundFile>
{
public:
    // The largest decoded size a file may report: sizes are 32-bit signed.
    static constexpr int64_t MaxDecodedSize = 0x7FFFFFFF;

    explicit SoundFile(FileStreamPtr stream) : m_stream(std::move(stream)) {}
    virtual ~SoundFile() = default;

    SoundFile(const SoundFile&) = delete;
    SoundFile& operator=(const SoundFile&) = delete;

    // Decoded bytes written to destination (at most count); 0 at the end or for a
    // count of 0 or less.
    virtual int32_t read(void* destination, int32_t count) = 0;
    // Back to the first sample; the decoder's result (0 on success).
    virtual int32_t rewind() = 0;

    // The OpenAL format for the channel count and sample width (AL_NONE when there is
    // none).
    int32_t sampleFormat() const;
    std::string getName() const;

    int32_t getChannels() const { return m_channels; }
    int32_t getRate() const { return m_rate; }
    int32_t getBitsPerSample() const { return m_bitsPerSample; }
    int32_t getSize() const { return m_size; }

    // Opens an Ogg Vorbis file of the virtual file system. Raises stdext::exception
    // when it cannot be opened or is of another format; null (with an error logged)
    // when the data does not decode.
    static std::shared_ptr<SoundFile> fromFile(const std::string& path);

protected:
    FileStreamPtr m_stream;
    int32_t m_channels = 0;
    int32_t m_rate = 0;
    int32_t m_bitsPerSample = 0;
    int32_t m_size = 0;
};

using SoundFilePtr = std::shared_ptr<SoundFile>;
