// Thing types, attached effects, paperdolls, angles and directions from "init.lua"
// of a real client: the work directory holds a thing-type file written here and a
// PNG for an image effect.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "e2e/clientprocess.h"
#include "e2e/clientrun.h"

namespace {

using e2erun::runClient;

// A 2 x 2 RGBA PNG.
const std::string GlowPng(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x02\x00\x00\x00\x02\x08\x06\x00"
    "\x00\x00\x72\xb6\x0d\x24\x00\x00\x00\x11\x49\x44\x41\x54\x78\x9c\x63\xf8\xdf\xc0\xf0\x1f\x84\x19\x60\x0c\x00"
    "\x5a\xca\x09\xf9\xef\xae\x6a\xa1\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    74);

// A thing-type file of the oldest layout (no attributes, one frame group, 16-bit
// sprite ids): one item (100), two creature looks, three effects, no missiles.
std::string thingTypeFile()
{
    std::string out;
    // Keeps only the low eight bits of its argument; u16 calls it twice, low byte first, so 0x1234
    // is stored as 34 12.
    const auto u8 = [&](unsigned v) { out.push_back(static_cast<char>(v)); };
    const auto u16 = [&](unsigned v) { u8(v & 0xFF); u8(v >> 8); };
    // Writes one frame group. Width, height, pattern x and phases are all 1, so the number of
    // sprite ids must be layers times patternY, or the reader would take the next record from the
    // wrong offset. The ids count up from 1: record(2, 3) writes 1 to 6, the six sprites the
    // script counts.
    const auto record = [&](unsigned layers, unsigned patternY) {
        u8(0xFF); // no attributes
        u8(1);    // width
        u8(1);    // height
        u8(layers);
        u8(1); // pattern x
        u8(patternY);
        u8(1); // phases
        for (unsigned i = 0; i < layers * patternY; ++i)
            u16(i + 1);
    };
    // The two halves are read back as one little-endian 32-bit number: 0x1234 followed by 0x5678
    // gives the 0x56781234 that the script expects as signature.
    u16(0x1234);
    u16(0x5678); // signature
    u16(100);    // highest item id
    u16(2);      // highest creature id
    u16(3);      // highest effect id
    u16(0);      // highest missile id
    // The records carry no ids, so their order alone assigns them: item 100, then creatures 1 and
    // 2, then the effects. Only creature 2 gets two layers and three y patterns, which is what
    // getThingType(2, 1) is checked for.
    record(1, 1);
    record(1, 1);
    record(2, 3);
    // Three effects make id 3 the last valid one: the script creates an attached effect from it
    // and expects nil for id 9.
    for (int i = 0; i < 3; ++i)
        record(1, 1);
    return out;
}

TEST(ThingDecorations, ScriptsReadTypesAndSetUpEffectsAndPaperdolls)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X server (DISPLAY); scripts/test.sh starts one";
    TempWorkDir dir;
    dir.write("things.dat", thingTypeFile());
    // The script asks for '/images/glow' without the extension. No file is written for
    // '/images/none', which drives the failing image registration.
    dir.write("images/glow.png", GlowPng);
    // Each check prints an "ok" or "FAIL" line under its name, which the assertions below look
    // for. The changes to the template come before getById, because the copy must already show the
    // speed of 0.5. Paperdoll 2 names look 50 while the file ends at creature 2, so looking it up
    // must give nil.
    const auto [status, out] = runClient(dir, R"(
check('dat loaded', g_things.loadDat('/things'), true)
check('signature', g_things.getDatSignature(), 0x56781234)
local look = g_things.getThingType(2, 1)
check('layers', look:getLayers(), 2)
check('pattern y', look:getNumPatternY(), 3)
check('sprites', #look:getSprites(), 6)
check('item', g_things.getThingType(100, 0):getId(), 100)
check('created type', ThingType.create():getCategory(), 4)

local byThing = g_attachedEffects.registerByThing(1, 'spark', 3, 2)
byThing:setSpeed(0.5)
byThing:setLoop(2)
byThing:setDirOffset(2, 4, -4, true)
byThing:setBounce(0, 8, 100)
byThing:setLight({intensity = 3, color = 215})
local copy = g_attachedEffects.getById(1)
check('copied effect', copy ~= byThing and copy:getId() == 1, true)
check('copied speed', copy:getSpeed(), 0.5)
copy:setDirection(9)
check('direction', copy:getDirection(), 7)
check('created effect', AttachedEffect.create(3, 2) ~= nil, true)
check('invalid effect', AttachedEffect.create(9, 2), nil)

check('image effect', g_attachedEffects.registerByImage(2, 'glow', '/images/glow', true) ~= nil, true)
local image = g_attachedEffects.getById(2)
image:setSize({width = 64, height = 64})
image:setOpacity(0.5)
image:attachEffect(copy)
check('image copy', image:getId(), 2)
check('missing image', g_attachedEffects.registerByImage(3, 'none', '/images/none', true), nil)

local doll = g_paperdolls.register(1, 2)
doll:setAddons(1)
doll:setColor(12)
doll:setPriority(3)
check('paperdoll template', g_paperdolls.getById(1) == doll, true)
local worn = doll:clone()
check('paperdoll colour', worn:getHeadColor(), 12)
check('paperdoll addon', worn:hasAddon(1), 1)
check('paperdoll beyond the looks', g_paperdolls.getById(g_paperdolls.register(2, 50) and 2), nil)

say(string.format('angle %.6f', getAngleFromPos({x = 100, y = 100, z = 7}, {x = 101, y = 99, z = 7})))
say('direction ' .. getDirectionFromPos({x = 100, y = 100, z = 7}, {x = 99, y = 101, z = 7}))
say('same square ' .. getAngleFromPos({x = 5, y = 5, z = 7}, {x = 5, y = 5, z = 6}))
g_app.exit()
)", std::chrono::seconds(30));
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out.find("FAIL "), std::string::npos) << out;
    // The absence of FAIL would also hold for a script that stopped early, so every check has to
    // be found by name. The newline makes the name end its line.
    for (const char* name : {"dat loaded", "signature", "layers", "pattern y", "sprites", "item", "created type",
                             "copied effect", "copied speed", "direction", "created effect", "invalid effect",
                             "image effect", "image copy", "missing image", "paperdoll template", "paperdoll colour",
                             "paperdoll addon", "paperdoll beyond the looks"})
        EXPECT_NE(out.find(std::string("ok ") + name + "\n"), std::string::npos) << name << "\n" << out;
    // One square east and one north is an eighth of a turn: pi / 4, printed with six decimals.
    EXPECT_NE(out.find("angle 0.785398\n"), std::string::npos) << out;
    // One square west and one south, the diagonal numbered 6.
    EXPECT_NE(out.find("direction 6\n"), std::string::npos) << out;
    // The two positions differ only in z, so there is no angle to give and -1 stands for that.
    EXPECT_NE(out.find("same square -1"), std::string::npos) << out;
    // Shows that the nil for the missing image came from the texture lookup, with the id and name
    // of the effect in the message.
    EXPECT_NE(out.find("AttachedEffectManager::registerByImage(3, none): Texture(/images/none) not found."),
              std::string::npos)
        << out;
}

} // namespace
