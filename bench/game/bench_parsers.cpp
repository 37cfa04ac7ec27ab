// Server-message parsing: a full map description (18 x 14 squares on 8 floors,
// three items a square and a creature on every other square) and a recorded mix of
// map moves and creature updates, each against memcpy of the same bytes; the
// "allocs/msg" counter gives the heap allocations of one parsed message.
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "allocationcounter.h"
#include "game/map/map.h"
#include "game/things/creature.h"
#include "parserbench.h"

namespace {

using namespace benchparser;

enum : uint16_t { Ground = 100, Coin = 101, Gold = 102, Table = 103, ItemCount = 110 };
constexpr uint32_t FirstCreatureId = 0x40000000;

// A client ready to parse at version 860: types, map, local player, protocol.
struct Session : World
{
    Session() : World(1100, 860)
    {
        addItemTypes(Ground, ItemCount - Ground);
        auto& items = g_things.getThingTypes(ThingCategoryItem);
        items[Ground]->setFlag(ThingFlagGround, true);
        items[Gold]->setFlag(ThingFlagStackable, true);
        items[Table]->setFlag(ThingFlagOnBottom, true);
        auto& creatures = g_things.getThingTypes(ThingCategoryCreature);
        creatures.resize(5, g_things.getNullThingType());
        for (uint16_t id = 1; id < 5; ++id)
            creatures[id] = plainType(id, ThingCategoryCreature);
        g_map.setupFloors();
        g_map.resetAwareRange();
        addLocalPlayer();
        protocol->setMapKnown(true);
        g_map.setCentralPosition(Position(1000, 1000, 7));
        g_dispatcher.poll();
    }
    ~Session() { g_map.clearSessionState(); }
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

// parseLoop with a warm-up pass and the heap allocations of each parsed message.
void countedParseLoop(benchmark::State& state, World& world, const std::vector<Bytes>& messages)
{
    if (!benchprobe::dispatcherRuns(state, g_dispatcher, "g_dispatcher"))
        return;
    auto msg = std::make_shared<InputMessage>();
    const size_t bytes = totalSize(messages);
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
            const uint64_t before = benchalloc::threadCount();
            world.protocol->parseMessage(msg);
            allocations += benchalloc::threadCount() - before;
            ++parsed;
        }
        g_dispatcher.poll();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
    state.counters["allocs/msg"] = static_cast<double>(allocations) / static_cast<double>(parsed ? parsed : 1);
}

void BM_MapDescription(benchmark::State& state)
{
    Session session;
    const std::vector<Bytes> messages{mapDescription(Position(1000, 1000, 7))};
    state.counters["bytes"] = static_cast<double>(messages[0].size());
    countedParseLoop(state, session, messages);
}
BENCHMARK(BM_MapDescription)->Unit(benchmark::kMicrosecond);

void BM_MapDescription_Memcpy(benchmark::State& state)
{
    Session session;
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
    Session session;
    // The creatures the mix moves and updates are on the map first.
    auto msg = std::make_shared<InputMessage>();
    load(*msg, mapDescription(Position(1000, 1000, 7)));
    session.protocol->parseMessage(msg);
    countedParseLoop(state, session, recordedMix());
}
BENCHMARK(BM_RecordedMix)->Unit(benchmark::kMicrosecond);

void BM_RecordedMix_Memcpy(benchmark::State& state)
{
    Session session;
    memcpyLoop(state, recordedMix());
}
BENCHMARK(BM_RecordedMix_Memcpy)->Unit(benchmark::kMicrosecond);

} // namespace
