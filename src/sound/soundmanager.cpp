/*
 * Runs the client's sound around one OpenAL device and context, which are either both open or both
 * absent once openDevice returns. A play request resolves a path, then takes a cached buffer when
 * preload has made one, or else returns a stream at once while a pool task decodes its file. poll
 * joins the two halves: it attaches finished files, updates the playing list, drops what has
 * stopped and works off ambient changes that other methods only flagged. Teardown follows a fixed
 * order, in which loads and sources go before buffers and the context goes before the device.
 */
#include "sound/soundmanager.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>

#include "core/clock.h"
#include "core/config.h"
#include "core/configmanager.h"
#include "core/logger.h"
#include "core/resourcemanager.h"
#include "core/statsscope.h"
#include "core/stdext/exception.h"
#include "core/threadpool.h"
#include "game/map/map.h"
#include "script/luainterface.h"
#include "sound/soundutils.h"

SoundManager g_sounds;

namespace {
std::string deviceErrorText(ALCdevice* device)
{
    // alcGetError returns the pending error and clears it, so this must be called right after the
    // failing call and gives its text only once.
    const ALCchar* text = alcGetString(device, alcGetError(device));
    return text ? text : "";
}

using ReopenDeviceFunction = ALCboolean(ALC_APIENTRY*)(ALCdevice*, const ALCchar*, const ALCint*);

SoundManager::DeviceFunctions systemDeviceFunctions()
{
    SoundManager::DeviceFunctions functions;
    functions.open = [](const char* name) { return alcOpenDevice(name); };
    functions.close = [](ALCdevice* device) { return alcCloseDevice(device) == ALC_TRUE; };
    // An empty function means that in-place reopening is not on offer, and setAudioDevice then
    // takes the full close and open. The entry point is looked up per device because extensions
    // belong to a device.
    functions.findReopen = [](ALCdevice* device) -> std::function<bool(ALCdevice*, const char*)> {
        if (!alcIsExtensionPresent(device, "ALC_SOFT_reopen_device"))
            return {};
        auto reopen = reinterpret_cast<ReopenDeviceFunction>(alcGetProcAddress(device, "alcReopenDeviceSOFT"));
        if (!reopen)
            return {};
        return [reopen](ALCdevice* target, const char* name) { return reopen(target, name, nullptr) == ALC_TRUE; };
    };
    functions.outputAvailable = probeAudioOutput;
    return functions;
}

// A device list of the library: names each ended by a zero, the list by an empty name.
std::vector<std::string> splitDeviceList(const ALCchar* list)
{
    std::vector<std::string> names;
    // The list "A\0B\0\0" gives "A", then "B", and stops at the empty name. A null list gives no
    // names.
    while (list && *list) {
        std::string name(list);
        list += name.size() + 1;
        names.push_back(std::move(name));
    }
    return names;
}

bool pathExists(const std::string& path)
{
    std::error_code error;
    // The overload with an error code makes a path that cannot be examined count as absent instead
    // of raising an exception.
    return !path.empty() && std::filesystem::exists(path, error);
}

// An uncommented "drivers" line in an OpenAL Soft configuration file.
bool configNamesDrivers(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        const size_t first = line.find_first_not_of(" \t");
        // Only the start of the line is compared, so "  drivers = pulse" matches from its third
        // character, while "#drivers = pulse" does not because its first visible character is the
        // comment sign.
        if (first != std::string::npos && line.compare(first, 7, "drivers") == 0)
            return true;
    }
    return false;
}
} // namespace

bool probeAudioOutput()
{
    // A configuration the user chose (a driver list, a config file) is always tried.
    if (std::getenv("ALSOFT_DRIVERS") || std::getenv("ALSOFT_CONF"))
        return true;
    const char* home = std::getenv("HOME");
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    // An unset variable leaves an empty path here, which pathExists rejects. The per-user
    // directory under HOME is used only when XDG_CONFIG_HOME is unset.
    const std::vector<std::string> configs = {
        "/etc/openal/alsoft.conf", "/etc/xdg/alsoft.conf",
        home ? std::string(home) + "/.alsoftrc" : std::string(),
        configHome ? std::string(configHome) + "/alsoft.conf"
                   : (home ? std::string(home) + "/.config/alsoft.conf" : std::string())};
    for (const std::string& config : configs) {
        if (pathExists(config) && configNamesDrivers(config))
            return true;
    }

    // A sound server.
    if (std::getenv("PULSE_SERVER") || std::getenv("JACK_DEFAULT_SERVER"))
        return true;
    const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
    if (runtimeDir) {
        const std::string dir = runtimeDir;
        if (pathExists(dir + "/pulse/native") || pathExists(dir + "/pipewire-0"))
            return true;
    }
    if (pathExists("/run/pulse/native") || pathExists("/var/run/pulse/native"))
        return true;

    // A sound card.
    std::error_code error;
    if (std::filesystem::is_directory("/dev/snd", error)) {
        // Only PCM nodes such as "pcmC0D0p" count as a card. The directory can also hold nodes
        // such as "seq" or "timer", which carry no sound output.
        for (const auto& entry : std::filesystem::directory_iterator("/dev/snd", error)) {
            if (entry.path().filename().string().starts_with("pcm"))
                return true;
        }
    }
    return pathExists("/dev/dsp");
}

