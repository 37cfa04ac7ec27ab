// Bounded fuzzing of sprite sheet files: random bytes, mutations of a valid sheet
// and valid streams of damaged bitmaps, each loaded and cut in every layout. A fixed
// seed tries the same inputs every run; meant for the sanitizer build, where any
// out-of-bounds access or undefined behaviour fails it.
#include <gtest/gtest.h>

#include <chrono>
#include <random>

#include "core/resourcemanager.h"
#include "game/things/sheetwriter.h"
#include "game/things/spriteappearances.h"
#include "graphics/image.h"
#include "support/tempdir.h"

namespace {

using sheetwriter::Bytes;

// The four kinds of input take turns, so 160 inputs are 40 rounds. The time budget ends the loop
// earlier on a slow build.
constexpr int MaxInputs = 160;
constexpr auto TimeBudget = std::chrono::seconds(15);

// The values follow from the coordinates alone and wrap at 256, so the valid sheet is the same in
// every run.
sheetwriter::Rgba noise(int x, int y)
{
    const auto v = static_cast<uint8_t>(x * 7 + y * 13);
    return {v, static_cast<uint8_t>(v ^ 0x55), static_cast<uint8_t>(x), static_cast<uint8_t>(y)};
}

void mutate(Bytes& input, std::mt19937_64& random)
{
    const int edits = 1 + static_cast<int>(random() % 8);
    // Cuts and erasures can leave nothing, and the modulo below would then divide by zero, so
    // emptiness is checked before each edit. The size is also read afresh each time, as earlier
    // edits change it.
    for (int e = 0; e < edits && !input.empty(); ++e) {
        const size_t at = random() % input.size();
        switch (random() % 5) {
        case 0: input[at] ^= static_cast<uint8_t>(1u << (random() % 8)); break;
        case 1: input[at] = static_cast<uint8_t>(random()); break;
        case 2: input.resize(at); break;
        case 3: input.insert(input.begin() + static_cast<long>(at), static_cast<uint8_t>(random())); break;
        default: input.erase(input.begin() + static_cast<long>(at)); break;
        }
    }
}

class SheetFuzzTest : public testsupport::VirtualFileSystemTest
{
};

TEST_F(SheetFuzzTest, ArbitrarySheetFilesFailCleanly)
{
    ASSERT_TRUE(g_resources.addSearchPath(m_root.dir()));
    g_spriteAppearances.setPath("/");
    // All inputs draw from this one sequence, so an extra draw anywhere changes the inputs after
    // it.
    std::mt19937_64 random(0x5EE7F00Du);
    const Bytes image = sheetwriter::bitmap(noise);
    const Bytes valid = sheetwriter::sheetFile(sheetwriter::lzmaRaw(image));

    const auto start = std::chrono::steady_clock::now();
    int loaded = 0;
    int inputs = 0;
    for (; inputs < MaxInputs && std::chrono::steady_clock::now() - start < TimeBudget; ++inputs) {
        Bytes input;
        switch (inputs % 4) {
        case 0: {
            input.resize(random() % 600);
            for (auto& b : input)
                b = static_cast<uint8_t>(random());
            break;
        }
        case 1:
        case 2:
            input = valid;
            mutate(input, random);
            break;
        default: {
            // A well-formed stream of a damaged bitmap: offset, length or both.
            Bytes damaged = image;
            // Half of the damaged offsets are below 256, close to the start of the bitmap, and the
            // rest can be any 32-bit value. Offset and length are each damaged half of the time,
            // so about a quarter of the bitmaps stay whole.
            if (random() % 2)
                sheetwriter::putU32(damaged, 10, static_cast<uint32_t>(random() % 2 ? random() : random() % 256));
            if (random() % 2)
                damaged.resize(random() % damaged.size());
            // Three times in four the properties byte is the default, so that most streams get as
            // far as the damaged bitmap.
            input = sheetwriter::sheetFile(sheetwriter::lzmaRaw(damaged), static_cast<uint32_t>(random()),
                                           random() % 4 ? sheetwriter::DefaultProperties
                                                        : static_cast<uint8_t>(random()));
            break;
        }
        }

        const std::string file = "fuzz" + std::to_string(inputs) + ".lzma";
        testsupport::writeFile(m_root / file, std::string(input.begin(), input.end()));
        // Layouts run from -2 to 37, so negative ones are tried as well.
        const int32_t layout = static_cast<int32_t>(random() % 40) - 2;
        // Sheets start 1'000 ids apart and cover at most 400, so the ids asked for below never
        // fall into the sheet of another input.
        const int32_t first = 1 + inputs * 1000;
        const int32_t count = static_cast<int32_t>(random() % 400);
        g_spriteAppearances.addSheet(std::make_shared<SpriteSheet>(first, first + count, layout, file));
        // The first, middle and last id of the sheet, then two fixed steps from the first, which
        // lie past the end when count is small.
        for (const int32_t id : {first, first + count / 2, first + count, first + 143, first + 144}) {
            bool loading = false;
            if (const auto sprite = g_spriteAppearances.extractSpriteImage(id, loading)) {
                // Getting no sprite is fine for a damaged sheet, but one that is handed out must
                // have the size of its layout.
                EXPECT_EQ(sprite->getSize(), SpriteSheet::getLayoutSize(layout));
                ++loaded;
            }
            EXPECT_FALSE(loading);
        }
    }
    // The valid sheet's mutations that still decode give sprites too.
    EXPECT_GT(inputs, 40);
    // The number of sprites is only recorded, since no fixed share of the damaged sheets has to
    // decode.
    RecordProperty("inputs", inputs);
    RecordProperty("sprites", loaded);
    // The sheet registry is global, so its sheets and path are reset for the tests that follow.
    g_spriteAppearances.unload();
    g_spriteAppearances.setPath("");
}

} // namespace
