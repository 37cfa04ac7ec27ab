// The satellite map's index and a window message in a real client process: init.lua
// points g_satelliteMap at a directory of generated chunk files and checks counts and
// queries, then logs in to the game-server stand-in and sends a debug report, which
// the stand-in reads after decrypting it with the session's XTEA key.
#include <gtest/gtest.h>

#include "e2e/clientprocess.h"
#include "e2e/clientrun.h"
#include "e2e/gamelogin.h"
#include "game/map/chunkfiles.h"
#include "gameserverstandin.h"
#include "testrsakey.h"

namespace {

using namespace e2erun;

// The index part needs no connection and runs while the script loads. The login follows, and the
// report is sent once the protocol is connected but before the game is online.
TEST(WindowMessagesE2E, SatelliteChunksAndADebugReportThroughTheGameProtocol)
{
    TempWorkDir dir;
    // All files share one image, so the counts and queries below can differ only through the file
    // names. Red and green repeat every 256 pixels because the coordinates are cut to a byte.
    const std::string chunk = chunkfiles::chunkFile(chunkfiles::writeBmp(
        {}, [](int x, int y) { return chunkfiles::Rgba{uint8_t(x), uint8_t(y), 7, 255}; }));
    // The fourth number of a name is the floor. Floors 0 to 6 match only the file for floor 4,
    // hence the count of 1. The whole directory gives 4: notes.txt and floor 99 are left out.
    for (const char* name : {"satellite-16-0-0-7-a.bmp.lzma", "satellite-32-1-2-7-a.bmp.lzma",
                             "satellite-64-0-0-4-a.bmp.lzma", "minimap-16-0-0-9-a.bmp.lzma", "notes.txt",
                             "satellite-16-0-0-99-a.bmp.lzma"})
        dir.write(std::string("chunks/") + name, chunk);

    nettest::GameServerStandIn game;
    wire::Bytes report, logout;
    game.serve([&](nettest::Peer& peer) {
        // The login has to be read first, since it yields what readPayload needs to decrypt the
        // two messages after it.
        const e2ewire::RsaLogin login = e2ewire::readRsaLogin(peer);
        report = peer.readPayload(login.encrypted);
        // The message that cancelLogin causes, one byte 0x14.
        logout = peer.readPayload(login.encrypted);
        peer.waitForClose(std::chrono::seconds(20));
    });

    const std::string script = e2ewire::rsaLoginScript(game.port()) + R"(
check('floors 0 to 6', g_satelliteMap.loadFloors('/chunks', 0, 6), 1)
check('all floors', g_satelliteMap.loadDirectory('/chunks'), 4)
check('floor 7', g_satelliteMap.hasChunksForFloor(7), true)
check('view from 5', g_satelliteMap.hasChunksForView(5), true)
check('view from 8', g_satelliteMap.hasChunksForView(8), false)
check('minimap 9', g_satelliteMap.hasMinimapChunksForFloor(9), true)
check('minimap 7', g_satelliteMap.hasMinimapChunksForFloor(7), false)
g_satelliteMap.clear()
check('cleared', g_satelliteMap.hasChunksForFloor(7), false)

local protocol = rsaLogIn()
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
    const std::string output = runWithStandIn(dir, game, script);
    for (const char* name : {"floors 0 to 6", "all floors", "floor 7", "view from 5", "view from 8", "minimap 9",
                             "minimap 7", "cleared"})
        EXPECT_NE(output.find(std::string("ok ") + name + "\n"), std::string::npos) << name << "\n" << output;
    // Checked before the bytes, because a failure in the handler could leave either buffer empty.
    ASSERT_EQ(game.failure(), "");
    // The code 0xE8, then four strings, each behind a 16-bit length with the low byte first:
    // "report" is 6, 0 and six letters.
    const wire::Bytes expected{0xE8, 6, 0, 'r', 'e', 'p', 'o', 'r', 't', 2, 0, 'o', 'f',
                               1,    0, 'a', 5, 0, 'f', 'a', 'u', 'l', 't'};
    // As the first payload after the login, it also shows that the talk call sent nothing.
    EXPECT_EQ(report, expected);
    EXPECT_EQ(logout, wire::Bytes{0x14});
}

} // namespace
