// What one pass of the logic loop costs the client before any work is queued: the
// logic poll (clock, network, dispatchers, sound, particles, clean-up timers) and
// the frame-building step with draw hooks that record nothing.
#include <benchmark/benchmark.h>

#include <future>
#include <memory>
#include <vector>

#include "core/applicationdrawevents.h"
#include "core/eventdispatcher.h"
#include "core/graphicalapplication.h"
#include "graphics/drawpool.h"
#include "graphics/drawpoolmanager.h"

namespace {

// Hooks of a client in the game whose pools have nothing to show.
class IdleDrawEvents : public ApplicationDrawEvents
{
public:
    void preLoad() override {}
    void draw(DrawPoolType type) override
    {
        g_drawPools.preDraw(type == DrawPoolType::MAP ? DrawPoolType::MAP : type, {});
    }
    bool canDraw(DrawPoolType type) const override { return type != DrawPoolType::FOREGROUND; }
    bool usesProtobufAssets() const override { return false; }
    bool forcesAsyncTextureLoading() const override { return false; }
    void onAsyncTextureLoadingChange(bool) override {}
    void doMapScreenshot(std::string) override {}
};

void BM_LogicPoll(benchmark::State& state)
{
    g_dispatcher.init();
    g_mapDispatcher.init();
    for (auto _ : state)
        g_app.poll();
}
BENCHMARK(BM_LogicPoll);

// The game path of a pass: the pools are checked, two tasks draw the light and the
// texts, this thread draws the map, and the main thread's taking is simulated.
void BM_LogicFrame(benchmark::State& state)
{
    for (auto type : {DrawPoolType::MAP, DrawPoolType::CREATURE_INFORMATION, DrawPoolType::LIGHT,
                      DrawPoolType::FOREGROUND_MAP, DrawPoolType::FOREGROUND})
        g_drawPools.setPool(type, std::make_unique<DrawPool>(type));
    g_app.setDrawEvents(std::make_shared<IdleDrawEvents>());
    for (auto _ : state) {
        g_app.buildFrame();
        for (auto type : {DrawPoolType::MAP, DrawPoolType::LIGHT, DrawPoolType::FOREGROUND_MAP})
            g_drawPools.get(type)->takeFrame();
    }
    g_app.setDrawEvents(nullptr);
    g_drawPools.terminate();
}
BENCHMARK(BM_LogicFrame)->UseRealTime();

} // namespace
