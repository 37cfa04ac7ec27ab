// Creatures from "init.lua" of a real client whose window stays hidden: made with
// Creature.create, dressed, placed on a small map, moved, jumping and walking in
// place, with the answers the scripts read back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "e2e/clientprocess.h"
#include "e2e/clientrun.h"

namespace {

using e2erun::runClient;

// A thing-type file for client version 860: item 100 ground; creature looks 1
// (2 layers, 4 x 3 patterns, 2 z patterns, 3 phases) and 2 (a mount, 4 x 1); effect 1.
std::string thingTypeFile()
{
    std::string out;
    const auto u8 = [&](unsigned v) { out.push_back(static_cast<char>(v)); };
    // Low byte first, so 0x0860 goes out as 60 08. Both halves pass through u8, which keeps eight
    // bits, so a value above 0xFFFF would lose its top part without notice.
    const auto u16 = [&](unsigned v) {
        u8(v & 0xFF);
        u8(v >> 8);
    };
    // Shared by all records through the capture, so the ids run on from one record to the next
    // instead of starting over.
    unsigned sprite = 1;
    // Appends one record. It holds no id of its own: the order of the calls below decides which
    // thing it describes.
    const auto record = [&](bool ground, unsigned layers, unsigned px, unsigned py, unsigned pz, unsigned phases) {
        if (ground) {
            u8(0);
            u16(150);
        }
        // Written for every record, after the ground part if there is one; a creature or effect
        // record starts with it.
        u8(0xFF);
        u8(1); // width
        u8(1); // height
        u8(layers);
        u8(px);
        u8(py);
        u8(pz);
        u8(phases);
        // One id per combination of layer, patterns and phase; width and height are 1 and add no
        // factor. Creature 1 gets 2 * 4 * 3 * 2 * 3 = 144 ids. The remainder keeps them within 1
        // to 100: a counter of 99 gives 100, a counter of 100 gives 1.
        for (unsigned i = 0; i < layers * px * py * pz * phases; ++i)
            u16(sprite++ % 100 + 1);
    };
    u16(0x0860);
    u16(0x0000); // signature
    // These four numbers must agree with the records that follow: one item (100), two creatures,
    // one effect and no missile. Adding a record means raising its number here.
    u16(100);    // highest item id
    u16(2);      // highest creature id
    u16(1);      // highest effect id
    u16(0);      // highest missile id
    record(true, 1, 1, 1, 1, 1);  // 100 ground
    record(false, 2, 4, 3, 2, 3); // creature 1
    record(false, 1, 4, 1, 1, 3); // creature 2, the mount
    record(false, 1, 1, 1, 1, 3); // effect 1
    return out;
}

// The script does the checking inside the client and prints its answers; the expectations after
// the run only search that output.
TEST(CreatureScripts, CreaturesAreDressedPlacedMovedAndAnswer)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X server (DISPLAY); scripts/test.sh starts one";
    TempWorkDir dir;
    dir.write("things.dat", thingTypeFile());
    // The handlers share the variable "events", not one table, so assigning a new table before the
    // teleport drops what the first placement recorded. The script ends itself from two nested
    // events, after 300 and then 100 ms, which gives the client passes in which to report the
    // moves.
    const auto [status, out] = runClient(dir, R"(
g_gameConfig.setLastSupportedVersion(1100)
g_game.setClientVersion(860)
g_game.enableFeature(12) -- mounts
g_game.enableFeature(44) -- addons
check('dat loaded', g_things.loadDat('/things'), true)
local function pos(x, y, z) return {x = x, y = y, z = z or 7} end
g_map.setCentralPosition(pos(100, 100))
for x = 98, 102 do for y = 98, 102 do g_map.addThing(Item.create(100), pos(x, y), -1) end end

local knight = Creature.create()
knight:setOutfit({type = 1, head = 10, body = 20, legs = 30, feet = 40, addons = 3, mount = 2}, true)
knight:setDirection(1)
knight:setText('hail', '#ff0000')
local doll = g_paperdolls.register(1, 1)
doll:setPriority(2)
knight:attachPaperdoll(doll:clone())
knight:attachEffect(AttachedEffect.create(1, 2))
local rat = Creature.create()
rat:setOutfit({type = 1}, false)
rat:setDirection(6)

local events = {}
rat.onDisappear = function() table.insert(events, 'disappear') end
rat.onAppear = function() table.insert(events, 'appear') end
-- No position reaches scripts as nil.
local function x(p) return p and p.x or 'none' end
rat.onPositionChange = function(self, new, old) table.insert(events, 'moved ' .. x(old) .. '>' .. x(new)) end

g_map.addThing(knight, pos(100, 100), -1)
g_map.addThing(rat, pos(100, 100), -1)
local tile = g_map.getTile(pos(100, 100))
local names = {}
for _, creature in ipairs(tile:getCreatures()) do table.insert(names, creature:getDirection() .. '@' .. creature:getStackPos()) end
say('tile creatures ' .. table.concat(names, ' '))
check('top creature', tile:getTopCreature() == knight, true)
local look = knight:getOutfit()
say(string.format('outfit %d %d %d %d', look.type, look.addons, look.mount, look.head))
say('direction ' .. knight:getDirection() .. ' ' .. rat:getDirection())
check('text', knight:getText(), 'hail')
check('paperdolls', #knight:getPaperdolls(), 1)
check('attached effects', #knight:getAttachedEffects(), 1)
check('health unknown', knight:getHealthPercent(), 101)
check('not walking', knight:isWalking(), false)

-- Moved away within one pass: a teleport.
events = {}
g_map.removeThing(rat)
g_map.addThing(rat, pos(102, 102), -1)
knight:jump(40, 800)
knight:setStaticWalking(400)

g_dispatcher.scheduleEvent(function()
  say('events ' .. table.concat(events, ','))
  check('moved', rat:getPosition().x, 102)
  check('stack position', rat:getStackPos(), 1)
  check('old tile', g_map.getTile(pos(100, 100)):getTopCreature() == knight, true)
  check('removed', rat:isRemoved(), false)
  knight:setStaticWalking(0)
  g_map.removeThing(rat)
  g_dispatcher.scheduleEvent(function()
    check('gone', rat:isRemoved(), true)
    say('gone events ' .. table.concat(events, ','))
    g_app.exit()
  end, 100)
end, 300)
)", std::chrono::seconds(30));
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out.find("FAIL "), std::string::npos) << out;
    // A script that stopped early would print no failure either, so each check must also have
    // reported its success.
    for (const char* name : {"dat loaded", "top creature", "text", "paperdolls", "attached effects", "health unknown",
                             "not walking", "moved", "stack position", "old tile", "removed", "gone"})
        EXPECT_NE(out.find(std::string("ok ") + name + "\n"), std::string::npos) << name << "\n" << out;
    // Creatures in the order they came, after the ground.
    EXPECT_NE(out.find("tile creatures 1@1 6@2\n"), std::string::npos) << out;
    EXPECT_NE(out.find("outfit 1 3 2 10\n"), std::string::npos) << out;
    // The rat's 6 must come back as it was set, not turned into another direction.
    EXPECT_NE(out.find("direction 1 6\n"), std::string::npos) << out;
    // The line break ends the match after "appear", so the longer "gone events" line can't satisfy
    // this one.
    EXPECT_NE(out.find("events moved 100>102,disappear,appear\n"), std::string::npos) << out;
    // The list isn't cleared in between, so the teleport's three entries come first. On a real
    // removal the disappearance precedes the position change, whose new position is nil and prints
    // as "none".
    EXPECT_NE(out.find("gone events moved 100>102,disappear,appear,disappear,moved 102>none\n"), std::string::npos)
        << out;
}

} // namespace
