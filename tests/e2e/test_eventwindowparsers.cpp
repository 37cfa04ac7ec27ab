// The event-window parsers in a real client process: init.lua logs in at client
// version 1281 to a game-server stand-in, which sends a prey slot, a bounty task
// board, forge data and a wheel window with three bytes after its known fields.
// The script prints the arguments it got; the client log shows the wheel's two
// warnings.
#include <gtest/gtest.h>

#include <algorithm>

#include "e2e/clientprocess.h"
#include "e2e/clientrun.h"
#include "e2e/gamelogin.h"
#include "e2e/wirewriter.h"
#include "gameserverstandin.h"

namespace {

using namespace e2erun;
using namespace e2ewire;

TEST(EventWindowParsersE2E, PreyTaskBoardForgeAndWheel)
{
    TempWorkDir dir;
    nettest::GameServerStandIn game;
    game.serve([&](nettest::Peer& peer) {
        // From 1200 the world's name comes first and frames carry a sequence word.
        const wire::Format plain = logIn(peer, 1281);

        // Prey slot 1 active: an invisible outfit (aux type 13), the wide trailer.
        Writer prey;
        prey.u8(0xE8).u8(1).u8(2).str("Rat").u8(0).u16(0).u8(3).u16(400).u8(5).u16(600).u32(7200).u8(1);
        peer.send(wire::frame(prey.data, plain));

        // Bounty tasks: one task, difficulty 2, four upgrades, one preferred slot.
        Writer bounty;
        bounty.u8(0x5B).u8(0).u8(1).u8(0).u16(21).u16(100).u32(5000).u8(3).u16(10).u8(1).u8(1);
        bounty.u8(4).u8(1).u8(2);
        for (int kind = 0; kind < 4; ++kind)
            bounty.u8(10).u8(0).u8(1).u16(50);
        bounty.u8(1).u8(0).u16(21).u16(22);
        peer.send(wire::frame(bounty.data, plain));

        // Forge data without the dust feature: one class, then 11 skipped bytes.
        Writer forge;
        forge.u8(0x86).u8(1).u8(4).u8(1).u8(1).u32(1000).u32(1);
        for (int i = 0; i < 11; ++i)
            forge.u8(0x55);
        peer.send(wire::frame(forge.data, plain));

        Writer wheel;
        wheel.u8(0x5F).u32(0x10000001).u8(1).u8(0).u8(4).u16(30).u16(2);
        for (int i = 0; i < 36; ++i)
            wheel.u16(i == 5 ? 9 : 0);
        wheel.u16(1).u16(77);          // one scroll
        wheel.u8(0);                   // no active gems
        wheel.u16(1).u16(8).u8(0).u8(1).u8(2).u8(3).u8(4).u8(5); // a gem of type 2
        wheel.u8(1).u8(3).u8(1);       // basic upgrades
        wheel.u8(0);                   // supreme upgrades
        wheel.u8(0x0A).u8(0xFF).u8(0x00);
        peer.send(wire::frame(wheel.data, plain));

        Writer time;
        time.u8(0xEF).u8(12).u8(30);
        peer.send(wire::frame(time.data, plain));
        peer.waitForClose(std::chrono::seconds(20));
    });

    const std::string script = sessionScript(1281, game.port(), R"(
local show
show = function(v)
  if type(v) ~= 'table' then return tostring(v) end
  local keys = {}
  for k in pairs(v) do keys[#keys + 1] = k end
  table.sort(keys, function(a, b) return tostring(a) < tostring(b) end)
  local parts = {}
  for _, k in ipairs(keys) do parts[#parts + 1] = tostring(k) .. '=' .. show(v[k]) end
  return '{' .. table.concat(parts, ',') .. '}'
end
local function event(name, ...)
  local parts = {}
  for i = 1, select('#', ...) do parts[#parts + 1] = show((select(i, ...))) end
  say('event ' .. name .. '(' .. table.concat(parts, ', ') .. ')')
end

function g_game.onPreyActive(...) event('onPreyActive', ...) end
function g_game.onBountyTaskData(...) event('onBountyTaskData', ...) end
function g_game.onBountyPreferredData(...) event('onBountyPreferredData', ...) end
function g_game.forgeData(...) event('forgeData', ...) end
function g_game.onDestinyWheel(...) event('onDestinyWheel', ...) end
)" + FinishOnWorldTime);
    const std::string output = runWithStandIn(dir, game, script);
    ASSERT_EQ(game.failure(), "");

    std::string slots = "{";
    {
        std::vector<std::string> keys;
        for (int i = 1; i <= 36; ++i)
            keys.push_back(std::to_string(i));
        std::sort(keys.begin(), keys.end());
        for (const auto& k : keys)
            slots += (slots.size() > 1 ? "," : "") + k + "=" + (k == "6" ? "9" : "0");
        slots += "}";
    }
    const std::vector<std::string> expected = {
        "event onPreyActive(1, Rat, {auxType=13,body=0,feet=0,head=0,legs=0,type=0}, 3, 400, 5, 600, 7200, 0, 1)\n",
        "event onBountyTaskData({claimDaily=0,difficulty=3,rerollPoints=4}, "
        "{1={currentKills=10,isActive=1,isCompleted=0,raceId=21,rarity=1,rewardPoints=3,rewardReroll=1,"
        "rewardXp=5000,taskIndex=0,totalKills=100}}, "
        "{1={currentValue=700,isActiveUpgrade=1,nextValue=750,upgradeCost=50},"
        "2={currentValue=700,isActiveUpgrade=1,nextValue=750,upgradeCost=50},"
        "3={currentValue=700,isActiveUpgrade=1,nextValue=750,upgradeCost=50},"
        "4={currentValue=1000,isActiveUpgrade=1,nextValue=1100,upgradeCost=50}})\n",
        "event onBountyPreferredData({1={locked=1,preferred=21,price=0,slot=1,unwanted=22}}, 0, {})\n",
        "event forgeData({classPrices={1={classId=4,tiers={1={price=4294968296,tier=1}}}},"
        "convergenceFusionPrices={},convergenceTransferPrices={},dustPercent=0,dustPercentUpgrade=0,"
        "dustToSliver=0,fusionChanceBase=0,fusionChanceImproved=0,fusionGrades={},fusionReduceTierLoss=0,"
        "hasConvergence=false,maxDustCap=0,maxDustLevel=0,normalDustFusion=0,normalDustTransfer=0,"
        "sliverToCore=0})\n",
        "[Wheel C++ Parse] Restaram 3 bytes após parseOpenWheelWindow (descartados).",
        "[Wheel C++ Parse] Bytes extras (hex): 0a ff 00 \n",
        "event onDestinyWheel(268435457, 1, 0, 4, 30, 2, " + slots +
            ", {1=77}, {}, {1={gemDomain=1,gemID=8,gemType=2,lesserBonus=3,locked=0,regularBonus=4,supremeBonus=5}}, "
            "{3=1}, {}, 0)\n",
        "event onChangeWorldTime(12, 30)\n",
    };
    ASSERT_TRUE(linesInOrder(output, expected));
    EXPECT_EQ(output.find("parse message exception"), std::string::npos) << output;
}

} // namespace
