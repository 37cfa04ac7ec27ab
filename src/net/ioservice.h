#pragma once
// An asio I/O context whose queued and pending work can be dropped at a moment the
// owner chooses. A handler holds what it will work on (a connection, a relay
// session, a protocol); left in the context, it is destroyed only with the context,
// among the static objects after main has returned, when the objects its release
// reaches may already be gone.
// A standard header first: asio decides how it allocates handler memory from the
// library's configuration macros, and every unit must decide alike.
#include <cstddef>

#include <asio/io_context.hpp>

class IoService : public asio::io_context
{
public:
    // Destroys every handler still queued or waiting on a socket or timer, without
    // running it, and shuts the context's services down for good: nothing posted
    // afterwards runs. Called once its thread (or its poller) has ended.
    void discardPendingWork() { shutdown(); }
};
