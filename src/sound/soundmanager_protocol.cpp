// Sounds the server asks for with magic effects: whether the user's settings allow
// them, the one-second repeat guard, the pick of the audio file and the positional
// play around the local player.
#include <algorithm>
#include <cmath>

#include "core/clock.h"
#include "core/logger.h"
#include "game/session/game.h"
#include "game/things/localplayer.h"
#include "sound/soundmanager.h"

namespace {

// Both intervals are in milliseconds. The purge interval must not be shorter than the guard, or
// entries that still block a repeat would be dropped.
constexpr int64_t RepeatGuard = 1000;
constexpr int64_t PurgeInterval = 10000;
constexpr double MaxPositionalDistance = 8.0;
constexpr int32_t EffectChannel = 3;
constexpr int32_t SecondaryChannel = 12;

// Volume indexes, in the order of the settings.
enum Volume : size_t { OwnBattle, OtherPlayers, CreatureVolume, Items, EventVolume, UI, Ambience };
// Switch indexes.
enum Switch : size_t {
    // The order matters here: isProtocolSoundAllowed adds 0 to 3 to OwnAttack or OtherAttack, so
    // attack, healing, support and weapons must stay consecutive in both groups.
    OwnAttack,
    OwnHealing,
    OwnSupport,
    OwnWeapons,
    OtherAttack,
    OtherHealing,
    OtherSupport,
    OtherWeapons,
    CreatureNoises,
    CreatureNoisesDeath,
    CreatureAttacks,
    FoodAndBeverages,
    MoveItem,
    UIInteractions,
    VipLoginLogout,
    ConsoleMessages,
    Party,
    LocalChat,
    PrivateMessages,
    RaidAnnouncements,
    SystemAnnouncements
};

// Only x and y count; a difference in floor does not add to the distance.
double tileDistance(const Position& a, const Position& b)
{
    const double dx = static_cast<double>(a.x) - b.x;
    const double dy = static_cast<double>(a.y) - b.y;
    return std::sqrt(dx * dx + dy * dy);
}

} // namespace

// The result is a percentage that playProtocolSound scales by 0.01. The kind is looked at before
// the source, so kind 9 from source 3 uses the Items volume and not the creature one. Sources 0
// and 1 share the own battle volume, and sources above 3 get the full 100.
int32_t SoundManager::getProtocolSoundVolume(uint8_t soundSource, int32_t kind) const
{
    if (kind == 8)
        return m_protocolVolumes[Ambience];
    if (kind == 9 || kind == 10)
        return m_protocolVolumes[Items];
    if (kind == 11)
        return m_protocolVolumes[EventVolume];
    if (kind >= 12 && kind <= 18)
        return m_protocolVolumes[UI];
    if (soundSource <= 1)
        return m_protocolVolumes[OwnBattle];
    if (soundSource == 2)
        return m_protocolVolumes[OtherPlayers];
    if (soundSource == 3)
        return m_protocolVolumes[CreatureVolume];
    return 100;
}

