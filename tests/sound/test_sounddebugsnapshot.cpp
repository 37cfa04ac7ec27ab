/*
 * Checks the debug snapshot of the sound manager and the helpers that fill it, on local managers
 * whose audio is never started. Played events are recorded one at a time and limited by number and
 * age. Sources go one by one through addSnapshotSource(), followed by a single
 * finishSnapshotSources() before totals and order are read. The last tests cover how volume
 * settings are read from text.
 */
#include <gtest/gtest.h>

#include "core/clock.h"
#include "core/config.h"
#include "core/configmanager.h"
#include "sound/soundmanager.h"
#include "support/tempdir.h"

namespace {

class SoundSnapshotTest : public ::testing::Test
{
protected:
    // The clock is global, so a time set here must not reach other tests.
    void TearDown() override { g_clock.setMicrosForTesting(0); }

    static void setNow(int64_t millis) { g_clock.setMicrosForTesting(millis * 1000); }

    static void record(SoundManager& sounds, uint16_t effect, const Position& position = Position(100, 100, 7))
    {
        sounds.recordProtocolSoundEvent(1, effect, 500, position, 3, 0.5f, 2.0f, false);
    }

    SoundManager m_sounds;
};

TEST_F(SoundSnapshotTest, StandardChannelsAreListedWithoutAnyCreated)
{
    const SoundDebugSnapshot snapshot = m_sounds.getDebugSnapshot();
    EXPECT_FALSE(snapshot.audioEnabled);
    EXPECT_EQ(snapshot.masterVolume, 100);
    ASSERT_EQ(snapshot.channels.size(), 12u);
    const char* names[] = {"Music", "Ambient", "Effect",   "Spells", "Item", "Event",
                           "Own",   "Others",  "Creature", "UI",     "Bot",  "Secondary"};
    // Ids start at 1, so the channel with id n is at index n - 1. Ids 0 and 13 lie outside and are
    // called "Direct".
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(snapshot.channels[i].id, i + 1);
        EXPECT_EQ(snapshot.channels[i].name, names[i]);
        EXPECT_EQ(snapshot.channels[i].gain, 1.0f);
        EXPECT_TRUE(snapshot.channels[i].enabled);
        EXPECT_EQ(snapshot.channels[i].activeSources, 0);
    }
    EXPECT_EQ(SoundManager::getChannelName(0), "Direct");
    EXPECT_EQ(SoundManager::getChannelName(13), "Direct");
    EXPECT_TRUE(snapshot.sources.empty() && snapshot.items.empty() && snapshot.events.empty());

    m_sounds.toggleDebugMode();
    EXPECT_TRUE(m_sounds.getDebugSnapshot().debugMode);
}

TEST_F(SoundSnapshotTest, RecentEventsAreCappedAgedAndNewestFirst)
{
    setNow(10000);
    for (uint16_t i = 1; i <= 40; ++i) {
        // Events are 20 ms apart, so the last lands at 10800; event 41 below is recorded at that
        // same time.
        setNow(10000 + i * 20);
        record(m_sounds, i);
    }
    // Recorded with a negative gain: kept at 0.
    m_sounds.recordProtocolSoundEvent(2, 41, 9, Position(5, 5, 7), 12, -1.0f, 1.0f, true);
    // Not recorded: no valid position.
    record(m_sounds, 99, Position());
    // The map has floors 0 to 15, so z = 16 makes the position invalid.
    record(m_sounds, 99, Position(100, 100, 16));

    setNow(10900);
    SoundDebugSnapshot snapshot = m_sounds.getDebugSnapshot();
    // Of 41 recorded events the ids 10 to 41 remain. Event 10 was made at 10000 + 10 * 20 = 10200,
    // which is 700 ms ago.
    ASSERT_EQ(snapshot.events.size(), 32u);
    EXPECT_EQ(snapshot.events.front().soundEffectId, 41);
    EXPECT_EQ(snapshot.events.front().gain, 0.0f);
    EXPECT_TRUE(snapshot.events.front().secondary);
    EXPECT_EQ(snapshot.events.front().ageMs, 100);
    EXPECT_EQ(snapshot.events.back().soundEffectId, 10) << "the 32 newest stay";
    EXPECT_EQ(snapshot.events.back().ageMs, 900 - 200);
    EXPECT_EQ(snapshot.events.back().timestamp, 10200u);

    // 2.5 s after a sound it is still listed; later it is gone.
    setNow(10800 + 2500);
    // Event 39, from 10780, is 2520 ms old and already gone.
    EXPECT_EQ(m_sounds.getDebugSnapshot().events.size(), 2u) << "the last two are exactly 2.5 s old";
    setNow(10800 + 3000);
    EXPECT_TRUE(m_sounds.getDebugSnapshot().events.empty());

    // The list has just aged empty, so a fresh event is needed to show that terminate() clears it.
    record(m_sounds, 1);
    m_sounds.terminate();
    EXPECT_TRUE(m_sounds.getDebugSnapshot().events.empty()) << "shutdown forgets the events";
}

