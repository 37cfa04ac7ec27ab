#pragma once
// Sound from a client process into a wave file: the audio library takes its
// configuration from the environment the client inherits, so WaveOutput writes a
// configuration for its wave-file writer into the work directory and points the
// environment at it while it lives. softTone makes test sounds without clicks.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "e2e/clientprocess.h"
#include "support/oggwriter.h"

namespace e2esound {

// Sets (or, with an empty value, removes) an environment variable while it lives.
class ScopedEnvironment
{
public:
    ScopedEnvironment(const char* name, const std::string& value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value.empty())
            unsetenv(name);
        else
            setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironment()
    {
        if (m_old.empty())
            unsetenv(m_name);
        else
            setenv(m_name, m_old.c_str(), 1);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* m_name;
    std::string m_old;
};

// The stereo 16-bit 44.1 kHz wave a client started in `dir` writes to `wave()`.
class WaveOutput
{
public:
    explicit WaveOutput(const TempWorkDir& dir)
        : m_wave(dir.path() + "/out.wav"), m_conf("ALSOFT_CONF", writeConf(dir, m_wave)), m_drivers("ALSOFT_DRIVERS", "")
    {
    }
    const std::string& wave() const { return m_wave; }

private:
    static std::string writeConf(const TempWorkDir& dir, const std::string& wave)
    {
        dir.write("alsoft.conf", "[general]\ndrivers = wave\nfrequency = 44100\nchannels = stereo\nsample-type = int16\n"
                                 "[wave]\nfile = " + wave + "\n");
        return dir.path() + "/alsoft.conf";
    }

    std::string m_wave;
    ScopedEnvironment m_conf;
    ScopedEnvironment m_drivers;
};

// A 44.1 kHz mono tone whose ends rise and fall over 20 ms, so that its edges add
// no clicks that would spread into other frequencies.
inline std::string softTone(int frames, double hz, double amplitude)
{
    std::vector<int16_t> samples = testsupport::sineSamples(1, 44100, frames, hz, amplitude);
    const int ramp = 882;
    for (int i = 0; i < ramp && i < frames / 2; ++i) {
        const double g = 0.5 - 0.5 * std::cos(M_PI * i / ramp);
        samples[static_cast<size_t>(i)] = static_cast<int16_t>(samples[static_cast<size_t>(i)] * g);
        samples[static_cast<size_t>(frames - 1 - i)] = static_cast<int16_t>(samples[static_cast<size_t>(frames - 1 - i)] * g);
    }
    return testsupport::encodeOgg(1, 44100, samples);
}

} // namespace e2esound
