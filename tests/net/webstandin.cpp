/*
 * Runs an httplib server on its own thread and answers a fixed set of routes with known bodies,
 * statuses and delays. The constructor registers the routes, binds a port, starts the thread and
 * returns once the server is running, so a test can connect at once. Handlers run on the server's
 * threads, so what they share with the test is either atomic or guarded by the mutex. The
 * destructor cuts slow bodies short, then stops and joins.
 */
#include "webstandin.h"

#include <chrono>
#include <stdexcept>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace nettest {

namespace {
// Login answers by e-mail.
void answerLogin(const std::string& email, httplib::Response& response)
{
    using nlohmann::json;
    // The explicit json::array calls keep these one-element lists as arrays, whereas the nested
    // name and value pairs become objects.
    const json playdata = {{"characters", json::array({json{{"name", "Ayla"}, {"worldid", 0}}})},
                           {"worlds", json::array({json{{"id", 0}, {"name", "Testworld"}, {"externalport", 7172}}})}};
    if (email == "ok@test") {
        response.set_content(json{{"session", {{"sessionkey", "secret-session-key"}, {"lastlogintime", 0}}},
                                  {"playdata", playdata}}
                                 .dump(),
                             "application/json");
    } else if (email == "empty@test") {
        // Reports no error, yet the session and both lists are empty.
        response.set_content(R"({"errorCode":0,"session":{},"playdata":{"characters":[],"worlds":[]}})", "application/json");
    } else if (email == "code5@test") {
        response.set_content(R"({"errorCode":5})", "application/json");
    } else if (email == "refused@test") {
        response.set_content(R"({"errorCode":3,"errorMessage":"Account name or password is not correct."})",
                             "application/json");
    } else if (email == "nosession@test") {
        response.set_content(json{{"playdata", playdata}}.dump(), "application/json");
    } else if (email == "noworlds@test") {
        // Here the session is a string instead of an object, and the worlds key is absent
        // altogether.
        response.set_content(R"({"session":"s","playdata":{"characters":[]}})", "application/json");
    } else if (email == "notjson@test") {
        response.set_content("<html>maintenance</html>", "text/html");
    } else if (email == "unavailable@test") {
        response.status = 503;
        response.set_content("<html>down</html>", "text/html");
    } else if (email == "forbidden@test") {
        // An error status with a JSON body, in contrast to the HTML sent with the 503 above.
        response.status = 403;
        response.set_content(R"({"errorCode":77})", "application/json");
    } else {
        // Also reached with an empty e-mail, which is what the login route passes when it could
        // not read one.
        response.status = 400;
    }
}
} // namespace

