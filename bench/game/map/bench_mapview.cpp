// The map view: a full map frame (15 x 11 tiles, 8 floors, 5 to 10 things a tile,
// 30 creatures) recorded on the calling thread, as a share of the 1/60 s frame
// budget ("budget" counter) and against a hand-written loop recording the same
// quads; a 201 x 151 rebuild of the visible tiles, parallel against serial; a light
// recompute (19 x 15 cells, 200 sources) against a hand-written loop of the formula.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "core/clock.h"
#include "core/eventdispatcher.h"
#include "core/filestream.h"
#include "game/map/lightview.h"
#include "game/map/map.h"
#include "game/map/mapview.h"
#include "game/session/game.h"
#include "game/session/gameconfig.h"
#include "game/things/creature.h"
#include "game/things/item.h"
#include "game/things/thingattr.h"
#include "game/things/thingframe.h"
#include "game/things/thingtypemanager.h"
#include "graphics/drawpool.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/image.h"
#include "graphics/texture.h"

namespace {

// Times map and light recording beside plain loops that work on the same generated data.
// makeType() writes a small type record to memory and loads it, which gives Scene its four item
// types without a data file. Scene fills the global managers, map and pools and its destructor
// resets them, so each map benchmark makes its own Scene before its MapView. The frame benchmarks
// record inside preDraw() and then call takeFrame() on the same pool in every pass. The light pair
// needs no Scene and shares only the list from lightSources().
ThingTypePtr makeType(uint16_t id, uint8_t flagAttr, uint16_t elevation = 0)
{
    std::string bytes;
    const auto u8 = [&](uint32_t v) { bytes.push_back(static_cast<char>(v)); };
    const auto u16 = [&](uint32_t v) {
        u8(v & 0xFF);
        u8((v >> 8) & 0xFF);
    };
    // A ground attribute carries a 16-bit value, the other flags used here stand alone. Passing
    // ThingAttrLast means no flag, because that byte ends the list and is written once below.
    if (flagAttr == ThingAttrGround) {
        u8(ThingAttrGround);
        u16(150);
    } else if (flagAttr != ThingAttrLast) {
        u8(flagAttr);
    }
    if (elevation) {
        u8(ThingAttrElevation);
        u16(elevation);
    }
    // Attributes must all come before this byte, since reading stops at it.
    u8(ThingAttrLast);
    // Every dimension is one, so the type has a single sprite and exactly one sprite id follows.
    for (int v : {1, 1, 1, 1, 1, 1, 1})
        u8(uint32_t(v));
    u16(1);
    FileStream stream("type.dat", bytes);
    auto type = std::make_shared<ThingType>();
    type->loadFromDat(id, ThingCategoryItem, stream);
    return type;
}

// Thing types, a fresh map and plain pools; every thing frame becomes one quad.
struct Scene
{
    std::shared_ptr<Texture> texture = std::make_shared<Texture>(std::make_shared<Image>(Size(32, 32), 4));

    Scene()
    {
        g_dispatcher.init();
        g_gameConfig.setLastSupportedVersion(1100);
        g_game.setClientVersion(860);
        g_things.init();
        auto& items = g_things.getThingTypes(ThingCategoryItem);
        items.resize(110, g_things.getNullThingType());
        items[100] = makeType(100, ThingAttrGround);
        items[101] = makeType(101, ThingAttrOnBottom, 8);
        items[102] = makeType(102, ThingAttrLast);
        items[103] = makeType(103, ThingAttrOnTop);
        g_map.setupFloors();
        g_drawPools.setPool(DrawPoolType::MAP, std::make_unique<DrawPool>(DrawPoolType::MAP));
        g_drawPools.setPool(DrawPoolType::LIGHT, std::make_unique<DrawPool>(DrawPoolType::LIGHT));
        // The drawer holds its own reference to the texture, which stays alive until the drawer is
        // replaced.
        setThingFrameDrawer([tex = texture](const ThingType&, const ThingFrame& frame) {
            g_drawPools.addTexturedRect(Rect(frame.dest, Size(32, 32)), tex, Rect(0, 0, 32, 32), frame.color);
        });
    }
    ~Scene()
    {
        // Removed before the pools shut down, as the drawer records into g_drawPools.
        setThingFrameDrawer(nullptr);
        g_map.clearSessionState();
        g_drawPools.terminate();
        g_things.terminate();
        g_game.setClientVersion(0);
    }

