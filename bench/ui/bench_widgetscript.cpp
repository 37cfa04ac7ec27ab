// The widget's script surface against its floor:
// - a bound widget getter called from a script loop against an empty bound member
//   of the same signature (int, no arguments) on the same object;
// - an event whose field is absent, after its first miss, against one look-up in a
//   hash map of the same key type;
// - 1,000 deferred layout updates asked in one dispatcher pass against one direct
//   layout pass.
// Compare the pairs' times for the ratios.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>

#include "../uiservices.h"
#include "bindings/luabindings.h"
#include "core/eventdispatcher.h"
#include "script/luabinder.h"
#include "script/luacallouts.h"
#include "script/luainterface.h"
#include "ui/uiboxlayout.h"
#include "ui/uimanager.h"
#include "ui/uiwidget.h"

namespace {

class BenchWidget : public UIWidget
{
public:
    int emptyGetter() const { return 0; }
};

constexpr int CallsPerIteration = 1000;

struct Environment
{
    Environment()
    {
        // Shared with the other interface benchmarks of the program: a second start
        // would drop the script state their widgets live in.
        uiservices::start();
        g_lua.registerClass<BenchWidget, UIWidget>("BenchWidget");
        g_lua.bindClassMemberFunction<BenchWidget>("emptyGetter", &BenchWidget::emptyGetter);
        widget = std::make_shared<BenchWidget>();
        widget->setRect(Rect(0, 0, 120, 40));
        g_lua.pushObject(widget);
        g_lua.setGlobal("w");
    }
    std::shared_ptr<BenchWidget> widget;
};

Environment& environment()
{
    static Environment env;
    return env;
}

// A compiled script loop of CallsPerIteration runs of the body.
int compileLoop(const std::string& body)
{
    g_lua.loadBuffer("return function() for i = 1, " + std::to_string(CallsPerIteration) + " do " + body +
                         " end end",
                     "=bench");
    g_lua.protectedCall(0, 1);
    return g_lua.ref();
}

void runLoop(int ref)
{
    g_lua.getRef(ref);
    g_lua.protectedCall(0, 0);
}

void reportPerCall(benchmark::State& state)
{
    state.counters["ns_per_call"] = benchmark::Counter(
        CallsPerIteration, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ScriptCallsBoundGetter(benchmark::State& state)
{
    environment();
    const int loop = compileLoop("local _ = w:getWidth()");
    for (auto _ : state)
        runLoop(loop);
    reportPerCall(state);
    g_lua.unref(loop);
}
BENCHMARK(BM_ScriptCallsBoundGetter);

void BM_ScriptCallsEmptyBoundMember(benchmark::State& state)
{
    environment();
    const int loop = compileLoop("local _ = w:emptyGetter()");
    for (auto _ : state)
        runLoop(loop);
    reportPerCall(state);
    g_lua.unref(loop);
}
BENCHMARK(BM_ScriptCallsEmptyBoundMember);

void BM_AbsentEventAfterItsFirstMiss(benchmark::State& state)
{
    Environment& env = environment();
    env.widget->callLuaField("onNobodyListens", Point(1, 2));
    for (auto _ : state)
        env.widget->callLuaField("onNobodyListens", Point(1, 2));
}
BENCHMARK(BM_AbsentEventAfterItsFirstMiss);

void BM_OneHashLookup(benchmark::State& state)
{
    // The same map type and about the same fill as a widget's presence cache.
    std::unordered_map<std::string, bool, LuaFieldNameHash, std::equal_to<>> map;
    for (const char* name : {"onNobodyListens", "onClick", "onGeometryChange", "onHoverChange", "onStyleApply"})
        map.emplace(name, false);
    for (auto _ : state) {
        const auto it = map.find(std::string_view("onNobodyListens"));
        benchmark::DoNotOptimize(it);
    }
}
BENCHMARK(BM_OneHashLookup);

UIWidgetPtr boxWithChildren(int children)
{
    environment();
    auto parent = std::make_shared<UIWidget>();
    parent->setRect(Rect(0, 0, 400, 4000));
    const auto layout = std::make_shared<UIVerticalLayout>(parent);
    parent->setLayout(layout);
    for (int i = 0; i < children; ++i) {
        auto child = std::make_shared<UIWidget>();
        child->setRect(Rect(0, 0, 50, 10));
        parent->addChild(child);
    }
    g_dispatcher.poll();
    return parent;
}

void BM_ThousandUpdateLaterInOnePass(benchmark::State& state)
{
    const UIWidgetPtr parent = boxWithChildren(50);
    const UILayoutPtr layout = parent->getLayout();
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i)
            layout->updateLater();
        g_dispatcher.poll();
    }
    parent->destroy();
}
BENCHMARK(BM_ThousandUpdateLaterInOnePass)->Unit(benchmark::kMicrosecond);

void BM_OneDirectLayoutPass(benchmark::State& state)
{
    const UIWidgetPtr parent = boxWithChildren(50);
    const UILayoutPtr layout = parent->getLayout();
    for (auto _ : state) {
        layout->update();
        g_dispatcher.poll();
    }
    parent->destroy();
}
BENCHMARK(BM_OneDirectLayoutPass)->Unit(benchmark::kMicrosecond);

} // namespace
