// Sprite sheets generated here from the file format: decoding, the colour swap,
// the magenta key and the row order, cutting sprites by layout, lazy and single
// decoding across threads, bad and missing files, and PNG export.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "core/resourcemanager.h"
#include "game/things/spriteappearances.h"
#include "graphics/image.h"
#include "support/logmarker.h"
#include "support/tempdir.h"
#include "game/things/sheetwriter.h"

namespace {

using sheetwriter::Bytes;
using sheetwriter::Rgba;
using testsupport::LogMarker;

// Every pixel tells where it is; a few are magenta (any alpha), one is nearly
// magenta, and a row of six is fully transparent.
Rgba pattern(int x, int y)
{
    // The key must look at colour alone, so the magenta pixel at x 100 is opaque while those at x
    // 101 to 103 have alpha 17.
    if (y == 300 && x >= 100 && x < 104)
        return {255, 0, 255, static_cast<uint8_t>(x == 100 ? 255 : 17)};
    // Blue 254 is one step short of the key colour. A decoder that matched with a tolerance would
    // clear this pixel and fail the comparison.
    if (y == 300 && x == 104)
        return {255, 0, 254, 90};
    // Colour 9, 9, 9 under alpha 0 must come through as it is. A decoder that zeroed the colour of
    // clear pixels would be noticed here.
    if (y == 301 && x >= 100 && x < 106)
        return {9, 9, 9, 0};
    // Coordinates run to 383 and don't fit a byte, so red and green take the low eight bits and
    // blue the high ones: x 300, y 10 gives red 44, green 10, blue 16. Blue stays at 17 or below,
    // so no ordinary pixel can match the key, and alpha lies between 128 and 227.
    return {static_cast<uint8_t>(x), static_cast<uint8_t>(y),
            static_cast<uint8_t>(((x >> 8) << 4) | (y >> 8)), static_cast<uint8_t>(128 + (x + y) % 100)};
}

// What the decoder should answer for a source pixel: exact magenta becomes four zero bytes
// whatever its alpha, and everything else stays unchanged.
Rgba expected(int x, int y)
{
    const Rgba c = pattern(x, y);
    if (c.r == 255 && c.g == 0 && c.b == 255)
        return {0, 0, 0, 0};
    return c;
}

// Built on the first call and then shared, so the sheet is compressed once however many tests ask
// for it. Callers only read it.
const Bytes& patternSheet()
{
    static const Bytes bytes = sheetwriter::sheet(pattern);
    return bytes;
}

::testing::AssertionResult pixelIs(const uint8_t* p, const Rgba& c)
{
    // p must point at four readable bytes in the order red, green, blue, alpha.
    if (p[0] == c.r && p[1] == c.g && p[2] == c.b && p[3] == c.a)
        return ::testing::AssertionSuccess();
    // Without the casts a uint8_t would be streamed as a character instead of a number.
    return ::testing::AssertionFailure() << "got " << int(p[0]) << "," << int(p[1]) << "," << int(p[2]) << ","
                                         << int(p[3]) << " expected " << int(c.r) << "," << int(c.g) << ","
                                         << int(c.b) << "," << int(c.a);
}

// Keeps the directory sheets are read from apart from the one PNG files are written to. The sprite
// store is a global, so each test has to leave it empty for the next.
class SpriteSheetTest : public testsupport::VirtualFileSystemTest
{
protected:
    void SetUp() override
    {
        VirtualFileSystemTest::SetUp();
        std::filesystem::create_directories(m_root / "assets");
        std::filesystem::create_directories(m_root / "out");
        ASSERT_TRUE(g_resources.addSearchPath((m_root / "assets").generic_string()));
        ASSERT_TRUE(g_resources.setWriteDir((m_root / "out").generic_string()));
        // With the root as path, a catalogue name such as "cut.lzma" resolves to the file of that
        // name in the assets directory.
        g_spriteAppearances.setPath("/");
    }

    void TearDown() override
    {
        // The store outlives the test, so its sheets and path are reset before the base class
        // takes the file system down.
        g_spriteAppearances.unload();
        g_spriteAppearances.setPath("");
        VirtualFileSystemTest::TearDown();
    }

    // Writing the same name again replaces the content, which the test of mended files relies on.
    void writeSheet(const std::string& name, const Bytes& bytes)
    {
        testsupport::writeFile(m_root / "assets" / name, std::string(bytes.begin(), bytes.end()));
    }

