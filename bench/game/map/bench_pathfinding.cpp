// Path finding and the minimap cache file:
// - Map::findPath over a route of about 100 squares across a 256 x 256 floor with
//   walls, against a plain A* written here over a flat array of the same grid;
// - the local player's search (the floor snapshot plus the search over it, and the
//   whole round trip through the thread pool and the dispatcher) on the same route;
// - QXMM save and load of 5,000 blocks against zlib compress2/uncompress of the
//   same bytes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <zlib.h>

#include "core/eventdispatcher.h"
#include "core/filestream.h"
#include "core/threadpool.h"
#include "game/map/map.h"
#include "game/map/minimap.h"
#include "game/map/tile.h"
#include "game/session/game.h"
#include "game/session/gameconfig.h"
#include "game/things/item.h"
#include "game/things/thingattr.h"
#include "game/things/thingtype.h"
#include "game/things/thingtypemanager.h"

#include "../../dispatchprobe.h"

namespace {

constexpr int Side = 256;
constexpr int Origin = 1000;
constexpr uint16_t GroundId = 100;
constexpr uint16_t WallId = 101;
constexpr uint16_t GroundSpeed = 150;

ThingTypePtr itemType(uint16_t id, uint16_t groundSpeed, bool wall)
{
    std::string bytes;
    const auto u8 = [&](uint32_t v) { bytes.push_back(static_cast<char>(v)); };
    if (groundSpeed) {
        u8(ThingAttrGround);
        u8(groundSpeed & 0xFF);
        u8(groundSpeed >> 8);
    }
    u8(ThingAttrLast);
    for (int i = 0; i < 7; ++i)
        u8(1);
    u8(1);
    u8(0);
    FileStream stream("type.dat", bytes);
    auto type = std::make_shared<ThingType>();
    type->loadFromDat(id, ThingCategoryItem, stream);
    if (wall) {
        type->setFlag(ThingFlagOnBottom, true);
        type->setFlag(ThingFlagNotWalkable, true);
    }
    return type;
}

// Walls every 10 columns between the start and the goal, each with one gap of
// three squares, alternately 4 rows above and below the route.
bool isWall(int x, int y)
{
    if (x < 30 || x > 110 || x % 10 != 0)
        return false;
    const int gap = (x / 10) % 2 ? 124 : 132;
    return y < gap - 1 || y > gap + 1;
}

// The floor of the route, set up on the map for one run of a benchmark and taken
// away after it: the other benchmarks of the program reset the map, the thing types
// and the minimap, and with repetitions or random interleaving they run between two
// runs of these. The grid is the same for every run.
struct Floor
{
    Position start{Origin + 20, Origin + 128, 7};
    Position goal{Origin + 120, Origin + 128, 7};
    const std::vector<uint8_t>& walkable = grid();

    Floor()
    {
        g_dispatcher.init();
        g_mapDispatcher.init();
        g_gameConfig.setLastSupportedVersion(1100);
        g_game.setClientVersion(860);
        g_things.init();
        auto& items = g_things.getThingTypes(ThingCategoryItem);
        items.resize(WallId + 1, g_things.getNullThingType());
        items[GroundId] = itemType(GroundId, GroundSpeed, false);
        items[WallId] = itemType(WallId, 0, true);
        g_map.clearSessionState();
        g_map.setupFloors();
        // Squares beyond the aware range come from the minimap: none remembered.
        g_minimap.clean();
        g_map.setCentralPosition(Position(Origin + 128, Origin + 128, 7));
        // Every square of the floor within the aware range, so that the search
        // reads tiles, not the minimap.
        g_map.setAwareRange({128, 128, 127, 127});
        for (int y = 0; y < Side; ++y) {
            for (int x = 0; x < Side; ++x) {
                const Position pos(Origin + x, Origin + y, 7);
                g_map.addThing(Item::create(GroundId), pos);
                if (!walkable[size_t(y) * Side + size_t(x)])
                    g_map.addThing(Item::create(WallId), pos);
            }
        }
    }
    ~Floor()
    {
        g_map.clearSessionState();
        g_map.resetAwareRange();
        g_things.terminate();
        g_game.setClientVersion(0);
    }
    Floor(const Floor&) = delete;
    Floor& operator=(const Floor&) = delete;