    // Floors 0..7 around the camera, 5 to 10 things a square, 30 creatures.
    void fill(const Position& camera, int halfWidth, int halfHeight)
    {
        // A fixed seed gives every Scene the same things, so BM_MapFrame and BM_MapFrameHandLoop
        // start from equal maps.
        std::mt19937 random(7);
        for (int z = 0; z <= 7; ++z) {
            // Higher floors are shifted by one square each way per floor to stay under the
            // camera's view: with the camera at 1000, 1000, floor 7 is centred there and floor 0
            // at 1007, 1007.
            const int k = 7 - z;
            for (int y = -halfHeight; y <= halfHeight; ++y) {
                for (int x = -halfWidth; x <= halfWidth; ++x) {
                    const Position p(camera.x + x + k, camera.y + y + k, uint8_t(z));
                    const TilePtr& tile = g_map.getOrCreateTile(p);
                    tile->addThing(Item::create(100), -1);
                    // Gives 4 to 9 things on top of the ground, which makes 5 to 10.
                    const int count = 4 + int(random() % 6);
                    for (int i = 0; i < count; ++i)
                        tile->addThing(Item::create(101 + int(random() % 3)), -1);
                }
            }
        }
        for (int i = 0; i < 30; ++i) {
            auto creature = std::make_shared<Creature>(uint32_t(1000 + i));
            creature->setName("Creature " + std::to_string(i));
            creature->setHealthPercent(uint8_t(50 + i));
            // Three rows of up to 13, at y offsets -4, 0 and 4. Creature 29 lands at x offset -6 +
            // 3 = -3 and y offset -4 + 8 = 4.
            const Position p(camera.x - 6 + i % 13, camera.y - 4 + i / 13 * 4, 7);
            g_map.getOrCreateTile(p)->addThing(creature, -1);
        }
    }
};

void BM_MapFrame(benchmark::State& state)
{
    Scene scene;
    const Position camera(1000, 1000, 7);
    // Fills 21 x 17 squares a floor, a margin around the 15 x 11 that 480 x 352 pixels show at 32
    // pixels a square.
    scene.fill(camera, 10, 8);
    auto view = std::make_shared<MapView>();
    view->setFloorViewMode(Vel::AlwaysFloors);
    view->setCameraPosition(camera);
    view->preLoad(Rect(0, 0, 480, 352));
    size_t quads = 0;
    for (auto _ : state) {
        g_drawPools.preDraw(DrawPoolType::MAP, [&] {
            view->preLoad(Rect(0, 0, 480, 352));
            view->drawFloor();
            // Reset in each pass, so the counter reports one frame and not the sum of all.
            quads = 0;
            // A quad is two triangles, six vertices, so an object with 12 vertices counts as two.
            // Objects without coordinates are passed over.
            for (const auto& object : g_drawPools.getCurrentPool()->getFlushedObjects())
                if (object.coords)
                    quads += object.coords->getVertexCount() / 6;
        });
        g_drawPools.get(DrawPoolType::MAP)->takeFrame();
    }
    state.counters["quads"] = double(quads);
    // The rate divides by the elapsed time and the inversion turns it over, leaving the time of a
    // frame times 60. For example, 1,000 frames in 2 s give 16.67 / 2 = 8.33, inverted 0.12, which
    // is 2 ms out of 16.67 ms.
    state.counters["budget"] =
        benchmark::Counter(double(state.iterations()) / 60.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MapFrame)->Unit(benchmark::kMicrosecond);

// The same number of quads recorded by a plain loop over a flat list.
void BM_MapFrameHandLoop(benchmark::State& state)
{
    Scene scene;
    const Position camera(1000, 1000, 7);
    scene.fill(camera, 10, 8);
    auto view = std::make_shared<MapView>();
    view->setFloorViewMode(Vel::AlwaysFloors);
    view->setCameraPosition(camera);
    view->preLoad(Rect(0, 0, 480, 352));
    // One point for each thing, worked out before the timing; things on the same tile repeat its
    // point.
    std::vector<Point> points;
    for (const auto& floor : view->getFloors())
        for (const TilePtr& tile : floor.shownTiles)
            for (size_t i = 0; i < tile->getThings().size(); ++i)
                points.push_back(view->transformPositionTo2D(tile->getPosition()));
    for (auto _ : state) {
        g_drawPools.preDraw(DrawPoolType::MAP, [&] {
            for (const Point& p : points)
                g_drawPools.addTexturedRect(Rect(p, Size(32, 32)), scene.texture, Rect(0, 0, 32, 32), Color::white);
        });
        g_drawPools.get(DrawPoolType::MAP)->takeFrame();
    }
    state.counters["quads"] = double(points.size());
}
BENCHMARK(BM_MapFrameHandLoop)->Unit(benchmark::kMicrosecond);

void BM_Rebuild201x151(benchmark::State& state)
{
    Scene scene;
    const Position camera(1000, 1000, 7);
    // Fills 207 x 157 squares a floor, three more on each side than the 201 x 151 shown.
    scene.fill(camera, 103, 78);
    g_map.setAwareRange({110, 80, 111, 81});
    auto view = std::make_shared<MapView>();
    view->setLimitVisibleDimension(false);
    view->setVisibleDimension(Size(201, 151));
    view->setParallelUpdate(state.range(0) != 0);
    view->setCameraPosition(camera);
    for (auto _ : state) {
        // Asked for in every pass, so that preLoad() has the tiles to rebuild. The target of 1608
        // x 1208 is 8 pixels a tile.
        view->requestVisibleTilesUpdate();
        view->preLoad(Rect(0, 0, 1608, 1208));
    }
    state.SetLabel(state.range(0) ? "parallel" : "serial");
}
// Wall-clock time is used because work on other threads would not show in the CPU time of the
// calling thread.
BENCHMARK(BM_Rebuild201x151)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Seeded alike on each call, so both light benchmarks get the same sources: positions within 608 x
// 480 pixels, intensity 1 to 6, colour 0 to 215.
std::vector<LightView::Source> lightSources()
{
    std::mt19937 random(3);
    std::vector<LightView::Source> sources;
    for (int i = 0; i < 200; ++i)
        sources.push_back({Point(int(random() % (19 * 32)), int(random() % (15 * 32))),
                           Light{uint8_t(1 + random() % 6), uint8_t(random() % 216)}});
    return sources;
}

void BM_LightRecompute(benchmark::State& state)
{
    g_drawPools.terminate();
    auto view = std::make_shared<LightView>(Size(19, 15));
    view->resize(Size(19, 15), 32);
    view->setDark(true);
    view->setGlobalLight(Color(0xFF202020u));
    const auto sources = lightSources();
    for (auto _ : state) {
        // Without this the sources of earlier passes would pile up and each pass would do more
        // work.
        view->clear();
        for (const auto& s : sources)
            view->addLightSource(s.pos, s.light);
        view->draw(Rect(0, 0, 608, 480), Rect(0, 0, 608, 480));
    }
}
BENCHMARK(BM_LightRecompute)->Unit(benchmark::kMicrosecond);

// The formula written out over the same cells and sources.
void BM_LightHandLoop(benchmark::State& state)
{
    const auto sources = lightSources();
    std::vector<uint8_t> pixels(19 * 15 * 4);
    for (auto _ : state) {
        for (int y = 0; y < 15; ++y) {
            for (int x = 0; x < 19; ++x) {
                // Starts from the same grey as the global light set in BM_LightRecompute; sources
                // can only raise it.
                uint8_t rgb[3] = {0x20, 0x20, 0x20};
                for (const auto& s : sources) {
                    // Distances are taken from the middle of the 32-pixel cell.
                    const int dx = 32 * x + 16 - s.pos.x;
                    const int dy = 32 * y + 16 - s.pos.y;
                    const int d2 = dx * dx + dy * dy;
                    const int i = s.light.intensity;
                    // Compares squares to avoid a root for cells out of reach: 1024 * i * i is (32
                    // * i) squared, so intensity 3 reaches 96 pixels.
                    if (d2 > 1024 * i * i)
                        continue;
                    // Falls by 0.2 for each cell of distance: intensity 5 gives 1.0 at the source
                    // and 0.6 at 64 pixels. Intensity 6 starts at 1.2, hence the cap below.
                    float f = float(i) * 0.2f - std::sqrt(float(d2)) / 32.0f * 0.2f;
                    if (f < 0.01f || s.light.color == 0 || s.light.color > 215)
                        continue;
                    f = std::min(f, 1.0f);
                    const int c = s.light.color;
                    // The colour is a three-digit number in base 6: 200 splits into 5, 3, 2, and
                    // times 51 that is 255, 153, 102 at full strength.
                    const int channel[3] = {(c / 36) % 6, (c / 6) % 6, c % 6};
                    // Each channel keeps its largest value instead of a sum, so the order of the
                    // sources does not matter and nothing exceeds 255.
                    for (int k = 0; k < 3; ++k)
                        rgb[k] = std::max<uint8_t>(rgb[k], uint8_t(f * float(channel[k]) * 51.0f));
                }
                uint8_t* out = &pixels[size_t(y * 19 + x) * 4];
                out[0] = rgb[0];
                out[1] = rgb[1];
                out[2] = rgb[2];
                out[3] = 255;
            }
        }
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_LightHandLoop)->Unit(benchmark::kMicrosecond);

} // namespace
