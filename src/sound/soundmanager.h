#pragma once
// The audio service (g_sounds): the OpenAL device and context, the channels, every
// playing source, the cache of short decoded sounds and the stream files loading on
// the thread pool. init runs on the main thread before the logic thread starts and
// terminate after it has stopped; everything else runs on the logic thread.
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <AL/alc.h>

#include <absl/container/flat_hash_map.h>
#include <absl/container/inlined_vector.h>
#include <absl/hash/hash.h>

#include "core/point.h"
#include "game/things/position.h"
#include "sound/sounddebugsnapshot.h"
#include "sound/soundbuffer.h"
#include "sound/soundchannel.h"
#include "sound/soundeffect.h"
#include "sound/soundfile.h"
#include "sound/soundsource.h"
#include "sound/streamsoundsource.h"

// The numeric sound type of a catalogue sound effect (0 unknown ... 19).
enum ClientSoundType : int32_t { CLIENT_SOUND_TYPE_UNKNOWN = 0 };

class SoundManager
{
public:
    static constexpr size_t ProtocolVolumeCount = 7;
    static constexpr size_t ProtocolSwitchCount = 21;
    static constexpr int64_t PollInterval = 100;
    // Files of at most this many decoded bytes are cached whole by preload.
    static constexpr int32_t MaxCachedFileSize = 100000;
    // Sources removed from the playing list before the script collector runs.
    static constexpr int32_t RemovedSourcesBeforeCollection = 25;
    // Recent protocol sounds kept for the debug snapshot: at most this many, none
    // older than this.
    static constexpr size_t MaxSoundEvents = 32;
    static constexpr int64_t SoundEventLifetime = 2500;
    // The channels the debug snapshot lists: 1 to this.
    static constexpr int32_t StandardChannelCount = 12;
    static constexpr int32_t MusicChannel = 1;
    static constexpr int32_t UIChannel = 10;

    // The system calls the manager makes about devices; replaceable for tests of the
    // paths the installed library cannot take (the in-place reopen).
    struct DeviceFunctions
    {
        std::function<ALCdevice*(const char*)> open;
        std::function<bool(ALCdevice*)> close;
        // The in-place reopen entry point of the device, or null when the device does
        // not offer it.
        std::function<std::function<bool(ALCdevice*, const char*)>(ALCdevice*)> findReopen;
        // Whether an audio output can exist at all (a sound card or a sound server);
        // false makes the default device be skipped without asking the library.
        std::function<bool()> outputAvailable;
    };

    SoundManager();
    ~SoundManager();

    // Opens the audio device (the named one, else the system's default) and a
    // context on it. Without a device sound stays off and the client runs on.
    void init();
    // One update pass, at most once per 100 ms of the clock.
    void poll();
    // Shutdown: every sound and load dropped, audio off, context and device closed.
    void terminate();

    // Script operations.
    void preload(const std::string& fileName);
    SoundSourcePtr play(const std::string& fileName, float fadeTime = 0.0f, float gain = 1.0f, float pitch = 1.0f);
    SoundChannelPtr getChannel(int32_t channelId);
    void stopAll();
    void enableAudio() { setAudioEnabled(true); }
    void disableAudio() { setAudioEnabled(false); }
    void setAudioEnabled(bool enable);
    // True when a device, a context and the master switch are all present.
    bool isAudioEnabled() const;
    std::vector<std::string> getAudioDevices() const;
    const std::string& getAudioDevice() const { return m_deviceName; }
    bool setAudioDevice(const std::string& deviceName);
    void setPosition(const TPoint<int>& position);
    SoundEffectPtr createSoundEffect();
    bool isEaxEnabled() const;
    bool loadClientFiles(const std::string& directory);
    std::string getAudioFileNameById(int32_t id) const;
    std::vector<uint32_t> getRandomSoundIds(uint32_t soundEffectId) const;
    ClientSoundType getSoundEffectType(uint32_t soundEffectId) const;
    void refreshProtocolSoundSettings();
    bool isDebugMode() const { return m_debugMode; }
    void toggleDebugMode() { m_debugMode = !m_debugMode; }

    // Native operations.
    std::string resolveSoundFile(const std::string& fileName) const;
    SoundSourcePtr playOnChannel(int32_t channelId, const std::string& path, float gain);
    void playUISound(int32_t soundId);
    void stopChannelSources(int32_t channelId, const SoundSourcePtr& spared);
    void stopGameSounds();
    void stopAmbient();
    // The map's requests: recount the ambient sounds at the next poll, or drop them.
    void requestAmbientRecount() { m_ambientRebuildPending = true; }
    void clearMapSounds() { stopAmbient(); }
    // The catalogue's path of an audio file name: under "/sounds/<protocol version>/".
    std::string getSoundPath(const std::string& fileName);
    // Reads one soundbank of the catalogue; false (logged) when it is missing or
    // does not parse, and then nothing changes.
    bool loadSoundbank(const std::string& directory, const std::string& fileName);

