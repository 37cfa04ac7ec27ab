/*
 * Connects the logic thread to the relay work on the proxy I/O thread. It keeps weak pointers to
 * proxies and sessions, so these lists keep nothing alive and expired entries are skipped or
 * pruned on the way. Proxies are started and terminated through their own posting methods, and a
 * session's start is posted from here. The session list is guarded by a mutex, which is released
 * before a session is sent to or terminated.
 */
#include "net/proxymanager.h"

#include <algorithm>

#include "core/logger.h"
#include "net/proxy.h"
#include "net/relaysession.h"

ProxyManager g_proxy;

// The guard counts as work, so run does not return while no proxy exists yet.
ProxyManager::ProxyManager() : m_workGuard(asio::make_work_guard(m_ioService)) {}

void ProxyManager::runIoThread()
{
    for (;;) {
        try {
            // An exception leaves the service able to run on, so calling run again without a
            // restart continues with the remaining handlers.
            m_ioService.run();
            return;
        } catch (const std::exception& e) {
            g_logger.error("unhandled exception on the proxy thread: {}", e.what());
        }
    }
}

void ProxyManager::addProxy(const std::string& host, uint16_t port, int32_t priority)
{
    for (const auto& weak : m_proxies) {
        // Host and port identify a proxy. Adding the same pair with another priority changes
        // nothing; it has to be removed first.
        if (auto proxy = weak.lock(); proxy && proxy->getHost() == host && proxy->getPort() == port)
            return;
    }
    auto proxy = std::make_shared<Proxy>(m_ioService, host, port, priority);
    proxy->start();
    m_proxies.push_back(proxy);
}

void ProxyManager::removeProxy(const std::string& host, uint16_t port)
{
    std::erase_if(m_proxies, [&](const std::weak_ptr<Proxy>& weak) {
        auto proxy = weak.lock();
        if (!proxy)
            return true;
        if (proxy->getHost() != host || proxy->getPort() != port)
            return false;
        proxy->terminate();
        return true;
    });
}

std::map<std::string, uint32_t> ProxyManager::getProxies()
{
    std::map<std::string, uint32_t> result;
    for (const auto& weak : m_proxies) {
        if (auto proxy = weak.lock())
            result[proxy->getHost() + ":" + std::to_string(proxy->getPort())] = static_cast<uint32_t>(proxy->getPing());
    }
    return result;
}

std::map<std::string, std::string> ProxyManager::getProxiesDebugInfo()
{
    std::map<std::string, std::string> result;
    for (const auto& weak : m_proxies) {
        if (auto proxy = weak.lock())
            result[proxy->getHost() + ":" + std::to_string(proxy->getPort())] = proxy->getDebugInfo();
    }
    return result;
}

int32_t ProxyManager::getPing()
{
    uint32_t best = 0;
    for (const auto& weak : m_proxies) {
        auto proxy = weak.lock();
        if (!proxy)
            continue;
        const uint32_t ping = static_cast<uint32_t>(proxy->getPing());
        // Zero means not measured yet and is passed over: pings of 0, 80 and 45 give 45. The
        // result is 0 when no proxy has a value, and a disconnected one counts with its 5000.
        if (ping != 0 && (best == 0 || ping < best))
            best = ping;
    }
    return static_cast<int32_t>(best);
}

void ProxyManager::clear()
{
    std::vector<std::weak_ptr<Session>> sessions;
    {
        std::lock_guard lock(m_sessionsMutex);
        sessions.swap(m_sessions);
    }
    for (const auto& weak : sessions) {
        if (auto session = weak.lock())
            session->terminate(asio::error::eof);
    }
    for (const auto& weak : m_proxies) {
        if (auto proxy = weak.lock())
            proxy->terminate();
    }
    m_proxies.clear();
}

bool ProxyManager::hasProxies()
{
    return !m_proxies.empty();
}

void ProxyManager::openSession(const SessionPtr& session)
{
    // Set before the start is posted, as the session then runs on the other thread. A later change
    // of the maximum reaches just the sessions opened after it.
    session->setMaxActiveProxies(static_cast<size_t>(m_maxActiveProxies));
    asio::post(m_ioService, [session] { session->start(); });
    std::lock_guard lock(m_sessionsMutex);
    m_sessions.push_back(session);
}

void ProxyManager::sendThroughSession(uint32_t sessionId, const relay::SharedBytes& message)
{
    // The strong reference keeps the session alive after the lock is released. A message for an
    // unknown id is dropped.
    SessionPtr target;
    {
        std::lock_guard lock(m_sessionsMutex);
        for (const auto& weak : m_sessions) {
            if (auto session = weak.lock(); session && session->getId() == sessionId) {
                target = std::move(session);
                break;
            }
        }
    }
    if (target)
        target->send(message);
}

void ProxyManager::endSession(uint32_t sessionId)
{
    std::vector<SessionPtr> ended;
    {
        std::lock_guard lock(m_sessionsMutex);
        std::erase_if(m_sessions, [&](const std::weak_ptr<Session>& weak) {
            auto session = weak.lock();
            if (!session)
                return true;
            if (session->getId() != sessionId)
                return false;
            ended.push_back(std::move(session));
            return true;
        });
    }
    // Terminated outside the lock: the last reference may go here.
    for (const auto& session : ended)
        session->terminate(asio::error::eof);
}

// Proxies rearm their check timer until terminated, so the loop ends only after they are gone too.
void ProxyManager::releaseKeepAlive() { m_workGuard.reset(); }

void ProxyManager::resumeKeepAlive()
{
    // A service that ran out of work stays stopped, and run would return at once without this
    // restart.
    m_ioService.restart();
    m_workGuard.emplace(asio::make_work_guard(m_ioService));
}

void ProxyManager::stop() { m_ioService.stop(); }
