// The sounds of the magic effect entry list reach the sound manager: the parser runs
// against a real g_sounds (the audio library's null back end) with a small catalogue,
// and the manager's debug snapshot shows what it played.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/resourcemanager.h"
#include "game/session/game.h"
#include "game/session/parserharness.h"
#include "game/things/thingtypemanager.h"
#include "sound/soundmanager.h"
#include "sound/sounds.pb.h"
#include "support/oggwriter.h"
#include "support/tempdir.h"

using namespace parsertest;

namespace {

namespace pb = velmora::protobuf::sounds;
using M = MessageBuilder;

// Also names the directory under sounds/ where the audio files are written, so the files and the
// configured version must agree.
constexpr uint16_t Protocol = 1203;
constexpr uint16_t MainSound = 500;      // own attack spell, audio file 1
constexpr uint16_t SecondarySound = 501; // creature attack, audio file 2

// SetUp writes a small sound catalogue to a temporary directory, loads it into g_sounds and places
// the player. A test then parses one 0x83 message and reads the manager's snapshot. An id goes
// through two steps: the message names a sound effect, and the catalogue maps that to an audio
// file.
class EffectSounds : public ParserTest
{
protected:
    // The back end variable is set without overwriting, so a value already in the environment
    // wins. Resources must be ready before the client files load, and audio is enabled before that
    // load too.
    void SetUp() override
    {
        // The library picks its back end at its first device call.
        setenv("ALSOFT_DRIVERS", "null", 0);
        ParserTest::SetUp();
        // Twenty missile types make id 200 invalid, which the second test relies on to cut the
        // list.
        g_things.getThingTypes(ThingCategoryMissile).resize(20, g_things.getNullThingType());
        // Any earlier resource state is dropped first, so that the search path added below leads
        // to this test's files.
        g_resources.terminate();
        ASSERT_TRUE(g_resources.init(nullptr));
        ASSERT_TRUE(g_resources.addSearchPath(m_assets.dir()));

        // Both audio files get the same tone; the tests tell them apart by file id and name, not
        // by content.
        const std::string tone = testsupport::toneOgg(1, 44100, 8000);
        pb::Sounds bank;
        for (uint32_t id : {1u, 2u}) {
            pb::Sound* sound = bank.add_sound();
            sound->set_id(id);
            // The bank holds the bare name, s1.ogg for id 1, while the file itself lies in
            // sounds/1203/.
            sound->set_filename("s" + std::to_string(id) + ".ogg");
            testsupport::writeFile(m_assets / ("sounds/" + std::to_string(Protocol) + "/s" + std::to_string(id) + ".ogg"),
                                   tone);
        }
        auto addEffect = [&](uint32_t id, pb::ENumericSoundType type, uint32_t file) {
            pb::NumericSoundEffect* effect = bank.add_numeric_sound_effect();
            effect->set_id(id);
            effect->set_numeric_sound_type(type);
            effect->mutable_simple_sound_effect()->set_sound_id(file);
        };
        addEffect(MainSound, pb::NUMERIC_SOUND_TYPE_SPELL_ATTACK, 1);
        addEffect(SecondarySound, pb::NUMERIC_SOUND_TYPE_CREATURE_ATTACK, 2);
        testsupport::writeFile(m_assets / "assets/bank.dat", bank.SerializeAsString());
        // The catalogue is the entry point: it names bank.dat, which lies beside it in the
        // directory passed to loadClientFiles.
        testsupport::writeFile(m_assets / "assets/catalog-sound.json", R"([{"type": "sounds", "file": "bank.dat"}])");

        g_sounds.setGarbageCollector([] {});
        g_sounds.init();
        g_sounds.setAudioEnabled(true);
        ASSERT_TRUE(g_sounds.isAudioEnabled());
        ASSERT_TRUE(g_sounds.loadClientFiles("/assets/"));

        configure(Protocol);
        g_game.setProtocolVersion(Protocol);
        // The player's position is the reference for the distance the first test expects.
        player()->setPosition(Position(100, 100, 7));
    }
    void TearDown() override
    {
        // Sounds go down before the resources they were loaded from, the reverse of the setup
        // order.
        g_sounds.terminate();
        g_sounds.setGarbageCollector(nullptr);
        g_game.setProtocolVersion(0);
        g_resources.terminate();
        ParserTest::TearDown();
    }

    // As a member, the directory exists before SetUp and is removed after TearDown, so the files
    // outlast the sound manager's use of them.
    testsupport::TempDir m_assets;
};

TEST_F(EffectSounds, MainAndSecondarySoundsPlayOnTheirChannelsAtTheEffectsPosition)
{
    // Kind 6 holds a source byte and the effect id. Kind 7 has one more byte in front, here 0, so
    // its source is the 3 that follows.
    const ParseResult result = parse(M()
                                         .u8(0x83)
                                         .pos(102, 100, 7)
                                         .u8(6).u8(1).u16(MainSound)             // own battle
                                         .u8(7).u8(0).u8(3).u16(SecondarySound)  // creatures
                                         .u8(0));
    EXPECT_TRUE(exactlyConsumed(result, 0x83)) << result.sentinelWarning;

    const SoundDebugSnapshot snapshot = g_sounds.getDebugSnapshot();
    ASSERT_EQ(snapshot.events.size(), 2u);
    // Newest first.
    const SoundEventRecord& secondary = snapshot.events[0];
    EXPECT_EQ(secondary.soundEffectId, SecondarySound);
    EXPECT_EQ(secondary.audioFileId, 2u);
    EXPECT_EQ(secondary.soundSource, 3);
    EXPECT_EQ(secondary.channelId, 12);
    EXPECT_TRUE(secondary.secondary);
    EXPECT_EQ(secondary.position, Position(102, 100, 7));
    // The effect is at x 102 and the player at x 100 on the same row and floor, so the distance is
    // 2.
    EXPECT_FLOAT_EQ(secondary.distance, 2.0f);
    EXPECT_FLOAT_EQ(secondary.gain, 0.75f);
    EXPECT_EQ(secondary.fileName, "s2.ogg");
    const SoundEventRecord& main = snapshot.events[1];
    EXPECT_EQ(main.soundEffectId, MainSound);
    EXPECT_EQ(main.audioFileId, 1u);
    EXPECT_EQ(main.soundSource, 1);
    EXPECT_EQ(main.channelId, 3);
    EXPECT_FALSE(main.secondary);
    EXPECT_EQ(main.position, Position(102, 100, 7));

    std::vector<std::string> kinds;
    for (const SoundSourceEntry& source : snapshot.sources)
        kinds.push_back(source.kind);
    // Sorting keeps the check independent of the order in which the manager lists its sources.
    std::sort(kinds.begin(), kinds.end());
    EXPECT_EQ(kinds, (std::vector<std::string>{"protocol-main", "protocol-secondary"}));
}

// A list cut by an invalid missile plays none of the sounds written after it.
TEST_F(EffectSounds, NoSoundAfterAnInvalidMissile)
{
    // The main sound comes before the bad missile and the secondary one after it, so the single
    // event expected below shows that the cut does not undo what was already read.
    parse(M()
              .u8(0x83)
              .pos(100, 100, 7)
              .u8(6).u8(1).u16(MainSound)
              .u8(4).u8(200).u8(1).u8(1)           // missile 200: not in the table
              .u8(7).u8(0).u8(3).u16(SecondarySound)
              .u8(0));
    const SoundDebugSnapshot snapshot = g_sounds.getDebugSnapshot();
    ASSERT_EQ(snapshot.events.size(), 1u);
    EXPECT_EQ(snapshot.events[0].soundEffectId, MainSound);
}

} // namespace