    bool hasDeviceAndContext() const { return m_device && m_context; }
    bool isAudioSwitchOn() const { return m_audioEnabled; }
    ALCdevice* getDevice() const { return m_device; }
    ALCcontext* getContext() const { return m_context; }
    // True when init found no audio output and skipped the device (logged once).
    bool isWithoutAudioOutput() const { return m_noAudioOutput; }

    int32_t getProtocolVolume(size_t index) const { return m_protocolVolumes[index]; }
    bool getProtocolSwitch(size_t index) const { return m_protocolSwitches[index]; }
    int32_t getSoundPathVersion() const { return m_soundPathVersion; }

    // The name of a channel id as the debug window shows it ("Direct" for any id
    // without a name of its own).
    static std::string_view getChannelName(int32_t channelId);
    // A volume of the settings document (0..100 by convention); 100 when the key is
    // missing, empty or not a number.
    static int32_t readVolumeSetting(const std::string& key);
    // A switch of the settings document: "true"/"1" or "false"/"0" (any case, white
    // space trimmed); anything else gives the default.
    static bool readBoolSetting(const std::string& key, bool defaultValue);

    // Remembers a protocol sound the manager played (main sounds on channel 3,
    // secondary ones on channel 12). Sounds at an invalid position are not recorded.
    void recordProtocolSoundEvent(uint8_t soundSource, uint16_t soundEffectId, uint32_t audioFileId,
                                  const Position& position, int32_t channelId, float gain, float distance,
                                  bool secondary);
    // Forgets recorded sounds older than their lifetime at `now`, and any beyond the cap.
    void pruneSoundEvents(int64_t now);
    // What the sound system is doing now, for the script debug window.
    SoundDebugSnapshot getDebugSnapshot();

    // Sounds of the server's magic effects, heard around the local player: the main
    // sound on channel 3, the secondary one on channel 12.
    void playMagicEffectSound(uint8_t soundSource, uint16_t soundEffectId, const Position& position);
    void playSecondaryMagicEffectSound(uint8_t soundSource, uint16_t soundEffectId, const Position& position);
    // Plays an audio file at a map position: quieter with the distance from the local
    // player, panned by the x offset, not at all beyond 8 tiles.
    bool playPositionalSound(uint16_t soundEffectId, uint32_t audioFileId, const Position& position,
                             int32_t channelId, float gain);
    bool isProtocolSoundAllowed(uint8_t soundSource, uint16_t soundEffectId) const;
    // True when the sound effect played less than a second ago (old entries are
    // purged every 10 s).
    bool wasPlayedRecently(uint16_t soundEffectId);
    // The audio file of a sound effect: its own, or one of its random group.
    std::optional<uint32_t> pickAudioFileId(uint16_t soundEffectId);
    int32_t getProtocolSoundVolume(uint8_t soundSource, int32_t kind) const;
    void logDebugPlayback(uint8_t soundSource, uint16_t soundEffectId, uint32_t audioFileId,
                          const Position& position, int32_t channelId, float gain);

    // The ambient sounds items give off: per object stream, the item appearance ids
    // it counts, how far from the player (tiles) and the looping sound per threshold.
    struct AmbienceObjectStreamEntry
    {
        std::vector<uint32_t> countedAppearanceIds;
        uint32_t maxDistance = 0;
        struct Effect
        {
            uint32_t loopingAudioFileId = 0;
            uint32_t countThreshold = 0;
        };
        std::vector<Effect> effects;
    };
    // The farthest an object stream is heard, whatever its soundbank says: the map
    // around the player never reaches further.
    static constexpr uint32_t MaxAmbientDistanceLimit = 64;
    const std::map<uint32_t, AmbienceObjectStreamEntry>& getAmbienceObjectStreams() const
    {
        return m_ambienceObjectStreams;
    }
    std::vector<uint32_t> getStreamsForAppearance(uint32_t appearanceId) const;
    uint32_t getMaxAmbientDistance() const { return m_maxAmbientDistance; }

    // ---- ambient item sounds ----
    // Per object stream, the counted items around the local player and the nearest
    // of them; one looping source per sounding stream on the Ambient channel.
    struct AmbientTileRecord
    {
        // (stream id, count), one pair per stream: a tile seldom feeds more than two.
        absl::InlinedVector<std::pair<uint32_t, int32_t>, 2> counts;
        bool matched = false;
        uint32_t minDistance = UINT32_MAX;
        uint32_t maxDistance = 0;

