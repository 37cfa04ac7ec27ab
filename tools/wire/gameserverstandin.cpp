/*
 * Holds one scripted TCP conversation per serve() call on the loopback interface: the constructor
 * opens the listening socket, a background thread accepts a client and passes it to the script as
 * a Peer, and join() waits for that thread. Peer's frame, payload and line reads all build on
 * readExactly(), and failed reads and sends throw. An exception ends the script; its text is kept
 * under a mutex for failure(), while an atomic flag tells the other thread that the run is over.
 * rsaDecrypt() stands apart and turns a login block into plain bytes with OpenSSL's big numbers.
 */
#include "gameserverstandin.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/bn.h>

namespace nettest {

namespace {
// A time-out (0) and a poll error (-1) both count as not readable. The end of the stream counts as
// readable, so the caller learns of it from recv. A negative time-out would make poll wait without
// limit, so the loops below check the time left first.
bool waitReadable(int fd, std::chrono::milliseconds timeout)
{
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(timeout.count()));
    return ready > 0;
}
} // namespace

wire::Bytes Peer::readExactly(size_t count, std::chrono::milliseconds timeout)
{
    wire::Bytes out(count);
    size_t have = 0;
    // One deadline covers the whole read, however many pieces the bytes arrive in.
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (have < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !waitReadable(m_fd, left))
            throw std::runtime_error("stand-in: read timed out");
        // A stream socket may hand over fewer bytes than asked for, so the loop continues at the
        // offset reached so far.
        const ssize_t got = ::recv(m_fd, out.data() + have, count - have, 0);
        if (got <= 0)
            throw std::runtime_error("stand-in: connection closed while reading");
        have += static_cast<size_t>(got);
    }
    return out;
}

wire::Bytes Peer::readFrame(const wire::Format& format)
{
    wire::Bytes frame = readExactly(2);
    // The low byte comes first: 02 00 gives 2, which means a body of 2 bytes in the classic form
    // and 2 * 8 + 4 = 20 in the block form. The two size bytes stay in the result because
    // unframe() expects them.
    const uint16_t sizeField = static_cast<uint16_t>(frame[0] | frame[1] << 8);
    const wire::Bytes body = readExactly(wire::bodyLength(sizeField, format.block));
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}

wire::Bytes Peer::readPayload(const wire::Format& format)
{
    const auto unframed = wire::unframe(readFrame(format), format);
    if (!unframed)
        throw std::runtime_error("stand-in: malformed frame from the client");
    // unframe() still returns a payload when the checksum differs and only clears the flag, so it
    // has to be tested separately.
    if (!unframed->checksumOk)
        throw std::runtime_error("stand-in: bad checksum from the client");
    return unframed->payload;
}

std::string Peer::readLine()
{
    std::string line;
    while (line.empty() || line.back() != '\n') {
        // Reading single bytes leaves whatever follows the newline in the socket for the next
        // read. The time-out applies to each byte, not to the line.
        const wire::Bytes byte = readExactly(1);
        line.push_back(static_cast<char>(byte[0]));
    }
    return line;
}

wire::Bytes Peer::readSome(std::chrono::milliseconds timeout)
{
    if (!waitReadable(m_fd, timeout))
        throw std::runtime_error("stand-in: read timed out");
    wire::Bytes out(65536);
    const ssize_t got = ::recv(m_fd, out.data(), out.size(), 0);
    if (got <= 0)
        throw std::runtime_error("stand-in: connection closed while reading");
    out.resize(static_cast<size_t>(got));
    return out;
}

void Peer::send(const wire::Bytes& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
        // SIGPIPE would by default end the whole process.
        const ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            throw std::runtime_error("stand-in: send failed");
        sent += static_cast<size_t>(n);
    }
}

bool Peer::readable(std::chrono::milliseconds timeout) const
{
    return waitReadable(m_fd, timeout);
}

