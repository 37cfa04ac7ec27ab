#include "sound/soundmanager.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>

#include "core/clock.h"
#include "core/config.h"
#include "core/configmanager.h"
#include "core/logger.h"

SoundManager g_sounds;

namespace {
std::string deviceErrorText(ALCdevice* device)
{
    const ALCchar* text = alcGetString(device, alcGetError(device));
    return text ? text : "";
}
} // namespace

void SoundManager::init()
{
    if (!m_deviceName.empty()) {
        m_device = alcOpenDevice(m_deviceName.c_str());
        if (!m_device) {
            g_logger.warning("Unable to open audio device '{}', falling back to default", m_deviceName);
            m_deviceName.clear();
        }
    }
    if (!m_device)
        m_device = alcOpenDevice(nullptr);
    if (!m_device) {
        g_logger.error("Unable to open audio device");
        return;
    }

    m_context = alcCreateContext(m_device, nullptr);
    if (!m_context) {
        g_logger.error("unable to create audio context: {}", deviceErrorText(m_device));
        alcCloseDevice(m_device);
        m_device = nullptr;
        return;
    }
    if (alcMakeContextCurrent(m_context) != ALC_TRUE)
        g_logger.error("unable to make context current: {}", deviceErrorText(m_device));
}

void SoundManager::poll()
{
    const int64_t now = g_clock.millis();
    if (now - m_lastPoll < PollInterval)
        return;
    m_lastPoll = now;
    if (!m_context)
        return;
    makeContextCurrent();
    // Sources, streams and channels join this pass as they are built.
    alcProcessContext(m_context);
}

void SoundManager::terminate()
{
    makeContextCurrent();
    m_soundEvents.clear();
    m_soundPathPrefix.clear();
    m_soundPathVersion = -1;
    m_audioEnabled = false;
    alcMakeContextCurrent(nullptr);
    if (m_context) {
        alcDestroyContext(m_context);
        m_context = nullptr;
    }
    if (m_device) {
        alcCloseDevice(m_device);
        m_device = nullptr;
    }
}

bool SoundManager::isAudioEnabled() const
{
    return m_device && m_context && m_audioEnabled;
}

void SoundManager::makeContextCurrent()
{
    if (m_context)
        alcMakeContextCurrent(m_context);
}

std::string_view SoundManager::getChannelName(int32_t channelId)
{
    static constexpr std::array<std::string_view, StandardChannelCount> names = {
        "Music", "Ambient", "Effect", "Spells", "Item", "Event", "Own", "Others", "Creature", "UI", "Bot", "Secondary"};
    if (channelId < 1 || channelId > StandardChannelCount)
        return "Direct";
    return names[static_cast<size_t>(channelId - 1)];
}

int32_t parseVolumeSetting(std::string_view text)
{
    constexpr int32_t fallback = 100;
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    const char* first = text.data() + begin;
    const char* last = text.data() + end;
    // A leading plus sign is accepted like a minus; trailing characters are ignored.
    if (first != last && *first == '+') {
        ++first;
        if (first == last || !std::isdigit(static_cast<unsigned char>(*first)))
            return fallback;
    }
    int32_t value = 0;
    const auto [stop, error] = std::from_chars(first, last, value, 10);
    if (error != std::errc() || stop == first)
        return fallback;
    return value;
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
    record.timestamp = static_cast<uint64_t>(std::max<int64_t>(now, 0));
    record.secondary = secondary;
    record.position = position;
    // The sound catalogue names the file once it is loaded; until then the name is empty.
    m_soundEvents.push_back(std::move(record));
    while (m_soundEvents.size() > MaxSoundEvents)
        m_soundEvents.pop_front();
}

void SoundManager::pruneSoundEvents(int64_t now)
{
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
        snapshot.channels.push_back(std::move(channel));
    }
    // Playing sources and ambient item sounds are added here once the manager keeps them.
    finishSnapshotSources(snapshot);
    sortSnapshotItems(snapshot.items);

    snapshot.events.reserve(m_soundEvents.size());
    for (auto it = m_soundEvents.rbegin(); it != m_soundEvents.rend(); ++it) {
        SoundEventRecord event = *it;
        const int64_t age = now - static_cast<int64_t>(event.timestamp);
        event.ageMs = static_cast<int32_t>(std::clamp<int64_t>(age, 0, std::numeric_limits<int32_t>::max()));
        snapshot.events.push_back(std::move(event));
    }
    return snapshot;
}
