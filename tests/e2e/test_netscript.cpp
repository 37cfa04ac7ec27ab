// The network services of the script API in a real client process: init.lua downloads
// a file over HTTPS and reads it back, echoes over a secure websocket, logs in over
// HTTPS, and reaches a game-server stand-in through two relay stand-ins. Every peer
// runs in this test on 127.0.0.1; the test authority is trusted through the client's
// trust setting only.
#include <gtest/gtest.h>

#include <cstdlib>

#include "e2e/clientprocess.h"
#include "gameserverstandin.h"
#include "relaystandin.h"
#include "testcertificates.h"
#include "webstandin.h"
#include "wsechoserver.h"

namespace {

// Builds the string form both sides of the relayed connection use: a 16-bit length, low byte
// first, then the raw text. "welcome through relays" has 22 characters, so it becomes 0x16 0x00
// and the text. The length must fit two bytes; a text over 65535 bytes would get a prefix that no
// longer matches it.
std::string encodedString(const std::string& text)
{
    wire::Bytes out{static_cast<uint8_t>(text.size()), static_cast<uint8_t>(text.size() >> 8)};
    out.insert(out.end(), text.begin(), text.end());
    return std::string(out.begin(), out.end());
}

// The script runs as a chain in which each callback starts the next step: download, websocket echo
// and close, login, relayed connection. A step that never calls back therefore stops all later
// ones, and the script's 25 second timer ends the run with a FAIL line.
TEST(NetScript, DownloadWebSocketLoginAndRelayedGameConnection)
{
    // Declared first so that the directory, which also receives the certificates, outlives the
    // servers below.
    TempWorkDir dir;
    const auto certs = nettest::makeTestCertificates(dir.path());
    nettest::WebStandIn web(certs.serverCert, certs.serverKey);
    // The script compares the downloaded file with this same text, so the two must change
    // together.
    web.setBigBody("velmora e2e file");
    nettest::WsEchoServer echo(certs.serverCert, certs.serverKey);
    // The script adds both relays as proxies and expects to count two.
    nettest::RelayHub hub(2);
    nettest::GameServerStandIn game;
    std::string fromClient;
    game.serve([&](nettest::Peer& peer) {
        // Reading comes before the reply, so the script's onRecv can only run once its own message
        // has passed through the relays.
        const wire::Bytes payload = peer.readPayload(wire::Format{});
        fromClient.assign(payload.begin(), payload.end());
        const std::string welcome = encodedString("welcome through relays");
        peer.send(wire::frame(wire::Bytes(welcome.begin(), welcome.end()), wire::Format{}));
        // The script disconnects in onRecv; waiting here keeps the server from closing first.
        peer.waitForClose(std::chrono::seconds(20));
    });

    // The ports are known only at run time, so they go in front of the fixed script text as Lua
    // globals, which must be set before the code that uses them.
    const std::string script = std::string(ScriptPrelude) + "DOWNLOAD_URL = '" + web.url("/big") + "'\n" +
                               "WS_URL = '" + echo.url("localhost") + "'\n" + "LOGIN_PORT = " +
                               std::to_string(web.port()) + "\n" + "RELAY1 = " + std::to_string(hub.relay(0).port()) +
                               "\n" + "RELAY2 = " + std::to_string(hub.relay(1).port()) + "\n" + "GAME_PORT = " +
                               std::to_string(game.port()) + "\n" + R"(
local function finish() g_app.exit() end

local function relay()
  g_proxy.addProxy('127.0.0.1', RELAY1, 0)
  g_proxy.addProxy('127.0.0.1', RELAY2, 10)
  local protocol = Protocol.create()
  protocol.onConnect = function(self)
    local message = OutputMessage.create()
    message:addString('hello through relays')
    self:send(message)
  end
  protocol.onRecv = function(self, message)
    check('relay', message:getString(), 'welcome through relays')
    local proxies = 0
    for _ in pairs(g_proxy.getProxies()) do proxies = proxies + 1 end
    check('relay proxies', proxies, 2)
    self:disconnect()
    g_dispatcher.scheduleEvent(finish, 200)
  end
  protocol.onError = function(self, message, code) say('FAIL relay error ' .. tostring(message)) finish() end
  _G.gameProtocol = protocol
  protocol:connect('proxy', GAME_PORT)
end

EnterGame = {
  loginSuccess = function(id, session, worlds, characters)
    check('login', worlds:find('Testworld', 1, true) ~= nil and characters:find('Ayla', 1, true) ~= nil, true)
    relay()
  end,
  loginFailed = function(id, message, code) say('FAIL login ' .. message .. ' ' .. code) finish() end,
}

local function login()
  LoginHttp.create():httpLogin('localhost', '/login', LOGIN_PORT, 'ok@test', 'pw', 7, false, '')
end

function g_http.onWsOpen(id, text)
  check('ws open', text, 'code::websocket_open')
  g_http.wsSend(id, 'echo me')
end
function g_http.onWsMessage(id, message)
  check('ws echo', message, 'echo me')
  g_http.wsClose(id)
end
function g_http.onWsClose(id, text)
  check('ws close', text, 'close_code::normal')
  login()
end
function g_http.onWsError(id, text) say('FAIL ws error ' .. text) finish() end

function g_http.onDownload(id, url, err, path, crc)
  check('download', err, '')
  local content = g_resources.readFileContents('/downloads/e2e/file.txt')
  check('download read back', content, 'velmora e2e file')
  check('download crc', crc, g_crypt.crc32(content, false))
  g_http.ws(WS_URL, 5)
end

g_http.download(DOWNLOAD_URL, '/e2e/file.txt', 5)
g_dispatcher.scheduleEvent(function() say('FAIL timed out') finish() end, 25000)
)";
    dir.write("init.lua", script);

    ::setenv("VELMORA_CA_BUNDLE", certs.caFile.c_str(), 1);
    // Started only after the trust setting is in the environment, for the child process to
    // inherit.
    ClientProcess client(dir.path(), {"--user-dir=" + dir.path() + "/user"});
    client.start();
    // Longer than the script's 25 seconds, so a stuck step is reported by the script itself and
    // its output is kept.
    const int status = client.wait(std::chrono::seconds(40));
    ::unsetenv("VELMORA_CA_BUNDLE");
    const std::string& output = client.output();

    EXPECT_EQ(status, 0) << output;
    EXPECT_EQ(output.find("FAIL"), std::string::npos) << output;
    // Finding no FAIL does not prove that a step ran, so each must have left its ok line. The
    // newline in the search tells "ok relay" from "ok relay proxies".
    for (const char* name : {"download", "download read back", "download crc", "ws open", "ws echo", "ws close",
                             "login", "relay", "relay proxies"})
        EXPECT_NE(output.find(std::string("ok ") + name + "\n"), std::string::npos) << name << "\n" << output;
    // The handler fills fromClient while the client runs; joining first makes it ready to read
    // below.
    game.join();
    EXPECT_EQ(game.failure(), "");
    // The comparison includes the length prefix: 2 bytes and 20 characters, 22 bytes in all.
    EXPECT_EQ(fromClient, encodedString("hello through relays"));
}

} // namespace
