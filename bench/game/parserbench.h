#pragma once
// The fixture of the server-message parser benchmarks.
//
// - Writer writes the bytes of a message (little-endian integers, strings, wire
//   doubles, positions).
// - World sets up a client able to parse: the script engine with the client's
//   script API, the dispatcher, the game at the given versions, an empty thing-type
//   table and a ProtocolGame marked initialised; its destructor undoes all of it
//   but the dispatcher, which runs what is left and stays up for the benchmarks
//   after it (a dispatcher is started once per process and cannot be restarted).
//   addItemTypes, addLocalPlayer and recordEvents add what a benchmark needs.
// - parseLoop runs messages through ProtocolGame::parseMessage once an iteration
//   (clearing the recorded events between iterations, untimed), after checking that
//   the dispatcher runs what is posted; memcpyLoop copies the same bytes, as the
//   baseline.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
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
#include "game/things/localplayer.h"
#include "game/things/thingtype.h"
#include "game/things/thingtypemanager.h"
#include "net/inputmessage.h"
#include "script/luainterface.h"

#include "../dispatchprobe.h"

namespace benchparser {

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
    Writer& u64(uint64_t v) { return u32(static_cast<uint32_t>(v)).u32(static_cast<uint32_t>(v >> 32)); }
    // The wire double: precision, then the value scaled by 10^precision, offset.
    Writer& dbl(uint8_t precision, uint32_t scaled) { return u8(precision).u32(0x7FFFFFFFu + scaled); }
    Writer& str(const std::string& s)
    {
        u16(static_cast<uint32_t>(s.size()));
        data.insert(data.end(), s.begin(), s.end());
        return *this;
    }
    Writer& pos(uint16_t x, uint16_t y, uint8_t z) { return u16(x).u16(y).u8(z); }
};

// A thing type of one 1x1 sprite and no attributes.
inline ThingTypePtr plainType(uint16_t id, ThingCategory category = ThingCategoryItem)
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

inline void runLua(std::string_view code)
{
    g_lua.loadBuffer(code, "bench");
    g_lua.protectedCall();
}

struct Registrar : Application
{
    static void (Application::*entry())() { return &Registrar::registerLuaFunctions; }
};

struct World
{
    std::shared_ptr<ProtocolGame> protocol = std::make_shared<ProtocolGame>();
    bool recording = false;

    // A protocol version of 0 leaves it unset.
    World(uint16_t lastSupportedVersion, uint16_t clientVersion, uint16_t protocolVersion = 0)
    {
        g_logger.setLevel(Fw::LogError);
        g_lua.init();
        (g_app.*Registrar::entry())();
        Client::registerLuaFunctions();
        g_dispatcher.init();
        g_gameConfig.setLastSupportedVersion(lastSupportedVersion);
        g_game.setClientVersion(clientVersion);
        if (protocolVersion != 0)
            g_game.setProtocolVersion(protocolVersion);
        g_things.init();
        protocol->setGameInitialized(true);
    }
    ~World()
    {
        g_game.resetGameStates();
        g_dispatcher.poll();
        g_things.terminate();
        g_game.setProtocolVersion(0);
        g_lua.terminate();
    }
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // Item types first .. first + count - 1 (the table grows to hold them).
    static void addItemTypes(uint16_t first, uint16_t count)
    {
        auto& items = g_things.getThingTypes(ThingCategoryItem);
        if (items.size() < static_cast<size_t>(first + count))
            items.resize(first + count, g_things.getNullThingType());
        for (uint16_t id = first; id < first + count; ++id)
            items[id] = plainType(id);
    }

    LocalPlayerPtr addLocalPlayer(uint32_t id = 0x10000001)
    {
        auto player = std::make_shared<LocalPlayer>();
        player->setId(id);
        g_game.setLocalPlayer(player);
        protocol->setLocalPlayer(player);
        return player;
    }

    // The named fields of g_game append their arguments to the global table
    // "recorded", which parseLoop clears between iterations.
    void recordEvents(std::initializer_list<std::string_view> handlers)
    {
        std::string code = "recorded = {}\nlocal function record(...) recorded[#recorded + 1] = {...} end\n";
        for (const auto handler : handlers)
            code.append("g_game.").append(handler).append(" = record\n");
        runLua(code);
        recording = true;
    }
};

// A fresh message over the bytes, its buffer reused from iteration to iteration.
inline void load(InputMessage& msg, const Bytes& bytes)
{
    msg.reset();
    msg.setMessageSize(0);
    msg.fillBuffer(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

inline size_t totalSize(const std::vector<Bytes>& messages)
{
    size_t bytes = 0;
    for (const auto& m : messages)
        bytes += m.size();
    return bytes;
}

inline void parseLoop(benchmark::State& state, World& world, const std::vector<Bytes>& messages)
{
    if (!benchprobe::dispatcherRuns(state, g_dispatcher, "g_dispatcher"))
        return;
    auto msg = std::make_shared<InputMessage>();
    for (auto _ : state) {
        for (const auto& m : messages) {
            load(*msg, m);
            world.protocol->parseMessage(msg);
        }
        if (world.recording) {
            state.PauseTiming();
            runLua("recorded = {}");
            state.ResumeTiming();
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(totalSize(messages)));
}

inline void memcpyLoop(benchmark::State& state, const std::vector<Bytes>& messages)
{
    std::vector<uint8_t> target(InputMessage::BufferSize);
    for (auto _ : state) {
        for (const auto& m : messages) {
            std::memcpy(target.data(), m.data(), m.size());
            benchmark::DoNotOptimize(target.data());
            benchmark::ClobberMemory();
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(totalSize(messages)));
}

} // namespace benchparser
