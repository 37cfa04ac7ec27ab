// Map queries, the minimap cache and the local player's predicted step in a real
// client: init.lua loads a thing-type file written here, builds a map through
// g_map, prints a path, spectators and sight lines, saves the minimap, cleans map
// and minimap, loads the file and reads the colours of squares no longer on the
// map; then it logs in to a game-server stand-in and pre-walks a step, which falls
// back once the server has not confirmed it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "e2e/clientprocess.h"
#include "e2e/clientrun.h"
#include "e2e/thingtypefile.h"
#include "gameserverstandin.h"
#include "testrsakey.h"

namespace {

using e2erun::runClient;

// Client version 860 (file codes are attribute numbers): 100 ground (speed 150,
// minimap colour 12), 101 wall (on bottom, not walkable, blocks projectiles,
// colour 20); no creature looks, effects or missiles.
std::string thingTypeFile()
{
    return e2ething::Dat860(101, 0, 0, 0)
        .record({{0, 150}, {28, 12}})        // 100 ground
        .record({2, 12, 14, {28, 20}})       // 101 wall
        .text();
}

TEST(MapQueriesE2E, PathsSpectatorsSightMinimapAndAPredictedStep)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X server (DISPLAY); scripts/test.sh starts one";
    TempWorkDir dir;
    nettest::GameServerStandIn game;
    wire::Bytes login;
    game.serve([&](nettest::Peer& peer) {
        login = peer.readPayload(wire::Format{});
        peer.waitForClose(std::chrono::seconds(20));
    });
    dir.write("things.dat", thingTypeFile());
    const auto [status, out] = runClient(dir, "GAME_PORT = " + std::to_string(game.port()) + "\nKEY_N = '" +
                                         nettest::KeyN + "'\n" + R"(
check('write dir', g_resources.setupUserWriteDir('maps'), true)
g_gameConfig.setLastSupportedVersion(1100)
g_game.setProtocolVersion(860)
g_game.setClientVersion(860)
check('dat loaded', g_things.loadDat('/things'), true)
local function pos(x, y, z) return {x = x, y = y, z = z or 7} end
local function add(id, p) g_map.addThing(Item.create(id), p, -1) end

g_map.setCentralPosition(pos(100, 100))
for x = 95, 105 do for y = 95, 105 do add(100, pos(x, y)) end end
for y = 95, 103 do add(101, pos(102, y)) end

local path, result = g_map.findPath(pos(100, 100), pos(104, 100), 10000, 0)
say('path ' .. result .. ' ' .. #path)
local _, walled = g_map.findPath(pos(100, 100), pos(102, 100), 10000, 0)
say('to the wall ' .. walled)

local ids = {}
for i, p in ipairs({pos(99, 99), pos(100, 100), pos(101, 99), pos(100, 100, 6)}) do
  local c = Creature.create()
  c:setId(i)
  g_map.addThing(c, p, -1)
end
local function list(creatures)
  local out = {}
  for _, c in ipairs(creatures) do table.insert(out, c:getId()) end
  return table.concat(out, ',')
end
say('spectators ' .. list(g_map.getSpectators(pos(100, 100), false)) .. ' multi ' ..
    list(g_map.getSpectators(pos(100, 100), true)) .. ' range ' ..
    list(g_map.getSpectatorsInRange(pos(100, 100), false, 0, 0)) .. ' pattern ' ..
    list(g_map.getSpectatorsByPattern(pos(100, 100), '000\n010\n001', 0)))
say('sight ' .. tostring(g_map.isSightClear(pos(100, 100), pos(104, 100))) .. ' ' ..
    tostring(g_map.isSightClear(pos(100, 104), pos(104, 104))) .. ' look ' ..
    tostring(g_map.isLookPossible(pos(102, 100))))

g_minimap.saveQxmm('minimap.qxmm')
g_map.clean()
g_minimap.clean()
say('after clean ' .. tostring(g_map.getTile(pos(100, 100))) .. ' ' .. g_map.getMinimapColor(pos(100, 100)))
check('minimap loaded', g_minimap.loadQxmm('minimap.qxmm'), true)
say('colours ' .. g_map.getMinimapColor(pos(100, 100)) .. ' ' .. g_map.getMinimapColor(pos(102, 100)) .. ' ' ..
    g_map.getMinimapColor(pos(110, 100)))

-- The session: a predicted step shows at once and falls back unconfirmed.
g_crypt.rsaSetPublicKey(KEY_N, '65537')
g_map.setCentralPosition(pos(100, 100))
for x = 99, 101 do add(100, pos(x, 100)) end
g_game.loginWorld('acc', 'pw', 'Testworld', '127.0.0.1', GAME_PORT, 'Ayla', '', '', '')
local player = g_game.getLocalPlayer()
local protocol = g_game.getProtocolGame()
local function step()
  if not protocol:isConnected() then g_dispatcher.scheduleEvent(step, 20) return end
  g_map.addThing(player, pos(100, 100), -1)
  check('can walk', player:canWalk(false), true)
  player:preWalk(1)
  say('predicted ' .. player:getPosition().x .. ' pre-walking ' .. tostring(player:isPreWalking()))
  g_dispatcher.scheduleEvent(function()
    say('fell back ' .. player:getPosition().x .. ' pre-walking ' .. tostring(player:isPreWalking()))
    g_app.exit()
  end, 1200)
end
step()
g_dispatcher.scheduleEvent(function() say('FAIL timed out') g_app.exit() end, 20000)
)");
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out.find("FAIL"), std::string::npos) << out;
    for (const char* name : {"write dir", "dat loaded", "minimap loaded", "can walk"})
        EXPECT_NE(out.find(std::string("ok ") + name + "\n"), std::string::npos) << name << "\n" << out;
    // Around the wall at x 102 through the gap at y 104 and back.
    EXPECT_NE(out.find("path 0 12\n"), std::string::npos) << out;
    EXPECT_NE(out.find("to the wall 4\n"), std::string::npos) << out;
    EXPECT_NE(out.find("spectators 1,3,2 multi 4,1,3,2 range 2 pattern 2\n"), std::string::npos) << out;
    EXPECT_NE(out.find("sight false true look false\n"), std::string::npos) << out;
    // Squares no longer on the map answer the minimap's colours; one never seen 255.
    EXPECT_NE(out.find("after clean nil 255\n"), std::string::npos) << out;
    EXPECT_NE(out.find("colours 12 20 255\n"), std::string::npos) << out;
    EXPECT_NE(out.find("predicted 101 pre-walking true\n"), std::string::npos) << out;
    EXPECT_NE(out.find("fell back 100 pre-walking false\n"), std::string::npos) << out;
    game.join();
    EXPECT_FALSE(login.empty());
}

} // namespace
