// The server-message parsers in a real client process: init.lua loads a thing-type
// file written here and logs in to a game-server stand-in, which answers with the
// login, enter game, an aware range and a map description (items, the player, a
// monster). The script prints the events, some tiles' things, the player and the
// creature. A cut message then leaves one "packet.log" record, and the message
// after it is still read.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "e2e/clientprocess.h"
#include "e2e/clientrun.h"
#include "e2e/gamelogin.h"
#include "e2e/wirewriter.h"
#include "gameserverstandin.h"

namespace {

using namespace e2erun;
using namespace e2ewire;

// Items 100 ground, 101 plain, 102 stackable; creature types 1 and 2; effect 1.
std::string thingTypeFile()
{
    Writer dat;
    dat.u32(0x11223344).u16(102).u16(2).u16(1).u16(0);
    dat.u8(0).u16(120); // 100: ground
    frame(dat, 1);
    frame(dat, 2); // 101
    dat.u8(5); // 102: stackable
    frame(dat, 3);
    frame(dat, 1); // creature 1
    frame(dat, 2); // creature 2
    frame(dat, 1); // effect 1
    return dat.text();
}

// A new creature at client version 860 without features.
void creature(Writer& m, uint32_t id, const std::string& name, uint8_t lookType)
{
    m.u16(0x61).u32(0).u32(id).str(name);
    m.u8(100).u8(2);                           // health, direction
    m.u8(lookType).u8(0).u8(0).u8(0).u8(0);    // outfit
    m.u8(0).u8(0).u16(220);                    // light, speed
    m.u8(0).u8(0);                             // skull, shield
    m.u8(1);                                   // unpassable
}

TEST(GameParsersE2E, LoginEnterGameAndAMapDescription)
{
    TempWorkDir dir;
    dir.write("things.dat", thingTypeFile());
    nettest::GameServerStandIn game;
    game.serve([&](nettest::Peer& peer) {
        const wire::Format plain = logIn(peer, 860);

        Writer map;
        map.u8(0x33).u8(3).u8(3); // a 3 x 3 area
        map.u8(0x64).pos(100, 100, 7);
        map.u16(100).u16(0xFF00);                                           // (99, 99): ground
        map.u16(100);                                                       // (99, 100): ground, the player
        creature(map, 0x10000001, "Ayla", 1);
        map.u16(0xFF00);
        map.u16(100).u16(101).u16(102).u8(7);                               // (99, 101): ground, coin, 7 gold,
        creature(map, 0x40000001, "Rat", 2);                                //            a rat
        map.u16(0xFFFF);                                                    // the rest skipped
        peer.send(wire::frame(map.data, plain));

        // Cut short: the tile add lacks half its thing id.
        Writer cut;
        cut.u8(0x6A).pos(100, 100, 7).u8(101);
        peer.send(wire::frame(cut.data, plain));
        Writer time;
        time.u8(0xEF).u8(12).u8(30);
        peer.send(wire::frame(time.data, plain));
        peer.waitForClose(std::chrono::seconds(20));
    });

    const std::string script = sessionScript(860, game.port(), R"(
check('dat loaded', g_things.loadDat('/things'), true)

local function things(x, y, z)
  local tile = g_map.getTile({x = x, y = y, z = z})
  if not tile then return 'none' end
  local out = {}
  for _, thing in ipairs(tile:getThings()) do out[#out + 1] = tostring(thing:getId()) end
  return table.concat(out, ',')
end
local function event(...) say('event ' .. table.concat({...}, ' ')) end

function g_game.onLogin() event('onLogin') end
function g_game.onEnterGame() event('onEnterGame') end
function g_game.onGameStart() event('onGameStart') end
function g_game.onMapChangeAwareRange(w, h) event('onMapChangeAwareRange', w, h) end
function g_game.onTeleport(player, to, from) event('onTeleport', player:getName(), to.x, to.y, to.z) end
function g_game.onMapKnown() event('onMapKnown') end
function g_game.onMapDescription()
  event('onMapDescription')
  say('tile 99,99,7 ' .. things(99, 99, 7))
  say('tile 99,100,7 ' .. things(99, 100, 7))
  say('tile 99,101,7 ' .. things(99, 101, 7))
  say('tile 100,100,7 ' .. things(100, 100, 7))
  local player = g_game.getLocalPlayer()
  local p = player:getPosition()
  say(string.format('player %s %d %d,%d,%d %s', player:getName(), player:getId(), p.x, p.y, p.z,
                    tostring(g_map.getCreatureById(player:getId()) == player)))
  local rat = g_map.getCreatureById(0x40000001)
  local r = rat:getPosition()
  say(string.format('creature %s %s %d %d,%d,%d', rat:getName(), tostring(rat:isMonster()), rat:getSpeed(), r.x, r.y, r.z))
end
)" + FinishOnWorldTime);
    const std::string output = runWithStandIn(dir, game, script);
    ASSERT_EQ(game.failure(), "");

    // The events in their order; the posted pair after the message's own.
    const std::vector<std::string> expected = {
        "ok dat loaded\n",
        "event onLogin\n",
        "event onEnterGame\n",
        "event onGameStart\n",
        "event onMapChangeAwareRange 3 3\n",
        "event onTeleport Ayla 100 100 7\n",
        "event onMapKnown\n",
        "event onMapDescription\n",
        "tile 99,99,7 100\n",
        "tile 99,100,7 100,268435457\n",
        "tile 99,101,7 100,101,102,1073741825\n",
        "tile 100,100,7 none\n",
        "player Ayla 268435457 99,100,7 true\n",
        "creature Rat true 220 99,101,7\n",
    };
    ASSERT_TRUE(linesInOrder(output, expected));

    // The message after the cut one is read (received in the same pass, it may
    // come before the posted events run).
    EXPECT_NE(output.find("event onChangeWorldTime 12 30\n"), std::string::npos) << output;

    // One error line and one two-line record for the cut message.
    size_t errors = 0;
    for (size_t p = output.find("ProtocolGame parse message exception"); p != std::string::npos;
         p = output.find("ProtocolGame parse message exception", p + 1))
        ++errors;
    EXPECT_EQ(errors, 1u) << output;
    std::string record;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
        if (entry.path().filename() == "packet.log") {
            std::ifstream in(entry.path());
            std::stringstream text;
            text << in.rdbuf();
            record = text.str();
        }
    }
    const std::string head = "[EXCEPTION] 1 unread bytes at pos: ";
    const std::string tail = ", protocol: 860, current: 0x6A (106), prev: 0x-1 (-1), error: InputMessage eof "
                             "reached\nBytes: 65 \n";
    ASSERT_GT(record.size(), head.size() + tail.size()) << record;
    EXPECT_EQ(record.substr(0, head.size()), head);
    EXPECT_EQ(record.substr(record.size() - tail.size()), tail);
    EXPECT_EQ(std::count(record.begin(), record.end(), '\n'), 2);
}

} // namespace
