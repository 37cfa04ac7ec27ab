/*
 * Turns encoded files, raw pixels or a text into a pixel buffer and edits that buffer on the CPU.
 * loadFromMemory tries the PNG, JPEG and GIF decoders in turn: null means the bytes were not
 * accepted and the next one gets its chance. An animation keeps a still picture in the image's own
 * buffer and its shown frames as separate images in the frame list. The editing methods work on
 * the image's own buffer and leave that list alone.
 */
#include "graphics/image.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include <qrcodegen/qrcodegen.hpp>

#include "core/color.h"
#include "core/logger.h"
#include "core/resourcemanager.h"
#include "core/stdext/exception.h"
#include "graphics/apngloader.h"
#include "graphics/stbdecoder.h"

namespace {

size_t byteCount(const Size& size, int bpp)
{
    // Multiplied in 64 bits, as an int would overflow: 40000 x 40000 x 4 is 6,400,000,000 bytes.
    const int64_t bytes = int64_t(size.width()) * size.height() * bpp;
    // Each factor is tested by itself, since two negative ones give a positive product: -2 x -3 x
    // 4 is 24.
    if (size.width() < 0 || size.height() < 0 || bpp < 0 || bytes < 0)
        throw std::length_error("negative image size");
    return size_t(bytes);
}

// The cap counts pixels, not bytes, over all frames: one 4096 x 4096 picture is exactly 16777216
// and passes, two such frames do not.
bool withinPixelCap(int width, int height, int64_t frames = 1)
{
    return width > 0 && height > 0 && int64_t(width) * height * frames <= Image::MaxDecodedPixels;
}

} // namespace

Image::Image(const Size& size, int bpp, const uint8_t* pixels)
    : m_pixels(byteCount(size, bpp)), m_size(size), m_bpp(bpp)
{
    // The caller's buffer must hold at least the computed byte count. Without one the vector's
    // zeros stay, which for RGBA is transparent black.
    if (pixels && !m_pixels.empty())
        std::memcpy(m_pixels.data(), pixels, m_pixels.size());
}

Image::Image(const Size& size, int bpp, std::vector<uint8_t>&& pixels)
    : m_pixels(std::move(pixels)), m_size(size), m_bpp(bpp)
{
    // Checked after the move, so the caller's vector has been given up even when this throws.
    if (m_pixels.size() != byteCount(size, bpp))
        throw std::length_error("image pixel count does not match its size");
}

Image::~Image() = default;

