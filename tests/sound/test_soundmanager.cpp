/*
 * Exercises the sound manager from construction through device changes, playback, polling,
 * snapshots and settings. Most tests share the global g_sounds, and the fixture's pollCycle drives
 * the work done in the poll. Streams load on g_threadPool, so a test first waits for the pool's
 * tasks and then polls, because the poll is what hands a loaded file to its source and removes
 * finished sources. Preloaded short files skip that path and play from the cache at once. Device
 * behaviour is steered by injected functions, and tests that replace global state put it back
 * before they end.
 */
#include <AL/al.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <memory>
#include <thread>

#include "core/clock.h"
#include "core/config.h"
#include "core/configmanager.h"
#include "core/threadpool.h"
#include "game/session/game.h"
#include "script/luainterface.h"
#include "sound/soundmanager.h"
#include "sound/soundtest.h"
#include "support/oggwriter.h"

namespace {

using soundtest::SoundTest;
using testsupport::toneOgg;

// Uses a local manager without init, so these are the bare constructor values and no device is
// needed.
TEST(SoundManagerTest, ConstructionValues)
{
    SoundManager sounds;
    EXPECT_FALSE(sounds.isAudioEnabled()) << "no device is open before init";
    EXPECT_TRUE(sounds.getAudioDevice().empty());
    EXPECT_FALSE(sounds.isDebugMode());
    EXPECT_EQ(sounds.getSoundPathVersion(), -1);
    for (size_t i = 0; i < SoundManager::ProtocolVolumeCount; ++i)
        EXPECT_EQ(sounds.getProtocolVolume(i), 100);
    for (size_t i = 0; i < SoundManager::ProtocolSwitchCount; ++i)
        EXPECT_TRUE(sounds.getProtocolSwitch(i));
}

class SoundManagerDeviceTest : public SoundTest
{
};

// A device name that cannot be opened is not a failure to the caller: the manager warns, opens the
// default, returns true and stores an empty name, so the device list is not the place to learn
// which name was accepted.
TEST_F(SoundManagerDeviceTest, DeviceChoiceFallsBackAndAutoKeepsTheOpenDevice)
{
    ALCdevice* device = g_sounds.getDevice();
    EXPECT_TRUE(g_sounds.setAudioDevice("auto"));
    EXPECT_EQ(g_sounds.getDevice(), device) << "already on the default device: no reopen";
    EXPECT_TRUE(g_sounds.setAudioDevice("(auto-select)"));
    EXPECT_EQ(g_sounds.getDevice(), device);

    EXPECT_FALSE(g_sounds.getAudioDevices().empty());
    EXPECT_TRUE(g_sounds.setAudioDevice("no such device"));
    EXPECT_EQ(m_log.count("Unable to open audio device 'no such device', falling back to default", Fw::LogWarning), 1);
    EXPECT_EQ(g_sounds.getAudioDevice(), "");
    EXPECT_TRUE(g_sounds.isAudioEnabled());
}

TEST_F(SoundManagerDeviceTest, InPlaceReopenWhenTheDeviceOffersIt)
{
    int reopens = 0;
    bool succeed = true;
    SoundManager::DeviceFunctions functions;
    // The lookup receives the device and returns the function that does the reopening. Both
    // lambdas capture by reference, so the test can count calls and change the outcome afterwards.
    functions.findReopen = [&](ALCdevice*) -> std::function<bool(ALCdevice*, const char*)> {
        return [&](ALCdevice*, const char* name) {
            ++reopens;
            EXPECT_STREQ(name, "Other");
            return succeed;
        };
    };
    g_sounds.setDeviceFunctions(functions);
    ALCdevice* device = g_sounds.getDevice();
    ALCcontext* context = g_sounds.getContext();
    EXPECT_TRUE(g_sounds.setAudioDevice("Other"));
    EXPECT_EQ(reopens, 1);
    EXPECT_EQ(g_sounds.getAudioDevice(), "Other");
    EXPECT_EQ(g_sounds.getContext(), context) << "context, sources and buffers stay";
    EXPECT_EQ(g_sounds.getDevice(), device);

    // A call now would report failure, but the name is already Other and the device is open, so
    // the function must not be reached and the count stays at 1.
    succeed = false;
    EXPECT_TRUE(g_sounds.setAudioDevice("Other"));
    EXPECT_EQ(reopens, 1) << "same name and open: nothing to do";
    // This version always fails. The manager then has to warn and go on to a full reopen, which is
    // why setAudioDevice still returns true.
    functions.findReopen = [&](ALCdevice*) -> std::function<bool(ALCdevice*, const char*)> {
        return [&](ALCdevice*, const char*) { return false; };
    };
    g_sounds.setDeviceFunctions(functions);
    EXPECT_TRUE(g_sounds.setAudioDevice(""));
    EXPECT_EQ(m_log.count("alcReopenDeviceSOFT failed for device ''", Fw::LogWarning), 1);
    EXPECT_TRUE(g_sounds.isAudioEnabled()) << "a full reopen follows";
}

TEST_F(SoundManagerDeviceTest, NoAudioOutputSaysSoOnceAndStaysSilent)
{
    // Terminated first so that init below runs from the start with the injected functions in
    // place.
    g_sounds.terminate();
    int opens = 0;
    SoundManager::DeviceFunctions functions;
    functions.open = [&](const char*) -> ALCdevice* {
        ++opens;
        return nullptr;
    };
    functions.outputAvailable = [] { return false; };
    g_sounds.setDeviceFunctions(functions);
    // From here on the log must hold one line in total, although both init and setAudioEnabled run
    // without an output.
    m_log.mark();
    const auto start = std::chrono::steady_clock::now();
    g_sounds.init();
    g_sounds.setAudioEnabled(true);
    // The time limit catches an attempt to open a device or a retry with waiting, either of which
    // could stall the program on a system without sound.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
    EXPECT_EQ(opens, 0) << "the library is not asked for a default device";
    EXPECT_TRUE(g_sounds.isWithoutAudioOutput());
    EXPECT_FALSE(g_sounds.isAudioEnabled());
    EXPECT_TRUE(g_sounds.getAudioDevices().empty());
    const auto lines = m_log.lines(Fw::LogInfo);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "No audio output on this system: sound is off");

