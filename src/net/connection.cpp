#include "net/connection.h"

asio::io_context g_ioService;

namespace {
std::list<Connection::OutputBuffer> s_outputBufferPool;
} // namespace

void Connection::poll()
{
    g_ioService.restart();
    g_ioService.poll();
}

void Connection::terminate()
{
    g_ioService.stop();
    s_outputBufferPool.clear();
}

Connection::OutputBuffer Connection::takeOutputBuffer()
{
    if (s_outputBufferPool.empty())
        return std::make_shared<asio::streambuf>();
    OutputBuffer buffer = std::move(s_outputBufferPool.front());
    s_outputBufferPool.pop_front();
    return buffer;
}

void Connection::returnOutputBuffer(OutputBuffer buffer)
{
    if (!buffer)
        return;
    buffer->consume(buffer->size());
    s_outputBufferPool.push_back(std::move(buffer));
}

size_t Connection::getOutputBufferPoolSize() { return s_outputBufferPool.size(); }
