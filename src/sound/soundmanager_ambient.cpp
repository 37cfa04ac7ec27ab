// Ambient item sounds: per object stream, how many counted items lie around the
// local player and the nearest of them, kept by full recounts, recounts of changed
// squares and one-step updates; one looping source per sounding stream.
#include <algorithm>
#include <cmath>

#include "game/map/map.h"
#include "game/map/tile.h"
#include "game/session/game.h"
#include "game/things/localplayer.h"
#include "sound/soundmanager.h"

namespace {

constexpr uint8_t AmbientChannel = 2;
constexpr uint32_t DefaultStreamDistance = 8;

double tileDistance(const Position& a, const Position& b)
{
    const double dx = static_cast<double>(a.x) - b.x;
    const double dy = static_cast<double>(a.y) - b.y;
    return std::sqrt(dx * dx + dy * dy);
}

uint32_t streamDistance(const SoundManager::AmbienceObjectStreamEntry& stream)
{
    return stream.maxDistance == 0 ? DefaultStreamDistance : stream.maxDistance;
}

} // namespace

int32_t SoundManager::getAmbientRadius() const
{
    return static_cast<int32_t>(std::max<uint32_t>(DefaultStreamDistance, m_maxAmbientDistance));
}

bool SoundManager::isInAmbientRange(const Position& centre, const Position& position) const
{
    return centre.isValid() && position.isValid() && centre.z == position.z &&
           tileDistance(centre, position) <= getAmbientRadius();
}

void SoundManager::onMapTileChanged(const Position& position)
{
    if (m_ambientRebuildPending || !m_ambientActive || !isAudioEnabled() || !position.isValid())
        return;
    m_changedTiles.insert(position);
    m_ambientTilesChanged = true;
}

void SoundManager::onPlayerPositionChange(const Position& newPosition, const Position& oldPosition)
{
    if (m_ambientRebuildPending || !isAudioEnabled() || m_ambienceObjectStreams.empty() ||
        m_streamsByAppearance.empty())
        return;
    if (!newPosition.isValid()) {
        stopAmbient();
        return;
    }
    if (m_ambientActive && m_ambientPlayerPosition.isValid() && oldPosition == m_ambientPlayerPosition) {
        if (newPosition == oldPosition)
            return;
        if (newPosition.z == oldPosition.z && tileDistance(oldPosition, newPosition) <= 1.5) {
            m_ambientPlayerPosition = newPosition;
            std::vector<Position> tracked;
            tracked.reserve(m_ambientTiles.size());
            for (const auto& [position, record] : m_ambientTiles)
                tracked.push_back(position);
            for (const Position& p : tracked) {
                if (isInAmbientRange(newPosition, p)) {
                    const auto it = m_ambientTiles.find(p);
                    if (it == m_ambientTiles.end() || !it->second.matched || it->second.minDistance == UINT32_MAX)
                        continue;
                    const double a = tileDistance(p, oldPosition);
                    const double b = tileDistance(p, newPosition);
                    const double low = it->second.minDistance;
                    const double high = it->second.maxDistance;
                    if ((a <= low && b <= low) || (a > high && b > high))
                        continue;
                    recountAmbientTile(p);
                } else {
                    applyAmbientTileCounts(p, AmbientTileRecord());
                }
            }
            const int32_t radius = getAmbientRadius();
            for (int32_t x = newPosition.x - radius; x <= newPosition.x + radius; ++x) {
                for (int32_t y = newPosition.y - radius; y <= newPosition.y + radius; ++y) {
                    const Position q(x, y, newPosition.z);
                    if (isInAmbientRange(newPosition, q) && !isInAmbientRange(oldPosition, q))
                        recountAmbientTile(q);
                }
            }
            for (auto& [stream, state] : m_ambientStates) {
                (void)stream;
                state.nearestDistance = std::numeric_limits<double>::max();
                state.nearestPosition = Position();
            }
            for (const auto& [stream, tiles] : m_ambientPositions) {
                const auto state = m_ambientStates.find(stream);
                if (state == m_ambientStates.end())
                    continue;
                for (const auto& [position, count] : tiles) {
                    if (count == 0)
                        continue;
                    const double d = tileDistance(position, m_ambientPlayerPosition);
                    if (d < state->second.nearestDistance) {
                        state->second.nearestDistance = d;
                        state->second.nearestPosition = position;
                    }
                }
            }
            updateAmbientSources();
            return;
        }
    }
    m_ambientRebuildPending = true;
}

void SoundManager::clearAmbientState()
{
    m_ambientTiles.clear();
    m_ambientPositions.clear();
    m_ambientStates.clear();
    m_ambientActive = false;
    m_ambientPlayerPosition = Position();
}

