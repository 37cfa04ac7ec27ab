// Sprite files and CWM archives written by the tests, read back pixel by pixel,
// from one thread and from two.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "core/graphicalapplication.h"
#include "game/gamedata.h"
#include "game/session/game.h"
#include "game/session/gameconfig.h"
#include "game/things/spritemanager.h"

using gamedata::Bytes;
using gamedata::SprRun;
using gamedata::SprSprite;

namespace {

// These indexes go to g_game.setFeature, which steers the reader, while writeSpr takes the same
// two choices as arguments. A test has to pass the same value to both, or the file is read in a
// layout it was not written in.
constexpr size_t FeatureWideCount = 18;
constexpr size_t FeatureAlpha = 56;
constexpr int SpriteSize = 32;
// 32 * 32 pixels at four bytes each make 4096 bytes.
constexpr size_t ImageBytes = SpriteSize * SpriteSize * 4;

// The pixels a well-formed sprite stands for: runs of transparent, then coloured pixels.
Bytes expectedPixels(const SprSprite& sprite, bool alpha)
{
    // The zero fill stands for the pixels that no run reaches, so a sprite without runs is
    // expected as 4096 zero bytes, not as a missing image.
    Bytes pixels(ImageBytes, 0);
    size_t p = 0;
    for (const auto& run : sprite.runs) {
        // The position counts bytes while a run counts pixels: a transparent run of 3 moves it by
        // 12. Nothing here checks the end of the image, so the runs passed in must add up to no
        // more than 1024 pixels; the damaged runs further down are therefore checked by counting
        // opaque pixels instead.
        p += 4u * run.transparent;
        for (const auto& c : run.colored) {
            pixels[p] = c[0];
            pixels[p + 1] = c[1];
            pixels[p + 2] = c[2];
            // Without the alpha feature a coloured pixel is expected to be fully opaque, whatever
            // fourth value the sprite description holds.
            pixels[p + 3] = alpha ? c[3] : 255;
            p += 4;
        }
    }
    return pixels;
}

// A sprite of random runs that stays within the image.
SprSprite randomSprite(std::mt19937& random)
{
    SprSprite sprite;
    // This is the pixel budget of the whole image. Both parts of a run are capped by what is left
    // of it, which gives expectedPixels the limit of 1024 it relies on.
    size_t left = SpriteSize * SpriteSize;
    while (left > 0) {
        SprRun run;
        // The run length lies between 0 and 39, and the coloured part below between 0 and 59, so
        // runs without either part, or with neither, also occur.
        run.transparent = static_cast<uint16_t>(std::min<size_t>(left, random() % 40));
        left -= run.transparent;
        const size_t colored = std::min<size_t>(left, random() % 60);
        for (size_t i = 0; i < colored; ++i)
            run.colored.push_back({static_cast<uint8_t>(random()), static_cast<uint8_t>(random()),
                                   static_cast<uint8_t>(random()), static_cast<uint8_t>(random())});
        left -= colored;
        sprite.runs.push_back(run);
        // One run in eight on average ends the sprite early, so that images whose last pixels are
        // covered by no run are tested too.
        if (random() % 8 == 0)
            break;
    }
    return sprite;
}

// The claimed count stays at its default here. A test that wants a run to claim more pixels than
// it stores sets claimedColored on the result.
SprRun coloredRun(uint16_t transparent, size_t count, std::array<uint8_t, 4> colour = {200, 100, 50, 255})
{
    SprRun run;
    run.transparent = transparent;
    run.colored.assign(count, colour);
    return run;
}

class SpriteFileTest : public GameDataTest
{
protected:
    void TearDown() override
    {
        // The flag belongs to the global g_app and would carry over into the next test, so it is
        // cleared here even if the test stopped at a failed assertion.
        g_app.setLoadingAsyncTexture(false);
        GameDataTest::TearDown();
    }

    void useSpriteSize(int size)
    {
        // The setup file must be in place before init() runs, and a test must call this before
        // loadSpr, because CWM loading checks the size.
        writeWorkFile("data/setup.qxml", "game\n  sprite-size: " + std::to_string(size) + "\n");
        g_gameConfig.init();
    }