    // Announces the ids first to first + count - 1, both ends included. A negative count means as
    // many as the layout holds, so layout 0 from id 1 covers 1 to 144. The file may be written
    // later, since nothing is read here.
    SpriteSheetPtr addSheet(const std::string& name, int32_t first, int32_t layout, int32_t count = -1)
    {
        if (count < 0)
            count = SpriteSheet::getSpritesPerSheet(layout);
        auto sheet = std::make_shared<SpriteSheet>(first, first + count - 1, layout, name);
        g_spriteAppearances.addSheet(sheet);
        return sheet;
    }
};

TEST_F(SpriteSheetTest, DecodingSwapsColoursKeysMagentaAndPutsTheTopRowFirst)
{
    const Bytes& file = patternSheet();
    const auto pixels = SpriteAppearances::decodeSheet(file.data(), file.size());
    // Rows come top first with four bytes a pixel, so pixel (5, 2) starts at byte (2 * 384 + 5) *
    // 4 = 3092. ASSERT ends the test at the first wrong pixel instead of printing a failure for
    // each one.
    for (int y = 0; y < SpriteSheet::Side; ++y)
        for (int x = 0; x < SpriteSheet::Side; ++x)
            ASSERT_TRUE(pixelIs(pixels.get() + (size_t(y) * SpriteSheet::Side + x) * 4, expected(x, y)))
                << x << "," << y;

    // A dictionary size far beyond the output decodes the same stream.
    const Bytes image = sheetwriter::bitmap(pattern);
    const Bytes huge = sheetwriter::sheetFile(sheetwriter::lzmaRaw(image), 0xFFFFFFFFu);
    const auto same = SpriteAppearances::decodeSheet(huge.data(), huge.size());
    EXPECT_EQ(std::memcmp(same.get(), pixels.get(), SpriteSheet::PixelBytes), 0);
}

TEST_F(SpriteSheetTest, SpritesAreCutByTheLayoutTable)
{
    writeSheet("cut.lzma", patternSheet());
    struct Case
    {
        int32_t layout;
        int32_t index;
        int width, height, column, row;
    };
    // Indices count along a row and then down. Layout 2 cuts 64 x 32 sprites, six to a row of 384
    // pixels, so index 71 is column 71 % 6 = 5 and row 71 / 6 = 11. Layouts 40 and -1 are expected
    // to give the same 32 x 32 cut as layout 0.
    const Case cases[] = {
        {0, 0, 32, 32, 0, 0},       {0, 13, 32, 32, 1, 1},     {0, 143, 32, 32, 11, 11},
        {40, 13, 32, 32, 1, 1},     {-1, 1, 32, 32, 1, 0},     {7, 5, 32, 384, 5, 0},
        {14, 5, 96, 96, 1, 1},      {12, 47, 96, 32, 3, 11},   {23, 2, 128, 384, 2, 0},
        {29, 1, 192, 384, 1, 0},    {33, 2, 384, 128, 0, 2},   {35, 0, 384, 384, 0, 0},
        {1, 71, 32, 64, 11, 5},     {2, 71, 64, 32, 5, 11},    {20, 11, 128, 96, 2, 3},
    };
    // The cases share one file but each registers it under its own block of 1000 ids. A sheet
    // holds at most 144 sprites, so the blocks can't overlap.
    int32_t first = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "layout " << c.layout << " index " << c.index);
        addSheet("cut.lzma", first, c.layout);
        bool loading = false;
        const auto image = g_spriteAppearances.extractSpriteImage(first + c.index, loading);
        ASSERT_TRUE(image);
        // This has to stop the test on a mismatch: the loops below index by the expected width and
        // height and would read outside a smaller image.
        ASSERT_EQ(image->getSize(), Size(c.width, c.height));
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                ASSERT_TRUE(pixelIs(image->getPixelData() + (size_t(y) * c.width + x) * 4,
                                    expected(c.column * c.width + x, c.row * c.height + y)))
                    << x << "," << y;
        first += 1000;
    }
    // Counts for layouts with no case above, plus 99, which must fall back to 12 x 12 = 144 small
    // sprites.
    EXPECT_EQ(SpriteSheet::getSpritesPerSheet(17), 4);
    EXPECT_EQ(SpriteSheet::getSpritesPerSheet(21), 9);
    EXPECT_EQ(SpriteSheet::getSpritesPerSheet(99), 144);
}

