// Image: the pixel operations, decoding by content (PNG, JPEG, GIF), the GIF block
// walk and its limits, transparency detection and QR images.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "core/color.h"
#include "core/logger.h"
#include "core/resourcemanager.h"
#include "core/stdext/exception.h"
#include "graphics/apngloader.h"
#include "graphics/image.h"
#include "graphics/stbdecoder.h"
#include "support/tempdir.h"

using testsupport::lastLogLine;

namespace {

using Bytes = std::vector<uint8_t>;
using Pixel = std::array<uint8_t, 4>;

// Turns a row-major pixel list into a 4-byte-per-pixel image. The constructor gets a bare pointer
// with no length, so pixels must hold at least width * height entries. The local bytes die on
// return, so the image has to own its copy.
ImagePtr imageOf(int width, int height, const std::vector<Pixel>& pixels)
{
    Bytes bytes;
    for (const auto& p : pixels)
        bytes.insert(bytes.end(), p.begin(), p.end());
    return std::make_shared<Image>(Size(width, height), 4, bytes.data());
}

// Reads straight from the pixel buffer with no bounds check, and is right only for 4-byte pixels.
// In a 3-wide image, (1, 2) starts at byte (2 * 3 + 1) * 4 = 28.
Pixel pixelAt(const Image& image, int x, int y)
{
    const uint8_t* p = image.getPixelData() + (size_t(y) * image.getWidth() + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

// Goes through the loader that picks a decoder by content; the result is null when no decoder
// takes the bytes.
ImagePtr decode(const Bytes& bytes) { return Image::loadFromMemory(bytes.data(), bytes.size()); }

// Builds the file with the project's own PNG writer, so tests that decode it check writer and
// decoder against each other.
Bytes pngOf(int width, int height, const std::vector<Pixel>& pixels)
{
    std::ostringstream out;
    writePng(out, uint32_t(width), uint32_t(height), imageOf(width, height, pixels)->getPixelData());
    const std::string s = out.str();
    return Bytes(s.begin(), s.end());
}

// ---- GIF files written byte by byte ---------------------------------------------

struct GifFrame
{
    // Where the frame's patch lies on the canvas; it may be smaller than the canvas, and the rest
    // then shows what earlier frames left.
    uint16_t x, y, width, height;
    // Hundredths of a second, the unit the format stores; decoded frames report milliseconds.
    uint16_t delayCs;
    Bytes indexes; // into the palette black, red, green, blue
};

// GIF stores its 16-bit numbers low byte first: 300 is written as 2C 01.
void putLE16(Bytes& out, uint16_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

// LZW with 3-bit codes that never grow: a clear code before every second index.
Bytes lzw(const Bytes& indexes)
{
    // With four palette entries, codes 0 to 3 are indexes, 4 clears the table and 5 ends the data.
    // A decoder widens its codes once the table fills up to 8 entries; clearing after two indexes
    // leaves room to spare, so 3 bits stay right throughout. Indexes 1, 2, 3, 0 become the codes
    // 4, 1, 2, 4, 3, 0, 5.
    std::vector<uint8_t> codes;
    for (size_t i = 0; i < indexes.size(); ++i) {
        if (i % 2 == 0)
            codes.push_back(4);
        codes.push_back(indexes[i]);
    }
    codes.push_back(5);
    Bytes packed;
    uint32_t bits = 0;
    int count = 0;
    for (uint8_t code : codes) {
        // Codes fill each byte from its lowest bit upwards and may straddle two bytes. The seven
        // codes of 1, 2, 3, 0 take 21 bits and come out as 8C 38 14.
        bits |= uint32_t(code) << count;
        count += 3;
        while (count >= 8) {
            packed.push_back(uint8_t(bits));
            bits >>= 8;
            count -= 8;
        }
    }
    // The last byte is padded with zero bits; without it the end code could be lost.
    if (count > 0)
        packed.push_back(uint8_t(bits));
    return packed;
}

// disposals: the disposal method of each frame (0 when not given).
Bytes makeGif(uint16_t width, uint16_t height, const std::vector<GifFrame>& frames,
              std::optional<uint16_t> loop = std::nullopt, const char* application = "NETSCAPE2.0",
              const std::vector<uint8_t>& disposals = {})
{
    Bytes out{'G', 'I', 'F', '8', '9', 'a'};
    putLE16(out, width);
    putLE16(out, height);
    // 0x81 announces a global palette of 2^(1 + 1) = 4 colours; the two zeros are the background
    // index and the aspect ratio. Signature, screen block and palette together take 6 + 7 + 12 =
    // 25 bytes, so the first block starts at offset 25.
    out.insert(out.end(), {0x81, 0, 0});
    out.insert(out.end(), {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255});
    if (loop) {
        out.insert(out.end(), {0x21, 0xFF, 11});
        // The block length is fixed at 11, so application must point to at least 11 characters; a
        // shorter name would be read past its end.
        out.insert(out.end(), application, application + 11);
        // A sub-block of 3 bytes: the id 1 and the 16-bit repeat count. The zero after it closes
        // the extension.
        out.insert(out.end(), {3, 1});
        putLE16(out, *loop);
        out.push_back(0);
    }
    for (size_t i = 0; i < frames.size(); ++i) {
        const auto& f = frames[i];
        // The disposal method sits in bits 2 to 4, hence the shift; method 3 is written as 12. The
        // transparency bit stays 0, so index 0 is drawn as opaque black. A disposals list shorter
        // than frames leaves the remaining frames at 0.
        out.insert(out.end(), {0x21, 0xF9, 4, uint8_t(i < disposals.size() ? disposals[i] << 2 : 0)});
        putLE16(out, f.delayCs);
        out.insert(out.end(), {0, 0});
        out.push_back(0x2C);
        putLE16(out, f.x);
        putLE16(out, f.y);
        putLE16(out, f.width);
        putLE16(out, f.height);
        // No local palette and no interlacing, so the indexes are plain rows into the global
        // palette.
        out.push_back(0);
        // The minimum code size: 2 bits for the indexes, which makes the first LZW codes 3 bits
        // wide as lzw() writes them.
        out.push_back(2);
        const Bytes data = lzw(f.indexes);
        // A sub-block's length is one byte, so longer data is split: 300 bytes become blocks of
        // 255 and 45. This i hides the frame counter, but f is already bound to its frame.
        for (size_t i = 0; i < data.size(); i += 255) {
            const size_t n = std::min<size_t>(255, data.size() - i);
            out.push_back(uint8_t(n));
            out.insert(out.end(), data.begin() + long(i), data.begin() + long(i + n));
        }
        // An empty sub-block ends the frame's data; without it a reader would take the next
        // block's first byte for a length.
        out.push_back(0);
    }
    out.push_back(0x3B);
    return out;
}

// Black, Red, Green and Blue equal palette entries 0 to 3 of makeGif(), so a GIF test can compare
// decoded pixels with them directly.
constexpr Pixel Black{0, 0, 0, 255};
constexpr Pixel Red{255, 0, 0, 255};
constexpr Pixel Green{0, 255, 0, 255};
constexpr Pixel Blue{0, 0, 255, 255};
constexpr Pixel White{255, 255, 255, 255};
constexpr Pixel Clear{0, 0, 0, 0};

} // namespace

// ---- construction and pixel operations ------------------------------------------

TEST(Image, ConstructionZeroesOrCopiesAndRejectsNegativeSizes)
{
    Image blank(Size(3, 2), 4);
    EXPECT_EQ(blank.getPixels(), Bytes(24, 0));
    // All six pixels have alpha 0, yet the answer is false: building an image does not look for
    // transparency, while decoding does.
    EXPECT_FALSE(blank.hasTransparentPixel());
    EXPECT_EQ(blank.getLoopCount(), 0);
    EXPECT_TRUE(blank.getFrames().empty());

    const Bytes source{1, 2, 3, 4, 5, 6};
    Image rgb(Size(2, 1), 3, source.data());
    EXPECT_EQ(rgb.getPixels(), source);
    EXPECT_EQ(rgb.getBpp(), 3);

    EXPECT_THROW(Image(Size(-1, 4), 4), std::length_error);
    // A 2x2 image at 4 bytes per pixel needs 16 bytes; a buffer of 15 is refused instead of being
    // padded.
    EXPECT_THROW(Image(Size(2, 2), 4, Bytes(15)), std::length_error);
}

TEST(Image, FlipVerticallySwapsWholeRows)
{
    auto one = imageOf(2, 1, {Red, Green});
    one->flipVertically();
    EXPECT_EQ(pixelAt(*one, 1, 0), Green);

    // With an odd height the middle row stays in place. Each row has to keep its left-to-right
    // order, which the differing blue and white pixels of the last row show.
    auto three = imageOf(2, 3, {Red, Red, Green, Green, Blue, White});
    three->flipVertically();
    EXPECT_EQ(pixelAt(*three, 0, 0), Blue);
    EXPECT_EQ(pixelAt(*three, 1, 0), White);
    EXPECT_EQ(pixelAt(*three, 0, 1), Green);
    EXPECT_EQ(pixelAt(*three, 0, 2), Red);
}

TEST(Image, BlitCopiesVisiblePixelsAndClipsAtTheEdges)
{
    auto dest = imageOf(3, 3, std::vector<Pixel>(9, Blue));
    // Blitting copies and does not blend: alpha 1 is already enough to replace the destination,
    // colour and alpha alike.
    auto sprite = imageOf(2, 2, {Red, Clear, {0, 255, 0, 1}, White});
    dest->blit(Point(1, 1), sprite);
    EXPECT_EQ(pixelAt(*dest, 1, 1), Red);
    EXPECT_EQ(pixelAt(*dest, 2, 1), Blue); // alpha 0 leaves the destination
    EXPECT_EQ(pixelAt(*dest, 1, 2), (Pixel{0, 255, 0, 1}));
    EXPECT_EQ(pixelAt(*dest, 2, 2), White);
    EXPECT_EQ(pixelAt(*dest, 0, 0), Blue);

    // Partly or wholly outside on every side: only the overlap is written.
    for (const Point& at : {Point(-1, -1), Point(2, 2), Point(-1, 2), Point(2, -1), Point(5, 5), Point(-9, 0)}) {
        auto canvas = imageOf(3, 3, std::vector<Pixel>(9, Blue));
        canvas->blit(at, imageOf(2, 2, std::vector<Pixel>(4, Red)));
        int red = 0;
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x)
                red += pixelAt(*canvas, x, y) == Red;
        // A 2x2 sprite on a 3x3 canvas covers nothing from 3 onwards or from -2 downwards. The
        // other positions each touch one corner: (-1, 2) covers columns -1 and 0 and rows 2 and 3,
        // which leaves only pixel (0, 2) inside.
        const int expected = (at.x >= 3 || at.x <= -2 || at.y >= 3 || at.y <= -2) ? 0 : 1;
        EXPECT_EQ(red, expected) << at.x << "," << at.y;
    }
}

TEST(Image, OverwriteMaskKeepsOnlyTheMaskColour)
{
    // The match includes alpha, so red with alpha 254 is not the mask colour. A match turns opaque
    // white, which can be tinted later, and the rest turns fully clear.
    auto image = imageOf(3, 1, {Red, {255, 0, 0, 254}, Green});
    image->overwriteMask(Color(255, 0, 0, 255));
    EXPECT_EQ(pixelAt(*image, 0, 0), White);
    EXPECT_EQ(pixelAt(*image, 1, 0), Clear);
    EXPECT_EQ(pixelAt(*image, 2, 0), Clear);
}

TEST(Image, NextMipmapHalvesWithTheAlphaThreshold)
{
    // A 1x1 image cannot be halved: the call answers false and leaves size and pixels alone, so a
    // loop building mipmaps can stop on the result.
    auto single = imageOf(1, 1, {Red});
    EXPECT_FALSE(single->nextMipmap());
    EXPECT_EQ(single->getSize(), Size(1, 1));
    EXPECT_EQ(pixelAt(*single, 0, 0), Red);

    Image empty(Size(0, 0), 4);
    EXPECT_FALSE(empty.nextMipmap());

    // Pixel i holds red 10 * i and green i, so each 2x2 block has its own average. For the last
    // block, red is 500 / 4 = 125 and green is 50 / 4 = 12.5, cut to 12.
    std::vector<Pixel> px(16);
    for (int i = 0; i < 16; ++i)
        px[size_t(i)] = {uint8_t(i * 10), uint8_t(i), 0, 255};
    auto four = imageOf(4, 4, px);
    ASSERT_TRUE(four->nextMipmap());
    EXPECT_EQ(four->getSize(), Size(2, 2));
    // Block (2,2): pixels 10, 11, 14, 15.
    EXPECT_EQ(pixelAt(*four, 1, 1), (Pixel{125, 12, 0, 255}));

    // Halving 3 gives 1, so only the top-left 2x2 block counts and the blue column and row drop
    // out. Two reds and two greens give 510 / 4 = 127.5, cut to 127.
    auto three = imageOf(3, 3, {Red, Green, Blue, Red, Green, Blue, Blue, Blue, Blue});
    ASSERT_TRUE(three->nextMipmap());
    EXPECT_EQ(three->getSize(), Size(1, 1));
    EXPECT_EQ(pixelAt(*three, 0, 0), (Pixel{127, 127, 0, 255}));

    auto column = imageOf(1, 8, std::vector<Pixel>(8, Red));
    ASSERT_TRUE(column->nextMipmap());
    EXPECT_EQ(column->getSize(), Size(1, 4));
    EXPECT_EQ(pixelAt(*column, 0, 3), White);

    // One opaque red pixel and three that are (nearly) invisible.
    auto faint = imageOf(2, 2, {Red, {0, 255, 0, 15}, Clear, {0, 0, 255, 0}});
    // Colour is averaged over the visible pixels only, so red stays 255 and is not darkened by its
    // neighbours. Alpha is spread over all four: 255 / 4 gives 63. Had the pixel with alpha 15
    // counted, it would be 270 / 4 = 67.
    ASSERT_TRUE(faint->nextMipmap());
    EXPECT_EQ(pixelAt(*faint, 0, 0), (Pixel{255, 0, 0, 63}));

    // With no visible pixel there is no colour to average, and the block becomes all zero instead
    // of keeping the faint grey.
    auto none = imageOf(2, 2, std::vector<Pixel>(4, {9, 9, 9, 15}));
    ASSERT_TRUE(none->nextMipmap());
    EXPECT_EQ(pixelAt(*none, 0, 0), Clear);
}

TEST(Image, TransparencyNeedsFourInvisiblePixels)
{
    std::vector<Pixel> px(8, Black);
    EXPECT_FALSE(decode(pngOf(4, 2, px))->hasTransparentPixel());
    // Three invisible pixels are still taken for an opaque picture; the fourth, set below, tips
    // the answer. That one is white with alpha 0, so alpha decides and not colour.
    px[1] = px[3] = px[5] = Clear;
    EXPECT_FALSE(decode(pngOf(4, 2, px))->hasTransparentPixel());
    px[7] = {255, 255, 255, 0};
    EXPECT_TRUE(decode(pngOf(4, 2, px))->hasTransparentPixel());
}

TEST(Image, QrCodeImages)
{
    auto smallest = Image::fromQRCode("", 0);
    ASSERT_TRUE(smallest);
    // The smallest QR code is 21 modules wide. One module is one pixel here and the border is 0,
    // so nothing is added.
    EXPECT_EQ(smallest->getSize(), Size(21, 21));
    EXPECT_EQ(pixelAt(*smallest, 0, 0), Black); // finder pattern corner
    EXPECT_EQ(pixelAt(*smallest, 7, 0), White); // its separator

    auto framed = Image::fromQRCode("velmora", 2);
    ASSERT_TRUE(framed);
    // The border is added on both sides: 21 + 2 * 2 = 25. The finder pattern's corner therefore
    // moves from (0, 0) to (2, 2).
    EXPECT_EQ(framed->getSize(), Size(25, 25));
    EXPECT_EQ(pixelAt(*framed, 0, 0), White);
    EXPECT_EQ(pixelAt(*framed, 24, 24), White);
    EXPECT_EQ(pixelAt(*framed, 2, 2), Black);

    // Even the largest QR code holds only 7089 digits, so 8000 cannot be encoded. The caller gets
    // null and a log line, not an exception.
    EXPECT_FALSE(Image::fromQRCode(std::string(8000, '7'), 1));
    // rfind() from position 0 can only match at the very start, so this tests the prefix; the long
    // text that follows is not compared.
    EXPECT_EQ(lastLogLine().rfind("Failed to encode qr-code: '7777", 0), 0u);
    EXPECT_FALSE(Image::fromQRCode("x", -1));
    // Such a border would make each side at least 200,021 pixels, so it is refused with null like
    // a negative one.
    EXPECT_FALSE(Image::fromQRCode("x", 100000));
}

// ---- decoding by content --------------------------------------------------------

namespace {

Bytes makeJpeg()
{
    // One flat colour keeps the JPEG loss small enough for a narrow tolerance when the pixels are
    // compared after decoding.
    std::vector<Pixel> px(16 * 16, {200, 40, 40, 255});
    Bytes rgba;
    for (const auto& p : px)
        rgba.insert(rgba.end(), p.begin(), p.end());
    Bytes jpeg;
    // The writer may hand over the file in several pieces, so the callback appends to the buffer
    // passed as ctx and never replaces it.
    stbi_write_jpg_to_func(
        [](void* ctx, void* data, int size) {
            auto* out = static_cast<Bytes*>(ctx);
            out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        },
        &jpeg, 16, 16, 4, rgba.data(), 95);
    EXPECT_GT(jpeg.size(), 3u);
    return jpeg;
}

} // namespace

TEST(ImageDecode, JpegIsRecognisedByItsMagic)
{
    const Bytes jpeg = makeJpeg();

    auto image = decode(jpeg);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->getSize(), Size(16, 16));
    EXPECT_EQ(image->getBpp(), 4);
    const Pixel p = pixelAt(*image, 8, 8);
    // JPEG is lossy, so colours are compared within 4. Alpha is not stored in the file; the
    // decoder fills it in as 255.
    EXPECT_NEAR(p[0], 200, 4);
    EXPECT_NEAR(p[1], 40, 4);
    EXPECT_EQ(p[3], 255);
    EXPECT_FALSE(image->hasTransparentPixel());
    EXPECT_TRUE(Image::loadJPEG(jpeg.data(), jpeg.size()));
    EXPECT_FALSE(Image::loadGIF(jpeg.data(), jpeg.size()));

    // Without the FF D8 FF start it is not a JPEG.
    Bytes noMagic = jpeg;
    noMagic[2] = 0xFE;
    EXPECT_FALSE(Image::loadJPEG(noMagic.data(), noMagic.size()));

    // A header asking for more than the pixel cap is refused before decoding.
    Bytes huge = jpeg;
    for (size_t i = 2; i + 9 < huge.size(); ++i) {
        // Finds the frame header, baseline (C0) or progressive (C2). After the marker come two
        // length bytes and one precision byte, so the height is at offset 5 and the width at 7,
        // high byte first: 0x1010 = 4112. That asks for 4112 * 4112 = 16,908,544 pixels.
        if (huge[i] == 0xFF && (huge[i + 1] == 0xC0 || huge[i + 1] == 0xC2)) {
            huge[i + 5] = 0x10; // height 4112
            huge[i + 6] = 0x10;
            huge[i + 7] = 0x10; // width 4112
            huge[i + 8] = 0x10;
            break;
        }
    }
    int w = 0, h = 0;
    // The patched header must still read well; otherwise the refusal below could come from a
    // broken header and would prove nothing about the cap.
    ASSERT_TRUE(stbReadInfo(huge.data(), huge.size(), w, h));
    ASSERT_EQ(w, 4112);
    EXPECT_FALSE(Image::loadJPEG(huge.data(), huge.size()));

    // A Huffman table with more than 256 symbols is refused before the decoder
    // builds it (it would write past the table).
    Bytes overfull = jpeg;
    for (size_t i = 2; i + 21 < overfull.size(); ++i) {
        // A Huffman table segment has its length at offset 2, its table id at 4 and sixteen
        // counts, one for each code length, from 5. Setting the last two counts to 200 each asks
        // for at least 400 symbols.
        if (overfull[i] == 0xFF && overfull[i + 1] == 0xC4) {
            overfull[i + 5 + 14] = 200;
            overfull[i + 5 + 15] = 200;
            break;
        }
    }
    EXPECT_FALSE(Image::loadJPEG(overfull.data(), overfull.size()));
    // Reading only the size also has to refuse this file, so the table check must come before both
    // ways into the decoder.
    EXPECT_FALSE(stbReadInfo(overfull.data(), overfull.size(), w, h));

    // Random damage after the magic: decoded or refused, never more.
    std::mt19937 rng(11);
    // The fixed seed makes a failure repeatable. Each round changes one to four bytes, and about
    // one in four is also cut short; offsets and lengths start at 3, so the magic survives and
    // damage reaches the code behind that check.
    for (int round = 0; round < 2000; ++round) {
        Bytes damaged = jpeg;
        for (int n = 1 + int(rng() % 4); n > 0; --n)
            damaged[3 + rng() % (damaged.size() - 3)] = uint8_t(rng());
        if (rng() % 4 == 0)
            damaged.resize(3 + rng() % (damaged.size() - 3));
        if (auto image = Image::loadJPEG(damaged.data(), damaged.size())) {
            // A damaged file may still decode, but then the buffer must match the size it reports
            // and stay within the pixel cap.
            ASSERT_EQ(image->getPixels().size(), size_t(image->getWidth()) * image->getHeight() * 4);
            ASSERT_LE(int64_t(image->getWidth()) * image->getHeight(), Image::MaxDecodedPixels);
        }
    }
}

TEST(ImageDecode, UnknownBytesGiveNoImageAndNoLog)
{
    // The history length is compared at the end, so any message from any of the calls between
    // would fail the test.
    const size_t before = g_logger.getHistory().size();
    const std::string text = "just some text, not a picture";
    EXPECT_FALSE(Image::loadFromMemory(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    EXPECT_FALSE(Image::loadFromMemory(nullptr, 0));
    // A PNG cut short falls through every decoder.
    const Bytes png = pngOf(4, 4, std::vector<Pixel>(16, Red));
    // Cutting 20 bytes removes the 12-byte end chunk and the 8 bytes before it, while the PNG
    // signature stays intact.
    EXPECT_FALSE(Image::loadFromMemory(png.data(), png.size() - 20));
    EXPECT_EQ(g_logger.getHistory().size(), before);
}

TEST(ImageDecode, StillGifHasNoFrames)
{
    // One frame filling the canvas with all four palette entries, so a wrong row order or a
    // shifted LZW code shows up as a wrong colour.
    auto image = decode(makeGif(2, 2, {{0, 0, 2, 2, 0, {1, 2, 3, 0}}}));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->getSize(), Size(2, 2));
    EXPECT_EQ(pixelAt(*image, 0, 0), Red);
    EXPECT_EQ(pixelAt(*image, 1, 0), Green);
    EXPECT_EQ(pixelAt(*image, 0, 1), Blue);
    EXPECT_EQ(pixelAt(*image, 1, 1), Black);
    EXPECT_TRUE(image->getFrames().empty());
    EXPECT_EQ(image->getLoopCount(), 0);
}

TEST(ImageDecode, AnimatedGifFramesDelaysAndLoops)
{
    // The later frames cover one pixel each, so every decoded frame must be the whole canvas with
    // the patch drawn over what was there.
    const std::vector<GifFrame> frames = {
        {0, 0, 2, 1, 0, {1, 1}},
        {0, 0, 1, 1, 1, {2}},
        {1, 0, 1, 1, 7000, {3}},
        {0, 0, 1, 1, 5, {0}},
    };
    auto image = decode(makeGif(2, 1, frames, 3));
    ASSERT_TRUE(image);
    ASSERT_EQ(image->getFrames().size(), 4u);
    // The file stores repeats after the first showing, so 3 repeats mean 4 showings.
    EXPECT_EQ(image->getLoopCount(), 4);
    EXPECT_EQ(pixelAt(*image, 1, 0), Red);
    const auto& f = image->getFrames();
    // Stored hundredths become milliseconds. No delay and 10 ms are both raised to 100, 50 ms is
    // kept, and 70,000 ms is capped at what 16 bits can hold.
    EXPECT_EQ(f[0].duration, 100);   // no delay
    EXPECT_EQ(f[1].duration, 100);   // 10 ms
    EXPECT_EQ(f[2].duration, 65535); // 70,000 ms
    EXPECT_EQ(f[3].duration, 50);
    EXPECT_EQ(pixelAt(*f[0].image, 0, 0), Red);
    EXPECT_EQ(pixelAt(*f[1].image, 0, 0), Green);
    EXPECT_EQ(pixelAt(*f[2].image, 1, 0), Blue);
    EXPECT_EQ(pixelAt(*f[3].image, 0, 0), Black);

    const std::vector<GifFrame> two = {{0, 0, 1, 1, 2, {1}}, {0, 0, 1, 1, 2, {2}}};
    // A stored 0 stays 0, which stands for endless repetition, and a file without a loop block
    // plays once. 65535 is not raised to 65536 but held at 65535. The second application name is
    // read in the same way as the first.
    EXPECT_EQ(decode(makeGif(1, 1, two, 0))->getLoopCount(), 0);
    EXPECT_EQ(decode(makeGif(1, 1, two))->getLoopCount(), 1);
    EXPECT_EQ(decode(makeGif(1, 1, two, 65535))->getLoopCount(), 65535);
    EXPECT_EQ(decode(makeGif(1, 1, two, 2, "ANIMEXTS1.0"))->getLoopCount(), 3);
}

TEST(ImageDecode, GifRestoreToPreviousUsesTheFrameTwoBack)
{
    const std::vector<GifFrame> frames = {
        {0, 0, 2, 1, 5, {1, 1}},
        {0, 0, 1, 1, 5, {2}},
        {1, 0, 1, 1, 5, {3}},
        {1, 0, 1, 1, 5, {2}},
    };
    // Method 3 takes a frame's patch away before the next is drawn. Frame 0 is red, red; frame 1
    // shows green, red and is undone; frame 2 shows red, blue and is undone; frame 3 shows red,
    // green.
    auto image = decode(makeGif(2, 1, frames, 0, "NETSCAPE2.0", {0, 3, 3, 0}));
    ASSERT_TRUE(image);
    const auto& f = image->getFrames();
    ASSERT_EQ(f.size(), 4u);
    EXPECT_EQ(pixelAt(*f[1].image, 0, 0), Green);
    EXPECT_EQ(pixelAt(*f[2].image, 0, 0), Red); // frame 1 undone
    EXPECT_EQ(pixelAt(*f[2].image, 1, 0), Blue);
    EXPECT_EQ(pixelAt(*f[3].image, 1, 0), Green);
    EXPECT_EQ(pixelAt(*f[3].image, 0, 0), Red);
}

TEST(ImageDecode, OversizedGifAnimationsShowTheFirstFrame)
{
    struct Case
    {
        uint16_t width, height;
        int frames;
        const char* warning;
    };
    for (const Case& c : {Case{1, 1, 1025, "GIF animation too large (1x1, 1025 frames); only the first frame is shown."},
                          Case{64, 64, 4097, "GIF animation too large (64x64, 4097 frames); only the first frame is shown."}}) {
        // Each patch is only 1x1, which keeps the file small, but decoding would need a full
        // canvas for every frame. The first frame is made red and the others green, so the pixel
        // check tells which one was kept.
        std::vector<GifFrame> frames(size_t(c.frames), GifFrame{0, 0, 1, 1, 2, {2}});
        frames[0].indexes = {1};
        auto image = decode(makeGif(c.width, c.height, frames, 0));
        ASSERT_TRUE(image);
        EXPECT_EQ(lastLogLine(), c.warning);
        EXPECT_TRUE(image->getFrames().empty());
        // The fallback picture has the size of the canvas, not that of the first frame's 1x1
        // patch.
        EXPECT_EQ(image->getSize(), Size(c.width, c.height));
        EXPECT_EQ(pixelAt(*image, 0, 0), Red);
    }
}

TEST(ImageDecode, GifBlockWalkStopsSafelyAtTheEnd)
{
    const Bytes gif = makeGif(1, 1, {{0, 0, 1, 1, 0, {1}}, {0, 0, 1, 1, 0, {2}}}, 3);
    GifScan scan;
    ASSERT_TRUE(scanGifFrames(gif.data(), gif.size(), scan));
    EXPECT_EQ(scan.frames, 2u);
    EXPECT_EQ(scan.loopCount, 4);

    // Without the trailer the walk still succeeds.
    EXPECT_TRUE(scanGifFrames(gif.data(), gif.size() - 1, scan));
    // The same scan object is used again and the count is still 2, not 4: each walk starts
    // counting afresh.
    EXPECT_EQ(scan.frames, 2u);

    // Every cut inside the file stays within the data, whatever it answers.
    for (size_t cut = 0; cut < gif.size(); ++cut) {
        // The cut is copied into its own vector, so no valid bytes follow it and a read past the
        // end leaves the buffer instead of quietly finding the rest of the file.
        const Bytes part(gif.begin(), gif.begin() + long(cut));
        scanGifFrames(part.data(), part.size(), scan);
        Image::loadGIF(part.data(), part.size());
    }

    // A sub-block longer than what is left, and an unknown block, fail the walk.
    Bytes overlong = gif;
    // The single index packs into two bytes (codes 4, 2 and 5 are 9 bits), so the file ends in
    // length, two data bytes, zero and trailer: the length is fifth from the end.
    overlong[overlong.size() - 5] = 200; // the last frame's sub-block length
    EXPECT_FALSE(scanGifFrames(overlong.data(), overlong.size(), scan));
    Bytes unknown = gif;
    // Offset 25 is the first byte after the 13-byte header and the 12-byte palette, where the loop
    // extension starts with 0x21.
    unknown[13 + 12] = 0x99;
    EXPECT_FALSE(scanGifFrames(unknown.data(), unknown.size(), scan));
    EXPECT_FALSE(Image::loadGIF(unknown.data(), unknown.size()));
    // Twelve bytes are one short of the 13-byte header.
    EXPECT_FALSE(scanGifFrames(gif.data(), 12, scan));

    // Random damage anywhere after the signature: decoded or refused, never more.
    std::mt19937 rng(5);
    for (int round = 0; round < 3000; ++round) {
        Bytes damaged = gif;
        for (int n = 1 + int(rng() % 3); n > 0; --n)
            damaged[6 + rng() % (damaged.size() - 6)] = uint8_t(rng());
        if (auto image = Image::loadGIF(damaged.data(), damaged.size())) {
            ASSERT_EQ(image->getPixels().size(), size_t(image->getWidth()) * image->getHeight() * 4);
            // For an animation the cap covers all frames together, canvas size times frame count;
            // a still picture has an empty frame list and counts as one.
            ASSERT_LE(int64_t(image->getWidth()) * image->getHeight() * std::max<size_t>(1, image->getFrames().size()),
                      Image::MaxDecodedPixels);
        }
    }

    Bytes badMagic = gif;
    // Makes the signature GIF88a, which is neither of the two known versions, 87a and 89a.
    badMagic[4] = '8';
    EXPECT_FALSE(Image::loadGIF(badMagic.data(), badMagic.size()));
}

// ---- files through the virtual file system --------------------------------------

class ImageFiles : public testsupport::VirtualFileSystemTest
{
protected:
    void SetUp() override
    {
        VirtualFileSystemTest::SetUp();
        // The temporary directory becomes the root of the virtual paths, so a file put() there as
        // logo.png is loaded as /logo.png.
        ASSERT_TRUE(g_resources.addSearchPath(m_root.dir()));
    }

    void put(const std::string& name, const Bytes& bytes)
    {
        // The view carries an explicit length, so zero bytes inside the picture do not end the
        // file early.
        testsupport::writeFile(m_root / name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
};

TEST_F(ImageFiles, NamesAreCompletedAndContentPicksTheDecoder)
{
    const Bytes png = pngOf(2, 1, {Red, Green});
    put("logo.png", png);
    // The name asked for is /photo.jpg: an ending other than .png is not taken as an extension and
    // .png is added. The content is a JPEG, so the load works only if the bytes and not the name
    // choose the decoder.
    put("photo.jpg.png", makeJpeg());
    put("pic.PNG.png", png);
    put("disguised.png", makeJpeg());

    auto logo = Image::load("/logo");
    ASSERT_TRUE(logo);
    EXPECT_EQ(pixelAt(*logo, 1, 0), Green);
    EXPECT_TRUE(Image::load("/logo.png"));
    // The ending is compared with case: .PNG does not count as .png, so the file opened is
    // pic.PNG.png.
    EXPECT_TRUE(Image::load("/pic.PNG"));
    auto photo = Image::load("/photo.jpg");
    ASSERT_TRUE(photo);
    EXPECT_EQ(photo->getSize(), Size(16, 16));
    auto disguised = Image::load("/disguised.png");
    ASSERT_TRUE(disguised);
    EXPECT_EQ(disguised->getSize(), Size(16, 16));

    EXPECT_FALSE(Image::load("/missing"));
    // The message names the completed path, the one that was really looked up, not the name the
    // caller gave.
    EXPECT_EQ(lastLogLine().rfind("Unable to load image '/missing.png': ", 0), 0u) << lastLogLine();
}

TEST_F(ImageFiles, SavePngWritesAnRgbaFileThatLoadsBack)
{
    // Writing goes to the same directory that is searched, which is why the saved file can be
    // loaded back under the same name.
    ASSERT_TRUE(g_resources.setWriteDir(m_root.path().generic_string()));
    // The pixel with alpha 4 and small colour values shows that colours are stored as they are;
    // multiplying them by alpha would round them away.
    auto image = imageOf(3, 2, {Red, Green, Blue, White, Clear, {1, 2, 3, 4}});
    image->savePNG("/shot.png");
    const std::string written = testsupport::readFile(m_root / "shot.png");
    ASSERT_GT(written.size(), 8u);
    auto back = Image::load("/shot.png");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->getPixels(), image->getPixels());

    // A failed encode throws and leaves the existing file alone.
    Image empty(Size(0, 10), 4);
    try {
        empty.savePNG("/shot.png");
        FAIL() << "no exception";
    } catch (const stdext::exception& e) {
        EXPECT_STREQ(e.what(), "failed to save PNG: invalid image");
    }
    // The bytes on disk must be the same as before, so encoding has to succeed before the file is
    // opened for writing.
    EXPECT_EQ(testsupport::readFile(m_root / "shot.png"), written);
}

TEST_F(ImageFiles, SavePngWithoutWriteDirectoryPassesTheFileError)
{
    // The image itself can be encoded, so what fails here is creating the file. That error has to
    // reach the caller with its own text, and only its start is compared because the rest gives
    // the reason.
    auto image = imageOf(1, 1, {Red});
    try {
        image->savePNG("/shot.png");
        FAIL() << "no exception";
    } catch (const stdext::exception& e) {
        EXPECT_EQ(std::string(e.what()).rfind("failed to create file '/shot.png'", 0), 0u) << e.what();
    }
}
