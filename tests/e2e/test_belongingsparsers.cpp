// The player, container, chat, store and market parsers in a real client process:
// init.lua logs in to a game-server stand-in, which sends the player's statistics
// and skills, an open container, a talk message, the store's categories, a market
// page and an open-PvP count (heard only once the game is ready for actions). The
// script prints the events and values it received.
#include <gtest/gtest.h>

#include "e2e/clientprocess.h"
#include "e2e/clientrun.h"
#include "e2e/gamelogin.h"
#include "e2e/wirewriter.h"
#include "gameserverstandin.h"

namespace {

using namespace e2erun;
using namespace e2ewire;

// Items 100 ground, 101 plain, 102 stackable; creature type 1 (client version 860).
std::string thingTypeFile()
{
    // After the signature come the highest ids: 102 for items, which start at 100, then 1
    // creature, no effects and no missiles. The records must follow in that order, three items and
    // then the creature.
    Writer dat;
    dat.u32(0x11223344).u16(102).u16(1).u16(0).u16(0);
    dat.u8(0).u16(120);
    frame(dat, 1);
    frame(dat, 2);
    // Being stackable changes the wire format: item 102 carries a count byte wherever it is sent,
    // while 101 has none. The container message below depends on this.
    dat.u8(5);
    frame(dat, 3);
    frame(dat, 1);
    return dat.text();
}

TEST(BelongingsParsersE2E, StatsSkillsContainerTalkStoreAndMarket)
{
    TempWorkDir dir;
    dir.write("things.dat", thingTypeFile());
    nettest::GameServerStandIn game;
    game.serve([&](nettest::Peer& peer) {
        // The format returned by the login frames all later messages.
        const wire::Format plain = logIn(peer, 860);
        const auto send = [&](const Writer& w) { peer.send(wire::frame(w.data, plain)); };

        // The capacity of 12345 reaches the script as the whole number 123.
        Writer stats; // health 150/200, capacity 12345 (shown /100), exp 5000, level 8 (50 %), mana 30/40, ml 3
        stats.u8(0xA0).u16(150).u16(200).u16(12345).u32(5000).u8(8).u8(50).u16(30).u16(40).u8(3).u8(10);
        send(stats);
        // Skill n has level 10 + n and percent n. The script prints only the first and the last, 0
        // and 6: a misread pair in between would spoil the expected 16 and 6.
        Writer skills;
        skills.u8(0xA1);
        for (int skill = 0; skill <= 6; ++skill)
            skills.u8(10 + skill).u8(skill);
        send(skills);
        // Two items: 101, then 102 with a count of 7. The script's getItem(1) is the second one,
        // since slots count from 0, and no earlier container gives the nil.
        Writer container;
        container.u8(0x6E).u8(0).u16(101).str("backpack").u8(8).u8(0).u8(2).u16(101).u16(102).u8(7);
        send(container);
        // The message holds no speaker level, so the script sees 0 for it.
        Writer talk;
        talk.u8(0xAA).str("Ayla").u8(1).pos(100, 100, 7).str("hello");
        send(talk);
        // "Horses" names "Mounts" as its parent. It stays in the list of two and also counts as
        // the one subcategory of "Mounts".
        Writer store;
        store.u8(0xFB).u8(0).u16(2).str("Mounts").str("d").u8(0).str("").str("Horses").str("d").u8(0).str("Mounts");
        send(store);
        // One offer in the first list, none in the second. 0xFFFE is the 65534 that the script
        // prints as the browse value.
        Writer market;
        market.u8(0xF9).u16(0xFFFE).u32(1).u32(1700000000).u16(3).u16(101).u16(5).u32(250).u32(0);
        send(market);
        Writer pvp;
        pvp.u8(0xB8).u8(3);
        send(pvp);
        // The script finishes on the world time, so this has to be sent last: by then the client
        // has handled everything before it.
        Writer time;
        time.u8(0xEF).u8(12).u8(30);
        send(time);
        // Keeps the connection open until the client has closed it, for at most 20 seconds.
        peer.waitForClose(std::chrono::seconds(20));
    });

    // The event helper counts its arguments with select('#'), so a nil is printed and not dropped.
    // The extra parentheses cut select's result down to one value.
    const std::string script = sessionScript(860, game.port(), R"(
check('dat loaded', g_things.loadDat('/things'), true)
local function event(...)
  local parts = {}
  for i = 1, select('#', ...) do parts[#parts + 1] = tostring((select(i, ...))) end
  say('event ' .. table.concat(parts, ' '))
end

function LocalPlayer:onHealthChange(h, m) event('onHealthChange', h, m) end
function LocalPlayer:onFreeCapacityChange(new, old) event('onFreeCapacityChange', new, old) end
function LocalPlayer:onExperienceChange(new, old) event('onExperienceChange', new, old) end
function LocalPlayer:onLevelChange(l, p) event('onLevelChange', l, p) end
function LocalPlayer:onManaChange(m, max) event('onManaChange', m, max) end
function LocalPlayer:onMagicLevelChange(l, p) event('onMagicLevelChange', l, p) end
function LocalPlayer:onSkillChange(skill, level, percent)
  if skill == 0 or skill == 6 then event('onSkillChange', skill, level, percent) end
end
function Container:onOpen(previous)
  event('onOpen', self:getName(), self:getItemsCount(), self:getItem(1):getId(), self:getItem(1):getCount(), tostring(previous))
end
function g_game.onTalk(name, level, mode, text, channel, pos)
  event('onTalk', name, level, mode, text, channel, pos.x, pos.y, pos.z)
end
function g_game.onParseStoreGetCategories(list)
  event('onParseStoreGetCategories', #list, list[1].name, #list[1].subCategories, list[2].name, list[2].parent)
end
function g_game.onMarketReadOffer(action, amount, counter, itemId, name, price, state, timestamp, browse, tier)
  event('onMarketReadOffer', action, amount, counter, itemId, price, timestamp, browse, tier)
end
function g_game.onMarketBrowse(offers, names) event('onMarketBrowse', #offers, offers[1][4], #names) end
function g_game.onOpenPvpSituationsChange(count) event('onOpenPvpSituationsChange', count) end
)" + FinishOnWorldTime);
    const std::string output = runWithStandIn(dir, game, script);
    // A failure on the server's side is reported first, as it would explain any lines missing
    // below.
    ASSERT_EQ(game.failure(), "");

    // Follows the order of sending, so a message added above needs its line at the same place
    // here.
    const std::vector<std::string> expected = {
        "ok dat loaded\n",
        // The magic level block is applied as it is read, before the rest of the stats.
        "event onMagicLevelChange 3 10\n",
        "event onHealthChange 150 200\n",
        "event onFreeCapacityChange 123 0\n",
        "event onExperienceChange 5000 0\n",
        "event onLevelChange 8 50\n",
        "event onManaChange 30 40\n",
        "event onSkillChange 0 10 0\n",
        "event onSkillChange 6 16 6\n",
        "event onOpen backpack 2 102 7 nil\n",
        "event onTalk Ayla 0 1 hello 0 100 100 7\n",
        "event onParseStoreGetCategories 2 Mounts 1 Horses Mounts\n",
        "event onMarketReadOffer 0 5 3 101 250 1700000000 65534 0\n",
        "event onMarketBrowse 1 101 1\n",
        "event onOpenPvpSituationsChange 3\n",
        "event onChangeWorldTime 12 30\n",
    };
    ASSERT_TRUE(linesInOrder(output, expected));
}

} // namespace