    // Scripts go on working without sound, and without error lines.
    EXPECT_EQ(g_sounds.getChannel(1)->play("/nothing.ogg"), nullptr);
    g_sounds.preload(addFile("a.ogg", toneOgg(1, 44100, 2000)));
    // Without an output a channel returns null, while the manager still hands out a source object,
    // so a script can call its methods. The poll then drops that source without a warning.
    const SoundSourcePtr source = g_sounds.play("/a.ogg");
    ASSERT_TRUE(source);
    g_threadPool->waitForTasks();
    pollCycle();
    EXPECT_TRUE(g_sounds.getSources().empty());
    EXPECT_TRUE(m_log.lines(Fw::LogWarning).empty());
    g_sounds.poll();
    pollCycle();
}

TEST(SoundOutputProbeTest, ConfiguredBackEndIsAlwaysTried)
{
    soundtest::useNullBackend();
    EXPECT_TRUE(probeAudioOutput()) << "a driver list chosen by the user";
}

class SoundManagerPlayTest : public SoundTest
{
};

TEST_F(SoundManagerPlayTest, PlayWhileSwitchedOffReturnsNullSilently)
{
    g_sounds.setAudioEnabled(false);
    EXPECT_EQ(g_sounds.play(addFile("a.ogg", toneOgg(1, 44100, 2000))), nullptr);
    EXPECT_TRUE(m_log.lines(Fw::LogWarning).empty());
    // Switching sound on again marks the ambient sounds for a rebuild, since nothing was played
    // while it was off.
    g_sounds.setAudioEnabled(true);
    EXPECT_TRUE(g_sounds.isAmbientRebuildPending());
}

