// The satellite map: chunk names and their index, the ".bmp.lzma" decoding with its
// limits, and the chunk squares drawn into a recording pool.
#include <gtest/gtest.h>

#include <climits>

#include "chunkfiles.h"
#include "core/resourcemanager.h"
#include "game/map/satellitemap.h"
#include "graphics/coordsbuffer.h"
#include "graphics/drawpool.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/image.h"
#include "graphics/texture.h"
#include "support/logmarker.h"
#include "support/tempdir.h"

namespace {

using Key = SatelliteMap::ChunkKey;
using chunkfiles::BmpOptions;
using chunkfiles::Rgba;
using testsupport::LogMarker;

// A chunk whose pixel (x, y) is (x, y, x + y) in its low bytes, opaque.
std::string gradientBmp(BmpOptions options = {})
{
    // The channels wrap at 256, so in a wide chunk pixel 300 has red 44. Each channel follows x
    // and y in its own way, so swapped channels or a flipped row order show up.
    return chunkfiles::writeBmp(options, [](int x, int y) {
        return Rgba{uint8_t(x), uint8_t(y), uint8_t(x + y), 255};
    });
}

uint32_t pixelAt(const Image& image, int x, int y)
{
    // The bytes are joined by hand in the order red, green, blue, alpha, which gives the same
    // number on any machine and matches rgba below.
    const uint8_t* p = image.getPixelData() + (size_t(y) * image.getWidth() + x) * 4;
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// The parts are not masked, so they must lie between 0 and 255: rgba(1, 2, 3, 77) is 0x4D030201.
constexpr uint32_t rgba(int r, int g, int b, int a) { return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16 | uint32_t(a) << 24; }

TEST(SatelliteChunkNames, KeyKindAndRanges)
{
    const struct
    {
        const char* name;
        bool taken;
        // Level, x, y and floor. The accepted levels here are 16, 32 and 64, with floors 0 to 15.
        // A dash first separates, then may be a sign: "-32--5-+6-0" is level 32, x -5, y 6, floor
        // 0.
        Key key;
        bool satellite;
    } cases[] = {
        {"satellite-16-100-200-7-a.bmp.lzma", true, {16, 100, 200, 7}, true},
        {"minimap-64-0-0-15.bmp.lzma", true, {64, 0, 0, 15}, false},
        {"satellite-32--5-+6-0-.bmp.lzma", true, {32, -5, 6, 0}, true},
        {"satellite- 32-1-\t2-3-x.bmp.lzma", true, {32, 1, 2, 3}, true}, // blanks before a number
        {"x.bmp.lzma-satellite-16-1-2-3", false, {}, false},
        {"satellite-48-100-200-7-a.bmp.lzma", false, {}, false},
        {"satellite-16-100-200-16-a.bmp.lzma", false, {}, false},
        {"satellite-16-100-200--1-a.bmp.lzma", false, {}, false},
        {"other-16-1-2-7-a.bmp.lzma", false, {}, false},
        {"Satellite-16-1-2-7-a.bmp.lzma", false, {}, false},
        {"satellitesatellite-16-1-2-7.bmp.lzma", false, {}, false}, // kind longer than 15
        {"satellite-16-1-2-7-a.bmp", false, {}, false},
        {"satellite-16-1-2.bmp.lzma", false, {}, false},
        {"satellite-16-1-x-7.bmp.lzma", false, {}, false},
        // Numbers past 32 bits are refused, never overflowed.
        {"satellite-16-99999999999-2-7.bmp.lzma", false, {}, false},
        {"satellite-16-2147483648-2-7.bmp.lzma", false, {}, false},
        {"satellite-16-2147483647--2147483648-7.bmp.lzma", true, {16, INT_MAX, INT_MIN, 7}, true},
        {"satellite-4294967312-1-2-7.bmp.lzma", false, {}, false}, // 2^32 + 16
        {".bmp.lzm", false, {}, false},
    };
    for (const auto& c : cases) {
        const auto file = SatelliteMap::parseChunkName(c.name);
        // Refused names have no key to compare, so the fields are read just for the accepted ones.
        ASSERT_EQ(file.has_value(), c.taken) << c.name;
        if (file) {
            EXPECT_EQ(file->key, c.key) << c.name;
            EXPECT_EQ(file->satellite, c.satellite) << c.name;
        }
    }
}

TEST(SatelliteChunkNames, KeysHashByTheirFourNumbers)
{
    const Key::Hasher hash;
    uint64_t h = 16;
    // Repeats the mixing step for x, y and floor, starting from the level. The 64-bit type extends
    // the sign of -2 before it turns unsigned; with 32 bits the upper half would differ.
    for (const int64_t k : {1, -2, 7})
        h ^= uint64_t(k) + 0x9E3779B9ull + (h << 6) + (h >> 2);
    EXPECT_EQ(hash(Key{16, 1, -2, 7}), size_t(h));
    // With x and y swapped the hash has to change, so a plain sum of the four numbers would not
    // do.
    EXPECT_NE(hash(Key{16, 1, 2, 7}), hash(Key{16, 2, 1, 7}));
}

TEST(SatelliteBmp, PlainAndBitFieldPixelsInBothRowOrders)
{
    const struct
    {
        const char* what;
        // Width, height, bits per pixel, compression and masks. A negative height means that the
        // top row comes first. Rows of 5 pixels at 24 bits take 15 bytes and are padded to 16, so
        // a decoder that forgets the padding drifts from row to row.
        BmpOptions options;
    } cases[] = {
        {"24-bit bottom-up", {5, 3, 24, 0, {}}},
        {"24-bit top-down", {5, -3, 24, 0, {}}},
        {"32-bit bottom-up", {7, 2, 32, 0, {}}},
        {"32-bit bit fields, reordered masks", {3, -4, 32, 3, {0x000000FF, 0x0000FF00, 0x00FF0000}}},
        {"32-bit bit fields, masks in the top bytes", {3, 4, 32, 3, {0xFF000000, 0x00FF0000, 0x0000FF00}}},
    };
    for (const auto& c : cases) {
        const auto image = SatelliteMap::decodeBmp(gradientBmp(c.options));
        ASSERT_TRUE(image) << c.what;
        // The image has a positive height in both row orders; the sign just tells the order of the
        // rows.
        const int rows = c.options.height < 0 ? -c.options.height : c.options.height;
        ASSERT_EQ(image->getSize(), Size(c.options.width, rows)) << c.what;
        for (int y = 0; y < rows; ++y) {
            for (int x = 0; x < c.options.width; ++x)
                ASSERT_EQ(pixelAt(*image, x, y), rgba(x, y, x + y, 255)) << c.what << " at " << x << "," << y;
        }
    }

    // The fourth byte of a plain 32-bit pixel is its alpha: zeros give a transparent image.
    const auto clear = SatelliteMap::decodeBmp(
        chunkfiles::writeBmp({4, 4, 32, 0, {}}, [](int, int) { return Rgba{10, 20, 30, 0}; }));
    ASSERT_TRUE(clear);
    EXPECT_EQ(pixelAt(*clear, 3, 3), rgba(10, 20, 30, 0));
    // Bit fields leave the bits outside the three masks to alpha.
    const auto alpha = SatelliteMap::decodeBmp(chunkfiles::writeBmp(
        {2, 2, 32, 3, {0x00FF0000, 0x0000FF00, 0x000000FF}}, [](int, int) { return Rgba{1, 2, 3, 77}; }));
    // The masks cover the lower 24 bits, so the 77 in the top byte belongs to none of them and has
    // to arrive as alpha.
    ASSERT_TRUE(alpha);
    EXPECT_EQ(pixelAt(*alpha, 1, 1), rgba(1, 2, 3, 77));
}

TEST(SatelliteBmp, DamagedHeadersAreRefusedBeforeAnyPixelIsRead)
{
    const std::string good = gradientBmp({4, 4, 32, 0, {}});
    // Copies the good file and overwrites one header field, low byte first. The offsets used are
    // 10 for the start of the pixels, 18 width, 22 height, 28 bits per pixel and 30 compression.
    const auto patched = [&](size_t at, uint64_t value, int bytes) {
        std::string bmp = good;
        chunkfiles::putLE(bmp, at, value, bytes);
        return bmp;
    };
    const struct
    {
        const char* what;
        std::string data;
        // The headers take 14 + 40 = 54 bytes, and sides are allowed up to 4096. INT_MIN has no
        // positive counterpart in 32 bits, so it must be refused before its sign is turned. A
        // height of 4096 is allowed, but four rows of data cannot fill it.
        const char* message; // logged at warning level, or none
    } cases[] = {
        {"shorter than a header", good.substr(0, 53), nullptr},
        {"no BM", "XM" + good.substr(2), nullptr},
        {"width 0", patched(18, 0, 4), nullptr},
        {"width 4097", patched(18, 4097, 4), nullptr},
        {"negative width", patched(18, uint32_t(-4), 4), nullptr},
        {"height 4097", patched(22, 4097, 4), nullptr},
        {"height -4097", patched(22, uint32_t(-4097), 4), nullptr},
        {"height INT_MIN", patched(22, 0x80000000u, 4), nullptr},
        {"run-length compression", patched(30, 1, 4), "SatelliteMap: unsupported BMP compression 1"},
        {"16 bits per pixel", patched(28, 16, 2), nullptr},
        {"24-bit bit fields", gradientBmp({4, 4, 24, 3, {}}), "SatelliteMap: BI_BITFIELDS only supported for 32-bpp"},
        {"bit fields without masks", patched(30, 3, 4).substr(0, 60), nullptr},
        {"pixel offset past the end", patched(10, good.size(), 4), nullptr},
        {"pixel offset far past the end", patched(10, 0xFFFFFFFFu, 4), nullptr},
        {"one byte of pixels short", good.substr(0, good.size() - 1), nullptr},
        {"rows past the data", patched(22, 4096, 4), nullptr},
    };
    for (const auto& c : cases) {
        // Created anew for each case, so that warnings of an earlier case do not count here.
        LogMarker log;
        EXPECT_EQ(SatelliteMap::decodeBmp(c.data), nullptr) << c.what;
        if (c.message)
            EXPECT_TRUE(log.contains(c.message, Fw::LogWarning)) << c.what;
        else
            EXPECT_TRUE(log.lines(Fw::LogWarning).empty()) << c.what;
    }
}

TEST(SatelliteLzma, StreamsDecodeAndEveryLimitHolds)
{
    const std::string bmp = gradientBmp();
    EXPECT_EQ(SatelliteMap::decompressLzma(chunkfiles::chunkFile(bmp)), bmp);
    // The size field is not trusted: a wrong one changes nothing.
    std::string lying = chunkfiles::chunkFile(bmp);
    // 32 bytes stand before the LZMA header, which has one byte of properties, four of dictionary
    // size and eight of output size. The output size thus starts at 32 + 5.
    chunkfiles::putLE(lying, 32 + 5, 12, 8);
    EXPECT_EQ(SatelliteMap::decompressLzma(lying), bmp);

    LogMarker log;
    // 45 bytes are the 32 in front plus the 13 of the LZMA header, with nothing left for the
    // stream.
    EXPECT_EQ(SatelliteMap::decompressLzma(std::string(45, 'x')), "");
    EXPECT_TRUE(log.lines(Fw::LogWarning).empty()) << "too short to hold a stream: no message";

    // Cut short: the end marker is missing.
    const std::string whole = chunkfiles::chunkFile(bmp);
    EXPECT_EQ(SatelliteMap::decompressLzma(whole.substr(0, whole.size() - 100)), "");
    EXPECT_EQ(log.count("SatelliteMap: LZMA decompression error (", Fw::LogWarning), 1);

    // A dictionary of 1 GiB is beyond the decoder's 64 MiB memory limit.
    log.mark();
    std::string greedy = whole;
    // The dictionary size follows the properties byte, at 32 + 1. Nothing else in the file is
    // changed, so the refusal comes from this number alone.
    chunkfiles::putLE(greedy, 32 + 1, 1u << 30, 4);
    EXPECT_EQ(SatelliteMap::decompressLzma(greedy), "");
    EXPECT_TRUE(log.contains(fmt::format("SatelliteMap: LZMA decompression error ({})", int(LZMA_MEMLIMIT_ERROR)),
                             Fw::LogWarning));

    // Output is capped at 64 MiB + 2048 bytes; one byte more is refused.
    log.mark();
    // Equal bytes pack very well, so the files stay small although they unpack to the full limit.
    const std::string atCap(SatelliteMap::MaxDecompressedSize, '\0');
    EXPECT_EQ(SatelliteMap::decompressLzma(chunkfiles::chunkFile(atCap, 0)).size(), atCap.size());
    // No partial output is handed back: one byte past the limit gives an empty string and not the
    // first part.
    EXPECT_EQ(SatelliteMap::decompressLzma(chunkfiles::chunkFile(atCap + '\0', 0)), "");
    EXPECT_TRUE(log.contains("SatelliteMap: decompressed size exceeds limit, aborting 'chunk'", Fw::LogWarning));
}

// Chunk files are written to a temporary directory that is also a search path, so a file under
// "chunks" there is seen by the map as "/chunks/...".
class SatelliteFiles : public testsupport::VirtualFileSystemTest
{
protected:
    void SetUp() override
    {
        VirtualFileSystemTest::SetUp();
        ASSERT_TRUE(g_resources.addSearchPath(m_root.dir()));
    }
    void TearDown() override
    {
        // The drawing pools are global, and the derived fixture puts a recording pool in, which
        // must not remain for other tests.
        g_drawPools.terminate();
        VirtualFileSystemTest::TearDown();
    }

    void writeChunk(const std::string& name, const std::string& content)
    {
        testsupport::writeFile(m_root / ("chunks/" + name), content);
    }

    // New for each test, so its index starts out empty and no directory counts as listed.
    SatelliteMap map;
};

TEST_F(SatelliteFiles, IndexByKindLevelAndFloorWithOneScanPerDirectory)
{
    // The content does not matter, since indexing goes by file names. The last three names are
    // refused: a level of 48, a wrong ending and an unknown kind.
    for (const char* name : {"satellite-16-0-0-7-a.bmp.lzma", "satellite-32-0-0-7-a.bmp.lzma",
                             "satellite-64-1-1-9-a.bmp.lzma", "minimap-16-0-0-9-a.bmp.lzma",
                             "minimap-16-0-0-9-b.bmp.lzma", // the same key again: indexed once
                             "satellite-48-0-0-7-a.bmp.lzma", "notes.txt", "other-16-1-2-7-a.bmp.lzma"})
        writeChunk(name, "x");

    // Two chunks on floor 7, at levels 16 and 32. Those on floor 9 are outside the range asked for
    // and are not counted.
    EXPECT_EQ(map.loadFloors("/chunks", 0, 7), 2);
    // The list holds the five well-named files, both with the same minimap key among them and also
    // those on floor 9. The index is filled from it floor by floor.
    EXPECT_EQ(map.getChunkFiles().size(), 5u);
    EXPECT_EQ(map.getDirectory(), "/chunks");
    ASSERT_NE(map.findChunk({16, 0, 0, 7}, true), nullptr);
    EXPECT_EQ(map.findChunk({16, 0, 0, 7}, true)->path, "/chunks/satellite-16-0-0-7-a.bmp.lzma");
    EXPECT_FALSE(map.hasChunksForFloor(9));

    // The same directory is not listed again: a file added meanwhile stays unseen.
    writeChunk("satellite-16-5-5-12-a.bmp.lzma", "x");
    // Floor 9 now adds one satellite chunk and one minimap chunk, as the doubled key counts once.
    // Asking again below gives 0, because nothing new enters the index.
    EXPECT_EQ(map.loadFloors("/chunks", 8, 15), 2);
    EXPECT_EQ(map.loadFloors("/chunks", 0, 15), 0);
    EXPECT_FALSE(map.hasChunksForFloor(12));
    EXPECT_EQ(map.getChunkCount(true), 3u);
    EXPECT_EQ(map.getChunkCount(false), 1u);

    const struct
    {
        int floor;
        // The view looks from the given floor down to 7, so floor 5 sees the chunk on floor 7,
        // while floor 9 has chunks of its own but no view. Extreme floor numbers must give an
        // answer as well.
        bool floorChunks, view, minimap;
    } queries[] = {
        {7, true, true, false},   {5, false, true, false},   {0, false, true, false},
        {8, false, false, false}, {9, true, false, true},    {-1, false, true, false},
        {16, false, false, false}, {INT_MAX, false, false, false}, {INT_MIN, false, true, false},
    };
    for (const auto& q : queries) {
        EXPECT_EQ(map.hasChunksForFloor(q.floor), q.floorChunks) << q.floor;
        EXPECT_EQ(map.hasChunksForView(q.floor), q.view) << q.floor;
        EXPECT_EQ(map.hasMinimapChunksForFloor(q.floor), q.minimap) << q.floor;
    }

    // loadDirectory starts afresh and sees the new file; another directory empties
    // the index; clear forgets everything.
    EXPECT_EQ(map.loadDirectory("/chunks"), 5);
    EXPECT_TRUE(map.hasChunksForFloor(12));
    testsupport::writeFile(m_root / "other/satellite-16-0-0-3.bmp.lzma", "x");
    EXPECT_EQ(map.loadFloors("/other", 0, 15), 1);
    EXPECT_FALSE(map.hasChunksForFloor(7));
    EXPECT_FALSE(map.hasChunksForView(5)) << "floor 3 is not between 5 and 7";
    // Floor 3 lies between 2 and 7.
    EXPECT_TRUE(map.hasChunksForView(2));
    map.clear();
    EXPECT_EQ(map.getDirectory(), "");
    EXPECT_TRUE(map.getChunkFiles().empty());
    EXPECT_FALSE(map.hasChunksForView(3));
}

TEST_F(SatelliteFiles, ChunkImagesLoadOnlyAt512Pixels)
{
    // The height is negative, which must not count as a wrong size: 512 rows from the top down
    // make a full chunk.
    writeChunk("good.bmp.lzma", chunkfiles::chunkFile(gradientBmp({512, -512, 24, 0, {}})));
    writeChunk("small.bmp.lzma", chunkfiles::chunkFile(gradientBmp({256, 256, 32, 0, {}})));
    const auto texture = SatelliteMap::loadChunkImage("/chunks/good.bmp.lzma");
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->getSize(), Size(512, 512));

    LogMarker log;
    // The picture itself decodes well; it is refused for its size alone. Each chunk is expected to
    // be 512 x 512, whatever its level.
    EXPECT_EQ(SatelliteMap::loadChunkImage("/chunks/small.bmp.lzma"), nullptr);
    EXPECT_TRUE(log.contains("SatelliteMap: chunk '/chunks/small.bmp.lzma' has unexpected size 256x256 (expected "
                             "512x512), skipping",
                             Fw::LogError));
    EXPECT_EQ(SatelliteMap::loadChunkImage("/chunks/missing.bmp.lzma"), nullptr);
    EXPECT_EQ(log.count("SatelliteMap: cannot read '/chunks/missing.bmp.lzma': ", Fw::LogWarning), 1);
}

TEST(SatelliteLevels, ChosenByScale)
{
    const struct
    {
        float scale;
        // Below scale 1 both levels are 64, from 1 they are 64 and 32, and from 2 they are 32 and
        // 16. A scale of 0 is handled like a small one.
        int coarse, fine;
    } cases[] = {
        {0.25f, 64, 64}, {0.5f, 64, 64}, {0.75f, 64, 64}, {1.0f, 64, 32},
        {1.5f, 64, 32},  {2.0f, 32, 16}, {8.0f, 32, 16},  {0.0f, 64, 64},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SatelliteMap::levelsForScale(c.scale), std::make_pair(c.coarse, c.fine)) << c.scale;
}

TEST(SatelliteSquares, PlacedAroundTheCameraAndSkippedOutside)
{
    const Rect widget(100, 50, 201, 101); // centre (200, 100)
    const Position camera(1000, 2000, 7);
    // Chunk (31, 62) starts at square (992, 1984): 8 and 16 squares before the camera.
    EXPECT_EQ(SatelliteMap::chunkSquare({16, 31, 62, 7}, widget, camera, 2.0f), Rect(184, 68, 512, 512));
    EXPECT_EQ(SatelliteMap::chunkSquare({64, 31, 62, 7}, widget, camera, 0.5f), Rect(196, 92, 512, 512));
    // 200 - 2.4 = 197.6 becomes 197, while the width 256 * 0.3 = 76.8 becomes 77.
    EXPECT_EQ(SatelliteMap::chunkSquare({16, 31, 62, 7}, widget, camera, 0.3f), Rect(197, 95, 77, 77));
    // Chunk 40 starts at square 1280, which is 280 squares or 560 pixels right of the camera, at
    // 760; the widget ends at 300.
    EXPECT_EQ(SatelliteMap::chunkSquare({16, 40, 62, 7}, widget, camera, 2.0f), std::nullopt); // right of it
    EXPECT_EQ(SatelliteMap::chunkSquare({16, 31, 50, 7}, widget, camera, 2.0f), std::nullopt); // above it
    // Chunk numbers at the ends of 32 bits neither overflow nor land on screen.
    for (const Key key : {Key{64, INT_MAX, 62, 7}, Key{64, INT_MIN, INT_MIN, 7}, Key{64, 31, INT_MAX, 7}})
        EXPECT_EQ(SatelliteMap::chunkSquare(key, widget, camera, 100.0f), std::nullopt);
    // A negative scale gives no square at all instead of a mirrored one.
    EXPECT_EQ(SatelliteMap::chunkSquare({16, 31, 62, 7}, widget, camera, -1.0f), std::nullopt);
}

// Draws into a recording pool of the global manager.
class SatelliteDrawing : public SatelliteFiles
{
protected:
    void SetUp() override
    {
        SatelliteFiles::SetUp();
        auto recording = std::make_unique<DrawPool>(DrawPoolType::FOREGROUND_MAP);
        // Taken before the pool is moved into the manager, which owns it from then on; this
        // pointer is for looking only.
        pool = recording.get();
        g_drawPools.setPool(DrawPoolType::FOREGROUND_MAP, std::move(recording));
    }