ImagePtr Image::load(const std::string& file)
{
    const std::string path = g_resources.guessFilePath(file, "png");
    try {
        const std::string data = g_resources.readFileContents(path);
        // Bytes that no decoder accepts give null here without the error line below, which is
        // written for exceptions.
        return loadFromMemory(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    } catch (const std::exception& e) {
        g_logger.error("Unable to load image '{}': {}", path, e.what());
        return nullptr;
    }
}

ImagePtr Image::loadFromMemory(const uint8_t* data, size_t length)
{
    ImagePtr image = loadPNG(data, length);
    if (!image)
        image = loadJPEG(data, length);
    if (!image)
        image = loadGIF(data, length);
    // The flag is worked out here for the main buffer alone. Animation frames, and images from a
    // direct loadJPEG or loadGIF call, keep its default of false.
    if (image)
        image->updateTransparentPixel();
    return image;
}

ImagePtr Image::loadPNG(const uint8_t* data, size_t length)
{
    ApngImage apng;
    try {
        decodeApng(data, length, apng);
    } catch (const std::exception&) {
        return nullptr;
    }

    const uint32_t first = apng.firstShownFrame();
    // The first frame to show was not among the frames read, so there is no picture to return.
    if (first >= apng.framesRead)
        return nullptr;
    const Size size(int(apng.width), int(apng.height));
    // A single frame fills the decoder's whole buffer, so the buffer is moved instead of copied;
    // with more frames the first shown one is copied out.
    ImagePtr image = apng.framesRead == 1 ? std::make_shared<Image>(size, 4, std::move(apng.pixels))
                                          : std::make_shared<Image>(size, 4, apng.frame(first));
    const uint32_t shown = apng.shownFrames();
    if (shown > 1 && !apng.delays.empty()) {
        // Frame numbers count a hidden first frame while delays start at the first shown one: with
        // firstFrameHidden 1, i = 0 pairs frame 1 with delays[0].
        for (uint32_t i = 0; i < shown; ++i)
            image->addFrame(std::make_shared<Image>(size, 4, apng.frame(apng.firstFrameHidden + i)),
                            apng.delays[i]);
    }
    return image;
}

ImagePtr Image::loadJPEG(const uint8_t* data, size_t length)
{
    // The three leading bytes mark a JPEG, so other formats leave before the decoder runs. The
    // upper bound is there because stb takes lengths as int.
    if (!data || length < 3 || length > size_t(INT_MAX) || data[0] != 0xFF || data[1] != 0xD8 || data[2] != 0xFF)
        return nullptr;
    int width = 0;
    int height = 0;
    // The size is read and checked ahead of decoding, so a small file that declares a huge picture
    // is refused before its pixels are produced.
    if (!stbReadInfo(data, length, width, height) || !withinPixelCap(width, height))
        return nullptr;
    const StbPixels pixels = stbDecodeRgba(data, length, width, height);
    // The dimensions are checked again as they stand after decoding, because the copy below reads
    // width x height x 4 bytes by them.
    if (!pixels || !withinPixelCap(width, height))
        return nullptr;
    return std::make_shared<Image>(Size(width, height), 4, pixels.get());
}

ImagePtr Image::loadGIF(const uint8_t* data, size_t length)
{
    if (!data || length < 6 || length > size_t(INT_MAX) ||
        (std::memcmp(data, "GIF87a", 6) != 0 && std::memcmp(data, "GIF89a", 6) != 0))
        return nullptr;
    int width = 0;
    int height = 0;
    if (!stbReadInfo(data, length, width, height) || !withinPixelCap(width, height))
        return nullptr;
    GifScan scan;
    if (!scanGifFrames(data, length, scan) || scan.frames == 0)
        return nullptr;

    // All frames are decoded into one buffer, so they count against the cap together: at 1024 x
    // 1024, 16 frames just fit and 17 do not. Past either limit the file still loads, as a still
    // picture.
    if (scan.frames > 1024 || !withinPixelCap(width, height, scan.frames)) {
        g_logger.warning("GIF animation too large ({}x{}, {} frames); only the first frame is shown.", width,
                         height, scan.frames);
        const StbPixels pixels = stbDecodeRgba(data, length, width, height);
        if (!pixels || !withinPixelCap(width, height))
            return nullptr;
        return std::make_shared<Image>(Size(width, height), 4, pixels.get());
    }

    int frames = 0;
    std::vector<int> delays;
    const std::vector<uint8_t> pixels =
        stbDecodeGifFrames(data, length, uint64_t(MaxDecodedPixels), width, height, frames, delays);
    if (pixels.empty() || frames <= 0 || !withinPixelCap(width, height, frames))
        return nullptr;
    const Size size(width, height);
    const size_t frameBytes = size_t(width) * height * 4;
    // The decoded frames lie end to end, so the start of the buffer is frame 0, which becomes the
    // still picture.
    auto image = std::make_shared<Image>(size, 4, pixels.data());
    if (frames > 1) {
        for (int f = 0; f < frames; ++f) {
            const int delay = delays[size_t(f)];
            // Delays of 10 or less become 100, and long ones are cut to what uint16_t holds: 0
            // gives 100, 20 stays 20, 70000 gives 65535.
            const uint16_t duration = delay <= 10 ? 100 : uint16_t(std::min(delay, 65535));
            image->addFrame(std::make_shared<Image>(size, 4, pixels.data() + frameBytes * size_t(f)), duration);
        }
        image->m_loopCount = scan.loopCount;
    }
    return image;
}

ImagePtr Image::fromQRCode(const std::string& code, int border)
{
    try {
        const auto qr = qrcodegen::QrCode::encodeText(code.c_str(), qrcodegen::QrCode::Ecc::MEDIUM);
        if (border < 0)
            throw stdext::exception("invalid border {}", border);
        // One pixel a module, with the border on both sides: a 21-module code with border 2 gives
        // 25 x 25 pixels.
        const int64_t side = int64_t(qr.getSize()) + 2 * int64_t(border);
        if (side * side > MaxDecodedPixels)
            throw stdext::exception("image too large");
        auto image = std::make_shared<Image>(Size(int(side), int(side)), 4);
        uint8_t* p = image->getPixelData();
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x, p += 4) {
                // Positions in the border lie outside the code, where getModule answers false, so
                // they come out white without a case of their own.
                const uint8_t v = qr.getModule(x - border, y - border) ? 0 : 255;
                p[0] = p[1] = p[2] = v;
                p[3] = 255;
            }
        }
        return image;
    } catch (const std::exception& e) {
        g_logger.error("Failed to encode qr-code: '{}': {}", code, e.what());
        return nullptr;
    }
}

void Image::savePNG(const std::string& fileName) const
{
    // The byte count is compared again because getPixels hands out the vector itself, and a caller
    // may have resized it.
    if (m_bpp != 4 || m_pixels.size() != byteCount(m_size, 4))
        throw stdext::exception("failed to save PNG: invalid image");
    // Encoded before the file is created, so that a failed encode leaves an
    // existing file of that name intact.
    std::ostringstream png;
    writePng(png, uint32_t(std::max(0, getWidth())), uint32_t(std::max(0, getHeight())), m_pixels.data());
    const std::string bytes = png.str();
    // The write below passes the length as 32 bits, which would cut a longer one short.
    if (bytes.size() > UINT32_MAX)
        throw stdext::exception("failed to save PNG: image too large");

    const FileStreamPtr file = g_resources.createFile(fileName);
    if (!file)
        throw stdext::exception("failed to open file '{}' for write", fileName);
    file->cache();
    file->write(bytes.data(), uint32_t(bytes.size()));
    file->flush();
    file->close();
}

