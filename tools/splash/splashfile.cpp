/*
 * Builds the splash file in memory and wraps raw samples as a WAVE image. The writer remembers the
 * last canvas, starting from an all-zero one; each added frame is compared with it, appended to
 * the records as a compressed difference, and then takes its place. Frames must therefore be added
 * in playing order. The header is put in front only when the file is asked for, since it needs the
 * final frame count and sound length.
 */
#include "splashfile.h"

#include <algorithm>
#include <stdexcept>

#include <zlib.h>

namespace splash {

namespace {

void put16(Bytes& out, uint16_t v)
{
    out.push_back(uint8_t(v & 0xFF));
    out.push_back(uint8_t(v >> 8));
}

void put32(Bytes& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t((v >> (8 * i)) & 0xFF));
}

Bytes compress(const Bytes& raw)
{
    // size goes in as the room available, the worst case for this input, and comes back as the
    // length used, to which the buffer is then cut.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    Bytes out(size);
    if (compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), Z_BEST_COMPRESSION) != Z_OK)
        throw std::runtime_error("zlib failed to compress a frame");
    out.resize(size);
    return out;
}

} // namespace

SplashFile::SplashFile(int width, int height, int fps)
    : m_width(width), m_height(height), m_fps(fps), m_canvas(size_t(width) * size_t(height) * 4, 0)
{
    // These limits also keep the three values within the header's 16-bit fields.
    if (width < 1 || width > 4000 || height < 1 || height > 4000 || fps < 1 || fps > 120)
        throw std::invalid_argument("canvas or frame rate out of the file's range");
}

void SplashFile::addFrame(const Bytes& canvas, int dx, int dy)
{
    if (canvas.size() != m_canvas.size())
        throw std::invalid_argument("a frame's canvas has the wrong size");
    // The header stores the frame count in 16 bits.
    if (m_frames == 0xFFFF)
        throw std::length_error("too many frames");

    // The rectangle around every pixel that changes.
    int left = m_width, top = m_height, right = -1, bottom = -1;
    for (int y = 0; y < m_height; ++y) {
        for (int x = 0; x < m_width; ++x) {
            const size_t i = (size_t(y) * size_t(m_width) + size_t(x)) * 4;
            if (canvas[i] != m_canvas[i] || canvas[i + 1] != m_canvas[i + 1] || canvas[i + 2] != m_canvas[i + 2] ||
                canvas[i + 3] != m_canvas[i + 3]) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    int w = 0, h = 0;
    Bytes data;
    // right stays -1 when no pixel differs. If only x 40 to 56 and y 108 to 115 change, the
    // rectangle is 17 x 8 and raw holds 17 * 8 * 4 = 544 bytes.
    if (right >= 0) {
        w = right - left + 1;
        h = bottom - top + 1;
        Bytes raw;
        raw.reserve(size_t(w) * size_t(h) * 4);
        for (int y = top; y < top + h; ++y) {
            const size_t row = (size_t(y) * size_t(m_width) + size_t(left)) * 4;
            for (size_t b = 0; b < size_t(w) * 4; ++b)
                raw.push_back(m_canvas[row + b] ^ canvas[row + b]);
        }
        // Compressed before anything is appended, so a failure here leaves the records, canvas and
        // count as they were.
        data = compress(raw);
    } else {
        left = top = 0;
    }
    // Shifts are stored as 16-bit two's complement, so -3 becomes the bytes FD FF.
    put16(m_records, static_cast<uint16_t>(static_cast<int16_t>(dx)));
    put16(m_records, static_cast<uint16_t>(static_cast<int16_t>(dy)));
    put16(m_records, uint16_t(left));
    put16(m_records, uint16_t(top));
    put16(m_records, uint16_t(w));
    put16(m_records, uint16_t(h));
    put32(m_records, static_cast<uint32_t>(data.size()));
    m_records.insert(m_records.end(), data.begin(), data.end());
    m_canvas = canvas;
    ++m_frames;
}

Bytes SplashFile::bytes() const
{
    if (m_frames == 0)
        throw std::logic_error("a splash file needs at least one frame");
    Bytes out = {'B', 'R', 'V', 'A'};
    put32(out, 1);
    put16(out, uint16_t(m_width));
    put16(out, uint16_t(m_height));
    put16(out, uint16_t(m_fps));
    put16(out, uint16_t(m_frames));
    put32(out, static_cast<uint32_t>(m_sound.size()));
    out.insert(out.end(), m_records.begin(), m_records.end());
    out.insert(out.end(), m_sound.begin(), m_sound.end());
    return out;
}

Bytes monoWave(const std::vector<int16_t>& samples, int rate)
{
    const uint32_t dataSize = static_cast<uint32_t>(samples.size() * 2);
    Bytes out = {'R', 'I', 'F', 'F'};
    // The RIFF size leaves out its own 8-byte header: 4 for "WAVE", 24 for the format chunk and 8
    // for the data chunk's header make 36, plus the samples.
    put32(out, 36 + dataSize);
    for (char c : {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '})
        out.push_back(uint8_t(c));
    put32(out, 16);
    put16(out, 1); // PCM
    put16(out, 1); // mono
    put32(out, uint32_t(rate));
    // Bytes per second, at two bytes a sample; the next two fields are bytes per sample frame and
    // bits per sample.
    put32(out, uint32_t(rate) * 2);
    put16(out, 2);
    put16(out, 16);
    for (char c : {'d', 'a', 't', 'a'})
        out.push_back(uint8_t(c));
    put32(out, dataSize);
    for (int16_t s : samples)
        put16(out, static_cast<uint16_t>(s));
    return out;
}

} // namespace splash
