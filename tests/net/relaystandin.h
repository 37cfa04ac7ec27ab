#pragma once
// Relay proxy stand-ins on 127.0.0.1 for the relay tests, written from the relay
// wire table (size u16 | session u32 | packet u32 | third word u32 | payload, all
// little-endian), independent of the client's relay code.
//
// RelayStandIn is one relay: it accepts the client's proxy connection (a new one
// replaces the old), answers pings unless told to stall, and either queues every other
// packet for the test to read or hands it to a handler. The test can send any bytes
// back, well formed or not, and drop the connection.
//
// RelayHub joins several relays to one game server the way a relay network would:
// one upstream TCP connection per session to the port named in the open packet,
// client data de-duplicated and put in order before it goes upstream, and every frame
// from the server numbered once and sent through every relay the session is open on.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "wireformat.h"

namespace nettest {

struct RelayPacket
{
    uint16_t sizeField = 0;
    uint32_t session = 0;
    uint32_t packet = 0;
    uint32_t third = 0;
    wire::Bytes payload;

    bool isPing() const { return session == 0; }
    bool isOpen() const { return session != 0 && packet == 0; }
    bool isClose() const { return session != 0 && packet == 0xFFFFFFFFu; }
};

// A packet of the relay format with the size field 12 + payload.
wire::Bytes relayPacket(uint32_t session, uint32_t packet, uint32_t third, const wire::Bytes& payload = {});
// A data packet carrying one game frame (size field included) for a session.
inline wire::Bytes relayData(uint32_t session, uint32_t packet, uint32_t ack, const wire::Bytes& frame)
{
    return relayPacket(session, packet, ack, frame);
}
inline wire::Bytes relayClose(uint32_t session) { return relayPacket(session, 0xFFFFFFFFu, 0); }

class RelayStandIn
{
public:
    RelayStandIn();
    ~RelayStandIn();
    RelayStandIn(const RelayStandIn&) = delete;
    RelayStandIn& operator=(const RelayStandIn&) = delete;

    uint16_t port() const { return m_port; }

    // Stalling: pings are read and recorded but no pong goes back.
    void setAnswerPings(bool answer) { m_answerPings = answer; }
    // Each pong waits this long, so the client measures a round trip above 0.
    void setPongDelay(std::chrono::milliseconds delay) { m_pongDelayMs = static_cast<int>(delay.count()); }
    // Every packet but pings goes to the handler (on the reader thread) instead of
    // the queue.
    void setHandler(std::function<void(RelayStandIn&, const RelayPacket&)> handler);

    // The next non-ping packet, waiting up to the time-out.
    std::optional<RelayPacket> next(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Waits for a packet matching the condition, skipping others.
    std::optional<RelayPacket> nextWhere(const std::function<bool(const RelayPacket&)>& condition,
                                         std::chrono::milliseconds timeout = std::chrono::seconds(5));
    std::vector<RelayPacket> pings() const;
    int connections() const { return m_connections.load(); }
    bool waitForConnections(int count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    bool waitForPings(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

    // To the current connection; false when there is none or it failed.
    bool send(const wire::Bytes& bytes);
    void dropConnection();

private:
    void acceptLoop();
    void readLoop(int fd);

    int m_listenFd = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_answerPings{true};
    std::atomic<int> m_pongDelayMs{0};
    std::atomic<int> m_connections{0};
    std::thread m_acceptThread;
    std::vector<std::thread> m_readers;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    int m_fd = -1;
    std::mutex m_sendMutex;
    std::deque<RelayPacket> m_queue;
    std::vector<RelayPacket> m_pings;
    std::function<void(RelayStandIn&, const RelayPacket&)> m_handler;
};

class RelayHub
{
public:
    explicit RelayHub(size_t relayCount, bool blockFraming = false);
    ~RelayHub();

    RelayStandIn& relay(size_t index) { return *m_relays[index]; }
    size_t size() const { return m_relays.size(); }
    // Frames the server sent that reached the client side, and client data that went
    // upstream (each counted once).
    size_t upstreamFrames() const { return m_upstreamFrames.load(); }

private:
    struct Upstream
    {
        int fd = -1;
        uint32_t nextFromClient = 1;
        uint32_t nextToClient = 1;
        std::map<uint32_t, wire::Bytes> early;
        std::set<RelayStandIn*> openOn;
        std::thread reader;
    };

    void onPacket(RelayStandIn& relay, const RelayPacket& packet);
    void upstreamLoop(uint32_t session, std::shared_ptr<Upstream> upstream);

    bool m_block;
    std::vector<std::unique_ptr<RelayStandIn>> m_relays;
    std::mutex m_mutex;
    std::map<uint32_t, std::shared_ptr<Upstream>> m_sessions;
    std::atomic<size_t> m_upstreamFrames{0};
    std::atomic<bool> m_stopping{false};
};

} // namespace nettest
