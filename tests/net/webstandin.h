#pragma once
// An HTTP or HTTPS server on 127.0.0.1 for the g_http and login tests, with a few
// fixed routes:
//   GET  /hello       "hello world"
//   GET  /nocontent   204
//   GET  /missing     404 with the body "not here"
//   GET  /headers     the request's User-Agent, Content-Type and X-Test, one a line
//   POST /echo        the request's Content-Type, a line break, then its body
//   GET  /big         the big body (setBigBody), with its length
//   GET  /slow        a 1,000,000-byte body trickling out over seconds
//   GET  /trickle     200,000 bytes in ten pieces 50 ms apart
//   GET  /redirect    302 to /hello
//   POST /login       the login stand-in: the answer chosen by the request's "email"
//                     (see webstandin.cpp), the request body kept for the test
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace nettest {

class WebStandIn
{
public:
    // Plain HTTP without a certificate, HTTPS with one.
    explicit WebStandIn(const std::string& certFile = {}, const std::string& keyFile = {});
    ~WebStandIn();
    WebStandIn(const WebStandIn&) = delete;
    WebStandIn& operator=(const WebStandIn&) = delete;

    uint16_t port() const { return m_port; }
    // "http://127.0.0.1:port/path" or the https form.
    std::string url(const std::string& path, const std::string& host = "127.0.0.1") const;

    void setBigBody(std::string body);
    std::string lastLoginBody() const;
    int requests() const { return m_requests.load(); }

private:
    std::unique_ptr<httplib::Server> m_server;
    bool m_tls = false;
    uint16_t m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_requests{0};
    mutable std::mutex m_mutex;
    std::shared_ptr<const std::string> m_bigBody;
    std::string m_lastLoginBody;
};

} // namespace nettest
