// PNG decoding of a 2048 x 2048 RGBA sprite sheet: the client's codec (and the whole
// Image path) against plain libpng decoding the same bytes into an RGBA buffer.
#include <benchmark/benchmark.h>

#include <cmath>
#include <csetjmp>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <png.h>

#include "graphics/apngloader.h"
#include "graphics/image.h"

namespace {

// The sheet is 64 x 64 sprites (2048 / 32), 4,096 discs in all.
constexpr uint32_t SheetSide = 2048;
constexpr uint32_t SpriteSide = 32;

// Sprites on a transparent background: shaded discs with a little noise, like the
// item and creature sheets the client loads at start-up.
const std::vector<uint8_t>& spriteSheetPng()
{
    // Drawn and encoded once, on the first call, then shared by the three benchmarks. They ask for
    // it before their loops, so this work stays out of the timing. The fixed seed gives the same
    // sheet on every run.
    static const std::vector<uint8_t> png = [] {
        std::vector<uint8_t> rgba(size_t(SheetSide) * SheetSide * 4, 0);
        std::mt19937 rng(1234);
        for (uint32_t sy = 0; sy < SheetSide / SpriteSide; ++sy) {
            for (uint32_t sx = 0; sx < SheetSide / SpriteSide; ++sx) {
                // Braced initialisers are evaluated left to right, so the three draws reach the
                // channels in a fixed order.
                const uint8_t base[3] = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
                // The radius is a whole number from 6 to 15. Around the centre at 15.5 even the
                // largest disc ends at 0.5 and 30.5, so it stays inside its own 32-pixel cell.
                const float radius = 6.0f + float(rng() % 10);
                for (uint32_t y = 0; y < SpriteSide; ++y) {
                    for (uint32_t x = 0; x < SpriteSide; ++x) {
                        const float dx = float(x) - 15.5f;
                        const float dy = float(y) - 15.5f;
                        const float d = std::sqrt(dx * dx + dy * dy);
                        if (d > radius)
                            continue;
                        // Byte offset of the pixel in the whole sheet. For sy 1, sx 2, y 3 and x 4
                        // the row is 35 and the column 68, giving (35 * 2048 + 68) * 4 = 286,992.
                        uint8_t* p = rgba.data() + ((size_t(sy) * SpriteSide + y) * SheetSide + sx * SpriteSide + x) * 4;
                        // Brightness falls from nearly 1 in the middle to 0.5 at the rim, where d
                        // equals radius.
                        const float shade = 1.0f - 0.5f * d / radius;
                        // The XOR touches only the two lowest bits, so the noise moves a channel
                        // by at most 3 and cannot wrap it.
                        for (int c = 0; c < 3; ++c)
                            p[c] = uint8_t(float(base[c]) * shade) ^ uint8_t(rng() & 3);
                        // The outermost pixel of the disc is half transparent: with radius 10,
                        // distances above 9 get 128. Pixels outside keep the zeroes the buffer was
                        // filled with.
                        p[3] = d > radius - 1.0f ? 128 : 255;
                    }
                }
            }
        }
        std::ostringstream out;
        writePng(out, SheetSide, SheetSide, rgba.data());
        const std::string s = out.str();
        return std::vector<uint8_t>(s.begin(), s.end());
    }();
    return png;
}

// A read cursor over bytes it does not own. position never passes size, which the bounds check in
// readFromMemory relies on.
struct MemoryReader
{
    const uint8_t* data;
    size_t size;
    size_t position;
};

void readFromMemory(png_structp png, png_bytep out, size_t length)
{
    auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
    // Subtracting from size avoids the overflow that position + length could have. png_error does
    // not return: it jumps back to the setjmp in readWithLibpng, so the copy is not reached.
    if (length > reader->size - reader->position)
        png_error(png, "read past end");
    std::memcpy(out, reader->data + reader->position, length);
    reader->position += length;
}

// The vectors belong to the caller, so a jump out of libpng back into this function skips no
// destructor of theirs, and they are freed on success and failure alike.
bool readWithLibpng(png_structp png, png_infop info, std::vector<uint8_t>* out, std::vector<png_bytep>* rows)
{
    // Returns zero when first called, and a second time with a non-zero value when libpng reports
    // an error further down.
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_info(png, info);
    // No conversion is requested, so the rows of width * 4 bytes below rely on the file holding
    // 8-bit RGBA.
    png_read_update_info(png, info);
    const uint32_t width = png_get_image_width(png, info);
    const uint32_t height = png_get_image_height(png, info);
    out->resize(size_t(width) * height * 4);
    rows->resize(height);
    // The row pointers are taken after the resize, since growing the vector may move its storage.
    for (uint32_t i = 0; i < height; ++i)
        (*rows)[i] = out->data() + size_t(i) * width * 4;
    png_read_image(png, rows->data());
    png_read_end(png, nullptr);
    return true;
}

void BM_DecodeSheetPlainLibpng(benchmark::State& state)
{
    const auto& png = spriteSheetPng();
    for (auto _ : state) {
        // libpng keeps the address of this reader, so it must outlive the decode. A new one per
        // iteration starts again at position 0.
        MemoryReader reader{png.data(), png.size(), 0};
        png_structp p = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(p);
        png_set_read_fn(p, &reader, readFromMemory);
        // Created inside the loop, so allocating the output counts towards the decode.
        std::vector<uint8_t> pixels;
        std::vector<png_bytep> rows;
        if (!readWithLibpng(p, info, &pixels, &rows))
            state.SkipWithError("libpng failed");
        // Runs after success and failure alike, so neither path leaks the libpng structures.
        png_destroy_read_struct(&p, &info, nullptr);
        benchmark::DoNotOptimize(pixels.data());
    }
    // Throughput counts decoded bytes, 2048 * 2048 * 4 = 16,777,216 per iteration, not the
    // compressed size. The other two benchmarks count the same way, so their rates compare
    // directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * SheetSide * SheetSide * 4);
}
BENCHMARK(BM_DecodeSheetPlainLibpng)->Unit(benchmark::kMillisecond);

void BM_DecodeSheetCodec(benchmark::State& state)
{
    const auto& png = spriteSheetPng();
    for (auto _ : state) {
        ApngImage image;
        decodeApng(png.data(), png.size(), image);
        benchmark::DoNotOptimize(image.pixels.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * SheetSide * SheetSide * 4);
}
BENCHMARK(BM_DecodeSheetCodec)->Unit(benchmark::kMillisecond);

void BM_DecodeSheetImage(benchmark::State& state)
{
    const auto& png = spriteSheetPng();
    for (auto _ : state) {
        ImagePtr image = Image::loadFromMemory(png.data(), png.size());
        if (!image)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(image.get());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * SheetSide * SheetSide * 4);
}
BENCHMARK(BM_DecodeSheetImage)->Unit(benchmark::kMillisecond);

} // namespace
