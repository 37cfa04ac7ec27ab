// Bounded fuzzing of the thing-type file and both sprite files: valid files from a
// fixed seed, then random mutations of them, so every run tries the same inputs.
// Meant to run under the sanitizer build, where any out-of-bounds access, overflow
// or leak fails it; here each input must only load or fail cleanly.
#include <gtest/gtest.h>

#include <random>

#include "core/filestream.h"
#include "game/gamedata.h"
#include "game/session/game.h"
#include "game/session/gameconfig.h"
#include "game/things/spritemanager.h"
#include "game/things/thingtypemanager.h"
#include "support/fuzzmutation.h"

using gamedata::Bytes;

namespace {

// applySelector() indexes this with three bits, so it must keep exactly eight entries: with fewer,
// a selector could read past the end.
const uint16_t Versions[] = {740, 750, 760, 800, 860, 1000, 1100, 0};

// The selector byte: the low three bits choose the client version, the next four
// switch features 18, 59, 71 and 116.
gamedata::DatFormat applySelector(uint8_t selector)
{
    // Selector 43, for example, is 32 + 8 + 3: version 800 with wide sprite ids and frame groups
    // on, animations and feature 116 off.
    gamedata::DatFormat format{Versions[selector & 7], (selector & 8) != 0, (selector & 16) != 0, (selector & 32) != 0};
    // The version goes first, because a new client version clears every feature and would undo the
    // switches below. The features are then set both ways, on or off, since an unchanged version
    // keeps those of the previous input.
    g_game.setClientVersion(format.clientVersion);
    g_game.setFeature(18, format.wideSpriteIds);
    g_game.setFeature(59, format.animations);
    g_game.setFeature(71, format.frameGroups);
    // This switch is not part of the returned format, so the format does not tell the writer about
    // it.
    g_game.setFeature(116, (selector & 64) != 0);
    return format;
}

void mutate(Bytes& input, std::mt19937_64& random)
{
    // The selector byte is part of the input and can be mutated too, so a file may be read under
    // another version than the one it was written for.
    testsupport::mutateBytes(input, random, 1 + static_cast<int>(random() % 6), 7);
}

gamedata::DatRecord randomRecord(std::mt19937_64& random)
{
    gamedata::DatRecord record;
    const int attributes = static_cast<int>(random() % 5);
    for (int a = 0; a < attributes; ++a) {
        // Codes run from 0 to 39 whatever the version, so a record can hold one that the chosen
        // version cannot translate.
        const uint8_t code = static_cast<uint8_t>(random() % 40);
        record.attributes.push_back(code);
        // The bound is drawn again on each pass. Moving it out of the loop would shift the random
        // sequence and so change all later inputs.
        for (int b = 0; b < static_cast<int>(random() % 3) * 2; ++b)
            record.attributes.push_back(static_cast<uint8_t>(random() % 4));
    }
    // Drops whatever groups a new record starts with, so that it has just the one or two added
    // below.
    record.groups.clear();
    const int groups = 1 + static_cast<int>(random() % 2);
    for (int g = 0; g < groups; ++g) {
        gamedata::DatGroup group;
        group.type = static_cast<uint8_t>(g);
        group.width = static_cast<uint8_t>(1 + random() % 2);
        group.height = static_cast<uint8_t>(1 + random() % 2);
        group.layers = static_cast<uint8_t>(1 + random() % 2);
        group.patternX = static_cast<uint8_t>(1 + random() % 3);
        group.phases = static_cast<uint8_t>(1 + random() % 3);
        // Gives -1, 0 or 1. The cast comes before the subtraction, which would otherwise wrap
        // around in the generator's unsigned type when the draw is 0.
        group.animation.startPhase = static_cast<int8_t>(random() % 3) - 1;
        record.groups.push_back(group);
    }
    return record;
}

// The logger is global, so the level found at the start is kept and put back for the tests that
// follow.
class GameFilesFuzz : public GameDataTest
{
protected:
    void SetUp() override
    {
        GameDataTest::SetUp();
        m_level = g_logger.getLevel();
        g_logger.setLevel(Fw::LogFatal); // every bad input logs; keep the output readable
    }
    void TearDown() override
    {
        // Undoes SetUp() in reverse order: the level first, then the base fixture.
        g_logger.setLevel(m_level);
        GameDataTest::TearDown();
    }

