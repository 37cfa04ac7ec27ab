/*
 * Turns script calls into queued transfers or websockets and brings their outcome back as
 * dispatcher events. A transfer passes through start, which registers a record, builds the request
 * and queues it on the client; the request's callbacks then fill in the record and post events
 * that call the script. Websockets share the id counter and the record map, and move from one
 * socket map to another as they end. init has to run before an operation can start. Pointers are
 * copied out under the mutex and used after it is released, because the callbacks take the same
 * mutex.
 */
#include "net/http.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include <fmt/format.h>

#include "core/crypt.h"
#include "core/eventdispatcher.h"
#include "core/logger.h"
#include "net/httpclient.h"
#include "net/websocketclient.h"
#include "script/luacallouts.h"

Http g_http;

namespace {
// Read from the steady clock, so a change of the system time can't disturb the event interval or
// the speed calculation.
int64_t monotonicMillis()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Zero selects 2 seconds; other values, negative ones included, pass through and are bounded later
// by the HTTP client.
int32_t effectiveTimeout(int32_t timeout) { return timeout == 0 ? 2 : timeout; }

void callHttpEvent(const char* field, const auto&... args) { g_lua.callGlobalField("g_http", field, args...); }
} // namespace

// A second call while running does nothing. After terminate it can be called again and creates a
// fresh client with a new worker.
void Http::init()
{
    if (m_running.load(std::memory_order_acquire))
        return;
    // A variable that is set but empty is ignored, which keeps a bundle given earlier through
    // setCaBundle; a non-empty one replaces it.
    if (const char* bundle = std::getenv(CaBundleVariable); bundle && *bundle)
        m_caBundle = bundle;
    if (!m_client)
        m_client = std::make_shared<HttpClient>();
    // Stored last with release order, so a thread that sees isRunning() return true also sees the
    // client created above.
    m_running.store(true, std::memory_order_release);
}

void Http::terminate()
{
    // The exchange lets one caller through and makes get, post, download and ws refuse new work
    // before the maps are emptied.
    if (!m_running.exchange(false, std::memory_order_acq_rel))
        return;

    // These copies keep requests and sockets alive past the lock. Stopping a socket or joining the
    // worker while holding the mutex could deadlock, since their callbacks lock it too.
    std::vector<std::shared_ptr<HttpRequest>> requests;
    std::vector<std::shared_ptr<WebSocketClient>> sockets;
    {
        std::lock_guard lock(m_mutex);
        for (auto& [id, socket] : m_webSockets)
            sockets.push_back(socket);
        for (auto& [id, socket] : m_endedSockets)
            sockets.push_back(socket);
        for (auto& [id, result] : m_operations) {
            // Progress events already waiting in the dispatcher check this flag and return without
            // calling the script.
            result->canceled.store(true, std::memory_order_release);
            if (result->request)
                requests.push_back(result->request);
        }
        m_operations.clear();
        m_webSockets.clear();
        m_endedSockets.clear();
        m_downloads.clear();
    }
    for (auto& request : requests)
        request->cancel = true;
    for (auto& socket : sockets)
        socket->stop(1000, "Normal closure");
    // Joins the worker once the cancelled transfers have ended.
    m_client.reset();
}

void Http::setUserAgent(std::string userAgent)
{
    m_userAgent = std::move(userAgent);
}

// Replaces the value in place when the name matches exactly, keeping its position. "X-Tag" and
// "x-tag" become two entries here, but makeRequest applies them in order through setHeader, which
// ignores case, so the later one wins.
void Http::addCustomHeader(const std::string& name, std::string value)
{
    for (auto& header : m_customHeaders) {
        if (header.first == name) {
            header.second = std::move(value);
            return;
        }
    }
    m_customHeaders.emplace_back(name, std::move(value));
}

// Builds the part common to transfers and websocket handshakes. The user agent is set first so
// that a custom header of that name, in whatever case, replaces it.
std::shared_ptr<HttpRequest> Http::makeRequest(const std::string& url, const char* verb, int32_t timeout) const
{
    auto request = std::make_shared<HttpRequest>();
    request->url = url;
    request->verb = verb;
    request->connectTimeoutSeconds = effectiveTimeout(timeout);
    // Without this option the transfer timeout keeps the request's own default, and the given
    // timeout limits the connection phase alone.
    if (m_timeoutOnReadWrite)
        request->transferTimeoutSeconds = effectiveTimeout(timeout);
    request->followRedirects = true;
    request->caBundle = m_caBundle;
    request->setHeader("User-Agent", m_userAgent);
    for (const auto& [name, value] : m_customHeaders)
        request->setHeader(name, value);
    return request;
}

