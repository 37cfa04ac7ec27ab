#pragma once
// Satellite chunk files made on the spot: BMP images (24 or 32 bits, plain or bit
// fields, rows bottom-up or top-down) and the ".bmp.lzma" form around them (32 bytes
// of header, then an LZMA stream of the alone form with its end marker).
#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>

#include <lzma.h>

namespace chunkfiles {

struct Rgba
{
    uint8_t r, g, b, a;
};

struct BmpOptions
{
    int width = 512;
    int height = 512;      // negative: rows stored top-down
    int bitsPerPixel = 32; // 24 or 32
    uint32_t compression = 0;
    // Bit-field masks (red, green, blue), written when compression is 3.
    uint32_t masks[3] = {0x00FF0000, 0x0000FF00, 0x000000FF};
};

inline void putLE(std::string& out, size_t at, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out[at + size_t(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The pixel of row y (top to bottom) and column x comes from the function. Bit-field
// pixels place each channel under its mask; the fourth byte of plain 32-bit pixels
// is the alpha.
inline std::string writeBmp(const BmpOptions& options, const std::function<Rgba(int x, int y)>& pixel)
{
    const bool bitFields = options.compression == 3;
    const size_t headerSize = bitFields ? 66 : 54;
    const int rows = options.height < 0 ? -options.height : options.height;
    const size_t bytesPerPixel = size_t(options.bitsPerPixel / 8);
    const size_t stride = (size_t(options.width) * bytesPerPixel + 3) / 4 * 4;
    std::string out(headerSize + stride * size_t(rows), '\0');
    out[0] = 'B';
    out[1] = 'M';
    putLE(out, 2, out.size(), 4);
    putLE(out, 10, headerSize, 4);
    putLE(out, 14, headerSize - 14, 4);
    putLE(out, 18, uint32_t(options.width), 4);
    putLE(out, 22, uint32_t(options.height), 4);
    putLE(out, 26, 1, 2);
    putLE(out, 28, uint32_t(options.bitsPerPixel), 2);
    putLE(out, 30, options.compression, 4);
    if (bitFields) {
        for (int i = 0; i < 3; ++i)
            putLE(out, 54 + size_t(i) * 4, options.masks[i], 4);
    }
    for (int y = 0; y < rows; ++y) {
        const int stored = options.height < 0 ? y : rows - 1 - y;
        char* row = out.data() + headerSize + size_t(stored) * stride;
        for (int x = 0; x < options.width; ++x) {
            const Rgba p = pixel(x, y);
            char* at = row + size_t(x) * bytesPerPixel;
            if (bitFields) {
                uint32_t word = 0;
                const uint8_t channels[3] = {p.r, p.g, p.b};
                for (int c = 0; c < 3; ++c) {
                    const uint32_t mask = options.masks[c];
                    const int shift = mask == 0 ? 0 : __builtin_ctz(mask);
                    word |= (uint32_t(channels[c]) << shift) & mask;
                }
                const uint32_t alphaMask = ~(options.masks[0] | options.masks[1] | options.masks[2]);
                if (alphaMask != 0)
                    word |= (uint32_t(p.a) << __builtin_ctz(alphaMask)) & alphaMask;
                std::memcpy(at, &word, 4);
            } else {
                at[0] = static_cast<char>(p.b);
                at[1] = static_cast<char>(p.g);
                at[2] = static_cast<char>(p.r);
                if (bytesPerPixel == 4)
                    at[3] = static_cast<char>(p.a);
            }
        }
    }
    return out;
}

// The LZMA alone form of the bytes: properties, dictionary size, an unknown size
// and the end marker.
inline std::string encodeLzmaAlone(const std::string& data, uint32_t preset = 6)
{
    lzma_options_lzma options;
    if (lzma_lzma_preset(&options, preset))
        throw std::runtime_error("lzma preset");
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_alone_encoder(&stream, &options) != LZMA_OK)
        throw std::runtime_error("lzma alone encoder");
    std::string out;
    stream.next_in = reinterpret_cast<const uint8_t*>(data.data());
    stream.avail_in = data.size();
    lzma_ret result = LZMA_OK;
    while (result == LZMA_OK) {
        const size_t held = out.size();
        out.resize(held + 65536);
        stream.next_out = reinterpret_cast<uint8_t*>(out.data() + held);
        stream.avail_out = 65536;
        result = lzma_code(&stream, LZMA_FINISH);
        out.resize(out.size() - stream.avail_out);
    }
    lzma_end(&stream);
    if (result != LZMA_STREAM_END)
        throw std::runtime_error("lzma encode");
    return out;
}

// A chunk file: 32 bytes of header, then the stream.
inline std::string chunkFile(const std::string& bmp, uint32_t preset = 6)
{
    return std::string(32, 'H') + encodeLzmaAlone(bmp, preset);
}

} // namespace chunkfiles
