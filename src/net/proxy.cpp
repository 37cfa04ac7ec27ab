/*
 * Runs the life of one relay connection as a timer-driven state machine. A periodic check connects
 * when the proxy is Idle, drops a connection whose connect or pong is overdue, and pings one that
 * is Ready. Connecting passes through name lookup, socket and first ping, and the first pong makes
 * the proxy Ready. Reading alternates between size field and body in one shared buffer, while
 * writing drains a queue one packet at a time. Failures lead back to Idle, which leaves the retry
 * to the next check.
 */
#include "net/proxy.h"

#include <fmt/format.h>

#include "net/relaysession.h"

namespace {
constexpr int32_t DisconnectedPing = 5000;
constexpr int SocketBufferSize = 65536;
} // namespace

Proxy::Proxy(asio::io_context& ioService, std::string host, uint16_t port, int32_t priority)
    : m_ioService(ioService)
    , m_timer(ioService)
    , m_socket(ioService)
    , m_host(std::move(host))
    , m_port(port)
    , m_priority(priority)
{
}

void Proxy::start()
{
    // The set holds the owning reference, since ProxyManager keeps a weak pointer. The first check
    // runs right after and, finding Idle, connects.
    asio::post(m_ioService, [self = shared_from_this()] {
        relay::liveProxies().insert(self);
        self->check({});
    });
}

void Proxy::terminate()
{
    if (m_terminated.exchange(true))
        return;
    asio::post(m_ioService, [self = shared_from_this()] {
        relay::liveProxies().erase(self);
        self->disconnect();
        // Ends the check loop, whose waiting handler holds a reference to the proxy.
        self->m_timer.cancel();
    });
}

std::string Proxy::getResolvedAddress() const
{
    std::lock_guard lock(m_addressMutex);
    return m_resolvedAddress;
}

std::string Proxy::getDebugInfo() const
{
    // Read once so that both figures agree: priority 10 and ping 45 print as P: 55 RP: 45.
    const int32_t ping = m_ping.load();
    return fmt::format("P: {} RP: {} In: {} ({})  Out: {} ({}) Conns: {} Sess: {} R: {}",
                       static_cast<int32_t>(static_cast<uint32_t>(m_priority) + static_cast<uint32_t>(ping)), ping,
                       m_packetsIn.load(), m_bytesIn.load(), m_packetsOut.load(), m_bytesOut.load(), m_connects.load(),
                       static_cast<uint32_t>(m_openSessions.load()), getResolvedAddress());
}

void Proxy::check(const std::error_code& error)
{
    // Returning before the timer is armed again ends the loop. The flag is needed beside the error
    // because a wait that had already expired when cancelled still reports success.
    if (error || m_terminated)
        return;

    const auto now = std::chrono::steady_clock::now();
    const auto t = relay::timings();
    const int32_t state = m_state.load();
    if (state == Idle) {
        connect();
    } else {
        const uint32_t elapsed = relay::millisSince(m_pingSentAt, now);
        if (state == Connecting) {
            if (elapsed > static_cast<uint32_t>(t.connectTimeoutMs))
                disconnect();
        } else if (m_pingPending) {
            // With the default timings, an unanswered ping from a Ready proxy is looked at after
            // about 2500, 5000 and 7500 ms. The last exceeds 7450 and disconnects, and the check
            // after that reconnects.
            const int32_t limit = state == Connected ? t.firstPongTimeoutMs : t.pongTimeoutMs;
            if (elapsed > static_cast<uint32_t>(limit))
                disconnect();
        } else if (state == Ready) {
            sendPing();
        }
    }

    m_timer.expires_after(std::chrono::milliseconds(t.proxyCheckMs));
    m_timer.async_wait([self = shared_from_this()](const std::error_code& e) { self->check(e); });
}

void Proxy::connect()
{
    // Packets left from the previous connection must go: send starts a write when it finds the
    // queue empty, so a leftover would keep the new connection from writing.
    m_sendQueue.clear();
    m_pingPending = false;
    m_state = Connecting;
    m_connects.fetch_add(1);
    m_openSessions = 0;

    m_resolver = std::make_unique<asio::ip::tcp::resolver>(m_ioService);
    m_resolver->async_resolve(m_host, "http",
                              [self = shared_from_this()](const std::error_code& e,
                                                          const asio::ip::tcp::resolver::results_type& results) {
                                  self->onResolve(e, results);
                              });
}

void Proxy::onResolve(const std::error_code& error, const asio::ip::tcp::resolver::results_type& results)
{
    if (m_terminated)
        return;
    asio::ip::tcp::endpoint endpoint;
    // When the lookup fails, the host may still be a literal IPv4 address. The port always comes
    // from m_port, as the service name given to the resolver is a mere placeholder.
    if (error || results.empty()) {
        std::error_code parseError;
        const auto address = asio::ip::make_address_v4(m_host, parseError);
        if (parseError) {
            m_state = Idle;
            return;
        }
        endpoint = asio::ip::tcp::endpoint(address, m_port);
    } else {
        endpoint = results.begin()->endpoint();
        endpoint.port(m_port);
    }

    {
        std::lock_guard lock(m_addressMutex);
        m_resolvedAddress = endpoint.address().to_string();
    }

    m_socket = asio::ip::tcp::socket(m_ioService);
    // Until the first ping is sent, this stamp marks the start of the connect, which check
    // measures against connectTimeoutMs.
    m_pingSentAt = std::chrono::steady_clock::now();
    std::error_code openError;
    m_socket.open(endpoint.protocol(), openError);
    if (openError) {
        asio::post(m_ioService, [self = shared_from_this(), openError] { self->onConnect(openError); });
        return;
    }
    m_socket.async_connect(endpoint, [self = shared_from_this()](const std::error_code& e) { self->onConnect(e); });
}