SoundManager::SoundManager() : m_deviceFunctions(systemDeviceFunctions())
{
    std::random_device device;
    // Seeding from the system's random source gives each run its own sequence of random picks.
    m_random.seed(device());
}

// The body runs before the members are destroyed, so the generation has already advanced when the
// remaining sources and buffers are released.
SoundManager::~SoundManager()
{
    // Whatever terminate left: no OpenAL calls on a context that may be gone.
    advanceSoundObjectGeneration();
}

void SoundManager::setDeviceFunctions(DeviceFunctions functions)
{
    // Members left empty get the system version, so a caller may replace a single function, and
    // the rest of the class can call all four without testing them.
    const DeviceFunctions system = systemDeviceFunctions();
    if (!functions.open)
        functions.open = system.open;
    if (!functions.close)
        functions.close = system.close;
    if (!functions.findReopen)
        functions.findReopen = system.findReopen;
    if (!functions.outputAvailable)
        functions.outputAvailable = system.outputAvailable;
    m_deviceFunctions = std::move(functions);
}

// Also called by setAudioDevice when no device is open, so it can run more than once. Hooks that
// are already set are therefore left as they are.
void SoundManager::init()
{
    openDevice("Unable to open audio device", true);
    // The map tells the ambient sounds about changed squares and floor moves.
    Map::Hooks& hooks = g_map.hooks();
    if (!hooks.soundTileChanged)
        hooks.soundTileChanged = [](const Position& position) { g_sounds.onMapTileChanged(position); };
    if (!hooks.ambientRecount)
        hooks.ambientRecount = [] { g_sounds.requestAmbientRecount(); };
    if (!hooks.clearMapSounds)
        hooks.clearMapSounds = [] { g_sounds.clearMapSounds(); };
}

// Tries the named device, then the default one, then makes a context. Callers come here with no
// device open. Each early return leaves both pointers null, so isAudioEnabled stays false and the
// client runs on in silence.
void SoundManager::openDevice(std::string_view fallbackError, bool markAmbient)
{
    if (!m_deviceName.empty()) {
        m_device = m_deviceFunctions.open(m_deviceName.c_str());
        if (!m_device) {
            g_logger.warning("Unable to open audio device '{}', falling back to default", m_deviceName);
            // Forgetting the name makes getAudioDevice report the default, which is what is tried
            // next.
            m_deviceName.clear();
        }
    }
    if (!m_device) {
        // Without a sound card or server the library would stall and print its own
        // errors before failing: say it once and stay silent.
        if (!m_deviceFunctions.outputAvailable()) {
            // The flag keeps repeated attempts from logging the same line again; it is lowered
            // once a device has opened.
            if (!m_noAudioOutput)
                g_logger.info("No audio output on this system: sound is off");
            m_noAudioOutput = true;
            return;
        }
        m_device = m_deviceFunctions.open(nullptr);
    }
    if (!m_device) {
        g_logger.error("{}", fallbackError);
        return;
    }
    m_noAudioOutput = false;

    m_context = alcCreateContext(m_device, nullptr);
    if (!m_context) {
        g_logger.error("unable to create audio context: {}", deviceErrorText(m_device));
        // A device without a context is of no use to the other methods, and leaving it set would
        // send a later setAudioDevice down the reopen path. Closing it restores the
        // both-or-neither rule.
        m_deviceFunctions.close(m_device);
        m_device = nullptr;
        return;
    }
    // A failure here is only logged, since the context exists and makeContextCurrent tries again
    // before later OpenAL work.
    if (alcMakeContextCurrent(m_context) != ALC_TRUE)
        g_logger.error("unable to make context current: {}", deviceErrorText(m_device));

    // Reached only with an open device. Until then the volumes stay at 100 and the switches on,
    // unless the settings are refreshed by a direct call.
    refreshProtocolSoundSettings();
    if (markAmbient)
        m_ambientRebuildPending = true;
}

