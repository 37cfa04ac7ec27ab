/*
 * Runs a websocket echo server on a network thread of its own, so that a test can point a client
 * at it and see what arrived. WsEchoServer keeps the library behind Impl and picks the plain or
 * the TLS Server when it is built. The Server constructor sets the handlers, listens, reads back
 * the port and starts the thread last. From then on the handlers run on that thread and the public
 * methods on the caller's; the two meet in the atomics and in the fields under the mutex.
 */
#include "wsechoserver.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include <websocketpp/config/asio.hpp>
#include <websocketpp/server.hpp>

namespace nettest {

// A base without the template parameter, so that one pointer can own either kind of Server;
// deleting through it needs the virtual destructor. The mutex guards userAgent and hold.
struct WsEchoServer::Impl
{
    virtual ~Impl() = default;
    virtual uint16_t port() const = 0;
    bool tls = false;
    std::atomic<bool> refuse{false};
    std::atomic<int> closes{0};
    mutable std::mutex mutex;
    std::string userAgent;
    // While set, a handshake waits in the server before it is answered.
    bool hold = false;
    std::condition_variable holdChanged;
};

namespace {

template<typename Config>
class Server final : public WsEchoServer::Impl
{
public:
    using Endpoint = websocketpp::server<Config>;

    Server(const std::string& cert, const std::string& key)
    {
        tls = !cert.empty();
        m_server.clear_access_channels(websocketpp::log::alevel::all);
        m_server.clear_error_channels(websocketpp::log::elevel::all);
        m_server.init_asio();
        m_server.set_reuse_addr(true);
        setupTls(cert, key);
        // The handlers have to be set before start_accept, because a connection takes over its
        // handlers when it is created.
        m_server.set_validate_handler([this](websocketpp::connection_hdl hdl) {
            auto connection = m_server.get_con_from_hdl(hdl);
            {
                std::unique_lock lock(mutex);
                userAgent = connection->get_request_header("User-Agent");
                // Waiting gives up the mutex, so lastUserAgent() can already answer during a hold.
                // The wait blocks the one network thread, so other connections stand still too.
                // refuse is read afterwards and may change meanwhile.
                holdChanged.wait(lock, [this] { return !hold; });
            }
            return !refuse.load();
        });
        m_server.set_open_handler([this](websocketpp::connection_hdl hdl) {
            std::lock_guard lock(m_connectionsMutex);
            m_connections.insert(hdl);
        });
        m_server.set_close_handler([this](websocketpp::connection_hdl hdl) {
            ++closes;
            std::lock_guard lock(m_connectionsMutex);
            m_connections.erase(hdl);
        });
        m_server.set_message_handler([this](websocketpp::connection_hdl hdl, typename Endpoint::message_ptr message) {
            websocketpp::lib::error_code ignored;
            if (message->get_payload() == "binary please") {
                std::string bytes;
                // The counter is an int because a char could not count to 256.
                for (int i = 0; i < 256; ++i)
                    bytes.push_back(static_cast<char>(i));
                m_server.send(hdl, bytes, websocketpp::frame::opcode::binary, ignored);
                return;
            }
            m_server.send(hdl, message->get_payload(), message->get_opcode(), ignored);
        });
        // Port 0 lets the system pick a free port. m_port gets the real number before the thread
        // starts and stays unchanged, so port() needs no lock.
        m_server.listen(asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0));
        m_server.start_accept();
        websocketpp::lib::error_code ec;
        m_port = m_server.get_local_endpoint(ec).port();
        m_thread = std::thread([this] { m_server.run(); });
    }

    ~Server() override
    {
        websocketpp::lib::error_code ignored;
        m_server.stop_listening(ignored);
        {
            // The network thread is still running here and its handlers may change the set.
            std::lock_guard lock(m_connectionsMutex);
            for (const auto& hdl : m_connections)
                m_server.close(hdl, websocketpp::close::status::going_away, "", ignored);
        }
        m_server.stop();
        // The thread works on m_server, so it must have ended before the members are destroyed.
        m_thread.join();
    }

    uint16_t port() const override { return m_port; }

private:
    void setupTls(const std::string& cert, const std::string& key);

    Endpoint m_server;
    uint16_t m_port = 0;
    std::thread m_thread;
    std::mutex m_connectionsMutex;
    // Handles are weak pointers, which have no order of their own; owner_less gives them one that
    // holds even after the connection is gone.
    std::set<websocketpp::connection_hdl, std::owner_less<websocketpp::connection_hdl>> m_connections;
};

template<>
void Server<websocketpp::config::asio>::setupTls(const std::string&, const std::string&)
{
}

template<>
void Server<websocketpp::config::asio_tls>::setupTls(const std::string& cert, const std::string& key)
{
    // Called for a connection long after the constructor's arguments may be gone, hence the
    // captured copies.
    m_server.set_tls_init_handler([cert, key](websocketpp::connection_hdl) {
        auto context = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_server);
        context->use_certificate_chain_file(cert);
        context->use_private_key_file(key, asio::ssl::context::pem);
        return context;
    });
}

} // namespace

WsEchoServer::WsEchoServer(const std::string& certFile, const std::string& keyFile)
{
    if (certFile.empty())
        m_impl = std::make_unique<Server<websocketpp::config::asio>>(certFile, keyFile);
    else
        m_impl = std::make_unique<Server<websocketpp::config::asio_tls>>(certFile, keyFile);
}

// A handshake still on hold would block the network thread, and the join in ~Server would never
// return.
WsEchoServer::~WsEchoServer() { setHoldHandshakes(false); }

uint16_t WsEchoServer::port() const { return m_impl->port(); }

std::string WsEchoServer::url(const std::string& host) const
{
    return std::string(m_impl->tls ? "wss://" : "ws://") + host + ":" + std::to_string(port()) + "/echo";
}

void WsEchoServer::setRefuseHandshakes(bool refuse) { m_impl->refuse = refuse; }

void WsEchoServer::setHoldHandshakes(bool hold)
{
    {
        std::lock_guard lock(m_impl->mutex);
        m_impl->hold = hold;
    }
    m_impl->holdChanged.notify_all();
}

std::string WsEchoServer::lastUserAgent() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->userAgent;
}

int WsEchoServer::closesReceived() const { return m_impl->closes.load(); }

} // namespace nettest
