// Sound from a real client process: the audio library's wave-file writer records
// what init.lua plays; the wave is checked and kept in the test output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "e2e/clientprocess.h"
#include "e2e/clientrun.h"
#include "e2e/waveoutput.h"
#include "support/oggwriter.h"
#include "support/wavefile.h"

namespace {

using namespace e2erun;
using namespace e2esound;

// Plays known tones through a client process driven by a short Lua script, then judges the sound
// by measuring each pitch in the recorded wave, 100 ms at a time. The three sources have different
// frequencies, so one mixed recording shows when each was heard. A second client runs with every
// route to a sound server cut off, and there the log is the evidence. In both tests the files or
// the environment must be in place before the client runs, and the results are read after it has
// ended.
TEST(Sound, ChannelsPlayQueueAndFadeIntoTheWaveWriter)
{
    TempWorkDir dir;
    const WaveOutput audio(dir);
    const std::string& wave = audio.wave();
    dir.write("music.ogg", testsupport::toneOgg(2, 44100, 44100 * 4 * 2, 440.0, 0.6));
    // 44100 * 3 / 10 is 13230 samples, 0.3 s, so the two queued files together last the 0.6 s the
    // script counts on.
    dir.write("first.ogg", softTone(44100 * 3 / 10, 660.0, 0.6));
    dir.write("second.ogg", softTone(44100 * 3 / 10, 990.0, 0.6));

    // The music is stopped at 0.6 s with a 0.4 s fade, so it should be gone at about 1 s, half-way
    // through its file. 'music' and 'second' are named without their extension and 'first.ogg'
    // with it, so both spellings are tried.
    const auto [status, output] = runClient(dir, R"(
check('audio', g_sounds.isAudioEnabled(), true)
local music = g_sounds.getChannel(1)
local source = music:play('music', 0, 1, 1)
check('music source', source ~= nil, true)
local queue = g_sounds.getChannel(2)
queue:enqueue('first.ogg', 0, 1, 1)
queue:enqueue('second', 0, 1, 1)
g_dispatcher.scheduleEvent(function()
  music:stop(0.4)
  say('fading')
end, 600)
-- Long after the queue's 0.6 s: a client slowed down (a sanitizer build on a busy
-- machine) starts its output late and moves the queue on late.
g_dispatcher.scheduleEvent(function()
  queue:stop(0)
  say('done')
  g_app.exit()
end, 3500)
)");
    EXPECT_EQ(status, 0) << output;
    EXPECT_EQ(output.find("FAIL"), std::string::npos) << output;
    EXPECT_NE(output.find("done"), std::string::npos) << output;

    const testsupport::WaveData data = testsupport::readWave(wave);
    // Samples are read below as interleaved pairs, frame n at n * 2, which holds only for two
    // channels.
    ASSERT_EQ(data.channels, 2) << output;
    std::filesystem::create_directories(VELMORA_TEST_OUTPUT_DIR);
    std::filesystem::copy_file(wave, std::string(VELMORA_TEST_OUTPUT_DIR) + "/sound-channels.wav",
                               std::filesystem::copy_options::overwrite_existing);

