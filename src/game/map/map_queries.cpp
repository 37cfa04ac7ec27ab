// Read-only questions scripts and the game ask the map: who stands around a square
// (a rectangle over one or more floors, or a drawn pattern), where items of an id
// lie, and a square's minimap colour.
#include <algorithm>
#include <cstdint>

#include <absl/container/flat_hash_set.h>

#include "core/logger.h"
#include "game/map/map.h"
#include "game/map/minimap.h"
#include "game/session/gameconfig.h"
#include "game/things/creature.h"
#include "game/things/item.h"

namespace {
// The highest x or y the queries visit, so column and row 65535 are left out.
constexpr int64_t LastMapCoordinate = 65534;

// Collects creatures without repeats: a creature whose id was taken already, and
// an empty entry, leave again at once.
class SpectatorCollector
{
public:
    explicit SpectatorCollector(size_t known)
    {
        m_ids.reserve(known);
        m_result.reserve(known);
    }

    // New creatures are appended straight to the result and the new tail is then compacted in
    // place, so a tile needs no list of its own. If a tile appends A, B and C and B was taken
    // before, C moves into B's place and the resize drops the last slot.
    void addTile(const TilePtr& tile)
    {
        if (!tile || !tile->hasCreatures())
            return;
        const size_t first = m_result.size();
        tile->appendCreatures(m_result);
        size_t kept = first;
        for (size_t i = first; i < m_result.size(); ++i) {
            const CreaturePtr& creature = m_result[i];
            // insert().second is false for an id already in the set. The null test must come
            // first, since the id is read from the creature.
            if (!creature || !m_ids.insert(creature->getId()).second)
                continue;
            if (kept != i)
                m_result[kept] = std::move(m_result[i]);
            ++kept;
        }
        m_result.resize(kept);
    }

    std::vector<CreaturePtr> take() { return std::move(m_result); }

private:
    absl::flat_hash_set<uint32_t> m_ids;
    std::vector<CreaturePtr> m_result;
};

// The pattern's cell rule: 1 in, 0 out, -1 not a cell.
int patternCell(char c, Vel::Direction direction)
{
    switch (c) {
    case '+':
    case '1': return 1;
    case '-':
    case '0': return 0;
    case 'N':
    // A direction letter is a cell whichever direction is passed; just its value changes. 'N'
    // gives 1 for North and 0 for South, so turning does not alter the width of a row.
    case 'n': return direction == Vel::North ? 1 : 0;
    case 'E':
    case 'e': return direction == Vel::East ? 1 : 0;
    case 'S':
    case 's': return direction == Vel::South ? 1 : 0;
    case 'W':
    case 'w': return direction == Vel::West ? 1 : 0;
    default: return -1;
    }
}
} // namespace

std::vector<CreaturePtr> Map::getSpectators(const Position& centerPos, bool multiFloor)
{
    return getSpectatorsInRangeEx(centerPos, multiFloor, m_awareRange.left, m_awareRange.right, m_awareRange.top,
                                  m_awareRange.bottom);
}

std::vector<CreaturePtr> Map::getSpectatorsInRange(const Position& centerPos, bool multiFloor, int xRange, int yRange)
{
    return getSpectatorsInRangeEx(centerPos, multiFloor, xRange, xRange, yRange, yRange);
}