// The caller gets a source before the file has been looked for, so a missing file cannot be
// reported by the return value. The error appears in the log, and the poll removes both the
// pending load and the source.
TEST_F(SoundManagerPlayTest, MissingFileStreamsNothingAndLeavesAtTheNextPoll)
{
    const SoundSourcePtr source = g_sounds.play("/missing.ogg");
    ASSERT_TRUE(source) << "a stream comes back at once";
    EXPECT_EQ(source->getKind(), SoundSource::Streaming);
    EXPECT_EQ(g_sounds.getSources().size(), 1u);
    EXPECT_EQ(g_sounds.getPendingStreamLoadCount(), 1u);
    g_threadPool->waitForTasks();
    pollCycle();
    EXPECT_EQ(g_sounds.getPendingStreamLoadCount(), 0u);
    EXPECT_TRUE(g_sounds.getSources().empty());
    EXPECT_GE(m_log.count("/missing.ogg", Fw::LogError), 1);
}

TEST_F(SoundManagerPlayTest, StreamStartsWhenItsFileArrives)
{
    addFile("music.ogg", toneOgg(2, 44100, 400000));
    // The name has no extension and is resolved to the .ogg file. Zero for gain and pitch is taken
    // as 1, not as silence.
    const SoundSourcePtr source = g_sounds.play("/music", 0.0f, 0.0f, 0.0f);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->getName(), "/music.ogg");
    EXPECT_FLOAT_EQ(source->getGain(), 1.0f) << "0 means 1";
    EXPECT_FLOAT_EQ(source->getPitch(), 1.0f);
    EXPECT_TRUE(source->isRelative());
    g_threadPool->waitForTasks();
    // The decoded file reaches the source in the poll, on the thread that runs the test. Waiting
    // for the pool alone would not start playback.
    pollCycle();
    ALint state = 0;
    alGetSourcei(source->getSourceId(), AL_SOURCE_STATE, &state);
    EXPECT_EQ(state, AL_PLAYING);
}

TEST_F(SoundManagerPlayTest, PreloadCachesShortFilesUnderTheResolvedName)
{
    // The two sizes lie one 16-bit mono sample apart and show that the limit is inclusive: 100000
    // bytes are cached, 100002 are not.
    addFile("small.ogg", toneOgg(1, 44100, 100000));
    addFile("large.ogg", toneOgg(1, 44100, 100002));
    g_sounds.preload("/small.ogg");
    g_sounds.preload("/large");
    EXPECT_TRUE(g_sounds.isBufferCached("/small.ogg"));
    EXPECT_FALSE(g_sounds.isBufferCached("/large.ogg")) << "above 100000 decoded bytes it streams";

    // With the file gone, the calls below can succeed from the cache alone. They also leave out
    // the extension, so the cache key must be the resolved name.
    std::filesystem::remove(m_root / "small.ogg");
    EXPECT_NO_THROW(g_sounds.preload("/small")) << "cached: not opened again";
    const SoundSourcePtr source = g_sounds.play("/small");
    ASSERT_TRUE(source);
    EXPECT_EQ(source->getKind(), SoundSource::Plain);
    EXPECT_EQ(g_sounds.getPendingStreamLoadCount(), 0u);

    EXPECT_THROW(g_sounds.preload("/absent.ogg"), std::exception) << "a script sees a failed call";
}

TEST_F(SoundManagerPlayTest, PollRunsOncePerHundredMilliseconds)
{
    g_sounds.play("/missing.ogg");
    g_threadPool->waitForTasks();
    pollCycle();
    g_sounds.play("/missing2.ogg");
    // The load has finished, so the poll interval is the one thing that still keeps it pending.
    g_threadPool->waitForTasks();
    const int64_t last = g_clock.millis();
    // The test clock takes microseconds, hence the factor of 1000. A difference of 99 ms is too
    // early and exactly 100 ms is enough.
    g_clock.setMicrosForTesting((last + 99) * 1000);
    g_sounds.poll();
    EXPECT_EQ(g_sounds.getPendingStreamLoadCount(), 1u) << "99 ms after the last cycle: nothing";
    g_clock.setMicrosForTesting((last + 100) * 1000);
    g_sounds.poll();
    EXPECT_EQ(g_sounds.getPendingStreamLoadCount(), 0u);
}

