/*
 * Drives sound sources directly and compares what they answer with what OpenAL reports for the
 * same source. The fade tests set the clock by hand and call update(), so that each gain can be
 * worked out beforehand; the tests of ending or starved streams poll in real time, because OpenAL
 * plays the queued buffers at its own pace. A stream gets its data from attachFile(), fills its
 * buffers once it has both a file and a play(), and goes on in update(), so waiting for a stream
 * means calling update() in the poll.
 */
#include <AL/al.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "sound/soundmanager.h"
#include "sound/soundsource.h"
#include "sound/soundtest.h"
#include "sound/streamsoundsource.h"
#include "support/oggwriter.h"

namespace {

using soundtest::SoundTest;
using testsupport::toneOgg;

class SoundSourceTest : public SoundTest
{
};

// Asks OpenAL itself, since isPlaying() can differ from it: a source that was never played answers
// true there while OpenAL still has it in AL_INITIAL.
ALint alState(const SoundSourcePtr& source)
{
    ALint state = 0;
    alGetSourcei(source->getSourceId(), AL_SOURCE_STATE, &state);
    return state;
}

TEST_F(SoundSourceTest, FadeOutStepsDownThenRestoresTheGainAndStops)
{
    auto source = std::make_shared<SoundSource>();
    source->setGain(0.8f);
    // Needed for the last check: OpenAL ignores a stop of a source that was never played and
    // leaves it in AL_INITIAL, not AL_STOPPED.
    source->play();
    // The fade counts from the clock at the moment of setFading(), so the clock is set first.
    setFadeClock(10000);
    source->setFading(SoundSource::FadingOff, 2.0f);
    // The clock is in milliseconds and the gain is 0.8 * (1 - elapsed / 2 s): after 0.5 s 0.8 *
    // 0.75 = 0.6, after 1 s 0.4, after 1.9 s 0.8 * 0.05 = 0.04.
    const std::vector<std::pair<int64_t, float>> steps = {{10500, 0.6f}, {11000, 0.4f}, {11900, 0.04f}};
    for (const auto& [time, gain] : steps) {
        setFadeClock(time);
        source->update();
        EXPECT_NEAR(source->getGain(), gain, 1e-3) << time;
        EXPECT_EQ(source->getFadeState(), SoundSource::FadingOff);
    }
    // Exactly 2 s after the start the fade is over. The gain comes back together with the stop;
    // left at zero, the source would be silent when played again.
    setFadeClock(12000);
    source->update();
    EXPECT_FLOAT_EQ(source->getGain(), 0.8f);
    EXPECT_EQ(source->getFadeState(), SoundSource::NoFading);
    EXPECT_EQ(alState(source), AL_STOPPED);
}

TEST_F(SoundSourceTest, FadeInRisesAndEndsAtItsGain)
{
    auto source = std::make_shared<SoundSource>();
    source->setGain(0.5f);
    setFadeClock(20000);
    source->setFading(SoundSource::FadingOn, 1.0f);
    // The gain drops to zero in setFading() itself, before the first update(), so nothing is heard
    // at full gain first.
    EXPECT_FLOAT_EQ(source->getGain(), 0.0f);
    // A quarter of the 1 s fade: 0.5 * 0.25 = 0.125.
    setFadeClock(20250);
    source->update();
    EXPECT_NEAR(source->getGain(), 0.125f, 1e-4);
    // The last step fell before the end: the end still gives the full gain.
    setFadeClock(21300);
    source->update();
    EXPECT_FLOAT_EQ(source->getGain(), 0.5f);
    EXPECT_EQ(source->getFadeState(), SoundSource::NoFading);
}

TEST_F(SoundSourceTest, FadeOutReplacingAFadeInStartsFromTheSameLoudness)
{
    auto source = std::make_shared<SoundSource>();
    source->setGain(1.0f);
    setFadeClock(30000);
    source->setFading(SoundSource::FadingOn, 2.0f);
    setFadeClock(31000);
    source->update();
    EXPECT_NEAR(source->getGain(), 0.5f, 1e-4);
    source->setFading(SoundSource::FadingOff, 2.0f);
    // Halfway in: the fade-out counts as 1 s under way, from the gain at that moment.
    setFadeClock(31500);
    source->update();
    // 1 s carried over and 0.5 s since then make 1.5 s of 2 s, which leaves a quarter, taken of
    // the 0.5 reached before: 0.125.
    EXPECT_NEAR(source->getGain(), 0.5f * 0.25f, 1e-4);
}

TEST_F(SoundSourceTest, PlainSourceStatesAndItsBuffer)
{
    auto fresh = std::make_shared<SoundSource>();
    EXPECT_TRUE(fresh->isPlaying()) << "a source never played is in its initial state, not stopped";

    // The last argument of toneOgg is the decoded size in bytes: 8820 bytes of 16-bit mono at
    // 44100 Hz are 0.1 s.
    g_sounds.preload(addFile("short.ogg", toneOgg(1, 44100, 8820)));
    const SoundSourcePtr source = g_sounds.play("/short.ogg");
    ASSERT_TRUE(source);
    EXPECT_EQ(source->getKind(), SoundSource::Plain);
    ASSERT_TRUE(source->getBuffer());
    source->stop();
    EXPECT_FALSE(source->getBuffer()) << "a stopped cached sound lets its buffer go";
    // Starts at -1 because a failed query writes nothing; 0 then really is OpenAL's answer for no
    // buffer.
    ALint buffer = -1;
    alGetSourcei(source->getSourceId(), AL_BUFFER, &buffer);
    EXPECT_EQ(buffer, 0);
    source->play();
    EXPECT_TRUE(pollUntil([&] { return !source->isPlaying(); }, std::chrono::seconds(2)))
        << "played again without a buffer: nothing to play";
}

TEST_F(SoundSourceTest, StreamTakesItsFileLater)
{
    const std::string path = addFile("s.ogg", toneOgg(2, 44100, 30000));
    auto stream = std::make_shared<StreamSoundSource>();
    stream->play();
    EXPECT_TRUE(stream->isPlaying());
    EXPECT_TRUE(stream->isWaitingForFile());
    stream->update(); // nothing to do while waiting
    // The earlier play() is still pending, so attachFile() fills the queue by itself, with no
    // update() in between.
    stream->attachFile(SoundFile::fromFile(path));
    EXPECT_FALSE(stream->isWaitingForFile());
    ALint queued = 0;
    alGetSourcei(stream->getSourceId(), AL_BUFFERS_QUEUED, &queued);
    EXPECT_EQ(queued, 1) << "a file shorter than one piece fills one buffer";
    // This speaks of the file, not of the sound: all of it is decoded although its one buffer may
    // still be playing, hence the poll that follows.
    EXPECT_TRUE(stream->hasEnded());
    EXPECT_TRUE(pollUntil(
        [&] {
            stream->update();
            return !stream->isPlaying();
        },
        std::chrono::seconds(3)))
        << "a short non-looping stream stops itself once OpenAL has played it";

    // A stop() also withdraws a play() that is still waiting for its file, so the late
    // attachFile() must not start the source.
    auto stopped = std::make_shared<StreamSoundSource>();
    stopped->play();
    stopped->stop();
    stopped->attachFile(SoundFile::fromFile(path));
    EXPECT_FALSE(stopped->isPlaying());
    EXPECT_EQ(alState(stopped), AL_INITIAL) << "stopped before its file came: it never plays";
}

TEST_F(SoundSourceTest, LoopingStreamRepeatsAShortFileInsideEachBuffer)
{
    auto stream = std::make_shared<StreamSoundSource>();
    stream->setLooping(true);
    // With AL_LOOPING on, OpenAL would repeat the queue and never mark a buffer as processed, so
    // none could be refilled. The stream keeps the looping flag to itself and isLooping() answers
    // from there.
    ALint looping = -1;
    alGetSourcei(stream->getSourceId(), AL_LOOPING, &looping);
    EXPECT_EQ(looping, AL_FALSE) << "the repetition comes from the refill";
    EXPECT_TRUE(stream->isLooping());

    stream->attachFile(SoundFile::fromFile(addFile("loop.ogg", toneOgg(1, 44100, 30000))));
    stream->play();
    ALint queued = 0;
    alGetSourcei(stream->getSourceId(), AL_BUFFERS_QUEUED, &queued);
    EXPECT_EQ(queued, StreamSoundSource::BufferCount);
    // The 30000 bytes are less than one piece, so filling a single buffer already runs past the
    // end of the file and has to rewind. A buffer cut off at the file's end would show a smaller
    // size here.
    for (const auto& buffer : stream->getBuffers()) {
        ALint size = 0;
        alGetBufferi(buffer->getBufferId(), AL_SIZE, &size);
        EXPECT_EQ(size, StreamSoundSource::StreamFragmentSize) << "whole pieces of the file repeated";
    }
    EXPECT_FALSE(stream->hasEnded());
}

// Play again while pieces are still queued: only free buffers take new data.
TEST_F(SoundSourceTest, PlayOnAQueuedStreamKeepsItsQueue)
{
    auto stream = std::make_shared<StreamSoundSource>();
    // Ten seconds of 16-bit stereo: the file cannot run out during the test, so a queue that is
    // not full would come from the handling of the buffers.
    stream->attachFile(SoundFile::fromFile(addFile("long.ogg", toneOgg(2, 44100, 44100 * 4 * 10))));
    stream->play();
    stream->play();
    stream->update();
    stream->play();
    ALint queued = 0;
    alGetSourcei(stream->getSourceId(), AL_BUFFERS_QUEUED, &queued);
    EXPECT_EQ(queued, StreamSoundSource::BufferCount);
    // The queue length alone would not reveal an attempt to fill a queued buffer, so the error log
    // is checked too.
    EXPECT_EQ(m_log.count("Unable to", Fw::LogError), 0);
    stream->stop();
    alGetSourcei(stream->getSourceId(), AL_BUFFERS_QUEUED, &queued);
    EXPECT_EQ(queued, 0);
    stream->play();
    alGetSourcei(stream->getSourceId(), AL_BUFFERS_QUEUED, &queued);
    EXPECT_EQ(queued, StreamSoundSource::BufferCount) << "after a stop every buffer is free again";
}

// Played again near its end, with some of its buffers still in the queue: only the
// free ones take data (a queued buffer refuses it).
TEST_F(SoundSourceTest, PlayNearTheEndFillsOnlyFreeBuffers)
{
    auto stream = std::make_shared<StreamSoundSource>();
    const int32_t piece = StreamSoundSource::StreamFragmentSize;
    // Four and a half pieces: play() fills the four buffers, the first refill takes the remaining
    // half and reaches the end, and from then on the queue only shrinks.
    stream->attachFile(SoundFile::fromFile(addFile("end.ogg", toneOgg(2, 48000, piece * 4 + piece / 2))));
    // Plays four times as fast, which shortens the wait for the queue to shrink.
    stream->setPitch(4.0f);
    stream->play();
    ALint queued = 4;
    ASSERT_TRUE(pollUntil(
        [&] {
            stream->update();
            alGetSourcei(stream->getSourceId(), AL_BUFFERS_QUEUED, &queued);
            return stream->hasEnded() && queued < 4;
        },
        std::chrono::seconds(5)));
    // With an empty queue every buffer would be free and the case under test would not arise.
    ASSERT_GT(queued, 0);
    stream->play();
    EXPECT_EQ(m_log.count("Unable to", Fw::LogError), 0);
    ALint after = 0;
    alGetSourcei(stream->getSourceId(), AL_BUFFERS_QUEUED, &after);
    // The file had already run out, so the queue can only grow if play() reads it again from an
    // earlier place.
    EXPECT_GT(after, queued);
}

// A file that gives nothing after a rewind: the looping refill must end, not rewind
// for ever on the logic thread.
class DryFile : public SoundFile
{
public:
    // No real file stands behind it, so the format is set by hand. The 1000 bytes are 500 samples,
    // about 23 ms at 22050 Hz.
    DryFile() : SoundFile(nullptr)
    {
        m_channels = 1;
        m_rate = 22050;
        m_bitsPerSample = 16;
        m_size = 1000;
    }
    // Hands out 1000 bytes in total and then 0 for good. The caller's memory is left as it is,
    // since only the counts matter here.
    int32_t read(void*, int32_t count) override
    {
        ++reads;
        const int32_t give = std::min(count, left);
        left -= give;
        return give;
    }
    // Leaves `left` alone, so a read after a rewind still gives nothing.
    int32_t rewind() override
    {
        ++rewinds;
        return 0;
    }
    int32_t left = 1000;
    int reads = 0;
    int rewinds = 0;
};

TEST_F(SoundSourceTest, LoopingStreamOfAFileThatDriesUpEnds)
{
    auto file = std::make_shared<DryFile>();
    auto stream = std::make_shared<StreamSoundSource>();
    stream->setLooping(true);
    stream->attachFile(file);
    stream->play();
    EXPECT_TRUE(stream->hasEnded());
    // One rewind is enough to learn that no more data comes; the bound catches a refill that keeps
    // trying.
    EXPECT_LE(file->rewinds, 2);
    EXPECT_TRUE(pollUntil(
        [&] {
            stream->update();
            return !stream->isPlaying();
        },
        std::chrono::seconds(3)));
    // OpenAL runs out of buffers here just as in an underrun, but a stream that has ended must not
    // report one.
    EXPECT_EQ(m_log.count("audio buffer underrun", Fw::LogError), 0);
}

// Refills that come too late: OpenAL stops the stream, which starts again.
TEST_F(SoundSourceTest, StarvedStreamRestartsAfterAnUnderrun)
{
    auto stream = std::make_shared<StreamSoundSource>();
    stream->attachFile(SoundFile::fromFile(addFile("long.ogg", toneOgg(2, 48000, 48000 * 4 * 10))));
    stream->setPitch(16.0f); // four pieces last about 0.15 s
    stream->play();
    // No update() runs for 0.5 s, over three times what is queued, so OpenAL empties the queue and
    // stops by itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_EQ(alState(stream), AL_STOPPED);
    EXPECT_TRUE(pollUntil(
        [&] {
            stream->update();
            return alState(stream) == AL_PLAYING;
        },
        std::chrono::seconds(2)));
    EXPECT_TRUE(stream->isPlaying());
    EXPECT_FALSE(stream->hasEnded()) << "the file was not decoded away while stopped";
    EXPECT_GE(m_log.count("audio buffer underrun", Fw::LogError), 1);
}

TEST_F(SoundSourceTest, StreamAnswersTheSourceFunctionsOfItsOwn)
{
    SoundSourcePtr stream = std::make_shared<StreamSoundSource>();
    // Called through the base pointer, yet the answer is the stream's own: a plain source in the
    // same state says true.
    EXPECT_FALSE(stream->isPlaying()) << "a stream plays only once asked";
    stream->setGain(0.3f);
    stream->setPosition({5, -7});
    stream->setRelative(true);
    ALfloat position[3] = {};
    alGetSourcefv(stream->getSourceId(), AL_POSITION, position);
    EXPECT_FLOAT_EQ(position[0], 5.0f);
    EXPECT_FLOAT_EQ(position[1], -7.0f);
    EXPECT_FLOAT_EQ(stream->getGain(), 0.3f);
    EXPECT_TRUE(stream->isRelative());
}

} // namespace
