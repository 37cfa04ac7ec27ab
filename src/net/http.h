#pragma once
// Asynchronous HTTP and websockets for scripts (g_http). A script starts an operation
// and gets its id at once (one counter for every kind); the transfer runs on the HTTP
// client's worker thread, or a websocket on its own thread, and progress and results
// come back as events of the global table g_http on the logic thread. Finished
// downloads stay in memory; the resource manager serves them under "/downloads".
// The maps are shared with the worker and socket threads under `mutex`, which is
// never held while calling into the HTTP or websocket library.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <absl/container/flat_hash_map.h>

struct HttpRequest;
class HttpClient;
class WebSocketClient;

// The record of one operation, always held by shared pointer.
struct HttpResult
{
    std::string url;
    int32_t operationId = 0;
    int32_t status = 0;
    int32_t size = 0;
    std::atomic<int32_t> progress{0};
    std::atomic<int32_t> speed{0};
    std::atomic<bool> finished{false};
    std::atomic<bool> canceled{false};
    std::string postData;
    std::string response; // the answer's body; for a download, the file's bytes
    std::string error;
    std::shared_ptr<HttpRequest> request;
};

using HttpResultPtr = std::shared_ptr<HttpResult>;

class Http
{
public:
    static constexpr const char* DefaultUserAgent =
        "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
        "Chrome/120.0.0.0 Safari/537.36";
    // Names a certificate bundle file to trust in place of the system store.
    static constexpr const char* CaBundleVariable = "VELMORA_CA_BUNDLE";

    void init();
    void terminate();
    bool isRunning() const { return m_running.load(std::memory_order_acquire); }

    int32_t get(const std::string& url, int32_t timeout);
    int32_t post(const std::string& url, const std::string& data, int32_t timeout, bool isJson, bool unused = false);
    int32_t download(const std::string& url, const std::string& path, int32_t timeout);
    bool cancel(int32_t operationId);

    int32_t ws(const std::string& url, int32_t timeout);
    bool wsSend(int32_t operationId, const std::string& message);
    bool wsClose(int32_t operationId);

    void setUserAgent(std::string userAgent);
    void addCustomHeader(const std::string& name, std::string value);
    void clearCustomHeaders() { m_customHeaders.clear(); }
    void setEnableTimeOutOnReadWrite(bool enable) { m_timeoutOnReadWrite = enable; }

    // The certificate bundle trusted by HTTPS and wss in place of the system store;
    // empty (the default) for the system store. Taken from the environment variable
    // above at init; logic thread.
    void setCaBundle(std::string path) { m_caBundle = std::move(path); }
    const std::string& getCaBundle() const { return m_caBundle; }

    // Keeps a finished, successful download under its path without one leading "/",
    // replacing an older entry of that path.
    void storeDownload(std::string_view path, HttpResultPtr result);
    // The download stored under exactly this key, or empty. Safe from any thread.
    HttpResultPtr findDownload(const std::string& key) const;

private:
    enum class Kind { Get, Post, Download };

    int32_t start(Kind kind, const std::string& url, const std::string& path, const std::string& data, int32_t timeout,
                  bool isJson);
    std::shared_ptr<HttpRequest> makeRequest(const std::string& url, const char* verb, int32_t timeout) const;
    static void postCompletion(Kind kind, const HttpResultPtr& result, const std::string& path, std::string crc);
    void finishOperation(const HttpResultPtr& result);
    // Lets go of a socket whose close or error was reported; logic thread.
    void releaseEndedSocket(int32_t operationId);

    std::atomic<bool> m_running{false};
    bool m_timeoutOnReadWrite = false;
    std::atomic<int32_t> m_nextOperationId{1};
    absl::flat_hash_map<int32_t, HttpResultPtr> m_operations;
    absl::flat_hash_map<int32_t, std::shared_ptr<WebSocketClient>> m_webSockets;
    // Sockets that reported their close or error, kept until the event that tells the
    // script has run on the logic thread, or until terminate: the last reference to a
    // socket never goes on its own thread, where it would tear down the run loop that
    // is calling it.
    absl::flat_hash_map<int32_t, std::shared_ptr<WebSocketClient>> m_endedSockets;
    absl::flat_hash_map<std::string, HttpResultPtr> m_downloads;
    std::string m_userAgent = DefaultUserAgent;
    // In the order first added; a name compares exactly here.
    std::vector<std::pair<std::string, std::string>> m_customHeaders;
    std::string m_caBundle;
    std::shared_ptr<HttpClient> m_client;
    mutable std::mutex m_mutex; // guards the four maps above
};

extern Http g_http;
