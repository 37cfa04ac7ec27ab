// The sound catalogue of the game's assets: "catalog-sound.json" and the soundbank
// files it names.
#include <nlohmann/json.hpp>

#include <sstream>

#include "core/logger.h"
#include "core/resourcemanager.h"
#include "core/stdext/exception.h"
#include "game/session/game.h"
#include "sound/soundmanager.h"
#include "sound/sounds.pb.h"

namespace sounds = velmora::protobuf::sounds;

// Both the bank files of the catalogue and the sound files named inside a bank are checked here.
// Empty names, a leading slash, backslashes and embedded null characters are refused. For "a/../b"
// the loop sees "a", then "..", and returns false, while "a..b" is one ordinary segment and
// passes.
bool isSafeSoundFileName(std::string_view name)
{
    if (name.empty() || name.front() == '/')
        return false;
    if (name.find('\\') != std::string_view::npos || name.find('\0') != std::string_view::npos)
        return false;
    // ".." as a whole path segment.
    size_t begin = 0;
    while (begin <= name.size()) {
        size_t end = name.find('/', begin);
        // The last segment has no slash after it. Ending it at the size of the name gets it
        // checked too and moves begin past the size, which ends the loop.
        if (end == std::string_view::npos)
            end = name.size();
        if (name.substr(begin, end - begin) == "..")
            return false;
        begin = end + 1;
    }
    return true;
}

// Either function may be empty: loadClientFiles and getSoundPath then ask g_game for the version
// instead.
void SoundManager::setVersionQueries(std::function<int()> protocolVersion, std::function<int()> clientVersion)
{
    m_protocolVersionQuery = std::move(protocolVersion);
    m_clientVersionQuery = std::move(clientVersion);
}

// Malformed JSON and values of the wrong type end in an exception, which the handler below turns
// into false. A bank that loadSoundbank rejects is logged there and does not change the result.
bool SoundManager::loadClientFiles(const std::string& directory)
{
    try {
        const std::string name = g_resources.guessFilePath(directory + "catalog-sound", "json");
        const nlohmann::json catalogue = nlohmann::json::parse(g_resources.readFileContents(g_resources.resolvePath(name)));

        auto visit = [&](const nlohmann::json& element) {
            if (!element.is_object())
                throw nlohmann::json::type_error::create(302, "catalogue entry is not an object", &element);
            const auto type = element.find("type");
            if (type == element.end() || !type->is_string() || type->get<std::string>() != "sounds")
                return;
            const auto file = element.find("file");
            if (file == element.end()) {
                g_logger.warning("Sound catalogue entry without a file skipped");
                return;
            }
            const std::string fileName = file->get<std::string>(); // not a text: a failure
            if (!isSafeSoundFileName(fileName)) {
                g_logger.error("Refused soundbank file name '{}': outside the asset directory", fileName);
                return;
            }
            loadSoundbank(directory, fileName);
        };
        // Iterating over an object visits its values, so a keyed catalogue works like an array.
        // Null loads nothing and counts as success, while a bare number or text reaches visit,
        // which throws.
        if (catalogue.is_array() || catalogue.is_object()) {
            for (const auto& element : catalogue)
                visit(element);
        } else if (!catalogue.is_null()) {
            visit(catalogue);
        }
        return true;
    } catch (const std::exception& e) {
        const int clientVersion = m_clientVersionQuery ? m_clientVersionQuery() : g_game.getClientVersion();
        // Below client version 1300 the failure is not logged, and only the return value tells of
        // it.
        if (clientVersion >= 1300)
            g_logger.warning("Failed to load '{}' (Sounds): {}", directory, e.what());
        return false;
    }
}

