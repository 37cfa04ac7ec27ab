// The map from "init.lua" of a real client whose window stays hidden (so the map
// dispatcher runs in every logic pass): a thing-type file written here, a small
// two-floor map built through the script API, and what the scripts read back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "e2e/clientprocess.h"
#include "e2e/clientrun.h"
#include "e2e/thingtypefile.h"

namespace {

using e2erun::runClient;

// A thing-type file for client version 860, where the file's attribute codes are
// the attribute numbers: items 100 ground, 101 border, 102 wall, 103 stackable
// coins (4 x 2 stack sheet), 104 fluid vial, 105 plain item; no creature looks;
// effect 1 (3 phases); missile 1 (3 x 3 direction sheet).
std::string thingTypeFile()
{
    using e2ething::Shape;
    // Records carry no id of their own, so their order is the numbering: the first is item 100,
    // the sixth item 105, then come the effect and the missile. A new item goes after 105 with the
    // first count raised to match, or the later records are read as the wrong things.
    return e2ething::Dat860(105, 0, 1, 1)
        .record({{0, 150}})              // 100 ground
        .record({1})                     // 101 border
        .record({2, 12, 14})             // 102 wall: on bottom, not walkable, blocks projectiles
        .record({5}, Shape{4, 2})        // 103 coins
        .record({10}, Shape{4, 2})       // 104 vial
        .record({})                      // 105 plain
        .record({}, Shape{1, 1, 3})      // effect 1
        .record({}, Shape{3, 3})         // missile 1
        .text();
}

// The script does all the building and prints its answers as text; the C++ side only compares that
// text. Each say line in the script has its expectation below, so the two must change together.
TEST(MapScripts, ABuiltMapAnswersItsQueries)
{
    // Checked before anything is written or started, since the client opens a window even though
    // it stays hidden.
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X server (DISPLAY); scripts/test.sh starts one";
    TempWorkDir dir;
    // Must exist before the client starts: the script loads it right away, as '/things' without
    // the extension.
    dir.write("things.dat", thingTypeFile());
    // The order of the add calls matters. Tile (100, 100) gets ground, coins, border, vial and
    // plain item, so the stack printed later shows sorting and not mere insertion order. Item 106
    // is one past the last id in the file and must come back as id 0. The effect is added before
    // the things are counted, so a count of 5 shows it stays out of the stack. The last steps wait
    // 600 ms to give the missile time to finish its flight, and the callback then ends the client
    // itself.
    const auto [status, out] = runClient(dir, R"(
g_gameConfig.setLastSupportedVersion(1100)
g_game.setClientVersion(860)
check('dat loaded', g_things.loadDat('/things'), true)
local function pos(x, y, z) return {x = x, y = y, z = z or 7} end
local function add(id, p, count)
  local item = Item.create(id)
  if count then item:setCount(count) end
  g_map.addThing(item, p, -1)
  return item
end
local function ids(tile)
  local out = {}
  for _, thing in ipairs(tile:getThings()) do table.insert(out, thing:getId() .. '@' .. thing:getStackPos()) end
  return table.concat(out, ' ')
end

g_map.setCentralPosition(pos(100, 100))
for x = 99, 101 do for y = 99, 101 do add(100, pos(x, y)) end end
add(100, pos(101, 101, 6))
add(100, pos(92, 100))
local coins = add(103, pos(100, 100), 25)
add(101, pos(100, 100))
add(102, pos(101, 100))
local vial = add(104, pos(100, 100), 2)
add(105, pos(100, 100))
check('id 0 item', Item.create(0):getId(), 0)
check('beyond the items', Item.create(106):getId(), 0)

local tile = g_map.getTile(pos(100, 100))
say('stack ' .. ids(tile))
say('coins ' .. coins:getStackPos() .. ' ' .. coins:getCount() .. ' vial ' .. vial:getSubType())
say('top ' .. tile:getTopThing():getId() .. ' look ' .. tile:getTopLookThing():getId() ..
    ' use ' .. tile:getTopUseThing():getId() .. ' move ' .. tile:getTopMoveThing():getId())
say('walkable ' .. tostring(tile:isWalkable(false)) .. ' ' .. tostring(g_map.getTile(pos(101, 100)):isWalkable(false)))
say('ground ' .. tile:getGround():getId() .. ' clickable ' .. tostring(tile:isClickable()))
check('tile position', tile:getPosition().x, 100)
check('thing tile', coins:getTile() == tile, true)
check('no tile', g_map.getTile(pos(500, 500)), nil)

local effect = Effect.create()
effect:setId(1)
g_map.addThing(effect, pos(100, 100), 0)
check('effect placed', effect:getPosition().x, 100)
check('effects not stacked', tile:getThingCount(), 5)

local bubble = StaticText.create()
check('bubble message', bubble:addMessage('Ann', 1, 'hello'), true)
check('bubble other speaker', bubble:addMessage('Bob', 1, 'hi'), false)
local colour = bubble:getColor()
say(string.format('bubble colour %d %d %d', colour.r, colour.g, colour.b))
g_map.addStaticText(bubble, pos(100, 100))

local missile = Missile.create()
missile:setId(1)
g_map.addThing(missile, pos(100, 100), 0)
missile:setPath(pos(100, 100), pos(103, 104))
check('missile from', missile:getPosition().y, 100)

say('tiles before ' .. #g_map.getTiles(7) .. ' ' .. #g_map.getTiles(6) .. ' ' .. #g_map.getTiles(-1))
g_dispatcher.scheduleEvent(function()
  g_map.setCentralPosition(pos(101, 100))
  say('tiles after move ' .. #g_map.getTiles(7) .. ' ' .. #g_map.getTiles(6))
  g_map.cleanTile(pos(99, 99))
  say('tiles after clean ' .. #g_map.getTiles(7))
  say('missile gone ' .. tostring(not g_map.removeThing(missile)))
  g_app.exit()
end, 600)
)", std::chrono::seconds(30));
    EXPECT_EQ(status, 0) << out;
    // Catches a comparison that went wrong; a script that stopped early would pass here, which is
    // why the names are looked for next.
    EXPECT_EQ(out.find("FAIL "), std::string::npos) << out;
    // Lists every check in the script, to prove that each was reached. A check added there needs
    // its name here too. The closing newline keeps a name from matching a longer one.
    for (const char* name : {"dat loaded", "id 0 item", "beyond the items", "tile position", "thing tile", "no tile",
                             "effect placed", "effects not stacked", "bubble message", "bubble other speaker",
                             "missile from"})
        EXPECT_NE(out.find(std::string("ok ") + name + "\n"), std::string::npos) << name << "\n" << out;
    // Ground, border, then the newest ordinary item lowest.
    EXPECT_NE(out.find("stack 100@0 101@1 105@2 104@3 103@4\n"), std::string::npos) << out;
    // The coins went in second but stand at 4, because the border, the vial and the plain item all
    // settled below them.
    EXPECT_NE(out.find("coins 4 25 vial 2\n"), std::string::npos) << out;
    // All four queries pass over ground and border and settle on position 2, the newest ordinary
    // item.
    EXPECT_NE(out.find("top 105 look 105 use 105 move 105\n"), std::string::npos) << out;
    // The second answer is for (101, 100), where the wall stands on the ground.
    EXPECT_NE(out.find("walkable true false\n"), std::string::npos) << out;
    EXPECT_NE(out.find("ground 100 clickable true\n"), std::string::npos) << out;
    EXPECT_NE(out.find("bubble colour 239 239 0\n"), std::string::npos) << out;
    // Floor 7 holds the 3 x 3 block and the lone tile at (92, 100), 9 + 1 = 10; floor 6 holds one;
    // -1 counts both floors, 11.
    EXPECT_NE(out.find("tiles before 10 1 11\n"), std::string::npos) << out;
    // The centre moved from x 100 to 101, so the tile at x 92 went from 8 to 9 squares away and
    // was dropped.
    EXPECT_NE(out.find("tiles after move 9 1\n"), std::string::npos) << out;
    // Cleaning (99, 99) takes the tile itself away, 9 - 1 = 8.
    EXPECT_NE(out.find("tiles after clean 8\n"), std::string::npos) << out;
    // True means removeThing found nothing to remove: the missile had already left the map.
    EXPECT_NE(out.find("missile gone true\n"), std::string::npos) << out;
}

} // namespace