    // Windows of 100 ms from the first sound.
    size_t start = 0;
    // The recording can begin with silence, so window 0 is tied to the first audible frame of the
    // first channel.
    while (start < data.frames() && std::abs(data.samples[start * 2]) < 20)
        ++start;
    ASSERT_LT(start, data.frames()) << "nothing came out";
    // 4410 frames are 100 ms at 44100 frames a second, so window 15 begins 1.5 s after the first
    // sound.
    const size_t window = 4410;
    auto level = [&](size_t index, double hz) { return data.toneLevel(0, start + index * window, start + (index + 1) * window, hz); };
    // The music: from the window it reaches half its peak, it must be gone well
    // before the 2 s of its file: the fade-out ended it.
    std::vector<double> music;
    // Thirty windows reach 3 s, past the music's natural end.
    for (size_t i = 0; i < 30; ++i)
        music.push_back(level(i, 440.0));
    const double peak = *std::max_element(music.begin(), music.end());
    EXPECT_GT(peak, 0.1) << "the music plays";
    // With a peak of 0 no window qualifies and began is 30, so the two loops below do nothing and
    // the peak check alone reports the failure.
    const size_t began = static_cast<size_t>(
        std::find_if(music.begin(), music.end(), [&](double l) { return l > 0.5 * peak; }) - music.begin());
    size_t silent = began;
    // The small constant keeps the limit above the noise floor when the peak is low: a peak of 0.6
    // gives 0.014.
    while (silent < music.size() && music[silent] > 0.02 * peak + 0.002)
        ++silent;
    // An unfaded file would fill about 20 windows and the fade should end near 10, so 15 separates
    // the two with room for a slow client.
    EXPECT_LT(silent, began + 15) << "faded out well before its 2 s end";
    for (size_t i = silent; i < std::min(music.size(), began + 20); ++i)
        EXPECT_LT(music[i], 0.02 * peak + 0.002) << "and stays silent, window " << i;
    double first = 0.0;
    double second = 0.0;
    // The queue may start late, so the loudest of 40 windows is taken instead of a fixed moment.
    for (size_t i = 0; i < 40; ++i) {
        first = std::max(first, level(i, 660.0));
        second = std::max(second, level(i, 990.0));
    }
    EXPECT_GT(first, 0.1) << "both queued files play";
    EXPECT_GT(second, 0.1);
}

// Without a sound card or server the client says so in one line and runs silent,
// without the audio libraries' own errors.
TEST(Sound, WithoutAudioOutputTheClientStartsSilent)
{
    // With the error code passed in, a missing /dev/snd gives an empty loop instead of an
    // exception.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/snd", error)) {
        if (entry.path().filename().string().starts_with("pcm"))
            GTEST_SKIP() << "this machine has a sound card";
    }
    if (std::filesystem::exists("/dev/dsp"))
        GTEST_SKIP() << "this machine has a sound device";
    TempWorkDir dir;
    ScopedEnvironment conf("ALSOFT_CONF", "");
    ScopedEnvironment drivers("ALSOFT_DRIVERS", "");
    ScopedEnvironment pulse("PULSE_SERVER", "");
    ScopedEnvironment jack("JACK_DEFAULT_SERVER", "");
    // Per-user sound server sockets and settings are looked up below these directories, so an
    // empty one hides them from the client.
    ScopedEnvironment runtime("XDG_RUNTIME_DIR", dir.path());
    ScopedEnvironment home("HOME", dir.path());
    ScopedEnvironment configHome("XDG_CONFIG_HOME", dir.path());
    // These system-wide paths are not moved by the variables above, so the test cannot hide them
    // and skips.
    if (std::filesystem::exists("/run/pulse/native") || std::filesystem::exists("/etc/openal/alsoft.conf.d"))
        GTEST_SKIP() << "a system sound server runs here";

    const auto [status, output] = runClient(dir, R"(
check('audio', g_sounds.isAudioEnabled(), false)
check('devices', #g_sounds.getAudioDevices(), 0)
check('play', g_sounds.getChannel(1):play('nothing', 0, 1, 1), nil)
g_app.exit()
)");
    EXPECT_EQ(status, 0) << output;
    EXPECT_EQ(output.find("FAIL"), std::string::npos) << output;
    // The message is counted, not just found, so that a repeated report fails as well.
    size_t lines = 0;
    for (size_t pos = output.find("No audio output on this system: sound is off"); pos != std::string::npos;
         pos = output.find("No audio output on this system: sound is off", pos + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << output;
    EXPECT_EQ(output.find("ALSA lib"), std::string::npos) << output;
    EXPECT_EQ(output.find("AL lib"), std::string::npos) << output;
    EXPECT_EQ(output.find("Unable to open audio device"), std::string::npos) << output;
}

} // namespace
