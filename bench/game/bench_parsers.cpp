// Server-message parsing: a full map description (18 x 14 squares on 8 floors,
// three items a square and a creature on every other square) and a recorded mix of
// map moves and creature updates, each against memcpy of the same bytes; the
// "allocs/msg" counter gives the heap allocations of one parsed message.
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/application.h"
#include "core/eventdispatcher.h"
#include "core/filestream.h"
#include "core/graphicalapplication.h"
#include "core/logger.h"
#include "game/map/map.h"
#include "game/session/client.h"
#include "game/session/game.h"
#include "game/session/gameconfig.h"
#include "game/session/protocolgame.h"
#include "game/things/creature.h"
#include "game/things/localplayer.h"
#include "game/things/thingtype.h"
#include "game/things/thingtypemanager.h"
#include "net/inputmessage.h"
#include "script/luainterface.h"

namespace {
thread_local bool t_counting = false;
thread_local uint64_t t_allocations = 0;
} // namespace

// The replacements below pair malloc with free, which GCC cannot see through when
// it inlines them next to new-expressions of this file.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size)
{
    if (t_counting)
        ++t_allocations;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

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
    Writer& pos(uint16_t x, uint16_t y, uint8_t z) { return u16(x).u16(y).u8(z); }
};

enum : uint16_t { Ground = 100, Coin = 101, Gold = 102, Table = 103, ItemCount = 110 };
constexpr uint32_t FirstCreatureId = 0x40000000;

ThingTypePtr makeType(uint16_t id, ThingCategory category)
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
    type->loadFromDat(id, category, stream);
    return type;
}

struct Registrar : Application
{
    static void (Application::*entry())() { return &Registrar::registerLuaFunctions; }
};

// A client ready to parse at version 860: types, map, local player, protocol.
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
        g_gameConfig.setLastSupportedVersion(1100);
        g_game.setClientVersion(860);
        g_things.init();
        auto& items = g_things.getThingTypes(ThingCategoryItem);
        items.resize(ItemCount, g_things.getNullThingType());
        for (uint16_t id = Ground; id < ItemCount; ++id)
            items[id] = makeType(id, ThingCategoryItem);
        items[Ground]->setFlag(ThingFlagGround, true);
        items[Gold]->setFlag(ThingFlagStackable, true);
        items[Table]->setFlag(ThingFlagOnBottom, true);
        auto& creatures = g_things.getThingTypes(ThingCategoryCreature);
        creatures.resize(5, g_things.getNullThingType());
        for (uint16_t id = 1; id < 5; ++id)
            creatures[id] = makeType(id, ThingCategoryCreature);
        g_map.setupFloors();
        g_map.resetAwareRange();
        auto player = std::make_shared<LocalPlayer>();
        player->setId(0x10000001);
        g_game.setLocalPlayer(player);
        protocol->setLocalPlayer(player);
        protocol->setGameInitialized(true);
        protocol->setMapKnown(true);
        g_map.setCentralPosition(Position(1000, 1000, 7));
        g_dispatcher.poll();
    }
    ~World()
    {
        g_game.resetGameStates();
        g_map.clearSessionState();
        g_dispatcher.poll();
        g_dispatcher.shutdown();
        g_things.terminate();
        g_lua.terminate();
    }
};

// A creature that the map keeps: a description with its own id to forget.
void creature(Writer& m, uint32_t id)
{
    m.u16(0x61).u32(id).u32(id).str("Rat");
    m.u8(100).u8(2).u8(1).u8(10).u8(20).u8(30).u8(40);
    m.u8(0).u8(0).u16(220).u8(0).u8(0).u8(1);
}

void square(Writer& m, int index)
{
    m.u16(Ground).u16(Table).u16(Gold).u8(static_cast<uint32_t>(index % 100 + 1)).u16(Coin);
    if (index % 2 == 0)
        creature(m, FirstCreatureId + static_cast<uint32_t>(index));
    m.u16(0xFF00);
}

Bytes mapDescription(const Position& centre)
{
    const AwareRange& range = g_map.getAwareRange();
    const int squares = (range.left + range.right + 1) * (range.top + range.bottom + 1) * 8;
    Writer m;
    m.u8(0x64).pos(static_cast<uint16_t>(centre.x), static_cast<uint16_t>(centre.y), centre.z);
    for (int i = 0; i < squares; ++i)
        square(m, i);
    return m.data;
}