int32_t Http::get(const std::string& url, int32_t timeout)
{
    if (!isRunning() || !m_client) {
        g_logger.error("Http::get called while the client is not running ({})", url);
        return -1;
    }
    return start(Kind::Get, url, {}, {}, timeout, false);
}

// An empty body is refused before an id is taken, so the script gets -1 and no event follows.
int32_t Http::post(const std::string& url, const std::string& data, int32_t timeout, bool isJson, bool)
{
    if (data.empty()) {
        g_logger.error("Invalid post request for {}, empty data, use get instead", url);
        return -1;
    }
    if (!isRunning() || !m_client) {
        g_logger.error("Http::post called while the client is not running ({})", url);
        return -1;
    }
    return start(Kind::Post, url, {}, data, timeout, isJson);
}

int32_t Http::download(const std::string& url, const std::string& path, int32_t timeout)
{
    if (!isRunning() || !m_client) {
        g_logger.error("Http::download called while the client is not running ({})", url);
        return -1;
    }
    return start(Kind::Download, url, path, {}, timeout, false);
}

// Called from onDone, a closure stored in the request itself. Dropping the record's reference is
// fine there because HttpClient::run holds its own until perform returns.
void Http::finishOperation(const HttpResultPtr& result)
{
    std::lock_guard lock(m_mutex);
    m_operations.erase(result->operationId);
    // The request's callbacks hold the result: the record lets go of the request.
    result->request.reset();
}

// Error and body are copied into the event when it is posted, so the handler's arguments are fixed
// at that moment.
void Http::postCompletion(Kind kind, const HttpResultPtr& result, const std::string& path, std::string crc)
{
    if (kind == Kind::Download) {
        // The download is stored before the script hears of it, so an onDownload handler can
        // already open the file. A failed download is reported but not stored.
        g_dispatcher.addEvent([result, path, crc = std::move(crc), error = result->error] {
            if (error.empty())
                g_http.storeDownload(path, result);
            callHttpEvent("onDownload", result->operationId, result->url, error, path, crc);
        });
        return;
    }
    g_dispatcher.addEvent([result, kind, error = result->error, body = result->response] {
        callHttpEvent(kind == Kind::Get ? "onGet" : "onPost", result->operationId, result->url, error, body);
    });
}

