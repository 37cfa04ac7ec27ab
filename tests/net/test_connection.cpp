/*
 * Exercises connections, the accepting server, error numbers and the proxy I/O thread over real
 * loopback sockets. Connection and server callbacks run while the test thread polls, so they write
 * to the test's locals without locks, and a test must poll before it can expect a result. The I/O
 * service and the pool of output buffers are shared by the whole process, so tests compare the
 * pool with an earlier count or empty it first. Where a test expects that nothing happens, it
 * polls a few more times to give a wrong callback the chance to show.
 */
#include <atomic>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "../game/allocationcount.h"
#include "gameserverstandin.h"
#include "net/connection.h"
#include "net/neterror.h"
#include "net/proxymanager.h"
#include "net/server.h"
#include "netfixtures.h"

namespace {

using nettest::GameServerStandIn;
using nettest::LogWatch;
using nettest::Peer;
using nettest::pollUntil;
using wire::Bytes;

// Returns before the connection is made; the caller polls until connected is true. The callbacks
// keep references to both arguments, so these must outlive the connection's work. Several
// connections may share one error list.
ConnectionPtr connectTo(uint16_t port, bool& connected, std::vector<std::error_code>& errors)
{
    auto connection = std::make_shared<Connection>();
    connection->setErrorCallback([&errors](const std::error_code& error) { errors.push_back(error); });
    connection->connect("127.0.0.1", port, [&connected] { connected = true; });
    return connection;
}

// The arguments of one accept callback. Keeping the pointer keeps the accepted connection alive
// after the callback returns. In the tests below, value is 0 for success and 995 for an aborted
// accept.
struct Accepted
{
    ConnectionPtr connection;
    std::string message;
    int value = -1;
};

// Proves the sharing of a buffer by the pool's count and the order by the bytes the other side
// reads.
TEST(Connection, WritesOfOnePassLeaveInOneFlushInOrder)
{
    // Port 0 lets the system choose a free port, so tests do not collide; getPort() tells which.
    auto server = Server::create(0);
    ASSERT_TRUE(server);
    std::vector<Accepted> accepted;
    server->setAcceptCallback([&](const ConnectionPtr& c, const std::string& m, int v) { accepted.push_back({c, m, v}); });
    // One call for each expected client.
    server->acceptNext();
    server->acceptNext();
    bool connectedA = false, connectedB = false;
    std::vector<std::error_code> errors;
    auto a = connectTo(server->getPort(), connectedA, errors);
    auto b = connectTo(server->getPort(), connectedB, errors);
    ASSERT_TRUE(pollUntil([&] { return connectedA && connectedB && accepted.size() == 2; }));

    // Two flushes at once leave at least two spare buffers in the pool afterwards.
    const uint8_t warm = 0;
    a->write(&warm, 1);
    b->write(&warm, 1);
    ASSERT_TRUE(pollUntil([&] { return Connection::getOutputBufferPoolSize() >= 2; }));

    // Three writes in one pass share one buffer, so one socket write carries them.
    const size_t poolBefore = Connection::getOutputBufferPoolSize();
    const uint8_t x[] = {1, 2, 3}, y[] = {4, 5}, z[] = {6, 7, 8, 9};
    a->write(x, sizeof(x));
    a->write(y, sizeof(y));
    a->write(z, sizeof(z));
    // Nothing has polled since the first write, so nothing was flushed: the first write took a
    // buffer from the pool and the other two were added to it.
    EXPECT_EQ(Connection::getOutputBufferPoolSize(), poolBefore - 1);

    const auto& peer = accepted;
    Bytes got;
    bool done = false;
    // Accept order need not match a and b, so both sides are read. The peer of a gets 1 + 3 + 2 +
    // 4 = 10 bytes, starting with the warm-up 0; the peer of b gets a single byte, so its read
    // stays pending.
    for (const auto& entry : peer) {
        entry.connection->read(10, [&got, &done](const uint8_t* bytes, uint16_t size) {
            if (bytes[0] == 0 && size == 10) {
                got.assign(bytes, bytes + size);
                done = true;
            }
        });
    }
    ASSERT_TRUE(pollUntil([&] { return done; }));
    EXPECT_EQ(got, (Bytes{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    // The flushed buffer has gone back to the pool.
    EXPECT_EQ(Connection::getOutputBufferPoolSize(), poolBefore);
    a->close();
    b->close();
    EXPECT_TRUE(errors.empty());
}

// Sends 8 chunks of 1 MiB, each filled with its own index, so chunks that change places or mix
// show up as a wrong byte value.
TEST(Connection, LargeWritesInFlightKeepTheirOrder)
{
    GameServerStandIn server;
    constexpr size_t Chunk = 1 << 20;
    constexpr int Chunks = 8;
    bool inOrder = true;
    // Atomic because the serving code sets it while the test thread polls it.
    std::atomic<bool> allRead{false};
    server.serve([&](Peer& peer) {
        for (int i = 0; i < Chunks; ++i) {
            const Bytes chunk = peer.readExactly(Chunk);
            // Looks at every 4096th byte, 256 per chunk, which is enough to notice a misplaced
            // block cheaply.
            for (size_t j = 0; j < Chunk; j += 4096)
                inOrder = inOrder && chunk[j] == static_cast<uint8_t>(i);
        }
        allRead = true;
        peer.waitForClose();
    });
    bool connected = false;
    std::vector<std::error_code> errors;
    auto connection = connectTo(server.port(), connected, errors);
    ASSERT_TRUE(pollUntil([&] { return connected; }));
    // One chunk per pass: later flushes come while earlier writes are still in flight.
    for (int i = 0; i < Chunks; ++i) {
        const Bytes chunk(Chunk, static_cast<uint8_t>(i));
        connection->write(chunk.data(), chunk.size());
        Connection::poll();
    }
    // Also stops when the server has finished early, so that its failure is reported without
    // waiting out the 30 seconds.
    EXPECT_TRUE(pollUntil([&] { return allRead.load() || server.done(); }, std::chrono::seconds(30)));
    connection->close();
    // inOrder is a plain bool written by the serving code, so it is read after this join.
    server.join();
    EXPECT_EQ(server.failure(), "");
    EXPECT_TRUE(inOrder);
    EXPECT_TRUE(errors.empty());
}

// Closing on purpose is not an error: the cancelled read must reach neither its own callback nor
// the error callback.
TEST(Connection, CloseDuringAPendingReadReportsNothing)
{
    GameServerStandIn server;
    server.serve([](Peer& peer) { peer.waitForClose(); });
    bool connected = false;
    std::vector<std::error_code> errors;
    auto connection = connectTo(server.port(), connected, errors);
    ASSERT_TRUE(pollUntil([&] { return connected; }));
    bool readDone = false;
    connection->read(10, [&](const uint8_t*, uint16_t) { readDone = true; });
    connection->close();
    ASSERT_TRUE(pollUntil([&] { return server.done(); }));
    // The cancelled read completes in a later poll. Without these turns the checks below could
    // pass just because its handler had not run yet.
    for (int i = 0; i < 5; ++i)
        Connection::poll();
    EXPECT_TRUE(errors.empty());
    EXPECT_FALSE(readDone);
    EXPECT_FALSE(connection->isConnected());
    EXPECT_EQ(server.failure(), "");
}

// The connection was never told to connect, so there is no socket to use; both calls must return
// quietly and leave nothing behind that runs later.
TEST(Connection, ReadBeforeConnectedIsIgnoredAndWritesAreDropped)
{
    auto connection = std::make_shared<Connection>();
    bool called = false;
    connection->read(4, [&](const uint8_t*, uint16_t) { called = true; });
    const uint8_t byte = 1;
    connection->write(&byte, 1);
    for (int i = 0; i < 3; ++i)
        Connection::poll();
    EXPECT_FALSE(called);
    EXPECT_FALSE(connection->isConnected());
}

TEST(Connection, RemoteIp)
{
    GameServerStandIn server;
    server.serve([](Peer& peer) { peer.waitForClose(); });
    bool connected = false;
    std::vector<std::error_code> errors;
    auto connection = connectTo(server.port(), connected, errors);
    ASSERT_TRUE(pollUntil([&] { return connected; }));
    // 127.0.0.1: lowest byte 127, highest 1.
    EXPECT_EQ(connection->getIp(), 0x0100007Fu);
    connection->close();
    // Created after the close, so the line found below must come from the getIp() call that fails
    // and returns 0.
    LogWatch log;
    EXPECT_EQ(connection->getIp(), 0u);
    EXPECT_TRUE(log.contains("Getting remote ip"));
    server.join();
}

// Error values follow the Windows socket numbers on every platform: a refused connection is 111 on
// Linux but must be given as 10061. End of stream has the value 2, and no error is 0.
TEST(NetError, WindowsNumbers)
{
    EXPECT_EQ(net::errorValue(asio::error::timed_out), 10060);
    EXPECT_EQ(net::errorValue(asio::error::operation_aborted), 995);
    EXPECT_EQ(net::errorValue(asio::error::connection_refused), 10061);
    EXPECT_EQ(net::errorValue(asio::error::connection_reset), 10054);
    EXPECT_EQ(net::errorValue(asio::error::eof), 2);
    EXPECT_EQ(net::errorValue(asio::error::host_not_found), 11001);
    EXPECT_EQ(net::errorValue(std::error_code()), 0);
}


TEST(Server, AcceptsALoopbackClientOnLoopbackOnly)
{
    auto server = Server::create(0);
    ASSERT_TRUE(server);
    EXPECT_TRUE(server->isOpen());
    EXPECT_NE(server->getPort(), 0);

    std::vector<Accepted> accepted;
    server->setAcceptCallback([&](const ConnectionPtr& c, const std::string& m, int v) { accepted.push_back({c, m, v}); });
    server->acceptNext();
    server->acceptNext();

    bool connectedA = false, connectedB = false;
    std::vector<std::error_code> errors;
    auto a = connectTo(server->getPort(), connectedA, errors);
    auto b = connectTo(server->getPort(), connectedB, errors);
    // The accept and the connect complete in separate handlers, in either order, so both sides are
    // awaited.
    ASSERT_TRUE(pollUntil([&] { return accepted.size() == 2 && connectedA && connectedB; }));
    for (const auto& entry : accepted) {
        EXPECT_EQ(entry.value, 0);
        EXPECT_EQ(entry.message, "");
        EXPECT_TRUE(entry.connection->isConnected());
        EXPECT_FALSE(entry.connection->isConnecting());
        EXPECT_EQ(entry.connection->getIp(), 0x0100007Fu);
    }

    // The accepted connection carries data like any other.
    bool got = false;
    // Which accepted connection belongs to a is not known, so both wait for the bytes. Since b
    // writes nothing, one of the two reads stays pending until the close.
    accepted[0].connection->read(3, [&](const uint8_t* bytes, uint16_t size) {
        got = size == 3 && bytes[0] == 'x' && bytes[2] == 'z';
    });
    accepted[1].connection->read(3, [&](const uint8_t* bytes, uint16_t size) {
        got = size == 3 && bytes[0] == 'x' && bytes[2] == 'z';
    });
    const uint8_t xyz[] = {'x', 'y', 'z'};
    a->write(xyz, 3);
    ASSERT_TRUE(pollUntil([&] { return got; }));
    a->close();
    b->close();
    server->close();
    EXPECT_FALSE(server->isOpen());
}

TEST(Server, BindsLoopbackUnlessAnAddressIsGiven)
{
    auto server = Server::create(0);
    ASSERT_TRUE(server);
    auto other = Server::create(server->getPort(), "127.0.0.2");
    // A different address on the same port: the first server holds 127.0.0.1 only.
    if (other) {
        EXPECT_EQ(other->getPort(), server->getPort());
    }
    LogWatch log;
    // The same address and port are still held by the first server, so creation must return null
    // and log the reason.
    EXPECT_FALSE(Server::create(server->getPort()));
    EXPECT_TRUE(log.contains("Failed to initialize server: "));
    EXPECT_FALSE(Server::create(0, "not an address"));
    // The port is taken modulo 65536.
    auto wrapped = Server::create(65536);
    // 65536 becomes 0, a request for any free port, so the server gets a real port number.
    ASSERT_TRUE(wrapped);
    EXPECT_NE(wrapped->getPort(), 0);
}

// An accept that is cut short still runs its callback, at a later poll, so whoever waits for it
// learns that it ended. The connection passed along is there but not connected.
TEST(Server, CloseWithAPendingAcceptReportsAbortion)
{
    auto server = Server::create(0);
    ASSERT_TRUE(server);
    std::vector<Accepted> accepted;
    server->setAcceptCallback([&](const ConnectionPtr& c, const std::string& m, int v) { accepted.push_back({c, m, v}); });
    server->acceptNext();
    server->close();
    ASSERT_TRUE(pollUntil([&] { return !accepted.empty(); }));
    EXPECT_EQ(accepted[0].value, 995);
    EXPECT_FALSE(accepted[0].message.empty());
    EXPECT_FALSE(accepted[0].connection->isConnected());
    EXPECT_FALSE(server->isOpen());
}

} // namespace

namespace {

// Posting just queues the work; it must run inside poll(), on the thread that calls it.
TEST(ConnectionTest, PollRunsReadyHandlersOnTheCallingThread)
{
    int runs = 0;
    std::thread::id ranOn;
    asio::post(g_ioService, [&] {
        ++runs;
        ranOn = std::this_thread::get_id();
    });
    EXPECT_EQ(runs, 0) << "nothing runs before the poll";
    Connection::poll();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(ranOn, std::this_thread::get_id());

    Connection::poll(); // nothing ready: returns at once
    EXPECT_EQ(runs, 1);
}

// A stopped asio service runs no handlers until it is restarted, so poll() has to restart it for
// the queued work to run.
TEST(ConnectionTest, PollResumesAfterTheServiceWasStopped)
{
    g_ioService.stop();
    int runs = 0;
    asio::post(g_ioService, [&] { ++runs; });
    Connection::poll();
    EXPECT_EQ(runs, 1);
}

// Uses a per-thread allocation count on a new thread, so allocations by the waiting thread do not
// enter the result.
TEST(ConnectionTest, WakingTheWaitingLogicThreadFromAnotherThreadAllocatesNothing)
{
    if (!testalloc::counting())
        GTEST_SKIP() << "allocations are not counted in this build";
    // Work posted to the logic thread's dispatcher while it waits wakes it, once a
    // wait: the main thread's frame-rate report does so every second.
    g_ioService.restart();
    // Several rounds show that the memory for a wake can be used again once a wait has consumed
    // it.
    for (int i = 0; i < 3; ++i) {
        // Starts at 1, so the check fails if the thread's code does not store a result.
        uint64_t made = 1;
        std::thread([&] {
            const uint64_t before = testalloc::threadCount();
            Connection::wake();
            made = testalloc::threadCount() - before;
        }).join();
        EXPECT_EQ(made, 0u) << i;
        // The wake ends a wait at once.
        const auto start = std::chrono::steady_clock::now();
        // Without a pending wake this would last the full 5 s; returning in under 4 s shows that
        // the wake ended it.
        Connection::waitUntil(start + std::chrono::seconds(5));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4)) << i;
    }
    // More wakes at once than the blocks kept for them: the rest take memory, and
    // every one runs.
    for (int i = 0; i < 6; ++i)
        Connection::wake();
    // Runs all six wakes, so none is left to end the next wait early.
    Connection::poll();
    const auto start = std::chrono::steady_clock::now();
    Connection::waitUntil(start + std::chrono::milliseconds(200));
    // A leftover wake would return at once. The limit of 150 ms for a 200 ms wait leaves room for
    // timer inaccuracy.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150)) << "both ran";
}

TEST(ConnectionTest, OutputBuffersAreReusedEmpty)
{
    Connection::terminate(); // also empties the pool
    ASSERT_EQ(Connection::getOutputBufferPoolSize(), 0u);

    Connection::OutputBuffer buffer = Connection::takeOutputBuffer();
    std::ostream(buffer.get()) << "hello";
    // Kept to recognise the same buffer later; the pool owns it in between, so the address stays
    // valid.
    asio::streambuf* raw = buffer.get();
    Connection::returnOutputBuffer(std::move(buffer));
    EXPECT_EQ(Connection::getOutputBufferPoolSize(), 1u);

    const Connection::OutputBuffer again = Connection::takeOutputBuffer();
    EXPECT_EQ(again.get(), raw);
    // The unsent "hello" must be gone, or it would go out in front of the next user's data.
    EXPECT_EQ(again->size(), 0u) << "a returned buffer comes back empty";
    EXPECT_EQ(Connection::getOutputBufferPoolSize(), 0u);

    // Puts one buffer into the pool, so that terminate() has something to empty.
    Connection::returnOutputBuffer(Connection::takeOutputBuffer());
    Connection::terminate();
    EXPECT_EQ(Connection::getOutputBufferPoolSize(), 0u);
}

// The keep-alive holds runIoThread() in its loop even when idle, so work can be posted at any time
// until it is released.
TEST(ProxyManagerTest, IoThreadRunsUntilTheKeepAliveIsReleased)
{
    ProxyManager manager;
    std::thread ioThread([&] { manager.runIoThread(); });

    std::promise<std::thread::id> ranOn;
    asio::post(manager.getIoService(), [&] { ranOn.set_value(std::this_thread::get_id()); });
    // get() blocks until the posted work has run, so it does not matter whether the thread had
    // entered its loop before the post.
    EXPECT_EQ(ranOn.get_future().get(), ioThread.get_id());

    manager.clear();
    // Must come before the join, which would otherwise wait forever for a thread that still has a
    // reason to run.
    manager.releaseKeepAlive();
    ioThread.join(); // returns once no work is left
    EXPECT_TRUE(manager.getIoService().stopped());
}

} // namespace
