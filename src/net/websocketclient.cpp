// The websocket library's headers need C++17: this unit alone is compiled so, and
// nothing of the library shows in its header.
#include "net/websocketclient.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <future>
#include <pthread.h>
#include <mutex>
#include <thread>

#include <websocketpp/client.hpp>
#include <websocketpp/config/asio_client.hpp>

namespace {

// The unsigned char parameter matters: tolower is undefined for negative values, which bytes above
// 127 can be as plain char.
std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

// The plain and the TLS client are unrelated types of the library; this interface lets one pointer
// hold either.
struct WebSocketClient::Impl
{
    virtual ~Impl() = default;
    virtual void start() = 0;
    virtual bool send(const std::string& text) = 0;
    virtual void stop(uint16_t code, const std::string& reason) = 0;
};

namespace {

// Runs one connection for either library config. start sets everything up on the caller's thread
// and then launches the run loop, on which the library calls the handlers. m_mutex guards m_open,
// m_connection and m_pingTimer, which both threads use, and is released before an owner's callback
// is called. m_ended lets just one final callback through, be it onError or onClose.
template<typename Config>
class Endpoint final : public WebSocketClient::Impl
{
public:
    using Client = websocketpp::client<Config>;

    Endpoint(WebSocketSettings settings, WebSocketCallbacks callbacks)
        : m_settings(std::move(settings)), m_callbacks(std::move(callbacks))
    {
    }

    // Owners never drop the last reference on the socket's own thread (from a
    // callback): the run loop that called them would be destroyed under it.
    ~Endpoint() override
    {
        // Not joinable when start failed early or stop has already joined the thread.
        if (m_thread.joinable()) {
            if (m_thread.get_id() == std::this_thread::get_id())
                m_thread.detach();
            else {
                m_client.stop();
                m_thread.join();
            }
        }
    }

    // Specialized below for both configs, ahead of the constructor that instantiates them.
    void configureTls();

    void start() override
    {
        // Silences the library's own logging; failures reach the owner through the callbacks.
        m_client.clear_access_channels(websocketpp::log::alevel::all);
        m_client.clear_error_channels(websocketpp::log::elevel::all);
        websocketpp::lib::error_code ec;
        m_client.init_asio(ec);
        if (ec) {
            fail(ec.message());
            return;
        }
        // The library counts in milliseconds: the default of 2 seconds becomes 2000.
        m_client.set_open_handshake_timeout(static_cast<long>(m_settings.handshakeTimeoutSeconds) * 1000);
        m_client.set_close_handshake_timeout(2000);
        configureTls();

        // Handlers are set before get_connection, because a connection copies the endpoint's
        // handlers when it is made. They hold a bare this, which lasts because the destructor, run
        // from another thread, joins the run loop before the members go.
        m_client.set_open_handler([this](websocketpp::connection_hdl) {
            {
                // Set before onOpen so that the callback can already send; the lock ends first
                // because send takes the same mutex, which is not recursive.
                std::lock_guard lock(m_mutex);
                m_open = true;
            }
            schedulePing();
            if (m_callbacks.onOpen)
                m_callbacks.onOpen();
        });
        m_client.set_message_handler([this](websocketpp::connection_hdl, typename Client::message_ptr message) {
            if (m_callbacks.onMessage)
                m_callbacks.onMessage(message->get_payload());
        });
        m_client.set_fail_handler([this](websocketpp::connection_hdl hdl) {
            std::string reason = "connection failed";
            websocketpp::lib::error_code error;
            if (auto connection = m_client.get_con_from_hdl(hdl, error))
                reason = connection->get_ec().message();
            fail(reason);
        });
        m_client.set_close_handler([this](websocketpp::connection_hdl hdl) {
            // A connection that broke without a closing handshake is a failure.
            websocketpp::lib::error_code error;
            auto connection = m_client.get_con_from_hdl(hdl, error);
            // Both codes are 1006 only when no close frame went either way. After a server's close
            // frame with 1000 the remote code is 1000, and the end is reported through onClose.
            if (connection && connection->get_remote_close_code() == websocketpp::close::status::abnormal_close &&
                connection->get_local_close_code() == websocketpp::close::status::abnormal_close) {
                fail(connection->get_ec() ? connection->get_ec().message() : "connection lost");
                return;
            }
            {
                std::lock_guard lock(m_mutex);
                m_open = false;
            }
            cancelPing();
            // The exchange makes a later fail or stop silent.
            if (!m_ended.exchange(true) && m_callbacks.onClose)
                m_callbacks.onClose();
        });

        // A connection takes the endpoint's agent text when it is made.
        for (const auto& [name, value] : m_settings.headers) {
            if (lower(name) == "user-agent")
                m_client.set_user_agent(value);
        }
        auto connection = m_client.get_connection(m_settings.url, ec);
        // No thread runs yet, so this error is reported on the caller's thread, before start
        // returns.
        if (ec) {
            fail(ec.message());
            return;
        }
        // The agent text was given to the endpoint above. replace_header overwrites, so of two
        // entries with one name the later wins.
        for (const auto& [name, value] : m_settings.headers) {
            if (lower(name) != "user-agent")
                connection->replace_header(name, value);
        }
        {
            std::lock_guard lock(m_mutex);
            m_connection = connection->get_handle();
        }
        // Queued before the thread starts: a run loop without work would return at once.
        m_client.connect(connection);
        m_thread = std::thread([this] {
            pthread_setname_np(pthread_self(), WebSocketClient::ThreadName);
            // A handler that throws ends the socket with an error, not the process.
            try {
                m_client.run();
            } catch (const std::exception& e) {
                fail(e.what());
            }
        });
    }