// Callers release their sources and buffers first. The context must then go before the device,
// because OpenAL refuses to close a device that still has a context.
void SoundManager::closeDevice()
{
    // Every source and buffer name of this device is dead from here on.
    advanceSoundObjectGeneration();
    if (m_context) {
        // A context should not be destroyed while it is current. The comparison leaves a different
        // current context alone.
        if (alcGetCurrentContext() == m_context)
            alcMakeContextCurrent(nullptr);
        alcDestroyContext(m_context);
        m_context = nullptr;
    }
    if (m_device) {
        m_deviceFunctions.close(m_device);
        m_device = nullptr;
    }
}

void SoundManager::makeContextCurrent()
{
    // Passing null would detach the current context instead of doing nothing, hence the test.
    if (m_context)
        alcMakeContextCurrent(m_context);
}

// Gives running loads time to end, then drops their streams without looking at the results. The
// limit applies to each load in turn, so three stuck loads at the default 5000 ms can hold the
// caller for 15 seconds. A negative limit counts as 0.
void SoundManager::waitForPendingLoads()
{
    for (auto& [stream, load] : m_pendingStreamLoads) {
        (void)stream;
        if (!load.valid())
            continue;
        // A pool that has stopped runs nothing more: never wait without end.
        if (load.wait_for(std::chrono::milliseconds(std::max<int64_t>(m_pendingLoadWaitLimit, 0))) !=
            std::future_status::ready)
            g_logger.warning("A sound file still loading was dropped");
    }
    m_pendingStreamLoads.clear();
}

void SoundManager::clearRecentSounds()
{
    m_lastEffectPlayTimes.clear();
    m_soundEvents.clear();
}

// The order of the steps matters: finished files are attached before the sources are updated, so a
// stream can use its file in the same pass, and sources are removed before the removal count is
// tested.
void SoundManager::poll()
{
    const int64_t now = g_clock.millis();
    if (now - m_lastPoll < PollInterval)
        return;
    // The next pass is counted from this one, so a late call is not made up for. After a pass at
    // 1000, a call at 1099 returns at once and one at 1100 runs.
    m_lastPoll = now;
    StatsScope stats(1, "PollSounds");

    makeContextCurrent();

    // A full rebuild covers every single-square change, so the gathered squares are thrown away
    // instead of being recounted after it.
    if (m_ambientRebuildPending) {
        rebuildAmbient();
        m_ambientRebuildPending = false;
        m_ambientTilesChanged = false;
        m_changedTiles.clear();
    } else if (m_ambientTilesChanged) {
        const auto changed = std::move(m_changedTiles);
        // A moved-from set has unspecified contents, so it is emptied explicitly before it gathers
        // squares again.
        m_changedTiles.clear();
        for (const Position& position : changed)
            recountAmbientTile(position);
        m_ambientTilesChanged = false;
        // The sources are adjusted once, after all changed squares are counted, rather than once
        // for each square.
        updateAmbientSources();
    }

    for (auto it = m_pendingStreamLoads.begin(); it != m_pendingStreamLoads.end();) {
        std::future<SoundFilePtr>& load = it->second;
        // A wait of zero only asks whether the load has finished, so the logic thread is never
        // held up by decoding. A future without a result to give falls through and is treated as a
        // failed load.
        if (load.valid() && load.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            ++it;
            continue;
        }
        SoundFilePtr file;
        if (load.valid()) {
            try {
                file = load.get();
            } catch (const std::exception& e) {
                g_logger.error("{}", e.what());
            }
        }
        // A stream whose file failed to load is stopped here instead of waiting for data that will
        // not come.
        if (file)
            it->first->attachFile(file);
        else
            it->first->stop();
        it = m_pendingStreamLoads.erase(it);
    }

    for (auto it = m_sources.begin(); it != m_sources.end();) {
        const SoundSourcePtr source = *it;
        source->update();
        if (source->isPlaying()) {
            ++it;
            continue;
        }
        // erase returns the element after the removed one, so the loop neither skips a source nor
        // uses a dead iterator.
        it = m_sources.erase(it);
        ++m_removedSources;
    }

    for (auto& [id, channel] : m_channels) {
        (void)id;
        channel->update();
    }

    if (m_context)
        alcProcessContext(m_context);

    // The test is strict: with a limit of 25, the 26th removed source triggers the collection. The
    // count is cleared first, so the next collection needs another 26.
    if (m_removedSources > RemovedSourcesBeforeCollection) {
        m_removedSources = 0;
        if (m_garbageCollector)
            m_garbageCollector();
        else
            g_lua.collectFully();
    }
}