TEST_F(SoundManagerPlayTest, CollectsScriptGarbageAfterTheTwentySixthRemovedSource)
{
    int collections = 0;
    g_sounds.setGarbageCollector([&] { ++collections; });
    g_sounds.preload(addFile("tick.ogg", toneOgg(1, 44100, 2000)));
    // Each sound comes from the cache and is stopped at once, so the next poll removes exactly as
    // many sources as were played here.
    auto playStopped = [](int count) {
        for (int i = 0; i < count; ++i)
            g_sounds.play("/tick.ogg")->stop();
    };
    playStopped(25);
    pollCycle();
    EXPECT_TRUE(g_sounds.getSources().empty());
    EXPECT_EQ(collections, 0) << "25 removed";
    playStopped(1);
    pollCycle();
    EXPECT_EQ(collections, 1) << "the 26th";
    // The counter went back to zero at the collection, so 25 more removals stay below the
    // threshold of 26. A counter that kept running would stand at 51.
    playStopped(25);
    pollCycle();
    EXPECT_EQ(collections, 1) << "the count starts again";
}

TEST_F(SoundManagerPlayTest, EndOfGameSparesTheMusicChannel)
{
    // 96000 bytes stay under the cache limit, so the sounds start without a load. At 8000 mono
    // 16-bit samples a second they last 96000 / 16000 = 6 seconds, long enough that none ends by
    // itself during the test.
    g_sounds.preload(addFile("long.ogg", toneOgg(1, 8000, 96000)));
    const SoundSourcePtr music = g_sounds.getChannel(1)->play("/long.ogg");
    const SoundSourcePtr ambient = g_sounds.getChannel(2)->play("/long.ogg");
    const SoundSourcePtr plain = g_sounds.play("/long.ogg");
    g_sounds.getChannel(3)->enqueue("/long.ogg");
    ASSERT_TRUE(music && ambient && plain);
    // Channel 1 is spared. The other channels, direct sounds and files still waiting in a queue
    // must go, so one source is left after the poll.
    g_sounds.stopGameSounds();
    pollCycle();
    EXPECT_TRUE(music->isPlaying());
    EXPECT_FALSE(ambient->isPlaying());
    EXPECT_FALSE(plain->isPlaying());
    EXPECT_TRUE(g_sounds.getChannel(3)->getQueuedFiles().empty());
    EXPECT_EQ(g_sounds.getSources().size(), 1u);

    g_sounds.stopAll();
    pollCycle();
    EXPECT_FALSE(music->isPlaying());
    EXPECT_TRUE(g_sounds.getSources().empty());
}

TEST_F(SoundManagerPlayTest, UISoundsNeedAPositiveKnownId)
{
    for (int id : {0, -5, 77}) {
        g_sounds.playUISound(id);
        EXPECT_TRUE(g_sounds.getSources().empty()) << id;
    }
}

TEST_F(SoundManagerPlayTest, MapRequestsMarkAndClearTheAmbientRecount)
{
    // Takes any request already pending, so the flag starts out false and the changes below come
    // from the calls under test.
    pollCycle();
    EXPECT_FALSE(g_sounds.isAmbientRebuildPending());
    g_sounds.requestAmbientRecount();
    EXPECT_TRUE(g_sounds.isAmbientRebuildPending());
    g_sounds.clearMapSounds();
    EXPECT_FALSE(g_sounds.isAmbientRebuildPending());
    g_sounds.requestAmbientRecount();
    pollCycle();
    EXPECT_FALSE(g_sounds.isAmbientRebuildPending()) << "the poll takes the request";
}

