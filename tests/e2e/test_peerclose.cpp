// Peers that close their socket while the client writes to it, through the script
// API of a real client process: HTTPS requests to a server that is no TLS server and
// hangs up at once (the client's TLS layer writes its greeting and its alert into
// a closed connection), a websocket whose server goes away while messages are being
// sent, and a game connection the server closes while the client keeps sending.
// Each gives the script its ordinary error and the client goes on to exit normally;
// none may end it with a signal.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <stdexcept>
#include <string>
#include <thread>

#include "e2e/clientprocess.h"
#include "gameserverstandin.h"

namespace {

wire::Bytes bytesOf(const std::string& text) { return wire::Bytes(text.begin(), text.end()); }

// Accepts connections on 127.0.0.1 and closes each at once, until destroyed.
class HangingUpServer
{
public:
    HangingUpServer()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(m_fd, 8) != 0 || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("cannot listen");
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] {
            while (!m_stopping) {
                const int client = ::accept(m_fd, nullptr, nullptr);
                if (client >= 0) {
                    ++m_accepted;
                    ::close(client);
                }
            }
        });
    }
    ~HangingUpServer()
    {
        m_stopping = true;
        ::shutdown(m_fd, SHUT_RDWR);
        m_thread.join();
        ::close(m_fd);
    }
    uint16_t port() const { return m_port; }
    int accepted() const { return m_accepted; }

private:
    int m_fd = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_accepted{0};
    std::thread m_thread;
};

// The handshake answer a websocket server gives for the client's key.
std::string acceptKey(const std::string& key)
{
    const std::string text = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    unsigned char encoded[64] = {};
    EVP_EncodeBlock(encoded, digest, SHA_DIGEST_LENGTH);
    return reinterpret_cast<const char*>(encoded);
}

// A websocket server that completes the handshake, takes the first bytes the client
// sends and is gone.
void vanishingWebSocketServer(nettest::Peer& peer)
{
    std::string key;
    for (std::string line = peer.readLine(); line != "\r\n" && line != "\n"; line = peer.readLine()) {
        std::string lower = line;
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower.rfind("sec-websocket-key:", 0) == 0) {
            key = line.substr(18);
            key.erase(0, key.find_first_not_of(" \t"));
            key.erase(key.find_last_not_of(" \t\r\n") + 1);
        }
    }
    peer.send(bytesOf("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                      "Sec-WebSocket-Accept: " +
                      acceptKey(key) + "\r\n\r\n"));
    peer.readSome();
    peer.close();
}

const char* const Script = R"(
E2EKept = {}
local function later(fn, ms)
  E2EKept[#E2EKept + 1] = fn
  return g_dispatcher.scheduleEvent(fn, ms)
end
local function finish() later(function() say('done') g_app.exit() end, 100) end
local big = string.rep('x', 60000)

local function gameConnection()
  local protocol = Protocol.create()
  local sending
  protocol.onConnect = function(self)
    local function send()
      local message = OutputMessage.create()
      message:addString(big)
      self:send(message)
    end
    E2EKept[#E2EKept + 1] = send
    sending = g_dispatcher.cycleEvent(send, 10)
  end
  protocol.onError = function(self, message, code)
    sending:cancel()
    check('game connection error', code ~= 0, true)
    self:disconnect()
    finish()
  end
  _G.gameProtocol = protocol
  protocol:connect('127.0.0.1', GAME_PORT)
end

local wsSending
local function wsEnded(how)
  if wsSending then wsSending:cancel() end
  check('websocket ended ' .. how, true, true)
  gameConnection()
end
function g_http.onWsOpen(id, text)
  local function send() g_http.wsSend(id, big) end
  E2EKept[#E2EKept + 1] = send
  wsSending = g_dispatcher.cycleEvent(send, 10)
end
function g_http.onWsError(id, text) wsEnded('by an error') end
function g_http.onWsClose(id, text) wsEnded('by a close') end

-- Whether the hang-up comes before or after the client's greeting is left to the
-- moment: a few requests make it come before at least once.
local requests = 0
function g_http.onGet(id, url, err, body)
  requests = requests + 1
  if err == '' then say('FAIL https request ' .. requests .. ' succeeded') end
  if requests < 5 then g_http.get(HTTPS_URL, 5) return end
  say('https requests failed')
  g_http.ws(WS_URL, 5)
end
g_http.get(HTTPS_URL, 5)
later(function() say('FAIL timed out') g_app.exit() end, 30000)
)";

TEST(PeerClose, WritesToClosedSocketsGiveErrorsNotSignals)
{
    TempWorkDir dir;
    HangingUpServer hangingUp;
    nettest::GameServerStandIn webSocketServer;
    webSocketServer.serve(vanishingWebSocketServer);
    nettest::GameServerStandIn gameServer;
    gameServer.serve([](nettest::Peer& peer) {
        peer.readSome();
        peer.close();
    });

    dir.write("init.lua", std::string(ScriptPrelude) + "HTTPS_URL = 'https://127.0.0.1:" +
                              std::to_string(hangingUp.port()) + "/hello'\nWS_URL = 'ws://127.0.0.1:" +
                              std::to_string(webSocketServer.port()) + "/'\nGAME_PORT = " +
                              std::to_string(gameServer.port()) + "\n" + Script);
    ClientProcess client(dir.path(), {"--user-dir=" + dir.path() + "/user"});
    client.start();
    const int status = client.wait(std::chrono::seconds(40));
    const std::string& output = client.output();
    EXPECT_EQ(status, 0) << output;
    EXPECT_EQ(output.find("FAIL"), std::string::npos) << output;
    for (const char* line : {"https requests failed", "ok game connection error", "done"})
        EXPECT_NE(output.find(line), std::string::npos) << line << "\n" << output;
    EXPECT_TRUE(output.find("ok websocket ended by an error") != std::string::npos ||
                output.find("ok websocket ended by a close") != std::string::npos)
        << output;
    EXPECT_EQ(hangingUp.accepted(), 5);
    webSocketServer.join();
    gameServer.join();
}

} // namespace