// Three gates in turn: audio as a whole, the volume that applies to this sound, then the switch
// for its kind. A volume of 0 or 1 already counts as muted, whatever the switches say.
bool SoundManager::isProtocolSoundAllowed(uint8_t soundSource, uint16_t soundEffectId) const
{
    if (!isAudioEnabled())
        return false;
    const int32_t kind = getSoundEffectType(soundEffectId);
    if (getProtocolSoundVolume(soundSource, kind) <= 1)
        return false;
    const auto& on = m_protocolSwitches;
    switch (kind) {
    // These kinds have no switch of their own, so the volume check above is their only setting.
    case 0:
    case 8:
    case 11:
    case 19:
        return true;
    case 9:
        return on[FoodAndBeverages];
    case 10:
        return on[MoveItem];
    case 12:
        return on[UIInteractions];
    case 16:
        return on[VipLoginLogout];
    // The message kinds need their own switch and ConsoleMessages as well, so turning the latter
    // off silences kinds 13, 14, 15, 17 and 18 together. Kind 16 does not depend on it.
    case 13:
        return on[PrivateMessages] && on[ConsoleMessages];
    case 14:
        return on[LocalChat] && on[ConsoleMessages];
    case 15:
        return on[Party] && on[ConsoleMessages];
    case 17:
        return on[RaidAnnouncements] && on[ConsoleMessages];
    case 18:
        return on[SystemAnnouncements] && on[ConsoleMessages];
    default:
        break;
    }
    if (kind < 1 || kind > 7)
        return true;
    // From here on kind is 1 to 7. Sources other than 1, 2 and 3 have no switch group, and
    // returning now keeps them from falling into the "other" group below.
    if (soundSource == 0 || soundSource >= 4)
        return true;
    if (kind == 5 && soundSource >= 2)
        return on[CreatureNoises];
    if (kind == 6 && soundSource >= 2)
        return on[CreatureNoisesDeath];
    if (kind == 5 || kind == 6)
        return true; // own battle
    // For source 3, the remaining kinds 1 to 4 and 7 share a single switch.
    if (soundSource == 3)
        return on[CreatureAttacks];
    // Only sources 1 and 2 get this far. Source 2 with kind 3 reads OtherAttack + 2, which is
    // OtherSupport.
    const size_t base = soundSource == 1 ? OwnAttack : OtherAttack;
    switch (kind) {
    case 1:
        return on[base];
    case 2:
        return on[base + 1];
    case 3:
        return on[base + 2];
    default: // 4 and 7
        return on[base + 3];
    }
}

// The guard is keyed by effect id alone, so the same effect from another source or tile is held
// back too. An effect played 999 ms ago blocks a repeat, one played 1000 ms ago does not. This
// method only reads play times; playPositionalSound writes them.
bool SoundManager::wasPlayedRecently(uint16_t soundEffectId)
{
    const int64_t now = g_clock.millis();
    // Old entries are swept at most once per interval, which keeps the map from growing with each
    // effect id ever played without scanning it on every call.
    if (now - m_lastEffectPlayTimesPurge > PurgeInterval) {
        std::erase_if(m_lastEffectPlayTimes, [now](const auto& entry) { return now - entry.second > PurgeInterval; });
        m_lastEffectPlayTimesPurge = now;
    }
    const auto it = m_lastEffectPlayTimes.find(soundEffectId);
    return it != m_lastEffectPlayTimes.end() && now - it->second < RepeatGuard;
}

// A random list takes precedence over the single id. No value is returned for an unknown effect,
// or for one with neither a list nor a nonzero id.
std::optional<uint32_t> SoundManager::pickAudioFileId(uint16_t soundEffectId)
{
    const auto it = m_soundEffects.find(soundEffectId);
    if (it == m_soundEffects.end())
        return std::nullopt;
    const SoundEffectEntry& entry = it->second;
    if (entry.audioFileId != 0 && entry.randomAudioFileIds.empty())
        return entry.audioFileId;
    if (entry.randomAudioFileIds.size() == 1)
        return entry.randomAudioFileIds.front();
    if (entry.randomAudioFileIds.size() > 1) {
        // The bounds of this distribution are inclusive, hence the size minus one.
        std::uniform_int_distribution<size_t> pick(0, entry.randomAudioFileIds.size() - 1);
        return entry.randomAudioFileIds[pick(m_random)];
    }
    return std::nullopt;
}