// A pool whose only worker is busy never runs the load: dropping loads (a device
// change, the shutdown) gives up on it instead of waiting for ever.
TEST_F(SoundManagerPlayTest, DroppingLoadsNeverHangsOnALoadThatDoesNotRun)
{
    addFile("wait.ogg", toneOgg(1, 44100, 20000));
    // The global pool is swapped for one with a single worker, which then blocks on the latch.
    // Loads queued after that cannot begin until the latch opens.
    std::unique_ptr<ThreadPool> saved = std::move(g_threadPool);
    g_threadPool = std::make_unique<ThreadPool>(1);
    std::latch release(1);
    g_threadPool->detach([&release] { release.wait(); });
    // Two drops wait for this limit, one in setAudioDevice and one in terminate. Both together
    // must stay under the two seconds checked below, and each logs its own line, which gives the
    // count of 2.
    g_sounds.setPendingLoadWaitLimit(100);

    const SoundSourcePtr waiting = g_sounds.play("/wait.ogg");
    ASSERT_TRUE(waiting);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(g_sounds.setAudioDevice("another device"));
    EXPECT_EQ(g_sounds.getPendingStreamLoadCount(), 0u);
    g_sounds.play("/wait.ogg");
    g_sounds.terminate();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(m_log.count("A sound file still loading was dropped", Fw::LogWarning), 2);

    // The latch has to open before the pool is destroyed, or its worker would still be blocked.
    // The worker also refers to this local latch, so it must be finished before the function
    // returns.
    release.count_down();
    g_threadPool->destroy();
    g_threadPool = std::move(saved);
    // Opens the manager again, now with the original pool back in place, because terminate above
    // had closed it.
    g_sounds.init();
}

TEST_F(SoundManagerPlayTest, SourcesOfAClosedDeviceNeverTouchTheNewOne)
{
    g_sounds.preload(addFile("x.ogg", toneOgg(1, 44100, 20000)));
    SoundSourcePtr old = g_sounds.play("/x.ogg");
    ASSERT_NE(old->getSourceId(), 0u);
    EXPECT_TRUE(g_sounds.setAudioDevice("No Output"));
    // Created right after the device change, since a new context may hand out the same source name
    // that the old one used. The old source must have given up its id by then, so that neither
    // play nor its destructor reaches this one, which stays in AL_INITIAL.
    const SoundSourcePtr fresh = std::make_shared<SoundSource>();
    EXPECT_EQ(old->getSourceId(), 0u);
    old->play();
    old.reset(); // its destructor must not delete the new device's source of the same name
    ALint state = 0;
    alGetSourcei(fresh->getSourceId(), AL_SOURCE_STATE, &state);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    EXPECT_EQ(state, AL_INITIAL);
}

} // namespace

namespace {

class SoundManagerSnapshotTest : public SoundTest
{
};

TEST_F(SoundManagerSnapshotTest, ListsChannelsAndPlayingSources)
{
    g_sounds.preload(addFile("hum.ogg", toneOgg(1, 8000, 96000)));
    const SoundChannelPtr effects = g_sounds.getChannel(3);
    effects->setGain(0.5f);
    g_sounds.getChannel(2)->disable();
    // The channel gain multiplies the sound's own gain, so dividing by 0.5 here gives final gains
    // of 3.4 * 0.5 = 1.7 and 0.8 * 0.5 = 0.4. Gains above 1 are listed as they are, while activity
    // is capped at 1.
    ASSERT_TRUE(g_sounds.playOnChannel(3, "/hum.ogg", 1.7f / 0.5f));
    ASSERT_TRUE(g_sounds.playOnChannel(3, "/hum.ogg", 0.4f / 0.5f));
    ASSERT_TRUE(g_sounds.play("/hum.ogg", 0.0f, 0.2f));
    g_sounds.play("/hum.ogg")->stop(); // stopped: not listed

    const SoundDebugSnapshot snapshot = g_sounds.getDebugSnapshot();
    ASSERT_EQ(snapshot.channels.size(), 12u);
    // Channel ids start at 1 and the snapshot's list at 0, so channel 3 is at index 2.
    const SoundChannelEntry& channel3 = snapshot.channels[2];
    EXPECT_FLOAT_EQ(channel3.gain, 0.5f);
    EXPECT_EQ(channel3.activeSources, 2);
    EXPECT_FLOAT_EQ(channel3.activity, 1.0f);
    EXPECT_FALSE(snapshot.channels[1].enabled);
    EXPECT_TRUE(snapshot.channels[0].enabled);
    // Two sounds on channel 3 and one direct sound. The stopped one is left out even though no
    // poll has removed it yet.
    ASSERT_EQ(snapshot.totalSources, 3);
    EXPECT_FLOAT_EQ(snapshot.sources[0].gain, 1.7f);
    EXPECT_EQ(snapshot.sources[0].kind, "protocol-main");
    EXPECT_EQ(snapshot.sources[0].channelName, "Effect");
    EXPECT_EQ(snapshot.sources[2].kind, "direct");
    EXPECT_EQ(snapshot.sources[2].channelName, "Direct");
    EXPECT_TRUE(snapshot.sources[2].relative);
    EXPECT_FLOAT_EQ(snapshot.masterActivity, 1.0f);
}

} // namespace

