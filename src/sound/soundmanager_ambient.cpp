// Ambient item sounds: per object stream, how many counted items lie around the
// local player and the nearest of them, kept by full recounts, recounts of changed
// squares and one-step updates; one looping source per sounding stream.
#include <algorithm>
#include <cmath>
#include <tuple>

#include "game/map/map.h"
#include "game/map/tile.h"
#include "game/session/game.h"
#include "game/things/localplayer.h"
#include "sound/soundmanager.h"

namespace {

// Key of the entry in m_channels whose enabled state and gain govern the ambient sources, and the
// channel each of those sources is put on.
constexpr uint8_t AmbientChannel = 2;
// Stands in for a stream or counter distance of 0, and is also the smallest radius that
// getAmbientRadius returns.
constexpr uint32_t DefaultStreamDistance = 8;

// Only x and y enter the result, so callers must compare floors themselves. The cast comes before
// the subtraction, which is therefore done in floating point.
double tileDistance(const Position& a, const Position& b)
{
    const double dx = static_cast<double>(a.x) - b.x;
    const double dy = static_cast<double>(a.y) - b.y;
    return std::sqrt(dx * dx + dy * dy);
}

// The squared distance, exact in integers: for whole distances r, tileDistance <= r
// exactly when this is <= r * r (the square root is correctly rounded).
int64_t squaredDistance(const Position& a, const Position& b)
{
    const int64_t dx = static_cast<int64_t>(a.x) - b.x;
    const int64_t dy = static_cast<int64_t>(a.y) - b.y;
    return dx * dx + dy * dy;
}

// The distance that sets the rings in moveAmbientOneStep and the volume falloff in
// updateAmbientSources. countAmbientTile applies the same zero rule to its counters. The two
// distances must agree for a stream, or a step would recount the wrong rings.
uint32_t streamDistance(const SoundManager::AmbienceObjectStreamEntry& stream)
{
    return stream.maxDistance == 0 ? DefaultStreamDistance : stream.maxDistance;
}

// The largest h with h * h <= n (n >= 0).
int64_t floorSqrt(int64_t n)
{
    // The floating-point root is just a first guess; the two loops correct it by exact integer
    // comparison, so rounding cannot shift a run of rows by one. For n = 3 the guess is 1, and 2 *
    // 2 > 3 leaves it there.
    int64_t h = static_cast<int64_t>(std::sqrt(static_cast<double>(n)));
    while (h * h > n)
        --h;
    while ((h + 1) * (h + 1) <= n)
        ++h;
    return h;
}

// Calls fn, column by column and row by row, for every valid square of the floor of
// `centre` within `distance` of it and farther than that from `other`. In each column
// the squares within a distance of a point form one run of rows: the squares sought
// are the ends of the centre's run that the other's run leaves out.
template<typename Fn>
void forEachInDiscOnly(const Position& centre, const Position& other, int64_t distance, Fn&& fn)
{
    // Example with distance 2, centre (10,10) and other (9,10): column 10 has rows 8 to 12 for the
    // centre and 9 to 11 for the other, so rows 8 and 12 are visited. Column 12 lies beyond the
    // other's reach and gives its single row 10.
    const int64_t reach = distance * distance;
    for (int64_t x = centre.x - distance; x <= centre.x + distance; ++x) {
        const int64_t half = floorSqrt(reach - (x - centre.x) * (x - centre.x));
        const int64_t otherDx = x - other.x;
        const bool otherColumn = otherDx * otherDx <= reach;
        // Computed only when the column meets the other's disc; otherwise the term under the root
        // would be negative, and floorSqrt needs n >= 0.
        const int64_t otherHalf = otherColumn ? floorSqrt(reach - otherDx * otherDx) : -1;
        const int64_t otherLow = other.y - otherHalf;
        const int64_t otherHigh = other.y + otherHalf;
        for (int64_t y = centre.y - half; y <= centre.y + half; ++y) {
            if (otherColumn && y >= otherLow && y <= otherHigh) {
                y = otherHigh; // past the other's run
                continue;
            }
            const Position p(static_cast<int32_t>(x), static_cast<int32_t>(y), centre.z);
            if (p.isValid())
                fn(p);
        }
    }
}

} // namespace