// Sources are released before the buffers they may be playing, because OpenAL will not delete a
// buffer still attached to a source. Both go while the context still exists, and closeDevice comes
// last.
void SoundManager::terminate()
{
    makeContextCurrent();
    stopAmbient();
    waitForPendingLoads();
    m_sources.clear();
    m_removedSources = 0;
    m_bufferCache.clear();
    m_channels.clear();
    m_ambienceObjectStreams.clear();
    m_streamsByAppearance.clear();
    clearRecentSounds();
    m_soundPathPrefix.clear();
    m_soundPathVersion = -1;
    m_audioEnabled = false;
    closeDevice();
}

bool SoundManager::isAudioEnabled() const
{
    return m_device && m_context && m_audioEnabled;
}

std::string SoundManager::resolveSoundFile(const std::string& fileName) const
{
    return g_resources.resolvePath(g_resources.guessFilePath(fileName, "ogg"));
}

// Returns a source that has not been started, or null with the error logged.
SoundSourcePtr SoundManager::createSoundSource(const std::string& name)
{
    try {
        const std::string path = resolveSoundFile(name);
        // The cache is keyed by the resolved path, here and in preload. A lookup by the raw file
        // name would miss an entry stored under its full path.
        if (const auto cached = m_bufferCache.find(path); cached != m_bufferCache.end()) {
            auto source = std::make_shared<SoundSource>();
            source->setBuffer(cached->second);
            return source;
        }

        // This stream has no file yet. It is handed out at once, and poll attaches the file when
        // the load is done.
        auto stream = std::make_shared<StreamSoundSource>();
        // Thrown only to reach the handler below, which logs it and returns null like any other
        // failure.
        if (!g_threadPool)
            throw stdext::exception("the thread pool has stopped");
        // The path is captured by value because the task can run after this method has returned.
        // Catching inside the task turns an unreadable file into a null result, which poll handles
        // by stopping the stream.
        std::future<SoundFilePtr> load = g_threadPool->submit([path]() -> SoundFilePtr {
            try {
                return SoundFile::fromFile(path);
            } catch (const std::exception& e) {
                g_logger.error("{}", e.what());
                return nullptr;
            }
        });
        // The map's key keeps the stream alive until its load is settled, even if the caller has
        // dropped it.
        m_pendingStreamLoads[stream] = std::move(load);
        return stream;
    } catch (const std::exception& e) {
        g_logger.error("Failed to load sound source: '{}'", e.what());
        return nullptr;
    }
}

SoundSourcePtr SoundManager::play(const std::string& fileName, float fadeTime, float gain, float pitch)
{
    if (!m_audioEnabled)
        return nullptr;
    makeContextCurrent();
    const std::string path = resolveSoundFile(fileName);
    SoundSourcePtr source = createSoundSource(path);
    if (!source) {
        g_logger.error("Unable to play '{}'", path);
        return nullptr;
    }
    source->setName(path);
    source->setRelative(true);
    source->setGain(gain == 0.0f ? 1.0f : gain);
    source->setPitch(pitch == 0.0f ? 1.0f : pitch);
    if (fadeTime > 0.0f)
        source->setFading(SoundSource::FadingOn, fadeTime);
    source->play();
    // From here on poll updates the source and the stop methods reach it. The list also keeps it
    // alive when the caller ignores the returned pointer.
    m_sources.push_back(source);
    return source;
}

// Decodes on the calling thread, unlike play, so the caller waits for the whole file.
void SoundManager::preload(const std::string& fileName)
{
    const std::string path = resolveSoundFile(fileName);
    if (m_bufferCache.contains(path))
        return;
    // Without a device no buffer can hold it: silent, like every sound then.
    if (!m_context)
        return;
    makeContextCurrent();
    const SoundFilePtr file = SoundFile::fromFile(path);
    // One second of 16-bit mono at 44100 Hz is 88200 bytes and is cached; the same second in
    // stereo is 176400 bytes and is not. A file turned away here is streamed on each play instead.
    if (!file || file->getSize() < 0 || file->getSize() > MaxCachedFileSize)
        return;
    auto buffer = std::make_shared<SoundBuffer>();
    if (buffer->loadFrom(file))
        m_bufferCache[path] = buffer;
}