    bool send(const std::string& text) override
    {
        std::lock_guard lock(m_mutex);
        if (!m_open)
            return false;
        websocketpp::lib::error_code ec;
        m_client.send(m_connection, text, websocketpp::frame::opcode::text, ec);
        // True means that the library queued the message, not that it reached the far end.
        return !ec;
    }

    void stop(uint16_t code, const std::string& reason) override
    {
        bool open = false;
        websocketpp::connection_hdl connection;
        {
            std::lock_guard lock(m_mutex);
            open = m_open;
            connection = m_connection;
        }
        websocketpp::lib::error_code ec;
        // After a clean close no work is left and the run loop returns by itself. Without an open
        // connection, or when close is refused, it has to be stopped by force.
        if (open)
            m_client.close(connection, code, reason, ec);
        if (!open || ec)
            m_client.stop();
        // A thread cannot join itself, so on the socket's own thread the wait is left out.
        if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) {
            // The close handshake is bounded by its time-out; the wait by a little more.
            auto finished = std::async(std::launch::async, [this] { m_thread.join(); });
            // std::thread has no join with a time limit, hence the helper thread. The 4 seconds
            // are the 2 of the close handshake and 2 more; after them the loop is stopped and the
            // join can end.
            if (finished.wait_for(std::chrono::seconds(4)) != std::future_status::ready)
                m_client.stop();
            finished.wait();
        }
        // A loop stopped by force may have run no closing handler, so the end is reported from
        // here.
        if (!m_ended.exchange(true) && m_callbacks.onClose)
            m_callbacks.onClose();
    }

private:
    void fail(const std::string& reason)
    {
        {
            std::lock_guard lock(m_mutex);
            // Cleared before the timer is cancelled: schedulePing tests it under the same lock, so
            // a ping handler running meanwhile cannot set a new timer after the cancel.
            m_open = false;
        }
        cancelPing();
        if (!m_ended.exchange(true) && m_callbacks.onError)
            m_callbacks.onError(reason);
    }

    // The ping timer keeps the socket's run loop busy: it goes with the connection.
    void cancelPing()
    {
        typename Client::timer_ptr timer;
        {
            std::lock_guard lock(m_mutex);
            // The swap under the lock lets only one caller get the timer and leaves the member
            // empty.
            timer.swap(m_pingTimer);
        }
        if (timer)
            timer->cancel();
    }

    void schedulePing()
    {
        // Zero or a negative interval turns pings off.
        if (m_settings.pingIntervalSeconds <= 0)
            return;
        std::lock_guard lock(m_mutex);
        if (!m_open)
            return;
        // The timer fires once; its handler sends a ping and calls schedulePing again, which makes
        // the chain. The default of 10 seconds is 10000 ms.
        m_pingTimer = m_client.set_timer(static_cast<long>(m_settings.pingIntervalSeconds) * 1000,
                           [this](const websocketpp::lib::error_code& error) {
                               // A cancelled timer still calls its handler, with an error, and the
                               // chain ends here.
                               if (error)
                                   return;
                               websocketpp::connection_hdl connection;
                               {
                                   std::lock_guard lock(m_mutex);
                                   if (!m_open)
                                       return;
                                   connection = m_connection;
                               }
                               websocketpp::lib::error_code ignored;
                               m_client.ping(connection, "", ignored);
                               schedulePing();
                           });
    }

    WebSocketSettings m_settings;
    WebSocketCallbacks m_callbacks;
    Client m_client;
    std::thread m_thread;
    std::mutex m_mutex;
    websocketpp::connection_hdl m_connection;
    typename Client::timer_ptr m_pingTimer;
    bool m_open = false;
    std::atomic<bool> m_ended{false};
};

template<>
void Endpoint<websocketpp::config::asio_client>::configureTls()
{
}

// Gives each TLS connection a context that checks both the certificate's chain and its name. The
// handler copies host and bundle, as it runs later than this method.
template<>
void Endpoint<websocketpp::config::asio_tls_client>::configureTls()
{
    websocketpp::lib::error_code ec;
    const std::string host = websocketpp::uri(m_settings.url).get_host();
    const std::string bundle = m_settings.caBundle;
    m_client.set_tls_init_handler([host, bundle](websocketpp::connection_hdl) {
        auto context = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
        context->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                             asio::ssl::context::no_sslv3);
        context->set_verify_mode(asio::ssl::verify_peer);
        std::error_code error;
        // The load error is not looked at: a bundle that cannot be read leaves no roots, and
        // verify_peer then fails the handshake.
        if (bundle.empty())
            context->set_default_verify_paths(error);
        else
            context->load_verify_file(bundle, error);
        // The chain check alone would accept a valid certificate issued for another host.
        context->set_verify_callback(asio::ssl::host_name_verification(host));
        return context;
    });
}

} // namespace

WebSocketClient::WebSocketClient(WebSocketSettings settings, WebSocketCallbacks callbacks)
{
    // rfind from position 0 can match only at the start, so this is a prefix test. It has to be
    // taken before settings is moved from.
    const bool secure = settings.url.rfind("wss://", 0) == 0 || settings.url.rfind("WSS://", 0) == 0;
    if (secure)
        m_impl = std::make_unique<Endpoint<websocketpp::config::asio_tls_client>>(std::move(settings), std::move(callbacks));
    else
        m_impl = std::make_unique<Endpoint<websocketpp::config::asio_client>>(std::move(settings), std::move(callbacks));
}

// Defined here because unique_ptr needs the complete Impl to delete it.
WebSocketClient::~WebSocketClient() = default;

void WebSocketClient::start() { m_impl->start(); }
bool WebSocketClient::send(const std::string& text) { return m_impl->send(text); }
void WebSocketClient::stop(uint16_t code, const std::string& reason) { m_impl->stop(code, reason); }
