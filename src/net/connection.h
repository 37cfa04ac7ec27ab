#pragma once
// A TCP client connection of the game on the network I/O service g_ioService,
// which has no thread of its own: the logic thread polls it, so every handler of
// a connection runs there. Also the pool of reusable output buffers that the
// connections' flushes share (logic thread only).
// Standard headers first: asio decides how it allocates handler memory from the
// library's configuration macros, and every unit must decide alike.
#include <list>
#include <memory>

#include <asio/io_context.hpp>
#include <asio/streambuf.hpp>

#include "script/luaobject.h"

extern asio::io_context g_ioService;

class Connection : public LuaObject
{
public:
    using OutputBuffer = std::shared_ptr<asio::streambuf>;

    // Clears the stopped state of the I/O service and runs every handler that is
    // ready, without waiting.
    static void poll();
    // Application teardown: stops the I/O service and empties the buffer pool.
    static void terminate();

    // A spare output buffer from the pool, or a new one.
    static OutputBuffer takeOutputBuffer();
    // Gives an emptied buffer back for the next flush.
    static void returnOutputBuffer(OutputBuffer buffer);
    static size_t getOutputBufferPoolSize();
};

using ConnectionPtr = std::shared_ptr<Connection>;