TEST_F(SoundSnapshotTest, SourcesCountTowardsTheirChannelsAndAreOrdered)
{
    SoundDebugSnapshot snapshot = m_sounds.getDebugSnapshot();
    auto source = [](const char* name, int32_t channel, float gain) {
        SoundSourceEntry entry;
        entry.name = name;
        entry.channelId = channel;
        entry.gain = gain;
        entry.kind = soundSourceKind(channel, false);
        return entry;
    };
    addSnapshotSource(snapshot, source("loud", 3, 1.7f));
    addSnapshotSource(snapshot, source("b", 3, 0.5f));
    addSnapshotSource(snapshot, source("z", 2, 0.5f));
    addSnapshotSource(snapshot, source("direct", 0, 0.25f));
    addSnapshotSource(snapshot, source("silent", 10, -2.0f));
    addSnapshotSource(snapshot, source("muted", 10, 0.0f));
    finishSnapshotSources(snapshot);

    EXPECT_EQ(snapshot.totalSources, 6);
    // Held to 0..1, the six gains would add up to 2.25, but activity stops at 1. Channel 3
    // likewise has 1 and 0.5 and shows 1.
    EXPECT_EQ(snapshot.masterActivity, 1.0f);
    EXPECT_EQ(snapshot.channels[2].activeSources, 2);
    EXPECT_EQ(snapshot.channels[2].activity, 1.0f) << "a gain above 1 adds only 1";
    EXPECT_EQ(snapshot.channels[1].activity, 0.5f);
    EXPECT_EQ(snapshot.channels[9].activeSources, 2);
    EXPECT_EQ(snapshot.channels[9].activity, 0.0f);
    std::string order;
    for (const SoundSourceEntry& entry : snapshot.sources)
        order += entry.name + "(" + entry.kind + ") ";
    // Sorted by gain from loud to quiet, then by channel id, then by name: z on channel 2 precedes
    // b on channel 3 at equal gain, and muted precedes silent because -2 was raised to 0.
    EXPECT_EQ(order, "loud(protocol-main) z(ambient) b(protocol-main) direct(direct) muted(ui) silent(ui) ");
    EXPECT_EQ(snapshot.sources.back().gain, 0.0f);

    SoundDebugSnapshot quiet;
    addSnapshotSource(quiet, source("x", 0, 0.25f));
    finishSnapshotSources(quiet);
    EXPECT_EQ(quiet.masterActivity, 0.25f) << "a direct source counts towards the master only";

    // The item flag overrides the channel: 3 alone gives "protocol-main".
    EXPECT_EQ(soundSourceKind(3, true), "item-ambient");
    EXPECT_EQ(soundSourceKind(1, false), "music");
    EXPECT_EQ(soundSourceKind(12, false), "protocol-secondary");
    EXPECT_EQ(soundSourceKind(7, false), "channel");
}

// Distance decides first and the count only breaks ties, so the nine items at distance 3 come
// after the single one at distance 1.
TEST_F(SoundSnapshotTest, ItemsNearerFirstThenMoreItems)
{
    std::vector<SoundItemEntry> items(3);
    items[0].itemId = 1, items[0].distance = 3.0f, items[0].itemCount = 9;
    items[1].itemId = 2, items[1].distance = 1.0f, items[1].itemCount = 1;
    items[2].itemId = 3, items[2].distance = 1.0f, items[2].itemCount = 4;
    sortSnapshotItems(items);
    EXPECT_EQ(items[0].itemId, 3);
    EXPECT_EQ(items[1].itemId, 2);
    EXPECT_EQ(items[2].itemId, 1);
}

// Leading blanks are skipped, then one optional sign and digits are read, and what follows is
// ignored. Without a digit, or when the number exceeds 2147483647, the result is 100. The parser
// does not limit the range to 0..100: -5 stays -5.
TEST(SoundVolumeSettingTest, ParsedFromTheStartOfTheText)
{
    struct Case
    {
        const char* text;
        int32_t parsed;
    };
    const Case cases[] = {{"", 100},           {"  40  ", 40}, {"-5", -5},
                          {"+7", 7},           {"60%", 60},    {"abc", 100},
                          {"+", 100},          {"+-3", 100},   {"2147483647", 2147483647},
                          {"2147483648", 100}, {"\t12x", 12}};
    for (const Case& c : cases)
        EXPECT_EQ(parseVolumeSetting(c.text), c.parsed) << '"' << c.text << '"';
}

using SoundMasterVolumeTest = testsupport::VirtualFileSystemTest;

TEST_F(SoundMasterVolumeTest, ReadFromTheSettingsDocumentAndClamped)
{
    SoundManager sounds;
    EXPECT_EQ(sounds.getDebugSnapshot().masterVolume, 100) << "no settings document";
    g_configs.init();
    struct Case
    {
        const char* text;
        int32_t volume;
    };
    // The text is read again at each snapshot, with no refresh call. 250 and -5 are clamped to 100
    // and 0, while "loud" gives 100 through the parser's default.
    for (const Case& c : {Case{"250", 100}, Case{"-5", 0}, Case{"35", 35}, Case{"loud", 100}}) {
        g_configs.getSettings()->setValue("soundMaster", c.text);
        EXPECT_EQ(sounds.getDebugSnapshot().masterVolume, c.volume) << c.text;
    }
    g_configs.terminate();
}

} // namespace