// The bank is read and parsed completely before any member changes, so an empty or malformed file
// leaves the earlier tables and the ambient state as they were.
bool SoundManager::loadSoundbank(const std::string& directory, const std::string& fileName)
{
    sounds::Sounds bank;
    try {
        const std::string data = g_resources.readFileContents(g_resources.resolvePath(directory + fileName));
        // Protobuf can parse zero bytes as a message with no fields set, so an empty file needs
        // its own check.
        if (data.empty())
            throw stdext::exception("the file is empty");
        if (!bank.ParseFromString(data))
            throw stdext::exception("not a soundbank");
    } catch (const std::exception& e) {
        g_logger.error("Failed to load soundbank '{}': {}", fileName, e.what());
        return false;
    }

    m_soundEffects.clear();
    for (const sounds::Sound& sound : bank.sound()) {
        if (!isSafeSoundFileName(sound.filename())) {
            g_logger.error("Refused sound file name '{}' of sound {}: outside the asset directory", sound.filename(),
                           sound.id());
            continue;
        }
        m_audioFileNames[sound.id()] = sound.filename();
    }
    for (const sounds::NumericSoundEffect& effect : bank.numeric_sound_effect()) {
        SoundEffectEntry entry;
        entry.type = static_cast<ClientSoundType>(effect.numeric_sound_type());
        // Zero means "no single file" to pickAudioFileId, which then depends on the random list.
        entry.audioFileId = effect.has_simple_sound_effect() ? effect.simple_sound_effect().sound_id() : 0;
        if (effect.has_random_sound_effect()) {
            const auto& ids = effect.random_sound_effect().random_sound_id();
            entry.randomAudioFileIds.assign(ids.begin(), ids.end());
        }
        // The first effect with a given id wins, because try_emplace leaves an existing entry
        // alone. For the file names above, the last one wins.
        m_soundEffects.try_emplace(effect.id(), std::move(entry));
    }

    stopAmbient();
    m_ambienceObjectStreams.clear();
    m_streamsByAppearance.clear();
    m_maxAmbientDistance = 0;
    for (const sounds::AmbienceObjectStream& stream : bank.ambience_object_stream()) {
        AmbienceObjectStreamEntry entry;
        const auto& counted = stream.counted_appearance_types();
        entry.countedAppearanceIds.assign(counted.begin(), counted.end());
        // A distance of 0 becomes 8 tiles before the upper limit is applied.
        entry.maxDistance = stream.max_sound_distance() == 0 ? 8 : stream.max_sound_distance();
        if (entry.maxDistance > MaxAmbientDistanceLimit) {
            g_logger.warning("Ambient stream {}: distance {} cut to {} tiles", stream.id(), entry.maxDistance,
                             MaxAmbientDistanceLimit);
            entry.maxDistance = MaxAmbientDistanceLimit;
        }
        for (const auto& effect : stream.sound_effects())
            entry.effects.push_back({effect.looping_sound_id(), effect.count()});
        const auto [it, inserted] = m_ambienceObjectStreams.try_emplace(stream.id(), std::move(entry));
        (void)inserted;
        // The distance is read through the map, because entry has been moved from by now.
        m_maxAmbientDistance = std::max(m_maxAmbientDistance, it->second.maxDistance);
        // Reverse index for lookups by appearance: a stream 5 that counts appearances 100 and 101
        // is listed under both, with its distance.
        for (const uint32_t appearance : it->second.countedAppearanceIds)
            m_streamsByAppearance[appearance].push_back({stream.id(), it->second.maxDistance});
    }
    m_ambientRebuildPending = true;
    return true;
}

std::vector<uint32_t> SoundManager::getStreamsForAppearance(uint32_t appearanceId) const
{
    std::vector<uint32_t> ids;
    if (const auto it = m_streamsByAppearance.find(appearanceId); it != m_streamsByAppearance.end()) {
        for (const AmbientCounter& counter : it->second)
            ids.push_back(counter.streamId);
    }
    return ids;
}

// The prefix is rebuilt only when the version differs from the remembered one. Version 1300 turns
// "a.ogg" into "/sounds/1300/a.ogg"; version 0 leaves the name without a prefix.
std::string SoundManager::getSoundPath(const std::string& fileName)
{
    const int version = m_protocolVersionQuery ? m_protocolVersionQuery() : g_game.getProtocolVersion();
    if (version != m_soundPathVersion) {
        m_soundPathVersion = version;
        m_soundPathPrefix = version != 0 ? fmt::format("/sounds/{}/", version) : std::string();
    }
    return m_soundPathPrefix + fileName;
}
