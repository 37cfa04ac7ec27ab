#pragma once
// A stand-in for a game server on 127.0.0.1, for the transport tests: plain blocking
// POSIX sockets on a thread of its own, driven by a script the test writes with the
// server-side wire format (wireformat.h). The test thread meanwhile polls the client.
// Its Peer (one accepted connection) and the login block's decryption also serve
// the stand-in server program (tools/standin).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "wireformat.h"

namespace nettest {

// The accepted client, as the server script sees it. Every call throws
// std::runtime_error on a time-out or a closed connection.
class Peer
{
public:
    explicit Peer(int fd) : m_fd(fd) {}

    wire::Bytes readExactly(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // One whole frame of the format (size field, body).
    wire::Bytes readFrame(const wire::Format& format);
    // The payload of one frame, checked against the format (a bad checksum throws).
    wire::Bytes readPayload(const wire::Format& format);
    // The next line up to and including "\n".
    std::string readLine();
    // Whatever one receive call returns (at least one byte).
    wire::Bytes readSome(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    void send(const wire::Bytes& bytes);
    // True when bytes (or the end of the stream) can be read within the time-out.
    bool readable(std::chrono::milliseconds timeout) const;
    // True when the client closed its side within the time-out.
    bool waitForClose(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    void close();

private:
    int m_fd;
};

// The game server's side of the login block: raw RSA with the private exponent
// (decimal texts), the block as long as the modulus. Throws std::runtime_error on
// a block of another length or bad key texts.
wire::Bytes rsaDecrypt(const wire::Bytes& block, const std::string& modulus, const std::string& privateExponent);

class GameServerStandIn
{
public:
    GameServerStandIn();
    ~GameServerStandIn();
    GameServerStandIn(const GameServerStandIn&) = delete;
    GameServerStandIn& operator=(const GameServerStandIn&) = delete;

    uint16_t port() const { return m_port; }

    // Accepts one client and runs the script with it on the server thread.
    void serve(std::function<void(Peer&)> script);
    bool done() const { return m_done.load(); }
    // Empty when the script ran to its end.
    std::string failure() const;
    // Waits for the script (bounded by its own time-outs).
    void join();

private:
    int m_listenFd = -1;
    uint16_t m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_done{false};
    mutable std::mutex m_mutex;
    std::string m_failure;
};

} // namespace nettest
