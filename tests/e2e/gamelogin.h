#pragma once
// One login to the game-server stand-in, both sides: the server's answer to the
// client's login (login message, enter game) and the init.lua lines that set the
// client version and define logIn(). Plain framing, no script-enabled features:
// from client version 1200 the client first sends the world-name line and numbers
// its messages.
#include <algorithm>
#include <cstdint>
#include <string>

#include "e2e/wirewriter.h"
#include "gameserverstandin.h"
#include "testrsakey.h"

namespace e2ewire {

inline wire::Format plainFormat(uint16_t version)
{
    return wire::Format{false, version >= 1200 ? wire::Word::Sequence : wire::Word::None, false, {}};
}

// Reads the client's login, answers it for the player id (server beat 50) and enters
// the game. Returns the framing for the messages that follow.
inline wire::Format logIn(nettest::Peer& peer, uint16_t version, uint32_t playerId = 0x10000001)
{
    if (version >= 1200)
        peer.readLine();
    const wire::Format plain = plainFormat(version);
    peer.readPayload(plain);
    Writer login;
    login.u8(0x17).u32(playerId).u16(50).u8(1); // can report bugs
    if (version >= 1054)
        login.u8(0);
    if (version >= 1058)
        login.u8(0);
    if (version >= 1281)
        login.u8(0); // exiva options
    peer.send(wire::frame(login.data, plain));
    peer.send(wire::frame({0x0F}, plain));
    return plain;
}

// init.lua lines: the client at the version, GAME_PORT, and logIn(), which logs in
// as "Ayla" on the stand-in.
inline std::string loginScript(uint16_t version, uint16_t port)
{
    const std::string v = std::to_string(version);
    return "g_gameConfig.setLastSupportedVersion(" + std::to_string(std::max<int>(1100, version)) + ")\n" +
           "g_game.setProtocolVersion(" + v + ")\n" + "g_game.setClientVersion(" + v + ")\n" +
           "GAME_PORT = " + std::to_string(port) + "\n" +
           "function logIn() g_game.loginWorld('acc', 'pw', 'World', '127.0.0.1', GAME_PORT, 'Ayla', '', '', '') "
           "end\n";
}

// init.lua of a session with the stand-in: the login lines, finish() (the client
// exits) and a connection error that fails the run; then `body`; then logIn() and a
// time-out that fails the run after 20 seconds.
inline std::string sessionScript(uint16_t version, uint16_t port, const std::string& body)
{
    return loginScript(version, port) + "local function finish() g_app.exit() end\n"
           "function g_game.onConnectionError(message) say('FAIL connection error ' .. message) finish() end\n" +
           body + "logIn()\ng_dispatcher.scheduleEvent(function() say('FAIL timed out') finish() end, 20000)\n";
}

// init.lua lines for a stand-in that ends with the world time (0xEF): the script's
// own event() reports it, and the client exits shortly after.
inline const std::string FinishOnWorldTime = R"(
function g_game.onChangeWorldTime(h, m)
  event('onChangeWorldTime', h, m)
  g_dispatcher.scheduleEvent(finish, 100)
end
)";

// init.lua lines for the classic login with an RSA block (client version 1099,
// features 1, 2 and 63, the tests' public key): finish() (the client exits), a
// connection error that fails the run, and rsaLogIn(), which logs in as "Ayla"
// (account "acc", password "secret") on the stand-in and answers the protocol.
inline std::string rsaLoginScript(uint16_t port)
{
    return "GAME_PORT = " + std::to_string(port) + "\nKEY_N = '" + nettest::KeyN + "'\n" + R"(
local function finish() g_app.exit() end
g_gameConfig.setLastSupportedVersion(1100)
g_game.setProtocolVersion(1099)
g_game.setClientVersion(1099)
for _, f in ipairs({1, 2, 63}) do g_game.enableFeature(f) end
g_crypt.rsaSetPublicKey(KEY_N, '65537')
function g_game.onConnectionError(message, code) say('FAIL connection error ' .. message) finish() end
local function rsaLogIn()
  g_game.loginWorld('acc', 'secret', 'Testworld', '127.0.0.1', GAME_PORT, 'Ayla', '', '', '')
  return g_game.getProtocolGame()
end
)";
}

// The classic login the client sends with an RSA block at its end (checksum
// framing), read with the tests' private key: the plain head, the decrypted block,
// and the framing of what follows, encrypted with the XTEA key the block carries.
struct RsaLogin
{
    wire::Bytes head;
    wire::Bytes block;
    wire::Format encrypted;
};

inline RsaLogin readRsaLogin(nettest::Peer& peer)
{
    const wire::Format plain{false, wire::Word::Checksum, false, {}};
    const wire::Bytes login = peer.readPayload(plain);
    RsaLogin read;
    read.head.assign(login.begin(), login.end() - 128);
    read.block = nettest::rsaDecrypt(wire::Bytes(login.end() - 128, login.end()), nettest::KeyN, nettest::KeyD);
    const wire::Bytes& block = read.block;
    wire::Key key{};
    for (size_t i = 0; i < 4; ++i)
        key[i] = block[1 + 4 * i] | block[2 + 4 * i] << 8 | block[3 + 4 * i] << 16 | uint32_t(block[4 + 4 * i]) << 24;
    read.encrypted = wire::Format{false, wire::Word::Checksum, true, key};
    return read;
}

} // namespace e2ewire
