// The ambient item sounds around the local player: a full recount (rebuildAmbient)
// at radius 8, 16 and 32 over a map where every tile holds counted items, against a
// hand-written loop visiting the same tiles and counting the same ids; and a
// one-step move against a full recount at radius 8. Each pair also runs as one
// benchmark reporting the ratio of the two (goals: recount <= 2, move <= 0.25).
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/clock.h"
#include "core/resourcemanager.h"
#include "game/map/map.h"
#include "game/map/tile.h"
#include "game/session/game.h"
#include "game/things/item.h"
#include "game/things/localplayer.h"
#include "game/things/thingtypemanager.h"
#include "sound/soundmanager.h"
#include "sound/sounds.pb.h"
#include "../scratchfolder.h"
#include "soundbench.h"
#include "support/oggwriter.h"

namespace {

using soundbench::reportRatio;

namespace pb = velmora::protobuf::sounds;

constexpr uint16_t Ground = 100;
// Stream 1 counts 2000 and 2001, stream 2 counts 2001 and 2002; 2003 is not counted.
constexpr uint16_t Counted[] = {2000, 2001, 2002};
constexpr uint16_t Plain = 2003;
constexpr uint32_t StreamCount = 2;
const Position Centre(1000, 1000, 7);

// g_sounds with two object streams heard within `radius` tiles, and a map where
// every tile of the square around the player (one tile wider, for the moves) holds
// a ground, the three counted items and a plain one.
class AmbientScene
{
public:
    explicit AmbientScene(int radius) : m_radius(radius)
    {
        m_dir.write("sounds/1/loop.ogg", testsupport::toneOgg(1, 44100, 44100));

        pb::Sounds bank;
        pb::Sound* sound = bank.add_sound();
        sound->set_id(1);
        sound->set_filename("loop.ogg");
        for (uint32_t id = 1; id <= StreamCount; ++id) {
            pb::AmbienceObjectStream* stream = bank.add_ambience_object_stream();
            stream->set_id(id);
            stream->add_counted_appearance_types(Counted[id - 1]);
            stream->add_counted_appearance_types(Counted[id]);
            stream->set_max_sound_distance(static_cast<uint32_t>(radius));
            auto* effect = stream->add_sound_effects();
            effect->set_count(1);
            effect->set_looping_sound_id(1);
            for (size_t i = id - 1; i <= id; ++i)
                m_streamsByAppearance[Counted[i]].push_back(id);
        }
        m_dir.write("bank.dat", bank.SerializeAsString());

        g_resources.init(nullptr);
        g_resources.addSearchPath(m_dir.path().string(), false);
        g_sounds.init();
        g_sounds.setAudioEnabled(true);
        g_sounds.setVersionQueries([] { return 1; }, [] { return 1412; });
        g_things.init();
        g_things.getThingTypes(ThingCategoryItem).resize(2100, g_things.getNullThingType());
        g_map.setupFloors();
        if (!g_sounds.loadSoundbank("/", "bank.dat"))
            std::abort();

        for (int x = Centre.x - radius - 1; x <= Centre.x + radius + 1; ++x) {
            for (int y = Centre.y - radius - 1; y <= Centre.y + radius + 1; ++y) {
                const Position p(x, y, Centre.z);
                for (const uint16_t id : {Ground, Counted[0], Counted[1], Counted[2], Plain})
                    g_map.addThing(Item::create(id), p, -1);
            }
        }
        m_player = std::make_shared<LocalPlayer>();
        m_player->setPosition(Centre);
        g_game.setLocalPlayer(m_player);
        // The player's arrival asks for a full recount, which the next poll runs.
        g_clock.setMicrosForTesting((g_clock.millis() + SoundManager::PollInterval) * 1000);
        g_sounds.poll();
        if (!g_sounds.isAmbientActive() || g_sounds.isAmbientRebuildPending())
            std::abort();

        // Both ways count the same.
        const auto counts = handLoop();
        for (uint32_t id = 1; id <= StreamCount; ++id) {
            const auto& states = g_sounds.getAmbientStates();
            if (!states.contains(id) || states.at(id).total != counts[id - 1] || counts[id - 1] == 0)
                std::abort();
        }
        if (g_sounds.getAmbientSources().size() != StreamCount)
            std::abort();
    }
    ~AmbientScene()
    {
        g_sounds.stopAll();
        g_game.setLocalPlayer(nullptr);
        g_map.clearSessionState();
        g_things.terminate();
        g_sounds.setVersionQueries(nullptr, nullptr);
        g_sounds.terminate();
        g_resources.terminate();
    }