        // The count of a stream, 0 when the tile has none for it.
        int32_t countOf(uint32_t streamId) const
        {
            for (const auto& [stream, count] : counts)
                if (stream == streamId)
                    return count;
            return 0;
        }
        void add(uint32_t streamId, int32_t count)
        {
            for (auto& [stream, held] : counts) {
                if (stream == streamId) {
                    held += count;
                    return;
                }
            }
            counts.emplace_back(streamId, count);
        }
    };
    // The tables' position hash: inline, for the recounts hash every tile they touch.
    struct AmbientPositionHash
    {
        size_t operator()(const Position& p) const noexcept
        {
            // x and y of map squares fit 16 bits, z 8: one word, mixed by the library.
            const uint64_t key = (uint64_t(uint32_t(p.x)) << 32) ^ (uint64_t(p.z) << 24) ^ uint32_t(p.y);
            return absl::Hash<uint64_t>{}(key);
        }
    };
    using AmbientTileTable = absl::flat_hash_map<Position, AmbientTileRecord, AmbientPositionHash>;
    using AmbientPositionTable = absl::flat_hash_map<uint32_t, absl::flat_hash_map<Position, int32_t, AmbientPositionHash>>;
    struct AmbientStreamState
    {
        int32_t total = 0;
        double nearestDistance = std::numeric_limits<double>::max();
        Position nearestPosition;
        bool active = false;
    };
    struct AmbientSource
    {
        uint32_t audioFileId = 0;
        SoundSourcePtr source;
    };
    // The map reports a changed square; the local player moved.
    void onMapTileChanged(const Position& position);
    void onPlayerPositionChange(const Position& newPosition, const Position& oldPosition);
    void rebuildAmbient();
    void recountAmbientTile(const Position& position);
    void applyAmbientTileCounts(const Position& position, AmbientTileRecord record);
    void updateAmbientCount(uint32_t streamId, const Position& position, int32_t oldCount, int32_t newCount);
    void findNearestAmbientPosition(uint32_t streamId);
    void updateAmbientSources();
    bool isInAmbientRange(const Position& centre, const Position& position) const;
    void stopAmbientSource(uint32_t streamId);
    void stopAmbientSources();
    void clearAmbientState();
    // The larger of 8 and the farthest stream distance.
    int32_t getAmbientRadius() const;
    SoundItemEntry describeAmbientItem(uint32_t streamId, const AmbientStreamState& state) const;
    const absl::flat_hash_map<uint32_t, AmbientStreamState>& getAmbientStates() const { return m_ambientStates; }
    const AmbientTileTable& getAmbientTiles() const { return m_ambientTiles; }
    const AmbientPositionTable& getAmbientPositions() const { return m_ambientPositions; }
    const std::unordered_map<uint32_t, AmbientSource>& getAmbientSources() const { return m_ambientSources; }
    bool isAmbientActive() const { return m_ambientActive; }
    const Position& getAmbientPlayerPosition() const { return m_ambientPlayerPosition; }

    // Inspection and seams for tests.
    // Where the game versions come from (the game session by default).
    void setVersionQueries(std::function<int()> protocolVersion, std::function<int()> clientVersion);
    const std::vector<SoundSourcePtr>& getSources() const { return m_sources; }
    size_t getPendingStreamLoadCount() const { return m_pendingStreamLoads.size(); }
    bool isBufferCached(const std::string& path) const { return m_bufferCache.contains(path); }
    size_t getBufferCacheSize() const { return m_bufferCache.size(); }
    bool isAmbientRebuildPending() const { return m_ambientRebuildPending; }
    void setDeviceFunctions(DeviceFunctions functions);
    // What runs when enough sources were removed (the script collector by default).
    void setGarbageCollector(std::function<void()> collector) { m_garbageCollector = std::move(collector); }
    // The longest wait for one pending file load when loads are dropped (reopen,
    // shutdown): a load the pool never runs is given up after it.
    void setPendingLoadWaitLimit(int64_t milliseconds) { m_pendingLoadWaitLimit = milliseconds; }

private:
    SoundSourcePtr createSoundSource(const std::string& name);
    void reopenDevice(const std::string& deviceName);
    // The start steps of init; fallbackError is the text logged when the default
    // device cannot be opened.
    void openDevice(std::string_view fallbackError, bool markAmbient);
    void closeDevice();
    void makeContextCurrent();
    void waitForPendingLoads();
    void clearRecentSounds();
    void playProtocolSound(uint8_t soundSource, uint16_t soundEffectId, const Position& position, bool secondary);
    // The counted items of the tile at a position whose distance from the player is
    // the square root of `squared` (compared squared: exact for whole max distances).
    AmbientTileRecord countAmbientTile(const Position& position, int64_t squared) const;
    // The one-step update of the counts when the player moved from old to new.
    void moveAmbientOneStep(const Position& newPosition, const Position& oldPosition);
    struct AmbientOffset
    {
        int32_t dx = 0;
        int32_t dy = 0;
        int64_t squared = 0;
    };
    // The squares within the radius as offsets from the player (made once per radius).
    const std::vector<AmbientOffset>& ambientOffsets(int64_t radius);

