// The encyclopedia parsers in a real client process: init.lua logs in at client
// version 1281 to a game-server stand-in, which sends one monster's bestiary page,
// the general-statistics page of the character window and a quest log. The script
// prints chosen keys of what it got.
#include <gtest/gtest.h>

#include "e2e/clientprocess.h"
#include "e2e/clientrun.h"
#include "e2e/gamelogin.h"
#include "e2e/wirewriter.h"
#include "gameserverstandin.h"

namespace {

using namespace e2erun;
using namespace e2ewire;

TEST(EncyclopediaParsersE2E, MonsterPageGeneralStatisticsAndQuestLog)
{
    TempWorkDir dir;
    nettest::GameServerStandIn game;
    game.serve([&](nettest::Peer& peer) {
        const wire::Format plain = logIn(peer, 1281);

        // A monster at level 3: no loot, one combat value, a location.
        Writer monster;
        monster.u8(0xD7).u16(42).str("Bat").u8(3).u32(250).u16(10).u16(50).u16(250).u8(2).u8(4).u8(0);
        monster.u16(5).u8(1).u8(0).u32(30).u32(21).u16(110).u16(3).u8(2).u32(0x7FFFFFFFu + 150);
        monster.u8(1).u8(0).u16(90).u16(1).str("Caves");
        peer.send(wire::frame(monster.data, plain));

        // General statistics with an experience above 2^32.
        Writer stats;
        stats.u8(0xDA).u8(1).u8(0).u64(0x123456789ull).u16(80).u8(45).u16(100);
        stats.u16(0).u16(0).u16(0).u16(0).u8(0).u32(500).u32(600).u32(70).u32(80).u8(100).u16(2520).u16(0).u16(0);
        stats.u16(220).u16(210).u32(4000).u32(4100).u32(3000).u8(0).u8(0).u16(10).u16(10).u16(0).u16(0);
        for (int i = 0; i < 7; ++i)
            stats.u8(0).u16(10).u16(10).u16(0).u16(0);
        stats.u8(0);
        peer.send(wire::frame(stats.data, plain));

        Writer quests;
        quests.u8(0xF0).u16(2).u16(1).str("The Rat Hunt").u8(1).u16(2).str("Into the Caves").u8(0);
        peer.send(wire::frame(quests.data, plain));
        peer.waitForClose(std::chrono::seconds(20));
    });

    const std::string script = sessionScript(1281, game.port(), R"(
function g_game.onUpdateBestiaryMonsterData(m)
  say(string.format('monster %s %s ocorrence=%d combat1=%s location=%s mitigation=%s loot=%d', m.id, m.class,
      m.ocorrence, tostring(m.combat[1]), m.location, tostring(m.mitigation), #m.loot))
end
function g_game.onParseCyclopediaCharacterGeneralStats(s, skills, extra)
  say(string.format('stats xperiencee=%.0f level=%d levelPercent=%d skills=%d extra=%d', s.xperiencee, s.level,
      s.levelPercent, #skills, #extra))
end
function g_game.onQuestLog(list)
  say(string.format('quests %d %s %s %s', #list, list[1][2], tostring(list[1][3]), tostring(list[2][3])))
  g_dispatcher.scheduleEvent(finish, 100)
end
)");
    const std::string output = runWithStandIn(dir, game, script);
    ASSERT_EQ(game.failure(), "");

    const std::vector<std::string> expected = {
        "monster 42 Bat ocorrence=4 combat1=90 location=Caves mitigation=1.5 loot=0\n",
        "stats xperiencee=4886718345 level=80 levelPercent=45 skills=7 extra=0\n",
        "quests 2 The Rat Hunt true false\n",
    };
    ASSERT_TRUE(linesInOrder(output, expected));
    EXPECT_EQ(output.find("parse message exception"), std::string::npos) << output;
}

} // namespace