    static const std::vector<uint8_t>& grid()
    {
        static const std::vector<uint8_t> cells = [] {
            std::vector<uint8_t> walkable(size_t{Side} * Side);
            for (int y = 0; y < Side; ++y)
                for (int x = 0; x < Side; ++x)
                    walkable[size_t(y) * Side + size_t(x)] = isWall(x, y) ? 0 : 1;
            return walkable;
        }();
        return cells;
    }
};

// A plain A* over the flat grid with the same step costs (ground speed times 0.01
// straight, 0.03 diagonal) and the straight-line estimate.
size_t plainAStar(const Floor& floor, std::vector<float>& cost, std::vector<int>& parent,
                  std::vector<std::pair<float, int>>& open)
{
    const auto index = [](int x, int y) { return y * Side + x; };
    const int sx = floor.start.x - Origin, sy = floor.start.y - Origin;
    const int gx = floor.goal.x - Origin, gy = floor.goal.y - Origin;
    std::fill(cost.begin(), cost.end(), std::numeric_limits<float>::infinity());
    std::fill(parent.begin(), parent.end(), -1);
    open.clear();
    const auto estimate = [&](int x, int y) {
        const float dx = static_cast<float>(gx - x), dy = static_cast<float>(gy - y);
        return std::sqrt(dx * dx + dy * dy);
    };
    cost[size_t(index(sx, sy))] = 0;
    open.emplace_back(estimate(sx, sy), index(sx, sy));
    const int goal = index(gx, gy);
    while (!open.empty()) {
        std::pop_heap(open.begin(), open.end(), std::greater<>{});
        const auto [f, at] = open.back();
        open.pop_back();
        if (at == goal)
            break;
        const int x = at % Side, y = at / Side;
        if (f > cost[size_t(at)] + estimate(x, y) + 1e-3f)
            continue; // a stale entry
        for (int dx = -1; dx <= 1; ++dx) {
            for (int dy = -1; dy <= 1; ++dy) {
                const int nx = x + dx, ny = y + dy;
                if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= Side || ny >= Side)
                    continue;
                const int n = index(nx, ny);
                if (!floor.walkable[size_t(n)])
                    continue;
                const float c = cost[size_t(at)] + GroundSpeed * (dx != 0 && dy != 0 ? 0.03f : 0.01f);
                if (c >= cost[size_t(n)])
                    continue;
                cost[size_t(n)] = c;
                parent[size_t(n)] = at;
                open.emplace_back(c + estimate(nx, ny), n);
                std::push_heap(open.begin(), open.end(), std::greater<>{});
            }
        }
    }
    size_t steps = 0;
    for (int at = goal; parent[size_t(at)] != -1; at = parent[size_t(at)])
        ++steps;
    return steps;
}

void BM_FindPath(benchmark::State& state)
{
    const Floor floor;
    size_t steps = 0;
    for (auto _ : state) {
        auto [path, result] = g_map.findPath(floor.start, floor.goal, 1'000'000, 0);
        if (result != Vel::PathFindResultOk)
            state.SkipWithError("no path");
        steps = path.size();
        benchmark::DoNotOptimize(path.data());
    }
    state.counters["steps"] = static_cast<double>(steps);
}
BENCHMARK(BM_FindPath)->Unit(benchmark::kMicrosecond);

void BM_PlainAStarBaseline(benchmark::State& state)
{
    const Floor floor;
    std::vector<float> cost(size_t{Side} * Side);
    std::vector<int> parent(size_t{Side} * Side);
    std::vector<std::pair<float, int>> open;
    size_t steps = 0;
    for (auto _ : state) {
        steps = plainAStar(floor, cost, parent, open);
        benchmark::DoNotOptimize(steps);
    }
    state.counters["steps"] = static_cast<double>(steps);
}
BENCHMARK(BM_PlainAStarBaseline)->Unit(benchmark::kMicrosecond);

// The snapshot of the floor (on the logic thread) and the search over it.
void BM_FindPathAsyncSnapshotAndSearch(benchmark::State& state)
{
    const Floor floor;
    size_t steps = 0;
    for (auto _ : state) {
        const PathSnapshotPtr snapshot = g_map.takePathSnapshot(floor.start, floor.goal);
        const PathFindResultPtr result = Map::findPathInSnapshot(floor.start, floor.goal, *snapshot);
        if (result->status != Vel::PathFindResultOk)
            state.SkipWithError(("no path after " + std::to_string(result->complexity) + " nodes").c_str());
        steps = result->path.size();
    }
    state.counters["steps"] = static_cast<double>(steps);
}
BENCHMARK(BM_FindPathAsyncSnapshotAndSearch)->Unit(benchmark::kMicrosecond);

// The whole request: snapshot, pool task, and the answer through the dispatcher.
void BM_FindPathAsyncRoundTrip(benchmark::State& state)
{
    const Floor floor;
    // A stopped dispatcher would never deliver the answer.
    if (!benchprobe::dispatcherRuns(state, g_dispatcher, "g_dispatcher"))
        return;
    for (auto _ : state) {
        bool answered = false;
        g_map.findPathAsync(floor.start, floor.goal, [&](const PathFindResultPtr&) { answered = true; });
        while (!answered) {
            g_threadPool->waitForTasks();
            g_dispatcher.poll();
        }
    }
}
BENCHMARK(BM_FindPathAsyncRoundTrip)->Unit(benchmark::kMicrosecond);

