// An offence-statistics page (0xDA type 13, every list full, client version 1521),
// a charms list of 255 charms (0xD8) and a burst of 100 party-analyzer messages of
// 10 members each (0x2B, all but the first throttled), each against memcpy of the
// same bytes; the scripts' events go to a recording table.
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/application.h"
#include "core/eventdispatcher.h"
#include "core/graphicalapplication.h"
#include "core/logger.h"
#include "game/session/client.h"
#include "game/session/game.h"
#include "game/session/gameconfig.h"
#include "game/session/protocolgame.h"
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
    Out& u64(uint64_t v) { return u32(static_cast<uint32_t>(v)).u32(static_cast<uint32_t>(v >> 32)); }
    Out& dbl(uint32_t v) { return u8(2).u32(0x7FFFFFFFu + v); }
    Out& str(const std::string& s)
    {
        u16(static_cast<uint32_t>(s.size()));
        data.insert(data.end(), s.begin(), s.end());
        return *this;
    }
};

void runLua(std::string_view code)
{
    g_lua.loadBuffer(code, "bench");
    g_lua.protectedCall();
}

struct Registrar : Application
{
    static void (Application::*entry())() { return &Registrar::registerLuaFunctions; }
};

struct Session
{
    std::shared_ptr<ProtocolGame> protocol = std::make_shared<ProtocolGame>();

    explicit Session(uint16_t version)
    {
        g_logger.setLevel(Fw::LogError);
        g_lua.init();
        (g_app.*Registrar::entry())();
        Client::registerLuaFunctions();
        g_dispatcher.init();
        g_gameConfig.setLastSupportedVersion(1600);
        g_game.setClientVersion(version);
        protocol->setGameInitialized(true);
        // A fixed clock: the burst's first message raises, the rest are throttled.
        protocol->setPartyAnalyzerClock([] { return int64_t{1} << 40; });
        runLua(R"lua(
recorded = {}
local function record(...) recorded[#recorded + 1] = {...} end
g_game.onCyclopediaCharacterOffenceStats = record
g_game.onUpdateBestiaryCharmsData = record
g_game.onPartyAnalyzer = record
)lua");
    }
    ~Session()
    {
        g_game.resetGameStates();
        g_dispatcher.poll();
        g_dispatcher.shutdown();
        g_lua.terminate();
    }
};

Bytes offencePage()
{
    Out m;
    m.u8(0xDA).u8(13).u8(0);
    for (uint32_t i = 0; i < 27; ++i)
        m.dbl(i);
    for (uint32_t i = 0; i < 7; ++i)
        m.u16(i);
    m.u16(1).u16(2).u16(3).u16(4).u16(5).u16(6).u8(7).u16(8).u16(9).u8(10).dbl(11).u8(12);
    m.u8(10);
    for (uint32_t i = 0; i < 10; ++i)
        m.u8(i).dbl(i);
    m.dbl(1).u16(20);
    for (uint32_t i = 0; i < 20; ++i)
        m.str("Dragon Lord " + std::to_string(i)).dbl(i);
    m.u8(8);
    for (uint32_t i = 0; i < 8; ++i)
        m.u8(i).dbl(i);
    m.dbl(2).dbl(3).u8(8);
    for (uint32_t i = 0; i < 8; ++i)
        m.u8(i).dbl(i);
    m.dbl(4).dbl(5).u16(1).u16(2).u16(3).u16(4);
    for (int list = 0; list < 3; ++list) {
        m.u8(10);
        for (uint32_t i = 0; i < 10; ++i)
            m.u8(i).dbl(i).dbl(i + 1);
    }
    m.dbl(6).dbl(7).dbl(8).u8(8);
    for (uint32_t i = 0; i < 8; ++i)
        m.u8(i).dbl(i);
    return m.data;
}

Bytes charmsList()
{
    Out m;
    m.u8(0xD8).u64(1ull << 40).u8(255);
    for (uint32_t i = 0; i < 255; ++i) {
        m.u8(i).u8(i % 4).u8(i % 2);
        if (i % 2)
            m.u16(i).u32(1000 + i);
    }
    m.u8(3).u16(500);
    for (uint32_t i = 0; i < 500; ++i)
        m.u32(i);
    return m.data;
}

std::vector<Bytes> partyBurst()
{
    std::vector<Bytes> messages;
    for (int n = 0; n < 100; ++n) {
        Out m;
        m.u8(0x2B).u32(1).u32(2).u8(3).u8(10);
        for (uint32_t i = 0; i < 10; ++i)
            m.u32(0x10000000 + i).u8(i % 2).u64(1ull << 33).u64(i).u64(1ull << 34).u64(i * 7);
        m.u8(1).u8(10);
        for (uint32_t i = 0; i < 10; ++i)
            m.u32(0x10000000 + i).str("Member " + std::to_string(i));
        messages.push_back(m.data);
    }
    return messages;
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

void parseLoop(benchmark::State& state, uint16_t version, const std::vector<Bytes>& messages)
{
    Session session(version);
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

void BM_OffenceStatsPage(benchmark::State& state) { parseLoop(state, 1521, {offencePage()}); }
BENCHMARK(BM_OffenceStatsPage)->Unit(benchmark::kMicrosecond);

void BM_OffenceStatsPage_Memcpy(benchmark::State& state) { memcpyLoop(state, {offencePage()}); }
BENCHMARK(BM_OffenceStatsPage_Memcpy)->Unit(benchmark::kMicrosecond);

void BM_CharmsList255(benchmark::State& state) { parseLoop(state, 1410, {charmsList()}); }
BENCHMARK(BM_CharmsList255)->Unit(benchmark::kMicrosecond);

void BM_CharmsList255_Memcpy(benchmark::State& state) { memcpyLoop(state, {charmsList()}); }
BENCHMARK(BM_CharmsList255_Memcpy)->Unit(benchmark::kMicrosecond);

void BM_PartyAnalyzerBurst100x10(benchmark::State& state) { parseLoop(state, 1400, partyBurst()); }
BENCHMARK(BM_PartyAnalyzerBurst100x10)->Unit(benchmark::kMicrosecond);

void BM_PartyAnalyzerBurst100x10_Memcpy(benchmark::State& state) { memcpyLoop(state, partyBurst()); }
BENCHMARK(BM_PartyAnalyzerBurst100x10_Memcpy)->Unit(benchmark::kMicrosecond);

} // namespace
