#include "sound/soundtest.h"

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "core/clock.h"
#include "core/resourcemanager.h"
#include "sound/soundmanager.h"
#include "sound/soundutils.h"
#include "support/freshtestprocess.h"

namespace soundtest {

namespace {
std::atomic<int64_t> s_fadeClock{0};
int64_t fadeClock()
{
    return s_fadeClock.load();
}

} // namespace

void useNullBackend()
{
    if (!std::getenv("ALSOFT_CONF"))
        setenv("ALSOFT_DRIVERS", "null", 0);
}

bool useWaveBackend(const std::filesystem::path& confPath, const std::filesystem::path& wavePath)
{
    const char* drivers = std::getenv("ALSOFT_DRIVERS");
    if (drivers && std::string(drivers) != "wave")
        return false;
    const char* conf = std::getenv("ALSOFT_CONF");
    if (conf && std::filesystem::path(conf) != confPath)
        return false;
    testsupport::writeFile(confPath, "[general]\ndrivers = wave\nfrequency = 44100\nchannels = stereo\n"
                                     "sample-type = int16\n[wave]\nfile = " +
                                         wavePath.string() + "\n");
    setenv("ALSOFT_CONF", confPath.c_str(), 1);
    setenv("ALSOFT_DRIVERS", "wave", 1);
    return true;
}

::testing::AssertionResult runTestInChild()
{
    // A wave test takes a few seconds; one hanging on its device must not hold the run.
    return testsupport::FreshTestProcess::runCurrentTest({}, std::chrono::seconds(60), {"ALSOFT_*"}).exitedWith(0);
}

bool SoundTest::chooseBackend()
{
    useNullBackend();
    return true;
}

bool WaveSoundTest::chooseBackend()
{
    // One folder per process: the library reads the configuration naming the wave
    // file once, and every wave test of the process writes that file anew.
    static const std::filesystem::path dir = [] {
        const auto path = std::filesystem::temp_directory_path() / ("velmora-wave-" + std::to_string(getpid()));
        std::filesystem::create_directories(path);
        std::atexit([] {
            std::error_code error;
            std::filesystem::remove_all(
                std::filesystem::temp_directory_path() / ("velmora-wave-" + std::to_string(getpid())), error);
        });
        return path;
    }();
    m_wavePath = dir / "out.wav";
    return useWaveBackend(dir / "alsoft.conf", m_wavePath);
}

void SoundTest::SetUp()
{
    if (!chooseBackend()) {
        m_delegated = true;
        return;
    }
    VirtualFileSystemTest::SetUp();
    ASSERT_TRUE(g_resources.addSearchPath(m_root.path().generic_string(), false));
    setSoundClockForTesting(fadeClock);
    s_fadeClock = 1000000;
    g_sounds.setGarbageCollector([] {});
    g_sounds.setDeviceFunctions({});
    g_sounds.setPendingLoadWaitLimit(5000);
    g_sounds.init();
    g_sounds.setAudioEnabled(true);
    ASSERT_TRUE(g_sounds.isAudioEnabled());
    m_log.mark();
}

void SoundTest::TearDown()
{
    if (m_delegated)
        return;
    g_sounds.terminate();
    g_sounds.setGarbageCollector(nullptr);
    g_sounds.setDeviceFunctions({});
    setSoundClockForTesting(nullptr);
    VirtualFileSystemTest::TearDown();
}

std::string SoundTest::addFile(const std::string& name, const std::string& contents)
{
    testsupport::writeFile(m_root / name, contents);
    return "/" + name;
}

void SoundTest::pollCycle()
{
    // Other code may update the clock to the real time meanwhile: never go back.
    static int64_t last = 0;
    last = std::max(last, g_clock.millis()) + SoundManager::PollInterval;
    g_clock.setMicrosForTesting(last * 1000);
    g_sounds.poll();
}

bool SoundTest::pollUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        pollCycle();
    }
    return true;
}

void SoundTest::setFadeClock(int64_t millis)
{
    s_fadeClock = millis;
}

} // namespace soundtest

// The Vorbis encoder that writes the tests' multichannel files keeps one block of its
// set-up (libvorbisenc, more than two channels); it is not the client's to free.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:vorbis_encode_setup_init\n";
}
