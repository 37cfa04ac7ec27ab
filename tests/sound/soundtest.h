#pragma once
// A real OpenAL Soft device for the sound tests: the null back end (no output) for
// the logic, or the wave-file writer to hear what came out. Sound files are made by
// the tests and read through a fresh virtual file system.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/logmarker.h"
#include "support/tempdir.h"
#include "support/wavefile.h"

namespace soundtest {

// The library reads its back-end choice once per process, at its first device
// call: call one of these before anything opens a device. The null back end is the
// default of every sound test process; a process started with a configuration
// (ALSOFT_CONF) keeps it.
void useNullBackend();
// Points the library at a wave-writer configuration writing `wavePath` (stereo,
// 16-bit, 44100 Hz). False when the process has already chosen another back end.
bool useWaveBackend(const std::filesystem::path& confPath, const std::filesystem::path& wavePath);
// Runs this one test again in a fresh child process without this process's library
// settings (ALSOFT_*), so that it can choose the wave configuration; success when the
// child passed within the time limit. For wave tests of a process that has chosen the
// null back end already.
::testing::AssertionResult runTestInChild();

using testsupport::WaveData;
using testsupport::readWave;

// A fixture with g_sounds open on the null back end over a file system rooted at
// m_root (mounted at "/"), a controllable fade clock and a poll clock that moves on
// by whole cycles.
class SoundTest : public testsupport::VirtualFileSystemTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Picks the library's back end before anything opens a device; false when this
    // process cannot have it (the test then runs in a child: see delegated()).
    virtual bool chooseBackend();
    // True when the back end was not available here and nothing was opened.
    bool delegated() const { return m_delegated; }

    // Writes a file into the mounted root and returns its virtual path ("/name").
    std::string addFile(const std::string& name, const std::string& contents);
    // Moves the poll clock on by one cycle (100 ms) and polls.
    void pollCycle();
    // Polls every 20 ms of real time until `done` or the time-out; true when done.
    bool pollUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Sets the fade clock (milliseconds).
    static void setFadeClock(int64_t millis);

    testsupport::LogMarker m_log{"sound test"};

private:
    bool m_delegated = false;
};

// A fixture on the wave-file writer: what is played is written to m_wavePath, which
// is complete once the device is closed (g_sounds.terminate()).
class WaveSoundTest : public SoundTest
{
protected:
    bool chooseBackend() override;

    std::filesystem::path m_wavePath;
};

} // namespace soundtest
