// The PNG/APNG codec: every colour type into RGBA, animation frames composed on the
// canvas with their dispose and blend ops, delays, malformed files, and writing.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <png.h>
#include <zlib.h>

#include "core/stdext/exception.h"
#include "graphics/apngloader.h"
#include "graphics/image.h"

namespace {

using Bytes = std::vector<uint8_t>;

// ---- PNG files made with libpng's own writer --------------------------------------

struct EncodeSpec
{
    uint32_t width = 0;
    uint32_t height = 0;
    // The defaults describe 8-bit RGBA without interlacing, which is all encodeRgba needs, so it
    // sets just the size and the pixels.
    int colorType = PNG_COLOR_TYPE_RGBA;
    int bitDepth = 8;
    bool interlace = false;
    std::vector<png_color> palette;
    std::vector<uint8_t> trnsAlpha;  // palette alpha
    // A single grey or RGB value that is to be read as transparent. Palette images use trnsAlpha
    // instead, with one alpha per palette entry.
    bool hasTrnsColor = false;
    png_color_16 trnsColor{};
    // Samples narrower than a byte are packed and 16-bit ones have the high byte first. Filter
    // bytes are not included, as libpng adds them. The size must be a whole multiple of height,
    // because encodePng derives the row length from it.
    Bytes raw;                       // rows exactly as the PNG stores them
};

// Sets the header values only; the caller still has to fill raw, and the palette where the colour
// type needs one.
EncodeSpec makeSpec(uint32_t width, uint32_t height, int colorType, int bitDepth)
{
    EncodeSpec spec;
    spec.width = width;
    spec.height = height;
    spec.colorType = colorType;
    spec.bitDepth = bitDepth;
    return spec;
}

// Write callback for libpng: the io pointer is the vector that encodePng registered, so the file
// grows in memory as libpng emits it.
void appendToVector(png_structp png, png_bytep data, size_t length)
{
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Kept apart from encodePng because libpng reports errors by longjmp. The jump lands in this
// frame, which owns no C++ objects, so no destructor is skipped; the vectors and both libpng
// structs belong to the caller and are released there whether this returns true or false.
bool encodeInto(png_structp png, png_infop info, const EncodeSpec* spec, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_IHDR(png, info, spec->width, spec->height, spec->bitDepth, spec->colorType,
                 spec->interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!spec->palette.empty())
        png_set_PLTE(png, info, spec->palette.data(), static_cast<int>(spec->palette.size()));
    // One call serves both kinds of transparency: the alpha list for palettes, the single colour
    // for grey and RGB. The unused one is passed as null.
    if (!spec->trnsAlpha.empty() || spec->hasTrnsColor)
        png_set_tRNS(png, info, spec->trnsAlpha.empty() ? nullptr : spec->trnsAlpha.data(),
                     static_cast<int>(spec->trnsAlpha.size()),
                     spec->hasTrnsColor ? &spec->trnsColor : nullptr);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    return true;
}

Bytes encodePng(const EncodeSpec& spec)
{
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, appendToVector, nullptr);
    // Taking the row length from the data avoids working out bits per pixel: the 2-bit grey image
    // of 2 x 2 has 2 bytes for 2 rows, so 1 byte a row. The height must not be zero.
    const size_t stride = spec.raw.size() / spec.height;
    std::vector<png_bytep> rows(spec.height);
    for (uint32_t i = 0; i < spec.height; ++i)
        rows[i] = const_cast<png_bytep>(spec.raw.data() + stride * i);
    // Success is checked after the structs have been destroyed, so a failed encode leaks nothing
    // and still marks the test as failed.
    const bool ok = encodeInto(png, info, &spec, rows.data());
    png_destroy_write_struct(&png, &info);
    EXPECT_TRUE(ok);
    return out;
}

Bytes encodeRgba(uint32_t width, uint32_t height, const Bytes& rgba)
{
    EncodeSpec spec;
    spec.width = width;
    spec.height = height;
    spec.raw = rgba;
    return encodePng(spec);
}

Bytes solid(uint32_t width, uint32_t height, std::array<uint8_t, 4> px)
{
    Bytes out;
    for (uint32_t i = 0; i < width * height; ++i)
        out.insert(out.end(), px.begin(), px.end());
    return out;
}

// Each decoded frame is a full canvas in RGBA, however small the region it changed. On a
// 4-pixel-wide canvas, pixel (2, 2) starts at byte (2 * 4 + 2) * 4 = 40. Frame numbers count a
// hidden default image as 0.
std::array<uint8_t, 4> pixelAt(const ApngImage& img, uint32_t frame, uint32_t x, uint32_t y)
{
    const uint8_t* p = img.frame(frame) + (size_t(y) * img.width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

// ---- chunk-level helpers ----------------------------------------------------------

void putBE32(Bytes& out, uint32_t v)
{
    // PNG stores integers with the most significant byte first.
    for (int s = 24; s >= 0; s -= 8)
        out.push_back(uint8_t(v >> s));
}

void putBE16(Bytes& out, uint16_t v)
{
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

// Writes length, type, data and checksum. The length counts the data alone, while the CRC covers
// type and data but not the length, which is why start is taken after the length has been written.
void appendChunk(Bytes& out, const char* type, const Bytes& payload)
{
    putBE32(out, uint32_t(payload.size()));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), payload.begin(), payload.end());
    putBE32(out, uint32_t(crc32(0L, out.data() + start, uInt(payload.size() + 4))));
}

struct RawChunk
{
    std::string type;
    size_t offset; // of the length field
    Bytes data;
};

// Expects a well-formed file: the stored lengths are used as they are, without comparing them with
// the bytes that remain. Damaged variants are therefore made from the offsets of an intact file
// and not parsed again here.
std::vector<RawChunk> chunksOf(const Bytes& png)
{
    std::vector<RawChunk> chunks;
    size_t pos = 8;
    // 12 is the size of a chunk without data: length, type and CRC at 4 bytes each. The walk
    // starts at 8, after the signature.
    while (pos + 12 <= png.size()) {
        const uint32_t len = (uint32_t(png[pos]) << 24) | (png[pos + 1] << 16) | (png[pos + 2] << 8) | png[pos + 3];
        chunks.push_back({std::string(png.begin() + pos + 4, png.begin() + pos + 8), pos,
                          Bytes(png.begin() + pos + 8, png.begin() + pos + 8 + len)});
        pos += 12 + len;
    }
    return chunks;
}

// nth counts from 0 among chunks of the same type. The result points at the length field, so the
// type is at +4 and the data at +8, which the patches and damage below build on. A missing chunk
// fails the test and gives 0.
size_t offsetOf(const Bytes& png, const std::string& type, int nth = 0)
{
    for (const auto& c : chunksOf(png))
        if (c.type == type && nth-- == 0)
            return c.offset;
    ADD_FAILURE() << "no chunk " << type;
    return 0;
}

// ---- APNG files built chunk by chunk ---------------------------------------------

struct TestFrame
{
    // Size and position of the region on the canvas; rgba holds exactly width * height pixels for
    // it.
    uint32_t width, height, x, y;
    // The delay is a fraction of a second, so 5 and 100 stand for 50 ms.
    uint16_t delayNum, delayDen;
    // Dispose 0 keeps the canvas, 1 clears the region and 2 restores what was there before. Blend
    // 0 copies the pixels and 1 draws them over the canvas.
    uint8_t dispose, blend;
    Bytes rgba;
};

// Builds the 26 data bytes of an fcTL. The sequence number is taken by reference and advanced,
// because fcTL and fdAT chunks share one running count through the whole file.
Bytes frameControl(uint32_t& seq, const TestFrame& f)
{
    Bytes p;
    putBE32(p, seq++);
    putBE32(p, f.width);
    putBE32(p, f.height);
    putBE32(p, f.x);
    putBE32(p, f.y);
    putBE16(p, f.delayNum);
    putBE16(p, f.delayDen);
    p.push_back(f.dispose);
    p.push_back(f.blend);
    return p;
}

// The default image is `hidden` when given (not part of the animation), else frames[0].
Bytes buildApng(uint32_t width, uint32_t height, const std::vector<TestFrame>& frames, uint32_t plays,
                const Bytes* hidden = nullptr, uint32_t frameCountOverride = 0)
{
    // The default image is encoded as a normal PNG, and its signature, header and IDAT chunks are
    // then reused with the animation chunks placed between them.
    const Bytes defaultPng = encodeRgba(width, height, hidden ? *hidden : frames[0].rgba);
    const auto defaultChunks = chunksOf(defaultPng);
    Bytes out(defaultPng.begin(), defaultPng.begin() + 8);
    uint32_t seq = 0;
    appendChunk(out, "IHDR", defaultChunks[0].data);
    Bytes actl;
    // The override lets a test announce a frame count that differs from the number of frames
    // written.
    putBE32(actl, frameCountOverride ? frameCountOverride : uint32_t(frames.size()));
    putBE32(actl, plays);
    appendChunk(out, "acTL", actl);
    // An fcTL ahead of the IDAT makes the default image the first frame of the animation. Leaving
    // it out is what hides that image, and then the loop below has to start at frame 0 instead of
    // 1.
    if (!hidden)
        appendChunk(out, "fcTL", frameControl(seq, frames[0]));
    for (const auto& c : defaultChunks)
        if (c.type == "IDAT")
            appendChunk(out, "IDAT", c.data);
    for (size_t i = hidden ? 0 : 1; i < frames.size(); ++i) {
        appendChunk(out, "fcTL", frameControl(seq, frames[i]));
        // Each further frame is compressed as a PNG of its own size, from which just the image
        // data is kept. An fdAT is that same data with a sequence number in front.
        for (const auto& c : chunksOf(encodeRgba(frames[i].width, frames[i].height, frames[i].rgba))) {
            if (c.type != "IDAT")
                continue;
            Bytes fdat;
            putBE32(fdat, seq++);
            fdat.insert(fdat.end(), c.data.begin(), c.data.end());
            appendChunk(out, "fdAT", fdat);
        }
    }
    appendChunk(out, "IEND", {});
    return out;
}

// Rewrites a 32-bit field of the nth fcTL (offset within its data) and fixes the CRC.
void patchFrameControl(Bytes& png, int nth, size_t field, uint32_t value)
{
    // The data starts 8 bytes after the length field, with the sequence number at field 0 and the
    // width at field 4. The CRC covers 30 bytes, 4 of type and 26 of data, and is stored at 8 + 26
    // = 34. Renewing it lets the file get past the checksum to the check under test.
    const size_t at = offsetOf(png, "fcTL", nth);
    for (int i = 0; i < 4; ++i)
        png[at + 8 + field + i] = uint8_t(value >> (24 - 8 * i));
    const uLong crc = crc32(0L, png.data() + at + 4, 30);
    for (int i = 0; i < 4; ++i)
        png[at + 34 + i] = uint8_t(crc >> (24 - 8 * i));
}

// Turns the outcome into a string so that tests can compare reasons directly. Only PngError is
// caught, so an exception of another type fails the calling test. Failed decodes must also leave
// no pixels behind.
std::string decodeError(const Bytes& bytes)
{
    ApngImage img;
    try {
        decodeApng(bytes.data(), bytes.size(), img);
    } catch (const PngError& e) {
        EXPECT_TRUE(img.pixels.empty());
        return e.what();
    }
    return "no error";
}

// Goes through the stream interface, which reports 0 or -1 instead of throwing; decodeError uses
// the memory interface to get at the reason.
int readBytes(const Bytes& bytes, ApngImage& img)
{
    std::stringstream stream(std::string(bytes.begin(), bytes.end()));
    return readApng(stream, img);
}

constexpr std::array<uint8_t, 4> Red{255, 0, 0, 255};
constexpr std::array<uint8_t, 4> Green{0, 255, 0, 255};
constexpr std::array<uint8_t, 4> White{255, 255, 255, 255};
constexpr std::array<uint8_t, 4> Clear{0, 0, 0, 0};

} // namespace

// ---- still images -------------------------------------------------------------------

struct ColorTypeCase
{
    const char* name;
    EncodeSpec spec;
    Bytes expected; // RGBA
};

TEST(PngDecode, EveryColorTypeBecomesRgba)
{
    std::vector<ColorTypeCase> cases;
    {
        EncodeSpec s = makeSpec(2, 2, PNG_COLOR_TYPE_GRAY, 8);
        s.raw = {0, 100, 200, 255};
        cases.push_back({"grey8", s, {0, 0, 0, 255, 100, 100, 100, 255, 200, 200, 200, 255, 255, 255, 255, 255}});
    }
    {
        EncodeSpec s = makeSpec(2, 1, PNG_COLOR_TYPE_GRAY, 16);
        // High and low byte are equal, so the 8-bit result is the same whether the decoder drops
        // the low byte or rescales the value.
        s.raw = {0xAB, 0xAB, 0x12, 0x12};
        cases.push_back({"grey16", s, {0xAB, 0xAB, 0xAB, 255, 0x12, 0x12, 0x12, 255}});
    }
    {
        EncodeSpec s = makeSpec(2, 2, PNG_COLOR_TYPE_GRAY, 2);
        // 0xD0 is 11 01 in its upper four bits and 0x20 is 00 10; the rest is padding. Two-bit
        // grey is scaled by 85, so 3, 1, 0 and 2 become 255, 85, 0 and 170.
        s.raw = {0xD0, 0x20}; // rows (3, 1) and (0, 2)
        cases.push_back({"grey2", s, {255, 255, 255, 255, 85, 85, 85, 255, 0, 0, 0, 255, 170, 170, 170, 255}});
    }
    {
        EncodeSpec s = makeSpec(2, 1, PNG_COLOR_TYPE_GRAY, 8);
        s.raw = {100, 7};
        s.hasTrnsColor = true;
        // The matching pixel gets alpha 0 but keeps its grey value; other values stay opaque.
        s.trnsColor.gray = 100;
        cases.push_back({"grey8 with tRNS", s, {100, 100, 100, 0, 7, 7, 7, 255}});
    }
    {
        EncodeSpec s = makeSpec(2, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8);
        s.raw = {50, 60, 200, 255};
        cases.push_back({"grey+alpha", s, {50, 50, 50, 60, 200, 200, 200, 255}});
    }
    {
        EncodeSpec s = makeSpec(3, 1, PNG_COLOR_TYPE_PALETTE, 8);
        s.palette = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}};
        s.raw = {2, 0, 1};
        cases.push_back({"palette", s, {70, 80, 90, 255, 10, 20, 30, 255, 40, 50, 60, 255}});
    }
    {
        EncodeSpec s = makeSpec(3, 1, PNG_COLOR_TYPE_PALETTE, 4);
        s.palette = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}};
        // Alphas belong to palette indexes, not to pixels: index 2 comes first in the row and so
        // gives the first pixel alpha 128. Index 1 is fully transparent and still keeps its
        // colour.
        s.trnsAlpha = {255, 0, 128};
        // Two indexes per byte with the left pixel in the high half; the last half byte is
        // padding, as the width is odd.
        s.raw = {0x21, 0x00}; // indexes 2, 1, 0
        cases.push_back({"palette4 with tRNS", s, {70, 80, 90, 128, 40, 50, 60, 0, 10, 20, 30, 255}});
    }
    {
        EncodeSpec s = makeSpec(2, 1, PNG_COLOR_TYPE_RGB, 8);
        s.raw = {1, 2, 3, 4, 5, 6};
        cases.push_back({"rgb8", s, {1, 2, 3, 255, 4, 5, 6, 255}});
    }
    {
        EncodeSpec s = makeSpec(1, 1, PNG_COLOR_TYPE_RGB, 16);
        s.raw = {0x11, 0x11, 0x22, 0x22, 0x33, 0x33};
        cases.push_back({"rgb16", s, {0x11, 0x22, 0x33, 255}});
    }
    {
        EncodeSpec s = makeSpec(2, 1, PNG_COLOR_TYPE_RGBA, 8);
        s.raw = {1, 2, 3, 4, 5, 6, 7, 0};
        cases.push_back({"rgba8", s, {1, 2, 3, 4, 5, 6, 7, 0}});
    }
    {
        EncodeSpec s = makeSpec(1, 1, PNG_COLOR_TYPE_RGBA, 16);
        s.raw = {0x11, 0x11, 0x22, 0x22, 0x33, 0x33, 0x80, 0x80};
        cases.push_back({"rgba16", s, {0x11, 0x22, 0x33, 0x80}});
    }
    {
        // Adam7 spreads a 9 x 7 image over all seven passes.
        EncodeSpec s = makeSpec(9, 7, PNG_COLOR_TYPE_RGBA, 8);
        s.interlace = true;
        // A fixed seed gives the same noise on each run. Noise makes a pixel from the wrong pass
        // show up, which a plain colour would hide.
        std::mt19937 rng(7);
        for (int i = 0; i < 9 * 7 * 4; ++i)
            s.raw.push_back(uint8_t(rng()));
        // Interlacing changes the order in which pixels are stored and not the picture, so the
        // rows passed in are also the expected result.
        cases.push_back({"interlaced rgba", s, s.raw});
    }

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ApngImage img;
        ASSERT_EQ(readBytes(encodePng(c.spec), img), 0);
        EXPECT_EQ(img.width, c.spec.width);
        EXPECT_EQ(img.height, c.spec.height);
        EXPECT_EQ(img.channels, 4);
        // Type 6 is RGBA and describes the decoded pixels, not the source file, so it is the same
        // for grey and palette input.
        EXPECT_EQ(img.colorType, 6);
        EXPECT_EQ(img.framesRead, 1u);
        // A file without animation chunks counts as one frame, with no delay entry for it.
        EXPECT_EQ(img.frameCount, 1u);
        EXPECT_EQ(img.playCount, 0u);
        EXPECT_EQ(img.firstFrameHidden, 0);
        EXPECT_TRUE(img.delays.empty());
        EXPECT_EQ(img.pixels, c.expected);
    }
}