TEST_F(SpriteSheetTest, IdsWithoutASpriteGiveNoImage)
{
    writeSheet("ids.lzma", patternSheet());
    addSheet("ids.lzma", 1, 0, 200); // the catalogue claims more ids than fit
    LogMarker log;
    bool loading = false;
    // Ids 0 and 201 lie outside the announced range 1 to 200. Id 144 is offset 143, the last cell
    // of the sheet; id 145 is announced too, but its offset 144 is past the end.
    EXPECT_FALSE(g_spriteAppearances.extractSpriteImage(0, loading));
    EXPECT_FALSE(g_spriteAppearances.extractSpriteImage(201, loading));
    EXPECT_TRUE(g_spriteAppearances.extractSpriteImage(144, loading));
    EXPECT_FALSE(g_spriteAppearances.extractSpriteImage(145, loading));
    EXPECT_TRUE(log.contains("Sprite id 145 is out of bounds for sheet ids.lzma (offset 144, max 144)", Fw::LogError));
    // Nobody is decoding, so the refusal is final and must not tell the caller to ask again.
    EXPECT_FALSE(loading);
}

TEST_F(SpriteSheetTest, ImagesWithFiveClearPixelsAreMarkedTransparent)
{
    writeSheet("clear.lzma", patternSheet());
    // Layout 2 (64 x 32): sprite 1 + 6 * 9 + 1 covers x 64..127, y 288..319, with
    // three magenta pixels and six clear ones; sprite 1 has none.
    addSheet("clear.lzma", 1, 2);
    bool loading = false;
    // Index 55 is column 1, row 9. Ten of its pixels end with alpha 0: the four keyed ones at y
    // 300 and the six at y 301.
    EXPECT_TRUE(g_spriteAppearances.extractSpriteImage(1 + 6 * 9 + 1, loading)->hasTransparentPixel());
    // All of sprite 1 has an alpha between 128 and 222, so partly transparent pixels don't count
    // towards the mark.
    EXPECT_FALSE(g_spriteAppearances.extractSpriteImage(1, loading)->hasTransparentPixel());
}

TEST_F(SpriteSheetTest, ASheetIsDecodedOnFirstUseAndOnlyOnceWhenThreadsAskTogether)
{
    constexpr int Sheets = 3;
    constexpr int Threads = 6;
    std::vector<SpriteSheetPtr> sheets;
    for (int i = 0; i < Sheets; ++i) {
        writeSheet("shared" + std::to_string(i) + ".lzma", patternSheet());
        // Sheet i takes the ids from 1 + i * 144, so the three ranges 1 to 144, 145 to 288 and 289
        // to 432 join without a gap.
        sheets.push_back(addSheet("shared" + std::to_string(i) + ".lzma", 1 + i * 144, 0));
    }
    for (const auto& sheet : sheets)
        EXPECT_EQ(sheet->getLoadState(), SpriteSheet::NotLoaded) << "announcing a sheet does not decode it";
    // The counter belongs to the global store and may already have risen in earlier tests, so only
    // its increase is checked.
    const uint64_t before = g_spriteAppearances.getDecodedSheetCount();

    std::atomic<int> ready{0};
    std::atomic<int> sawLoading{0};
    // The workers only count mistakes; the main thread asserts on the total once they have ended.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([&, t] {
            // A barrier: no thread asks for a sprite until all six are running, so their first
            // requests fall close together.
            ready.fetch_add(1);
            while (ready.load() < Threads) {
            }
            for (int i = 0; i < Sheets; ++i) {
                // Thread t begins with sheet t % 3, so two threads open with each sheet: 1 and 4
                // both ask first for id 1 + 144 + 13 = 158. Offset 13 is column 1, row 1, whose
                // first pixel is (32, 32) of the sheet.
                const int32_t id = 1 + ((i + t) % Sheets) * 144 + 13;
                // Without an image, the loading flag decides: set means another thread is decoding
                // and asking again will help, clear means a final refusal, which is an error here.
                for (;;) {
                    bool loading = false;
                    const auto image = g_spriteAppearances.extractSpriteImage(id, loading);
                    if (image) {
                        if (!pixelIs(image->getPixelData(), expected(32, 32)))
                            wrong.fetch_add(1);
                        break;
                    }
                    if (!loading) {
                        wrong.fetch_add(1);
                        break;
                    }
                    sawLoading.fetch_add(1);
                    std::this_thread::yield();
                }
            }
        });
    }
    // Joining makes the counts final, and the lambdas hold references to locals that must outlive
    // the threads.
    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ(wrong.load(), 0);
    // Eighteen requests served, six threads times three sheets, but only three decodes.
    EXPECT_EQ(g_spriteAppearances.getDecodedSheetCount() - before, uint64_t{Sheets});
    for (const auto& sheet : sheets)
        EXPECT_EQ(sheet->getLoadState(), SpriteSheet::Loaded);
}

