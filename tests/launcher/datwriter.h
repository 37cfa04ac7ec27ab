#pragma once
// Writes splash animation files for the tests: a header, frame records with their
// zlib data, and an optional sound, each field settable to any value so that the
// boundaries of the format can be reached. Frames are made from whole canvases:
// each stores the XOR of its rectangle against the canvas before it.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <zlib.h>

namespace dattest {

inline void put16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(uint8_t(v & 0xFF));
    out.push_back(uint8_t(v >> 8));
}
inline void put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t((v >> (8 * i)) & 0xFF));
}

inline std::vector<uint8_t> deflate(const std::vector<uint8_t>& raw)
{
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> out(size);
    compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 6);
    out.resize(size);
    return out;
}

struct Header
{
    char magic[4] = {'B', 'R', 'V', 'A'};
    int32_t version = 1;
    uint16_t width = 8;
    uint16_t height = 4;
    uint16_t fps = 10;
    uint16_t frames = 1;
    uint32_t sound = 0;
};

struct Record
{
    int16_t dx = 0, dy = 0;
    uint16_t x = 0, y = 0, w = 0, h = 0;
    std::vector<uint8_t> data; // stored as given
    int64_t length = -1;       // the length field; -1: the data's size
};

inline std::vector<uint8_t> headerBytes(const Header& h)
{
    std::vector<uint8_t> out(h.magic, h.magic + 4);
    put32(out, static_cast<uint32_t>(h.version));
    put16(out, h.width);
    put16(out, h.height);
    put16(out, h.fps);
    put16(out, h.frames);
    put32(out, h.sound);
    return out;
}

inline void appendRecord(std::vector<uint8_t>& out, const Record& r)
{
    put16(out, static_cast<uint16_t>(r.dx));
    put16(out, static_cast<uint16_t>(r.dy));
    put16(out, r.x);
    put16(out, r.y);
    put16(out, r.w);
    put16(out, r.h);
    put32(out, static_cast<uint32_t>(r.length >= 0 ? r.length : int64_t(r.data.size())));
    out.insert(out.end(), r.data.begin(), r.data.end());
}

inline std::vector<uint8_t> file(const Header& h, const std::vector<Record>& records,
                                 const std::vector<uint8_t>& tail = {})
{
    std::vector<uint8_t> out = headerBytes(h);
    for (const auto& r : records)
        appendRecord(out, r);
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

// Builds frames from successive canvases of width x height BGRA pixels.
class Builder
{
public:
    Builder(int width, int height) : m_width(width), m_height(height), m_canvas(size_t(width) * height * 4, 0) {}

    // The rectangle of `next` (a whole canvas) as a frame against the canvas so far.
    Record frame(const std::vector<uint8_t>& next, int x, int y, int w, int h, int dx = 0, int dy = 0)
    {
        std::vector<uint8_t> raw;
        for (int r = 0; r < h; ++r) {
            for (int b = 0; b < w * 4; ++b) {
                const size_t i = (size_t(y + r) * m_width + x) * 4 + b;
                raw.push_back(m_canvas[i] ^ next[i]);
                m_canvas[i] = next[i];
            }
        }
        Record record;
        record.dx = static_cast<int16_t>(dx);
        record.dy = static_cast<int16_t>(dy);
        record.x = uint16_t(x);
        record.y = uint16_t(y);
        record.w = uint16_t(w);
        record.h = uint16_t(h);
        record.data = deflate(raw);
        return record;
    }
    // A canvas filled with one BGRA pixel, with a rectangle of another.
    std::vector<uint8_t> canvas(uint32_t fill, int x = 0, int y = 0, int w = 0, int h = 0, uint32_t box = 0) const
    {
        std::vector<uint8_t> out(m_canvas.size());
        for (int row = 0; row < m_height; ++row) {
            for (int col = 0; col < m_width; ++col) {
                const bool in = col >= x && col < x + w && row >= y && row < y + h;
                const uint32_t v = in ? box : fill;
                std::memcpy(&out[(size_t(row) * m_width + col) * 4], &v, 4);
            }
        }
        return out;
    }
    const std::vector<uint8_t>& current() const { return m_canvas; }

private:
    int m_width, m_height;
    std::vector<uint8_t> m_canvas;
};

// A PCM WAVE image of the given bytes of samples.
inline std::vector<uint8_t> wave(int channels, int bits, int rate, const std::vector<uint8_t>& samples)
{
    std::vector<uint8_t> out = {'R', 'I', 'F', 'F'};
    put32(out, static_cast<uint32_t>(36 + samples.size()));
    for (char c : std::string("WAVEfmt "))
        out.push_back(uint8_t(c));
    put32(out, 16);
    put16(out, 1);
    put16(out, uint16_t(channels));
    put32(out, uint32_t(rate));
    put32(out, uint32_t(rate * channels * bits / 8));
    put16(out, uint16_t(channels * bits / 8));
    put16(out, uint16_t(bits));
    for (char c : std::string("data"))
        out.push_back(uint8_t(c));
    put32(out, static_cast<uint32_t>(samples.size()));
    out.insert(out.end(), samples.begin(), samples.end());
    return out;
}

} // namespace dattest