TEST(PngDecode, EmptyTruncatedAndForeignStreamsFail)
{
    const Bytes good = encodeRgba(4, 4, solid(4, 4, Red));
    const Bytes empty;
    const Bytes truncated(good.begin(), good.begin() + long(good.size() / 2));
    const Bytes text{'h', 'e', 'l', 'l', 'o'};
    for (const Bytes* bytes : {&empty, &truncated, &text}) {
        ApngImage img;
        // A stale value set beforehand, so the check for 0 below proves that a failed read resets
        // the image and does not merely leave it alone.
        img.width = 99;
        EXPECT_EQ(readBytes(*bytes, img), -1);
        EXPECT_EQ(img.width, 0u);
        EXPECT_TRUE(img.pixels.empty());
    }
}

TEST(PngDecode, MalformedFilesAreRejectedWithAReason)
{
    const Bytes good = encodeRgba(3, 3, solid(3, 3, Red));

    Bytes badIdatCrc = good;
    // +9 is the second data byte. The stored CRC is left as it was and no longer matches.
    badIdatCrc[offsetOf(good, "IDAT") + 9] ^= 0xFF;

    Bytes hugeLength = good;
    const size_t idat = offsetOf(good, "IDAT");
    // The top byte of the length becomes 0xFF, which gives more than the 2^31 - 1 bytes that PNG
    // allows for a chunk.
    hugeLength[idat] = 0xFF;

    // IEND has no data and so takes exactly 12 bytes; cutting them leaves a file whose other
    // chunks are whole.
    Bytes noEnd(good.begin(), good.end() - 12);

    // Builds a file with correct checksums around any size. The image data is the same few bytes
    // each time, so the oversized and empty cases can only be turned down for their dimensions.
    auto withHeader = [](uint32_t w, uint32_t h) {
        Bytes out{137, 80, 78, 71, 13, 10, 26, 10};
        Bytes ihdr;
        putBE32(ihdr, w);
        putBE32(ihdr, h);
        ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
        appendChunk(out, "IHDR", ihdr);
        appendChunk(out, "IDAT", {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
        appendChunk(out, "IEND", {});
        return out;
    };

    EXPECT_EQ(decodeError(hugeLength), "invalid chunk length");
    EXPECT_EQ(decodeError(noEnd), "truncated chunk");
    // 4097 * 4096 = 16,781,312 pixels, a single column more than a 4096 x 4096 image.
    EXPECT_EQ(decodeError(withHeader(4097, 4096)), "image too large");
    EXPECT_EQ(decodeError(withHeader(0, 10)), "invalid image dimensions");
    // The test asks only that this file fails, without fixing the wording of the reason.
    EXPECT_NE(decodeError(badIdatCrc), "no error");
    EXPECT_NE(decodeError(withHeader(2, 2)), "no error"); // too little image data
    // The intact file decodes, so the failures above come from the changes made to it.
    EXPECT_EQ(decodeError(good), "no error");
}

// ---- animations ---------------------------------------------------------------------

TEST(ApngDecode, DisposeAndBlendOpsComposeOnTheCanvas)
{
    // Frame 0 asks for "previous" disposal and "over" blending: as the first frame
    // it is drawn as source and disposed to the background.
    const Bytes halfRed = solid(4, 4, {255, 0, 0, 128});
    // Each row gives width, height, x, y, delay numerator and denominator, dispose, blend and
    // pixels. The frames build on each other's canvas, so changing one row changes what later
    // frames are expected to show.
    const std::vector<TestFrame> frames = {
        {4, 4, 0, 0, 1, 0, 2, 1, halfRed},
        {2, 2, 1, 1, 0, 100, 0, 1, solid(2, 2, Green)},
        {2, 2, 2, 2, 70, 1, 2, 1, solid(2, 2, {0, 0, 255, 128})},
        {1, 1, 0, 0, 3, 100, 1, 0, solid(1, 1, White)},
        {1, 1, 3, 0, 1, 10, 0, 0, solid(1, 1, Red)},
    };
    ApngImage img;
    ASSERT_EQ(readBytes(buildApng(4, 4, frames, 3), img), 0);
    ASSERT_EQ(img.framesRead, 5u);
    EXPECT_EQ(img.frameCount, 5u);
    EXPECT_EQ(img.playCount, 3u);
    EXPECT_EQ(img.firstFrameHidden, 0);
    EXPECT_EQ(img.shownFrames(), 5u);
    EXPECT_EQ(img.firstShownFrame(), 0u);
    // Delays in milliseconds. 1/0 reads as 1/100, since a zero denominator counts as 100, and
    // gives 10; 0/100 gives 0; 70/1 would be 70000 and is held at the 16-bit maximum of 65535;
    // 3/100 gives 30 and 1/10 gives 100.
    EXPECT_EQ(img.delays, (std::vector<uint16_t>{10, 0, 65535, 30, 100}));

    // Frame 0: copied as is, alpha 128 kept (source, not over a black canvas).
    EXPECT_EQ(pixelAt(img, 0, 0, 0), (std::array<uint8_t, 4>{255, 0, 0, 128}));
    // Frame 1: the background came back, the green square drawn over it.
    EXPECT_EQ(pixelAt(img, 1, 0, 0), Clear);
    // The region starts at (1, 1) and is 2 x 2, so (1, 1) and (2, 2) are its corners and (3, 3)
    // lies just outside it.
    EXPECT_EQ(pixelAt(img, 1, 1, 1), Green);
    EXPECT_EQ(pixelAt(img, 1, 2, 2), Green);
    EXPECT_EQ(pixelAt(img, 1, 3, 3), Clear);
    // Frame 2: half-transparent blue over green and over the empty canvas.
    EXPECT_EQ(pixelAt(img, 2, 1, 1), Green);
    // Over opaque green, blue with alpha 128 leaves 255 * 127 / 255 = 127 of the green and adds
    // 128 of blue.
    EXPECT_EQ(pixelAt(img, 2, 2, 2), (std::array<uint8_t, 4>{0, 127, 128, 255}));
    // Over an empty canvas the colour is scaled by its alpha too, so blue drops from 255 to 128
    // instead of staying full with alpha 128.
    EXPECT_EQ(pixelAt(img, 2, 3, 3), (std::array<uint8_t, 4>{0, 0, 128, 128}));
    // Frame 3: "previous" took the blue away again.
    EXPECT_EQ(pixelAt(img, 3, 0, 0), White);
    // Green is back where blue had been mixed in, so the canvas saved before frame 2 was restored
    // and the region was not simply cleared.
    EXPECT_EQ(pixelAt(img, 3, 2, 2), Green);
    EXPECT_EQ(pixelAt(img, 3, 3, 3), Clear);
    // Frame 4: frame 3's "background" cleared its own region only.
    EXPECT_EQ(pixelAt(img, 4, 0, 0), Clear);
    EXPECT_EQ(pixelAt(img, 4, 3, 0), Red);
    // Frame 1's square is still there because its dispose op keeps the canvas, and no later
    // disposal wiped more than its own region.
    EXPECT_EQ(pixelAt(img, 4, 1, 1), Green);
}

TEST(ApngDecode, HiddenFirstFrameIsReadButNotShown)
{
    const Bytes hidden = solid(2, 2, White);
    const std::vector<TestFrame> frames = {
        {2, 2, 0, 0, 5, 100, 0, 1, solid(2, 2, {255, 0, 0, 0})},
        {1, 1, 1, 1, 6, 100, 0, 0, solid(1, 1, Green)},
        {2, 1, 0, 1, 7, 100, 0, 1, solid(2, 1, Red)},
    };
    ApngImage img;
    ASSERT_EQ(readBytes(buildApng(2, 2, frames, 0, &hidden), img), 0);
    EXPECT_EQ(img.firstFrameHidden, 1);
    // The count announced by acTL leaves out the hidden image, while framesRead includes it: 3
    // against 4. The shown frames therefore start at index 1.
    EXPECT_EQ(img.frameCount, 3u);
    EXPECT_EQ(img.framesRead, 4u);
    EXPECT_EQ(img.shownFrames(), 3u);
    EXPECT_EQ(img.firstShownFrame(), 1u);
    // Delays exist for the animation frames alone, so delay i belongs to decoded frame i + 1 in
    // this file.
    EXPECT_EQ(img.delays, (std::vector<uint16_t>{50, 60, 70}));
    EXPECT_EQ(pixelAt(img, 0, 0, 0), White);
    // The first animation frame is drawn as source over the default image's canvas.
    EXPECT_EQ(pixelAt(img, 1, 0, 0), (std::array<uint8_t, 4>{255, 0, 0, 0}));
    EXPECT_EQ(pixelAt(img, 2, 1, 1), Green);
    // The last frame is a 2 x 1 strip at y = 1, so both pixels of the lower row turn red,
    // including the one that was green.
    EXPECT_EQ(pixelAt(img, 3, 0, 1), Red);
    EXPECT_EQ(pixelAt(img, 3, 1, 1), Red);
}

TEST(ApngDecode, OverBlendingFollowsTheCodecFormula)
{
    // Half-transparent white onto transparent black: colour and alpha both 128.
    Bytes canvas(4, 0);
    const Bytes half{255, 255, 255, 128};
    // The last argument is the blend op: 1 draws over, 0 copies. On an empty canvas the colour
    // becomes 255 * 128 / 255 = 128.
    blendApngFrame(canvas.data(), 1, half.data(), 1, 1, 0, 0, 1);
    EXPECT_EQ(canvas, (Bytes{128, 128, 128, 128}));

    Bytes canvas2(4, 0);
    const Bytes opaque{10, 20, 30, 255};
    blendApngFrame(canvas2.data(), 1, opaque.data(), 1, 1, 0, 0, 1);
    EXPECT_EQ(canvas2, opaque);

    Bytes canvas3{9, 9, 9, 9};
    const Bytes invisible{1, 2, 3, 0};
    // A source pixel with alpha 0 leaves the canvas alone when drawn over it, but the copy further
    // down replaces all four bytes, alpha included.
    blendApngFrame(canvas3.data(), 1, invisible.data(), 1, 1, 0, 0, 1);
    EXPECT_EQ(canvas3, (Bytes{9, 9, 9, 9}));
    blendApngFrame(canvas3.data(), 1, invisible.data(), 1, 1, 0, 0, 0);
    EXPECT_EQ(canvas3, invisible);
}

TEST(ApngDecode, MalformedAnimationsAreRejected)
{
    const std::vector<TestFrame> two = {
        {2, 2, 0, 0, 1, 10, 0, 0, solid(2, 2, Red)},
        {1, 1, 1, 1, 1, 10, 0, 0, solid(1, 1, Green)},
    };
    const Bytes good = buildApng(2, 2, two, 0);
    // The unchanged file must decode, or the rejections below would prove nothing about the
    // damage.
    ASSERT_EQ(decodeError(good), "no error");

    // A region one pixel wider than the canvas (offset 1 + width 2 > 2).
    auto outside = two;
    outside[1] = {2, 1, 1, 0, 1, 10, 0, 0, solid(2, 1, Green)};
    // The default image's frame control must cover the canvas.
    auto smallFirst = two;
    // Only the frame control becomes wrong: buildApng encodes the default image at the full canvas
    // size whatever this width says.
    smallFirst[0].width = 1;
    // A zero-sized region.
    Bytes zero = good;
    // Field 4 of the second fcTL is its width. It is patched afterwards because a frame of width
    // zero could not be encoded in the first place.
    patchFrameControl(zero, 1, 4, 0);

    Bytes badFdatCrc = good;
    // 8 bytes of length and type and 4 of sequence number come first, so +12 is the first byte of
    // compressed data. The CRC is left stale on purpose.
    badFdatCrc[offsetOf(good, "fdAT") + 12] ^= 0x01;
    Bytes badFctlCrc = good;
    // +12 falls in the width field. The expected reason is the CRC and not the dimensions, so the
    // checksum has to be tested before the values are used.
    badFctlCrc[offsetOf(good, "fcTL", 1) + 12] ^= 0x01;

    // Sequence numbers out of order.
    Bytes badSequence = good;
    // The numbers run 0 for the first fcTL, 1 for the second and 2 for the fdAT, so 7 breaks the
    // sequence while the CRC stays valid.
    patchFrameControl(badSequence, 1, 0, 7);

    // The file ends in the middle of the second frame's data.
    const Bytes truncated(good.begin(), good.begin() + long(offsetOf(good, "fdAT") + 10));

    EXPECT_EQ(decodeError(buildApng(2, 2, outside, 0)), "invalid frame dimensions");
    EXPECT_EQ(decodeError(buildApng(2, 2, smallFirst, 0)), "invalid frame dimensions");
    EXPECT_EQ(decodeError(zero), "invalid frame dimensions");
    EXPECT_EQ(decodeError(badFdatCrc), "CRC error in fdAT");
    EXPECT_EQ(decodeError(badFctlCrc), "CRC error in fcTL");
    EXPECT_EQ(decodeError(badSequence), "out-of-order sequence number");
    EXPECT_EQ(decodeError(truncated), "truncated chunk");
    // acTL promises more frames than the file holds.
    EXPECT_EQ(decodeError(buildApng(2, 2, two, 0, nullptr, 3)), "missing frame data");
    // Frames times canvas over the pixel cap, refused before anything is allocated.
    EXPECT_EQ(decodeError(buildApng(2, 2, two, 0, nullptr, 4194305)), "image too large");
}

TEST(ApngDecode, AcTLWithZeroFramesReadsAsPlainPng)
{
    Bytes png = buildApng(2, 2, {{2, 2, 0, 0, 1, 10, 0, 0, solid(2, 2, Red)}}, 0);
    // acTL has 8 data bytes, the frame count and then the play count. Clearing the first four
    // makes the count 0; the CRC then covers 4 + 8 = 12 bytes and sits at 8 + 8 = 16.
    const size_t actl = offsetOf(png, "acTL");
    std::fill(png.begin() + long(actl) + 8, png.begin() + long(actl) + 12, 0);
    const uLong crc = crc32(0L, png.data() + actl + 4, 12);
    for (int i = 0; i < 4; ++i)
        png[actl + 16 + i] = uint8_t(crc >> (24 - 8 * i));

    ApngImage img;
    ASSERT_EQ(readBytes(png, img), 0);
    EXPECT_EQ(img.frameCount, 1u);
    // The file still contains an fcTL with a delay of 100 ms, which must be ignored once the
    // animation is switched off.
    EXPECT_TRUE(img.delays.empty());
    EXPECT_EQ(pixelAt(img, 0, 1, 1), Red);
}

TEST(ApngDecode, ImagesCarryTheShownFramesAndTheirDurations)
{
    const Bytes hidden = solid(2, 2, White);
    const std::vector<TestFrame> frames = {
        {2, 2, 0, 0, 5, 100, 0, 0, solid(2, 2, Red)},
        {1, 1, 0, 0, 6, 100, 0, 0, solid(1, 1, Green)},
        {1, 1, 1, 1, 7, 100, 0, 0, solid(1, 1, Clear)},
    };
    const Bytes apng = buildApng(2, 2, frames, 0, &hidden);
    auto image = Image::loadFromMemory(apng.data(), apng.size());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->getSize(), Size(2, 2));
    // The hidden default image is not shown: the image starts with the red frame.
    EXPECT_EQ(image->getPixels(), solid(2, 2, Red));
    // Four images were decoded, but the hidden one is left out, so frame 0 carries the first
    // animation delay of 50 ms.
    ASSERT_EQ(image->getFrames().size(), 3u);
    EXPECT_EQ(image->getFrames()[0].duration, 50);
    EXPECT_EQ(image->getFrames()[2].duration, 70);
    EXPECT_EQ(image->getFrames()[0].image->getPixels(), solid(2, 2, Red));
    // A frame's image is the whole composed canvas and not its 1 x 1 region: one green pixel
    // followed by three red ones from the frame before.
    EXPECT_EQ(image->getFrames()[1].image->getPixels(), (Bytes{0, 255, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255}));
    EXPECT_EQ(image->getLoopCount(), 0);

    // One shown frame: a still image without a frame list.
    const Bytes single = buildApng(2, 2, {{2, 2, 0, 0, 1, 1, 0, 0, solid(2, 2, Green)}}, 0, &hidden);
    auto still = Image::loadFromMemory(single.data(), single.size());
    ASSERT_TRUE(still);
    EXPECT_EQ(still->getPixels(), solid(2, 2, Green));
    EXPECT_TRUE(still->getFrames().empty());
}

TEST(ApngDecode, DamagedFilesFailOrDecodeConsistently)
{
    // Random damage inside chunks, with the CRC fixed up so that it reaches the
    // demuxer and libpng rather than stopping at the checksum.
    const std::vector<TestFrame> frames = {
        {4, 4, 0, 0, 1, 10, 0, 0, solid(4, 4, Red)},
        {2, 2, 1, 1, 1, 10, 1, 1, solid(2, 2, {0, 255, 0, 128})},
        {3, 1, 1, 2, 1, 10, 2, 0, solid(3, 1, White)},
    };
    const Bytes good = buildApng(4, 4, frames, 0);
    const auto chunks = chunksOf(good);
    // With a fixed seed the same damage is made on each run, so a failing round can be repeated.
    std::mt19937 rng(99);
    for (int round = 0; round < 4000; ++round) {
        Bytes bytes = good;
        const auto& chunk = chunks[rng() % chunks.size()];
        // Damage never falls on the CRC itself, as it is recomputed below anyway.
        const size_t span = chunk.data.size() + 8; // length, type and data
        for (int n = 1 + int(rng() % 3); n > 0; --n)
            bytes[chunk.offset + rng() % span] = uint8_t(rng());
        // The length is read again because the damage may have hit it. If it changed, the chunk
        // would end elsewhere and there is no sure place for a new CRC, so the file stays as it
        // is.
        const uint32_t length = (uint32_t(bytes[chunk.offset]) << 24) | (bytes[chunk.offset + 1] << 16) |
                                (bytes[chunk.offset + 2] << 8) | bytes[chunk.offset + 3];
        if (length == chunk.data.size()) {
            const uLong crc = crc32(0L, bytes.data() + chunk.offset + 4, uInt(length + 4));
            for (int i = 0; i < 4; ++i)
                bytes[chunk.offset + 8 + length + i] = uint8_t(crc >> (24 - 8 * i));
        }
        // About a quarter of the rounds also cut the file at a random point, possibly down to
        // nothing.
        if (rng() % 4 == 0)
            bytes.resize(rng() % bytes.size());

        ApngImage img;
        // Either outcome is accepted, as some damage is harmless. What must hold is that a success
        // has matching sizes within the pixel limit and that a failure leaves no pixels.
        if (readBytes(bytes, img) == 0) {
            ASSERT_EQ(img.pixels.size(), img.canvasBytes() * img.framesRead);
            ASSERT_LE(uint64_t(img.width) * img.height * img.framesRead, MaxPngPixels);
            // Each shown frame of an animation needs its own delay entry, while an image without
            // delays may show just one frame.
            ASSERT_LE(img.shownFrames(), img.delays.empty() ? 1u : img.delays.size());
        } else {
            ASSERT_TRUE(img.pixels.empty());
        }
        // The same bytes go through Image as well, where each frame must have the size of the
        // image that holds it.
        if (auto image = Image::loadFromMemory(bytes.data(), bytes.size())) {
            ASSERT_EQ(image->getPixels().size(), size_t(image->getWidth()) * image->getHeight() * 4);
            for (const auto& f : image->getFrames())
                ASSERT_EQ(f.image->getSize(), image->getSize());
        }
    }
}

// ---- writing ------------------------------------------------------------------------

TEST(PngEncode, RoundTripKeepsEveryByte)
{
    std::mt19937 rng(42);
    // 13 x 5 pixels of noise, 260 bytes with random alpha, so a writer that altered colours under
    // low alpha or mixed up rows would be noticed.
    Bytes rgba(13 * 5 * 4);
    for (auto& b : rgba)
        b = uint8_t(rng());
    std::ostringstream out;
    writePng(out, 13, 5, rgba.data());
    const std::string s = out.str();

    ApngImage img;
    decodeApng(reinterpret_cast<const uint8_t*>(s.data()), s.size(), img);
    EXPECT_EQ(img.width, 13u);
    EXPECT_EQ(img.height, 5u);
    EXPECT_EQ(img.pixels, rgba);
    // 8-bit RGBA, not interlaced.
    EXPECT_EQ(uint8_t(s[24]), 8);
    // The signature and the IHDR's length and type take 16 bytes, width and height 8 more, so the
    // bit depth is at 24, the colour type at 25 (6 is RGBA) and the interlace flag at 28.
    EXPECT_EQ(uint8_t(s[25]), 6);
    EXPECT_EQ(uint8_t(s[28]), 0);
}

TEST(PngEncode, FailuresCarryTheReason)
{
    // 40 bytes are more than the 16 that the 2 x 2 image below needs, so that case can fail only
    // because of the stream.
    const Bytes pixels(40, 0);
    std::ostringstream out;
    try {
        writePng(out, 0, 10, pixels.data());
        // Reached only if writePng returns normally; without it a missing exception would let the
        // test pass.
        FAIL() << "no exception";
    } catch (const stdext::exception& e) {
        EXPECT_STREQ(e.what(), "failed to save PNG: invalid image");
    }

    std::ostringstream broken;
    // With badbit set the stream accepts no output, so the error arises while libpng is writing
    // and must still arrive as an exception with a reason.
    broken.setstate(std::ios::badbit);
    try {
        writePng(broken, 2, 2, pixels.data());
        FAIL() << "no exception";
    } catch (const stdext::exception& e) {
        EXPECT_STREQ(e.what(), "failed to save PNG: png writer failure");
    }
}
