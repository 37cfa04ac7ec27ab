#pragma once
// One game connection carried through relay proxies instead of a TCP connection of
// its own. Opens itself on up to maxActiveProxies ready proxies, numbers what its
// protocol sends and sends it through each of them, keeps it until the far end
// acknowledges it, resends it through every proxy it takes into use, and hands the
// incoming messages to its protocol once each and in number order. Only the proxies
// it is opened on may deliver or close. Everything but the constructor, send and
// terminate runs on the proxy I/O thread; the protocol is reached through the two
// callbacks, which run there too.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <system_error>

#include "net/asio.h"
#include "net/relay.h"

class Session : public std::enable_shared_from_this<Session>
{
public:
    using DataCallback = std::function<void(const relay::SharedBytes&)>;
    using ErrorCallback = std::function<void(const std::error_code&)>;

    Session(asio::io_context& ioService, uint16_t serverPort, DataCallback dataCallback, ErrorCallback errorCallback);

    uint32_t getId() const { return m_id; }
    void setMaxActiveProxies(size_t count) { m_maxActiveProxies = count < 1 ? 1 : count; }

    // Proxy I/O thread (posted by the creator).
    void start();
    // Any thread: one framed game message; an empty or over-long one ends the session.
    void send(const relay::SharedBytes& message);
    // Any thread; only the first call has an effect.
    void terminate(const std::error_code& error);
    bool isTerminated() const { return m_terminated.load(); }

    // From a proxy's read loop.
    void onPacket(const ProxyPtr& from, uint32_t packetId, uint32_t acknowledged, relay::SharedBytes message);
    void onClosePacket(const ProxyPtr& from);

private:
    void check(const std::error_code& error);
    void selectProxies();
    void sendData(const relay::SharedBytes& message);
    void finish(const std::error_code& error);

    asio::io_context& m_ioService;
    asio::steady_timer m_timer;
    const uint32_t m_id;
    const uint16_t m_serverPort;
    std::atomic<bool> m_terminated{false};
    DataCallback m_dataCallback;
    ErrorCallback m_errorCallback;
    // Each with the proxy's connection count when the session opened itself there: a
    // proxy that reconnected between two checks has forgotten the session.
    std::map<ProxyPtr, uint32_t> m_activeProxies;
    size_t m_maxActiveProxies = 2;
    std::map<uint32_t, relay::SharedBytes> m_received;
    std::map<uint32_t, relay::SharedBytes> m_unacknowledged;
    uint32_t m_nextIncomingId = 1;
    uint32_t m_nextOutgoingId = 1;
    std::chrono::steady_clock::time_point m_lastActivity{};
};