    static Bytes pixelsOf(uint32_t id)
    {
        // A missing image becomes an empty byte vector, so a comparison with real pixels fails as
        // an ordinary mismatch instead of dereferencing null.
        const ImagePtr image = g_sprites.readSpriteImage(id);
        return image ? image->getPixels() : Bytes();
    }
};

TEST_F(SpriteFileTest, SpriteFilesDecodeExactlyInEveryFormat)
{
    // The fixed seed makes the generator give the same sequence in each run, so a failing sprite
    // can be reproduced.
    std::mt19937 random(7);
    std::vector<SprSprite> sprites;
    for (int i = 0; i < 12; ++i)
        sprites.push_back(randomSprite(random));
    sprites.push_back({});                                            // no runs at all
    sprites.push_back({false, {coloredRun(0, 1024)}});                // every pixel
    // Pixel 1000 is row 31, column 8, so the 24 coloured pixels finish exactly at 1024. The alpha
    // of 4 also tells the formats apart: it is expected as 4 with alpha and as 255 without.
    sprites.push_back({false, {coloredRun(1000, 24, {1, 2, 3, 4})}}); // the last row's end

    for (const bool wide : {false, true}) {
        for (const bool alpha : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "wide " << wide << ", alpha " << alpha);
            // Both features are set before the load because they decide how the bytes of the file
            // are laid out, starting with the width of the count.
            g_game.setFeature(FeatureWideCount, wide);
            g_game.setFeature(FeatureAlpha, alpha);
            writeWorkFile("things.spr", gamedata::writeSpr(0x5151, sprites, wide, alpha));
            // Setting the global back to nil in each round keeps a path reported in an earlier
            // round from satisfying the check below.
            run("loaded = nil function g_sprites.onLoadSpr(path) loaded = path end");
            ASSERT_TRUE(g_sprites.loadSpr("/things"));
            EXPECT_EQ(eval<std::string>("loaded"), "/things.spr");
            EXPECT_FALSE(g_sprites.isCwm());
            EXPECT_EQ(g_sprites.getSprSignature(), 0x5151u);
            EXPECT_EQ(g_sprites.getSpritesCount(), sprites.size());
            for (size_t i = 0; i < sprites.size(); ++i) {
                // Sprite ids start at 1, so the sprite at index 0 is read with id 1.
                const ImagePtr image = g_sprites.readSpriteImage(static_cast<uint32_t>(i + 1));
                // The assertion has to stop the test here, since the next lines dereference the
                // image.
                ASSERT_NE(image, nullptr) << i;
                EXPECT_EQ(image->getSize(), Size(SpriteSize, SpriteSize));
                EXPECT_EQ(image->getPixels(), expectedPixels(sprites[i], alpha)) << "sprite " << i + 1;
            }
        }
    }
    EXPECT_TRUE(logs().empty());
}

TEST_F(SpriteFileTest, NarrowCountIsTwoBytesAndTheTableFollowsIt)
{
    const SprSprite sprite{false, {coloredRun(3, 2)}};
    // The last argument puts a count of 65535, the largest that two bytes hold, into the header
    // although one sprite is described. Four signature bytes and two count bytes put the table at
    // offset 6; a reader taking four bytes for the count would miss both the count and the first
    // address.
    writeWorkFile("big.spr", gamedata::writeSpr(1, {sprite}, false, false, 0xFFFF));
    ASSERT_TRUE(g_sprites.loadSpr("/big.spr"));
    EXPECT_EQ(g_sprites.getSpritesCount(), 0xFFFFu);
    EXPECT_EQ(pixelsOf(1), expectedPixels(sprite, false)) << "the address table starts at 6";
}