SoundChannelPtr SoundManager::getChannel(int32_t channelId)
{
    makeContextCurrent();
    // Indexing creates an empty slot for a new id, and the reference lets the next lines fill it
    // in place. The result is thus never null, and each id keeps one channel until terminate.
    SoundChannelPtr& channel = m_channels[channelId];
    if (!channel)
        channel = std::make_shared<SoundChannel>(channelId);
    return channel;
}

void SoundManager::stopChannelSources(int32_t channelId, const SoundSourcePtr& spared)
{
    makeContextCurrent();
    // playOnChannel narrows the id to 8 bits when it marks a source, so an id outside 0 to 255
    // could match none.
    if (channelId < 0 || channelId > 255)
        return;
    // Stopping leaves the source in the list, so the loop stays valid; poll removes it later.
    for (const SoundSourcePtr& source : m_sources) {
        if (source != spared && source->getChannel() == channelId)
            source->stop();
    }
}

void SoundManager::stopAmbient()
{
    stopAmbientSources();
    clearAmbientState();
    // Without clearing the flags, the next poll would bring back the sounds just stopped. A later
    // recount request is what starts them again.
    m_ambientRebuildPending = false;
    m_ambientTilesChanged = false;
    m_changedTiles.clear();
}

void SoundManager::stopAll()
{
    makeContextCurrent();
    stopAmbient();
    clearRecentSounds();
    for (const SoundSourcePtr& source : m_sources)
        source->stop();
    for (auto& [id, channel] : m_channels) {
        (void)id;
        channel->stop(0.0f);
    }
}

// Switching on only flags a rebuild for the next poll, so ambient sounds return while other
// stopped sounds do not. The switch is changed before anything is stopped, so play already refuses
// new sounds during the stops.
void SoundManager::setAudioEnabled(bool enable)
{
    if (enable == m_audioEnabled)
        return;
    m_audioEnabled = enable;
    if (enable) {
        m_ambientRebuildPending = true;
        return;
    }
    makeContextCurrent();
    for (const SoundSourcePtr& source : m_sources)
        source->stop();
    stopAmbient();
    clearRecentSounds();
}

// Music on channel 1 is spared in both loops, among the channels and among the sources. Skipping
// it in only one would still stop it.
void SoundManager::stopGameSounds()
{
    makeContextCurrent();
    stopAmbient();
    clearRecentSounds();
    for (auto& [id, channel] : m_channels) {
        if (id != MusicChannel)
            channel->stop(0.0f);
    }
    for (const SoundSourcePtr& source : m_sources) {
        if (source->getChannel() != MusicChannel)
            source->stop();
    }
}

std::vector<std::string> SoundManager::getAudioDevices() const
{
    // Asking the library on a system without output only prints its errors.
    if (!m_deviceFunctions.outputAvailable())
        return {};
    // The null device makes this a question to the library itself, so it works with no device
    // open. The fuller list of all devices is preferred, with the basic one as the fallback.
    if (alcIsExtensionPresent(nullptr, "ALC_ENUMERATE_ALL_EXT"))
        return splitDeviceList(alcGetString(nullptr, ALC_ALL_DEVICES_SPECIFIER));
    if (alcIsExtensionPresent(nullptr, "ALC_ENUMERATION_EXT"))
        return splitDeviceList(alcGetString(nullptr, ALC_DEVICE_SPECIFIER));
    return {};
}

// Tries the cheapest way first: nothing at all when the device is already in use, then the
// in-place reopen, then a full close and open. With no device open it goes through init.
bool SoundManager::setAudioDevice(const std::string& deviceName)
{
    // Both words for automatic choice become the empty name, which stands for the system's default
    // device.
    const std::string name = (deviceName == "(auto-select)" || deviceName == "auto") ? std::string() : deviceName;
    // The same name is accepted only while the device works, so repeating a name after a failure
    // tries again.
    if (name == m_deviceName && m_device && m_context)
        return true;

    if (m_device) {
        if (const auto reopen = m_deviceFunctions.findReopen(m_device)) {
            // An in-place reopen moves the existing device to another output, so the context,
            // sources and buffers live on. The name is stored only on success; otherwise the full
            // reopen follows.
            if (reopen(m_device, name.empty() ? nullptr : name.c_str())) {
                m_deviceName = name;
                return true;
            }
            g_logger.warning("alcReopenDeviceSOFT failed for device '{}'", deviceName);
        }
        reopenDevice(name);
    } else {
        m_deviceName = name;
        init();
    }
    // True means that some device is working, not that the requested one is: openDevice may have
    // fallen back to the default and cleared the name.
    return m_device && m_context;
}