    void rebuild() { g_sounds.rebuildAmbient(); }

    // The same tiles and ids counted by hand: per stream the total and the nearest
    // contributing tile.
    std::array<int32_t, StreamCount> handLoop()
    {
        std::array<int32_t, StreamCount> totals{};
        std::array<double, StreamCount> nearest;
        nearest.fill(std::numeric_limits<double>::max());
        std::array<Position, StreamCount> nearestPosition;
        for (int x = Centre.x - m_radius; x <= Centre.x + m_radius; ++x) {
            for (int y = Centre.y - m_radius; y <= Centre.y + m_radius; ++y) {
                const Position p(x, y, Centre.z);
                const double dx = x - Centre.x;
                const double dy = y - Centre.y;
                const double d = std::sqrt(dx * dx + dy * dy);
                if (!p.isValid() || d > m_radius)
                    continue;
                const TilePtr& tile = g_map.getTile(p);
                if (!tile)
                    continue;
                for (const ThingPtr& thing : tile->getThings()) {
                    if (!thing || !thing->isItem())
                        continue;
                    const auto streams = m_streamsByAppearance.find(thing->getId());
                    if (streams == m_streamsByAppearance.end())
                        continue;
                    for (const uint32_t stream : streams->second) {
                        ++totals[stream - 1];
                        if (d < nearest[stream - 1]) {
                            nearest[stream - 1] = d;
                            nearestPosition[stream - 1] = p;
                        }
                    }
                }
            }
        }
        benchmark::DoNotOptimize(nearestPosition);
        return totals;
    }

    // One step from the centre and, on the next call, back.
    void step()
    {
        const Position east(Centre.x + 1, Centre.y, Centre.z);
        if (m_away)
            g_sounds.onPlayerPositionChange(Centre, east);
        else
            g_sounds.onPlayerPositionChange(east, Centre);
        m_away = !m_away;
        // A move the one-step update refused would only mark a recount.
        if (g_sounds.isAmbientRebuildPending())
            std::abort();
    }
    // One step from the centre, where a full recount leaves the counts.
    void stepFromCentre()
    {
        g_sounds.onPlayerPositionChange(Position(Centre.x + 1, Centre.y, Centre.z), Centre);
        if (g_sounds.isAmbientRebuildPending())
            std::abort();
    }

private:
    int m_radius;
    benchfiles::ScratchFolder m_dir;
    std::unordered_map<uint32_t, std::vector<uint32_t>> m_streamsByAppearance;
    std::shared_ptr<LocalPlayer> m_player;
    bool m_away = false;
};

void BM_AmbientRebuild(benchmark::State& state)
{
    AmbientScene scene(static_cast<int>(state.range(0)));
    for (auto _ : state)
        scene.rebuild();
}
BENCHMARK(BM_AmbientRebuild)->Arg(8)->Arg(16)->Arg(32)->Unit(benchmark::kMicrosecond);

void BM_AmbientHandLoop(benchmark::State& state)
{
    AmbientScene scene(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(scene.handLoop());
}
BENCHMARK(BM_AmbientHandLoop)->Arg(8)->Arg(16)->Arg(32)->Unit(benchmark::kMicrosecond);

// Goal: at most 2.
void BM_AmbientRebuildRatio(benchmark::State& state)
{
    AmbientScene scene(static_cast<int>(state.range(0)));
    reportRatio(state, [&] { scene.rebuild(); }, [&] { benchmark::DoNotOptimize(scene.handLoop()); });
}
BENCHMARK(BM_AmbientRebuildRatio)->Arg(8)->Arg(16)->Arg(32)->Unit(benchmark::kMicrosecond);

void BM_AmbientStep(benchmark::State& state)
{
    AmbientScene scene(8);
    for (auto _ : state)
        scene.step();
}
BENCHMARK(BM_AmbientStep)->Unit(benchmark::kMicrosecond);

// Goal: at most 0.25.
void BM_AmbientStepRatio(benchmark::State& state)
{
    AmbientScene scene(8);
    reportRatio(state, [&] { scene.stepFromCentre(); }, [&] { scene.rebuild(); });
}
BENCHMARK(BM_AmbientStepRatio)->Unit(benchmark::kMicrosecond);

} // namespace
