/*
 * Plays effects from a small generated soundbank around a fixed local player and checks which of
 * them sound, how loud, how far to one side and on which channel. SetUp builds the bank, loads it
 * through the catalogue and freezes the clock; a test then moves the clock, changes settings or
 * removes the player before it plays an effect. Results are read back from the list of sources and
 * from the debug snapshot. The manager, settings, game and clock are globals, so what a test does
 * to them has to be undone.
 */
#include <cmath>
#include <set>
#include <string>

#include "core/clock.h"
#include "core/config.h"
#include "core/configmanager.h"
#include "game/session/game.h"
#include "game/things/localplayer.h"
#include "sound/soundmanager.h"
#include "sound/sounds.pb.h"
#include "sound/soundtest.h"
#include "support/oggwriter.h"

namespace {

namespace pb = velmora::protobuf::sounds;

// A catalogue of sound effects around a local player standing at (100, 100, 7).
class ProtocolSoundTest : public soundtest::SoundTest
{
protected:
    void SetUp() override
    {
        SoundTest::SetUp();
        // The first query answers the protocol version; 1 makes audio names resolve below
        // /sounds/1/, where the files are written further down.
        g_sounds.setVersionQueries([] { return 1; }, [] { return 1412; });
        g_configs.init();
        m_player = std::make_shared<LocalPlayer>();
        m_player->setPosition(Position(100, 100, 7));
        g_game.setLocalPlayer(m_player);
        const std::string tone = testsupport::toneOgg(1, 44100, 4000);
        pb::Sounds bank;
        for (uint32_t id : {1u, 2u, 3u, 4u}) {
            pb::Sound* sound = bank.add_sound();
            sound->set_id(id);
            sound->set_filename("s" + std::to_string(id) + ".ogg");
            addFile("sounds/1/s" + std::to_string(id) + ".ogg", tone);
        }
        // Effects 1..39 of kind "event" on file 1; 50 of kind own attack; 60 with a
        // random group of three; 70 naming a file the catalogue lacks.
        for (uint32_t id = 1; id < 40; ++id)
            addEffect(bank, id, pb::NUMERIC_SOUND_TYPE_EVENT)->mutable_simple_sound_effect()->set_sound_id(1);
        addEffect(bank, 50, pb::NUMERIC_SOUND_TYPE_SPELL_ATTACK)->mutable_simple_sound_effect()->set_sound_id(2);
        auto* group = addEffect(bank, 60, pb::NUMERIC_SOUND_TYPE_EVENT)->mutable_random_sound_effect();
        for (uint32_t id : {2u, 3u, 4u})
            group->add_random_sound_id(id);
        addEffect(bank, 70, pb::NUMERIC_SOUND_TYPE_EVENT)->mutable_simple_sound_effect()->set_sound_id(99);
        addEffect(bank, 80, pb::NUMERIC_SOUND_TYPE_CHAT_MESSAGE)->mutable_simple_sound_effect()->set_sound_id(1);
        addFile("assets/bank.dat", bank.SerializeAsString());
        addFile("assets/catalog-sound.json", R"([{"type": "sounds", "file": "bank.dat"}])");
        ASSERT_TRUE(g_sounds.loadClientFiles("/assets/"));
        // Freezes time at 1,000,000 ms, so the repeat guard runs out only when a test sets the
        // clock again.
        setNow(1000000);
    }
    void TearDown() override
    {
        g_sounds.stopAll();
        g_game.setLocalPlayer(nullptr);
        g_configs.terminate();
        // Comes after terminate() so that the manager rereads its settings without this test's
        // values and does not carry them into the next test.
        g_sounds.refreshProtocolSoundSettings();
        g_sounds.setVersionQueries(nullptr, nullptr);
        SoundTest::TearDown();
    }

    // The returned entry belongs to the bank; the caller still has to give it a simple sound or a
    // random group.
    static pb::NumericSoundEffect* addEffect(pb::Sounds& bank, uint32_t id, pb::ENumericSoundType type)
    {
        pb::NumericSoundEffect* effect = bank.add_numeric_sound_effect();
        effect->set_id(id);
        effect->set_numeric_sound_type(type);
        return effect;
    }
    static void setNow(int64_t millis) { g_clock.setMicrosForTesting(millis * 1000); }
    // The refresh makes the manager take up the new text. Needs g_configs.init() to have run.
    static void setting(const std::string& key, const std::string& value)
    {
        g_configs.getSettings()->setValue(key, value);
        g_sounds.refreshProtocolSoundSettings();
    }
    // The source the last play added on a channel, or null.
    static SoundSourcePtr lastOn(int channel)
    {
        const auto& sources = g_sounds.getSources();
        // Searches from the back, where the newest sources are, and skips stopped ones, which can
        // still be in the list.
        for (auto it = sources.rbegin(); it != sources.rend(); ++it)
            if ((*it)->getChannel() == channel && (*it)->isPlaying())
                return *it;
        return nullptr;
    }
    size_t playingCount() const
    {
        size_t count = 0;
        for (const auto& source : g_sounds.getSources())
            count += source->isPlaying();
        return count;
    }

