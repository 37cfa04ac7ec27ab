#pragma once
// The asynchronous HTTP client of g_http: one worker thread that performs the queued
// requests one after another, in the order they were queued. TLS peers are verified
// against the system trust store, or against the request's bundle file only when one
// is set, and must match the host name.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

struct HttpResponse
{
    int status = 0;
    std::string reason;
    std::string body;
};

struct HttpRequest
{
    std::string url;
    std::string verb = "GET";
    std::string body;
    // Names compare without regard to case; a later entry replaces an earlier one.
    std::vector<std::pair<std::string, std::string>> headers;
    int connectTimeoutSeconds = 2;
    // 0 keeps the library's default read and write time-outs.
    int transferTimeoutSeconds = 0;
    bool followRedirects = true;
    std::string caBundle;

    // Set from any thread: the transfer is abandoned and completes as cancelled.
    std::atomic<bool> cancel{false};

    // Worker thread: bytes done and expected (0 when unknown); false aborts.
    std::function<bool(uint64_t, uint64_t)> onProgress;
    // Worker thread, once: the answer (null without one), the library's error code
    // (0 for none) and its text, and whether the transfer was cancelled.
    std::function<void(HttpResponse*, int, const std::string&, bool)> onDone;

    void setHeader(const std::string& name, std::string value);
};

using HttpRequestPtr = std::shared_ptr<HttpRequest>;

class HttpClient
{
public:
    HttpClient();
    // Cancels what is queued (each still completes) and joins the worker.
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // False when the client no longer takes requests.
    bool enqueue(const HttpRequestPtr& request);
    // Sets the request's cancel flag and breaks off its transfer if it is running.
    void cancel(const HttpRequestPtr& request);

private:
    void run();
    void perform(HttpRequest& request);

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<HttpRequestPtr> m_queue;
    bool m_stopping = false;
    HttpRequestPtr m_current;
    // The running transfer's way to be broken off, under m_mutex.
    std::function<void()> m_stopCurrent;
    std::thread m_worker;
};