// Returns an id even when queueing fails; that failure arrives as a completion event like other
// errors, so a caller handles it in one place.
int32_t Http::start(Kind kind, const std::string& url, const std::string& path, const std::string& data, int32_t timeout,
                    bool isJson)
{
    const int32_t id = m_nextOperationId.fetch_add(1);
    auto result = std::make_shared<HttpResult>();
    result->url = url;
    result->operationId = id;
    {
        std::lock_guard lock(m_mutex);
        m_operations[id] = result;
    }

    auto request = makeRequest(url, kind == Kind::Post ? "POST" : "GET", timeout);
    if (kind == Kind::Post) {
        // These headers go in after the custom ones and therefore override custom values of the
        // same names.
        result->postData = data;
        request->body = data;
        request->setHeader("Accept", "*/*");
        request->setHeader("Connection", "close");
        request->setHeader("Content-Type", isJson ? "application/json" : "application/x-www-form-urlencoded");
    }
    // Lets cancel and terminate reach the transfer from its record. Record and request now hold
    // each other, a cycle that finishOperation breaks.
    result->request = request;

    // Progress, on the worker thread: at most one event per 100 ms, 100 % always.
    const bool isDownload = kind == Kind::Download;
    // The sampling state lives in the closure and lasts for this one transfer. Returning false
    // makes the client abort it.
    request->onProgress = [result, kind, isDownload, lastEvent = int64_t(0), lastSample = monotonicMillis(),
                           bytesAtSample = uint64_t(0)](uint64_t done, uint64_t total) mutable {
        // With 50 of 200 bytes done this gives 25; an unknown total of 0 leaves it at 0.
        int32_t percent = 0;
        if (total > 0)
            percent = static_cast<int32_t>(std::clamp(static_cast<double>(done) / static_cast<double>(total) * 100.0, 0.0, 100.0));
        if (result->finished || result->canceled)
            return false;
        const int64_t now = monotonicMillis();
        // Bytes per second since the last sample: 5000 bytes in 20 ms give 5000 * 1000 / 20 =
        // 250000. The check for at least 1 ms prevents a division by zero.
        if (isDownload && now - lastSample >= 1) {
            result->speed = static_cast<int32_t>(static_cast<int64_t>(done - bytesAtSample) * 1000 / (now - lastSample));
            lastSample = now;
            bytesAtSample = done;
        }
        result->progress = percent;
        // The first call passes because lastEvent is 0. After an event at 1000 ms, a call at 1060
        // ms with 40 % is skipped and one at 1100 ms is sent.
        if (percent < 100 && lastEvent != 0 && now - lastEvent < 100)
            return true;
        lastEvent = now;
        const int32_t speed = result->speed;
        // The flags are checked again when the event runs, since the transfer may have ended or
        // been cancelled while it waited; this keeps progress from following completion.
        g_dispatcher.addEvent([result, kind, percent, speed] {
            if (result->finished || result->canceled)
                return;
            if (kind == Kind::Download)
                callHttpEvent("onDownloadProgress", result->operationId, result->url, percent, speed);
            else
                callHttpEvent(kind == Kind::Get ? "onGetProgress" : "onPostProgress", result->operationId, result->url,
                              percent);
        });
        return true;
    };

    // Runs on the worker when the transfer ends, whether it succeeded, failed or was cancelled. A
    // null response leaves status at 0 and the body empty.
    request->onDone = [this, result, kind, path](HttpResponse* response, int errorCode, const std::string& message,
                                                 bool canceled) {
        result->finished = true;
        if (response) {
            result->status = response->status;
            result->response = std::move(response->body);
            result->size = static_cast<int32_t>(result->response.size());
            result->progress = 100;
        }
        // The order decides what the script sees: cancellation wins over a transport error, which
        // wins over the HTTP status. Status 204 gives an empty error, meaning success, and 404
        // gives "http_status::404".
        std::string error;
        if (canceled || result->canceled)
            error = "canceled";
        else if (errorCode != 0)
            error = message.empty() ? fmt::format("http_error_code::{}", errorCode) : message;
        else if (!response)
            error = "http_error::no_response";
        else if (result->status >= 200 && result->status <= 299)
            error.clear();
        else
            error = fmt::format("http_status::{}", result->status);
        result->error = error;
        finishOperation(result);
        // The checksum covers the whole body and is computed here on the worker, which spares the
        // logic thread that work for large files.
        postCompletion(kind, result, path, kind == Kind::Download ? g_crypt.crc32(result->response, false) : std::string());
    };

    if (!m_client->enqueue(request)) {
        result->finished = true;
        result->error = "http_error::queue";
        finishOperation(result);
        postCompletion(kind, result, path, kind == Kind::Download ? g_crypt.crc32("", false) : std::string());
    }
    return id;
}

// Serves transfers and websockets alike, and returns true even for an unknown or finished id. A
// transfer already marked as cancelled is not cancelled twice; its completion event still comes,
// with the error "canceled".
bool Http::cancel(int32_t operationId)
{
    std::shared_ptr<WebSocketClient> socket;
    std::shared_ptr<HttpRequest> request;
    {
        std::lock_guard lock(m_mutex);
        if (auto it = m_webSockets.find(operationId); it != m_webSockets.end())
            socket = it->second;
        if (auto it = m_operations.find(operationId); it != m_operations.end() && !it->second->canceled) {
            it->second->canceled = true;
            request = it->second->request;
        }
    }
    if (socket)
        socket->stop(1000, "Normal closure");
    if (request && m_client)
        m_client->cancel(request);
    return true;
}