bool Peer::waitForClose(std::chrono::milliseconds timeout)
{
    // Data that still arrives is thrown away and does not extend the deadline. A receive error,
    // such as a reset, counts as closed too.
    const auto end = std::chrono::steady_clock::now() + timeout;
    uint8_t sink[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !waitReadable(m_fd, left))
            return false;
        const ssize_t got = ::recv(m_fd, sink, sizeof(sink), 0);
        if (got <= 0)
            return true;
    }
}

void Peer::close()
{
    if (m_fd >= 0) {
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(m_fd);
        // The -1 makes a second close() do nothing. Peer has no destructor, so the descriptor
        // stays open until someone closes it.
        m_fd = -1;
    }
}

GameServerStandIn::GameServerStandIn()
{
    m_listenFd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (m_listenFd < 0)
        throw std::runtime_error("stand-in: socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port; getsockname() below reads back which one it was.
    address.sin_port = 0;
    if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(m_listenFd, 4) != 0)
        throw std::runtime_error("stand-in: bind/listen");
    socklen_t length = sizeof(address);
    ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
}

GameServerStandIn::~GameServerStandIn()
{
    // The thread uses the listening socket and this object's members, so it must end before either
    // goes away.
    join();
    if (m_listenFd >= 0)
        ::close(m_listenFd);
}

void GameServerStandIn::serve(std::function<void(Peer&)> script)
{
    // Cleared before the thread starts, so done() cannot report an earlier run. That earlier run
    // must have been joined: assigning to a thread that is still joinable terminates the program.
    m_done = false;
    m_thread = std::thread([this, script = std::move(script)] {
        int fd = -1;
        try {
            if (!waitReadable(m_listenFd, std::chrono::seconds(10)))
                throw std::runtime_error("stand-in: no client connected");
            fd = ::accept(m_listenFd, nullptr, nullptr);
            if (fd < 0)
                throw std::runtime_error("stand-in: accept failed");
            int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
            Peer peer(fd);
            script(peer);
            peer.close();
            // The peer has closed the descriptor, so the cleanup below must not close that number
            // again.
            fd = -1;
        } catch (const std::exception& e) {
            std::lock_guard lock(m_mutex);
            m_failure = e.what();
        }
        if (fd >= 0)
            ::close(fd);
        // Set last, so whoever sees done() also finds the final failure text.
        m_done = true;
    });
}

std::string GameServerStandIn::failure() const
{
    std::lock_guard lock(m_mutex);
    return m_failure;
}

void GameServerStandIn::join()
{
    if (m_thread.joinable())
        m_thread.join();
}

wire::Bytes rsaDecrypt(const wire::Bytes& block, const std::string& modulus, const std::string& privateExponent)
{
    BIGNUM* n = nullptr;
    BIGNUM* d = nullptr;
    BIGNUM* c = BN_bin2bn(block.data(), static_cast<int>(block.size()), nullptr);
    BIGNUM* m = BN_new();
    BN_CTX* ctx = BN_CTX_new();
    // BN_dec2bn() allocates the number when its pointer is null and returns 0 for text it cannot
    // parse.
    const bool parsed = BN_dec2bn(&n, modulus.c_str()) > 0 && BN_dec2bn(&d, privateExponent.c_str()) > 0;
    const bool ok = parsed && c && m && ctx && static_cast<size_t>(BN_num_bytes(n)) == block.size() &&
                    BN_mod_exp(m, c, d, n, ctx) == 1;
    wire::Bytes plain(block.size());
    // Leading zero bytes are kept: a 128-byte block whose plain value starts with 00 still yields
    // 128 bytes. No padding scheme is removed.
    const bool written = ok && BN_bn2binpad(m, plain.data(), static_cast<int>(plain.size())) > 0;
    // These calls accept null, so one cleanup path serves success and every failure before the
    // throw.
    BN_CTX_free(ctx);
    BN_free(m);
    BN_free(c);
    BN_free(d);
    BN_free(n);
    if (!written)
        throw std::runtime_error("rsa block could not be decrypted");
    return plain;
}

} // namespace nettest
