#pragma once
// The system's pixel buffer: rows top to bottom, bpp bytes a pixel (RGBA for 4),
// plus the frames and durations of an animation. Makes no graphics calls: built by
// one thread (any), then read by others (texture upload, screenshot writer); nobody
// changes an image another thread may be reading.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/point.h"
#include "core/size.h"

class Color;
class Image;
using ImagePtr = std::shared_ptr<Image>;

class Image
{
public:
    struct Frame
    {
        ImagePtr image;
        uint16_t duration; // milliseconds
    };

    // width * height * bpp bytes, zero or copied from pixels when given. A negative
    // size or byte count throws std::length_error.
    explicit Image(const Size& size, int bpp = 4, const uint8_t* pixels = nullptr);
    // Takes the bytes, which must be exactly width * height * bpp.
    Image(const Size& size, int bpp, std::vector<uint8_t>&& pixels);
    ~Image();

    // Decoders: an empty pointer on failure, never an exception. The decoder is
    // chosen by content (PNG/APNG, then JPEG, then GIF), never by the file name.
    static ImagePtr load(const std::string& file);
    static ImagePtr loadFromMemory(const uint8_t* data, size_t length);
    static ImagePtr loadJPEG(const uint8_t* data, size_t length);
    static ImagePtr loadGIF(const uint8_t* data, size_t length);
    static ImagePtr fromQRCode(const std::string& code, int border);

    // Writes an 8-bit RGBA PNG through the virtual file system; throws
    // stdext::exception on failure.
    void savePNG(const std::string& fileName) const;

    void flipVertically();
    // Copies the other image's pixels whose alpha is not 0, with no blending; what
    // falls outside this image is dropped.
    void blit(const Point& dest, const ImagePtr& other);
    // Pixels equal to the colour become opaque white, all others transparent black.
    void overwriteMask(const Color& maskColor);
    // Halves the image in place (the next mipmap level); false at 1 x 1 or when empty.
    bool nextMipmap();
    void addFrame(const ImagePtr& frame, uint16_t duration);

    const Size& getSize() const { return m_size; }
    int getWidth() const { return m_size.width(); }
    int getHeight() const { return m_size.height(); }
    int getBpp() const { return m_bpp; }
    std::vector<uint8_t>& getPixels() { return m_pixels; }
    const std::vector<uint8_t>& getPixels() const { return m_pixels; }
    uint8_t* getPixelData() { return m_pixels.data(); }
    const uint8_t* getPixelData() const { return m_pixels.data(); }
    const std::vector<Frame>& getFrames() const { return m_frames; }
    uint16_t getLoopCount() const { return m_loopCount; }
    bool hasTransparentPixel() const { return m_transparent; }
    void setTransparentPixel(bool transparent) { m_transparent = transparent; }

    // The largest picture a decoder accepts, in pixels (all frames together).
    static constexpr int64_t MaxDecodedPixels = 16777216;

private:
    static ImagePtr loadPNG(const uint8_t* data, size_t length);
    void updateTransparentPixel();

    std::vector<uint8_t> m_pixels;
    Size m_size;
    int m_bpp;
    bool m_transparent = false;
    std::vector<Frame> m_frames;
    uint16_t m_loopCount = 0;
};