    ALCdevice* m_device = nullptr;
    ALCcontext* m_context = nullptr;
    std::string m_deviceName;
    std::unordered_map<StreamSoundSourcePtr, std::future<SoundFilePtr>> m_pendingStreamLoads;
    std::unordered_map<std::string, SoundBufferPtr> m_bufferCache;
    std::unordered_map<int32_t, SoundChannelPtr> m_channels;
    // The catalogue: audio file names by id, and sound effects by id.
    struct SoundEffectEntry
    {
        ClientSoundType type = CLIENT_SOUND_TYPE_UNKNOWN;
        uint32_t audioFileId = 0;
        std::vector<uint32_t> randomAudioFileIds;
    };
    std::map<uint32_t, std::string> m_audioFileNames;
    std::map<uint32_t, SoundEffectEntry> m_soundEffects;
    std::map<uint32_t, AmbienceObjectStreamEntry> m_ambienceObjectStreams;
    // Per counted appearance id, the streams that count it with their max distance
    // (a stream listing an id twice is here twice).
    struct AmbientCounter
    {
        uint32_t streamId = 0;
        uint32_t maxDistance = 0;
    };
    absl::flat_hash_map<uint32_t, absl::InlinedVector<AmbientCounter, 1>> m_streamsByAppearance;
    AmbientTileTable m_ambientTiles;
    AmbientPositionTable m_ambientPositions;
    std::unordered_map<uint32_t, AmbientSource> m_ambientSources;
    absl::flat_hash_map<uint32_t, AmbientStreamState> m_ambientStates;
    std::unordered_set<Position, Position::Hasher> m_changedTiles;
    // Positions gathered by the one-step update, kept to reuse its memory.
    std::vector<Position> m_ambientScratch;
    // Set while the one-step update recounts: it finds every nearest tile afterwards.
    bool m_ambientNearestDeferred = false;
    // The squares within a radius as offsets, nearest first (equal distances by dx,
    // then dy), for the radius they were made for.
    std::vector<AmbientOffset> m_ambientOffsets;
    int64_t m_ambientOffsetsRadius = -1;
    std::vector<SoundSourcePtr> m_sources;
    bool m_audioEnabled = true;
    bool m_ambientRebuildPending = false;
    bool m_ambientTilesChanged = false;
    bool m_ambientActive = false;
    uint32_t m_maxAmbientDistance = 0;
    Position m_ambientPlayerPosition;
    std::unordered_map<uint16_t, int64_t> m_lastEffectPlayTimes;
    // Oldest first.
    std::deque<SoundEventRecord> m_soundEvents;
    int64_t m_lastEffectPlayTimesPurge = 0;
    bool m_debugMode = false;
    std::array<int32_t, ProtocolVolumeCount> m_protocolVolumes = {100, 100, 100, 100, 100, 100, 100};
    std::array<bool, ProtocolSwitchCount> m_protocolSwitches = [] {
        std::array<bool, ProtocolSwitchCount> switches{};
        switches.fill(true);
        return switches;
    }();
    std::string m_soundPathPrefix;
    int32_t m_soundPathVersion = -1;
    std::mt19937 m_random;

    int64_t m_lastPoll = 0;
    int32_t m_removedSources = 0;
    bool m_noAudioOutput = false;
    int64_t m_pendingLoadWaitLimit = 5000;
    DeviceFunctions m_deviceFunctions;
    std::function<void()> m_garbageCollector;
    std::function<int()> m_protocolVersionQuery;
    std::function<int()> m_clientVersionQuery;
};

extern SoundManager g_sounds;

// A volume setting's text: a base-10 signed 32-bit number at its start, after white
// space; 100 when the text is empty, has no digits or leaves that range.
int32_t parseVolumeSetting(std::string_view text);
// A switch setting's text (see readBoolSetting).
bool parseBoolSetting(std::string_view text, bool defaultValue);
// Whether a file name from the sound catalogue stays inside the asset directory: no
// "..", no leading "/", no "\\" and no NUL.
bool isSafeSoundFileName(std::string_view name);
// Whether this machine can have audio output: a sound card device, a sound server's
// socket, or a library configuration chosen by the user. Without any, opening the
// default device only stalls and prints the audio libraries' errors.
bool probeAudioOutput();
