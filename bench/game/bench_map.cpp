// The map: tile lookup on a dense eight-floor map against indexing a flat array of
// the same tiles; a central-position step that drops 5,000 or 20,000 live blocks
// against one read-only pass over them; adding and removing an item on full tiles
// against inserting and erasing the same pointer in a vector.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "core/eventdispatcher.h"
#include "game/map/map.h"
#include "game/map/tile.h"
#include "game/session/game.h"
#include "game/session/gameconfig.h"
#include "game/things/item.h"
#include "game/things/thingtypemanager.h"

#include "../dispatchprobe.h"

namespace {

// Times tile storage in pairs: one side goes through the map or tile classes, the other through
// plain vectors or a read-only walk. The lookup pair shares one DenseMap, built on first use,
// whose flat vector holds the pointers that g_map returned. The block pair works on the same
// global g_map: it clears session state, fills in a tile per block and switches feature 72, and it
// is registered after the lookups. The churn pair builds its own tiles outside the map, one static
// FullTiles for each benchmark.
constexpr int Side = 128; // squares per floor side
constexpr int Floors = 8;
constexpr int Origin = 1000;

struct DenseMap
{
    // Shares ownership of the map's tiles, laid out floor by floor and then row by row, as index()
    // computes.
    std::vector<TilePtr> flat;
    // Kept relative to Origin, x and y in 0..127 and z in 0..7: BM_MapGetTile adds Origin,
    // BM_FlatArrayIndex uses them as they are.
    std::vector<Position> lookups;

