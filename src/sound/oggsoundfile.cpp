/*
 * Decodes Ogg Vorbis data from a stream into 16-bit samples. Control starts in prepare, which
 * opens the decoder and fills in the format and size; read then delivers samples in order, and
 * rewind goes back to the first one. The decoder pulls its bytes through the static callbacks,
 * which receive the stream as a raw pointer. The m_open flag gates the decoder calls and decides
 * who closes the stream at the end.
 */
#include "sound/oggsoundfile.h"

#include <climits>
#include <exception>

#include "core/logger.h"

namespace {
FileStream* toStream(void* source)
{
    return static_cast<FileStream*>(source);
}
// Holes (a gap in the data) in a row before a read gives up.
constexpr int MaxHolesInARow = 64;
} // namespace

OggSoundFile::OggSoundFile(FileStreamPtr stream) : SoundFile(std::move(stream)) {}

OggSoundFile::~OggSoundFile()
{
    // One branch closes the stream, never both. The decoder still holds the raw pointer, so
    // ov_clear has to run before m_stream is released.
    if (m_open)
        ov_clear(&m_vorbis); // closes the stream through the close callback
    else if (m_stream)
        m_stream->close();
    m_stream.reset();
}

bool OggSoundFile::prepare()
{
    const ov_callbacks callbacks = {readCallback, seekCallback, closeCallback, tellCallback};
    // A failed open does not call the close callback, so the stream then stays ours to close.
    m_open = ov_open_callbacks(m_stream.get(), &m_vorbis, nullptr, 0, callbacks) == 0;
    const vorbis_info* info = m_open ? ov_info(&m_vorbis, -1) : nullptr;
    if (!info) {
        g_logger.error("Ogg file not supported: {}", getName());
        return false;
    }

    // The size comes from the file's own headers: computed wide and checked before
    // anyone allocates by it.
    const int64_t samples = ov_pcm_total(&m_vorbis, -1);
    const int64_t channels = info->channels;
    // The limit is in bytes and a sample takes two, so it is divided rather than the count
    // multiplied, which could overflow. For stereo, samples may reach MaxDecodedSize / 4.
    if (samples < 0 || channels <= 0 || info->rate <= 0 || info->rate > INT32_MAX ||
        samples > MaxDecodedSize / 2 / channels) {
        g_logger.error("Ogg file not supported: {} (decoded size unknown or too large)", getName());
        return false;
    }
    m_channels = static_cast<int32_t>(channels);
    m_rate = static_cast<int32_t>(info->rate);
    m_bitsPerSample = 16;
    // One second of stereo at 44100 Hz gives 2 * 44100 * 2 = 176400 bytes.
    m_size = static_cast<int32_t>(2 * samples * channels);
    return true;
}

int32_t OggSoundFile::read(void* destination, int32_t count)
{
    if (count <= 0 || !m_open)
        return 0;
    char* out = static_cast<char*>(destination);
    int32_t done = 0;
    int holes = 0;
    while (done < count) {
        int bitstream = 0;
        // The constants ask for little-endian, 16-bit, signed samples. One call may return far
        // less than requested, hence the loop.
        const long got = ov_read(&m_vorbis, out + done, count - done, 0, 2, 1, &bitstream);
        if (got == 0)
            break;
        if (got < 0) {
            // An error code, never a byte count: a hole is skipped, anything else ends
            // the read with what came so far.
            if (got == OV_HOLE && ++holes < MaxHolesInARow)
                continue;
            break;
        }
        // Good data resets the count, so scattered gaps never add up to the limit; the 64th hole
        // in a row ends the read.
        holes = 0;
        done += static_cast<int32_t>(got);
    }
    return done;
}

int32_t OggSoundFile::rewind()
{
    if (!m_open)
        return -1;
    return ov_pcm_seek(&m_vorbis, 0);
}

size_t OggSoundFile::readCallback(void* destination, size_t size, size_t count, void* source)
{
    // The stream takes 32-bit counts, so larger values are refused before the casts. As with
    // fread, 0 means nothing was read.
    if (!source || size == 0 || size > UINT32_MAX || count > UINT32_MAX)
        return 0;
    // An exception must not travel through the C frames of the decoder.
    try {
        return toStream(source)->read(destination, static_cast<uint32_t>(size), static_cast<uint32_t>(count));
    } catch (const std::exception&) {
        return 0;
    }
}

int OggSoundFile::seekCallback(void* source, ogg_int64_t offset, int origin)
{
    if (!source)
        return -1;
    try {
        FileStream* stream = toStream(source);
        const int64_t size = static_cast<int64_t>(stream->size());
        int64_t base = 0;
        switch (origin) {
        case SEEK_SET:
            base = 0;
            break;
        case SEEK_CUR:
            base = static_cast<int64_t>(stream->tell());
            break;
        case SEEK_END:
            base = size;
            break;
        default:
            return -1;
        }
        // Bounding the offset first keeps the addition below from overflowing. With size 1000 and
        // position 900, an offset of 200 passes here, but its target of 1100 is refused next. The
        // end itself is a valid target.
        if (offset < -size || offset > size)
            return -1;
        const int64_t target = base + offset;
        if (target < 0 || target > size || target > UINT32_MAX)
            return -1;
        stream->seek(static_cast<uint32_t>(target));
        return 0;
    } catch (const std::exception&) {
        return -1;
    }
}

int OggSoundFile::closeCallback(void* source)
{
    if (!source)
        return 0;
    try {
        toStream(source)->close();
    } catch (const std::exception&) {
    }
    return 0;
}

long OggSoundFile::tellCallback(void* source)
{
    if (!source)
        return -1;
    try {
        return static_cast<long>(toStream(source)->tell());
    } catch (const std::exception&) {
        return -1;
    }
}