void Image::flipVertically()
{
    const size_t stride = size_t(m_size.width()) * m_bpp;
    const int height = m_size.height();
    // Swaps rows from the outside in. An odd height leaves the middle row in place: with 5 rows, 0
    // and 4 swap, then 1 and 3.
    for (int i = 0; i < height / 2; ++i) {
        auto top = m_pixels.begin() + ptrdiff_t(stride * size_t(i));
        auto bottom = m_pixels.begin() + ptrdiff_t(stride * size_t(height - 1 - i));
        std::swap_ranges(top, top + ptrdiff_t(stride), bottom);
    }
}

void Image::blit(const Point& dest, const ImagePtr& other)
{
    if (!other || m_bpp != 4 || other->m_bpp != 4)
        return;
    const int64_t ow = other->getWidth();
    const int64_t oh = other->getHeight();
    const int64_t w = getWidth();
    const int64_t h = getHeight();
    // The source columns and rows that land inside this image. A 10-wide source at x = -3 starts
    // at column 3; at x = 95 on a 100-wide image it ends before column 5. With no overlap the end
    // is not above the start and nothing is copied. 64 bits keep the negation from overflowing.
    const int64_t xBegin = std::max<int64_t>(0, -int64_t(dest.x));
    const int64_t xEnd = std::min<int64_t>(ow, w - dest.x);
    const int64_t yBegin = std::max<int64_t>(0, -int64_t(dest.y));
    const int64_t yEnd = std::min<int64_t>(oh, h - dest.y);
    for (int64_t sy = yBegin; sy < yEnd; ++sy) {
        const uint8_t* src = other->m_pixels.data() + (sy * ow + xBegin) * 4;
        uint8_t* dst = m_pixels.data() + ((sy + dest.y) * w + dest.x + xBegin) * 4;
        for (int64_t sx = xBegin; sx < xEnd; ++sx, src += 4, dst += 4) {
            if (src[3] != 0)
                std::memcpy(dst, src, 4);
        }
    }
}

void Image::overwriteMask(const Color& maskColor)
{
    if (m_bpp != 4)
        return;
    const uint32_t mask = maskColor.rgba();
    for (size_t i = 0; i + 4 <= m_pixels.size(); i += 4) {
        uint8_t* p = m_pixels.data() + i;
        // Red goes in the lowest byte whatever the machine's byte order, and Color::rgba() must
        // pack the same way for a match. Alpha is compared too, so the same colour with another
        // alpha does not match.
        const uint32_t rgba = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
        std::memset(p, rgba == mask ? 0xFF : 0x00, 4);
    }
}

bool Image::nextMipmap()
{
    const int width = getWidth();
    const int height = getHeight();
    if ((width == 1 && height == 1) || m_pixels.empty() || m_bpp != 4)
        return false;

    // Halves round down but stay at least 1: 5 x 3 becomes 2 x 1, and the odd last column and row
    // are not sampled.
    const int newWidth = width < 2 ? 1 : width / 2;
    const int newHeight = height < 2 ? 1 : height / 2;
    std::vector<uint8_t> next(size_t(newWidth) * newHeight * 4, 0xFF);
    if (width != 1 && height != 1) {
        const size_t stride = size_t(width) * 4;
        uint8_t* out = next.data();
        for (int y = 0; y < newHeight; ++y) {
            for (int x = 0; x < newWidth; ++x, out += 4) {
                const uint8_t* topLeft = m_pixels.data() + size_t(2 * y) * stride + size_t(2 * x) * 4;
                const uint8_t* block[4] = {topLeft, topLeft + 4, topLeft + stride, topLeft + stride + 4};
                uint32_t sum[3] = {0, 0, 0};
                uint32_t alpha = 0;
                uint32_t counted = 0;
                for (const uint8_t* px : block) {
                    // Nearly clear pixels are left out of the average, or their unseen colour
                    // would tint the edges of visible shapes.
                    if (px[3] < 16)
                        continue;
                    for (int c = 0; c < 3; ++c)
                        sum[c] += px[c];
                    alpha += px[3];
                    ++counted;
                }
                for (int c = 0; c < 3; ++c)
                    out[c] = uint8_t(counted ? sum[c] / counted : 0);
                // Colour is divided by the pixels counted, alpha by all four: one opaque red pixel
                // beside three clear ones gives full red with alpha 63.
                out[3] = uint8_t(alpha / 4);
            }
        }
    }
    // Buffer and size change together, so that the byte count keeps matching the dimensions.
    m_pixels = std::move(next);
    m_size = Size(newWidth, newHeight);
    return true;
}

void Image::addFrame(const ImagePtr& frame, uint16_t duration) { m_frames.push_back({frame, duration}); }

// Sets the flag once four pixels with alpha 0 are found and stops there. With fewer it leaves the
// flag as it was; it does not clear it.
void Image::updateTransparentPixel()
{
    if (m_bpp != 4)
        return;
    int found = 0;
    for (size_t i = 3; i < m_pixels.size(); i += 4) {
        if (m_pixels[i] == 0 && ++found == 4) {
            m_transparent = true;
            return;
        }
    }
}
