#pragma once
// One client websocket on a thread of its own (ws:// or wss://). The callbacks run
// on that thread; the owner hands their results on. TLS peers are verified against
// the system trust store, or against the given bundle file only when one is set, and
// must match the host name.
// This header is also compiled by the one unit that holds the websocket library.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct WebSocketSettings
{
    std::string url;
    int handshakeTimeoutSeconds = 2;
    int pingIntervalSeconds = 10;
    // Sent with the handshake; names compare without regard to case, a later entry
    // replaces an earlier one.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string caBundle;
};

struct WebSocketCallbacks
{
    std::function<void()> onOpen;
    std::function<void(const std::string&)> onMessage;
    // The connection failed or broke, with the library's reason; the last call.
    std::function<void(const std::string&)> onError;
    // The connection closed; the last call.
    std::function<void()> onClose;
};

// The last reference must not be dropped on the socket's own thread, from a callback:
// its run loop would be destroyed under it.
class WebSocketClient
{
public:
    // The name of every socket's thread.
    static constexpr const char* ThreadName = "websocket";

    WebSocketClient(WebSocketSettings settings, WebSocketCallbacks callbacks);
    ~WebSocketClient();
    WebSocketClient(const WebSocketClient&) = delete;
    WebSocketClient& operator=(const WebSocketClient&) = delete;

    // Connects on the socket's own thread.
    void start();
    // A text message; false when the socket is not open or the library refuses it.
    bool send(const std::string& text);
    // Closes with the code and reason and waits for the socket's thread. When no
    // close or error was reported by then, onClose is called here. Never call it from
    // a callback.
    void stop(uint16_t code, const std::string& reason);

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};
