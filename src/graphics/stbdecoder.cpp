#include "graphics/stbdecoder.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

// stb_image is compiled here and nowhere else, static so that its symbols cannot
// clash with another copy in the process, and with only the formats we decode.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_JPEG
#define STBI_ONLY_GIF
#define STBI_NO_STDIO
#include <stb/stb_image.h>

namespace {

// Skips data sub-blocks up to and including the zero-length terminator. Returns
// false when a sub-block runs past the end; `ended` is set when the data stops
// exactly between sub-blocks.
bool skipSubBlocks(const uint8_t* data, size_t length, size_t& pos, bool& ended)
{
    for (;;) {
        if (pos >= length) {
            ended = true;
            return true;
        }
        const size_t size = data[pos++];
        if (size == 0)
            return true;
        if (size > length - pos)
            return false;
        pos += size;
    }
}

size_t colorTableBytes(uint8_t packed)
{
    return (packed & 0x80) ? 3 * (size_t(1) << ((packed & 0x07) + 1)) : 0;
}

bool fitsStb(const uint8_t* data, size_t length) { return data && length > 0 && length <= size_t(INT_MAX); }

uint32_t readBE16(const uint8_t* p) { return (uint32_t(p[0]) << 8) | p[1]; }

// stb_image builds a Huffman table from a DHT segment without checking that its code
// counts add up to at most 256 symbols, and writes past the table when they do.
// Walks every marker stb_image could reach (it too skips stray bytes between
// segments) and refuses a file with such a table.
bool jpegHuffmanTablesFit(const uint8_t* data, size_t length)
{
    if (length < 2 || data[0] != 0xFF || data[1] != 0xD8)
        return true; // not a JPEG: stb_image will not parse it as one
    size_t pos = 2;
    while (pos < length) {
        if (data[pos] != 0xFF) {
            ++pos;
            continue;
        }
        while (pos < length && data[pos] == 0xFF)
            ++pos;
        if (pos >= length)
            break;
        const uint8_t marker = data[pos++];
        if (marker == 0xD9)
            break;
        if (marker == 0x00 || marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7))
            continue;
        if (length - pos < 2)
            break;
        const size_t segmentLength = readBE16(data + pos);
        const size_t end = std::min(length, pos + segmentLength);
        if (marker == 0xC4) {
            // Tables as stb_image reads them: class/id byte, 16 counts, the symbols.
            size_t p = pos + 2;
            int64_t left = int64_t(segmentLength) - 2;
            while (left > 0) {
                uint32_t symbols = 0;
                for (size_t i = 0; i < 16; ++i)
                    symbols += p + 1 + i < end ? data[p + 1 + i] : 0;
                if (symbols > 256)
                    return false;
                p += 17 + symbols;
                left -= 17 + int64_t(symbols);
            }
        }
        pos = std::max(pos + 1, pos + segmentLength);
        if (marker == 0xDA) {
            // Entropy-coded data runs to the next marker; FF 00 is a stuffed byte
            // and restart markers belong to the data.
            while (pos + 1 < length &&
                   !(data[pos] == 0xFF && data[pos + 1] != 0x00 && !(data[pos + 1] >= 0xD0 && data[pos + 1] <= 0xD7)))
                ++pos;
        }
    }
    return true;
}

} // namespace

void StbFree::operator()(uint8_t* pixels) const { stbi_image_free(pixels); }

bool scanGifFrames(const uint8_t* data, size_t length, GifScan& scan)
{
    scan = GifScan{};
    if (!data || length <= 12)
        return false;
    size_t pos = 13 + colorTableBytes(data[10]);
    bool ended = false;
    while (pos < length && !ended) {
        const uint8_t code = data[pos];
        if (code == 0x3B)
            return true;
        if (code == 0x21) {
            const size_t remain = length - pos;
            if (remain >= 14 && data[pos + 1] == 0xFF && data[pos + 2] == 11 &&
                (std::memcmp(data + pos + 3, "NETSCAPE2.0", 11) == 0 ||
                 std::memcmp(data + pos + 3, "ANIMEXTS1.0", 11) == 0) &&
                remain >= 18 && data[pos + 14] == 3 && data[pos + 15] == 1) {
                const uint16_t v = uint16_t(data[pos + 16] | (data[pos + 17] << 8));
                scan.loopCount = (v == 0 || v == 65535) ? v : uint16_t(v + 1);
            }
            pos += 2;
            if (!skipSubBlocks(data, length, pos, ended))
                return false;
            continue;
        }
        if (code == 0x2C) {
            if (length - pos - 1 <= 8)
                break; // a descriptor cut short by the end of the data
            const size_t skip = 10 + colorTableBytes(data[pos + 9]) + 1;
            if (skip > length - pos)
                return false;
            pos += skip;
            ++scan.frames;
            if (!skipSubBlocks(data, length, pos, ended))
                return false;
            continue;
        }
        return false;
    }
    return true;
}

bool stbReadInfo(const uint8_t* data, size_t length, int& width, int& height)
{
    if (!fitsStb(data, length))
        return false;
    if (!jpegHuffmanTablesFit(data, length))
        return false;
    int channels = 0;
    return stbi_info_from_memory(data, int(length), &width, &height, &channels) != 0;
}

StbPixels stbDecodeRgba(const uint8_t* data, size_t length, int& width, int& height)
{
    if (!fitsStb(data, length))
        return nullptr;
    if (!jpegHuffmanTablesFit(data, length))
        return nullptr;
    int channels = 0;
    return StbPixels(stbi_load_from_memory(data, int(length), &width, &height, &channels, 4));
}

// The frame loop of stb_image's own animated-GIF loader, with one fault mended: for
// a frame whose predecessor asks to be restored to the frame before it (disposal 3),
// that loader hands the decoder a pointer computed before the start of its buffer.
// Here it points at the canvas two frames back.
std::vector<uint8_t> stbDecodeGifFrames(const uint8_t* data, size_t length, uint64_t maxPixels, int& width,
                                        int& height, int& frames, std::vector<int>& delays)
{
    width = height = frames = 0;
    delays.clear();
    std::vector<uint8_t> out;
    if (!fitsStb(data, length))
        return out;
    stbi__context ctx;
    stbi__start_mem(&ctx, data, int(length));
    if (!stbi__gif_test(&ctx))
        return out;

    auto gif = std::make_unique<stbi__gif>(); // zeroed, as the decoder expects
    const uint8_t* twoBack = nullptr;
    bool failed = false;
    for (;;) {
        int comp = 0;
        stbi_uc* frame = stbi__gif_load_next(&ctx, gif.get(), &comp, 4, const_cast<stbi_uc*>(twoBack));
        if (!frame || frame == reinterpret_cast<stbi_uc*>(&ctx))
            break;
        const size_t pixels = size_t(gif->w) * size_t(gif->h);
        if (uint64_t(frames + 1) * pixels > maxPixels) {
            failed = true;
            break;
        }
        const size_t stride = pixels * 4;
        out.insert(out.end(), frame, frame + stride);
        delays.push_back(gif->delay);
        ++frames;
        twoBack = frames >= 2 ? out.data() + stride * size_t(frames - 2) : nullptr;
        width = gif->w;
        height = gif->h;
    }
    STBI_FREE(gif->out);
    STBI_FREE(gif->history);
    STBI_FREE(gif->background);
    if (failed || frames == 0) {
        out.clear();
        delays.clear();
        width = height = frames = 0;
    }
    return out;
}