WebStandIn::WebStandIn(const std::string& certFile, const std::string& keyFile)
{
    m_tls = !certFile.empty();
    if (m_tls)
        m_server = std::make_unique<httplib::SSLServer>(certFile.c_str(), keyFile.c_str());
    else
        m_server = std::make_unique<httplib::Server>();
    // An SSLServer is not valid when its certificate or key could not be loaded. Throwing is
    // harmless at this point, as no thread has been started.
    if (!m_server->is_valid())
        throw std::runtime_error("web stand-in: server not valid");

    auto& server = *m_server;
    server.Get("/hello", [this](const httplib::Request&, httplib::Response& res) {
        // Each handler counts its own request, so a path with no route is not counted.
        ++m_requests;
        res.set_content("hello world", "text/plain");
    });
    server.Get("/nocontent", [this](const httplib::Request&, httplib::Response& res) {
        ++m_requests;
        res.status = 204;
    });
    server.Get("/missing", [this](const httplib::Request&, httplib::Response& res) {
        ++m_requests;
        res.status = 404;
        res.set_content("not here", "text/plain");
    });
    server.Get("/headers", [this](const httplib::Request& req, httplib::Response& res) {
        ++m_requests;
        // A header the request lacks reads as an empty string, so the reply keeps its three lines.
        res.set_content(req.get_header_value("User-Agent") + "\n" + req.get_header_value("Content-Type") + "\n" +
                            req.get_header_value("X-Test"),
                        "text/plain");
    });
    server.Post("/echo", [this](const httplib::Request& req, httplib::Response& res) {
        ++m_requests;
        res.set_content(req.get_header_value("Content-Type") + "\n" + req.body, "text/plain");
    });
    server.Get("/redirect", [this](const httplib::Request&, httplib::Response& res) {
        ++m_requests;
        // A client that follows this adds two to the request count, one here and one for /hello.
        res.set_redirect("/hello");
    });
    server.Get("/big", [this](const httplib::Request&, httplib::Response& res) {
        ++m_requests;
        // Only the pointer is copied under the lock. The provider below holds it too, so a
        // download in progress keeps its body even if setBigBody replaces it meanwhile.
        std::shared_ptr<const std::string> body;
        {
            std::lock_guard lock(m_mutex);
            body = m_bigBody;
        }
        // Before setBigBody is called the pointer is null, and an empty body takes its place.
        if (!body)
            body = std::make_shared<const std::string>();
        res.set_content_provider(body->size(), "application/octet-stream",
                                 [body](size_t offset, size_t length, httplib::DataSink& sink) {
                                     // httplib calls the provider again with a higher offset until
                                     // the whole length is sent. A body of 600,000 bytes goes out
                                     // as 262,144, 262,144 and 75,712.
                                     const size_t chunk = std::min<size_t>(length, 256 * 1024);
                                     sink.write(body->data() + offset, chunk);
                                     return true;
                                 });
    });
    server.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
        ++m_requests;
        // 1,000 pieces of 1,000 bytes with 20 ms before each take at least 20 seconds in full.
        res.set_content_provider(1000000, "application/octet-stream",
                                 [this](size_t, size_t, httplib::DataSink& sink) {
                                     // Returning false aborts the transfer, so the destructor
                                     // waits for about one piece and not for the rest of the body.
                                     if (m_stopping)
                                         return false;
                                     std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                     const std::string piece(1000, 's');
                                     sink.write(piece.data(), piece.size());
                                     return true;
                                 });
    });
    server.Get("/trickle", [this](const httplib::Request&, httplib::Response& res) {
        ++m_requests;
        // The pieces must add up to the announced length: 10 times 20,000 is 200,000, spread over
        // at least half a second.
        res.set_content_provider(200000, "application/octet-stream",
                                 [this](size_t, size_t, httplib::DataSink& sink) {
                                     if (m_stopping)
                                         return false;
                                     std::this_thread::sleep_for(std::chrono::milliseconds(50));
                                     const std::string piece(20000, 't');
                                     sink.write(piece.data(), piece.size());
                                     return true;
                                 });
    });
    server.Post("/login", [this](const httplib::Request& req, httplib::Response& res) {
        ++m_requests;
        {
            std::lock_guard lock(m_mutex);
            // Kept before parsing, so a test can also inspect a body that is not valid JSON.
            m_lastLoginBody = req.body;
        }
        std::string email;
        try {
            // A missing key gives the empty default. Malformed JSON, a body that is not an object
            // or an e-mail that is not a string throws, and the e-mail stays empty.
            email = nlohmann::json::parse(req.body).value("email", std::string());
        } catch (const std::exception&) {
        }
        answerLogin(email, res);
    });

    // The system picks a free port, so several servers can run side by side. Binding before the
    // thread starts makes the port known here.
    const int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0)
        throw std::runtime_error("web stand-in: bind");
    m_port = static_cast<uint16_t>(port);
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // Stopping a server that has not begun listening would not stop it.
    while (!m_server->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

WebStandIn::~WebStandIn()
{
    // Set before stop so that the slow providers see it and end. The join must finish before the
    // members go, because the handlers use them through this.
    m_stopping = true;
    m_server->stop();
    m_thread.join();
}

// The path must begin with a slash. The host changes only the name the client uses, which matters
// when a certificate is checked against it.
std::string WebStandIn::url(const std::string& path, const std::string& host) const
{
    return std::string(m_tls ? "https://" : "http://") + host + ":" + std::to_string(m_port) + path;
}

void WebStandIn::setBigBody(std::string body)
{
    std::lock_guard lock(m_mutex);
    // The old body is freed once the last download holding it has ended.
    m_bigBody = std::make_shared<const std::string>(std::move(body));
}

// Returns a copy made under the lock, since another login may overwrite the member at any moment.
std::string WebStandIn::lastLoginBody() const
{
    std::lock_guard lock(m_mutex);
    return m_lastLoginBody;
}

} // namespace nettest