// Returns true only if a source was really started. Without a local player, valid positions, a
// known file name or a distance within 8 tiles, nothing is played and the repeat guard stays
// untouched.
bool SoundManager::playPositionalSound(uint16_t soundEffectId, uint32_t audioFileId, const Position& position,
                                       int32_t channelId, float gain)
{
    const auto& player = g_game.getLocalPlayer();
    if (!player || !position.isValid())
        return false;
    const Position playerPosition = player->getPosition();
    if (!playerPosition.isValid())
        return false;
    const auto name = m_audioFileNames.find(audioFileId);
    if (name == m_audioFileNames.end() || name->second.empty())
        return false;
    const int64_t dx = static_cast<int64_t>(position.x) - playerPosition.x;
    const float distance = static_cast<float>(tileDistance(position, playerPosition));
    if (distance > MaxPositionalDistance)
        return false;
    // Loudness falls by an eighth per tile. With gain 0.5 and a sound 3 tiles across and 4 down,
    // the distance is 5 and the result (1 - 0.625) * 0.5 = 0.1875. At exactly 8 tiles it would be
    // 0, and the floor of 0.001 applies.
    const float playGain = std::max((1.0f - distance * 0.125f) * gain, 0.001f);
    const float pan = std::clamp(static_cast<float>(dx) * 0.125f, -1.0f, 1.0f);
    const SoundSourcePtr source = playOnChannel(channelId, getSoundPath(name->second), playGain);
    if (!source)
        return false;
    source->setPosition(TPoint<int>(static_cast<int>(pan), 0));
    // Recorded after the source exists, so a sound that failed to play does not block the next
    // attempt.
    m_lastEffectPlayTimes[soundEffectId] = g_clock.millis();
    return true;
}

void SoundManager::playProtocolSound(uint8_t soundSource, uint16_t soundEffectId, const Position& position,
                                     bool secondary)
{
    // The settings are checked first, so a disallowed sound never reaches the play time map.
    if (!isProtocolSoundAllowed(soundSource, soundEffectId) || wasPlayedRecently(soundEffectId))
        return;
    const std::optional<uint32_t> audioFileId = pickAudioFileId(soundEffectId);
    if (!audioFileId)
        return;
    const int32_t kind = getSoundEffectType(soundEffectId);
    const float gain = std::clamp(static_cast<float>(getProtocolSoundVolume(soundSource, kind)) * 0.01f, 0.0f, 1.0f);
    const int32_t channel = secondary ? SecondaryChannel : EffectChannel;
    if (!playPositionalSound(soundEffectId, *audioFileId, position, channel, gain))
        return;
    const auto& player = g_game.getLocalPlayer();
    if (!player)
        return;
    const Position playerPosition = player->getPosition();
    if (!playerPosition.isValid() || !position.isValid())
        return;
    const double distance = tileDistance(position, playerPosition);
    // Same formula as in playPositionalSound, repeated because that method does not hand back its
    // gain. Change both together, or the recorded events will no longer match what was played.
    const float eventGain = std::max((1.0f - static_cast<float>(distance) * 0.125f) * gain, 0.001f);
    recordProtocolSoundEvent(soundSource, soundEffectId, *audioFileId, position, channel, eventGain,
                             static_cast<float>(distance), secondary);
    if (m_debugMode)
        logDebugPlayback(soundSource, soundEffectId, *audioFileId, position, channel, eventGain);
}

void SoundManager::playMagicEffectSound(uint8_t soundSource, uint16_t soundEffectId, const Position& position)
{
    playProtocolSound(soundSource, soundEffectId, position, false);
}

void SoundManager::playSecondaryMagicEffectSound(uint8_t soundSource, uint16_t soundEffectId, const Position& position)
{
    playProtocolSound(soundSource, soundEffectId, position, true);
}

void SoundManager::logDebugPlayback(uint8_t soundSource, uint16_t soundEffectId, uint32_t audioFileId,
                                    const Position& position, int32_t channelId, float gain)
{
    const auto& player = g_game.getLocalPlayer();
    if (!m_debugMode || !player)
        return;
    const Position playerPosition = player->getPosition();
    g_logger.warning("============================");
    g_logger.warning("=== Debug Sound Playback ===");
    g_logger.warning("============================");
    g_logger.warning("soundSource={}, soundEffectId={}, audioFileId={}, channelId={}", static_cast<unsigned>(soundSource),
                     soundEffectId, audioFileId, channelId);
    g_logger.warning("soundPos=({}, {}, {}), playerPos=({}, {}, {})", position.x, position.y,
                     static_cast<unsigned>(position.z), playerPosition.x, playerPosition.y,
                     static_cast<unsigned>(playerPosition.z));
    g_logger.warning("distance={}, gain={}", tileDistance(position, playerPosition), gain);
}
