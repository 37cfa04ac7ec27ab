#pragma once
// A websocket echo server on 127.0.0.1 (ws, or wss with a certificate) for the tests.
// Echoes each message with its own kind; the text "binary please" is answered with a
// binary message of the 256 byte values. Can refuse every handshake.
// The server's library needs C++17: its unit is compiled so, and this header shows
// nothing of it.
#include <cstdint>
#include <memory>
#include <string>

namespace nettest {

class WsEchoServer
{
public:
    explicit WsEchoServer(const std::string& certFile = {}, const std::string& keyFile = {});
    ~WsEchoServer();
    WsEchoServer(const WsEchoServer&) = delete;
    WsEchoServer& operator=(const WsEchoServer&) = delete;

    uint16_t port() const;
    std::string url(const std::string& host = "127.0.0.1") const;
    void setRefuseHandshakes(bool refuse);
    // Handshakes wait unanswered until this is set back to false (or the server ends).
    void setHoldHandshakes(bool hold);
    // The User-Agent of the last handshake.
    std::string lastUserAgent() const;
    int closesReceived() const;

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

} // namespace nettest
