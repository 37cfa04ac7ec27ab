#pragma once
// A game session logged in to a local sink that reads the client's frames, for the
// benchmarks of client messages: both sides encrypt with a fixed XTEA key after the
// game starts, and frameOf builds the same frames by hand for the baselines.
#include <memory>
#include <vector>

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

namespace benchsession {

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
static std::vector<uint8_t> frameOf(const std::vector<uint8_t>& body)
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

// Runs send(i) for i in [0, count) (each writes one message), polling the
// connection every 64, then waits until the sink has read them all.
template<typename F>
void sendAll(Session& session, int count, F send)
{
    for (int i = 0; i < count; ++i) {
        send(i);
        if (i % 64 == 0)
            Connection::poll();
    }
    Session::waitFor([&] { return session.sink->received >= count; });
    session.sink->received = 0;
}

// `count` frames of the bodies in turn, for the baselines.
static std::vector<std::vector<uint8_t>> framesOf(const std::vector<std::vector<uint8_t>>& bodies, int count)
{
    std::vector<std::vector<uint8_t>> frames;
    for (int i = 0; i < count; ++i)
        frames.push_back(frameOf(bodies[static_cast<size_t>(i) % bodies.size()]));
    return frames;
}

// Writes the frames already built straight to the session's connection.
static void writeAll(Session& session, const ConnectionPtr& connection, const std::vector<std::vector<uint8_t>>& frames)
{
    sendAll(session, static_cast<int>(frames.size()), [&](int i) {
        const auto& frame = frames[static_cast<size_t>(i)];
        connection->write(frame.data(), static_cast<uint32_t>(frame.size()));
    });
}

} // namespace benchsession