void SoundManager::rebuildAmbient()
{
    clearAmbientState();
    if (!isAudioEnabled() || m_ambienceObjectStreams.empty() || m_streamsByAppearance.empty()) {
        stopAmbientSources();
        return;
    }
    const auto& player = g_game.getLocalPlayer();
    const Position playerPosition = player ? player->getPosition() : Position();
    if (!playerPosition.isValid()) {
        stopAmbientSources();
        return;
    }
    m_ambientPlayerPosition = playerPosition;
    m_ambientActive = true;
    const int32_t radius = getAmbientRadius();
    for (int32_t x = playerPosition.x - radius; x <= playerPosition.x + radius; ++x) {
        for (int32_t y = playerPosition.y - radius; y <= playerPosition.y + radius; ++y) {
            const Position p(x, y, playerPosition.z);
            if (p.isValid() && tileDistance(p, playerPosition) <= radius)
                recountAmbientTile(p);
        }
    }
    updateAmbientSources();
}

void SoundManager::recountAmbientTile(const Position& position)
{
    AmbientTileRecord record;
    if (m_ambientActive && isInAmbientRange(m_ambientPlayerPosition, position)) {
        if (const TilePtr& tile = g_map.getTile(position)) {
            const double d = tileDistance(position, m_ambientPlayerPosition);
            for (const ThingPtr& thing : tile->getThings()) {
                if (!thing || !thing->isItem())
                    continue;
                const auto streams = m_streamsByAppearance.find(thing->getId());
                if (streams == m_streamsByAppearance.end())
                    continue;
                record.matched = true;
                for (const uint32_t streamId : streams->second) {
                    const auto stream = m_ambienceObjectStreams.find(streamId);
                    if (stream == m_ambienceObjectStreams.end())
                        continue;
                    const uint32_t m = streamDistance(stream->second);
                    record.minDistance = std::min(record.minDistance, m);
                    record.maxDistance = std::max(record.maxDistance, m);
                    if (d <= m)
                        ++record.counts[streamId];
                }
            }
        }
    }
    applyAmbientTileCounts(position, record);
}

void SoundManager::applyAmbientTileCounts(const Position& position, const AmbientTileRecord& record)
{
    const auto previous = m_ambientTiles.find(position);
    if (previous != m_ambientTiles.end()) {
        // A copy: the updates below leave the tile table alone, but keep it simple.
        const auto oldCounts = previous->second.counts;
        for (const auto& [stream, oldCount] : oldCounts) {
            const auto it = record.counts.find(stream);
            updateAmbientCount(stream, position, oldCount, it == record.counts.end() ? 0 : it->second);
        }
        for (const auto& [stream, newCount] : record.counts) {
            if (!oldCounts.contains(stream))
                updateAmbientCount(stream, position, 0, newCount);
        }
    } else {
        for (const auto& [stream, newCount] : record.counts)
            updateAmbientCount(stream, position, 0, newCount);
    }
    if (record.matched)
        m_ambientTiles[position] = record;
    else
        m_ambientTiles.erase(position);
}

void SoundManager::updateAmbientCount(uint32_t streamId, const Position& position, int32_t oldCount,
                                      int32_t newCount)
{
    if (oldCount == newCount)
        return;
    if (newCount != 0 && !m_ambientStates.contains(streamId))
        m_ambientStates.emplace(streamId, AmbientStreamState());
    if (oldCount != 0) {
        const auto entry = m_ambientPositions.find(streamId);
        if (entry != m_ambientPositions.end()) {
            if (newCount == 0)
                entry->second.erase(position);
            else
                entry->second[position] = newCount;
            if (entry->second.empty())
                m_ambientPositions.erase(entry);
        }
    }
    if (newCount != 0)
        m_ambientPositions[streamId][position] = newCount;
    const auto it = m_ambientStates.find(streamId);
    if (it == m_ambientStates.end())
        return;
    AmbientStreamState& state = it->second;
    state.total += newCount - oldCount;
    if (state.total == 0) {
        m_ambientStates.erase(it);
        return;
    }
    if (newCount != 0) {
        const double d = tileDistance(position, m_ambientPlayerPosition);
        const bool known = state.nearestDistance != std::numeric_limits<double>::max();
        if (!(known && state.nearestDistance <= d && state.nearestPosition != position)) {
            state.nearestDistance = d;
            state.nearestPosition = position;
        }
    } else if (state.nearestPosition == position) {
        findNearestAmbientPosition(streamId);
    }
}

void SoundManager::findNearestAmbientPosition(uint32_t streamId)
{
    const auto it = m_ambientStates.find(streamId);
    if (it == m_ambientStates.end())
        return;
    AmbientStreamState& state = it->second;
    state.nearestDistance = std::numeric_limits<double>::max();
    state.nearestPosition = Position();
    const auto tiles = m_ambientPositions.find(streamId);
    if (tiles == m_ambientPositions.end())
        return;
    for (const auto& [position, count] : tiles->second) {
        if (count == 0)
            continue;
        const double d = tileDistance(position, m_ambientPlayerPosition);
        if (d < state.nearestDistance) {
            state.nearestDistance = d;
            state.nearestPosition = position;
        }
    }
}

void SoundManager::stopAmbientSource(uint32_t streamId)
{
    const auto it = m_ambientSources.find(streamId);
    if (it == m_ambientSources.end())
        return;
    if (it->second.source)
        it->second.source->stop();
    m_ambientSources.erase(it);
}