TEST_F(SpriteFileTest, MissingSpritesAreEmptyWithoutALogLine)
{
    // The second sprite has its flag set and gets address 0. That differs from a sprite with an
    // empty run list, which the decoding test above reads as a fully transparent image and not as
    // null.
    writeWorkFile("things.spr", gamedata::writeSpr(1, {{false, {coloredRun(0, 1)}}, {true, {}}}, false, false));
    ASSERT_TRUE(g_sprites.loadSpr("/things"));
    EXPECT_EQ(g_sprites.readSpriteImage(0), nullptr);
    EXPECT_EQ(g_sprites.readSpriteImage(2), nullptr) << "address 0";
    // With two sprites in the file, id 3 is the first one behind the table. Reading an address
    // there would take pixel data for an offset.
    EXPECT_EQ(g_sprites.readSpriteImage(3), nullptr) << "past the count: never read from the pixel data";
    EXPECT_EQ(g_sprites.readSpriteImage(0xFFFFFFFF), nullptr);
    EXPECT_NE(g_sprites.readSpriteImage(1), nullptr);
    EXPECT_TRUE(logs().empty());
}

TEST_F(SpriteFileTest, TransparencyMarkAndDamagedRuns)
{
    // The field marked is the expected answer of hasTransparentPixel, and opaquePixels is the
    // number of pixels whose alpha is not zero.
    struct Case
    {
        const char* name;
        SprSprite sprite;
        bool alpha;
        bool marked;
        size_t opaquePixels;
    };
    // The run stores three pixels but claims 50. The case using it expects 10 opaque pixels, not
    // 13, so the three stored ones are dropped together with the rest of the damaged run.
    SprRun overclaimed = coloredRun(0, 3);
    overclaimed.claimedColored = 50;
    // The mark has a threshold: four transparent pixels leave the image unmarked, five mark it.
    // Runs that leave the image are cut at its end, so 1000 transparent and 40 coloured pixels
    // keep 24 coloured ones. Damaged runs still give an image with what was decoded before them.
    const std::vector<Case> cases = {
        {"only transparent", {false, {{1024, {}, {}}}}, false, true, 0},
        {"all coloured", {false, {coloredRun(0, 1024)}}, false, false, 1024},
        {"four transparent", {false, {coloredRun(4, 1020)}}, false, false, 1020},
        {"five transparent", {false, {coloredRun(5, 1019)}}, false, true, 1019},
        {"one alpha below 255", {false, {coloredRun(0, 1024, {9, 9, 9, 254})}}, true, true, 1024},
        {"transparent run past the end", {false, {coloredRun(0, 10), {2000, {}, {}}}}, false, true, 10},
        {"more coloured claimed than stored", {false, {coloredRun(0, 10), overclaimed}}, false, true, 10},
        {"more coloured than the image holds", {false, {coloredRun(1000, 40)}}, false, true, 24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_game.setFeature(FeatureAlpha, c.alpha);
        writeWorkFile("t.spr", gamedata::writeSpr(1, {c.sprite}, false, c.alpha));
        ASSERT_TRUE(g_sprites.loadSpr("/t"));
        const ImagePtr image = g_sprites.readSpriteImage(1);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->hasTransparentPixel(), c.marked);
        const auto& pixels = image->getPixels();
        size_t opaque = 0;
        // Starting at 3 in steps of 4 visits the alpha bytes alone. Counting those above zero
        // keeps an alpha of 254 among the opaque pixels although it sets the transparency mark.
        for (size_t i = 3; i < pixels.size(); i += 4)
            opaque += pixels[i] != 0;
        EXPECT_EQ(opaque, c.opaquePixels);
    }
}

