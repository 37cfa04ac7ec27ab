// g_http websockets against echo servers on 127.0.0.1 (ws and wss).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "httptestfixture.h"
#include "net/websocketclient.h"
#include "webstandin.h"
#include "wsechoserver.h"

namespace {

using nettest::HttpTest;
using nettest::pollUntil;
using nettest::WsEchoServer;

using Args = std::vector<std::string>;

// Threads of this process with that name.
int threadsNamed(const std::string& name)
{
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(entry.path() / "comm");
        std::string line;
        if (std::getline(comm, line) && line == name)
            ++count;
    }
    return count;
}

TEST_F(HttpTest, WebSocketEchoesTextAndBinaryAndCloses)
{
    WsEchoServer server;
    nettest::WebStandIn web;
    const int get = g_http.get(web.url("/hello"), 2);
    // The handshake is held in the server until the early send has been refused.
    server.setHoldHandshakes(true);
    const int id = eval<int>("g_http.ws('" + server.url() + "', 2)");
    EXPECT_EQ(id, get + 1);
    EXPECT_EQ(eval<bool>("g_http.wsSend(" + std::to_string(id) + ", 'too early')"), false);
    server.setHoldHandshakes(false);

    EXPECT_EQ(waitEvent("onWsOpen", id), (Args{std::to_string(id), "code::websocket_open"}));
    EXPECT_EQ(server.lastUserAgent(), Http::DefaultUserAgent);
    EXPECT_TRUE(eval<bool>("g_http.wsSend(" + std::to_string(id) + ", 'hello')"));
    EXPECT_TRUE(g_http.wsSend(id, "binary please"));
    ASSERT_TRUE(pollUntil([&] { return eventsOf("onWsMessage", id).size() == 2; }));
    const auto messages = eventsOf("onWsMessage", id);
    EXPECT_EQ(messages[0].at(1), "hello");
    // All 256 byte values come through as text (the record splits at byte 0x1F, so
    // join the pieces back).
    std::string binary;
    for (size_t i = 1; i < messages[1].size(); ++i)
        binary += (i > 1 ? "\x1f" : "") + messages[1][i];
    ASSERT_EQ(binary.size(), 256u);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(static_cast<unsigned char>(binary[i]), i);

    EXPECT_TRUE(eval<bool>("g_http.wsClose(" + std::to_string(id) + ")"));
    EXPECT_EQ(waitEvent("onWsClose", id), (Args{std::to_string(id), "close_code::normal"}));
    EXPECT_EQ(server.closesReceived(), 1);
    EXPECT_FALSE(g_http.wsSend(id, "after close"));
    // Unknown ids: true, nothing follows.
    EXPECT_TRUE(g_http.wsClose(424242));
    pollUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_TRUE(eventsOf("onWsError").empty());
    EXPECT_EQ(eventsOf("onWsClose").size(), 1u);
}

TEST_F(HttpTest, WebSocketFailuresArriveAsErrors)
{
    WsEchoServer refusing;
    refusing.setRefuseHandshakes(true);
    const int refused = g_http.ws(refusing.url(), 2);
    const Args error = waitEvent("onWsError", refused);
    ASSERT_EQ(error.size(), 2u);
    EXPECT_EQ(error[1].rfind("close_code::error ", 0), 0u) << error[1];
    EXPECT_GT(error[1].size(), std::string("close_code::error ").size());
    EXPECT_FALSE(g_http.wsSend(refused, "x"));

    // A server that accepts the connection and never answers: the handshake time-out
    // of a timeout 0 is 2 seconds.
    const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(silent, 4), 0);
    socklen_t length = sizeof(address);
    ::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length);
    const auto start = std::chrono::steady_clock::now();
    const int stalled = g_http.ws("ws://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/", 0);
    EXPECT_FALSE(waitEvent("onWsError", stalled, std::chrono::seconds(6)).empty());
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(1800));
    EXPECT_LT(waited, std::chrono::milliseconds(4500));
    ::close(silent);
}

TEST_F(HttpTest, SecureWebSocketVerifiesItsPeer)
{
    const auto& certs = certificates();
    WsEchoServer secure(certs.serverCert, certs.serverKey);
    WsEchoServer misnamed(certs.wrongNameCert, certs.wrongNameKey);

    // Not trusted by the system store.
    const int untrusted = g_http.ws(secure.url(), 2);
    EXPECT_FALSE(waitEvent("onWsError", untrusted).empty());

    g_http.setCaBundle(certs.caFile);
    const int wrongName = g_http.ws(misnamed.url(), 2);
    EXPECT_FALSE(waitEvent("onWsError", wrongName).empty());
    EXPECT_TRUE(eventsOf("onWsOpen", wrongName).empty());

    const int id = g_http.ws(secure.url("localhost"), 2);
    ASSERT_FALSE(waitEvent("onWsOpen", id).empty());
    g_http.wsSend(id, "over tls");
    EXPECT_EQ(waitEvent("onWsMessage", id).at(1), "over tls");

    // Terminate stops open sockets.
    g_http.terminate();
    EXPECT_FALSE(waitEvent("onWsClose", id).empty());
}

// At shutdown the dispatcher stops before g_http does: a socket whose peer goes away
// then reports its end into a dispatcher that drops the event on the socket's own
// thread. That must not release the socket there (its run loop would be destroyed
// under it); terminate releases it on this thread.
TEST_F(HttpTest, SocketEndingAfterTheDispatcherStoppedIsReleasedByTerminate)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::optional<WsEchoServer> server(std::in_place);
            const int id = g_http.ws(server->url(), 2);
            if (waitEvent("onWsOpen", id).empty())
                std::_Exit(3);
            g_dispatcher.shutdown();
            if (threadsNamed(WebSocketClient::ThreadName) != 1)
                std::_Exit(4);
            // The socket's thread ends once it has reported the peer's going.
            server.reset();
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (threadsNamed(WebSocketClient::ThreadName) != 0) {
                if (std::chrono::steady_clock::now() > deadline)
                    std::_Exit(5);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            g_http.terminate();
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