void SoundManager::stopAmbientSources()
{
    for (auto& [stream, ambient] : m_ambientSources) {
        (void)stream;
        if (ambient.source)
            ambient.source->stop();
    }
    m_ambientSources.clear();
}

void SoundManager::updateAmbientSources()
{
    if (!isAudioEnabled() || !m_ambientActive || !g_game.getLocalPlayer()) {
        stopAmbientSources();
        return;
    }
    if (!m_ambientPlayerPosition.isValid()) {
        stopAmbientSources();
        return;
    }
    float channelGain = 1.0f;
    if (const auto channel = m_channels.find(AmbientChannel); channel != m_channels.end()) {
        if (!channel->second->isEnabled()) {
            stopAmbientSources();
            return;
        }
        channelGain = channel->second->getGain();
    }
    for (auto& [stream, state] : m_ambientStates) {
        (void)stream;
        state.active = false;
    }
    for (auto& [streamId, state] : m_ambientStates) {
        const auto stream = m_ambienceObjectStreams.find(streamId);
        if (state.total == 0 || stream == m_ambienceObjectStreams.end() || stream->second.effects.empty()) {
            stopAmbientSource(streamId);
            continue;
        }
        uint32_t chosen = 0;
        uint32_t keptThreshold = 0;
        for (const auto& effect : stream->second.effects) {
            if (effect.countThreshold <= static_cast<uint32_t>(state.total) && effect.countThreshold >= keptThreshold) {
                chosen = effect.loopingAudioFileId;
                keptThreshold = effect.countThreshold;
            }
        }
        const auto file = chosen == 0 ? m_audioFileNames.end() : m_audioFileNames.find(chosen);
        if (file == m_audioFileNames.end() || file->second.empty()) {
            stopAmbientSource(streamId);
            continue;
        }
        const float r = static_cast<float>(streamDistance(stream->second));
        const float pan =
            std::clamp(static_cast<float>(state.nearestPosition.x - m_ambientPlayerPosition.x) / r, -1.0f, 1.0f);
        const float gain = std::max(1.0f - static_cast<float>(state.nearestDistance) / r, 0.1f) * channelGain;
        const TPoint<int> aim(static_cast<int>(pan), 0);
        AmbientSource& entry = m_ambientSources[streamId];
        if (entry.source && entry.source->isPlaying() && entry.audioFileId == chosen) {
            entry.source->setChannel(AmbientChannel);
            entry.source->setGain(gain);
            entry.source->setPosition(aim);
            state.active = true;
            continue;
        }
        if (entry.source)
            entry.source->stop();
        const SoundSourcePtr source = play(getSoundPath(file->second), 0.0f, gain, 1.0f);
        if (!source) {
            m_ambientSources.erase(streamId);
            continue;
        }
        source->setLooping(true);
        source->setRelative(true);
        source->setChannel(AmbientChannel);
        source->setPosition(aim);
        entry = AmbientSource{chosen, source};
        state.active = true;
    }
    for (auto it = m_ambientSources.begin(); it != m_ambientSources.end();) {
        const auto state = m_ambientStates.find(it->first);
        if (state == m_ambientStates.end() || !state->second.active) {
            if (it->second.source)
                it->second.source->stop();
            it = m_ambientSources.erase(it);
        } else {
            ++it;
        }
    }
}

SoundItemEntry SoundManager::describeAmbientItem(uint32_t streamId, const AmbientStreamState& state) const
{
    SoundItemEntry entry;
    entry.effectId = streamId;
    entry.itemCount = static_cast<uint32_t>(state.total);
    entry.distance = state.nearestDistance == std::numeric_limits<double>::max()
                         ? 0.0f
                         : static_cast<float>(state.nearestDistance);
    entry.position = state.nearestPosition;
    const auto stream = m_ambienceObjectStreams.find(streamId);
    if (stream == m_ambienceObjectStreams.end())
        return entry;
    bool found = false;
    uint32_t keptThreshold = 0;
    for (const auto& effect : stream->second.effects) {
        if (effect.countThreshold <= entry.itemCount && (!found || effect.countThreshold >= keptThreshold)) {
            entry.audioFileId = effect.loopingAudioFileId;
            keptThreshold = effect.countThreshold;
            found = true;
        }
    }
    if (entry.audioFileId != 0)
        entry.fileName = getAudioFileNameById(static_cast<int32_t>(entry.audioFileId));
    if (const TilePtr& tile = g_map.getTile(state.nearestPosition)) {
        for (const ThingPtr& thing : tile->getThings()) {
            if (!thing || !thing->isItem())
                continue;
            const auto streams = m_streamsByAppearance.find(thing->getId());
            if (streams != m_streamsByAppearance.end() &&
                std::find(streams->second.begin(), streams->second.end(), streamId) != streams->second.end()) {
                entry.itemId = static_cast<uint16_t>(thing->getId());
                break;
            }
        }
    }
    return entry;
}
