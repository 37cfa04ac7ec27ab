#pragma once
// JPEG and GIF decoding through stb_image (built into this unit only, with just those
// two formats), and the GIF block walk that counts frames before anything is decoded.
// Stateless; callable from any thread.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct GifScan
{
    uint32_t frames = 0;
    uint16_t loopCount = 1; // 0 = endless; 1 when the file has no loop block
};

// Walks the GIF block structure without decoding it; false when a block is malformed
// or runs past the end of the data.
bool scanGifFrames(const uint8_t* data, size_t length, GifScan& scan);

struct StbFree
{
    void operator()(uint8_t* pixels) const;
};
using StbPixels = std::unique_ptr<uint8_t, StbFree>;

// Reads only the header; false when stb_image does not recognise it.
bool stbReadInfo(const uint8_t* data, size_t length, int& width, int& height);

// Decodes a still picture (the first frame of a GIF) into 4-channel RGBA.
StbPixels stbDecodeRgba(const uint8_t* data, size_t length, int& width, int& height);

// Decodes every frame of a GIF into consecutive width * height RGBA canvases, with
// each frame's delay in milliseconds. Empty when the first frame fails or when all
// frames together would exceed maxPixels.
std::vector<uint8_t> stbDecodeGifFrames(const uint8_t* data, size_t length, uint64_t maxPixels, int& width,
                                        int& height, int& frames, std::vector<int>& delays);
