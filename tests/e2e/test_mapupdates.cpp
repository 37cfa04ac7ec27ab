// What the server changes on the map shows at once, without a step of the player:
// a square described again, a new world light, and the map of a second login
// after a session in which nothing moved. The client takes a picture of the map
// (and of the window) every 100 ms; the server goes on once the picture it waits
// for shows what it sent. The last pictures are kept in the test output.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include "e2e/clientprocess.h"
#include "e2e/clientrun.h"
#include "e2e/gamelogin.h"
#include "e2e/picture.h"
#include "e2e/scenewriter.h"
#include "gameserverstandin.h"

namespace {

using namespace e2erun;
using namespace e2ewire;

// Item ids (from 100) and their sprites.
enum : uint16_t { Grass = 100, Stone };
constexpr std::array<uint8_t, 3> GrassRgb{40, 140, 40}, StoneRgb{150, 150, 170}, PlayerRgb{40, 80, 230};

std::string sprites()
{
    return spriteFile({
        {GrassRgb},                // 1
        {StoneRgb},                // 2
        {PlayerRgb, 8, 8, 16, 16}, // 3
    });
}

std::string thingTypes()
{
    const wire::Bytes ground{0, 150, 0}; // ground, speed 150
    return thingTypeFile({{ground, 1, 1, {1}}, {ground, 1, 1, {2}}}, {{{}, 1, 1, {3, 3, 3, 3}, 4}});
}

// The map panel of the game, and pictures of it and of the window every 100 ms
// while a game runs, named after the session ("map1.png", "window1.png", ...).
const std::string Scene = mapPanelScript("mapupdates") + R"(
SESSION = 1
function g_game.onGameStart() map:followCreature(g_game.getLocalPlayer()) end
-- Held by a global: the game end collects the script garbage.
function SHOOT()
  if not g_game.isOnline() then return end
  g_app.doMapScreenshot('map' .. SESSION .. '.png')
  g_app.doScreenshot('window' .. SESSION .. '.png')
end
g_dispatcher.cycleEvent(SHOOT, 100)
)";

// The centre of a square in the pictures.
std::pair<int, int> centreOf(int x, int y)
{
    const auto [px, py] = squareCorner(x, y);
    return {px + 16, py + 16};
}

// Waits until the client's latest picture `name` passes `test`; throws (failing the
// stand-in) when it does not within 15 seconds.
void waitForPicture(const std::string& dir, const std::string& name, const std::string& what,
                    const std::function<bool(const Picture&)>& test)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < end) {
        const std::string path = findFile(dir, name);
        Picture picture;
        // A picture being written does not read yet: the next one will.
        if (!path.empty() && readPng(path, picture) && picture.width >= 480 && picture.height >= 352 &&
            test(picture))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    throw std::runtime_error("the picture " + name + " never showed " + what);
}

bool shows(const Picture& p, int x, int y, const std::array<uint8_t, 3>& rgb)
{
    const auto [px, py] = centreOf(x, y);
    return near(p.at(px, py), rgb[0], rgb[1], rgb[2]);
}

// The world light and grass around the player.
wire::Bytes scene(uint8_t light)
{
    Writer m;
    m.u8(0x82).u8(light).u8(215);
    MapDescription map;
    map.fill = [](Writer& w) { w.u16(Grass); };
    map.squares[{100, 100, 7}] = [](Writer& w) {
        w.u16(Grass);
        creature(w, 0x10000001, "Ayla", 1);
    };
    const wire::Bytes bytes = map.write(100, 100);
    m.data.insert(m.data.end(), bytes.begin(), bytes.end());
    return m.data;
}

// Answers the client's login with one message that logs in and describes the
// scene: the game starts at the light, and no frame is drawn before the map.
wire::Format logInToScene(nettest::Peer& peer)
{
    const wire::Format plain = plainFormat(860);
    peer.readPayload(plain);
    Writer m;
    m.u8(0x17).u32(0x10000001).u16(50).u8(1);
    const wire::Bytes rest = scene(255);
    m.data.insert(m.data.end(), rest.begin(), rest.end());
    peer.send(wire::frame(m.data, plain));
    return plain;
}

void sendWorldTime(nettest::Peer& peer, const wire::Format& plain)
{
    Writer time;
    time.u8(0xEF).u8(12).u8(0);
    peer.send(wire::frame(time.data, plain));
}

