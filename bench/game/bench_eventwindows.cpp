// Event-window messages: a full wheel window (36 slots, 50 revealed gems, three
// trailing bytes) at the default log level, once more with its debug trace taken
// (what the dropped lines would cost if formatted), and an imbuement window of 50
// definitions; each against memcpy of the same bytes. g_game has no handlers, so
// the figures are the parsers' own.
#include <string>
#include <vector>

#include "game/session/wheeltrace.h"
#include "parserbench.h"

namespace {

using namespace benchparser;

constexpr uint16_t Sword = 101;
constexpr uint16_t Dust = 102;

// A client at version 1510 (protocol 1510) with two item types.
struct Session : World
{
    Session() : World(1600, 1510, 1510)
    {
        addItemTypes(Sword, 2); // the sword and the dust
        g_dispatcher.poll();
    }
    ~Session() { wheeltrace::setSink({}); }
};

Bytes wheelWindow()
{
    Writer m;
    m.u8(0x5F).u32(0x10000001).u8(1).u8(1).u8(4).u16(300).u16(20);
    for (int i = 0; i < 36; ++i)
        m.u16(static_cast<uint32_t>(i * 7 % 50));
    m.u16(10);
    for (int i = 0; i < 10; ++i)
        m.u16(static_cast<uint32_t>(1000 + i)).u8(static_cast<uint32_t>(i % 3));
    m.u8(4);
    for (int i = 0; i < 4; ++i)
        m.u16(static_cast<uint32_t>(i));
    m.u16(50);
    for (int i = 0; i < 50; ++i) {
        const uint8_t type = static_cast<uint8_t>(i % 3);
        m.u16(static_cast<uint32_t>(2000 + i)).u8(i % 2).u8(i % 4).u8(type).u8(1);
        if (type != 0)
            m.u8(2);
        if (type >= 2)
            m.u8(3);
    }
    m.u8(20);
    for (int i = 0; i < 20; ++i)
        m.u8(static_cast<uint32_t>(i)).u8(static_cast<uint32_t>(i % 5));
    m.u8(10);
    for (int i = 0; i < 10; ++i)
        m.u8(static_cast<uint32_t>(i)).u8(1);
    m.u8(9);
    m.u8(0x0A).u8(0xFF).u8(0x00);
    return m.data;
}

void definition(Writer& m, int i)
{
    m.u32(static_cast<uint32_t>(i)).str("Powerful Strike").str("Raises critical hits of the weapon").u8(i % 3);
    m.u16(static_cast<uint32_t>(i)).u32(72000);
    m.u8(2);
    m.u16(Dust).str("dust").u16(25);
    m.u16(Dust).str("more dust").u16(10);
    m.u32(250000);
}

Bytes imbuementWindow()
{
    Writer m;
    // The sword has no classification, so no tier byte; three slots, one filled.
    m.u8(0xEB).u8(1).u8(0).u16(Sword);
    m.u8(3).u8(1);
    definition(m, 0);
    m.u32(100).u32(200);
    m.u8(0).u8(0);
    m.u16(50);
    for (int i = 0; i < 50; ++i)
        definition(m, i);
    m.u32(5);
    for (int i = 0; i < 5; ++i)
        m.u16(Dust).u16(static_cast<uint32_t>(i + 1));
    return m.data;
}

void BM_WheelWindow(benchmark::State& state)
{
    Session session;
    // Debug lines are dropped at every log level; the session's error level also
    // keeps the two trailing-byte warnings out of the benchmark's output.
    parseLoop(state, session, {wheelWindow()});
}
BENCHMARK(BM_WheelWindow)->Unit(benchmark::kMicrosecond);

void BM_WheelWindow_Traced(benchmark::State& state)
{
    Session session;
    size_t lines = 0;
    wheeltrace::setSink([&lines](std::string_view) { ++lines; });
    parseLoop(state, session, {wheelWindow()});
    benchmark::DoNotOptimize(lines);
}
BENCHMARK(BM_WheelWindow_Traced)->Unit(benchmark::kMicrosecond);

void BM_WheelWindow_Memcpy(benchmark::State& state)
{
    memcpyLoop(state, {wheelWindow()});
}
BENCHMARK(BM_WheelWindow_Memcpy)->Unit(benchmark::kMicrosecond);

void BM_ImbuementWindow(benchmark::State& state)
{
    Session session;
    parseLoop(state, session, {imbuementWindow()});
}
BENCHMARK(BM_ImbuementWindow)->Unit(benchmark::kMicrosecond);

void BM_ImbuementWindow_Memcpy(benchmark::State& state)
{
    memcpyLoop(state, {imbuementWindow()});
}
BENCHMARK(BM_ImbuementWindow_Memcpy)->Unit(benchmark::kMicrosecond);

} // namespace
