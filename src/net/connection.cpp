#include "net/connection.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <memory>

#include "core/clock.h"
#include "core/logger.h"
#include "core/statsscope.h"

IoService g_ioService;

namespace {
std::list<Connection::OutputBuffer> s_outputPool;
std::chrono::milliseconds s_timeout = Connection::DefaultTimeout;

// The wakes of the waiting logic thread: by the main loop once it took a frame, and
// by work added to the logic thread's dispatcher. Each wakes at most once a wait, so
// their handlers live in a few blocks kept for them and waking allocates nothing;
// should every block be in use, a handler takes memory as usual.
struct WakeBlock
{
    alignas(std::max_align_t) unsigned char bytes[256];
    std::atomic<bool> used{false};
};
WakeBlock s_wakeBlocks[4];

template<typename T>
struct WakeSlotAllocator
{
    using value_type = T;
    WakeSlotAllocator() = default;
    template<typename U>
    WakeSlotAllocator(const WakeSlotAllocator<U>&) noexcept
    {
    }
    T* allocate(size_t n)
    {
        if (n * sizeof(T) <= sizeof(WakeBlock::bytes) && alignof(T) <= alignof(std::max_align_t))
            for (WakeBlock& block : s_wakeBlocks)
                if (!block.used.exchange(true, std::memory_order_acquire))
                    return reinterpret_cast<T*>(block.bytes);
        return std::allocator<T>().allocate(n);
    }
    void deallocate(T* p, size_t n)
    {
        for (WakeBlock& block : s_wakeBlocks)
            if (reinterpret_cast<unsigned char*>(p) == block.bytes) {
                block.used.store(false, std::memory_order_release);
                return;
            }
        std::allocator<T>().deallocate(p, n);
    }
    template<typename U>
    bool operator==(const WakeSlotAllocator<U>&) const noexcept
    {
        return true;
    }
    template<typename U>
    bool operator!=(const WakeSlotAllocator<U>&) const noexcept
    {
        return false;
    }
};

struct PostedWake
{
    using allocator_type = WakeSlotAllocator<void>;
    allocator_type get_allocator() const noexcept { return {}; }
    void operator()() const {}
};
} // namespace

Connection::Connection()
    : m_readTimer(g_ioService)
    , m_writeTimer(g_ioService)
    , m_delayedWriteTimer(g_ioService)
    , m_socket(g_ioService)
    , m_resolver(g_ioService)
    , m_activityStart(g_clock.millis())
{
}

Connection::~Connection()
{
    close();
}

void Connection::poll()
{
    StatsScope scope(1, "PollConnection");
    g_ioService.restart();
    // A handler that throws must not take the logic loop down; the rest of the ready
    // work still runs in this pass.
    for (;;) {
        try {
            g_ioService.poll();
            return;
        } catch (const std::exception& e) {
            g_logger.error("unhandled exception in network handler: {}", e.what());
        }
    }
}

void Connection::waitUntil(std::chrono::steady_clock::time_point deadline)
{
    StatsScope scope(1, "WaitConnection");
    g_ioService.restart();
    // Without outstanding work the context would return at once; the guard keeps it
    // waiting for a socket, a timer or a wake.
    auto guard = asio::make_work_guard(g_ioService);
    try {
        g_ioService.run_one_until(deadline);
    } catch (const std::exception& e) {
        g_logger.error("unhandled exception in network handler: {}", e.what());
    }
}

void Connection::wake()
{
    asio::post(g_ioService, PostedWake{});
}

void Connection::terminate()
{
    g_ioService.stop();
    s_outputPool.clear();
}

void Connection::setTimeout(std::chrono::milliseconds timeout) { s_timeout = timeout; }
std::chrono::milliseconds Connection::getTimeout() { return s_timeout; }
Connection::OutputBuffer Connection::takeOutputBuffer()
{
    if (s_outputPool.empty())
        return std::make_shared<asio::streambuf>();
    OutputBuffer buffer = std::move(s_outputPool.front());
    s_outputPool.pop_front();
    return buffer;
}

void Connection::returnOutputBuffer(OutputBuffer buffer)
{
    if (!buffer)
        return;
    buffer->consume(buffer->size());
    s_outputPool.push_back(std::move(buffer));
}

