#include <gtest/gtest.h>

#include <asio/post.hpp>
#include <future>
#include <thread>

#include "net/connection.h"
#include "net/proxymanager.h"

namespace {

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

TEST(ConnectionTest, PollResumesAfterTheServiceWasStopped)
{
    g_ioService.stop();
    int runs = 0;
    asio::post(g_ioService, [&] { ++runs; });
    Connection::poll();
    EXPECT_EQ(runs, 1);
}

TEST(ConnectionTest, OutputBuffersAreReusedEmpty)
{
    Connection::terminate(); // also empties the pool
    ASSERT_EQ(Connection::getOutputBufferPoolSize(), 0u);

    Connection::OutputBuffer buffer = Connection::takeOutputBuffer();
    std::ostream(buffer.get()) << "hello";
    asio::streambuf* raw = buffer.get();
    Connection::returnOutputBuffer(std::move(buffer));
    EXPECT_EQ(Connection::getOutputBufferPoolSize(), 1u);

    const Connection::OutputBuffer again = Connection::takeOutputBuffer();
    EXPECT_EQ(again.get(), raw);
    EXPECT_EQ(again->size(), 0u) << "a returned buffer comes back empty";
    EXPECT_EQ(Connection::getOutputBufferPoolSize(), 0u);

    Connection::returnOutputBuffer(Connection::takeOutputBuffer());
    Connection::terminate();
    EXPECT_EQ(Connection::getOutputBufferPoolSize(), 0u);
}

TEST(ProxyManagerTest, IoThreadRunsUntilTheKeepAliveIsReleased)
{
    ProxyManager manager;
    std::thread ioThread([&] { manager.runIoThread(); });

    std::promise<std::thread::id> ranOn;
    asio::post(manager.getIoService(), [&] { ranOn.set_value(std::this_thread::get_id()); });
    EXPECT_EQ(ranOn.get_future().get(), ioThread.get_id());

    manager.clear();
    manager.releaseKeepAlive();
    ioThread.join(); // returns once no work is left
    EXPECT_TRUE(manager.getIoService().stopped());
}

} // namespace
