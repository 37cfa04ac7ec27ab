#pragma once
// The relay proxies and the sessions carried through them (g_proxy). All their
// work runs on the proxy I/O thread, which runs this manager's own I/O service;
// the logic thread only posts to it. The keep-alive holds the service's run loop
// open from static construction until the application's teardown.
// A standard header first: asio decides how it allocates handler memory from the
// library's configuration macros, and every unit must decide alike.
#include <cstddef>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include "net/ioservice.h"

#include "net/relay.h"

class ProxyManager
{
public:
    ProxyManager();

    asio::io_context& getIoService() { return m_ioService; }

    // Body of the proxy I/O thread: runs the service until it is stopped, or until
    // the keep-alive is released and no work is left. An exception escaping a
    // handler is logged and the loop goes on.
    void runIoThread();

    // Script operations (logic thread).
    void addProxy(const std::string& host, uint16_t port, int32_t priority);
    void removeProxy(const std::string& host, uint16_t port);
    void setMaxActiveProxies(int32_t count) { m_maxActiveProxies = count < 1 ? 1 : count; }
    int32_t getMaxActiveProxies() const { return m_maxActiveProxies; }
    std::map<std::string, uint32_t> getProxies();
    std::map<std::string, std::string> getProxiesDebugInfo();
    int32_t getPing();
    // Terminates every session with end of file, then every proxy.
    void clear();

    bool hasProxies();

    // For the protocol's relay transport (logic thread): registers a new session and
    // posts its start; sends one framed message through the session of an id; ends
    // the session of an id with end of file.
    void openSession(const SessionPtr& session);
    void sendThroughSession(uint32_t sessionId, const relay::SharedBytes& message);
    void endSession(uint32_t sessionId);

    // Lets the run loop end once no work is left.
    void releaseKeepAlive();
    // Takes the keep-alive again after a release, so the service can be run anew.
    void resumeKeepAlive();
    // Ends the run loop now; pending work is abandoned.
    void stop();
    // Once the run loop has ended: destroys the abandoned work (and the sessions and
    // proxies it holds) without running it; the service runs nothing afterwards.
    void discardPendingWork() { m_ioService.discardPendingWork(); }

private:
    IoService m_ioService;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> m_workGuard;
    int32_t m_maxActiveProxies = 2;
    std::vector<std::weak_ptr<Proxy>> m_proxies;
    // A protocol released on the proxy I/O thread ends its session from there.
    std::mutex m_sessionsMutex;
    std::vector<std::weak_ptr<Session>> m_sessions;
};

extern ProxyManager g_proxy;
