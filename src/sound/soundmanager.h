#pragma once
// The audio service (g_sounds): the OpenAL device and context and the sound
// settings. init runs on the main thread before the logic thread starts and
// terminate after it has stopped; everything else runs on the logic thread.
#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include <AL/alc.h>

#include "game/things/position.h"
#include "sound/sounddebugsnapshot.h"

class SoundManager
{
public:
    static constexpr size_t ProtocolVolumeCount = 7;
    static constexpr size_t ProtocolSwitchCount = 26;
    static constexpr int64_t PollInterval = 100;
    // Recent protocol sounds kept for the debug snapshot: at most this many, none
    // older than this.
    static constexpr size_t MaxSoundEvents = 32;
    static constexpr int64_t SoundEventLifetime = 2500;
    // The channels the debug snapshot lists: 1 to this.
    static constexpr int32_t StandardChannelCount = 12;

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
    void toggleDebugMode() { m_debugMode = !m_debugMode; }
    int32_t getProtocolVolume(size_t index) const { return m_protocolVolumes[index]; }
    bool getProtocolSwitch(size_t index) const { return m_protocolSwitches[index]; }
    int32_t getSoundPathVersion() const { return m_soundPathVersion; }

    // The name of a channel id as the debug window shows it ("Direct" for any id
    // without a name of its own).
    static std::string_view getChannelName(int32_t channelId);
    // A volume of the settings document (0..100 by convention); 100 when the key is
    // missing, empty or not a number.
    static int32_t readVolumeSetting(const std::string& key);

    // Remembers a protocol sound the manager played (main sounds on channel 3,
    // secondary ones on channel 12). Sounds at an invalid position are not recorded.
    void recordProtocolSoundEvent(uint8_t soundSource, uint16_t soundEffectId, uint32_t audioFileId,
                                  const Position& position, int32_t channelId, float gain, float distance,
                                  bool secondary);
    // Forgets recorded sounds older than their lifetime at `now`, and any beyond the cap.
    void pruneSoundEvents(int64_t now);
    // What the sound system is doing now, for the script debug window.
    SoundDebugSnapshot getDebugSnapshot();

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
    // Oldest first.
    std::deque<SoundEventRecord> m_soundEvents;
};

extern SoundManager g_sounds;

// A volume setting's text: a base-10 signed 32-bit number at its start, after white
// space; 100 when the text is empty, has no digits or leaves that range.
int32_t parseVolumeSetting(std::string_view text);
