// What really comes out: the wave-file writer back end records the mix.
#include <AL/al.h>

#include <thread>

#include "sound/soundeffect.h"
#include "sound/soundmanager.h"
#include "sound/soundtest.h"
#include "sound/soundutils.h"
#include "support/oggwriter.h"

namespace {

using soundtest::WaveData;

class SoundWaveTest : public soundtest::WaveSoundTest
{
protected:
    void SetUp() override
    {
        WaveSoundTest::SetUp();
        setSoundClockForTesting(nullptr); // fades on the real clock here
    }

    // Polls in real time for the given span.
    void playFor(std::chrono::milliseconds span)
    {
        pollUntil([] { return false; }, span);
    }

    // Levels of a tone in windows of `window` frames from `begin`.
    static std::vector<double> levels(const WaveData& wave, size_t begin, size_t count, size_t window, double hz)
    {
        std::vector<double> out;
        for (size_t i = 0; i < count; ++i)
            out.push_back(wave.toneLevel(0, begin + i * window, begin + (i + 1) * window, hz));
        return out;
    }

    static size_t onset(const WaveData& wave, size_t from = 0, double threshold = 0.01)
    {
        for (size_t i = from; i < wave.frames(); ++i) {
            if (std::abs(wave.samples[i * static_cast<size_t>(wave.channels)]) / 32768.0 > threshold)
                return i;
        }
        return wave.frames();
    }
};

TEST_F(SoundWaveTest, StreamedToneWithFadesComesOut)
{
    if (delegated()) {
        EXPECT_TRUE(soundtest::runTestInChild());
        return;
    }
    // 2 s of 440 Hz, stereo: streamed in several pieces.
    addFile("tone.ogg", testsupport::toneOgg(2, 44100, 44100 * 4 * 2, 440.0, 0.6));
    const SoundSourcePtr source = g_sounds.play("/tone.ogg", 0.5f, 1.0f, 1.0f);
    ASSERT_TRUE(source);
    // The fade-out starts a second after the sound really began.
    ASSERT_TRUE(pollUntil([&] {
        ALint state = 0;
        alGetSourcei(source->getSourceId(), AL_SOURCE_STATE, &state);
        return state == AL_PLAYING;
    }));
    playFor(std::chrono::milliseconds(1000));
    source->setFading(SoundSource::FadingOff, 0.3f);
    ASSERT_TRUE(pollUntil([&] { return !source->isPlaying(); }, std::chrono::seconds(3)));
    g_sounds.terminate();

    const WaveData wave = soundtest::readWave(m_wavePath);
    ASSERT_EQ(wave.channels, 2);
    ASSERT_EQ(wave.rate, 44100);
    const size_t start = onset(wave, 0, 0.0005);
    ASSERT_LT(start, wave.frames());
    const size_t window = 4410; // 100 ms
    const std::vector<double> level = levels(wave, start, 20, window, 440.0);
    const double peak = *std::max_element(level.begin(), level.end());
    EXPECT_GT(peak, 0.2) << "the tone is there";
    EXPECT_LT(level[0], 0.6 * peak) << "it fades in";
    EXPECT_GT(level[7], 0.9 * peak) << "then plays at full gain";
    // Fade-out from about 1 s, and silence well before the file's own end at 2 s.
    EXPECT_LT(wave.rms(0, start + 16 * window, start + 18 * window), 0.01 * peak + 0.001) << "the fade-out ended it";
    bool falling = false;
    for (size_t i = 9; i < 16; ++i)
        falling = falling || (level[i] > 0.05 * peak && level[i] < 0.8 * peak);
    EXPECT_TRUE(falling) << "a step of the fade-out lies between full and silent";
}

TEST_F(SoundWaveTest, CaveReverbLeavesATail)
{
    if (delegated()) {
        EXPECT_TRUE(soundtest::runTestInChild());
        return;
    }
    addFile("burst.ogg", testsupport::toneOgg(1, 44100, 44100 * 2 / 10, 660.0, 0.8));
    g_sounds.preload("/burst.ogg");
    // Dry first, then the same burst through the cave.
    const SoundSourcePtr dry = g_sounds.play("/burst.ogg");
    ASSERT_TRUE(dry);
    playFor(std::chrono::milliseconds(1500));
    const SoundEffectPtr cave = g_sounds.createSoundEffect();
    cave->setPreset("cave");
    const SoundSourcePtr wetSource = g_sounds.play("/burst.ogg");
    ASSERT_TRUE(wetSource);
    wetSource->setEffect(cave);
    playFor(std::chrono::milliseconds(2000));
    g_sounds.terminate();

    const WaveData wave = soundtest::readWave(m_wavePath);
    const size_t dryStart = onset(wave);
    ASSERT_LT(dryStart, wave.frames());
    const size_t wetStart = onset(wave, dryStart + 44100);
    ASSERT_LT(wetStart, wave.frames());
    // From 0.2 s after each burst ended, for half a second.
    const size_t tail = 44100 / 10 * 2 + 44100 / 5;
    const double dryTail = wave.rms(0, dryStart + tail, dryStart + tail + 22050);
    const double wetTail = wave.rms(0, wetStart + tail, wetStart + tail + 22050);
    const double lateTail = wave.rms(0, wetStart + tail + 22050, wetStart + tail + 44100);
    EXPECT_LT(dryTail, 0.001);
    EXPECT_GT(wetTail, 0.005) << "the cave rings on";
    EXPECT_LT(lateTail, wetTail) << "and decays";
}

} // namespace