TEST_F(SpriteFileTest, UnreadableSpriteLogsAndGivesNothing)
{
    Bytes file = gamedata::writeSpr(1, {{false, {coloredRun(0, 100)}}}, false, false);
    // The 100 pixels take 300 bytes at the end of the file, so cutting 20 leaves header and
    // address table whole. The load therefore succeeds and the damage shows up when the sprite is
    // read.
    file.resize(file.size() - 20);
    writeWorkFile("cut.spr", file);
    ASSERT_TRUE(g_sprites.loadSpr("/cut"));
    EXPECT_EQ(g_sprites.readSpriteImage(1), nullptr);
    EXPECT_EQ(countLogs("Failed to get sprite id 1: ", Fw::LogError), 1);

    // Three bytes cannot hold the four-byte signature, so this fails in the load itself. The file
    // loaded before it is gone as well, which the checks below confirm.
    writeWorkFile("short.spr", Bytes{1, 2, 3});
    EXPECT_FALSE(g_sprites.loadSpr("/short"));
    EXPECT_EQ(countLogs("Failed to load sprites from '/short.spr': ", Fw::LogError), 1);
    EXPECT_FALSE(g_sprites.isLoaded());
    EXPECT_EQ(g_sprites.readSpriteImage(1), nullptr) << "a failed load leaves nothing to read";

    EXPECT_FALSE(g_sprites.loadSpr("/none"));
    EXPECT_EQ(countLogs("Failed to load sprites from '/none.spr'", Fw::LogError), 1);
}

TEST_F(SpriteFileTest, UnloadClosesTheFileButKeepsTheLoadedFlag)
{
    writeWorkFile("things.spr", gamedata::writeSpr(77, {{false, {coloredRun(0, 1)}}}, false, false));
    // Loading and the getters go through the script bindings here, while the state after unloading
    // is read from C++; both look at the same g_sprites.
    ASSERT_TRUE(eval<bool>("g_sprites.loadSpr('/things')"));
    EXPECT_TRUE(eval<bool>("g_sprites.isLoaded()"));
    EXPECT_EQ(eval<int>("g_sprites.getSprSignature()"), 77);
    EXPECT_EQ(eval<int>("g_sprites.getSpritesCount()"), 1);
    run("g_sprites.unload()");
    // Unloading resets signature and count and ends reading, yet isLoaded() stays true. A failed
    // load, by contrast, leaves it false, so the flag does not tell whether a sprite can be read
    // now.
    EXPECT_TRUE(g_sprites.isLoaded());
    EXPECT_EQ(g_sprites.getSprSignature(), 0u);
    EXPECT_EQ(g_sprites.getSpritesCount(), 0u);
    EXPECT_EQ(g_sprites.readSpriteImage(1), nullptr);
}

TEST_F(SpriteFileTest, ProtobufAssetsDoNotReadTheSpriteFile)
{
    writeWorkFile("things.spr", gamedata::writeSpr(1, {{false, {coloredRun(0, 1)}}}, false, false));
    ASSERT_TRUE(g_sprites.loadSpr("/things"));
    g_gameConfig.setLastSupportedVersion(1300);
    // The file was loaded before the version changed. Reading is refused from here on and works
    // again once feature 100 is set, without a new load, so the choice is made at each read.
    g_game.setProtocolVersion(1281);
    EXPECT_EQ(g_sprites.readSpriteImage(1), nullptr);
    g_game.enableFeature(100);
    EXPECT_NE(g_sprites.readSpriteImage(1), nullptr) << "feature 100 keeps the sprite file";
}

// CWM archives hold PNG files named by sprite id.
class CwmTest : public SpriteFileTest
{
protected:
    static Bytes pattern(int size, uint8_t seed)
    {
        Bytes rgba(static_cast<size_t>(size) * size * 4);
        // The bytes wrap at 256: seed 1 gives 1, 8, 15, 22 and so on. Another seed shifts each
        // byte by the same amount, so the pictures used here differ in each byte, and alpha takes
        // varied values too.
        for (size_t i = 0; i < rgba.size(); ++i)
            rgba[i] = static_cast<uint8_t>(i * 7 + seed);
        return rgba;
    }
};

