// Game data loading: a 40,000-type thing-type file against reading its bytes alone;
// sprite-file decoding against a hand-written loop expanding the same runs; CWM
// sprite decoding against plain libpng on the same bytes.
#include <benchmark/benchmark.h>

#include <csetjmp>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <png.h>
#include <unistd.h>

#include "core/filestream.h"
#include "core/resourcemanager.h"
#include "game/session/game.h"
#include "game/session/gameconfig.h"
#include "game/things/spritemanager.h"
#include "game/things/thingtypemanager.h"

namespace {

// Builds its input in memory from fixed patterns, then times each loader beside a simpler loop
// over the same bytes. Writer lays out little-endian fields for the type file, the sprite file and
// the CWM index. thingTypeFile() and files() each build their data on the first call and keep it
// for later ones. files() also writes the sprite archives to a temporary folder and mounts it, so
// it has to be called before loadSpr(). The hand-written baselines read the SpriteFiles members
// directly and do not use g_sprites.
struct Writer
{
    std::string bytes;
    // The cast keeps the low eight bits, which lets u16() and the random pixel bytes pass wider
    // values.
    void u8(uint32_t v) { bytes.push_back(static_cast<char>(v)); }
    void u16(uint32_t v)
    {
        u8(v);
        u8(v >> 8);
    }
    // Low half first: 0xDA7A is stored as 7A DA 00 00.
    void u32(uint32_t v)
    {
        u16(v);
        u16(v >> 16);
    }
};

constexpr int ThingTypes = 40000;

// Items with a few attributes and one frame group of 2 x 2 tiles and 4 phases.
const std::string& thingTypeFile()
{
    static const std::string file = [] {
        Writer w;
        w.u32(0xDA7A);
        // Holds the last item id, not a count: ids start at 100, so 40,000 types end at 40099.
        w.u16(100 + ThingTypes - 1);
        w.u16(0);
        w.u16(0);
        w.u16(0);
        for (int i = 0; i < ThingTypes; ++i) {
            w.u8(0); // ground
            w.u16(150);
            w.u8(21); // light
            w.u16(3);
            w.u16(215);
            w.u8(5); // stackable
            // Ends the attribute list; the frame group's sizes follow.
            w.u8(255);
            w.u8(2);
            w.u8(2);
            w.u8(64);
            for (int f = 0; f < 4; ++f)
                w.u8(1);
            w.u8(4);
            // 2 x 2 tiles times 4 phases need 16 sprite ids. u16() keeps the low 16 bits, so ids
            // start again after 65535: the last one of i = 4095, 65536, is written as 0.
            for (int s = 0; s < 16; ++s)
                w.u16(static_cast<uint32_t>(i * 16 + s + 1));
        }
        return w.bytes;
    }();
    return file;
}

void BM_LoadDat(benchmark::State& state)
{
    g_gameConfig.setLastSupportedVersion(1100);
    g_game.setClientVersion(860);
    g_things.init();
    const std::string& file = thingTypeFile();
    for (auto _ : state) {
        // Reading uses the stream up, so each pass starts with a new one over the same bytes.
        FileStream stream("/bench.dat", file);
        benchmark::DoNotOptimize(g_things.loadDatFromStream("/bench.dat", stream));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
    g_things.terminate();
}
BENCHMARK(BM_LoadDat)->Unit(benchmark::kMillisecond);

// The floor: the same bytes, read field by field without building anything.
void BM_ReadDatBytesOnly(benchmark::State& state)
{
    const std::string& file = thingTypeFile();
    for (auto _ : state) {
        FileStream stream("/bench.dat", file);
        // Gives the reads a result that is used, so the loop cannot be removed.
        uint64_t sum = 0;
        for (size_t i = 0; i < file.size(); ++i)
            sum += stream.getU8();
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}
BENCHMARK(BM_ReadDatBytesOnly)->Unit(benchmark::kMillisecond);

// ---- sprite files ----

constexpr int Sprites = 512;
constexpr int SpriteSide = 32;

// Owns the temporary folder: the constructor creates and fills it, the destructor deletes it. The
// single instance in files() is static, so the folder lasts until the program exits.
struct SpriteFiles
{
    std::filesystem::path dir;
    std::string spr;
    // Offsets into spr in sprite order, starting with id 1; BM_SprHandLoop uses them in place of
    // the file's own table.
    std::vector<uint32_t> addresses;
    std::vector<std::string> pngs;
    std::string cwm;

    SpriteFiles()
    {
        // The process id keeps the folders of runs at the same time apart.
        dir = std::filesystem::temp_directory_path() / ("velmora-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        std::mt19937 random(99);
        // Sprite file: RGB runs, half of each row coloured.
        Writer w;
        w.u32(1);
        w.u16(Sprites);
        // The table starts at byte 6, after the 4-byte and 2-byte fields. Its 512 * 4 bytes are
        // reserved now and filled in as each address becomes known, so the first sprite lies at 6
        // + 2048 = 2054.
        const size_t table = w.bytes.size();
        w.bytes.resize(table + Sprites * 4);
        for (int s = 0; s < Sprites; ++s) {
            const auto address = static_cast<uint32_t>(w.bytes.size());
            std::memcpy(&w.bytes[table + static_cast<size_t>(s) * 4], &address, 4);
            addresses.push_back(address);
            Writer runs;
            for (int row = 0; row < SpriteSide; ++row) {
                // A row is 8 clear, 16 coloured, 8 clear and 0 coloured pixels, 32 in all. It
                // takes 4 + 48 + 4 = 56 bytes, so the runs of a sprite come to 32 * 56 = 1792.
                runs.u16(8);
                runs.u16(16);
                for (int p = 0; p < 16 * 3; ++p)
                    runs.u8(random());
                runs.u16(8);
                runs.u16(0);
            }
            // Three bytes stand before the length field; BM_SprHandLoop skips them with its + 3.
            w.u8(255);
            w.u8(0);
            w.u8(255);
            w.u16(static_cast<uint32_t>(runs.bytes.size()));
            w.bytes += runs.bytes;
        }
        spr = w.bytes;
        std::ofstream(dir / "bench.spr", std::ios::binary) << spr;

        // CWM archive of 64 x 64 PNG images.
        for (int s = 0; s < 64; ++s) {
            std::vector<uint8_t> rgba(64 * 64 * 4);
            // (i / 4) % 64 is the column: the left 32 are zero in all four channels, the right 32
            // get values from 100 to 103.
            for (size_t i = 0; i < rgba.size(); ++i)
                rgba[i] = static_cast<uint8_t>((i / 4) % 64 < 32 ? 0 : random() % 4 + 100);
            pngs.push_back(encodePng(rgba));
        }
        Writer c;
        c.u8(1);
        c.u16(64);
        c.u32(64);
        // Counts from the start of the first PNG, not of the file: image 1 has offset 0, image 2
        // the size of image 1. The image data must therefore be appended in the order of the
        // index.
        uint32_t offset = 0;
        for (int s = 0; s < 64; ++s) {
            c.u32(offset);
            c.u32(static_cast<uint32_t>(pngs[s].size()));
            const std::string name = std::to_string(s + 1) + ".png";
            c.u16(static_cast<uint32_t>(name.size()));
            c.bytes += name;
            offset += static_cast<uint32_t>(pngs[s].size());
        }
        for (const auto& png : pngs)
            c.bytes += png;
        cwm = c.bytes;
        std::ofstream(dir / "bench.cwm", std::ios::binary) << cwm;

        g_resources.init(nullptr);
        g_resources.addSearchPath(dir.generic_string());
    }
    ~SpriteFiles() { std::filesystem::remove_all(dir); }

    static std::string encodePng(const std::vector<uint8_t>& rgba)
    {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        image.width = 64;
        image.height = 64;
        image.format = PNG_FORMAT_RGBA;
        // The first write has no buffer and only reports the size needed; the second fills the
        // buffer, and the resize trims it to the bytes really written.
        png_alloc_size_t size = 0;
        png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr);
        std::string out(size, '\0');
        png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr);
        out.resize(size);
        return out;
    }
};

SpriteFiles& files()
{
    static SpriteFiles f;
    return f;
}

void BM_SprDecode(benchmark::State& state)
{
    // Called for its side effect: the folder must exist and be mounted before the sprite file is
    // loaded.
    files();
    // Starts from default settings, so that the sprite size of 64 read in BM_CwmDecode cannot
    // carry over.
    g_gameConfig = GameConfig();
    g_sprites.loadSpr("/bench.spr");
    for (auto _ : state) {
        for (uint32_t id = 1; id <= Sprites; ++id)
            benchmark::DoNotOptimize(g_sprites.readSpriteImage(id));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * Sprites);
    g_sprites.unload();
}
BENCHMARK(BM_SprDecode)->Unit(benchmark::kMicrosecond);

// The same runs expanded straight from the file bytes into a zeroed buffer.
void BM_SprHandLoop(benchmark::State& state)
{
    const SpriteFiles& f = files();
    const auto* data = reinterpret_cast<const uint8_t*>(f.spr.data());
    for (auto _ : state) {
        for (uint32_t address : f.addresses) {
            // Zeroed on creation, so a clear run only has to move p forward.
            std::vector<uint8_t> pixels(SpriteSide * SpriteSide * 4);
            const uint8_t* at = data + address + 3;
            // Low byte first: 1792 is stored as 0, 7 and read back as 0 | 7 << 8.
            const size_t length = at[0] | (at[1] << 8);
            at += 2;
            size_t m = 0;
            size_t p = 0;
            // A run header takes four bytes. Over one row m goes 0, 52, 56 and p goes 0, 96, 128,
            // which is 32 pixels of 4 bytes; after 32 rows m equals length and the loop ends.
            while (m + 4 <= length) {
                const size_t transparent = at[m] | (at[m + 1] << 8);
                const size_t colored = at[m + 2] | (at[m + 3] << 8);
                p += transparent * 4;
                const uint8_t* src = at + m + 4;
                for (size_t i = 0; i < colored; ++i, src += 3, p += 4) {
                    pixels[p] = src[0];
                    pixels[p + 1] = src[1];
                    pixels[p + 2] = src[2];
                    pixels[p + 3] = 255;
                }
                m += 4 + colored * 3;
            }
            benchmark::DoNotOptimize(pixels.data());
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * Sprites);
}
BENCHMARK(BM_SprHandLoop)->Unit(benchmark::kMicrosecond);

void BM_CwmDecode(benchmark::State& state)
{
    files();
    g_gameConfig = GameConfig();
    std::filesystem::create_directories(files().dir / "data");
    // The temporary stream closes at the end of this statement, so the setting is on disk before
    // init() runs.
    std::ofstream(files().dir / "data" / "setup.qxml") << "game\n  sprite-size: 64\n";
    g_gameConfig.init();
    g_sprites.loadSpr("/bench.cwm");
    for (auto _ : state) {
        for (uint32_t id = 1; id <= 64; ++id)
            benchmark::DoNotOptimize(g_sprites.readSpriteImage(id));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 64);
    g_sprites.unload();
}
BENCHMARK(BM_CwmDecode)->Unit(benchmark::kMicrosecond);

// Plain libpng on the same bytes into an RGBA buffer.
void BM_CwmPlainLibpng(benchmark::State& state)
{
    const SpriteFiles& f = files();
    for (auto _ : state) {
        for (const auto& png : f.pngs) {
            png_image image{};
            image.version = PNG_IMAGE_VERSION;
            png_image_begin_read_from_memory(&image, png.data(), png.size());
            // Must come after the begin call, which stores the file's own format here, and before
            // PNG_IMAGE_SIZE, which depends on it: 64 * 64 * 4 = 16384 bytes.
            image.format = PNG_FORMAT_RGBA;
            std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
            png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr);
            benchmark::DoNotOptimize(pixels.data());
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 64);
}
BENCHMARK(BM_CwmPlainLibpng)->Unit(benchmark::kMicrosecond);

} // namespace
