/*
 * Plays relays over real loopback sockets. An accept thread gives each connection a reader thread,
 * which cuts the byte stream into packets and either records them for the waiting test or runs the
 * handler. The hub is such a handler on several relays at once: client packets reach the game
 * server through it, and one more thread per session carries server frames back. One mutex guards
 * the shared state and a second keeps outgoing packets whole, and neither is held while a handler
 * runs. Reads wake every 50 ms to look at the stop flag, which lets the destructors join their
 * threads.
 */
#include "relaystandin.h"

#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace nettest {

namespace {
// Low byte first; bits above the given width are dropped. For example, 0x0102 in 2 bytes goes out
// as 02 01.
void putLe(wire::Bytes& out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would be
// shifted into the sign bit.
uint32_t getLe32(const uint8_t* at)
{
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
           static_cast<uint32_t>(at[3]) << 24;
}

// Loops because TCP may deliver a packet in pieces. False means stopping, a closed peer or an
// error, and bytes read so far are then of no use; a count of 0 succeeds at once.
bool readAll(int fd, uint8_t* out, size_t count, const std::atomic<bool>& stopping)
{
    size_t have = 0;
    while (have < count) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, 50);
        if (stopping)
            return false;
        // A quiet 50 ms is no failure, just another turn to look at the stop flag.
        if (ready <= 0)
            continue;
        const ssize_t got = ::recv(fd, out + have, count - have, 0);
        if (got <= 0)
            return false;
        have += static_cast<size_t>(got);
    }
    return true;
}

// One send may take just part of the bytes. MSG_NOSIGNAL turns a closed peer into an error return;
// otherwise SIGPIPE would end the test process.
bool sendAll(int fd, const wire::Bytes& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// Without this, small packets could be held back until earlier data is acknowledged, which would
// disturb tests with short timings.
void noDelay(int fd)
{
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
}
} // namespace