// The radius within which squares are recorded, in whole squares and at least 8: a
// m_maxAmbientDistance of 5 gives 8, one of 12 gives 12.
int32_t SoundManager::getAmbientRadius() const
{
    return static_cast<int32_t>(std::max<uint32_t>(DefaultStreamDistance, m_maxAmbientDistance));
}

// The edge of the circle is included. The test is made in 64-bit integers, so it selects the same
// squares as the loops in forEachInDiscOnly and rebuildAmbient.
bool SoundManager::isInAmbientRange(const Position& centre, const Position& position) const
{
    const int64_t radius = getAmbientRadius();
    return centre.isValid() && position.isValid() && centre.z == position.z &&
           squaredDistance(centre, position) <= radius * radius;
}

// Only notes the square; nothing is counted here. A pending full recount makes the note needless,
// since it reads all squares in range anyway. Range is not tested at this point because
// recountAmbientTile tests it against the player position of that moment. Repeated changes of one
// square collapse into one entry if m_changedTiles is a set, and recounting a square twice gives
// the same result regardless.
void SoundManager::onMapTileChanged(const Position& position)
{
    if (m_ambientRebuildPending || !m_ambientActive || !isAudioEnabled() || !position.isValid())
        return;
    m_changedTiles.insert(position);
    m_ambientTilesChanged = true;
}

// Chooses the cheapest way to follow the player: nothing for a repeated position, an incremental
// update for a single step, and otherwise a request for a full recount through
// m_ambientRebuildPending.
void SoundManager::onPlayerPositionChange(const Position& newPosition, const Position& oldPosition)
{
    if (m_ambientRebuildPending || !isAudioEnabled() || m_ambienceObjectStreams.empty() ||
        m_streamsByAppearance.empty())
        return;
    if (!newPosition.isValid()) {
        stopAmbient();
        return;
    }
    // The stored counts and distances are relative to m_ambientPlayerPosition, so a step can build
    // on them only if it starts exactly there. After a missed or out-of-order move the full
    // recount is requested instead.
    if (m_ambientActive && m_ambientPlayerPosition.isValid() && oldPosition == m_ambientPlayerPosition) {
        if (newPosition == oldPosition)
            return;
        // 1.5 admits straight steps (1) and diagonal ones (about 1.41) but not a jump of two
        // squares. A change of floor fails the z test, since squares of another floor share no
        // counts with this one.
        if (newPosition.z == oldPosition.z && tileDistance(oldPosition, newPosition) <= 1.5) {
            moveAmbientOneStep(newPosition, oldPosition);
            return;
        }
    }
    m_ambientRebuildPending = true;
}