TEST_F(SpriteSheetTest, BadSheetFilesFailWithTheirReasonAndCanBeTriedAgain)
{
    const Bytes image = sheetwriter::bitmap(pattern);
    const Bytes stream = sheetwriter::lzmaRaw(image);

    Bytes wrappedOffset = image;
    // Bytes 10 to 13 of a bitmap hold the offset of its pixel data. In 32 bits, 0xFFFFFFF0 plus
    // the 589824 pixel bytes wraps to 589808, which would pass for an offset inside the file.
    sheetwriter::putU32(wrappedOffset, 10, 0xFFFFFFF0u);
    Bytes offsetOneOver = image;
    // The pixels really start at 122. One byte further, the last row ends one byte past the image.
    sheetwriter::putU32(offsetOneOver, 10, 123);
    // Keeps the 122 header bytes and 100 of the 384 rows, so the header is readable but the pixels
    // run out. The tiny image below ends inside the offset field itself.
    const Bytes shortImage(image.begin(), image.begin() + 122 + 100 * 384 * 4);
    const Bytes tinyImage(image.begin(), image.begin() + 12);

    struct Case
    {
        const char* name;
        Bytes file;
        const char* reason;
    };
    // The files break at different stages: stream, offset, image length, header and decoder
    // properties. The first entry must stay first, because it gets id 1, which the retry at the
    // end asks for.
    const Case cases[] = {
        {"cut-stream", sheetwriter::sheetFile(Bytes(stream.begin(), stream.begin() + stream.size() / 2)),
         "LZMA decompression failed"},
        {"long-stream", sheetwriter::sheetFile(sheetwriter::lzmaRaw(sheetwriter::bitmap(pattern, 122, 1))),
         "LZMA decompression failed"},
        {"garbage-stream", sheetwriter::sheetFile(Bytes(4000, 0x5A)), "LZMA decompression failed"},
        {"offset-wraps", sheetwriter::sheetFile(sheetwriter::lzmaRaw(wrappedOffset)),
         "sprite sheet image offset out of bounds"},
        {"offset-over", sheetwriter::sheetFile(sheetwriter::lzmaRaw(offsetOneOver)),
         "sprite sheet image offset out of bounds"},
        {"short-image", sheetwriter::sheetFile(sheetwriter::lzmaRaw(shortImage)), "sprite sheet image is truncated"},
        {"tiny-image", sheetwriter::sheetFile(sheetwriter::lzmaRaw(tinyImage)), "sprite sheet image is truncated"},
        {"zeros", Bytes(64, 0), "sprite sheet header is truncated"},
        {"no-properties", Bytes{0, 1, 2, 3, 4, 5, 0x80, 0x01, 93, 0, 0}, "sprite sheet header is truncated"},
        {"bad-properties", sheetwriter::sheetFile(stream, 1u << 20, 255),
         "failed to initialize lzma raw decoder result: 8"},
        {"empty", Bytes{}, "sprite sheet header is truncated"},
    };
    int32_t first = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = std::string(c.name) + ".lzma";
        writeSheet(file, c.file);
        const auto sheet = addSheet(file, first, 0);
        LogMarker log;
        // Starts as true so that the check below proves the call cleared it.
        bool loading = true;
        EXPECT_FALSE(g_spriteAppearances.extractSpriteImage(first, loading));
        EXPECT_FALSE(loading);
        EXPECT_TRUE(log.contains(fmt::format("Failed to load single sprite sheet '{}': {}", file, c.reason),
                                 Fw::LogError))
            << (log.lines(Fw::LogError).empty() ? "" : log.lines(Fw::LogError).back());
        // A file that was found but is bad goes back to NotLoaded, which allows another try. A
        // file that isn't found ends as Missing instead.
        EXPECT_EQ(sheet->getLoadState(), SpriteSheet::NotLoaded);
        EXPECT_EQ(sheet->getPixels(), nullptr);
        first += 144;
    }

    // A sheet that failed is read again on its next use: a mended file loads.
    writeSheet("cut-stream.lzma", patternSheet());
    bool loading = false;
    EXPECT_TRUE(g_spriteAppearances.extractSpriteImage(1, loading));
}

