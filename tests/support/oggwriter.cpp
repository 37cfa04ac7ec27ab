/*
 * Synthesises 16-bit samples, encodes them in memory with libvorbisenc and edits the resulting Ogg
 * pages as raw bytes. A tone goes from a byte size to a frame count, then through the sine
 * generator into the encoder, whose pages are appended to one string. The page helpers work on
 * that string: one finds the page starts, the other rewrites a checksum in place at such an
 * offset.
 */
#include "support/oggwriter.h"

#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace testsupport {

std::vector<int16_t> sineSamples(int channels, int rate, int64_t frames, double frequency, double amplitude)
{
    std::vector<int16_t> samples(static_cast<size_t>(frames * channels));
    for (int64_t i = 0; i < frames; ++i) {
        // Scaling by 32767 keeps amplitude 1 inside int16_t. At 440 Hz and rate 44000 a cycle
        // takes 100 frames, so amplitude 0.5 peaks at frame 25 with 16383.5, rounded to 16384.
        const double value = std::sin(2.0 * M_PI * frequency * static_cast<double>(i) / rate) * amplitude * 32767.0;
        for (int c = 0; c < channels; ++c)
            samples[static_cast<size_t>(i * channels + c)] = static_cast<int16_t>(std::lround(value));
    }
    return samples;
}

std::vector<int16_t> noiseSamples(int channels, int64_t frames, uint32_t seed)
{
    std::vector<int16_t> samples(static_cast<size_t>(frames * channels));
    for (int16_t& sample : samples) {
        // The unsigned product wraps modulo 2^32, so a seed gives the same samples on each run.
        // The upper 16 bits are used because the low bits of such a generator repeat after short
        // periods.
        seed = seed * 1664525u + 1013904223u;
        sample = static_cast<int16_t>(seed >> 16);
    }
    return samples;
}

std::string encodeOgg(int channels, int rate, const std::vector<int16_t>& samples)
{
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, channels, rate, 0.4f) != 0) {
        vorbis_info_clear(&info);
        throw std::runtime_error("vorbis encoder refused the format");
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block block;
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, 1);

    std::string out;
    ogg_page page;
    // The page only points into the stream's own buffers, so its bytes must be copied before the
    // next call on the stream.
    auto appendPage = [&out](const ogg_page& p) {
        out.append(reinterpret_cast<const char*>(p.header), static_cast<size_t>(p.header_len));
        out.append(reinterpret_cast<const char*>(p.body), static_cast<size_t>(p.body_len));
    };

    ogg_packet header, headerComment, headerCode;
    vorbis_analysis_headerout(&dsp, &comment, &header, &headerComment, &headerCode);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &headerComment);
    ogg_stream_packetin(&stream, &headerCode);
    // Flushing here ends the header pages early, because Vorbis requires audio data to begin on a
    // fresh page.
    while (ogg_stream_flush(&stream, &page) != 0)
        appendPage(page);

    const int64_t frames = static_cast<int64_t>(samples.size()) / channels;
    constexpr int64_t chunk = 1024;
    bool eos = false;
    // Feeds the encoder in chunks: 2500 frames go in as 1024, 1024 and 452, and a fourth turn with
    // nothing left signals the end.
    for (int64_t done = 0; !eos;) {
        const int64_t count = std::min(chunk, frames - done);
        if (count > 0) {
            float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(count));
            for (int64_t i = 0; i < count; ++i)
                for (int c = 0; c < channels; ++c)
                    buffer[c][i] = samples[static_cast<size_t>((done + i) * channels + c)] / 32768.0f;
            vorbis_analysis_wrote(&dsp, static_cast<int>(count));
            done += count;
        } else {
            // A count of zero tells the encoder that the input is over, which lets it mark the
            // last packet and set the final position to the true length.
            vorbis_analysis_wrote(&dsp, 0);
        }
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page) != 0) {
                    appendPage(page);
                    if (ogg_page_eos(&page))
                        eos = true;
                }
            }
        }
        // If no end page came out of the last turn, whatever is still buffered is flushed and the
        // loop is ended regardless, so it cannot spin.
        if (count <= 0 && !eos) {
            while (ogg_stream_flush(&stream, &page) != 0) {
                appendPage(page);
                if (ogg_page_eos(&page))
                    eos = true;
            }
            eos = true;
        }
    }

    ogg_stream_clear(&stream);
    // The block and the encoder state refer to the info, so the info is cleared last.
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

std::string toneOgg(int channels, int rate, int64_t decodedBytes, double frequency, double amplitude)
{
    // With two channels a frame is 4 bytes: 4000 bytes make 1000 frames, while 4002 also divide to
    // 1000, fail the multiplication back and throw.
    const int64_t frames = decodedBytes / (2 * channels);
    if (frames * 2 * channels != decodedBytes)
        throw std::invalid_argument("decoded size is not a whole number of frames");
    return encodeOgg(channels, rate, sineSamples(channels, rate, frames, frequency, amplitude));
}

std::vector<size_t> oggPageOffsets(const std::string& data)
{
    std::vector<size_t> offsets;
    for (size_t pos = data.find("OggS"); pos != std::string::npos; pos = data.find("OggS", pos + 4))
        offsets.push_back(pos);
    return offsets;
}

void fixOggPageChecksum(std::string& data, size_t offset)
{
    const auto* header = reinterpret_cast<const unsigned char*>(data.data() + offset);
    // Byte 26 holds the number of segments and the table after it their sizes, which add up to the
    // body length. The offset must point at a page lying wholly inside the data.
    const size_t segments = header[26];
    size_t bodyLength = 0;
    for (size_t i = 0; i < segments; ++i)
        bodyLength += header[27 + i];
    const size_t length = 27 + segments + bodyLength;
    // The checksum is defined over the page with its own field set to zero, so the old value has
    // to go first.
    std::memset(data.data() + offset + 22, 0, 4);
    uint32_t crc = 0;
    for (size_t i = 0; i < length; ++i) {
        // Ogg's CRC takes the highest bit first, starts at zero and has no final inversion, so the
        // common reflected CRC-32 routines give a different result.
        crc ^= static_cast<uint32_t>(static_cast<unsigned char>(data[offset + i])) << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    // The field is stored with the lowest byte first.
    for (int i = 0; i < 4; ++i)
        data[offset + 22 + static_cast<size_t>(i)] = static_cast<char>((crc >> (8 * i)) & 0xFF);
}

} // namespace testsupport
