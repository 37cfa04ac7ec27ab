#pragma once
// The relay proxies and the sessions carried through them (g_proxy). All their
// work runs on the proxy I/O thread, which runs this manager's own I/O service;
// the logic thread only posts to it. The keep-alive holds the service's run loop
// open from static construction until the application's teardown.
// A standard header first: asio decides how it allocates handler memory from the
// library's configuration macros, and every unit must decide alike.
#include <cstddef>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

class ProxyManager
{
public:
    ProxyManager();

    asio::io_context& getIoService() { return m_ioService; }

    // Body of the proxy I/O thread: runs the service until it is stopped, or until
    // the keep-alive is released and no work is left.
    void runIoThread();

    // Terminates every session and every proxy; none exists until the relay
    // protocol is built, so there is nothing to end yet.
    void clear();
    // Lets the run loop end once no work is left.
    void releaseKeepAlive();
    // Ends the run loop now; pending work is abandoned.
    void stop();

private:
    asio::io_context m_ioService;
    asio::executor_work_guard<asio::io_context::executor_type> m_workGuard;
};

extern ProxyManager g_proxy;