void Proxy::onConnect(const std::error_code& error)
{
    if (error || m_terminated) {
        if (!m_terminated)
            m_state = Idle;
        return;
    }
    std::error_code ignored;
    m_socket.set_option(asio::ip::tcp::no_delay(true), ignored);
    m_socket.set_option(asio::socket_base::send_buffer_size(SocketBufferSize), ignored);
    m_socket.set_option(asio::socket_base::receive_buffer_size(SocketBufferSize), ignored);
    m_state = Connected;
    readHeader();
    sendPing();
}

void Proxy::disconnect()
{
    std::error_code ignored;
    m_socket.close(ignored);
    m_ping = DisconnectedPing;
    m_state = Idle;
}

void Proxy::sendPing()
{
    // One ping is outstanding at a time, because check waits for m_pingPending to clear, so a
    // single stamp is enough to time the pong. The payload reports the last ping value, low byte
    // first: 300 travels as 2C 01 00 00.
    m_pingSentAt = std::chrono::steady_clock::now();
    m_pingPending = true;
    const uint32_t ping = static_cast<uint32_t>(m_ping.load());
    uint8_t payload[4];
    for (int i = 0; i < 4; ++i)
        payload[i] = static_cast<uint8_t>(ping >> (8 * i));
    send(relay::makePacket(0, 0, relay::clientInstanceId(), payload, sizeof(payload)));
}

void Proxy::send(const relay::SharedBytes& packet)
{
    // A waiting packet stands for a write in progress, whose completion goes on to the new one.
    // Starting a second write here could mix the bytes of two packets on the stream.
    const bool idle = m_sendQueue.empty();
    m_sendQueue.push_back(packet);
    if (idle)
        writeFront();
}

void Proxy::closeSession(uint32_t sessionId)
{
    send(relay::makePacket(sessionId, relay::ClosePacketId, 0));
    m_openSessions.fetch_sub(1);
}

void Proxy::writeFront()
{
    const relay::SharedBytes& packet = m_sendQueue.front();
    // The handler's copy of the pointer keeps the bytes alive until the write ends, even if
    // connect clears the queue meanwhile.
    asio::async_write(m_socket, asio::buffer(*packet),
                      [self = shared_from_this(), packet](const std::error_code& error, size_t bytes) {
                          if (error) {
                              self->disconnect();
                              return;
                          }
                          self->m_packetsOut.fetch_add(1);
                          self->m_bytesOut.fetch_add(static_cast<uint32_t>(bytes));
                          // A reconnection may have emptied the queue meanwhile.
                          if (self->m_sendQueue.empty() || self->m_sendQueue.front() != packet)
                              return;
                          self->m_sendQueue.pop_front();
                          if (!self->m_sendQueue.empty())
                              self->writeFront();
                      });
}

void Proxy::readHeader()
{
    asio::async_read(m_socket, asio::buffer(m_readBuffer.data(), 2),
                     [self = shared_from_this()](const std::error_code& e, size_t bytes) { self->onHeader(e, bytes); });
}

void Proxy::onHeader(const std::error_code& error, size_t bytes)
{
    if (error || bytes < 2) {
        disconnect();
        return;
    }
    m_packetsIn.fetch_add(1);
    m_bytesIn.fetch_add(2);
    const uint16_t size = relay::readU16(m_readBuffer.data());
    // The size does not count its own two bytes. Being 16 bits wide, it is at most 65535 and fits
    // the read buffer.
    if (size < relay::MinSizeField) {
        disconnect();
        return;
    }
    asio::async_read(m_socket, asio::buffer(m_readBuffer.data(), size),
                     [self = shared_from_this()](const std::error_code& e, size_t n) { self->onBody(e, n); });
}

void Proxy::onBody(const std::error_code& error, size_t bytes)
{
    if (error || bytes < relay::MinSizeField) {
        disconnect();
        return;
    }
    m_bytesIn.fetch_add(static_cast<uint32_t>(bytes));
    const uint8_t* body = m_readBuffer.data();
    const uint32_t sessionId = relay::readU32(body);
    const uint32_t packetId = relay::readU32(body + 4);

    // Session id 0 marks the answer to a ping. The first one turns Connected into Ready, after
    // which check sends further pings and applies pongTimeoutMs.
    if (sessionId == 0) {
        readHeader();
        if (m_state == Connected)
            m_state = Ready;
        m_pingPending = false;
        m_ping = static_cast<int32_t>(relay::millisSince(m_pingSentAt, std::chrono::steady_clock::now()));
        return;
    }

    auto& registry = relay::sessionRegistry();
    auto it = registry.find(sessionId);
    SessionPtr session = it != registry.end() ? it->second.lock() : nullptr;

    if (packetId == relay::ClosePacketId) {
        if (session)
            session->onClosePacket(shared_from_this());
        readHeader();
        return;
    }

    // The message must lie inside the body: a length beyond it drops the packet.
    const uint32_t acknowledged = relay::readU32(body + 8);
    if (bytes >= relay::MinSizeField + 2) {
        const uint16_t length = relay::readU16(body + 12);
        if (relay::MinSizeField + 2 + static_cast<size_t>(length) <= bytes) {
            if (session) {
                // The copy starts at the length field, so a message of 5 bytes is handed on as 7.
                // It has to be a copy because the next read overwrites the buffer.
                auto message = std::make_shared<relay::Bytes>(body + 12, body + 14 + length);
                session->onPacket(shared_from_this(), packetId, acknowledged, std::move(message));
            }
        }
    }
    // Dropped packets come here too: a path that keeps the connection must start the next read, or
    // reception would stop.
    readHeader();
}
