// 10,000 player actions (use, move, walk) built, XTEA-framed and written to a local
// game-server sink, against writing the same frames already built.
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/application.h"
#include "core/eventdispatcher.h"
#include "core/graphicalapplication.h"
#include "game/session/client.h"
#include "game/session/game.h"
#include "game/session/gameconfig.h"
#include "game/session/protocolgame.h"
#include "game/things/item.h"
#include "game/things/thingtype.h"
#include "game/things/thingtypemanager.h"
#include "net/connection.h"
#include "net/framing.h"
#include "net/protocol.h"
#include "net/server.h"
#include "script/luainterface.h"

namespace {

constexpr int Actions = 10000;
constexpr uint32_t Key[4] = {1, 2, 3, 4};

// Counts the frames it reads, with the client's framing.
class Sink : public Protocol
{
public:
    int received = 0;

protected:
    void onRecv(const InputMessagePtr&) override
    {
        ++received;
        recv();
    }
};

struct Registrar : Application
{
    static void (Application::*entry())() { return &Registrar::registerLuaFunctions; }
};

struct Session
{
    std::shared_ptr<Server> server = Server::create(0);
    std::shared_ptr<Sink> sink = std::make_shared<Sink>();

    Session()
    {
        g_lua.init();
        (g_app.*Registrar::entry())();
        Client::registerLuaFunctions();
        g_dispatcher.init();
        g_things.getThingTypes(ThingCategoryItem).assign(300, std::make_shared<ThingType>());
        g_gameConfig.setLastSupportedVersion(1100);
        g_game.setProtocolVersion(1099);
        g_game.setClientVersion(1099);
        g_game.enableFeature(1);
        server->setAcceptCallback([this](const ConnectionPtr& connection, const std::string&, int) {
            sink->setConnection(connection);
            sink->enableChecksum();
            sink->recv();
        });
        server->acceptNext();
        g_game.loginWorld("1", "pw", "w", "127.0.0.1", server->getPort(), "c", "", "", "");
        waitFor([this] { return g_game.getProtocolGame()->isConnected() && sink->received == 1; });
        // From here on both sides encrypt, as after a login with the key.
        g_game.getProtocolGame()->setXteaKey(Key[0], Key[1], Key[2], Key[3]);
        g_game.getProtocolGame()->enableXteaEncryption();
        sink->setXteaKey(Key[0], Key[1], Key[2], Key[3]);
        sink->enableXteaEncryption();
        g_game.processGameStart();
        waitFor([this] { return sink->received == 2; });
        sink->received = 0;
    }
    ~Session()
    {
        g_game.processDisconnect();
        g_lua.terminate();
    }
    template<typename F>
    static void waitFor(F done)
    {
        while (!done()) {
            Connection::poll();
            g_ioService.run_one_for(std::chrono::milliseconds(1));
        }
    }
};

// The classic frame of a body: size, Adler-32, then XTEA over length, body, padding.
std::vector<uint8_t> frameOf(const std::vector<uint8_t>& body)
{
    std::vector<uint8_t> inner{static_cast<uint8_t>(body.size()), static_cast<uint8_t>(body.size() >> 8)};
    inner.insert(inner.end(), body.begin(), body.end());
    inner.resize((inner.size() + 7) / 8 * 8, 0);
    net::XteaKey key{Key[0], Key[1], Key[2], Key[3]};
    net::xteaEncrypt(inner.data(), inner.size(), key);
    const uint32_t sum = net::adler32(inner.data(), inner.size());
    const size_t size = inner.size() + 4;
    std::vector<uint8_t> frame{static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(sum),
                               static_cast<uint8_t>(sum >> 8), static_cast<uint8_t>(sum >> 16),
                               static_cast<uint8_t>(sum >> 24)};
    frame.insert(frame.end(), inner.begin(), inner.end());
    return frame;
}

void ActionsBuiltAndFramed(benchmark::State& state)
{
    Session session;
    auto item = Item::create(42);
    item->setPosition(Position(100, 200, 7));
    item->setStackPos(1);
    const Position to(101, 200, 7);
    for (auto _ : state) {
        for (int i = 0; i < Actions; ++i) {
            switch (i % 3) {
            case 0: g_game.use(item); break;
            case 1: g_game.move(item, to, 1); break;
            default: g_game.walk(Vel::North); break;
            }
            if (i % 64 == 0)
                Connection::poll();
        }
        Session::waitFor([&] { return session.sink->received >= Actions; });
        session.sink->received = 0;
    }
}
BENCHMARK(ActionsBuiltAndFramed)->Unit(benchmark::kMillisecond);

void SameFramesPrebuilt(benchmark::State& state)
{
    Session session;
    const std::vector<std::vector<uint8_t>> bodies = {
        {0x82, 0x64, 0, 0xC8, 0, 7, 42, 0, 1, 0},
        {0x78, 0x64, 0, 0xC8, 0, 7, 42, 0, 1, 0x65, 0, 0xC8, 0, 7, 1},
        {0x65},
    };
    std::vector<std::vector<uint8_t>> frames;
    for (int i = 0; i < Actions; ++i)
        frames.push_back(frameOf(bodies[static_cast<size_t>(i % 3)]));
    const auto connection = g_game.getProtocolGame()->getConnection();
    for (auto _ : state) {
        for (int i = 0; i < Actions; ++i) {
            const auto& frame = frames[static_cast<size_t>(i)];
            connection->write(frame.data(), static_cast<uint32_t>(frame.size()));
            if (i % 64 == 0)
                Connection::poll();
        }
        Session::waitFor([&] { return session.sink->received >= Actions; });
        session.sink->received = 0;
    }
}
BENCHMARK(SameFramesPrebuilt)->Unit(benchmark::kMillisecond);

} // namespace