// The size field counts the three words and the payload but not itself: a 5-byte payload gives a
// size of 17 and 19 bytes in all.
wire::Bytes relayPacket(uint32_t session, uint32_t packet, uint32_t third, const wire::Bytes& payload)
{
    wire::Bytes out;
    out.reserve(14 + payload.size());
    putLe(out, 12 + payload.size(), 2);
    putLe(out, session, 4);
    putLe(out, packet, 4);
    putLe(out, third, 4);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// The port stays 0 in the bind, so the system picks a free one, and getsockname reads it back. The
// socket already listens when the constructor returns, so a client may connect at once.
RelayStandIn::RelayStandIn()
{
    m_listenFd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (m_listenFd < 0 || ::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(m_listenFd, 8) != 0)
        throw std::runtime_error("relay stand-in: bind/listen");
    socklen_t length = sizeof(address);
    ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_acceptThread = std::thread([this] { acceptLoop(); });
}

RelayStandIn::~RelayStandIn()
{
    m_stopping = true;
    // The accept thread is the one that adds readers, so it must end before the list of readers is
    // walked.
    m_acceptThread.join();
    for (auto& reader : m_readers)
        reader.join();
    std::lock_guard lock(m_mutex);
    if (m_fd >= 0)
        ::close(m_fd);
    ::close(m_listenFd);
}

void RelayStandIn::setHandler(std::function<void(RelayStandIn&, const RelayPacket&)> handler)
{
    std::lock_guard lock(m_mutex);
    m_handler = std::move(handler);
}

void RelayStandIn::acceptLoop()
{
    while (!m_stopping) {
        pollfd p{m_listenFd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const int fd = ::accept(m_listenFd, nullptr, nullptr);
        if (fd < 0)
            continue;
        noDelay(fd);
        {
            // The old socket is shut down, not closed: its reader still uses the descriptor, sees
            // the end of the stream and closes it itself. Closing it here could let the number be
            // reused under that reader.
            std::lock_guard lock(m_mutex);
            if (m_fd >= 0)
                ::shutdown(m_fd, SHUT_RDWR);
            m_fd = fd;
        }
        // Counted after m_fd is set, so a test that has seen the count can already send on the new
        // connection.
        ++m_connections;
        m_changed.notify_all();
        m_readers.emplace_back([this, fd] { readLoop(fd); });
    }
}

void RelayStandIn::readLoop(int fd)
{
    uint8_t header[2];
    std::vector<uint8_t> body;
    while (readAll(fd, header, 2, m_stopping)) {
        const uint16_t size = static_cast<uint16_t>(header[0] | header[1] << 8);
        body.resize(size);
        // Fewer than 12 bytes cannot hold the three words, so such a size ends the connection.
        if (size < 12 || !readAll(fd, body.data(), size, m_stopping))
            break;
        RelayPacket packet;
        packet.sizeField = size;
        packet.session = getLe32(body.data());
        packet.packet = getLe32(body.data() + 4);
        packet.third = getLe32(body.data() + 8);
        packet.payload.assign(body.begin() + 12, body.end());

        // The handler is copied out and called without the lock, since it may call send(), which
        // takes the same non-recursive mutex.
        std::function<void(RelayStandIn&, const RelayPacket&)> handler;
        {
            std::lock_guard lock(m_mutex);
            if (packet.isPing()) {
                m_pings.push_back(packet);
            } else if (m_handler) {
                handler = m_handler;
            } else {
                m_queue.push_back(packet);
            }
        }
        m_changed.notify_all();
        if (packet.isPing()) {
            if (m_answerPings) {
                // The delay comes before the send mutex is taken, so it holds up this reader but
                // no other sender.
                if (const int delay = m_pongDelayMs.load(); delay > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
                std::lock_guard lock(m_sendMutex);
                sendAll(fd, relayPacket(0, 0, 0));
            }
        } else if (handler) {
            handler(*this, packet);
        }
    }
    // m_fd is cleared only if it still names this socket; after a replacement it belongs to the
    // newer connection.
    std::lock_guard lock(m_mutex);
    if (m_fd == fd) {
        ::close(fd);
        m_fd = -1;
    } else {
        ::close(fd);
    }
}

std::optional<RelayPacket> RelayStandIn::next(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    if (!m_changed.wait_for(lock, timeout, [&] { return !m_queue.empty(); }))
        return std::nullopt;
    RelayPacket packet = std::move(m_queue.front());
    m_queue.pop_front();
    return packet;
}

// Skipped packets leave the queue for good, so later calls do not see them. The deadline is fixed
// once: with 5 s allowed and a mismatch after 2 s, 3 s remain.
std::optional<RelayPacket> RelayStandIn::nextWhere(const std::function<bool(const RelayPacket&)>& condition,
                                                   std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        auto packet = next(left);
        if (!packet)
            return std::nullopt;
        if (condition(*packet))
            return packet;
    }
}

std::vector<RelayPacket> RelayStandIn::pings() const
{
    std::lock_guard lock(m_mutex);
    return m_pings;
}

// Counts connections since construction, including ones that have ended.
bool RelayStandIn::waitForConnections(int count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_connections.load() >= count; });
}

bool RelayStandIn::waitForPings(size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_pings.size() >= count; });
}

// The descriptor is copied so that a blocking send does not hold m_mutex and stall the reader;
// m_sendMutex keeps a pong from landing inside these bytes.
bool RelayStandIn::send(const wire::Bytes& bytes)
{
    int fd = -1;
    {
        std::lock_guard lock(m_mutex);
        fd = m_fd;
    }
    if (fd < 0)
        return false;
    std::lock_guard lock(m_sendMutex);
    return sendAll(fd, bytes);
}

// Just ends the stream; the reader then closes the socket and clears m_fd.
void RelayStandIn::dropConnection()
{
    std::lock_guard lock(m_mutex);
    if (m_fd >= 0)
        ::shutdown(m_fd, SHUT_RDWR);
}

RelayHub::RelayHub(size_t relayCount, bool blockFraming) : m_block(blockFraming)
{
    for (size_t i = 0; i < relayCount; ++i) {
        m_relays.push_back(std::make_unique<RelayStandIn>());
        m_relays.back()->setHandler([this](RelayStandIn& relay, const RelayPacket& packet) { onPacket(relay, packet); });
    }
}

