#pragma once
// The audio service (g_sounds): the OpenAL device and context and the sound
// settings. init runs on the main thread before the logic thread starts and
// terminate after it has stopped; everything else runs on the logic thread.
#include <array>
#include <cstdint>
#include <string>

#include <AL/alc.h>

class SoundManager
{
public:
    static constexpr size_t ProtocolVolumeCount = 7;
    static constexpr size_t ProtocolSwitchCount = 26;
    static constexpr int64_t PollInterval = 100;

    // Opens the audio device (the named one, else the system's default) and a
    // context on it. Without a device sound stays off and the client runs on.
    void init();
    // One update pass, at most once per 100 ms of the clock.
    void poll();
    // Shutdown: audio off, context released and destroyed, device closed.
    void terminate();

    // True when a device, a context and the master switch are all present.
    bool isAudioEnabled() const;
    const std::string& getAudioDevice() const { return m_deviceName; }
    bool isDebugMode() const { return m_debugMode; }
    int32_t getProtocolVolume(size_t index) const { return m_protocolVolumes[index]; }
    bool getProtocolSwitch(size_t index) const { return m_protocolSwitches[index]; }
    int32_t getSoundPathVersion() const { return m_soundPathVersion; }

private:
    void makeContextCurrent();

    ALCdevice* m_device = nullptr;
    ALCcontext* m_context = nullptr;
    std::string m_deviceName;
    bool m_audioEnabled = true;
    bool m_debugMode = false;
    std::array<int32_t, ProtocolVolumeCount> m_protocolVolumes = {100, 100, 100, 100, 100, 100, 100};
    std::array<bool, ProtocolSwitchCount> m_protocolSwitches = [] {
        std::array<bool, ProtocolSwitchCount> switches{};
        switches.fill(true);
        return switches;
    }();
    std::string m_soundPathPrefix;
    int32_t m_soundPathVersion = -1;
    int64_t m_lastPoll = 0;
};

extern SoundManager g_sounds;