    std::shared_ptr<LocalPlayer> m_player;
};

// Gain falls in a straight line from 1 at the player to 0 at eight tiles: 5 tiles give (8 - 5) / 8
// = 0.375. At exactly 8 the result would be 0, but the sound still plays at 0.001. The pan is dx /
// 8 cut to a whole number, so only dx = 8 or -8 leaves the centre.
TEST_F(ProtocolSoundTest, DistanceSetsGainAndPanAndCutsOffBeyondEightTiles)
{
    struct Case
    {
        int dx, dy;
        uint8_t z;
        bool plays;
        float gain;
        int x;
    };
    const Case cases[] = {
        {0, 0, 7, true, 1.0f, 0},      // the player's own tile
        {8, 0, 7, true, 0.001f, 1},    // exactly 8 tiles to the right: the edge, panned fully
        {-8, 0, 7, true, 0.001f, -1},  //
        {-5, 0, 7, true, 0.375f, 0},   // -0.625 truncates to 0
        {3, 4, 7, true, 0.375f, 0},    // d = 5
        {6, 6, 7, false, 0, 0},        // d = 8.49
        {0, 0, 6, true, 1.0f, 0},      // another floor: z is not compared
    };
    uint16_t id = 1;
    for (const Case& c : cases) {
        const size_t before = playingCount();
        // Each case takes a new effect id because the clock stands still and the repeat guard
        // would drop a second play of the same one.
        g_sounds.playMagicEffectSound(2, id++, Position(100 + c.dx, 100 + c.dy, c.z));
        const SCOPED_TRACE(testing::Message() << "dx " << c.dx << " dy " << c.dy << " z " << int(c.z));
        if (!c.plays) {
            EXPECT_EQ(playingCount(), before);
            continue;
        }
        const SoundSourcePtr source = lastOn(3);
        ASSERT_TRUE(source);
        EXPECT_NEAR(source->getGain(), c.gain, 1e-5);
        EXPECT_EQ(source->getPosition(), TPoint<int>(c.x, 0));
        // Silences this case's source so that lastOn(3) cannot return it for the next one.
        source->stop();
    }
    const SoundDebugSnapshot snapshot = g_sounds.getDebugSnapshot();
    ASSERT_EQ(snapshot.events.size(), 6u) << "every played sound is recorded";
    // Events come newest first: index 0 is the play on floor 6 and index 1 the one at (3, 4),
    // since the (6, 6) case between them left no event.
    EXPECT_EQ(snapshot.events[1].distance, 5.0f);
    EXPECT_EQ(snapshot.events[1].fileName, "s1.ogg");
    EXPECT_EQ(snapshot.events[1].channelId, 3);
}

TEST_F(ProtocolSoundTest, RepeatGuardIsSharedByBothChannelsAndEndsAfterASecond)
{
    const Position here(100, 100, 7);
    g_sounds.playMagicEffectSound(1, 5, here);
    ASSERT_TRUE(lastOn(3));
    setNow(1000999);
    g_sounds.playSecondaryMagicEffectSound(1, 5, here);
    EXPECT_FALSE(lastOn(12)) << "999 ms later, even on the other channel";
    // Exactly 1000 ms after the first play: the guard covers less than that, and the dropped
    // attempt at 999 ms did not restart it.
    setNow(1001000);
    g_sounds.playSecondaryMagicEffectSound(1, 5, here);
    EXPECT_TRUE(lastOn(12));
    EXPECT_TRUE(g_sounds.getDebugSnapshot().events.front().secondary);

    // Sounds that never played are not guarded; a dropped play leaves no entry.
    g_sounds.playMagicEffectSound(1, 6, Position(120, 100, 7));
    g_sounds.playMagicEffectSound(1, 6, here);
    EXPECT_FALSE(g_sounds.wasPlayedRecently(7));
    // The purge after 10 s forgets old entries.
    setNow(1012000);
    EXPECT_FALSE(g_sounds.wasPlayedRecently(5));
}

// The volume checks use effects 1, 2 and 3 on the player's own tile: fresh ids avoid the repeat
// guard, and a distance gain of 1 leaves the volume alone to set the result.
TEST_F(ProtocolSoundTest, SettingsDecideWhatPlaysAndHowLoud)
{
    const Position here(100, 100, 7);
    setting("soundEventVolume", "1");
    g_sounds.playMagicEffectSound(1, 1, here);
    EXPECT_FALSE(lastOn(3)) << "a volume of 1 or less silences";
    // Only the leading digits count, so this is 12 and the gain 12 / 100.
    setting("soundEventVolume", "12abc");
    g_sounds.playMagicEffectSound(1, 2, here);
    ASSERT_TRUE(lastOn(3));
    EXPECT_NEAR(lastOn(3)->getGain(), 0.12f, 1e-5);
    lastOn(3)->stop();
    setting("soundEventVolume", "150");
    g_sounds.playMagicEffectSound(1, 3, here);
    ASSERT_TRUE(lastOn(3));
    EXPECT_NEAR(lastOn(3)->getGain(), 1.0f, 1e-5);

    // Own attack (kind 1, source 1): its switch, any letter case; "no" keeps the default.
    setting("battleSoundOwnBattleSubChannelsAttack", "no");
    EXPECT_TRUE(g_sounds.isProtocolSoundAllowed(1, 50));
    setting("battleSoundOwnBattleSubChannelsAttack", "FaLsE");
    EXPECT_FALSE(g_sounds.isProtocolSoundAllowed(1, 50));
    EXPECT_TRUE(g_sounds.isProtocolSoundAllowed(0, 50)) << "source type 0 is always allowed";
    EXPECT_TRUE(g_sounds.isProtocolSoundAllowed(2, 50)) << "other players have their own switch";
    setting("battleSoundOwnBattle", "0");
    EXPECT_FALSE(g_sounds.isProtocolSoundAllowed(0, 50)) << "source 0 takes the own battle volume";

    // The console switch defaults to the UI interactions key.
    EXPECT_TRUE(g_sounds.isProtocolSoundAllowed(1, 80));
    setting("soundNotificationUIInteractions", "false");
    EXPECT_FALSE(g_sounds.isProtocolSoundAllowed(1, 80));
    // An explicit value wins over the fallback, although the interactions key is still false.
    setting("soundNotificationConsoleMessages", "1");
    EXPECT_TRUE(g_sounds.isProtocolSoundAllowed(1, 80));
}

// For the kinds below 8 tried here the source type picks the key: own for 0 and 1, other players
// for 2, creatures for 3, none for 4. The higher kinds ignore the source: {3, 9} has a creature as
// source but still follows soundItems.
TEST_F(ProtocolSoundTest, VolumeFollowsKindThenSourceType)
{
    struct Case
    {
        uint8_t source;
        int32_t kind;
        int32_t volumeIndex; // -1: 100
    };
    for (const Case& c : {Case{0, 1, 0}, Case{1, 7, 0}, Case{2, 3, 1}, Case{3, 5, 2}, Case{4, 2, -1}, Case{3, 9, 3},
                          Case{1, 10, 3}, Case{2, 11, 4}, Case{3, 12, 5}, Case{0, 18, 5}, Case{2, 8, 6}}) {
        // Also shows that the 42 of the case before is gone, as the first two cases share a key.
        EXPECT_EQ(g_sounds.getProtocolSoundVolume(c.source, c.kind), 100);
        if (c.volumeIndex >= 0) {
            static const char* keys[] = {"battleSoundOwnBattle", "battleSoundOtherPlayers", "battleSoundCreature",
                                         "soundItems", "soundEventVolume", "soundUI", "soundAmbience"};
            setting(keys[c.volumeIndex], "42");
            EXPECT_EQ(g_sounds.getProtocolSoundVolume(c.source, c.kind), 42) << int(c.source) << "/" << c.kind;
            setting(keys[c.volumeIndex], "");
        }
    }
}

TEST_F(ProtocolSoundTest, RandomGroupSpreadsAndUnknownsPlayNothing)
{
    // In 200 draws the chance of missing one of three ids is below 1e-34, so the complete set can
    // be demanded. A failed pick would enter as 0 and break the comparison.
    std::set<uint32_t> picked;
    for (int i = 0; i < 200; ++i)
        picked.insert(g_sounds.pickAudioFileId(60).value_or(0));
    EXPECT_EQ(picked, (std::set<uint32_t>{2, 3, 4}));
    EXPECT_FALSE(g_sounds.pickAudioFileId(500));

    g_sounds.playMagicEffectSound(1, 70, Position(100, 100, 7));
    g_sounds.playMagicEffectSound(1, 500, Position(100, 100, 7));
    g_sounds.playMagicEffectSound(1, 1, Position());
    EXPECT_EQ(playingCount(), 0u) << "missing file, unknown id, invalid position";
    g_game.setLocalPlayer(nullptr);
    g_sounds.playMagicEffectSound(1, 2, Position(100, 100, 7));
    EXPECT_EQ(playingCount(), 0u) << "no local player";
    // None of the four attempts above leaves an event.
    EXPECT_TRUE(g_sounds.getDebugSnapshot().events.empty());
}

// The offset (3, 4) gives distance 5 and gain 0.375. Effect 4 logs audio file 1 because the
// fixture points effects 1 to 39 at that file.
TEST_F(ProtocolSoundTest, DebugModeLogsEachPlayedSound)
{
    g_sounds.toggleDebugMode();
    g_sounds.playMagicEffectSound(3, 4, Position(103, 104, 7));
    // Switches the mode off again, as g_sounds is shared with other tests.
    g_sounds.toggleDebugMode();
    EXPECT_TRUE(m_log.contains("=== Debug Sound Playback ===", Fw::LogWarning));
    EXPECT_TRUE(m_log.contains("soundSource=3, soundEffectId=4, audioFileId=1, channelId=3", Fw::LogWarning));
    EXPECT_TRUE(m_log.contains("soundPos=(103, 104, 7), playerPos=(100, 100, 7)", Fw::LogWarning));
    EXPECT_TRUE(m_log.contains("distance=5, gain=0.375", Fw::LogWarning));
}

} // namespace