// ---- the minimap cache file ----

constexpr int Blocks = 5000;
constexpr int QxmmLevel = 3;

// 5,000 blocks of squares with runs of colour and speed, as seen terrain has; made
// once. The minimap itself is shared with the other benchmarks of the program, which
// clean it: each run that reads it puts the blocks back first and cleans up after.
struct MinimapBlocks
{
    std::string file;
    std::vector<std::string> raw;

    MinimapBlocks()
    {
        g_map.setupFloors();
        g_minimap.clean();
        for (int i = 0; i < Blocks; ++i) {
            const Position at(64 * (i % 100), 64 * (i / 100), 7);
            const auto block = g_minimap.getBlock(at);
            for (int y = 0; y < 64; ++y) {
                for (int x = 0; x < 64; ++x) {
                    MinimapTile& tile = block->tile(x, y);
                    tile.flags = MinimapTileWasSeen | ((x + i) % 13 == 0 ? MinimapTileNotWalkable : 0);
                    tile.color = static_cast<uint8_t>((x / 8 + y / 8 + i) % 216);
                    tile.speed = static_cast<uint8_t>(10 + (y / 16) * 5);
                }
            }
            block->setModified(true);
            raw.emplace_back(reinterpret_cast<const char*>(block->tiles().data()), MinimapBlock::ByteSize);
        }
        file = g_minimap.encodeQxmm();
        g_minimap.clean();
    }
};

const MinimapBlocks& minimapBlocks()
{
    static const MinimapBlocks blocks;
    return blocks;
}

// The minimap holding exactly the blocks for one run.
struct MinimapRun
{
    const MinimapBlocks& blocks = minimapBlocks();

    MinimapRun()
    {
        g_map.setupFloors();
        g_minimap.clean();
        g_minimap.decodeQxmm(blocks.file);
    }
    ~MinimapRun() { g_minimap.clean(); }
    MinimapRun(const MinimapRun&) = delete;
    MinimapRun& operator=(const MinimapRun&) = delete;
};

void BM_QxmmSave(benchmark::State& state)
{
    const MinimapRun run;
    std::string file;
    for (auto _ : state) {
        file = g_minimap.encodeQxmm();
        benchmark::DoNotOptimize(file.data());
    }
    // The blocks come out in the minimap's own order: the size tells that all of them did.
    if (file.size() != run.blocks.file.size())
        state.SkipWithError("the minimap did not save the blocks it was given");
}
BENCHMARK(BM_QxmmSave)->Unit(benchmark::kMillisecond);

void BM_ZlibCompressBaseline(benchmark::State& state)
{
    const auto& blocks = minimapBlocks();
    std::vector<Bytef> out(compressBound(MinimapBlock::ByteSize));
    for (auto _ : state) {
        for (const std::string& block : blocks.raw) {
            uLongf length = out.size();
            compress2(out.data(), &length, reinterpret_cast<const Bytef*>(block.data()), block.size(), QxmmLevel);
            benchmark::DoNotOptimize(out.data());
        }
    }
}
BENCHMARK(BM_ZlibCompressBaseline)->Unit(benchmark::kMillisecond);

void BM_QxmmLoad(benchmark::State& state)
{
    const MinimapRun run;
    for (auto _ : state)
        g_minimap.decodeQxmm(run.blocks.file);
}
BENCHMARK(BM_QxmmLoad)->Unit(benchmark::kMillisecond);

void BM_ZlibUncompressBaseline(benchmark::State& state)
{
    const auto& blocks = minimapBlocks();
    std::vector<std::vector<Bytef>> packed;
    std::vector<Bytef> buffer(compressBound(MinimapBlock::ByteSize));
    for (const std::string& block : blocks.raw) {
        uLongf length = buffer.size();
        compress2(buffer.data(), &length, reinterpret_cast<const Bytef*>(block.data()), block.size(), QxmmLevel);
        packed.emplace_back(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(length));
    }
    std::vector<Bytef> out(MinimapBlock::ByteSize);
    for (auto _ : state) {
        for (const auto& p : packed) {
            uLongf length = out.size();
            uncompress(out.data(), &length, p.data(), p.size());
            benchmark::DoNotOptimize(out.data());
        }
    }
}
BENCHMARK(BM_ZlibUncompressBaseline)->Unit(benchmark::kMillisecond);

} // namespace
