#pragma once
// One relay proxy: keeps itself connected to its host and port, reconnects after
// every failure, measures the round trip with pings, writes the relay packets the
// sessions give it one after another, and hands each packet it reads to the session
// it names. Every member except the constructor, start, terminate and the readers of
// the status values runs on the proxy I/O thread.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "net/asio.h"
#include "net/relay.h"

class Proxy : public std::enable_shared_from_this<Proxy>
{
public:
    enum State : int32_t { Idle = 0, Connecting = 1, Connected = 2, Ready = 3 };

    Proxy(asio::io_context& ioService, std::string host, uint16_t port, int32_t priority);

    // Any thread: posted to the proxy I/O service.
    void start();
    void terminate();
    bool isTerminated() const { return m_terminated.load(); }

    // Proxy I/O thread.
    void send(const relay::SharedBytes& packet);
    void closeSession(uint32_t sessionId);
    void addOpenSession() { m_openSessions.fetch_add(1); }

    // Readable from any thread.
    const std::string& getHost() const { return m_host; }
    uint16_t getPort() const { return m_port; }
    int32_t getState() const { return m_state.load(); }
    int32_t getPing() const { return m_ping.load(); }
    int32_t getPriority() const { return m_priority; }
    // priority + round trip, wrapping; compared as unsigned.
    uint32_t getScore() const { return static_cast<uint32_t>(m_priority) + static_cast<uint32_t>(m_ping.load()); }
    uint32_t getConnects() const { return m_connects.load(); }
    int32_t getOpenSessions() const { return m_openSessions.load(); }
    std::string getResolvedAddress() const;
    // "P: .. RP: .. In: n (b)  Out: n (b) Conns: n Sess: n R: address"
    std::string getDebugInfo() const;

private:
    void check(const std::error_code& error);
    void connect();
    void onResolve(const std::error_code& error, const asio::ip::tcp::resolver::results_type& results);
    void onConnect(const std::error_code& error);
    void disconnect();
    void sendPing();
    void writeFront();
    void readHeader();
    void onHeader(const std::error_code& error, size_t bytes);
    void onBody(const std::error_code& error, size_t bytes);

    asio::io_context& m_ioService;
    asio::steady_timer m_timer;
    asio::ip::tcp::socket m_socket;
    std::unique_ptr<asio::ip::tcp::resolver> m_resolver;
    std::atomic<int32_t> m_state{Idle};
    const std::string m_host;
    const uint16_t m_port;
    std::atomic<bool> m_terminated{false};
    std::array<uint8_t, 65536> m_readBuffer{};
    std::deque<relay::SharedBytes> m_sendQueue;
    bool m_pingPending = false;
    std::atomic<int32_t> m_ping{0};
    const int32_t m_priority;
    std::chrono::steady_clock::time_point m_pingSentAt{};
    std::atomic<uint32_t> m_packetsIn{0};
    std::atomic<uint32_t> m_packetsOut{0};
    std::atomic<uint32_t> m_bytesIn{0};
    std::atomic<uint32_t> m_bytesOut{0};
    std::atomic<uint32_t> m_connects{0};
    std::atomic<int32_t> m_openSessions{0};
    mutable std::mutex m_addressMutex;
    std::string m_resolvedAddress;
};
