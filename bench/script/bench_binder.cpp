// Cost of script calls into bound native functions and of pushing object lists.
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include "core/rect.h"
#include "script/luabinder.h"
#include "script/luainterface.h"
#include "script/luaobject.h"
#include "script/luavaluecasts_game.h"

namespace {

// Deriving from LuaObject lets scripts hold it as an object and lets sumRaw cast it back from what
// toObject returns.
class BenchThing : public LuaObject
{
public:
    int sum(int a, int b, int c) { return a + b + c + m_bias; }
    // Makes sum read the object itself: sum(1, 2, 3) gives 7, not 6.
    int m_bias = 1;
};

// Many calls per iteration spread the cost of entering the loop function from C++ thinly over the
// calls being measured.
constexpr int CallsPerIteration = 1000;

// A fresh interpreter with the bound functions, and a compiled script loop.
class Fixture
{
public:
    // The loop body is pasted into script source, where it can use i, the tables t and p, the
    // global obj and the functions bound here. Since g_lua is shared and the destructor terminates
    // it, only one Fixture may exist at a time.
    explicit Fixture(const std::string& loopBody)
    {
        g_lua.init();
        g_lua.registerClass<BenchThing>("BenchThing");
        g_lua.bindClassMemberFunction<BenchThing>("sum", &BenchThing::sum);
        g_lua.bindGlobalFunction("add3", [](int a, int b, int c) { return a + b + c; });
        // The same work written by hand against the C interface, as the baseline.
        lua_register(g_lua.getLuaState(), "add3raw", [](lua_State* L) -> int {
            lua_pushinteger(L, luaL_checkinteger(L, 1) + luaL_checkinteger(L, 2) + luaL_checkinteger(L, 3));
            return 1;
        });
        // The member call written by hand, reached through the class table as bound
        // members are: reads the object userdata's shared pointer and casts it.
        lua_State* L = g_lua.getLuaState();
        // Needs the class table that registerClass made above. Setting the field takes the
        // function off the stack and the pop removes the table, which leaves the stack as it was.
        lua_getglobal(L, "BenchThing");
        lua_pushcfunction(L, [](lua_State* L) -> int {
            auto thing = std::dynamic_pointer_cast<BenchThing>(g_lua.toObject(1));
            // The cast yields null for an object of another class, and luaL_error then leaves the
            // function without returning here.
            if (!thing)
                return luaL_error(L, "not a BenchThing");
            lua_pushinteger(L, thing->sum(static_cast<int>(luaL_checkinteger(L, 2)), static_cast<int>(luaL_checkinteger(L, 3)),
                                          static_cast<int>(luaL_checkinteger(L, 4))));
            return 1;
        });
        lua_setfield(L, -2, "sumRaw");
        lua_pop(L, 1);
        g_lua.bindGlobalFunction("area", [](const TRect<int>& r) { return r.width() * r.height(); });
        g_lua.bindGlobalFunction("floorOf", [](const Position& p) { return p.z; });
        luavalue_push(std::make_shared<BenchThing>());
        g_lua.setGlobal("obj");
        // The chunk returns a function instead of running the loop, so compiling happens once,
        // outside the timing. Both tables are built once per run of the loop, not once per call.
        g_lua.loadBuffer("return function() local t = {x = 1, y = 2, width = 3, height = 4} local p = {x = 100, y = 200, z = 7} "
                         "for i = 1, " +
                             std::to_string(CallsPerIteration) + " do " + loopBody + " end end",
                         "=bench");
        g_lua.protectedCall(0, 1);
        m_loopRef = g_lua.ref();
    }
    ~Fixture() { g_lua.terminate(); }