// The square east of the player is described again with stone, then night falls:
// each shows without the player moving.
TEST(MapUpdatesE2E, ASquareDescribedAgainAndANewLightShowAtOnce)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X server (DISPLAY); scripts/test.sh starts one";
    TempWorkDir dir;
    dir.write("things.dat", thingTypes());
    dir.write("things.spr", sprites());

    nettest::GameServerStandIn game;
    game.serve([&](nettest::Peer& peer) {
        const wire::Format plain = logInToScene(peer);
        waitForPicture(dir.path(), "map1.png", "grass and the player", [](const Picture& p) {
            return shows(p, 102, 100, GrassRgb) && shows(p, 100, 100, PlayerRgb);
        });
        waitForPicture(dir.path(), "window1.png", "the day",
                       [](const Picture& p) { return shows(p, 94, 96, GrassRgb); });

        Writer update;
        update.u8(0x69).pos(102, 100, 7).u16(Stone).u16(0xFF00);
        peer.send(wire::frame(update.data, plain));
        waitForPicture(dir.path(), "map1.png", "the stone described again",
                       [](const Picture& p) { return shows(p, 102, 100, StoneRgb) && shows(p, 103, 100, GrassRgb); });

        Writer night;
        night.u8(0x82).u8(30).u8(215);
        peer.send(wire::frame(night.data, plain));
        waitForPicture(dir.path(), "window1.png", "the night", [](const Picture& p) {
            const auto [x, y] = centreOf(94, 96);
            return p.at(x, y)[1] < GrassRgb[1] / 2;
        });
        sendWorldTime(peer, plain);
        peer.waitForClose(std::chrono::seconds(20));
    });

    const std::string out = runWithStandIn(dir, game, sessionScript(860, game.port(), std::string(Scene) + R"(
function g_game.onChangeWorldTime() finish() end
)"));
    EXPECT_EQ(game.failure(), "") << out;
    EXPECT_EQ(out.find("LUA ERROR"), std::string::npos) << out;
    keepOutputFile(dir.path(), "map1.png", "mapupdates_tile.png");
    keepOutputFile(dir.path(), "window1.png", "mapupdates_night.png");
}

// A session in which nothing moves ends; the next login to the same square draws
// the map again.
TEST(MapUpdatesE2E, TheSecondLoginToTheSameSquareDrawsTheMap)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X server (DISPLAY); scripts/test.sh starts one";
    TempWorkDir dir;
    dir.write("things.dat", thingTypes());
    dir.write("things.spr", sprites());

    nettest::GameServerStandIn first, second;
    const auto session = [&](const std::string& picture, const std::function<void()>& before) {
        return [&dir, picture, before](nettest::Peer& peer) {
            const wire::Format plain = logInToScene(peer);
            waitForPicture(dir.path(), picture, "grass and the player", [](const Picture& p) {
                return shows(p, 102, 100, GrassRgb) && shows(p, 100, 100, PlayerRgb) && shows(p, 94, 96, GrassRgb);
            });
            before();
            sendWorldTime(peer, plain);
            peer.waitForClose(std::chrono::seconds(20));
        };
    };
    // The second stand-in listens from the start and accepts once the first
    // session is over.
    first.serve(session("map1.png", [&] { second.serve(session("map2.png", [] {})); }));

    // The first world time logs out and in again (on the second stand-in); the
    // second one ends the run.
    const std::string script = loginScript(860, first.port()) + Scene + "SECOND_PORT = " +
                               std::to_string(second.port()) + R"(
local function finish() g_app.exit() end
function g_game.onConnectionError(message) say('FAIL connection error ' .. message) finish() end
function g_game.onChangeWorldTime()
  if SESSION == 2 then finish() return end
  g_dispatcher.scheduleEvent(function() g_game.forceLogout() end, 1)
end
function g_game.onGameEnd()
  say('game end ' .. SESSION)
  if SESSION == 1 then
    LOGIN_AGAIN = function()
      SESSION = 2
      g_game.loginWorld('acc', 'pw', 'World', '127.0.0.1', SECOND_PORT, 'Ayla', '', '', '')
    end
    -- Logged in again only after a while out of the game, so that the game end's
    -- empty map is surely drawn first: the second login's map, the same as the
    -- first one, must still be drawn over it.
    g_dispatcher.scheduleEvent(LOGIN_AGAIN, 400)
  end
end
logIn()
g_dispatcher.scheduleEvent(function() say('FAIL timed out') finish() end, 30000)
)";
    const ClientRun run = runClient(dir, script, std::chrono::seconds(50));
    first.join();
    second.join();
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("FAIL"), std::string::npos) << run.output;
    EXPECT_EQ(first.failure(), "") << run.output;
    EXPECT_EQ(second.failure(), "") << run.output;
    EXPECT_TRUE(linesInOrder(run.output, {"game end 1"}));
    keepOutputFile(dir.path(), "map1.png", "mapupdates_login1.png");
    keepOutputFile(dir.path(), "map2.png", "mapupdates_login2.png");
}

} // namespace