// Everything tied to the old device is lost: playing sounds end, pending streams are dropped and
// preloaded files must be preloaded again. Channels and the audio switch are kept.
void SoundManager::reopenDevice(const std::string& deviceName)
{
    m_deviceName = deviceName;
    stopAll();
    stopAmbient();
    waitForPendingLoads();
    m_sources.clear();
    m_bufferCache.clear();
    closeDevice();
    openDevice("Unable to open fallback audio device", false);
}

void SoundManager::setPosition(const TPoint<int>& position)
{
    alListener3f(AL_POSITION, static_cast<float>(position.x), static_cast<float>(position.y), 0.0f);
}

SoundEffectPtr SoundManager::createSoundEffect()
{
    makeContextCurrent();
    return std::make_shared<SoundEffect>(m_device);
}

bool SoundManager::isEaxEnabled() const
{
    return SoundEffect::isEaxAvailable();
}

SoundSourcePtr SoundManager::playOnChannel(int32_t channelId, const std::string& path, float gain)
{
    const SoundChannelPtr channel = getChannel(channelId);
    // Checked before play, so a disabled channel costs no file lookup or load.
    if (!channel->isEnabled())
        return nullptr;
    SoundSourcePtr source =
        play(path, 0.0f, (gain == 0.0f ? 1.0f : gain) * channel->getGain(), channel->getPitch());
    if (source) {
        // play knows nothing of channels, so the source is marked afterwards. Without the mark,
        // stopChannelSources and stopGameSounds could not tell which channel it belongs to.
        source->setChannel(static_cast<uint8_t>(channelId));
        source->setPosition(channel->getPosition());
    }
    return source;
}

void SoundManager::playUISound(int32_t soundId)
{
    if (soundId <= 0)
        return;
    std::string name = getAudioFileNameById(soundId);
    // The id is tried as an audio file first and only then as a sound effect. For an effect with
    // several files, the first of the list is used.
    if (name.empty()) {
        const std::vector<uint32_t> group = getRandomSoundIds(static_cast<uint32_t>(soundId));
        if (!group.empty())
            name = getAudioFileNameById(static_cast<int32_t>(group.front()));
    }
    if (name.empty())
        return;
    playOnChannel(UIChannel, getSoundPath(name), 1.0f);
}

std::string SoundManager::getAudioFileNameById(int32_t id) const
{
    const auto it = m_audioFileNames.find(static_cast<uint32_t>(id));
    return it == m_audioFileNames.end() ? std::string() : it->second;
}

// Despite the name, nothing is picked here: the whole list of candidates is returned. An effect
// with files 7 and 9 gives both, one with only its own file gives that one, and an id of 0 counts
// as no file.
std::vector<uint32_t> SoundManager::getRandomSoundIds(uint32_t soundEffectId) const
{
    const auto it = m_soundEffects.find(soundEffectId);
    if (it == m_soundEffects.end())
        return {};
    if (!it->second.randomAudioFileIds.empty())
        return it->second.randomAudioFileIds;
    if (it->second.audioFileId != 0)
        return {it->second.audioFileId};
    return {};
}

ClientSoundType SoundManager::getSoundEffectType(uint32_t soundEffectId) const
{
    const auto it = m_soundEffects.find(soundEffectId);
    return it == m_soundEffects.end() ? CLIENT_SOUND_TYPE_UNKNOWN : it->second.type;
}

