#pragma once
// Writes sprite sheet files the way the asset tools do, from the file format alone:
// a 384 x 384 bitmap (blue-green-red-alpha, bottom row first) packed by liblzma's
// raw LZMA1 encoder behind the sheet header. Shared by the tests, the fuzz test
// and the benchmarks.
#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <lzma.h>

namespace sheetwriter {

using Bytes = std::vector<uint8_t>;

constexpr int Side = 384;

// RGBA of a pixel at (x, y), y counted from the top of the sheet.
struct Rgba
{
    uint8_t r, g, b, a;
};
using PixelFunction = std::function<Rgba(int x, int y)>;

inline void putU32(Bytes& out, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// The decoded bitmap: a header whose bytes 10..13 hold the pixel offset, then the
// pixel rows bottom first. extraRows adds rows past the image (a longer stream).
inline Bytes bitmap(const PixelFunction& pixel, uint32_t pixelOffset = 122, int extraRows = 0)
{
    Bytes out(pixelOffset + size_t(Side + extraRows) * Side * 4, 0);
    out[0] = 'B';
    out[1] = 'M';
    putU32(out, 2, static_cast<uint32_t>(out.size()));
    putU32(out, 10, pixelOffset);
    putU32(out, 14, 40);
    putU32(out, 18, Side);
    putU32(out, 22, Side);
    for (int row = 0; row < Side; ++row) {
        // The first stored row is the bottom one.
        const int y = Side - 1 - row;
        uint8_t* p = out.data() + pixelOffset + size_t(row) * Side * 4;
        for (int x = 0; x < Side; ++x, p += 4) {
            const Rgba c = pixel(x, y);
            p[0] = c.b;
            p[1] = c.g;
            p[2] = c.r;
            p[3] = c.a;
        }
    }
    return out;
}

// Raw LZMA1 with the end marker, as the sheets carry it.
inline Bytes lzmaRaw(const Bytes& data, uint32_t dictionarySize = 1u << 20, uint32_t preset = 0)
{
    lzma_options_lzma options;
    if (lzma_lzma_preset(&options, preset))
        throw std::runtime_error("lzma preset");
    options.dict_size = dictionarySize;
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_raw_encoder(&stream, filters) != LZMA_OK)
        throw std::runtime_error("lzma encoder");
    Bytes out(data.size() + data.size() / 2 + 4096);
    stream.next_in = data.data();
    stream.avail_in = data.size();
    stream.next_out = out.data();
    stream.avail_out = out.size();
    const lzma_ret result = lzma_code(&stream, LZMA_FINISH);
    out.resize(out.size() - stream.avail_out);
    lzma_end(&stream);
    if (result != LZMA_STREAM_END)
        throw std::runtime_error("lzma encode");
    return out;
}

// The properties byte of the encoder's lc/lp/pb (preset defaults: 3, 0, 2).
constexpr uint8_t DefaultProperties = 3 + 0 * 9 + 2 * 45;

// The sheet file: zero bytes and a non-zero byte, 4 skipped bytes, a varint, the
// properties byte, the dictionary size, 8 skipped bytes, then the stream.
inline Bytes sheetFile(const Bytes& stream, uint32_t dictionarySize = 1u << 20,
                       uint8_t properties = DefaultProperties, uint64_t uncompressedSize = 0)
{
    Bytes out = {0x00, 0x00, 0x00, 0x70, 0x0A, 0x0B, 0x0C, 0x0D, 0x81, 0x82, 0x03, properties};
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(dictionarySize >> (8 * i)));
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<uint8_t>(uncompressedSize >> (8 * i)));
    out.insert(out.end(), stream.begin(), stream.end());
    return out;
}

inline Bytes sheet(const PixelFunction& pixel, uint32_t pixelOffset = 122)
{
    const Bytes image = bitmap(pixel, pixelOffset);
    return sheetFile(lzmaRaw(image), 1u << 20, DefaultProperties, image.size());
}

} // namespace sheetwriter
