/*
 * Runs queued HTTP requests one after another on a single worker thread. enqueue adds to the
 * queue, run takes the oldest request, and perform carries it out and reports through onDone. The
 * mutex guards the queue, the current request and m_stopCurrent, the hook by which cancel and the
 * destructor interrupt a transfer in progress. Request callbacks run on the worker without that
 * mutex held.
 */
#include "net/httpclient.h"

#include <algorithm>
#include <cctype>
#include <regex>

#include <httplib.h>

namespace {
// Caps the room reserved up front, not the body: a longer answer still grows by appending.
constexpr uint64_t MaxReservedBody = 256ull * 1024 * 1024;

// Compares without regard to case. The sizes must match first, as std::equal would otherwise read
// past a shorter b; unsigned char keeps std::tolower within its valid range.
bool sameName(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}
} // namespace

void HttpRequest::setHeader(const std::string& name, std::string value)
{
    std::erase_if(headers, [&](const auto& header) { return sameName(header.first, name); });
    headers.emplace_back(name, std::move(value));
}

// The thread can enter run before the constructor returns, so the members run uses must be
// initialized ahead of m_worker.
HttpClient::HttpClient() : m_worker([this] { run(); }) {}

// Cancels queued and current work, then waits. Must not run on the worker itself, which can't join
// itself.
HttpClient::~HttpClient()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        for (auto& request : m_queue)
            request->cancel = true;
        if (m_current) {
            m_current->cancel = true;
            if (m_stopCurrent)
                m_stopCurrent();
        }
    }
    m_changed.notify_all();
    m_worker.join();
}

// False means the client is stopping and onDone will not be called, so the caller has to report
// the failure.
bool HttpClient::enqueue(const HttpRequestPtr& request)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return false;
        m_queue.push_back(request);
    }
    m_changed.notify_all();
    return true;
}

// A request still in the queue stays there and ends as cancelled when its turn comes.
void HttpClient::cancel(const HttpRequestPtr& request)
{
    std::lock_guard lock(m_mutex);
    request->cancel = true;
    if (m_current == request && m_stopCurrent)
        m_stopCurrent();
}

void HttpClient::run()
{
    for (;;) {
        HttpRequestPtr request;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [&] { return m_stopping || !m_queue.empty(); });
            // Stopping alone doesn't end the loop: remaining requests are taken out first, so
            // their onDone still runs with the cancelled flag.
            if (m_queue.empty())
                return;
            request = std::move(m_queue.front());
            m_queue.pop_front();
            // Set under the same lock as the removal, so cancel finds a request either in the
            // queue or as the current one.
            m_current = request;
        }
        perform(*request);
        std::lock_guard lock(m_mutex);
        m_current.reset();
        m_stopCurrent = nullptr;
    }
}

void HttpClient::perform(HttpRequest& request)
{
    // The flag counts as well as the error code, so a cancelled request is reported as such even
    // if its transfer completed or failed otherwise.
    auto done = [&](HttpResponse* response, httplib::Error error) {
        const bool canceled = error == httplib::Error::Canceled || request.cancel;
        const int code = static_cast<int>(error);
        if (request.onDone)
            request.onDone(response, code, code == 0 ? std::string() : httplib::to_string(error), canceled);
    };

    if (request.cancel) {
        done(nullptr, httplib::Error::Canceled);
        return;
    }

    static const std::regex urlPattern(R"(^([A-Za-z][A-Za-z0-9+.-]*://[^/?#]+)([^#]*))");
    std::smatch parts;
    if (!std::regex_search(request.url, parts, urlPattern)) {
        done(nullptr, httplib::Error::Connection);
        return;
    }
    std::string path = parts[2].str();
    if (path.empty() || path.front() != '/')
        path.insert(path.begin(), '/');

    httplib::Client client(parts[1].str());
    if (!client.is_valid()) {
        done(nullptr, httplib::Error::Connection);
        return;
    }
    client.set_connection_timeout(std::max(request.connectTimeoutSeconds, 0), 0);
    if (request.transferTimeoutSeconds > 0) {
        client.set_read_timeout(request.transferTimeoutSeconds, 0);
        client.set_write_timeout(request.transferTimeoutSeconds, 0);
    }
    client.set_follow_location(request.followRedirects);
    client.enable_server_certificate_verification(true);
    if (!request.caBundle.empty())
        client.set_ca_cert_path(request.caBundle.c_str());

    httplib::Request message;
    message.method = request.verb;
    message.path = path;
    message.body = request.body;
    for (const auto& [name, value] : request.headers)
        message.headers.emplace(name, value);
    // The body is collected here, its room taken once from the announced length
    // (bounded), so a large download is held once and never regrown.
    std::string body;
    message.response_handler = [&body](const httplib::Response& response) {
        // A redirect's own body is not kept.
        body.clear();
        if (response.has_header("Content-Length")) {
            const uint64_t length = response.get_header_value<uint64_t>("Content-Length");
            body.reserve(static_cast<size_t>(std::min<uint64_t>(length, MaxReservedBody)));
        }
        return true;
    };
    message.content_receiver = [&body](const char* data, size_t length, uint64_t, uint64_t) {
        body.append(data, length);
        return true;
    };
    // Checking the flag here lets a cancelled transfer stop at its next progress report, even
    // without an onProgress callback.
    message.progress = [&request](uint64_t current, uint64_t total) {
        if (request.cancel)
            return false;
        return request.onProgress ? request.onProgress(current, total) : true;
    };

    bool canceled = false;
    {
        // Flag and hook are handled under one lock: a cancel that came earlier is seen here, and a
        // later one finds the hook.
        std::lock_guard lock(m_mutex);
        canceled = request.cancel;
        if (!canceled)
            m_stopCurrent = [&client] { client.stop(); };
    }
    if (canceled) {
        done(nullptr, httplib::Error::Canceled);
        return;
    }
    httplib::Result result = client.send(message);
    {
        std::lock_guard lock(m_mutex);
        // The hook refers to the local client, so it must be cleared before perform returns and
        // destroys it.
        m_stopCurrent = nullptr;
    }

    // Covers transport failures. An answer such as 404 counts as a result and goes on with its
    // status and body for onDone to judge.
    if (!result) {
        done(nullptr, result.error());
        return;
    }
    HttpResponse response;
    response.status = result->status;
    response.reason = result->reason;
    response.body = std::move(body);
    done(&response, result.error());
}
