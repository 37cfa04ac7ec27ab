#include "graphics/stbdecoder.h"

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
    int channels = 0;
    return stbi_info_from_memory(data, int(length), &width, &height, &channels) != 0;
}

StbPixels stbDecodeRgba(const uint8_t* data, size_t length, int& width, int& height)
{
    if (!fitsStb(data, length))
        return nullptr;
    int channels = 0;
    return StbPixels(stbi_load_from_memory(data, int(length), &width, &height, &channels, 4));
}

StbPixels stbDecodeGifFrames(const uint8_t* data, size_t length, int& width, int& height, int& frames,
                             std::vector<int>& delays)
{
    delays.clear();
    if (!fitsStb(data, length))
        return nullptr;
    int* frameDelays = nullptr;
    int channels = 0;
    StbPixels pixels(
        stbi_load_gif_from_memory(data, int(length), &frameDelays, &width, &height, &frames, &channels, 4));
    if (pixels && frameDelays && frames > 0)
        delays.assign(frameDelays, frameDelays + frames);
    else if (pixels)
        delays.assign(size_t(frames > 0 ? frames : 0), 0);
    stbi_image_free(frameDelays);
    return pixels;
}
