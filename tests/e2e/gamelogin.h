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