// Requires that the tables describe oldPosition on the same floor. Work is limited to squares
// whose membership of some circle changes; the nearest positions and sources are then renewed for
// every stream, as all distances have moved.
void SoundManager::moveAmbientOneStep(const Position& newPosition, const Position& oldPosition)
{
    // Must be set before any recount, because recountAmbientTile measures range and distance from
    // it.
    m_ambientPlayerPosition = newPosition;
    const int64_t radius = getAmbientRadius();
    // Every nearest tile is found afresh below: the recounts need not keep them.
    m_ambientNearestDeferred = true;

    // Recorded tiles that leave the range lose their counts. (Every recorded tile was
    // in range of the old position when it was counted.)
    m_ambientScratch.clear();
    forEachInDiscOnly(oldPosition, newPosition, radius, [&](const Position& p) {
        if (m_ambientTiles.contains(p))
            m_ambientScratch.push_back(p);
    });
    // A recorded tile's counts change only where the step crosses the max distance of
    // a stream: it lies in that stream's circle around one position and not the other.
    // Those rings are recounted; the full radius is the ring of the tiles leaving and
    // entering the range.
    absl::InlinedVector<int64_t, 4> distances;
    for (const auto& [id, stream] : m_ambienceObjectStreams) {
        (void)id;
        const int64_t m = streamDistance(stream);
        // A distance equal to the radius is left out because the leaving and entering squares
        // already form its ring. Streams sharing a distance share one ring.
        if (m < radius && std::find(distances.begin(), distances.end(), m) == distances.end())
            distances.push_back(m);
    }
    // Entries before this index are the squares that left the range; those gathered afterwards are
    // recounted.
    const size_t leaving = m_ambientScratch.size();
    for (const int64_t m : distances) {
        const auto gather = [&](const Position& p) {
            // Squares without a record held no matching item when last counted, so crossing a
            // stream's circle cannot change their counts.
            if (m_ambientTiles.contains(p))
                m_ambientScratch.push_back(p);
        };
        forEachInDiscOnly(newPosition, oldPosition, m, gather);
        forEachInDiscOnly(oldPosition, newPosition, m, gather);
    }
    // A square may be listed more than once, for instance in the rings of two distances. That does
    // no harm: a second recount finds equal counts, and a square that has already left is out of
    // range and yields an empty record.
    for (size_t i = 0; i < m_ambientScratch.size(); ++i) {
        // An empty record is unmatched, so applying it takes the square's counts out of every
        // stream and erases its entry without reading the map.
        if (i < leaving)
            applyAmbientTileCounts(m_ambientScratch[i], AmbientTileRecord());
        else
            recountAmbientTile(m_ambientScratch[i]);
    }
    // The tiles that come into range.
    forEachInDiscOnly(newPosition, oldPosition, radius, [&](const Position& p) { recountAmbientTile(p); });
    m_ambientNearestDeferred = false;
    // Every nearest tile afresh: the one of the smallest distance, equal distances by
    // the smaller x, then y (the one a full recount meets first). Around the player
    // first, as far as a quarter of the stream's tiles: in a dense area the nearest is
    // met at once; else over all of them.
    const std::vector<AmbientOffset>& offsets = ambientOffsets(radius);
    // Runs only after all count changes, so each surviving stream is searched once, not once for
    // every square that came or went.
    for (auto& [stream, state] : m_ambientStates) {
        state.nearestDistance = std::numeric_limits<double>::max();
        state.nearestPosition = Position();
        const auto tiles = m_ambientPositions.find(stream);
        if (tiles == m_ambientPositions.end())
            continue;
        Position nearest;
        // With 40 recorded squares the budget is 40 / 4 + 1 = 11 offsets, each one hash lookup. A
        // hit here is final, because the offsets are sorted by distance and then by the same tie
        // order.
        const size_t budget = std::min(offsets.size(), tiles->second.size() / 4 + 1);
        for (size_t i = 0; i < budget && !nearest.isValid(); ++i) {
            const Position p(newPosition.x + offsets[i].dx, newPosition.y + offsets[i].dy, newPosition.z);
            const auto it = tiles->second.find(p);
            if (it != tiles->second.end() && it->second != 0)
                nearest = p;
        }
        if (!nearest.isValid()) {
            int64_t best = std::numeric_limits<int64_t>::max();
            // The table's iteration order means nothing, so ties have to be settled explicitly by
            // x, then y, to agree with the offset search above.
            for (const auto& [position, count] : tiles->second) {
                const int64_t d = squaredDistance(position, newPosition);
                if (count != 0 && (d < best || (d == best && std::tie(position.x, position.y) <
                                                                std::tie(nearest.x, nearest.y)))) {
                    best = d;
                    nearest = position;
                }
            }
        }
        if (nearest.isValid()) {
            state.nearestDistance = tileDistance(nearest, newPosition);
            state.nearestPosition = nearest;
        }
    }
    updateAmbientSources();
}

