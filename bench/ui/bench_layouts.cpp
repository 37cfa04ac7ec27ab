// Interface work against its floor:
// - an anchor pass over 200 children chained by "prev" (each placed once, the
//   widget it hangs on first) against setting the same final rects directly;
// - the state-style rebuild a hover causes against one clone of the same style;
// - loadUI of a 500-widget interface file against parsing the same file as QXML.
// Compare the pairs' times for the ratios.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../scratchfolder.h"
#include "../uiservices.h"
#include "core/eventdispatcher.h"
#include "core/qxmldocument.h"
#include "core/resourcemanager.h"
#include "platform/platformwindow.h"
#include "script/luainterface.h"
#include "ui/uianchorlayout.h"
#include "ui/uimanager.h"
#include "ui/uiwidget.h"

namespace {

// The pointer position the hover pass reads, set as the window's event handling does.
struct WindowAccess : PlatformWindow
{
    static void setPointer(const Point& pos) { (g_window.*&WindowAccess::setMousePosition)(pos); }
};

// Script engine, dispatcher, g_ui and a scratch directory in the virtual file system.
struct Environment
{
    Environment()
    {
        uiservices::start();
        g_resources.addSearchPath(dir.path().string());
    }
    benchfiles::ScratchFolder dir; // removed when the program ends
};

Environment& environment()
{
    static Environment env;
    return env;
}

constexpr int Children = 200;

UIWidgetPtr chainedParent()
{
    auto parent = std::make_shared<UIWidget>();
    parent->setRect(Rect(0, 0, 400, 4000));
    for (int i = 0; i < Children; ++i) {
        auto child = std::make_shared<UIWidget>();
        child->setRect(Rect(0, 0, 50, 10));
        parent->addChild(child);
    }
    // Anchors added while passes are held, then one pass places them all.
    parent->getLayout()->disableUpdates();
    for (const UIWidgetPtr& child : parent->getChildren()) {
        child->addAnchor(Fw::AnchorTop, child == parent->getFirstChild() ? "parent" : "prev",
                         child == parent->getFirstChild() ? Fw::AnchorTop : Fw::AnchorBottom);
        child->addAnchor(Fw::AnchorLeft, "parent", Fw::AnchorLeft);
    }
    parent->getLayout()->enableUpdates();
    parent->getLayout()->update();
    g_dispatcher.poll();
    return parent;
}

void BM_AnchorPass200(benchmark::State& state)
{
    environment();
    const UIWidgetPtr parent = chainedParent();
    const auto layout = std::static_pointer_cast<UIAnchorLayout>(parent->getLayout());
    int shift = 0;
    for (auto _ : state) {
        shift ^= 1;
        // Moving the parent moves every child: a full pass.
        parent->setRect(Rect(shift, 0, 400, 4000));
        g_dispatcher.poll();
    }
    parent->destroy();
    g_dispatcher.poll();
}
BENCHMARK(BM_AnchorPass200);

void BM_DirectRects200(benchmark::State& state)
{
    environment();
    const UIWidgetPtr parent = std::make_shared<UIWidget>();
    parent->setRect(Rect(0, 0, 400, 4000));
    for (int i = 0; i < Children; ++i)
        parent->addChild(std::make_shared<UIWidget>());
    std::vector<Rect> rects[2];
    for (int s = 0; s < 2; ++s)
        for (int i = 0; i < Children; ++i)
            rects[s].push_back(Rect(s, i * 9, 50, 10));
    int shift = 0;
    for (auto _ : state) {
        shift ^= 1;
        int i = 0;
        for (const UIWidgetPtr& child : parent->getChildren())
            child->setRect(rects[shift][size_t(i++)]);
        g_dispatcher.poll();
    }
    parent->destroy();
    g_dispatcher.poll();
}
BENCHMARK(BM_DirectRects200);

std::shared_ptr<QXMLNode> buttonStyle()
{
    std::istringstream in("Button\n  size: 120 30\n  color: #ffffff\n  background-color: #2060a0\n"
                          "  border: 1 #9cc3f2\n  text: Press me\n  text-align: center\n"
                          "  $hover:\n    background-color: #40a0f0\n    color: #ffff00\n"
                          "  $pressed:\n    background-color: #102030\n"
                          "  $disabled:\n    color: #808080\n");
    return QXMLDocument::parse(in, "bench.qxui")->children().front();
}

void BM_HoverStateStyleRebuild(benchmark::State& state)
{
    environment();
    const UIWidgetPtr button = std::make_shared<UIWidget>();
    g_ui.getRootWidget()->addChild(button);
    button->setStyleFromNode(buttonStyle());
    button->setRect(Rect(100, 100, 120, 30));
    g_dispatcher.poll();
    bool inside = false;
    for (auto _ : state) {
        inside = !inside;
        // The hover pass changes the hovered widget; its state style is rebuilt.
        WindowAccess::setPointer(inside ? Point(110, 110) : Point(900, 700));
        g_ui.changeHoveredWidget();
    }
    button->destroy();
    g_dispatcher.poll();
}
BENCHMARK(BM_HoverStateStyleRebuild);

void BM_CloneStyleNode(benchmark::State& state)
{
    environment();
    const auto style = buttonStyle();
    for (auto _ : state)
        benchmark::DoNotOptimize(style->clone());
}
BENCHMARK(BM_CloneStyleNode);

const std::string& bigInterfaceFile()
{
    static const std::string name = [] {
        std::string text = "Cell < UIWidget\n  size: 40 20\n  background-color: #203040\n"
                           "Panel < UIWidget\n  size: 600 600\n  layout:\n    type: grid\n    cell-size: 40 20\n"
                           "    flow: true\n\nPanel\n  id: big\n";
        for (int i = 0; i < 499; ++i)
            text += "  Cell\n    id: cell" + std::to_string(i) + "\n    text: " + std::to_string(i) + "\n";
        std::ofstream(environment().dir / "big.qxui") << text;
        return std::string("/big.qxui");
    }();
    return name;
}

void BM_LoadUI500(benchmark::State& state)
{
    environment();
    const std::string& file = bigInterfaceFile();
    for (auto _ : state) {
        const UIWidgetPtr widget = g_ui.loadUI(file, g_ui.getRootWidget());
        state.PauseTiming();
        if (!widget || widget->getChildCount() != 499)
            state.SkipWithError("the interface file did not load");
        if (widget)
            widget->destroy();
        g_dispatcher.poll();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LoadUI500)->Unit(benchmark::kMillisecond);

void BM_ParseQXML500(benchmark::State& state)
{
    environment();
    const std::string& file = bigInterfaceFile();
    for (auto _ : state)
        benchmark::DoNotOptimize(QXMLDocument::parse(file));
}
BENCHMARK(BM_ParseQXML500)->Unit(benchmark::kMillisecond);

} // namespace