    Fw::LogLevel m_level = Fw::LogInfo;
};

TEST_F(GameFilesFuzz, ThingTypeFiles)
{
    std::mt19937_64 random(0x7d47);
    std::vector<Bytes> corpus;
    for (int i = 0; i < 64; ++i) {
        const uint8_t selector = static_cast<uint8_t>(random());
        const auto format = applySelector(selector);
        std::vector<gamedata::DatRecord> records;
        // A value of 99 means no items, as the record count below subtracts it. With 101 items and
        // 2 creatures there are 2 + 2 records, plus one effect and one missile: 6 in all.
        const uint16_t items = static_cast<uint16_t>(99 + random() % 4);
        const uint16_t creatures = static_cast<uint16_t>(random() % 3);
        for (int r = 0; r < (items - 99) + creatures + 2; ++r)
            records.push_back(randomRecord(random));
        // A corpus entry is the selector byte followed by the file itself, so each input carries
        // the settings it needs.
        Bytes file{selector};
        const Bytes dat =
            gamedata::writeDat(static_cast<uint32_t>(random()), {items, creatures, 1, 1}, records, format);
        file.insert(file.end(), dat.begin(), dat.end());
        corpus.push_back(std::move(file));
    }

    // Restores the settings from the first byte and loads the rest. The empty check must come
    // first, as a mutation may leave no byte to read.
    const auto load = [](const Bytes& input) {
        if (input.empty())
            return false;
        applySelector(input[0]);
        FileStream stream("/fuzz.dat",
                          std::string_view(reinterpret_cast<const char*>(input.data()) + 1, input.size() - 1));
        return g_things.loadDatFromStream("/fuzz.dat", stream);
    };
    int loaded = 0;
    for (const auto& input : corpus)
        loaded += load(input);
    // Guards the test's worth: if no valid file loaded, the mutations would only exercise early
    // refusals.
    EXPECT_GT(loaded, 0) << "unmutated files with translatable codes load";

    for (int i = 0; i < 40000; ++i) {
        Bytes input = corpus[random() % corpus.size()];
        mutate(input, random);
        // The result is ignored, since loading and refusing are both fine here.
        load(input);
    }
    SUCCEED();
}

TEST_F(GameFilesFuzz, SpriteFiles)
{
    std::mt19937_64 random(0x5b21);
    std::vector<Bytes> corpus;
    for (int i = 0; i < 32; ++i) {
        std::vector<gamedata::SprSprite> sprites;
        for (int s = 0; s < 6; ++s) {
            gamedata::SprSprite sprite;
            sprite.empty = random() % 6 == 0;
            for (int r = 0; r < static_cast<int>(random() % 5); ++r) {
                gamedata::SprRun run;
                // Four runs of up to 299 clear and 99 coloured pixels make at most 1592, so a
                // sprite can overrun the 1024 pixels of a 32 by 32 picture even before mutation.
                run.transparent = static_cast<uint16_t>(random() % 300);
                run.colored.assign(random() % 100, {1, 2, 3, 4});
                sprite.runs.push_back(run);
            }
            sprites.push_back(sprite);
        }
        // Bit 0 and bit 1 go to the writer here and to features 18 and 56 in the loop below; the
        // two places must agree.
        const uint8_t selector = static_cast<uint8_t>(random() % 4);
        Bytes file{selector};
        const Bytes spr = gamedata::writeSpr(1, sprites, selector & 1, selector & 2);
        file.insert(file.end(), spr.begin(), spr.end());
        corpus.push_back(std::move(file));
    }

    for (int i = 0; i < 6000; ++i) {
        Bytes input = corpus[random() % corpus.size()];
        // The first pass uses a file as written, so a well-formed one is tried too.
        if (i > 0)
            mutate(input, random);
        if (input.empty())
            continue;
        g_game.setFeature(18, input[0] & 1);
        g_game.setFeature(56, input[0] & 2);
        writeWorkFile("fuzz.spr", Bytes(input.begin() + 1, input.end()));
        if (!g_sprites.loadSpr("/fuzz"))
            continue;
        // A mutated header may claim a huge count, so at most 64 is used. For 6 sprites the loop
        // asks for ids 0 to 7, which includes zero and one past the end.
        const uint32_t count = std::min<uint32_t>(g_sprites.getSpritesCount(), 64);
        for (uint32_t id = 0; id <= count + 1; ++id)
            g_sprites.readSpriteImage(id);
        g_sprites.readSpriteImage(static_cast<uint32_t>(random()));
    }
    SUCCEED();
}

TEST_F(GameFilesFuzz, CwmArchives)
{
    // The setup must be written before init(), which reads it.
    writeWorkFile("data/setup.qxml", std::string("game\n  sprite-size: 64\n"));
    g_gameConfig.init();
    std::mt19937_64 random(0xc3a7);
    std::vector<Bytes> corpus;
    for (int i = 0; i < 8; ++i) {
        std::vector<gamedata::CwmEntry> entries;
        for (int e = 0; e < 1 + static_cast<int>(random() % 3); ++e) {
            const int size = 1 + static_cast<int>(random() % 8);
            Bytes rgba(static_cast<size_t>(size) * size * 4);
            for (auto& b : rgba)
                b = static_cast<uint8_t>(random());
            // With only four possible names, an archive of two or three entries can hold the same
            // name twice.
            entries.push_back({std::to_string(1 + random() % 4) + ".png", gamedata::encodePng(size, size, rgba)});
        }
        corpus.push_back(gamedata::writeCwm(static_cast<uint16_t>(entries.size()), entries));
    }

    for (int i = 0; i < 3000; ++i) {
        Bytes input = corpus[random() % corpus.size()];
        if (i > 0)
            mutate(input, random);
        writeWorkFile("fuzz.cwm", input);
        // The path has no extension: the same call that read "fuzz.spr" above has to find
        // "fuzz.cwm" here.
        if (!g_sprites.loadSpr("/fuzz"))
            continue;
        // Entries are named 1 to 4, so 0, 5 and 6 ask for pictures that no unmutated archive has.
        for (uint32_t id = 0; id <= 6; ++id)
            g_sprites.readSpriteImage(id);
    }
    SUCCEED();
}

} // namespace
