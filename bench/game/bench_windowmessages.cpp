// 10,000 messages of the interface's windows (party, prey, inspection, highscores)
// built, XTEA-framed and written to a local game-server sink, against writing the
// same frames already built.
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

void WindowMessagesBuiltAndFramed(benchmark::State& state)
{
    Session session;
    for (auto _ : state) {
        for (int i = 0; i < Actions; ++i) {
            switch (i % 4) {
            case 0: g_game.partyInvite(7); break;
            case 1: g_game.preyAction(1, 4, 0x0102); break;
            case 2: g_game.inspectionObject(1, 42, 3); break;
            default: g_game.requestHighscore(1, 2, 3, "World", 4, 5, 6, 7); break;
            }
            if (i % 64 == 0)
                Connection::poll();
        }
        Session::waitFor([&] { return session.sink->received >= Actions; });
        session.sink->received = 0;
    }
}
BENCHMARK(WindowMessagesBuiltAndFramed)->Unit(benchmark::kMillisecond);

void SameWindowFramesPrebuilt(benchmark::State& state)
{
    Session session;
    const std::vector<std::vector<uint8_t>> bodies = {
        {0xA3, 7, 0, 0, 0},
        {0xEB, 1, 4, 2, 1},
        {0xCD, 1, 42, 0, 3},
        {0xB1, 1, 2, 3, 0, 0, 0, 5, 0, 'W', 'o', 'r', 'l', 'd', 4, 5, 6, 0, 7},
    };
    std::vector<std::vector<uint8_t>> frames;
    for (int i = 0; i < Actions; ++i)
        frames.push_back(frameOf(bodies[static_cast<size_t>(i % 4)]));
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
BENCHMARK(SameWindowFramesPrebuilt)->Unit(benchmark::kMillisecond);

} // namespace
