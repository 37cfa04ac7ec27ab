#pragma once
// Asynchronous HTTP for scripts. So far this holds the state the rest of the client
// reads: the running flag, the operation counter and the map of finished downloads
// that the resource manager serves under "/downloads". Script calls run on the logic
// thread; the maps are shared with the HTTP library's worker thread under `mutex`.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <absl/container/flat_hash_map.h>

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
};

using HttpResultPtr = std::shared_ptr<HttpResult>;

class Http
{
public:
    static constexpr const char* DefaultUserAgent =
        "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
        "Chrome/120.0.0.0 Safari/537.36";

    void init();
    void terminate();
    bool isRunning() const { return m_running.load(std::memory_order_acquire); }

    void setUserAgent(std::string userAgent);
    void addCustomHeader(const std::string& name, std::string value);
    void setEnableTimeOutOnReadWrite(bool enable) { m_timeoutOnReadWrite = enable; }

    // Keeps a finished, successful download under its path without one leading "/",
    // replacing an older entry of that path.
    void storeDownload(std::string_view path, HttpResultPtr result);
    // The download stored under exactly this key, or empty. Safe from any thread.
    HttpResultPtr findDownload(const std::string& key) const;

private:
    std::atomic<bool> m_running{false};
    bool m_timeoutOnReadWrite = false;
    std::atomic<int32_t> m_nextOperationId{1};
    absl::flat_hash_map<int32_t, HttpResultPtr> m_operations;
    absl::flat_hash_map<std::string, HttpResultPtr> m_downloads;
    std::string m_userAgent = DefaultUserAgent;
    absl::flat_hash_map<std::string, std::string> m_customHeaders;
    mutable std::mutex m_mutex; // guards m_operations and m_downloads
};

extern Http g_http;
