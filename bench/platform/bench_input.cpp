// Cost of turning one X11 input event into the input events of the window: the
// translation into a window message and the window procedure, with an input
// callback that copies the event as the application's does.
#include <string>
#include <vector>

#include <X11/keysym.h>
#include <benchmark/benchmark.h>

#include "core/clock.h"
#include "core/eventdispatcher.h"
#include "platform/headless/headlesswindow.h"
#include "platform/x11/keysymtable.h"
#include "platform/x11/x11input.h"

namespace {

struct Receiver
{
    Receiver()
    {
        g_dispatcher.init();
        window.setOnInputEvent([this](const InputEvent& event) { last = event; ++count; });
        window.show();
    }
    HeadlessWindow window;
    ModifierMasks masks;
    InputEvent last;
    size_t count = 0;
};

// Press and release of a letter with its typed character: four input events.
void keyStroke(benchmark::State& state)
{
    Receiver receiver;
    std::vector<WindowMessage> characters;
    for (auto _ : state) {
        const KeyboardState down = keyboardStateOf(0, receiver.masks, XK_a, true);
        receiver.window.processMessage(keyMessage(true, keySymbolOf(XK_a, XK_a), 38, down));
        characters.clear();
        appendCharMessages("a", down, characters);
        for (const auto& character : characters)
            receiver.window.processMessage(character);
        const KeyboardState up = keyboardStateOf(0, receiver.masks, XK_a, false);
        receiver.window.processMessage(keyMessage(false, XK_a, 38, up));
    }
    benchmark::DoNotOptimize(receiver.last);
    state.SetItemsProcessed(static_cast<int64_t>(receiver.count));
    state.counters["events/stroke"] = static_cast<double>(receiver.count) / static_cast<double>(state.iterations());
}

void pointerMotion(benchmark::State& state)
{
    Receiver receiver;
    receiver.window.setDisplayDensity(1.5f);
    int x = 0;
    for (auto _ : state) {
        x = (x + 7) & 511;
        receiver.window.processMessage(motionMessage(x, x / 2, keyboardStateOf(0, receiver.masks)));
    }
    benchmark::DoNotOptimize(receiver.last);
    state.SetItemsProcessed(static_cast<int64_t>(receiver.count));
}

void wheelNotch(benchmark::State& state)
{
    Receiver receiver;
    for (auto _ : state) {
        if (const auto message = buttonMessage(true, 5, keyboardStateOf(0, receiver.masks)))
            receiver.window.processMessage(*message);
    }
    benchmark::DoNotOptimize(receiver.last);
    state.SetItemsProcessed(static_cast<int64_t>(receiver.count));
}

// The key-repeat scan of one poll with one key held (151 table entries).
void keyRepeatScan(benchmark::State& state)
{
    Receiver receiver;
    receiver.window.processMessage(keyMessage(true, XK_w, 25, {}));
    int64_t micros = 0;
    for (auto _ : state) {
        micros += 30'000;
        g_clock.setMicrosForTesting(micros);
        receiver.window.updateKeyRepeat();
    }
    benchmark::DoNotOptimize(receiver.last);
    state.SetItemsProcessed(state.iterations());
}

void keysymLookup(benchmark::State& state)
{
    const uint32_t keysyms[] = {XK_a, XK_Return, XK_KP_Home, XK_F5, XK_semicolon, XK_Shift_L, XK_Left, XK_9};
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(keysymToVirtualKey(keysyms[i++ & 7]));
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(keyStroke);
BENCHMARK(pointerMotion);
BENCHMARK(wheelNotch);
BENCHMARK(keyRepeatScan);
BENCHMARK(keysymLookup);

} // namespace