    // Pushes the stored function and calls it with no arguments and no results, so repeated runs
    // don't grow the stack.
    void runLoop()
    {
        g_lua.getRef(m_loopRef);
        g_lua.protectedCall(0, 0);
    }

private:
    int m_loopRef = -1;
};

void reportPerCall(benchmark::State& state)
{
    // The rate is calls per iteration times iterations over time; inverting it gives time per
    // call. An iteration of 50 microseconds with 1,000 calls comes out as 50 nanoseconds.
    state.counters["ns_per_call"] = benchmark::Counter(
        CallsPerIteration, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_EmptyScriptLoop(benchmark::State& state)
{
    // The cost of the loop and one addition, as a floor to subtract from the figures of the other
    // loops.
    Fixture fixture("local _ = i + 1");
    for (auto _ : state)
        fixture.runLoop();
    reportPerCall(state);
}
BENCHMARK(BM_EmptyScriptLoop);

void BM_GlobalCallThreeIntegers(benchmark::State& state)
{
    Fixture fixture("add3(i, 2, 3)");
    for (auto _ : state)
        fixture.runLoop();
    reportPerCall(state);
}
BENCHMARK(BM_GlobalCallThreeIntegers);

void BM_HandWrittenCallThreeIntegers(benchmark::State& state)
{
    Fixture fixture("add3raw(i, 2, 3)");
    for (auto _ : state)
        fixture.runLoop();
    reportPerCall(state);
}
BENCHMARK(BM_HandWrittenCallThreeIntegers);

void BM_MemberCallThreeIntegers(benchmark::State& state)
{
    // Covers finding the global obj, looking up sum on it and the bound call; the benchmarks below
    // time these parts separately.
    Fixture fixture("obj:sum(i, 2, 3)");
    for (auto _ : state)
        fixture.runLoop();
    reportPerCall(state);
}
BENCHMARK(BM_MemberCallThreeIntegers);

void BM_HandWrittenMemberCallThreeIntegers(benchmark::State& state)
{
    Fixture fixture("obj:sumRaw(i, 2, 3)");
    for (auto _ : state)
        fixture.runLoop();
    reportPerCall(state);
}
BENCHMARK(BM_HandWrittenMemberCallThreeIntegers);

// The method lookup alone, and the bound member called without it.
void BM_MemberLookup(benchmark::State& state)
{
    Fixture fixture("local f = obj.sum");
    for (auto _ : state)
        fixture.runLoop();
    reportPerCall(state);
}
BENCHMARK(BM_MemberLookup);

void BM_MemberCallWithoutLookup(benchmark::State& state)
{
    // Fetches the function from the class table and passes obj explicitly as self, which bypasses
    // the lookup through the object.
    Fixture fixture("BenchThing.sum(obj, i, 2, 3)");
    for (auto _ : state)
        fixture.runLoop();
    reportPerCall(state);
}
BENCHMARK(BM_MemberCallWithoutLookup);

void BM_HandWrittenMemberCallWithoutLookup(benchmark::State& state)
{
    Fixture fixture("BenchThing.sumRaw(obj, i, 2, 3)");
    for (auto _ : state)
        fixture.runLoop();
    reportPerCall(state);
}
BENCHMARK(BM_HandWrittenMemberCallWithoutLookup);

void BM_GlobalCallTableArgument(benchmark::State& state)
{
    // The bound function takes a rectangle, so every call has to convert the script table t into a
    // TRect first.
    Fixture fixture("area(t)");
    for (auto _ : state)
        fixture.runLoop();
    reportPerCall(state);
}
BENCHMARK(BM_GlobalCallTableArgument);

void BM_GlobalCallPositionArgument(benchmark::State& state)
{
    Fixture fixture("floorOf(p)");
    for (auto _ : state)
        fixture.runLoop();
    reportPerCall(state);
}
BENCHMARK(BM_GlobalCallPositionArgument);

void BM_PushVectorOf100Objects(benchmark::State& state)
{
    // The loop body is empty because only the running interpreter is needed; runLoop isn't called
    // here.
    Fixture fixture("");
    std::vector<std::shared_ptr<BenchThing>> things;
    for (int i = 0; i < 100; ++i)
        things.push_back(std::make_shared<BenchThing>());
    for (auto _ : state) {
        // The objects are made before the timing starts, so an iteration is one push of the whole
        // list, and the pop keeps the stack from growing.
        luavalue_push(things);
        g_lua.pop();
    }
}
BENCHMARK(BM_PushVectorOf100Objects);

} // namespace
