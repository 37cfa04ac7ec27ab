// The counted inventory (0xF5) of 10,000 entries and market pages (0xF9) of 10,000
// offers in all, each against memcpy of the same bytes; the scripts' events go to
// a recording table. A message holds at most 64 KiB, so the offers come as four
// pages of 2,500.
#include <cstring>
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
#include "game/things/localplayer.h"
#include "game/things/thingtype.h"
#include "game/things/thingtypemanager.h"
#include "net/inputmessage.h"
#include "script/luainterface.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Out
{
    Bytes data;
    Out& u8(uint32_t v)
    {
        data.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    Out& u16(uint32_t v) { return u8(v & 0xFF).u8(v >> 8); }
    Out& u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
};

constexpr uint16_t FirstItem = 100;
constexpr uint16_t ItemTypes = 400;

ThingTypePtr plainType(uint16_t id)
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

void runLua(std::string_view code)
{
    g_lua.loadBuffer(code, "bench");
    g_lua.protectedCall();
}

struct Registrar : Application
{
    static void (Application::*entry())() { return &Registrar::registerLuaFunctions; }
};

// A client at version 1100 (protocol 1500) with a recording table for the events.
struct Session
{
    std::shared_ptr<ProtocolGame> protocol = std::make_shared<ProtocolGame>();

    Session()
    {
        g_logger.setLevel(Fw::LogError);
        g_lua.init();
        (g_app.*Registrar::entry())();
        Client::registerLuaFunctions();
        g_dispatcher.init();
        g_gameConfig.setLastSupportedVersion(1600);
        g_game.setProtocolVersion(1500);
        g_game.setClientVersion(1100);
        g_things.init();
        auto& items = g_things.getThingTypes(ThingCategoryItem);
        items.resize(FirstItem + ItemTypes, g_things.getNullThingType());
        for (uint16_t id = FirstItem; id < FirstItem + ItemTypes; ++id)
            items[id] = plainType(id);
        auto player = std::make_shared<LocalPlayer>();
        player->setId(0x10000001);
        g_game.setLocalPlayer(player);
        protocol->setLocalPlayer(player);
        protocol->setGameInitialized(true);
        runLua(R"lua(
recorded = {}
local function record(...) recorded[#recorded + 1] = {...} end
g_game.updateInventoryItems = record
g_game.onMarketReadOffer = record
g_game.onMarketBrowse = record
)lua");
    }
    ~Session()
    {
        g_game.resetGameStates();
        g_dispatcher.poll();
        g_dispatcher.shutdown();
        g_things.terminate();
        g_game.setProtocolVersion(0);
        g_lua.terminate();
    }
};

// 10,000 entries over 400 item types, amounts in all three lengths.
Bytes countedInventory()
{
    Out m;
    m.u8(0xF5).u16(10000);
    for (uint32_t i = 0; i < 10000; ++i) {
        m.u16(FirstItem + i % ItemTypes).u8(0);
        switch (i % 3) {
        case 0:
            m.u8(i % 0x40);
            break;
        case 1:
            m.u8(0x40 + (i % 0x40)).u8(i & 0xFF);
            break;
        default:
            m.u8(0x80).u8(1).u8(i >> 8).u8(i & 0xFF);
        }
    }
    return m.data;
}

// Own offers (each with its item id), 2,500 in each of four pages.
std::vector<Bytes> marketPages()
{
    std::vector<Bytes> pages;
    for (int page = 0; page < 4; ++page) {
        Out m;
        m.u8(0xF9).u16(0xFFFE).u32(1250);
        for (int list = 0; list < 2; ++list) {
            if (list == 1)
                m.u32(1250);
            for (uint32_t i = 0; i < 1250; ++i)
                m.u32(1700000000 + i).u16(i).u16(FirstItem + i % ItemTypes).u16(1 + i % 100).u32(1000 + i);
        }
        pages.push_back(m.data);
    }
    return pages;
}

void load(InputMessage& msg, const Bytes& bytes)
{
    msg.reset();
    msg.setMessageSize(0);
    msg.fillBuffer(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

size_t totalSize(const std::vector<Bytes>& messages)
{
    size_t bytes = 0;
    for (const auto& m : messages)
        bytes += m.size();
    return bytes;
}

void parseLoop(benchmark::State& state, const std::vector<Bytes>& messages)
{
    Session session;
    auto msg = std::make_shared<InputMessage>();
    for (auto _ : state) {
        for (const auto& m : messages) {
            load(*msg, m);
            session.protocol->parseMessage(msg);
        }
        state.PauseTiming();
        runLua("recorded = {}");
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * totalSize(messages)));
}

void memcpyLoop(benchmark::State& state, const std::vector<Bytes>& messages)
{
    std::vector<uint8_t> target(InputMessage::BufferSize);
    for (auto _ : state) {
        for (const auto& m : messages) {
            std::memcpy(target.data(), m.data(), m.size());
            benchmark::DoNotOptimize(target.data());
            benchmark::ClobberMemory();
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * totalSize(messages)));
}

void BM_CountedInventory10000(benchmark::State& state) { parseLoop(state, {countedInventory()}); }
BENCHMARK(BM_CountedInventory10000)->Unit(benchmark::kMicrosecond);

void BM_CountedInventory10000_Memcpy(benchmark::State& state) { memcpyLoop(state, {countedInventory()}); }
BENCHMARK(BM_CountedInventory10000_Memcpy)->Unit(benchmark::kMicrosecond);

void BM_MarketBrowse10000(benchmark::State& state) { parseLoop(state, marketPages()); }
BENCHMARK(BM_MarketBrowse10000)->Unit(benchmark::kMicrosecond);

void BM_MarketBrowse10000_Memcpy(benchmark::State& state) { memcpyLoop(state, marketPages()); }
BENCHMARK(BM_MarketBrowse10000_Memcpy)->Unit(benchmark::kMicrosecond);

} // namespace