TEST_F(SpriteSheetTest, AMissingFileIsReportedOnceAndNeverAsLoading)
{
    const auto sheet = addSheet("absent.lzma", 1, 0);
    // The name leads to a file that does exist, written on the next line, so only the form of the
    // name can cause the refusal.
    const auto unsafe = addSheet("../assets/cut.lzma", 145, 0);
    writeSheet("cut.lzma", patternSheet());
    LogMarker log;
    // Asking three times shows that the missing state is remembered: the error is logged by the
    // first request only.
    for (int i = 0; i < 3; ++i) {
        bool loading = true;
        EXPECT_FALSE(g_spriteAppearances.extractSpriteImage(5, loading));
        EXPECT_FALSE(loading);
        loading = true;
        EXPECT_FALSE(g_spriteAppearances.extractSpriteImage(150, loading));
        EXPECT_FALSE(loading);
    }
    EXPECT_EQ(log.count("Sprite sheet file 'absent.lzma' not found", Fw::LogError), 1);
    EXPECT_EQ(log.count("Sprite sheet file '../assets/cut.lzma' not found", Fw::LogError), 1)
        << "a catalogue name is a file of the asset directory, never a path";
    EXPECT_EQ(sheet->getLoadState(), SpriteSheet::Missing);
    EXPECT_EQ(unsafe->getLoadState(), SpriteSheet::Missing);
}

TEST_F(SpriteSheetTest, SpritesAndSheetsAreSavedAsPng)
{
    writeSheet("png.lzma", patternSheet());
    addSheet("png.lzma", 1, 3); // 64 x 64: sprite 8 is column 1, row 1
    g_spriteAppearances.saveSpriteToFile(8, "sprite.png");
    g_spriteAppearances.saveSheetToFileBySprite(8, "sheet.png");

    // Decodes the file from disk, so the checks cover what was written and not an image still in
    // memory.
    const auto load = [&](const std::string& name) {
        const std::string bytes = testsupport::readFile(m_root / "out" / name);
        return Image::loadFromMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    };
    const auto sprite = load("sprite.png");
    ASSERT_TRUE(sprite);
    ASSERT_EQ(sprite->getSize(), Size(64, 64));
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            ASSERT_TRUE(pixelIs(sprite->getPixelData() + (size_t(y) * 64 + x) * 4, expected(64 + x, 64 + y)));
    const auto sheet = load("sheet.png");
    ASSERT_TRUE(sheet);
    ASSERT_EQ(sheet->getSize(), Size(384, 384));
    // Steps of 7 and 5 sample 55 x 77 = 4235 pixels. The two steps differ and don't divide 384, so
    // the samples spread over all sprite rows and columns.
    for (int y = 0; y < 384; y += 7)
        for (int x = 0; x < 384; x += 5)
            ASSERT_TRUE(pixelIs(sheet->getPixelData() + (size_t(y) * 384 + x) * 4, expected(x, y)));

    std::filesystem::create_directories(VELMORA_TEST_OUTPUT_DIR);
    // Puts a copy outside the test's own tree. Without overwrite_existing, copy_file would fail
    // when an earlier run has left one there.
    std::filesystem::copy_file(m_root / "out" / "sheet.png", std::string(VELMORA_TEST_OUTPUT_DIR) + "/sprite-sheet.png",
                               std::filesystem::copy_options::overwrite_existing);

    // Only plain names in the write directory; no sheet, no file.
    LogMarker log;
    // From the out directory this name would land in m_root, which is where the check below looks.
    // Id 9999 is in no sheet, so the second call has nothing to save and adds no complaint about
    // its name.
    g_spriteAppearances.saveSpriteToFile(8, "../escape.png");
    g_spriteAppearances.saveSheetToFileBySprite(9999, "nothing.png");
    EXPECT_EQ(log.count("is not a plain file name", Fw::LogError), 1);
    EXPECT_FALSE(std::filesystem::exists(m_root / "escape.png"));
    EXPECT_FALSE(std::filesystem::exists(m_root / "out" / "nothing.png"));
}

} // namespace