TEST_F(CwmTest, ArchivesArePreferredAndDecodeExactly)
{
    useSpriteSize(64);
    const Bytes one = pattern(64, 1);
    const Bytes two = pattern(64, 2);
    const Bytes twoAgain = pattern(64, 3);
    // The id is the number at the front of the name: leading space, plus sign and the text behind
    // the digits do not matter. Both of the last two names therefore mean id 2.
    writeWorkFile("things.cwm", gamedata::writeCwm(3, {{"1.png", gamedata::encodePng(64, 64, one)},
                                                       {" +2.png", gamedata::encodePng(64, 64, two)},
                                                       {"2_new.png", gamedata::encodePng(64, 64, twoAgain)}}));
    // An empty sprite file lies beside the archive under the same base name, so the load has to
    // choose between them.
    writeWorkFile("things.spr", gamedata::writeSpr(1, {}, false, false));
    run("loaded = nil function g_sprites.onLoadCWMSpr(path) loaded = path end");
    ASSERT_TRUE(g_sprites.loadSpr("/things"));
    EXPECT_EQ(eval<std::string>("loaded"), "/things.cwm");
    EXPECT_TRUE(g_sprites.isCwm());
    EXPECT_EQ(g_sprites.getSprSignature(), 0u);
    // The count is 3 although the three entries cover just two ids, so it cannot be used as the
    // number of distinct sprites.
    EXPECT_EQ(g_sprites.getSpritesCount(), 3u);

    EXPECT_EQ(pixelsOf(1), one);
    EXPECT_EQ(pixelsOf(2), twoAgain) << "a later entry with the same id replaces the earlier";
    EXPECT_EQ(g_sprites.readSpriteImage(7), nullptr);
    EXPECT_TRUE(logs().empty());
}

TEST_F(CwmTest, BadArchivesFailWithTheirMessage)
{
    // The configured size of 32 is too small for any archive here, so the load is refused even
    // though the archive itself is well formed.
    useSpriteSize(32);
    const Bytes png = gamedata::encodePng(64, 64, pattern(64, 0));
    writeWorkFile("a.cwm", gamedata::writeCwm(1, {{"1.png", png}}));
    EXPECT_FALSE(g_sprites.loadSpr("/a"));
    EXPECT_EQ(countLogs("Change your sprite size to 64x64 or larger for CWM support '/a.cwm'", Fw::LogError), 1);

    useSpriteSize(64);
    struct Case
    {
        const char* name;
        Bytes file;
        const char* message;
    };
    Bytes hugeCount = gamedata::writeCwm(1, {{"1.png", png}});
    // Bytes 3 to 6 hold the entry count, which becomes 4294967295. The loader has to compare it
    // with the file's size instead of trusting it as a length.
    hugeCount[3] = hugeCount[4] = hugeCount[5] = hugeCount[6] = 0xFF;
    Bytes outside = gamedata::writeCwm(1, {{"1.png", png}});
    // The entry now claims at least 0x7F000000 bytes, far more than the file holds.
    outside[14] = 0x7F; // the size's high byte
    const std::vector<Case> cases = {
        {"version", gamedata::writeCwm(1, {{"1.png", png}}, 2), "Invalid CWM file version - /b.cwm"},
        {"name", gamedata::writeCwm(1, {{"a1.png", png}}),
         "Failed to load sprites from '/b.cwm': CWM entry name 'a1.png'"},
        {"range", gamedata::writeCwm(1, {{"99999999999.png", png}}), "out of range"},
        {"count", hugeCount, "the entry count 4294967295 exceeds the file"},
        {"outside", outside, "the entry '1.png' lies outside the file"},
        {"no sprites", gamedata::writeCwm(0, {{"1.png", png}}), "Failed to load sprites from '/b.cwm' - no sprites"},
        {"short", Bytes{1, 1}, "Failed to load sprites from '/b.cwm': in file '/b.cwm': read failed"},
    };
    // The cases share one file name, and log lines add up during a test. The count of 1 therefore
    // works because each expected text matches the line of its own case and no other.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeWorkFile("b.cwm", c.file);
        EXPECT_FALSE(g_sprites.loadSpr("/b"));
        EXPECT_EQ(countLogs(c.message, Fw::LogError), 1);
        EXPECT_FALSE(g_sprites.isLoaded());
    }
}

