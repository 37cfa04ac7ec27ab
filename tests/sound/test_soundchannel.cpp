/*
 * Drives sound channels with generated audio: direct play, stop, fades, the queue and switching
 * off and on. A channel has one current source and a queue; play() sets the current source, while
 * a queued file starts in a poll cycle or when the channel is enabled. Sources that the manager
 * plays on a channel carry its id without becoming its current one. Fades follow a clock the tests
 * set, but the playlist test waits in real time.
 */
#include <AL/al.h>

#include <set>
#include <string>
#include <vector>

#include "core/threadpool.h"
#include "sound/soundmanager.h"
#include "sound/soundtest.h"
#include "support/oggwriter.h"

namespace {

using soundtest::SoundTest;
using testsupport::toneOgg;

class SoundChannelTest : public SoundTest
{
protected:
    void SetUp() override
    {
        SoundTest::SetUp();
        // About 0.1 s each at 8 kHz: short enough to hear several in a test.
        g_sounds.preload(addFile("a.ogg", toneOgg(1, 8000, 1600, 300.0)));
        g_sounds.preload(addFile("b.ogg", toneOgg(1, 8000, 1600, 500.0)));
        // Sixty times as long as the short files, so it is still playing when a test looks at it.
        g_sounds.preload(addFile("long.ogg", toneOgg(1, 8000, 96000)));
    }
};

TEST_F(SoundChannelTest, PlayReplacesTheCurrentSoundAndRefusesWhenDisabled)
{
    const SoundChannelPtr channel = g_sounds.getChannel(4);
    EXPECT_EQ(g_sounds.getChannel(4), channel) << "made once";
    EXPECT_EQ(channel->getId(), 4);
    const SoundSourcePtr first = channel->play("/long.ogg", 0.0f, 0.8f);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->getChannel(), 4);
    EXPECT_FLOAT_EQ(first->getGain(), 0.8f);

    // A product would give 0.8 * 0.5 = 0.4.
    channel->setGain(0.5f);
    EXPECT_FLOAT_EQ(first->getGain(), 0.5f) << "replaced, not multiplied";

    channel->play("/absent-file");
    EXPECT_FALSE(first->isPlaying()) << "the old sound stops even when the new one will not play";

    const SoundSourcePtr current = channel->play("/long.ogg");
    channel->disable();
    EXPECT_FALSE(channel->isEnabled());
    EXPECT_FALSE(current->isPlaying());
    EXPECT_EQ(channel->play("/long.ogg"), nullptr);
}

TEST_F(SoundChannelTest, StopClearsTheQueueOrFadesTheCurrentSound)
{
    const SoundChannelPtr channel = g_sounds.getChannel(6);
    channel->enqueue("/a.ogg");
    channel->enqueue("/b");
    // enqueue() alone starts nothing; the stop comes before the first poll cycle, which would have
    // taken a file from the queue.
    channel->stop(0.0f);
    pollCycle();
    EXPECT_EQ(channel->getCurrentSource(), nullptr) << "the queue was cleared: nothing starts";

    const SoundSourcePtr faded = channel->play("/long.ogg");
    const SoundSourcePtr overlap = g_sounds.playOnChannel(6, "/long.ogg", 1.0f);
    ASSERT_TRUE(faded && overlap);
    EXPECT_NE(channel->getCurrentSource(), overlap) << "channel sounds of the manager overlap";
    // The fade clock counts milliseconds: a fade of 2 s begun at 50000 is half done at 51000,
    // hence the gain 0.5, and over at 52000.
    setFadeClock(50000);
    channel->stop(2.0f);
    pollCycle();
    EXPECT_FALSE(overlap->isPlaying()) << "it carries the channel's id";
    setFadeClock(51000);
    pollCycle();
    EXPECT_EQ(channel->getCurrentSource(), faded) << "kept while it fades";
    EXPECT_NEAR(faded->getGain(), 0.5f, 1e-3);
    setFadeClock(52000);
    pollCycle();
    pollCycle();
    EXPECT_EQ(channel->getCurrentSource(), nullptr);
}

TEST_F(SoundChannelTest, QueueIsAnEndlessShuffledPlaylist)
{
    const SoundChannelPtr channel = g_sounds.getChannel(7);
    channel->enqueue("/a.ogg", 0.0f, 0.0f, 0.0f);
    channel->enqueue("b.ogg");
    // The order is shuffled, so the names are compared as a set. The file given as "b.ogg" is
    // stored with a leading slash.
    const auto queued = channel->getQueuedFiles();
    ASSERT_EQ(queued.size(), 2u);
    EXPECT_EQ(std::set<std::string>(queued.begin(), queued.end()), (std::set<std::string>{"/a.ogg", "/b.ogg"}));

    std::vector<std::string> played;
    EXPECT_TRUE(pollUntil(
        [&] {
            const SoundSourcePtr& current = channel->getCurrentSource();
            // Counts a file once however many polls see it playing. Four names from a queue of two
            // mean that it started over.
            if (current && (played.empty() || played.back() != current->getName()))
                played.push_back(current->getName());
            return played.size() >= 4;
        },
        std::chrono::seconds(8)));
    ASSERT_GE(played.size(), 4u);
    EXPECT_EQ(played[0], queued.front());
    for (size_t i = 1; i < played.size(); ++i)
        EXPECT_NE(played[i], played[i - 1]) << "the two files take turns";
    EXPECT_FLOAT_EQ(channel->getCurrentSource()->getPitch(), 1.0f);
}

TEST_F(SoundChannelTest, SwitchingBackOnStartsTheNextQueuedFileAtOnce)
{
    const SoundChannelPtr channel = g_sounds.getChannel(8);
    channel->enqueue("/long.ogg");
    pollCycle();
    // Keeping this pointer holds the old source alive, so a new source cannot get the same address
    // and look equal to it later.
    const SoundSourcePtr first = channel->getCurrentSource();
    ASSERT_TRUE(first);
    channel->disable();
    EXPECT_FALSE(first->isPlaying());
    EXPECT_EQ(channel->getCurrentSource(), nullptr);
    // No poll cycle follows: enable() itself starts the file, which the queue kept while the
    // channel was off.
    channel->enable();
    ASSERT_TRUE(channel->getCurrentSource());
    EXPECT_NE(channel->getCurrentSource(), first);
}

} // namespace