size_t Connection::getOutputBufferPoolSize() { return s_outputPool.size(); }

void Connection::connect(const std::string& host, uint16_t port, ConnectCallback connectCallback)
{
    m_connecting = true;
    m_error.clear();
    m_connectCallback = std::move(connectCallback);

    auto self = asConnection();
    m_resolver.async_resolve(host, std::to_string(port),
                             asio::ip::tcp::resolver::address_configured,
                             [self](const std::error_code& error, const asio::ip::tcp::resolver::results_type& results) {
                                 self->onResolve(error, results);
                             });
    restartTimer(m_readTimer);
}

void Connection::onResolve(const std::error_code& error, const asio::ip::tcp::resolver::results_type& results)
{
    cancelTimer(m_readTimer);
    if (error == asio::error::operation_aborted || !m_connecting)
        return;
    if (error) {
        handleError(error);
        return;
    }
    if (results.empty()) {
        handleError(asio::error::host_not_found);
        return;
    }

    // Only the first address is tried.
    const asio::ip::tcp::endpoint endpoint = results.begin()->endpoint();
    std::error_code ec;
    if (!m_socket.is_open()) {
        m_socket.open(endpoint.protocol(), ec);
        if (ec) {
            handleError(ec);
            return;
        }
    }
    auto self = asConnection();
    m_socket.async_connect(endpoint, [self](const std::error_code& error) { self->onConnect(error); });
    restartTimer(m_readTimer);
}

void Connection::onConnect(const std::error_code& error)
{
    cancelTimer(m_readTimer);
    if (error == asio::error::operation_aborted)
        return;
    if (error) {
        handleError(error);
    } else if (m_connecting) {
        m_connected = true;
        m_activityStart = g_clock.millis();
        std::error_code ignored;
        m_socket.set_option(asio::ip::tcp::no_delay(true), ignored);
        if (m_connectCallback)
            m_connectCallback();
    }
    m_connecting = false;
}

void Connection::write(const uint8_t* buffer, size_t size)
{
    if (!m_connected)
        return;

    if (!m_outputStream) {
        m_outputStream = takeOutputBuffer();
        // Everything written during this logic pass leaves in one socket write.
        auto self = asConnection();
        m_delayedWriteTimer.expires_after(std::chrono::milliseconds(0));
        m_delayedWriteTimer.async_wait([self](const std::error_code& error) { self->onCanWrite(error); });
    }
    const auto space = m_outputStream->prepare(size);
    std::memcpy(space.data(), buffer, size);
    m_outputStream->commit(size);
}

void Connection::onCanWrite(const std::error_code& error)
{
    if (error == asio::error::operation_aborted)
        return;
    if (m_connected && m_outputStream)
        internalWrite();
}

void Connection::internalWrite()
{
    // One write at a time keeps the bytes in order: output collected while a write is
    // in flight is sent by that write's completion.
    if (m_writing || !m_outputStream || weak_from_this().expired())
        return;

    OutputBuffer buffer = std::move(m_outputStream);
    m_outputStream.reset();
    m_writing = true;

    auto self = asConnection();
    asio::async_write(m_socket, buffer->data(), [self, buffer](const std::error_code& error, size_t bytes) {
        self->onWrite(error, bytes, buffer);
    });
    restartTimer(m_writeTimer);
}

void Connection::onWrite(const std::error_code& error, size_t bytes, const OutputBuffer& buffer)
{
    m_writing = false;
    buffer->consume(bytes);
    cancelTimer(m_writeTimer);
    if (error == asio::error::operation_aborted)
        return;

    returnOutputBuffer(buffer);

    if (error) {
        if (m_connected)
            handleError(error);
        return;
    }
    if (m_connected && m_outputStream)
        internalWrite();
}

void Connection::read(uint16_t bytes, RecvCallback callback, std::shared_ptr<void> hold)
{
    if (!m_connected)
        return;

    m_recvCallback = std::move(callback);
    m_recvHold = std::move(hold);
    // Sized once for the largest read, so the bytes handed to a receive callback stay
    // where they are even when that callback starts the next read.
    if (m_inputStream.empty())
        m_inputStream.resize(0x10000);

    auto self = asConnection();
    asio::async_read(m_socket, asio::buffer(m_inputStream.data(), bytes),
                     bindHandlerMemory(m_readMemory, [self](const std::error_code& error, size_t size) {
                         self->onRecv(error, size);
                     }));
    restartTimer(m_readTimer);
}

