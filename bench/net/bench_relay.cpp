// 10,000 framed messages from a game-server stand-in to a protocol, once over a
// direct loopback connection and once through two relay stand-ins (the relay goal is
// at most twice the direct time).
#include <chrono>
#include <future>
#include <thread>

#include <benchmark/benchmark.h>

#include "core/clock.h"
#include "gameserverstandin.h"
#include "net/connection.h"
#include "net/protocol.h"
#include "net/proxymanager.h"
#include "net/sessioninfo.h"
#include "relaystandin.h"

namespace {

// Must stay a multiple of the 500 frames per burst in serveBurst, or more messages are sent than
// are counted for.
constexpr int MessageCount = 10000;

// Sends a one-byte hello, which the server side waits for before its burst, then counts whatever
// arrives and asks for the next message each time.
class CountingProtocol : public Protocol
{
public:
    int received = 0;

protected:
    void onConnect() override
    {
        auto hello = std::make_shared<OutputMessage>();
        hello->addU8(1);
        send(hello);
        recv();
    }
    void onRecv(const InputMessagePtr&) override
    {
        ++received;
        recv();
    }
    // Errors are ignored here; a broken connection shows up in receiveAll as a count that is still
    // short at the deadline.
    void onError(const std::error_code&) override {}
};

void serveBurst(nettest::GameServerStandIn& server)
{
    server.serve([](nettest::Peer& peer) {
        // Reading the hello first holds the burst back until the client has connected and sent
        // something.
        peer.readPayload(wire::Format{});
        const wire::Bytes frame = wire::frame(wire::Bytes(32, 0x42), wire::Format{});
        wire::Bytes burst;
        burst.reserve(frame.size() * 500);
        // 20 sends of 500 frames make up the 10,000 messages; batching keeps the sender's own cost
        // per message low.
        for (int sent = 0; sent < MessageCount; sent += 500) {
            burst.clear();
            for (int i = 0; i < 500; ++i)
                burst.insert(burst.end(), frame.begin(), frame.end());
            peer.send(burst);
        }
        // Keeps the connection open until the client has read everything and closes it.
        peer.waitForClose(std::chrono::seconds(30));
    });
}

void receiveAll(const std::string& host, benchmark::State& state)
{
    net::setClientVersion(1100);
    // Server start, connecting and teardown fall inside the timed loop, so each iteration measures
    // a whole session.
    for (auto _ : state) {
        nettest::GameServerStandIn server;
        serveBurst(server);
        auto protocol = std::make_shared<CountingProtocol>();
        protocol->connect(host, server.port());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (protocol->received < MessageCount && std::chrono::steady_clock::now() < deadline) {
            if (g_ioService.run_one_for(std::chrono::milliseconds(1)) == 0)
                std::this_thread::yield();
            // A context that runs out of work stops, and would then return 0 at once on every
            // later call; restart clears that state.
            g_ioService.restart();
        }
        if (protocol->received < MessageCount)
            state.SkipWithError("not every message arrived");
        // Disconnecting comes before the join because the server's handler waits for the close,
        // for up to 30 seconds.
        protocol->disconnect();
        server.join();
        Connection::poll();
    }
    state.SetItemsProcessed(state.iterations() * MessageCount);
}

void DirectLoopback(benchmark::State& state)
{
    receiveAll("127.0.0.1", state);
}
BENCHMARK(DirectLoopback)->Unit(benchmark::kMillisecond)->Iterations(5);

void ThroughTwoRelays(benchmark::State& state)
{
    g_proxy.resumeKeepAlive();
    auto thread = std::async(std::launch::async, [] { g_proxy.runIoThread(); });
    {
        // The inner scope destroys the relays before the wait for the I/O thread, but after the
        // proxies are cleared and the pause has passed.
        nettest::RelayHub hub(2);
        g_proxy.addProxy("127.0.0.1", hub.relay(0).port(), 0);
        g_proxy.addProxy("127.0.0.1", hub.relay(1).port(), 10);
        // Both ready before the clock starts.
        hub.relay(0).waitForPings(1);
        hub.relay(1).waitForPings(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        receiveAll("proxy", state);
        g_proxy.clear();
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
    }
    g_proxy.releaseKeepAlive();
    // If the I/O thread hasn't returned within 3 seconds of the release, it is stopped explicitly,
    // as get() would otherwise block for as long as it runs.
    if (thread.wait_for(std::chrono::seconds(3)) != std::future_status::ready)
        g_proxy.stop();
    thread.get();
}
BENCHMARK(ThroughTwoRelays)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
