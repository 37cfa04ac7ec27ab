// Bound script API calls against plain Lua functions returning the same values: a
// trivial widget getter, a getter returning a position, and a list of 100 creatures.
// Each benchmark times the bound call and reports, per call, its ratio to the plain
// Lua function, the native heap allocations and the bytes the script heap grew by.
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include "core/application.h"
#include "core/graphicalapplication.h"
#include "game/map/map.h"
#include "game/session/client.h"
#include "game/things/creature.h"
#include "script/luainterface.h"
#include "ui/uiwidget.h"
#include "../game/allocationcounter.h"

namespace {

constexpr int CallsPerIteration = 1000;

struct Registrar : Application
{
    static void (Application::*entry())() { return &Registrar::registerLuaFunctions; }
};

// A fresh interpreter with both registrations and the objects the loops call on.
class Fixture
{
public:
    Fixture()
    {
        g_lua.init();
        (g_app.*Registrar::entry())();
        Client::registerLuaFunctions();

        auto widget = std::make_shared<UIWidget>();
        widget->setId("inventoryPanel");
        g_lua.pushObject(widget);
        g_lua.setGlobal("widget");
        m_widget = widget;

        g_map.setupFloors();
        g_map.resetAwareRange();
        g_map.setCentralPosition(Position(100, 100, 7));
        for (int i = 0; i < 100; ++i) {
            auto creature = std::make_shared<Creature>(static_cast<uint32_t>(1000 + i));
            g_map.addThing(creature, Position(95 + i % 10, 95 + i / 10, 7));
            if (i == 0) {
                g_lua.pushObject(creature);
                g_lua.setGlobal("creature");
            }
        }

        // The plain counterparts hold the same values in Lua.
        run(R"lua(
            plainWidget = {id = widget:getId()}
            function plainWidget:getId() return self.id end
            local p = creature:getPosition()
            plainCreature = {x = p.x, y = p.y, z = p.z}
            function plainCreature:getPosition() return {x = self.x, y = self.y, z = self.z} end
            center = {x = 100, y = 100, z = 7}
            local list = g_map.getSpectatorsInRange(center, false, 5, 5)
            assert(#list == 100, 'the square holds ' .. #list .. ' creatures')
            function plainSpectators()
                local t = {}
                for i = 1, 100 do t[i] = list[i] end
                return t
            end
        )lua");
    }
    ~Fixture()
    {
        g_map.clearSessionState();
        g_map.setCentralPosition(Position());
        g_lua.terminate();
    }

    // A compiled loop of CallsPerIteration calls.
    int loop(const std::string& body)
    {
        g_lua.loadBuffer("return function() for i = 1, " + std::to_string(CallsPerIteration) + " do " + body +
                             " end end",
                         "=bench");
        g_lua.protectedCall(0, 1);
        return g_lua.ref();
    }

    static void runLoop(int ref)
    {
        g_lua.getRef(ref);
        g_lua.protectedCall(0, 0);
    }

private:
    static void run(const std::string& code)
    {
        g_lua.loadBuffer(code, "=setup");
        g_lua.protectedCall(0, 0);
    }

    std::shared_ptr<UIWidget> m_widget;
};

// Best of a few timed runs of one loop, in nanoseconds per call.
double nanosPerCall(int ref)
{
    double best = 1e300;
    for (int round = 0; round < 5; ++round) {
        const auto start = std::chrono::steady_clock::now();
        for (int n = 0; n < 20; ++n)
            Fixture::runLoop(ref);
        const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count() / (20.0 * CallsPerIteration));
    }
    return best;
}

void compare(benchmark::State& state, const std::string& boundCall, const std::string& plainCall)
{
    Fixture fixture;
    // The result goes to a global so that the compiler keeps the plain call too.
    const int bound = fixture.loop("sink = " + boundCall);
    const int plain = fixture.loop("sink = " + plainCall);
    for (auto _ : state)
        Fixture::runLoop(bound);
    state.counters["ns_per_call"] = benchmark::Counter(
        CallsPerIteration, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);

    // Measured after the timed loop, outside its time.
    state.counters["ratio_to_plain_lua"] = nanosPerCall(bound) / nanosPerCall(plain);

    // Allocations of one loop with the collector stopped: native heap allocations
    // (operator new) and the growth of the script heap, each per call.
    lua_State* L = g_lua.getLuaState();
    const auto measure = [&](int ref, const char* allocs, const char* bytes) {
        lua_gc(L, LUA_GCCOLLECT, 0);
        lua_gc(L, LUA_GCSTOP, 0);
        const uint64_t before = benchalloc::threadCount();
        const double heapBefore = lua_gc(L, LUA_GCCOUNT, 0) * 1024.0 + lua_gc(L, LUA_GCCOUNTB, 0);
        Fixture::runLoop(ref);
        const double heapAfter = lua_gc(L, LUA_GCCOUNT, 0) * 1024.0 + lua_gc(L, LUA_GCCOUNTB, 0);
        state.counters[allocs] = double(benchalloc::threadCount() - before) / CallsPerIteration;
        state.counters[bytes] = (heapAfter - heapBefore) / CallsPerIteration;
        lua_gc(L, LUA_GCRESTART, 0);
    };
    measure(bound, "native_allocs_per_call", "script_bytes_per_call");
    measure(plain, "plain_native_allocs_per_call", "plain_script_bytes_per_call");
}

void BM_WidgetGetId(benchmark::State& state) { compare(state, "widget:getId()", "plainWidget:getId()"); }
BENCHMARK(BM_WidgetGetId);

// The same call through the class table: no method lookup on the object.
void BM_WidgetGetIdThroughTheClassTable(benchmark::State& state)
{
    compare(state, "UIWidget.getId(widget)", "plainWidget.getId(plainWidget)");
}
BENCHMARK(BM_WidgetGetIdThroughTheClassTable);

void BM_CreatureGetPosition(benchmark::State& state)
{
    compare(state, "creature:getPosition()", "plainCreature:getPosition()");
}
BENCHMARK(BM_CreatureGetPosition);

void BM_SpectatorList100(benchmark::State& state)
{
    compare(state, "g_map.getSpectatorsInRange(center, false, 5, 5)", "plainSpectators()");
}
BENCHMARK(BM_SpectatorList100);

} // namespace