// Builds the circle's offsets from the centre once and keeps them until another radius is asked
// for. The returned reference is to the member itself, so a call with a different radius changes
// what an earlier caller holds.
const std::vector<SoundManager::AmbientOffset>& SoundManager::ambientOffsets(int64_t radius)
{
    if (m_ambientOffsetsRadius == radius)
        return m_ambientOffsets;
    m_ambientOffsets.clear();
    for (int64_t dx = -radius; dx <= radius; ++dx) {
        for (int64_t dy = -radius; dy <= radius; ++dy) {
            if (dx * dx + dy * dy <= radius * radius)
                m_ambientOffsets.push_back({static_cast<int32_t>(dx), static_cast<int32_t>(dy), dx * dx + dy * dy});
        }
    }
    // Radius 1 gives (0,0), (-1,0), (0,-1), (0,1), (1,0): nearest first, then smaller dx, then
    // smaller dy. moveAmbientOneStep relies on this order when it stops at the first hit.
    std::sort(m_ambientOffsets.begin(), m_ambientOffsets.end(), [](const AmbientOffset& a, const AmbientOffset& b) {
        return std::tie(a.squared, a.dx, a.dy) < std::tie(b.squared, b.dx, b.dy);
    });
    m_ambientOffsetsRadius = radius;
    return m_ambientOffsets;
}

// Forgets the counts but leaves m_ambientSources alone, so that a rebuild can let a loop that is
// still wanted play on. Callers that want silence must also stop the sources.
void SoundManager::clearAmbientState()
{
    m_ambientTiles.clear();
    m_ambientPositions.clear();
    m_ambientStates.clear();
    m_ambientActive = false;
    m_ambientPlayerPosition = Position();
}

// Counts everything around the player from scratch, then lets updateAmbientSources reconcile the
// playing loops with the result. Without audio, streams, counters or a valid player position it
// leaves the state inactive and silent.
void SoundManager::rebuildAmbient()
{
    // The last count's sizes: the tables grow once, not step by step.
    const size_t tileCount = m_ambientTiles.size();
    absl::InlinedVector<std::pair<uint32_t, size_t>, 4> streamTileCounts;
    for (const auto& [stream, tiles] : m_ambientPositions)
        streamTileCounts.emplace_back(stream, tiles.size());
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

    // The whole square counted at once into empty tables (what recounting each tile
    // would give). With room for every stream made first, adding one moves no other,
    // and the pointers kept below stay valid.
    m_ambientTiles.reserve(tileCount);
    m_ambientPositions.reserve(m_ambienceObjectStreams.size());
    m_ambientStates.reserve(m_ambienceObjectStreams.size());
    struct Tally
    {
        uint32_t streamId;
        absl::flat_hash_map<Position, int32_t, AmbientPositionHash>* tiles;
        AmbientStreamState* state;
    };
    absl::InlinedVector<Tally, 4> tallies;
    // Finds the stream's running totals by a linear search over the few streams met so far,
    // creating them on first use. The returned reference must not be held across another call, as
    // emplace_back may move the tallies.
    const auto tallyOf = [&](uint32_t streamId) -> Tally& {
        for (Tally& tally : tallies) {
            if (tally.streamId == streamId)
                return tally;
        }
        auto& tiles = m_ambientPositions[streamId];
        for (const auto& [stream, count] : streamTileCounts) {
            if (stream == streamId)
                tiles.reserve(count);
        }
        return tallies.emplace_back(Tally{streamId, &tiles, &m_ambientStates[streamId]});
    };
    const int64_t radius = getAmbientRadius();
    for (int32_t x = playerPosition.x - radius; x <= playerPosition.x + radius; ++x) {
        for (int32_t y = playerPosition.y - radius; y <= playerPosition.y + radius; ++y) {
            const Position p(x, y, playerPosition.z);
            const int64_t squared = squaredDistance(p, playerPosition);
            if (squared > radius * radius || !p.isValid())
                continue;
            AmbientTileRecord record = countAmbientTile(p, squared);
            // A square with a matching item is recorded even if its counts are empty. With a
            // stream distance of 5 and a radius of 8, an item 7 squares away counts for nothing
            // yet, but its record lets a later step find it when the circle reaches it.
            if (!record.matched)
                continue;
            const double d = record.counts.empty() ? 0.0 : std::sqrt(static_cast<double>(squared));
            for (const auto& [streamId, count] : record.counts) {
                Tally& tally = tallyOf(streamId);
                tally.tiles->try_emplace(p, count);
                tally.state->total += count;
                // The strict comparison keeps the first of several equally near squares; since x
                // is the outer loop and y the inner, that is the one with the smaller x, then y.
                if (d < tally.state->nearestDistance) {
                    tally.state->nearestDistance = d;
                    tally.state->nearestPosition = p;
                }
            }
            // Comes after the loop over record.counts because the record is moved from here.
            m_ambientTiles.emplace(p, std::move(record));
        }
    }
    absl::erase_if(m_ambientPositions, [](const auto& entry) { return entry.second.empty(); });
    absl::erase_if(m_ambientStates, [](const auto& entry) { return entry.second.total == 0; });
    updateAmbientSources();
}