void Connection::onRecv(const std::error_code& error, size_t bytes)
{
    cancelTimer(m_readTimer);
    if (error == asio::error::operation_aborted)
        return;
    if (!m_connected)
        return;
    if (error) {
        handleError(error);
        return;
    }

    m_activityStart = g_clock.millis();
    if (m_recvCallback) {
        // The callback may start the next read, which replaces the callback: it runs
        // from here, moved out (a copy could allocate), and stays the connection's
        // receiver when it started no read of its own.
        RecvCallback callback = std::move(m_recvCallback);
        std::shared_ptr<void> hold = std::move(m_recvHold);
        m_recvCallback = nullptr;
        callback(m_inputStream.data(), static_cast<uint16_t>(bytes));
        if (!m_recvCallback && m_connected) {
            m_recvCallback = std::move(callback);
            m_recvHold = std::move(hold);
        }
    }
}

void Connection::restartTimer(Guard& guard)
{
    guard.due = std::chrono::steady_clock::now() + s_timeout;
    // A wait that ends sooner moves on to the new due time by itself.
    if (guard.waiting && guard.timer.expiry() <= guard.due)
        return;
    waitForGuard(guard);
}

void Connection::waitForGuard(Guard& guard)
{
    // Setting the expiry cancels a wait still pending (a time-out made shorter since);
    // that wait ends as aborted and leaves the guard to this one.
    guard.timer.expires_at(guard.due);
    guard.waiting = true;
    // The guarded step holds the connection; the wait only looks at it.
    std::weak_ptr<Connection> weak = asConnection();
    guard.timer.async_wait([weak, &guard](const std::error_code& error) {
        if (error == asio::error::operation_aborted)
            return;
        if (auto self = weak.lock())
            self->onGuardWaitEnded(guard);
    });
}

void Connection::onGuardWaitEnded(Guard& guard)
{
    guard.waiting = false;
    if (guard.due == std::chrono::steady_clock::time_point::max())
        return; // the step ended in time
    if (std::chrono::steady_clock::now() < guard.due) {
        waitForGuard(guard);
        return;
    }
    guard.due = std::chrono::steady_clock::time_point::max();
    onTimeout({});
}

void Connection::cancelTimer(Guard& guard)
{
    guard.due = std::chrono::steady_clock::time_point::max();
}

void Connection::stopGuard(Guard& guard)
{
    guard.due = std::chrono::steady_clock::time_point::max();
    guard.waiting = false;
    guard.timer.cancel();
}

void Connection::onTimeout(const std::error_code& error)
{
    if (error)
        return;
    handleError(asio::error::timed_out);
}

void Connection::handleError(const std::error_code& error)
{
    m_error = error;
    // The callback may drop the owner's reference; this call's owner keeps us alive.
    auto self = asConnection();
    if (m_errorCallback) {
        ErrorCallback callback = m_errorCallback;
        callback(error);
    }
    if (m_connected || m_connecting)
        close();
}

void Connection::close()
{
    if (m_connected && !m_error && m_outputStream)
        internalWrite();

    if (!m_connected && !m_connecting)
        return;

    m_connected = false;
    m_connecting = false;

    m_connectCallback = nullptr;
    m_errorCallback = nullptr;
    m_recvCallback = nullptr;
    m_recvHold.reset();

    m_resolver.cancel();
    stopGuard(m_readTimer);
    stopGuard(m_writeTimer);
    m_delayedWriteTimer.cancel();

    std::error_code ignored;
    m_socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    m_socket.close(ignored);
}

uint32_t Connection::getIp()
{
    std::error_code error;
    const auto endpoint = m_socket.remote_endpoint(error);
    if (error) {
        g_logger.error("Getting remote ip");
        return 0;
    }
    const auto bytes = endpoint.address().to_v4().to_bytes();
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

int64_t Connection::getElapsedTicksSinceLastRead() const
{
    return g_clock.millis() - m_activityStart;
}

void Connection::markAccepted()
{
    m_connected = true;
    m_connecting = false;
    m_activityStart = g_clock.millis();
}