// Readers on two threads: without asynchronous loading they share slot 0 and one of
// them is turned away while the other reads; with it each has its own stream.
TEST_F(CwmTest, TwoThreadsShareOrSplitTheStreams)
{
    useSpriteSize(64);
    const Bytes one = pattern(64, 1);
    std::vector<gamedata::CwmEntry> entries;
    // The names have no extension here, so a bare number is enough for an entry. All eight
    // pictures are the same, which lets the readers compare any id with one pattern.
    for (int id = 1; id <= 8; ++id)
        entries.push_back({std::to_string(id), gamedata::encodePng(64, 64, one)});
    writeWorkFile("t.cwm", gamedata::writeCwm(8, entries));

    // Runs two readers until the limit passes or, with stopAtBusy, until one of them is turned
    // away, and returns how often that happened.
    const auto race = [&](std::chrono::milliseconds limit, bool stopAtBusy) {
        std::atomic<bool> stop{false};
        std::atomic<int> busyCount{0};
        std::atomic<int> wrong{0};
        const auto reader = [&] {
            for (uint32_t i = 0; !stop; ++i) {
                bool busy = false;
                const ImagePtr image = g_sprites.readSpriteImage(1 + i % 8, busy);
                if (busy) {
                    // A reader that is told the stream is busy must get no image; one that is not
                    // told so must get the right picture. Anything else counts as wrong.
                    wrong += image != nullptr;
                    ++busyCount;
                    if (stopAtBusy)
                        stop = true;
                } else if (!image || image->getPixels() != one) {
                    ++wrong;
                }
            }
        };
        std::thread a(reader);
        std::thread b(reader);
        const auto until = std::chrono::steady_clock::now() + limit;
        while (!stop && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The flag must be set before joining: when the time limit ends the wait, the readers
        // would otherwise loop on and join() would not return.
        stop = true;
        a.join();
        b.join();
        EXPECT_EQ(wrong, 0);
        return busyCount.load();
    };

    ASSERT_TRUE(g_sprites.loadSpr("/t"));
    // Twenty seconds is an upper bound for the two reads to collide; the first collision ends the
    // race.
    EXPECT_GT(race(std::chrono::seconds(20), true), 0) << "the second reader of slot 0 is told it is busy";

    // The flag is set before the streams are opened, and the archive loaded above stays in use.
    // This race runs its full 300 milliseconds, as a single busy answer would fail it.
    g_app.setLoadingAsyncTexture(true);
    g_sprites.openFileStreams();
    EXPECT_EQ(race(std::chrono::milliseconds(300), false), 0) << "each thread reads its own stream";
}

// Loading and unloading while another thread reads: the reader keeps the file it
// started with (the sanitizer build checks no freed stream is touched).
TEST_F(SpriteFileTest, ReloadWhileReading)
{
    std::mt19937 random(3);
    std::vector<SprSprite> sprites;
    for (int i = 0; i < 20; ++i)
        sprites.push_back(randomSprite(random));
    writeWorkFile("r.spr", gamedata::writeSpr(1, sprites, false, false));
    ASSERT_TRUE(g_sprites.loadSpr("/r"));

    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::thread reader([&] {
        for (uint32_t i = 0; !stop; ++i) {
            bool busy = false;
            const uint32_t id = 1 + i % 20;
            const ImagePtr image = g_sprites.readSpriteImage(id, busy);
            // Null is a valid answer here, since the file may be unloaded at that moment. An image
            // that does come back must match its sprite completely, so a mix of old and new state
            // would count as wrong.
            if (image && image->getPixels() != expectedPixels(sprites[id - 1], false))
                ++wrong;
        }
    });
    for (int i = 0; i < 200; ++i) {
        // Rounds 0, 3, 6 and so on unload, and two loads follow each unload. The reader thus meets
        // both a closed file and a loaded file that is replaced by another load.
        if (i % 3 == 0)
            g_sprites.unload();
        else
            g_sprites.loadSpr("/r");
    }
    // The reader uses the local flag, counter and sprite list by reference, so it has to be
    // stopped and joined before they go out of scope.
    stop = true;
    reader.join();
    EXPECT_EQ(wrong, 0);
}

} // namespace