namespace {

using ProtocolSoundSettingsTest = testsupport::VirtualFileSystemTest;

TEST_F(ProtocolSoundSettingsTest, RefreshReadsVolumesAndSwitchesFromTheSettings)
{
    SoundManager sounds;
    g_configs.init();
    const ConfigPtr& settings = g_configs.getSettings();
    // The values cover the parser's cases: a plain number, a word where a number belongs, a switch
    // word with spaces and capitals, a digit as a switch, and an unknown word. Unusable values
    // give the default, 100 for a volume and true for these switches.
    settings->setValue("battleSoundCreature", "35");
    settings->setValue("soundAmbience", "quiet");
    settings->setValue("battleSoundOwnBattleSoundSubChannelsHealing", " FALSE ");
    settings->setValue("soundMoveItem", "0");
    settings->setValue("soundFoodAndBeverages", "maybe");
    // The console messages follow the interface-interactions key unless set themselves.
    settings->setValue("soundNotificationUIInteractions", "false");
    sounds.refreshProtocolSoundSettings();
    EXPECT_EQ(sounds.getProtocolVolume(2), 35);
    EXPECT_EQ(sounds.getProtocolVolume(6), 100) << "not a number";
    EXPECT_FALSE(sounds.getProtocolSwitch(1));
    EXPECT_FALSE(sounds.getProtocolSwitch(12));
    EXPECT_TRUE(sounds.getProtocolSwitch(11)) << "not a switch word: the default";
    EXPECT_FALSE(sounds.getProtocolSwitch(15));
    // A value of its own now wins over the false inherited from the interface key. The settings
    // are read during a refresh, so a second one is needed.
    settings->setValue("soundNotificationConsoleMessages", "1");
    sounds.refreshProtocolSoundSettings();
    EXPECT_TRUE(sounds.getProtocolSwitch(15));
    g_configs.terminate();
}

} // namespace

namespace {

// The end of a game stops its sounds; the music plays on.
TEST_F(SoundManagerPlayTest, TheGameEndStopsTheGamesSounds)
{
    g_sounds.preload(addFile("long.ogg", toneOgg(1, 8000, 96000)));
    const SoundSourcePtr music = g_sounds.getChannel(1)->play("/long.ogg");
    const SoundSourcePtr effect = g_sounds.getChannel(3)->play("/long.ogg");
    ASSERT_TRUE(music && effect);
    // Remembers whether the interpreter was already running, so the test shuts it down only if it
    // started it.
    const bool ownScripts = !g_lua.getLuaState(); // the game end raises "onGameEnd"
    if (ownScripts)
        g_lua.init();
    g_game.processGameEnd();
    if (ownScripts)
        g_lua.terminate();
    pollCycle();
    EXPECT_TRUE(music->isPlaying());
    EXPECT_FALSE(effect->isPlaying());
    // The music survives the end of the game, so it is stopped and removed here before the test
    // ends.
    g_sounds.stopAll();
    pollCycle();
}

} // namespace