// Copies the settings into arrays, so a changed setting has no effect on them until this runs
// again.
void SoundManager::refreshProtocolSoundSettings()
{
    // The position of a key is the index callers pass to getProtocolVolume, and the switches below
    // work the same way, so reordering either list changes what an index means. A list that is too
    // short still compiles and leaves empty keys at its end.
    static constexpr std::array<std::string_view, ProtocolVolumeCount> volumeKeys = {
        "battleSoundOwnBattle", "battleSoundOtherPlayers", "battleSoundCreature", "soundItems",
        "soundEventVolume", "soundUI", "soundAmbience"};
    static constexpr std::array<std::string_view, ProtocolSwitchCount> switchKeys = {
        "battleSoundOwnBattleSubChannelsAttack",
        "battleSoundOwnBattleSoundSubChannelsHealing",
        "battleSoundOwnBattleSoundSubChannelsSupport",
        "battleSoundOwnBattleSoundSubChannelsWeapons",
        "battleSoundOtherPlayersSubChannelsAttack",
        "battleSoundOtherPlayersSubChannelsHealing",
        "battleSoundOtherPlayersSubChannelsSupport",
        "battleSoundOtherPlayersSubChannelsWeapons",
        "battleSoundCreatureSubChannelsNoises",
        "battleSoundCreatureSubChannelsNoisesDeath",
        "battleSoundCreatureSubChannelsAttacksAndSpells",
        "soundFoodAndBeverages",
        "soundMoveItem",
        "soundUIsubChannelsInteractions",
        "soundUIsubChannelsVipLoginLogout",
        "soundNotificationConsoleMessages",
        "soundNotificationsubChannelsParty",
        "soundNotificationsubChannelsLocalChat",
        "soundNotificationsubChannelsPrivateMessages",
        "soundNotificationsubChannelsRaidAnnouncements",
        "soundNotificationsubChannelsSystemAnnouncements"};
    for (size_t i = 0; i < volumeKeys.size(); ++i)
        m_protocolVolumes[i] = readVolumeSetting(std::string(volumeKeys[i]));
    for (size_t i = 0; i < switchKeys.size(); ++i) {
        bool defaultValue = true;
        // The console messages follow the older interface-interactions switch unless set.
        if (switchKeys[i] == "soundNotificationConsoleMessages")
            defaultValue = readBoolSetting("soundNotificationUIInteractions", true);
        m_protocolSwitches[i] = readBoolSetting(std::string(switchKeys[i]), defaultValue);
    }
}

std::string_view SoundManager::getChannelName(int32_t channelId)
{
    static constexpr std::array<std::string_view, StandardChannelCount> names = {
        "Music", "Ambient", "Effect", "Spells", "Item", "Event", "Own", "Others", "Creature", "UI", "Bot", "Secondary"};
    // Ids start at 1 and the array at 0: channel 1 is "Music", 10 is "UI" and 12 is "Secondary",
    // while 0 and 13 give "Direct".
    if (channelId < 1 || channelId > StandardChannelCount)
        return "Direct";
    return names[static_cast<size_t>(channelId - 1)];
}

int32_t parseVolumeSetting(std::string_view text)
{
    constexpr int32_t fallback = 100;
    size_t begin = 0;
    size_t end = text.size();
    // The cast is needed because isspace is undefined for negative values, which a plain char can
    // hold for non-ASCII bytes.
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    const char* first = text.data() + begin;
    const char* last = text.data() + end;
    // A leading plus sign is accepted like a minus; trailing characters are ignored.
    if (first != last && *first == '+') {
        ++first;
        // from_chars takes a minus but no plus, so the plus is skipped by hand. Without the digit
        // test, "+-5" would then be read as -5; here it gives 100.
        if (first == last || !std::isdigit(static_cast<unsigned char>(*first)))
            return fallback;
    }
    int32_t value = 0;
    const auto [stop, error] = std::from_chars(first, last, value, 10);
    // Catches both text without a number and numbers beyond 32 bits: "loud" and "99999999999" give
    // 100, while "75%" has already stopped after 75 and passes.
    if (error != std::errc() || stop == first)
        return fallback;
    // The value is not clamped, so "-5" gives -5 and "250" gives 250. Callers that need 0 to 100
    // must limit it themselves, as getDebugSnapshot does.
    return value;
}

bool parseBoolSetting(std::string_view text, bool defaultValue)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    // The whole trimmed word has to match, unlike a volume: " TRUE " is true, but "true!" gives
    // the default.
    std::string word(text.substr(begin, end - begin));
    std::transform(word.begin(), word.end(), word.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (word == "true" || word == "1")
        return true;
    if (word == "false" || word == "0")
        return false;
    return defaultValue;
}

bool SoundManager::readBoolSetting(const std::string& key, bool defaultValue)
{
    const ConfigPtr& settings = g_configs.getSettings();
    // Without a settings document the text is empty, which matches no word and so gives the
    // default.
    return parseBoolSetting(settings ? settings->getValue(key) : std::string(), defaultValue);
}

int32_t SoundManager::readVolumeSetting(const std::string& key)
{
    const ConfigPtr& settings = g_configs.getSettings();
    return parseVolumeSetting(settings ? settings->getValue(key) : std::string());
}