// Reads the map and changes no table. `squared` must be the squared distance from the player to
// `position`. Each matching item adds one to every stream whose circle contains the square,
// whatever the size of a stack; a missing tile gives an unmatched record.
SoundManager::AmbientTileRecord SoundManager::countAmbientTile(const Position& position, int64_t squared) const
{
    AmbientTileRecord record;
    const TilePtr& tile = g_map.getTile(position);
    if (!tile)
        return record;
    for (const ThingPtr& thing : tile->getThings()) {
        if (!thing || !thing->isItem())
            continue;
        const auto counters = m_streamsByAppearance.find(thing->getId());
        if (counters == m_streamsByAppearance.end())
            continue;
        // Set before any distance test: it says that the square holds an item of interest, not
        // that the item is counted at present.
        record.matched = true;
        for (const AmbientCounter& counter : counters->second) {
            const uint32_t m = counter.maxDistance == 0 ? DefaultStreamDistance : counter.maxDistance;
            record.minDistance = std::min(record.minDistance, m);
            record.maxDistance = std::max(record.maxDistance, m);
            if (squared <= int64_t(m) * m)
                record.add(counter.streamId, 1);
        }
    }
    return record;
}

// An inactive state or a square out of range leaves the record empty, so applying it removes
// whatever was stored. The call can therefore be repeated, and made for any square.
void SoundManager::recountAmbientTile(const Position& position)
{
    AmbientTileRecord record;
    if (m_ambientActive && isInAmbientRange(m_ambientPlayerPosition, position))
        record = countAmbientTile(position, squaredDistance(position, m_ambientPlayerPosition));
    applyAmbientTileCounts(position, std::move(record));
}

// Replaces a square's record and passes the differences on to the stream totals. With old counts A
// 2, B 1 and new counts A 3, C 1, the first loop reports A 2 to 3 and B 1 to 0, the second C 0 to
// 1.
void SoundManager::applyAmbientTileCounts(const Position& position, AmbientTileRecord record)
{
    // The count updates leave the tile table alone: `previous` stays valid.
    const auto previous = m_ambientTiles.find(position);
    if (previous == m_ambientTiles.end()) {
        for (const auto& [stream, newCount] : record.counts)
            updateAmbientCount(stream, position, 0, newCount);
        if (record.matched)
            m_ambientTiles.emplace(position, std::move(record));
        return;
    }
    const AmbientTileRecord& old = previous->second;
    for (const auto& [stream, oldCount] : old.counts)
        updateAmbientCount(stream, position, oldCount, record.countOf(stream));
    for (const auto& [stream, newCount] : record.counts) {
        if (old.countOf(stream) == 0)
            updateAmbientCount(stream, position, 0, newCount);
    }
    // The old record may be overwritten or erased only now, since `old` refers into the table and
    // both loops read it.
    if (record.matched)
        previous->second = std::move(record);
    else
        m_ambientTiles.erase(previous);
}

