#pragma once
// The client's PNG codec: reads PNG and animated PNG (acTL/fcTL/fdAT) into full
// RGBA canvases, one per frame, and writes 8-bit RGBA PNG files. Stateless: every
// call owns its libpng structures, so any thread may read or write at any time.
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <vector>

// Everything readApng decodes. Each frame is a whole canvas (width * height * 4
// bytes of RGBA, rows top to bottom), already composed with the frames before it.
struct ApngImage
{
    std::vector<uint8_t> pixels;   // framesRead canvases, one after the other
    uint32_t width = 0;
    uint32_t height = 0;
    uint8_t firstFrameHidden = 0;  // 1: the default image is not part of the animation
    uint32_t framesRead = 0;       // canvases in pixels, the hidden default image included
    uint8_t channels = 0;          // always 4
    uint8_t colorType = 0;         // always 6 (RGBA)
    uint32_t frameCount = 0;       // acTL frame count; 1 for a plain PNG
    uint32_t playCount = 0;        // 0 = endless; 0 for a plain PNG
    std::vector<uint16_t> delays;  // ms per animation frame; empty for a plain PNG

    size_t canvasBytes() const { return static_cast<size_t>(width) * height * 4; }
    // Frames the animation shows, and the canvas index of the first of them.
    uint32_t shownFrames() const;
    uint32_t firstShownFrame() const { return firstFrameHidden ? 1 : 0; }
    const uint8_t* frame(uint32_t index) const { return pixels.data() + canvasBytes() * index; }

    void clear() { *this = ApngImage(); }
};

// A failure inside the codec; never leaves readApng.
class PngError : public std::runtime_error
{
public:
    explicit PngError(const std::string& message) : std::runtime_error(message) {}
};

// Largest canvas, and largest sum of canvases over all frames, that a file may ask for.
constexpr uint64_t MaxPngPixels = 16777216;

// Reads the whole stream (seeking to its end once for the length). 0 on success,
// -1 on any failure, with image cleared; never throws and never logs.
int readApng(std::istream& in, ApngImage& image);

// The same over bytes already in memory; throws PngError with the reason.
void decodeApng(const uint8_t* data, size_t length, ApngImage& image);

// Writes width * height RGBA pixels as an 8-bit RGBA PNG, not interlaced. Throws
// stdext::exception "failed to save PNG: {}" on any failure.
void writePng(std::ostream& out, uint32_t width, uint32_t height, const uint8_t* pixels);

// Composes a decoded frame region (regionWidth * regionHeight RGBA) into a canvas at
// (x, y). Blend op 1 draws over the canvas by the source alpha; other ops copy.
// The region must lie inside the canvas.
void blendApngFrame(uint8_t* canvas, uint32_t canvasWidth, const uint8_t* region,
                    uint32_t regionWidth, uint32_t regionHeight, uint32_t x, uint32_t y,
                    uint8_t blendOp);
