// Bounded fuzzing of the asset directory's files through their loaders: mutated
// appearances files, catalogs and static-data files, each loaded and, for the
// appearances that load, the types built into atlases. A fixed seed tries the same
// inputs every run; meant for the sanitizer build, where any out-of-bounds access
// or undefined behaviour fails it. Every input must end in true or false.
#include <gtest/gtest.h>

#include <chrono>
#include <random>

#include "assetdir.h"
#include "game/gamedata.h"
#include "game/session/game.h"
#include "game/session/gameconfig.h"
#include "game/things/spriteappearances.h"
#include "game/things/thingtypemanager.h"

namespace {

using namespace assetdir;

// Whichever limit is reached first ends a loop. The clock is read only between inputs, so one slow
// input can overrun the budget, and a slow machine tries a shorter run of the same sequence.
constexpr int MaxInputs = 300;
constexpr auto TimeBudget = std::chrono::seconds(15);

// Applies one to six edits in place, so a draw of 5 from the modulo gives 6. Later edits act on
// the result of earlier ones. The emptiness check in the loop keeps the modulo by the size from
// dividing by zero.
void mutate(std::string& input, std::mt19937_64& random)
{
    const int edits = 1 + static_cast<int>(random() % 6);
    for (int e = 0; e < edits && !input.empty(); ++e) {
        const size_t at = random() % input.size();
        switch (random() % 5) {
        // Flips exactly one bit, so this case always changes the byte, while the overwrite below
        // may happen to draw the value already there.
        case 0: input[at] = static_cast<char>(input[at] ^ static_cast<char>(1u << (random() % 8))); break;
        case 1: input[at] = static_cast<char>(random()); break;
        // The position is below the size, so this always shortens the input. At position 0 it
        // empties it, which ends the loop.
        case 2: input.resize(at); break;
        case 3: input.insert(input.begin() + static_cast<long>(at), static_cast<char>(random())); break;
        default: input.erase(input.begin() + static_cast<long>(at)); break;
        }
    }
}

// Writes a small valid asset directory before each test. A test then overwrites one file in it
// with mutated bytes and leaves the others valid, so a failed load traces back to that file.
class AssetFuzzTest : public GameDataTest
{
protected:
    void SetUp() override
    {
        GameDataTest::SetUp();
        g_gameConfig.setLastSupportedVersion(1500);
        g_game.setProtocolVersion(1300);
        m_dir.sheets = {{"s.bmp.lzma", 1, 144, 0}, {"b.bmp.lzma", 145, 180, 3}};
        // The sprite count must match the group's shape: 2 wide by 2 phases takes 4 ids. Likewise
        // the outfit's groups below take 4 x 2 layers = 8 and 1 x 3 phases = 3.
        addAppearance(m_dir.appearances.mutable_object(), 100, {Group{.x = 2, .phases = 2, .sprites = {1, 2, 3, 4}}})
            .mutable_flags()
            ->mutable_market()
            ->add_restrict_to_profession(ap::PLAYER_PROFESSION_DRUID);
        addAppearance(m_dir.appearances.mutable_outfit(), 2,
                      {Group{.x = 4, .layers = 2, .sprites = assetdir::run(1, 8), .fixedGroup = ap::FIXED_FRAME_GROUP_OUTFIT_IDLE},
                       Group{.x = 1, .phases = 3, .sprites = assetdir::run(145, 3), .fixedGroup = ap::FIXED_FRAME_GROUP_OUTFIT_MOVING}});
        addAppearance(m_dir.appearances.mutable_effect(), 3, {Group{.sprites = {150}}});
        m_dir.withStaticData = true;
        auto& rat = addCreature(m_dir.staticData.mutable_monsters(), 21, "Rat");
        rat.mutable_outfit()->mutable_colors()->set_body(94);
        addCreature(m_dir.staticData.mutable_bosses(), 22, "Boss").mutable_outfit()->set_lookitem(3031);
        m_dir.write(assetPath());
    }
    void TearDown() override
    {
        // The sprite store is a global that outlives the fixture, so it is emptied here before the
        // base class tears down.
        g_spriteAppearances.unload();
        GameDataTest::TearDown();
    }
    std::filesystem::path assetPath() const { return m_root / "work" / "assets"; }

    // Loads, then builds the first phase of every loaded type.
    static void exercise()
    {
        if (!g_things.loadAppearances("/assets/"))
            return;
        for (uint8_t category = 0; category < ThingLastCategory; ++category) {
            for (const auto& type : g_things.getThingTypes(static_cast<ThingCategory>(category))) {
                // Slots may hold no type or a null one. The size itself is discarded; the call is
                // made for the building it causes.
                if (type && !type->isNull())
                    type->getExactSize();
            }
        }
    }

    // Stays unmutated in memory, so each test can serialize its valid starting bytes from it.
    Directory m_dir;
};

TEST_F(AssetFuzzTest, MutatedAppearancesFilesLoadOrFailCleanly)
{
    // Proves that the unmutated directory loads, so later failures come from the mutations.
    ASSERT_TRUE(g_things.loadAppearances("/assets/"));
    const std::string valid = bytes(m_dir.appearances);
    std::mt19937_64 random(0xA99E4u);
    const auto start = std::chrono::steady_clock::now();
    int loaded = 0;
    for (int i = 0; i < MaxInputs && std::chrono::steady_clock::now() - start < TimeBudget; ++i) {
        // Starts again from the valid bytes, so edits do not pile up across inputs.
        std::string input = valid;
        mutate(input, random);
        testsupport::writeFile(assetPath() / "appearances-test.dat", input);
        exercise();
        loaded += g_things.isDatLoaded() ? 1 : 0;
    }
    // If every input were rejected, the type-building code would never run and the test would
    // prove little.
    EXPECT_GT(loaded, 0);
}

TEST_F(AssetFuzzTest, MutatedCatalogsLoadOrFailCleanly)
{
    const std::string valid = m_dir.catalog().dump();
    std::mt19937_64 random(0xCA7A106u);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < MaxInputs && std::chrono::steady_clock::now() - start < TimeBudget; ++i) {
        std::string input = valid;
        mutate(input, random);
        const std::string dir = "/assets/";
        testsupport::writeFile(assetPath() / "catalog-content.json", input);
        // Terminate drops the cached catalog, so that each input is parsed.
        g_things.terminate();
        g_things.init();
        exercise();
        g_things.loadStaticData(dir);
        // The feature is on only for this call, so the next input's loads run without it.
        g_game.enableFeature(135);
        g_things.resolveProficienciesFile(dir);
        g_game.disableFeature(135);
    }
}

TEST_F(AssetFuzzTest, MutatedStaticDataLoadsOrFailsCleanly)
{
    const std::string valid = bytes(m_dir.staticData);
    std::mt19937_64 random(0x57A71Cu);
    const auto start = std::chrono::steady_clock::now();
    int loaded = 0;
    for (int i = 0; i < MaxInputs && std::chrono::steady_clock::now() - start < TimeBudget; ++i) {
        std::string input = valid;
        mutate(input, random);
        testsupport::writeFile(assetPath() / "staticdata-test.dat", input);
        if (g_things.loadStaticData("/assets/")) {
            ++loaded;
            // Each race listed must also be found under its own id, even when the mutation changed
            // ids or names.
            for (const auto& race : g_things.getRacesByName(""))
                EXPECT_EQ(g_things.getRaceData(race.raceId).raceId, race.raceId);
        }
    }
    EXPECT_GT(loaded, 0);
}

} // namespace