int32_t Http::ws(const std::string& url, int32_t timeout)
{
    if (!isRunning()) {
        g_logger.error("Http::ws called while the client is not running ({})", url);
        return -1;
    }
    const int32_t id = m_nextOperationId.fetch_add(1);
    auto result = std::make_shared<HttpResult>();
    result->url = url;
    result->operationId = id;
    {
        std::lock_guard lock(m_mutex);
        m_operations[id] = result;
    }

    WebSocketSettings settings;
    settings.url = url;
    settings.handshakeTimeoutSeconds = effectiveTimeout(timeout);
    settings.pingIntervalSeconds = 10;
    settings.caBundle = m_caBundle;
    // Built for its headers alone, so the handshake carries the same user agent and custom headers
    // as a transfer; it is never queued.
    auto headers = makeRequest(url, "GET", timeout);
    settings.headers = headers->headers;

    // On the socket's thread, once: the socket leaves both maps but stays held here;
    // the event that follows carries only the id and lets go of it on the logic thread
    // after the script was told. An event dropped by a stopped dispatcher so releases
    // nothing on the socket's thread; terminate stops and releases what is left.
    auto ended = [this, id] {
        std::lock_guard lock(m_mutex);
        if (auto it = m_webSockets.find(id); it != m_webSockets.end()) {
            m_endedSockets[id] = std::move(it->second);
            m_webSockets.erase(it);
        }
        m_operations.erase(id);
    };

    WebSocketCallbacks callbacks;
    callbacks.onOpen = [id] {
        g_dispatcher.addEvent([id] { callHttpEvent("onWsOpen", id, std::string("code::websocket_open")); });
    };
    callbacks.onMessage = [id](const std::string& message) {
        g_dispatcher.addEvent([id, message] { callHttpEvent("onWsMessage", id, message); });
    };
    callbacks.onError = [id, result, ended](const std::string& reason) {
        result->error = reason;
        // Has to precede the event: releaseEndedSocket looks in m_endedSockets, and would find
        // nothing if the logic thread ran it before the move.
        ended();
        g_dispatcher.addEvent([id, text = fmt::format("close_code::error {}", reason)] {
            callHttpEvent("onWsError", id, text);
            g_http.releaseEndedSocket(id);
        });
    };
    callbacks.onClose = [id, ended] {
        ended();
        g_dispatcher.addEvent([id] {
            callHttpEvent("onWsClose", id, std::string("close_code::normal"));
            g_http.releaseEndedSocket(id);
        });
    };

    auto socket = std::make_shared<WebSocketClient>(std::move(settings), std::move(callbacks));
    {
        std::lock_guard lock(m_mutex);
        // Registered before start, because the socket's thread may report an error at once and
        // ended must find the entry to move.
        m_webSockets[id] = socket;
    }
    socket->start();
    return id;
}

// Does nothing when terminate has already emptied the map.
void Http::releaseEndedSocket(int32_t operationId)
{
    std::shared_ptr<WebSocketClient> socket;
    {
        std::lock_guard lock(m_mutex);
        if (auto it = m_endedSockets.find(operationId); it != m_endedSockets.end()) {
            socket = std::move(it->second);
            m_endedSockets.erase(it);
        }
    }
    // Joins the socket's thread, whose callbacks take the mutex: released outside it.
    socket.reset();
}

// The copied pointer keeps the socket alive during the send even if it ends meanwhile. An ended or
// unknown id gives false.
bool Http::wsSend(int32_t operationId, const std::string& message)
{
    std::shared_ptr<WebSocketClient> socket;
    {
        std::lock_guard lock(m_mutex);
        if (auto it = m_webSockets.find(operationId); it != m_webSockets.end())
            socket = it->second;
    }
    // False also when the library refuses the message (the socket is not open).
    return socket && socket->send(message);
}

bool Http::wsClose(int32_t operationId)
{
    return cancel(operationId);
}

// One slash is removed: "/img/a.png" is kept as "img/a.png", and "//a" as "/a".
void Http::storeDownload(std::string_view path, HttpResultPtr result)
{
    if (!path.empty() && path.front() == '/')
        path.remove_prefix(1);
    std::lock_guard lock(m_mutex);
    m_downloads[std::string(path)] = std::move(result);
}

// The key must come without the leading slash that storeDownload removed. The returned pointer
// stays valid after a newer download replaces the entry.
HttpResultPtr Http::findDownload(const std::string& key) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_downloads.find(key);
    return it == m_downloads.end() ? nullptr : it->second;
}