RelayHub::~RelayHub()
{
    std::map<uint32_t, std::shared_ptr<Upstream>> sessions;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        // Taking the sessions out allows the joins below to run without the lock, which
        // upstreamLoop needs to finish.
        sessions.swap(m_sessions);
    }
    // The upstream readers end first, while the relays they send through still exist.
    for (auto& [id, upstream] : sessions) {
        if (upstream->fd >= 0)
            ::shutdown(upstream->fd, SHUT_RDWR);
        if (upstream->reader.joinable())
            upstream->reader.join();
        if (upstream->fd >= 0)
            ::close(upstream->fd);
    }
    // Must happen here: m_relays is declared before the mutex and the session map, so it would
    // otherwise be destroyed after them, while relay readers could still be inside onPacket.
    m_relays.clear();
}

void RelayHub::onPacket(RelayStandIn& relay, const RelayPacket& packet)
{
    std::unique_lock lock(m_mutex);
    if (m_stopping)
        return;
    if (packet.isOpen()) {
        // The first open of a session finds an empty entry and connects; an open through another
        // relay just adds that relay.
        auto& upstream = m_sessions[packet.session];
        if (!upstream) {
            upstream = std::make_shared<Upstream>();
            upstream->fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(static_cast<uint16_t>(packet.third));
            if (::connect(upstream->fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
                ::close(upstream->fd);
                upstream->fd = -1;
                return;
            }
            noDelay(upstream->fd);
            upstream->reader = std::thread([this, id = packet.session, upstream] { upstreamLoop(id, upstream); });
        }
        upstream->openOn.insert(&relay);
        return;
    }
    auto it = m_sessions.find(packet.session);
    if (it == m_sessions.end())
        return;
    auto upstream = it->second;
    if (packet.isClose()) {
        // The upstream connection ends with the last relay that closes the session. The entry
        // stays, because its thread is joined in the destructor.
        upstream->openOn.erase(&relay);
        if (upstream->openOn.empty() && upstream->fd >= 0)
            ::shutdown(upstream->fd, SHUT_RDWR);
        return;
    }
    // Data: in number order, each once.
    if (packet.packet < upstream->nextFromClient)
        return;
    // A copy of a waiting number changes nothing, as emplace keeps the first. If 1 is next and 2
    // arrives, it waits; when 1 arrives both go out and 3 is next.
    upstream->early.emplace(packet.packet, packet.payload);
    while (!upstream->early.empty() && upstream->early.begin()->first == upstream->nextFromClient) {
        sendAll(upstream->fd, upstream->early.begin()->second);
        upstream->early.erase(upstream->early.begin());
        ++upstream->nextFromClient;
    }
}

void RelayHub::upstreamLoop(uint32_t session, std::shared_ptr<Upstream> upstream)
{
    uint8_t header[2];
    wire::Bytes frame;
    while (readAll(upstream->fd, header, 2, m_stopping)) {
        const uint16_t sizeField = static_cast<uint16_t>(header[0] | header[1] << 8);
        const size_t length = wire::bodyLength(sizeField, m_block);
        // The two size bytes stay in front, because the client gets the whole frame as payload.
        frame.assign(header, header + 2);
        frame.resize(2 + length);
        if (!readAll(upstream->fd, frame.data() + 2, length, m_stopping))
            break;
        std::vector<RelayStandIn*> relays;
        wire::Bytes packet;
        {
            std::lock_guard lock(m_mutex);
            // The number is taken once per frame, so each relay carries identical bytes. The ack
            // is the last client packet passed on in order, 0 before the first.
            packet = relayData(session, upstream->nextToClient++, upstream->nextFromClient - 1, frame);
            // A copy, so the sends run without the lock. The pointers stay valid because the
            // destructor joins this thread before it destroys the relays.
            relays.assign(upstream->openOn.begin(), upstream->openOn.end());
        }
        ++m_upstreamFrames;
        for (auto* relay : relays)
            relay->send(packet);
    }
    // The server closed: every relay tells the client.
    if (m_stopping)
        return;
    // If the client closed the session on its last relay, this set is empty and nothing is sent.
    std::vector<RelayStandIn*> relays;
    {
        std::lock_guard lock(m_mutex);
        relays.assign(upstream->openOn.begin(), upstream->openOn.end());
    }
    for (auto* relay : relays)
        relay->send(relayClose(session));
}

} // namespace nettest
