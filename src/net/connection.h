#pragma once
// One TCP client connection on the network I/O service g_ioService. Resolves and
// connects, reads exactly the number of bytes asked for, collects written bytes and
// flushes them once per poll, guards every step with a time-out, and reports each
// failure once through the error callback before closing itself.
// Lives on the logic thread: g_ioService has no thread of its own, the logic thread
// polls it (Connection::poll), so every handler and callback runs there. Also the
// pool of reusable output buffers that the connections' flushes share.
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "net/asio.h"
#include "net/handlermemory.h"
#include "net/ioservice.h"
#include "script/luaobject.h"

extern IoService g_ioService;

class Connection : public LuaObject
{
public:
    using ErrorCallback = std::function<void(const std::error_code&)>;
    using RecvCallback = std::function<void(const uint8_t*, uint16_t)>;
    using ConnectCallback = std::function<void()>;
    using OutputBuffer = std::shared_ptr<asio::streambuf>;

    static constexpr std::chrono::milliseconds DefaultTimeout{30000};

    Connection();
    ~Connection() override;

    // Runs the ready work of g_ioService without waiting (twice per logic pass).
    static void poll();
    // Waits, running network handlers as they become ready, until the first one ran
    // or the deadline (steady clock) passed; wake() ends the wait from any thread
    // (allocating nothing while few wakes are in flight).
    static void waitUntil(std::chrono::steady_clock::time_point deadline);
    static void wake();
    // Stops g_ioService and empties the pool of spare output buffers (teardown).
    static void terminate();

    // Every time-out (resolve, connection attempt, each read and each write).
    static void setTimeout(std::chrono::milliseconds timeout);
    static std::chrono::milliseconds getTimeout();
    // A spare output buffer from the pool, or a new one.
    static OutputBuffer takeOutputBuffer();
    // Gives an emptied buffer back for the next flush.
    static void returnOutputBuffer(OutputBuffer buffer);
    static size_t getOutputBufferPoolSize();

    void connect(const std::string& host, uint16_t port, ConnectCallback connectCallback);
    void close();

    void write(const uint8_t* buffer, size_t size);
    // The callback receives the bytes; hold, when given, is kept (with the callback)
    // until the next read or the close: a receiver whose callback holds only a plain
    // pointer to its owner keeps that owner alive through it, and a callback that small
    // is stored without a heap allocation, so reading frame after frame allocates
    // nothing.
    void read(uint16_t bytes, RecvCallback callback, std::shared_ptr<void> hold = {});

    void setErrorCallback(ErrorCallback callback) { m_errorCallback = std::move(callback); }

    // The peer's IPv4 address, the four bytes in network order read little-endian.
    uint32_t getIp();
    bool isConnected() const { return m_connected; }
    bool isConnecting() const { return m_connecting; }
    const std::error_code& getError() const { return m_error; }
    // Milliseconds since the connection was made or last completed a read.
    int64_t getElapsedTicksSinceLastRead() const;

private:
    friend class Server;

    std::shared_ptr<Connection> asConnection() { return std::static_pointer_cast<Connection>(shared_from_this()); }

    void onResolve(const std::error_code& error, const asio::ip::tcp::resolver::results_type& results);
    void onConnect(const std::error_code& error);
    void onCanWrite(const std::error_code& error);
    void internalWrite();
    void onWrite(const std::error_code& error, size_t bytes, const OutputBuffer& buffer);
    void onRecv(const std::error_code& error, size_t bytes);
    // A time-out guarding one step at a time. Arming it again for each read or write
    // only moves its due time: the one wait on the timer, when it ends, waits on until
    // a due time that moved later, so a steady exchange sets up no new wait per step.
    struct Guard
    {
        explicit Guard(asio::io_context& context) : timer(context) {}
        asio::steady_timer timer;
        // No step is guarded while the due time is the largest one.
        std::chrono::steady_clock::time_point due = std::chrono::steady_clock::time_point::max();
        bool waiting = false;
    };

    void onTimeout(const std::error_code& error);
    void handleError(const std::error_code& error);
    void restartTimer(Guard& guard);
    void waitForGuard(Guard& guard);
    void onGuardWaitEnded(Guard& guard);
    static void cancelTimer(Guard& guard);
    static void stopGuard(Guard& guard);
    void markAccepted();

    RecvCallback m_recvCallback;
    std::shared_ptr<void> m_recvHold;
    ErrorCallback m_errorCallback;
    ConnectCallback m_connectCallback;

    Guard m_readTimer;
    Guard m_writeTimer;
    asio::steady_timer m_delayedWriteTimer;
    asio::ip::tcp::socket m_socket;
    asio::ip::tcp::resolver m_resolver;

    OutputBuffer m_outputStream;
    std::vector<uint8_t> m_inputStream;
    // The state of the pending read: one read at a time, each in the same room.
    HandlerMemory m_readMemory;
    int64_t m_activityStart = 0;
    bool m_connected = false;
    bool m_connecting = false;
    bool m_writing = false;
    std::error_code m_error;
};

using ConnectionPtr = std::shared_ptr<Connection>;
