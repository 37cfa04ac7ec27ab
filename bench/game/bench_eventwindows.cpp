// Event-window messages: a full wheel window (36 slots, 50 revealed gems, three
// trailing bytes) at the default log level, once more with its debug trace taken
// (what the dropped lines would cost if formatted), and an imbuement window of 50
// definitions; each against memcpy of the same bytes. g_game has no handlers, so
// the figures are the parsers' own.
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/application.h"
#include "core/eventdispatcher.h"
#include "core/filestream.h"
#include "core/graphicalapplication.h"
#include "core/logger.h"
#include "game/session/client.h"
#include "game/session/game.h"
#include "game/session/gameconfig.h"
#include "game/session/protocolgame.h"
#include "game/session/wheeltrace.h"
#include "game/things/thingtype.h"
#include "game/things/thingtypemanager.h"
#include "net/inputmessage.h"
#include "script/luainterface.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Writer
{
    Bytes data;
    Writer& u8(uint32_t v)
    {
        data.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    Writer& u16(uint32_t v) { return u8(v & 0xFF).u8(v >> 8); }
    Writer& u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    Writer& str(const std::string& s)
    {
        u16(static_cast<uint32_t>(s.size()));
        data.insert(data.end(), s.begin(), s.end());
        return *this;
    }
};

constexpr uint16_t Sword = 101;
constexpr uint16_t Dust = 102;

struct Registrar : Application
{
    static void (Application::*entry())() { return &Registrar::registerLuaFunctions; }
};

ThingTypePtr makeItemType(uint16_t id)
{
    std::string bytes;
    const auto u8 = [&](uint32_t v) { bytes.push_back(static_cast<char>(v)); };
    u8(ThingAttrLast);
    for (int i = 0; i < 7; ++i)
        u8(1);
    u8(1);
    u8(0);
    FileStream stream("type.dat", bytes);
    auto type = std::make_shared<ThingType>();
    type->loadFromDat(id, ThingCategoryItem, stream);
    return type;
}

// A client at version 1510 (protocol 1510) with two item types.
struct World
{
    std::shared_ptr<ProtocolGame> protocol = std::make_shared<ProtocolGame>();

    World()
    {
        g_logger.setLevel(Fw::LogError);
        g_lua.init();
        (g_app.*Registrar::entry())();
        Client::registerLuaFunctions();
        g_dispatcher.init();
        g_gameConfig.setLastSupportedVersion(1600);
        g_game.setClientVersion(1510);
        g_game.setProtocolVersion(1510);
        g_things.init();
        auto& items = g_things.getThingTypes(ThingCategoryItem);
        items.resize(110, g_things.getNullThingType());
        items[Sword] = makeItemType(Sword);
        items[Dust] = makeItemType(Dust);
        protocol->setGameInitialized(true);
        g_dispatcher.poll();
    }
    ~World()
    {
        wheeltrace::setSink({});
        g_game.resetGameStates();
        g_dispatcher.poll();
        g_dispatcher.shutdown();
        g_things.terminate();
        g_game.setProtocolVersion(0);
        g_lua.terminate();
    }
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

void load(InputMessage& msg, const Bytes& bytes)
{
    msg.reset();
    msg.setMessageSize(0);
    msg.fillBuffer(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

void parseLoop(benchmark::State& state, World& world, const Bytes& bytes)
{
    auto msg = std::make_shared<InputMessage>();
    for (auto _ : state) {
        load(*msg, bytes);
        world.protocol->parseMessage(msg);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}

void memcpyLoop(benchmark::State& state, const Bytes& bytes)
{
    std::vector<uint8_t> target(InputMessage::BufferSize);
    for (auto _ : state) {
        std::memcpy(target.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}

void BM_WheelWindow(benchmark::State& state)
{
    World world;
    // Debug lines are dropped at every log level; World's error level also keeps the
    // two trailing-byte warnings out of the benchmark's output.
    parseLoop(state, world, wheelWindow());
}
BENCHMARK(BM_WheelWindow)->Unit(benchmark::kMicrosecond);

void BM_WheelWindow_Traced(benchmark::State& state)
{
    World world;
    size_t lines = 0;
    wheeltrace::setSink([&lines](std::string_view) { ++lines; });
    parseLoop(state, world, wheelWindow());
    benchmark::DoNotOptimize(lines);
}
BENCHMARK(BM_WheelWindow_Traced)->Unit(benchmark::kMicrosecond);

void BM_WheelWindow_Memcpy(benchmark::State& state)
{
    memcpyLoop(state, wheelWindow());
}
BENCHMARK(BM_WheelWindow_Memcpy)->Unit(benchmark::kMicrosecond);

void BM_ImbuementWindow(benchmark::State& state)
{
    World world;
    parseLoop(state, world, imbuementWindow());
}
BENCHMARK(BM_ImbuementWindow)->Unit(benchmark::kMicrosecond);

void BM_ImbuementWindow_Memcpy(benchmark::State& state)
{
    memcpyLoop(state, imbuementWindow());
}
BENCHMARK(BM_ImbuementWindow_Memcpy)->Unit(benchmark::kMicrosecond);

} // namespace