void SoundManager::recordProtocolSoundEvent(uint8_t soundSource, uint16_t soundEffectId, uint32_t audioFileId,
                                            const Position& position, int32_t channelId, float gain, float distance,
                                            bool secondary)
{
    if (!position.isValid())
        return;
    const int64_t now = g_clock.millis();
    pruneSoundEvents(now);
    SoundEventRecord record;
    record.soundEffectId = soundEffectId;
    record.audioFileId = audioFileId;
    record.soundSource = soundSource;
    record.channelId = channelId;
    record.gain = std::max(gain, 0.0f);
    record.distance = distance;
    // The record's time is unsigned, so a negative clock value is raised to 0 first; otherwise it
    // would wrap to a huge number.
    record.timestamp = static_cast<uint64_t>(std::max<int64_t>(now, 0));
    record.secondary = secondary;
    record.position = position;
    // The name is looked up now and stored, so the record does not depend on the catalogue later.
    record.fileName = getAudioFileNameById(static_cast<int32_t>(audioFileId));
    m_soundEvents.push_back(std::move(record));
    while (m_soundEvents.size() > MaxSoundEvents)
        m_soundEvents.pop_front();
}

void SoundManager::pruneSoundEvents(int64_t now)
{
    // Records are in order of age, so the loop can stop at the first one worth keeping. At time
    // 5000 a record from 2500 is exactly 2500 ms old and stays, while one from 2499 goes.
    while (!m_soundEvents.empty() &&
           (now - static_cast<int64_t>(m_soundEvents.front().timestamp) > SoundEventLifetime ||
            m_soundEvents.size() > MaxSoundEvents))
        m_soundEvents.pop_front();
}

SoundDebugSnapshot SoundManager::getDebugSnapshot()
{
    SoundDebugSnapshot snapshot;
    snapshot.audioEnabled = isAudioEnabled();
    snapshot.debugMode = m_debugMode;
    snapshot.masterVolume = std::clamp(readVolumeSetting("soundMaster"), 0, 100);

    const int64_t now = g_clock.millis();
    pruneSoundEvents(now);

    snapshot.channels.reserve(StandardChannelCount);
    for (int32_t id = 1; id <= StandardChannelCount; ++id) {
        SoundChannelEntry channel;
        channel.id = id;
        channel.name = getChannelName(id);
        // Looks the channel up without getChannel, which would create it. Channels not used so far
        // keep the entry's default values.
        if (const auto it = m_channels.find(id); it != m_channels.end()) {
            channel.gain = it->second->getGain();
            channel.enabled = it->second->isEnabled();
        }
        snapshot.channels.push_back(std::move(channel));
    }

    makeContextCurrent();
    // Gathers the playing ambient sources by address, so the loop below can tell them from other
    // sources. The addresses are only compared, and only within this call.
    std::unordered_set<const SoundSource*> ambient;
    for (const auto& [stream, ambientSource] : m_ambientSources) {
        (void)stream;
        if (ambientSource.source && ambientSource.source->isPlaying())
            ambient.insert(ambientSource.source.get());
    }
    for (const SoundSourcePtr& source : m_sources) {
        if (!source || !source->isPlaying())
            continue;
        SoundSourceEntry entry;
        entry.name = source->getName();
        entry.channelId = source->getChannel();
        entry.channelName = getChannelName(entry.channelId);
        entry.kind = soundSourceKind(entry.channelId, ambient.contains(source.get()));
        entry.gain = source->getGain();
        entry.position = source->getPosition();
        entry.relative = source->isRelative();
        entry.looping = source->isLooping();
        entry.streaming = source->getKind() == SoundSource::Streaming;
        entry.combined = source->getKind() == SoundSource::Combined;
        addSnapshotSource(snapshot, std::move(entry));
    }
    finishSnapshotSources(snapshot);
    for (const auto& [stream, state] : m_ambientStates) {
        // Streams that count no items at present, or have no nearest square, are left out.
        if (state.total != 0 && state.nearestPosition.isValid())
            snapshot.items.push_back(describeAmbientItem(stream, state));
    }
    sortSnapshotItems(snapshot.items);

    snapshot.events.reserve(m_soundEvents.size());
    // Walks backwards, so the newest sound comes first. Each record is copied, and the age is set
    // on the copy alone.
    for (auto it = m_soundEvents.rbegin(); it != m_soundEvents.rend(); ++it) {
        SoundEventRecord event = *it;
        const int64_t age = now - static_cast<int64_t>(event.timestamp);
        // The age is limited before it is narrowed to 32 bits, so neither a clock that went back
        // nor a very large gap gives a negative age.
        event.ageMs = static_cast<int32_t>(std::clamp<int64_t>(age, 0, std::numeric_limits<int32_t>::max()));
        snapshot.events.push_back(std::move(event));
    }
    return snapshot;
}