// The min and max arguments are distances from the centre, not coordinates: centre x 100 with
// minXRange 8 and maxXRange 9 covers columns 92 to 109. The same columns and rows are used on each
// floor, with no diagonal shift.
std::vector<CreaturePtr> Map::getSpectatorsInRangeEx(const Position& centerPos, bool multiFloor, int minXRange,
                                                     int maxXRange, int minYRange, int maxYRange)
{
    SpectatorCollector collector(m_knownCreatures.size());

    int firstFloor = centerPos.z;
    int lastFloor = centerPos.z;
    if (multiFloor) {
        // The floors come from the map's central position, not from centerPos. With a sea floor of
        // 7 and a range of 2, a central floor of 5 gives floors 0 to 7, and one of 9 gives 7 to 11
        // before the clamp to the map's last floor.
        const int c = m_centralPosition.z;
        const int sea = g_gameConfig.getMapSeaFloor();
        const int range = g_gameConfig.getMapAwareUndergroundFloorRange();
        if (c <= sea) {
            firstFloor = 0;
            lastFloor = sea;
        } else {
            firstFloor = std::max(c - range, 0);
            lastFloor = std::min(c + range, int{g_gameConfig.getMapMaxZ()});
        }
    }

    // The rectangle is cut to the map: squares off its edge hold nothing (and a
    // huge range must not wrap or walk billions of squares). Ranges are 64-bit so
    // the corners cannot overflow.
    const int64_t x0 = std::max<int64_t>(int64_t{centerPos.x} - minXRange, 0);
    const int64_t x1 = std::min<int64_t>(int64_t{centerPos.x} + maxXRange, LastMapCoordinate);
    const int64_t y0 = std::max<int64_t>(int64_t{centerPos.y} - minYRange, 0);
    const int64_t y1 = std::min<int64_t>(int64_t{centerPos.y} + maxYRange, LastMapCoordinate);
    // Negative ranges or a centre off the map can leave no square, and the area below relies on
    // neither difference being negative.
    if (x0 > x1 || y0 > y1)
        return collector.take();

    const uint64_t area = static_cast<uint64_t>(x1 - x0 + 1) * static_cast<uint64_t>(y1 - y0 + 1);
    for (int z = firstFloor; z <= lastFloor; ++z) {
        if (static_cast<size_t>(z) >= m_floors.size())
            break;
        const auto& blocks = m_floors[z].blocks;
        // Takes the shorter of two walks. With 32 by 32 blocks, three of them hold 3072 squares,
        // so a 100 by 100 rectangle goes through the blocks and an 18 by 14 one goes square by
        // square. A floor with no blocks also lands here and adds nothing.
        if (area > blocks.size() * TileBlock::Size * TileBlock::Size) {
            // A rectangle larger than what the floor holds: the floor's tiles with
            // creatures inside it, put in row and column order.
            std::vector<std::pair<uint64_t, const TilePtr*>> hits;
            for (const auto& [key, block] : blocks) {
                for (const TilePtr& tile : block->tiles()) {
                    if (!tile || !tile->hasCreatures())
                        continue;
                    const Position& p = tile->getPosition();
                    if (p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1)
                        hits.emplace_back(static_cast<uint64_t>(p.y) << 32 | static_cast<uint32_t>(p.x), &tile);
                }
            }
            // The key holds y in the high half and x in the low half, so (5, 2) sorts before (1,
            // 3). This matches the order of the row walk below, whatever order the blocks come in.
            std::sort(hits.begin(), hits.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
            for (const auto& hit : hits)
                collector.addTile(*hit.second);
            continue;
        }
        for (int64_t y = y0; y <= y1; ++y) {
            // One block lookup per 32 squares of a row; a missing block skips them.
            for (int64_t x = x0; x <= x1;) {
                const Position pos(static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<uint8_t>(z));
                // The last column of the block that holds x, cut at x1: x 40 gives (1 + 1) * 32 -
                // 1 = 63.
                const int64_t blockEnd = std::min<int64_t>(x1, (x / TileBlock::Size + 1) * TileBlock::Size - 1);
                if (TileBlock* block = findBlock(pos)) {
                    for (int64_t bx = x; bx <= blockEnd; ++bx)
                        collector.addTile(block->slot(Position(static_cast<int32_t>(bx), pos.y, pos.z)));
                }
                x = blockEnd + 1;
            }
        }
    }
    return collector.take();
}

std::vector<CreaturePtr> Map::getSpectatorsByPattern(const Position& centerPos, const std::string& pattern,
                                                     Vel::Direction direction)
{
    std::vector<std::vector<bool>> rows;
    std::vector<bool> row;
    size_t width = 0;
    bool widthFixed = false;
    // The first finished row sets the width and each later one must match it, or the whole query
    // returns empty.
    const auto endRow = [&]() -> bool {
        if (!widthFixed) {
            width = row.size();
            widthFixed = true;
        } else if (row.size() != width) {
            g_logger.error("Invalid pattern for getSpectatorsByPattern: {}", pattern);
            return false;
        }
        rows.push_back(std::move(row));
        row.clear();
        return true;
    };

    for (const char c : pattern) {
        const int cell = patternCell(c, direction);
        if (cell >= 0) {
            row.push_back(cell == 1);
            continue;
        }
        // A separator ends a row of two or more cells; shorter rows ignore it.
        if (row.size() >= 2 && !endRow())
            return {};
    }
    // Takes the last row when no separator follows it. Here a single cell is enough, so the
    // pattern "1" is an area of one square.
    if (!row.empty() && !endRow())
        return {};

    const size_t height = rows.size();
    // An odd size gives the pattern a middle cell to lay on centerPos. An empty pattern has width
    // and height 0 and is refused here as well.
    if (width % 2 == 0 || height % 2 == 0) {
        g_logger.error("Invalid pattern for getSpectatorsByPattern, width and height should be odd (height: {} width: {})",
                       height, width);
        return {};
    }

    SpectatorCollector collector(m_knownCreatures.size());
    // The halves are rounded down: a pattern 5 wide and 3 high centred on (100, 100) starts at
    // column 98 and row 99.
    const int64_t top = int64_t{centerPos.y} - static_cast<int64_t>(height / 2);
    const int64_t left = int64_t{centerPos.x} - static_cast<int64_t>(width / 2);
    for (size_t r = 0; r < height; ++r) {
        for (size_t k = 0; k < width; ++k) {
            if (!rows[r][k])
                continue;
            const int64_t x = left + static_cast<int64_t>(k);
            const int64_t y = top + static_cast<int64_t>(r);
            if (x < 0 || y < 0 || x > LastMapCoordinate || y > LastMapCoordinate)
                continue;
            collector.addTile(getTile(Position(static_cast<int32_t>(x), static_cast<int32_t>(y), centerPos.z)));
        }
    }
    return collector.take();
}

// The result has one item per square, the first match found there. The count goes up for each
// match, so two matching items on one square use two of max but give one entry.
absl::flat_hash_map<Position, ItemPtr, Position::Hasher> Map::findItemsById(uint16_t id, uint32_t max)
{
    absl::flat_hash_map<Position, ItemPtr, Position::Hasher> found;
    uint32_t count = 0;
    const size_t floors = std::min<size_t>(m_floors.size(), size_t{g_gameConfig.getMapMaxZ()} + 1);
    for (size_t z = 0; z < floors; ++z) {
        for (const auto& [key, block] : m_floors[z].blocks) {
            for (const TilePtr& tile : block->tiles()) {
                if (!tile || tile->isEmpty())
                    continue;
                for (const ItemPtr& item : tile->getItems()) {
                    if (item->getId() != id)
                        continue;
                    found.try_emplace(tile->getPosition(), item);
                    if (++count >= max)
                        return found;
                }
            }
        }
    }
    return found;
}

int Map::getMinimapColor(const Position& pos)
{
    // A tile on the map gives its own colour; the stored minimap answers for squares without one.
    if (const TilePtr& tile = getTile(pos))
        return tile->getMinimapColorByte();
    return g_minimap.getTile(pos).color;
}
