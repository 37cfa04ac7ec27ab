// The satellite map's index and a window message in a real client process: init.lua
// points g_satelliteMap at a directory of generated chunk files and checks counts and
// queries, then logs in to the game-server stand-in and sends a debug report, which
// the stand-in reads after decrypting it with the session's XTEA key.
#include <gtest/gtest.h>

#include "e2e/clientprocess.h"
#include "game/map/chunkfiles.h"
#include "gameserverstandin.h"
#include "testrsakey.h"

namespace {

TEST(WindowMessagesE2E, SatelliteChunksAndADebugReportThroughTheGameProtocol)
{
    TempWorkDir dir;
    const std::string chunk = chunkfiles::chunkFile(chunkfiles::writeBmp(
        {}, [](int x, int y) { return chunkfiles::Rgba{uint8_t(x), uint8_t(y), 7, 255}; }));
    for (const char* name : {"satellite-16-0-0-7-a.bmp.lzma", "satellite-32-1-2-7-a.bmp.lzma",
                             "satellite-64-0-0-4-a.bmp.lzma", "minimap-16-0-0-9-a.bmp.lzma", "notes.txt",
                             "satellite-16-0-0-99-a.bmp.lzma"})
        dir.write(std::string("chunks/") + name, chunk);

    nettest::GameServerStandIn game;
    wire::Bytes report, logout;
    game.serve([&](nettest::Peer& peer) {
        const wire::Format plain{false, wire::Word::Checksum, false, {}};
        const wire::Bytes login = peer.readPayload(plain);
        const wire::Bytes block =
            nettest::rsaDecrypt(wire::Bytes(login.end() - 128, login.end()), nettest::KeyN, nettest::KeyD);
        wire::Key key{};
        for (size_t i = 0; i < 4; ++i)
            key[i] = block[1 + 4 * i] | block[2 + 4 * i] << 8 | block[3 + 4 * i] << 16 | uint32_t(block[4 + 4 * i]) << 24;
        const wire::Format encrypted{false, wire::Word::Checksum, true, key};
        report = peer.readPayload(encrypted);
        logout = peer.readPayload(encrypted);
        peer.waitForClose(std::chrono::seconds(20));
    });

    const std::string script = std::string(ScriptPrelude) + "GAME_PORT = " + std::to_string(game.port()) +
                               "\nKEY_N = '" + nettest::KeyN + "'\n" + R"(
local function finish() g_app.exit() end
check('floors 0 to 6', g_satelliteMap.loadFloors('/chunks', 0, 6), 1)
check('all floors', g_satelliteMap.loadDirectory('/chunks'), 4)
check('floor 7', g_satelliteMap.hasChunksForFloor(7), true)
check('view from 5', g_satelliteMap.hasChunksForView(5), true)
check('view from 8', g_satelliteMap.hasChunksForView(8), false)
check('minimap 9', g_satelliteMap.hasMinimapChunksForFloor(9), true)
check('minimap 7', g_satelliteMap.hasMinimapChunksForFloor(7), false)
g_satelliteMap.clear()
check('cleared', g_satelliteMap.hasChunksForFloor(7), false)

g_gameConfig.setLastSupportedVersion(1100)
g_game.setProtocolVersion(1099)
g_game.setClientVersion(1099)
for _, f in ipairs({1, 2, 63}) do g_game.enableFeature(f) end
g_crypt.rsaSetPublicKey(KEY_N, '65537')
function g_game.onConnectionError(message, code) say('FAIL connection error ' .. message) finish() end
g_game.loginWorld('acc', 'secret', 'Testworld', '127.0.0.1', GAME_PORT, 'Ayla', '', '', '')
local protocol = g_game.getProtocolGame()
local function waitConnected()
  if not protocol:isConnected() then g_dispatcher.scheduleEvent(waitConnected, 20) return end
  -- Not online yet: actions under the common guard send nothing, the report goes.
  g_game.talk('not sent')
  g_game.debugReport('report', 'of', 'a', 'fault')
  g_game.cancelLogin()
  g_dispatcher.scheduleEvent(finish, 200)
end
waitConnected()
g_dispatcher.scheduleEvent(function() say('FAIL timed out') finish() end, 20000)
)";
    dir.write("init.lua", script);
    ClientProcess client(dir.path(), {"--user-dir=" + dir.path() + "/user"});
    client.start();
    const int status = client.wait(std::chrono::seconds(40));
    const std::string& output = client.output();
    EXPECT_EQ(status, 0) << output;
    EXPECT_EQ(output.find("FAIL"), std::string::npos) << output;
    for (const char* name : {"floors 0 to 6", "all floors", "floor 7", "view from 5", "view from 8", "minimap 9",
                             "minimap 7", "cleared"})
        EXPECT_NE(output.find(std::string("ok ") + name + "\n"), std::string::npos) << name << "\n" << output;
    game.join();
    ASSERT_EQ(game.failure(), "");
    const wire::Bytes expected{0xE8, 6, 0, 'r', 'e', 'p', 'o', 'r', 't', 2, 0, 'o', 'f',
                               1,    0, 'a', 5, 0, 'f', 'a', 'u', 'l', 't'};
    EXPECT_EQ(report, expected);
    EXPECT_EQ(logout, wire::Bytes{0x14});
}

} // namespace