// Keeps three things in step for one stream and square: the position table, the total and the
// nearest square. Streams whose total falls to zero lose their state, so entries in
// m_ambientStates stand for streams with something to hear.
void SoundManager::updateAmbientCount(uint32_t streamId, const Position& position, int32_t oldCount,
                                      int32_t newCount)
{
    if (oldCount == newCount)
        return;
    if (newCount != 0) {
        m_ambientPositions[streamId][position] = newCount;
    } else if (const auto entry = m_ambientPositions.find(streamId); entry != m_ambientPositions.end()) {
        // Done before the nearest square is looked for below, or the search could return the
        // square just emptied.
        entry->second.erase(position);
        if (entry->second.empty())
            m_ambientPositions.erase(entry);
    }
    auto it = m_ambientStates.find(streamId);
    if (it == m_ambientStates.end()) {
        if (newCount == 0)
            return;
        it = m_ambientStates.emplace(streamId, AmbientStreamState()).first;
    }
    AmbientStreamState& state = it->second;
    state.total += newCount - oldCount;
    if (state.total == 0) {
        m_ambientStates.erase(it);
        return;
    }
    // During a step the recorded distances still refer to the old player position, so comparing
    // with them would mislead; moveAmbientOneStep recomputes them all at the end.
    if (m_ambientNearestDeferred)
        return;
    if (newCount != 0) {
        const double d = tileDistance(position, m_ambientPlayerPosition);
        const bool known = state.nearestDistance != std::numeric_limits<double>::max();
        // A nearer square takes over, and an equally near one leaves the recorded square in place.
        // If no nearest is known, or it is this very square, the values are written anew.
        if (!(known && state.nearestDistance <= d && state.nearestPosition != position)) {
            state.nearestDistance = d;
            state.nearestPosition = position;
        }
    } else if (state.nearestPosition == position) {
        // A full search is needed only when the nearest square itself is lost; losing a farther
        // one cannot alter the minimum.
        findNearestAmbientPosition(streamId);
    }
}

// Scans all recorded squares of one stream. The values are reset first, so a stream without
// squares ends with the maximum distance and a default position, which updateAmbientCount reads as
// unknown.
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

// Touches m_ambientSources only, which is why updateAmbientSources can call it while iterating
// over m_ambientStates.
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

// Brings the sources in line with the counts: picks a file per stream, adjusts a loop already
// playing it or starts a new one, and finally drops every source not confirmed in this pass.
// Counts and nearest squares must be up to date before the call.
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
        // Disabling the channel stops the loops but keeps the counts, so a later call can start
        // them again without a recount.
        if (!channel->second->isEnabled()) {
            stopAmbientSources();
            return;
        }
        channelGain = channel->second->getGain();
    }
    for (auto& [stream, state] : m_ambientStates) {
        (void)stream;
        // Cleared for all streams first; a stream gets it back only once it has a source, and the
        // last loop uses it to find leftovers.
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
            // Takes the highest threshold the total reaches: with thresholds 1, 5 and 10, a total
            // of 7 selects the one of 5. Among equal thresholds the later effect wins.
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
        // Volume falls linearly with the nearest distance but not below a tenth: for r = 8,
        // distance 6 gives 0.25 and distance 8 gives 0.1. The channel gain is applied after that
        // floor, so it can still bring the result to zero.
        const float gain = std::max(1.0f - static_cast<float>(state.nearestDistance) / r, 0.1f) * channelGain;
        const TPoint<int> aim(static_cast<int>(pan), 0);
        AmbientSource& entry = m_ambientSources[streamId];
        // A loop with the right file is only adjusted, so walking about does not restart it. A
        // changed file, or a source that has stopped, falls through to a new start.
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
            // The lookup by operator[] above has already created an entry, which must not stay
            // behind without a source. The stream remains inactive, and the next update tries
            // again.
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
    // Also catches streams whose state was erased since the last pass, which the loop over
    // m_ambientStates cannot see.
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

// Builds a report of one stream from its state without touching any source. It does not check the
// channel or whether a loop is playing, so a silent stream is described as well.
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
        // Same choice by threshold as in updateAmbientSources, so the two must be changed
        // together.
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
            // The report names the first item on the nearest square, in tile order, that feeds
            // this stream. The map is read as it stands now, so if that item has gone since the
            // count, itemId keeps its initial value.
            const auto counters = m_streamsByAppearance.find(thing->getId());
            if (counters != m_streamsByAppearance.end() &&
                std::any_of(counters->second.begin(), counters->second.end(),
                            [&](const AmbientCounter& counter) { return counter.streamId == streamId; })) {
                entry.itemId = static_cast<uint16_t>(thing->getId());
                break;
            }
        }
    }
    return entry;
}