    DenseMap()
    {
        g_dispatcher.init();
        g_mapDispatcher.init();
        g_game.setFeature(72, true); // nothing is pruned while it is built
        g_map.setupFloors();
        flat.resize(size_t{Side} * Side * Floors);
        for (int z = 0; z < Floors; ++z)
            for (int y = 0; y < Side; ++y)
                for (int x = 0; x < Side; ++x)
                    flat[index(x, y, z)] = g_map.getOrCreateTile(Position(Origin + x, Origin + y, static_cast<uint8_t>(z)));
        // The fixed seed gives the same lookups on every run, and both lookup benchmarks walk this
        // one list.
        std::mt19937 random(7);
        std::uniform_int_distribution<int> coordinate(0, Side - 1);
        std::uniform_int_distribution<int> floor(0, Floors - 1);
        for (int i = 0; i < 4096; ++i)
            lookups.emplace_back(coordinate(random), coordinate(random), static_cast<uint8_t>(floor(random)));
    }
    // The last slot is index(127, 127, 7) = 131071, one below the 128 * 128 * 8 slots; index(3, 2,
    // 1) is (128 + 2) * 128 + 3 = 16643.
    static size_t index(int x, int y, int z) { return (size_t(z) * Side + size_t(y)) * Side + size_t(x); }
};

DenseMap& denseMap()
{
    // Built on the first call only; later calls do not repeat the feature switch or the tile
    // creation.
    static DenseMap map;
    return map;
}

void BM_MapGetTile(benchmark::State& state)
{
    auto& map = denseMap();
    for (auto _ : state) {
        for (const Position& p : map.lookups)
            benchmark::DoNotOptimize(g_map.getTile(Position(Origin + p.x, Origin + p.y, p.z)).get());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(map.lookups.size()));
}
BENCHMARK(BM_MapGetTile);

void BM_FlatArrayIndex(benchmark::State& state)
{
    auto& map = denseMap();
    for (auto _ : state) {
        for (const Position& p : map.lookups)
            benchmark::DoNotOptimize(map.flat[DenseMap::index(p.x, p.y, p.z)].get());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(map.lookups.size()));
}
BENCHMARK(BM_FlatArrayIndex);

// One tile in each of n blocks on floor 7, spread in a square of blocks.
void fillBlocks(int n)
{
    // Tiles lie 32 squares apart: for n = 5000 the last one, i = 4999, is at x 199 * 32 + 5 = 6373
    // and y 24 * 32 + 5 = 773.
    const int perRow = 200;
    for (int i = 0; i < n; ++i)
        g_map.getOrCreateTile(Position((i % perRow) * 32 + 5, (i / perRow) * 32 + 5, 7));
}

void BM_CentralPositionStep(benchmark::State& state)
{
    denseMap();
    if (!benchprobe::dispatcherRuns(state, g_mapDispatcher, "g_mapDispatcher")
        || !benchprobe::dispatcherRuns(state, g_dispatcher, "g_dispatcher"))
        return;
    g_map.clearSessionState();
    // Has to follow denseMap(), whose constructor may run just above and turn the feature on,
    // which would keep the blocks from being pruned.
    g_game.setFeature(72, false);
    const int blocks = static_cast<int>(state.range(0));
    // Alternates the target y between 60000 and 60001, so that each call brings a position
    // different from the one before.
    int step = 0;
    for (auto _ : state) {
        // A step drops the blocks, so they are put back before the next one, with the clock
        // stopped.
        state.PauseTiming();
        fillBlocks(blocks);
        state.ResumeTiming();
        // A step far from every block: each is scanned and dropped.
        g_map.setCentralPosition(Position(60000, 60000 + (step++ % 2), 7));
    }
    g_mapDispatcher.poll();
    g_dispatcher.poll();
    state.SetItemsProcessed(state.iterations() * blocks);
}
BENCHMARK(BM_CentralPositionStep)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_ReadOnlyBlockPass(benchmark::State& state)
{
    denseMap();
    g_map.clearSessionState();
    g_game.setFeature(72, true);
    const int blocks = static_cast<int>(state.range(0));
    fillBlocks(blocks);
    for (auto _ : state) {
        // Counts tiles whose isEmpty() is true; the total matters only as a result that keeps the
        // walk from being optimised away.
        size_t live = 0;
        for (const TilePtr& tile : g_map.getTiles(7))
            live += tile->isEmpty() ? 1 : 0;
        benchmark::DoNotOptimize(live);
    }
    g_map.clearSessionState();
    g_game.setFeature(72, false);
    state.SetItemsProcessed(state.iterations() * blocks);
}
BENCHMARK(BM_ReadOnlyBlockPass)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

struct FullTiles
{
    std::vector<TilePtr> tiles;
    std::vector<ItemPtr> extra;
    FullTiles()
    {
        g_things.init();
        // Slots added here hold the null type; the ids used below, 100 to 109 and 150, stay under
        // 200.
        g_things.getThingTypes(ThingCategoryItem).resize(200, g_things.getNullThingType());
        for (int t = 0; t < 64; ++t) {
            auto tile = std::make_shared<Tile>(Position(100 + t, 100, 7));
            for (int i = 0; i < 10; ++i)
                tile->addThing(Item::create(100 + i), -1);
            tiles.push_back(tile);
            extra.push_back(Item::create(150));
        }
    }
};

void BM_TileAddRemoveChurn(benchmark::State& state)
{
    static FullTiles full;
    for (auto _ : state) {
        for (size_t t = 0; t < full.tiles.size(); ++t) {
            full.tiles[t]->addThing(full.extra[t], -1);
            full.tiles[t]->removeThing(full.extra[t]);
        }
    }
    state.SetItemsProcessed(state.iterations() * int64_t(full.tiles.size()));
}
BENCHMARK(BM_TileAddRemoveChurn);

void BM_VectorInsertEraseChurn(benchmark::State& state)
{
    static FullTiles full;
    // Each entry is a vector of its own, so the churn below leaves the tiles untouched.
    std::vector<std::vector<ThingPtr>> stacks;
    for (const auto& tile : full.tiles)
        stacks.push_back(tile->getThings());
    for (auto _ : state) {
        for (size_t t = 0; t < stacks.size(); ++t) {
            auto& stack = stacks[t];
            // Inserting at the front shifts the whole stack, the find then stops at the first
            // element, and the erase shifts everything back.
            stack.insert(stack.begin(), full.extra[t]);
            stack.erase(std::find(stack.begin(), stack.end(), ThingPtr(full.extra[t])));
        }
    }
    state.SetItemsProcessed(state.iterations() * int64_t(stacks.size()));
}
BENCHMARK(BM_VectorInsertEraseChurn);

} // namespace