// A fresh message over the bytes, its buffer reused from iteration to iteration.
void load(InputMessage& msg, const Bytes& bytes)
{
    msg.reset();
    msg.setMessageSize(0);
    msg.fillBuffer(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

void parseLoop(benchmark::State& state, World& world, const std::vector<Bytes>& messages)
{
    auto msg = std::make_shared<InputMessage>();
    size_t bytes = 0;
    for (const auto& m : messages)
        bytes += m.size();
    // Warm up: creatures made, tiles and vectors at their working sizes.
    for (const auto& m : messages) {
        load(*msg, m);
        world.protocol->parseMessage(msg);
    }
    g_dispatcher.poll();
    uint64_t allocations = 0;
    uint64_t parsed = 0;
    for (auto _ : state) {
        for (const auto& m : messages) {
            load(*msg, m);
            t_allocations = 0;
            t_counting = true;
            world.protocol->parseMessage(msg);
            t_counting = false;
            allocations += t_allocations;
            ++parsed;
        }
        g_dispatcher.poll();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
    state.counters["allocs/msg"] = static_cast<double>(allocations) / static_cast<double>(parsed ? parsed : 1);
}

void memcpyLoop(benchmark::State& state, const std::vector<Bytes>& messages)
{
    std::vector<uint8_t> target(InputMessage::BufferSize);
    size_t bytes = 0;
    for (const auto& m : messages)
        bytes += m.size();
    for (auto _ : state) {
        for (const auto& m : messages) {
            std::memcpy(target.data(), m.data(), m.size());
            benchmark::DoNotOptimize(target.data());
            benchmark::ClobberMemory();
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

void BM_MapDescription(benchmark::State& state)
{
    World world;
    const std::vector<Bytes> messages{mapDescription(Position(1000, 1000, 7))};
    state.counters["bytes"] = static_cast<double>(messages[0].size());
    parseLoop(state, world, messages);
}
BENCHMARK(BM_MapDescription)->Unit(benchmark::kMicrosecond);

void BM_MapDescription_Memcpy(benchmark::State& state)
{
    World world;
    memcpyLoop(state, {mapDescription(Position(1000, 1000, 7))});
}
BENCHMARK(BM_MapDescription_Memcpy)->Unit(benchmark::kMicrosecond);

// A recorded stretch of play: a step north and back south (one strip of squares
// each), creatures stepping between two squares, and health, speed, skull, light
// and outfit updates.
std::vector<Bytes> recordedMix()
{
    std::vector<Bytes> messages;
    const AwareRange& range = g_map.getAwareRange();
    const int strip = (range.left + range.right + 1) * 8;
    for (int round = 0; round < 20; ++round) {
        for (const uint8_t opcode : {uint8_t(0x65), uint8_t(0x67)}) {
            Writer m;
            m.u8(opcode);
            for (int i = 0; i < strip; ++i)
                m.u16(Ground).u16(Coin).u16(0xFF00);
            messages.push_back(m.data);
        }
        for (int c = 0; c < 10; ++c) {
            const uint32_t id = FirstCreatureId + static_cast<uint32_t>(c * 2);
            Writer m;
            m.u8(0x6D).u16(0xFFFF).u32(id).pos(static_cast<uint16_t>(995 + c), static_cast<uint16_t>(1000 + round % 2), 7);
            m.u8(0x8C).u32(id).u8(static_cast<uint32_t>(50 + round));
            m.u8(0x8F).u32(id).u16(static_cast<uint32_t>(200 + round));
            m.u8(0x90).u32(id).u8(static_cast<uint32_t>(round % 3));
            m.u8(0x8D).u32(id).u8(2).u8(215);
            m.u8(0x8E).u32(id).u8(1 + round % 3).u8(1).u8(2).u8(3).u8(4);
            messages.push_back(m.data);
        }
    }
    return messages;
}

void BM_RecordedMix(benchmark::State& state)
{
    World world;
    // The creatures the mix moves and updates are on the map first.
    auto msg = std::make_shared<InputMessage>();
    load(*msg, mapDescription(Position(1000, 1000, 7)));
    world.protocol->parseMessage(msg);
    parseLoop(state, world, recordedMix());
}
BENCHMARK(BM_RecordedMix)->Unit(benchmark::kMicrosecond);

void BM_RecordedMix_Memcpy(benchmark::State& state)
{
    World world;
    memcpyLoop(state, recordedMix());
}
BENCHMARK(BM_RecordedMix_Memcpy)->Unit(benchmark::kMicrosecond);

} // namespace
