/*
 * Carries one message stream over several relay proxies at once. start enters the session in the
 * registry and begins check, a timer loop that ends an idle session and otherwise lets
 * selectProxies open or swap proxies. Outgoing messages pass from send through sendData to the
 * active proxies and stay in m_unacknowledged until onPacket sees them acknowledged; incoming ones
 * wait in m_received until their number is due. Ending goes through terminate, whose flag stops
 * the other steps and whose posted finish cleans up.
 */
#include "net/relaysession.h"

#include "net/proxy.h"

Session::Session(asio::io_context& ioService, uint16_t serverPort, DataCallback dataCallback, ErrorCallback errorCallback)
    : m_ioService(ioService)
    , m_timer(ioService)
    , m_id(relay::newSessionId())
    , m_serverPort(serverPort)
    , m_dataCallback(std::move(dataCallback))
    , m_errorCallback(std::move(errorCallback))
{
}

void Session::start()
{
    // Needs a shared_ptr owner, so it cannot move into the constructor, where weak_from_this is
    // still empty.
    relay::sessionRegistry()[m_id] = weak_from_this();
    m_lastActivity = std::chrono::steady_clock::now();
    check({});
}

void Session::send(const relay::SharedBytes& message)
{
    // With the header counted in, a message may have at most 65535 - 14 = 65521 bytes.
    if (!message || message->empty() || message->size() + relay::HeaderSize > relay::MaxPacketSize) {
        terminate(asio::error::eof);
        return;
    }
    asio::post(m_ioService, [self = shared_from_this(), message] { self->sendData(message); });
}

void Session::terminate(const std::error_code& error)
{
    if (m_terminated.exchange(true))
        return;
    // Posted even from the I/O thread: finish clears the callbacks, and a direct call from inside
    // m_dataCallback would destroy the function that is running.
    asio::post(m_ioService, [self = shared_from_this(), error] { self->finish(error); });
}

void Session::finish(const std::error_code& error)
{
    auto& registry = relay::sessionRegistry();
    // The entry goes only while it still points here; another session stored under the same id
    // keeps its place.
    if (auto it = registry.find(m_id); it != registry.end() && it->second.lock().get() == this)
        registry.erase(it);
    if (m_errorCallback)
        m_errorCallback(error);
    for (const auto& [proxy, connects] : m_activeProxies)
        proxy->closeSession(m_id);
    m_activeProxies.clear();
    // The protocol is released with the callbacks; nothing reaches it any more.
    m_dataCallback = nullptr;
    m_errorCallback = nullptr;
}

void Session::check(const std::error_code& error)
{
    if (error || m_terminated)
        return;

    const auto t = relay::timings();
    if (relay::millisSince(m_lastActivity, std::chrono::steady_clock::now()) > static_cast<uint32_t>(t.sessionIdleMs)) {
        terminate(asio::error::timed_out);
        return;
    }

    selectProxies();

    m_timer.expires_after(std::chrono::milliseconds(t.sessionCheckMs));
    m_timer.async_wait([self = shared_from_this()](const std::error_code& e) { self->check(e); });
}

void Session::selectProxies()
{
    ProxyPtr bestInUse;
    ProxyPtr worstInUse;
    ProxyPtr bestCandidate;
    for (const auto& proxy : relay::liveProxies()) {
        auto active = m_activeProxies.find(proxy);
        // A ready proxy whose connection count changed leaves the active ones but stays in this
        // pass as a candidate, so the session can be opened on it again.
        if (proxy->getState() != Proxy::Ready ||
            (active != m_activeProxies.end() && active->second != proxy->getConnects())) {
            if (active != m_activeProxies.end())
                m_activeProxies.erase(active);
            if (proxy->getState() != Proxy::Ready)
                continue;
        }
        const uint32_t score = proxy->getScore();
        if (m_activeProxies.contains(proxy)) {
            if (!bestInUse || score < bestInUse->getScore())
                bestInUse = proxy;
            if (!worstInUse || score > worstInUse->getScore())
                worstInUse = proxy;
        } else if (!bestCandidate || score < bestCandidate->getScore()) {
            bestCandidate = proxy;
        }
    }
    if (!bestCandidate)
        return;

    // Lower scores are better, and a swap needs a lead of more than 20, so close scores do not
    // cause constant changes: with a candidate at 60, a worst proxy at 81 is replaced and one at
    // 80 stays.
    const bool replace = worstInUse && worstInUse != bestInUse &&
                         worstInUse->getScore() > bestCandidate->getScore() + 20u;
    if (m_activeProxies.size() < m_maxActiveProxies || replace) {
        // The open packet must precede the kept data packets, which the ordered map then resends
        // by rising number.
        bestCandidate->send(relay::makePacket(m_id, 0, m_serverPort));
        bestCandidate->addOpenSession();
        m_activeProxies[bestCandidate] = bestCandidate->getConnects();
        for (const auto& [number, packet] : m_unacknowledged)
            bestCandidate->send(packet);
    }
    if (m_activeProxies.size() > m_maxActiveProxies && worstInUse) {
        worstInUse->closeSession(m_id);
        m_activeProxies.erase(worstInUse);
    }
}

void Session::sendData(const relay::SharedBytes& message)
{
    if (m_terminated)
        return;
    if (m_unacknowledged.size() >= relay::limits().maxUnacknowledged) {
        terminate(asio::error::no_buffer_space);
        return;
    }
    const uint32_t number = m_nextOutgoingId++;
    // The third word acknowledges the last number delivered in order: with 5 due next, it is 4.
    auto packet = relay::makePacket(m_id, number, m_nextIncomingId - 1, message->data(), message->size());
    m_unacknowledged[number] = packet;
    for (const auto& [proxy, connects] : m_activeProxies)
        proxy->send(packet);
}

void Session::onClosePacket(const ProxyPtr& from)
{
    if (m_activeProxies.contains(from))
        terminate(asio::error::eof);
}

void Session::onPacket(const ProxyPtr& from, uint32_t packetId, uint32_t acknowledged, relay::SharedBytes message)
{
    if (m_terminated || !m_activeProxies.contains(from))
        return;
    // A copy that already came through another proxy ends here, before its acknowledgement or the
    // idle time is touched.
    if (packetId < m_nextIncomingId)
        return;

    while (!m_unacknowledged.empty() && m_unacknowledged.begin()->first <= acknowledged)
        m_unacknowledged.erase(m_unacknowledged.begin());
    m_lastActivity = std::chrono::steady_clock::now();

    if (m_received.contains(packetId))
        return;
    // The subtraction cannot wrap, as smaller numbers returned above. With 10 due and a window of
    // 4096, 4105 is kept and 4106 ends the session.
    if (packetId - m_nextIncomingId >= relay::limits().reorderWindow) {
        terminate(asio::error::no_buffer_space);
        return;
    }
    m_received.emplace(packetId, std::move(message));

    while (!m_received.empty() && m_received.begin()->first == m_nextIncomingId) {
        // Number and queue move on before the callback runs, and m_terminated is read after it,
        // because the callback may end the session.
        ++m_nextIncomingId;
        auto delivered = std::move(m_received.begin()->second);
        m_received.erase(m_received.begin());
        if (m_dataCallback)
            m_dataCallback(delivered);
        if (m_terminated)
            return;
    }
}