    // The objects one frame records.
    DrawPool::DrawObjects frame(const std::function<void()>& draw)
    {
        DrawPool::DrawObjects objects;
        g_drawPools.preDraw(DrawPoolType::FOREGROUND_MAP, [&] {
            // Remembered before drawing, because the map sets its own clip rectangle and opacity
            // and has to put both back.
            const Rect clip = g_drawPools.getClipRect();
            draw();
            // Read inside the callback, while the frame is still open and the pool holds what was
            // just drawn.
            objects = pool->getObjects(DrawOrder::FIRST);
            EXPECT_EQ(g_drawPools.getClipRect(), clip) << "the clip rectangle is restored";
            EXPECT_EQ(g_drawPools.getOpacity(), 1.0f);
        });
        return objects;
    }

    // The top-left corner and width of the first rectangle of an object.
    static Rect drawnRect(const DrawPool::DrawObject& object)
    {
        const float* v = object.coords->getVertexArray().vertices();
        // Two numbers per vertex and six vertices for two triangles, so v[10] and v[11] are the
        // sixth one, the far corner. It lies one pixel past the rectangle, hence the - 1.
        return Rect::fromCorners(int(v[0]), int(v[1]), int(v[10]) - 1, int(v[11]) - 1);
    }

    DrawPool* pool = nullptr;
};

TEST_F(SatelliteDrawing, LevelsAndFloorsInOrderFailedChunksOnce)
{
    const std::string chunk = chunkfiles::chunkFile(gradientBmp(), 0);
    writeChunk("satellite-64-31-62-7.bmp.lzma", chunk);
    writeChunk("satellite-32-31-62-7.bmp.lzma", chunk);
    writeChunk("satellite-16-31-62-7.bmp.lzma", chunk);
    writeChunk("satellite-32-31-62-6.bmp.lzma", chunk);
    // Near the camera, so it is tried and fails. The next chunk is just as unreadable but far
    // outside the widget, and must not even be opened.
    writeChunk("satellite-32-30-62-5.bmp.lzma", "damaged");
    writeChunk("satellite-32-0-0-5.bmp.lzma", "far away: never read");
    writeChunk("minimap-32-31-62-5.bmp.lzma", chunk);
    // Seven files count although two hold no picture, as indexing does not open them.
    ASSERT_EQ(map.loadDirectory("/chunks"), 7);

    const Rect widget(100, 50, 201, 101);
    // Floor 5 at scale 1: floors 7, 6 and 5 are drawn from the lowest up, with level 64 before
    // level 32, so the finer picture covers the coarser one.
    const Position camera(1000, 2000, 5);
    const Color faint(255, 255, 255, 128);
    LogMarker log;
    const auto objects = frame([&] { map.draw(widget, camera, 1.0f, faint, 0.5f); });
    // Background, then floor 7 at levels 64 and 32, floor 6 at 32; floor 5's chunk fails.
    ASSERT_EQ(objects.size(), 4u);
    EXPECT_EQ(objects[0].state.texture, nullptr);
    // The black takes its alpha of 128 from the colour passed to draw.
    EXPECT_EQ(objects[0].state.color, Color(0, 0, 0, 128)) << "black: floor 5 is not the sea floor";
    EXPECT_EQ(drawnRect(objects[0]), widget);
    const Key drawn[] = {{64, 31, 62, 7}, {32, 31, 62, 7}, {32, 31, 62, 6}};
    for (size_t i = 0; i < std::size(drawn); ++i) {
        const auto& object = objects[i + 1];
        // The first drawing loads the texture and stores it with the chunk in the index, where it
        // is found again here.
        EXPECT_EQ(object.state.texture, map.findChunk(drawn[i], true)->texture) << i;
        EXPECT_EQ(object.state.clipRect, widget) << i;
        EXPECT_EQ(object.state.opacity, 0.5f) << "floors below the camera's at the separator opacity";
        // The faint colour given to draw does not tint these floors; they stay white and fade by
        // opacity alone.
        EXPECT_EQ(object.state.color, Color::white);
        EXPECT_EQ(drawnRect(object), *SatelliteMap::chunkSquare(drawn[i], widget, camera, 1.0f)) << i;
    }
    EXPECT_EQ(log.count("SatelliteMap: failed to load chunk '/chunks/satellite-32-30-62-5.bmp.lzma'",
                        Fw::LogWarning),
              1);
    // The failure is remembered with the chunk. The far one was not tried, so it has neither a
    // failure nor a texture.
    EXPECT_TRUE(map.findChunk({32, 30, 62, 5}, true)->failed);
    EXPECT_FALSE(map.findChunk({32, 0, 0, 5}, true)->failed);
    EXPECT_EQ(map.findChunk({32, 0, 0, 5}, true)->texture, nullptr);

    // Drawn again: the loaded textures are kept and the failed chunk is not retried.
    log.mark();
    const auto again = frame([&] { map.draw(widget, camera, 1.0f, faint, 0.5f); });
    EXPECT_EQ(again.size(), 4u);
    EXPECT_TRUE(log.lines(Fw::LogWarning).empty());

    // On the sea floor the background is water; no separator hides the floors below;
    // underground only the background is drawn.
    const auto sea = frame([&] { map.draw(widget, Position(1000, 2000, 7), 4.0f, Color::white, 0.0f); });
    // The separator opacity of 0 has no effect here, because floor 7 is the camera's own floor and
    // is drawn in full. Its level 64 chunk is left out at scale 4.
    ASSERT_EQ(sea.size(), 3u) << "levels 32 and 16 of floor 7";
    EXPECT_EQ(sea[0].state.color, Color(39, 76, 165, 255));
    EXPECT_EQ(sea[1].state.texture, map.findChunk({32, 31, 62, 7}, true)->texture);
    EXPECT_EQ(sea[2].state.texture, map.findChunk({16, 31, 62, 7}, true)->texture);
    // Background and the level 32 chunk of floor 6. Floor 7 below it is not drawn, since the
    // separator opacity is 0.
    EXPECT_EQ(frame([&] { map.draw(widget, Position(1000, 2000, 6), 1.0f, Color::white, 0.0f); }).size(), 2u);
    EXPECT_EQ(frame([&] { map.draw(widget, Position(1000, 2000, 9), 1.0f, Color::white, 1.0f); }).size(), 1u);
    EXPECT_TRUE(frame([&] { map.draw(Rect(), camera, 1.0f, Color::white, 1.0f); }).empty());

    // The minimap kind draws the camera's floor only.
    const auto flat = frame([&] { map.drawMinimap(widget, camera, 1.0f, Color::white); });
    // Background and one chunk. The satellite chunks on the floors below stay out, although they
    // cover the same place.
    ASSERT_EQ(flat.size(), 2u);
    EXPECT_EQ(flat[1].state.texture, map.findChunk({32, 31, 62, 5}, false)->texture);
    EXPECT_EQ(flat[1].state.opacity, 1.0f);
    // Floor 7 has satellite chunks but none of the minimap kind, so just the background is left.
    EXPECT_EQ(frame([&] { map.drawMinimap(widget, Position(1000, 2000, 7), 1.0f, Color::white); }).size(), 1u);
}

} // namespace
