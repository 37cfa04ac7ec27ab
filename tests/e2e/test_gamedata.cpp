// The game data path of a real client: "/data/setup" read at start-up, then init.lua
// sets versions and features, loads a thing-type file and a sprite file written here,
// and prints what the script API answers.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "e2e/clientprocess.h"
#include "e2e/clientrun.h"

namespace {

using e2erun::runClient;

// Appends integers low byte first, so the files come out the same whatever the byte order of the
// machine running the test: u16(0x0102) stores 02 01, and u32 sends its low half through u16
// before its high half.
struct Bytes
{
    std::string data;
    // The mask keeps the low eight bits only, which lets u16 and u32 pass shifted values without
    // trimming them first.
    void u8(uint32_t v) { data.push_back(static_cast<char>(v & 0xFF)); }
    void u16(uint32_t v)
    {
        u8(v);
        u8(v >> 8);
    }
    void u32(uint32_t v)
    {
        u16(v);
        u16(v >> 16);
    }
};

// One plain 1 x 1 frame group with one phase and one sprite id (client version 860).
void frame(Bytes& out, uint16_t sprite)
{
    // 255 closes the attribute list, so attributes must be written before this call; an entry
    // without any, like the creature and the effect, starts here.
    out.u8(255);
    for (int i = 0; i < 7; ++i)
        out.u8(1);
    out.u16(sprite);
}

std::string thingTypeFile()
{
    Bytes dat;
    dat.u32(0x11223344);
    // These four counts are the highest id of each category, in the order items, creatures,
    // effects, missiles. Items start at 100, so 102 calls for exactly three item entries below,
    // and the tables the script measures also hold the unused lower ids: 103, 2, 2 and 1.
    dat.u16(102); // items 100..102
    dat.u16(1);
    dat.u16(1);
    dat.u16(0);
    dat.u8(0); // item 100: ground, speed 120
    dat.u16(120);
    frame(dat, 1);
    dat.u8(12); // item 101: not walkable, light 3 / 215
    dat.u8(21);
    dat.u16(3);
    dat.u16(215);
    frame(dat, 2);
    dat.u8(0); // item 102: ground, speed 90
    dat.u16(90);
    frame(dat, 0);
    frame(dat, 1); // creature 1
    frame(dat, 2); // effect 1
    return dat.data;
}

std::string spriteFile()
{
    Bytes spr;
    spr.u32(0x00C0FFEE);
    spr.u16(2);
    // Offsets count from the start of the file: 4 bytes of signature, 2 of sprite count and two
    // 4-byte table entries make 14. Another sprite in the table would move this by 4.
    spr.u32(14); // sprite 1 right after the table
    spr.u32(0);  // sprite 2 empty
    spr.u8(255);
    spr.u8(0);
    spr.u8(255);
    // Length of the pixel data after this field: two 2-byte run counts and one 3-byte colour, 4 +
    // 3 = 7.
    spr.u16(7);
    spr.u16(10); // 10 transparent, 1 coloured
    spr.u16(1);
    spr.u8(1);
    spr.u8(2);
    spr.u8(3);
    return spr.data;
}

TEST(GameData, SetupThingTypesSpritesAndFontsThroughTheScriptApi)
{
    TempWorkDir dir;
    // Both bad values are deliberate: max-z 99 and the unknown font must each leave a message in
    // the output, checked at the end, while the client still runs to a normal exit.
    dir.write("data/setup.qxml", "game\n  sprite-size: 32\n  map\n    max-z: 99\n"
                                 "font\n  widget: \"/fonts/DejaVuSans.ttf|13\"\n  creature-text: no-such-font\n");
    dir.write("things/things.dat", thingTypeFile());
    dir.write("things/things.spr", spriteFile());
    const std::filesystem::path dejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    // Without the system font the test still runs; only the check of the widget font's name is
    // dropped.
    const bool haveFont = std::filesystem::exists(dejaVu);
    if (haveFont) {
        std::filesystem::create_directories(dir.path() + "/fonts");
        std::filesystem::copy_file(dejaVu, dir.path() + "/fonts/DejaVuSans.ttf");
    }
    // The callbacks are set before the first version call so that they record every event. The
    // refused 860 adds none, which is why the expected list starts with a single "client 860".
    // Going to 1000 and back makes the version really change, and that clears feature 18.
    const auto [status, out] = runClient(dir, R"(
local events = {}
function g_game.onClientVersionChange(v) events[#events + 1] = 'client ' .. v end
function g_things.onLoadDat(file) events[#events + 1] = 'dat ' .. file end
function g_sprites.onLoadSpr(file) events[#events + 1] = 'spr ' .. file end

say('sprite size', g_gameConfig.getSpriteSize())
check('860 refused by default', pcall(g_game.setClientVersion, 860), false)
g_gameConfig.setLastSupportedVersion(1100)
g_game.setProtocolVersion(860)
g_game.setClientVersion(860)
g_game.enableFeature(18)
check('feature on', g_game.getFeature(18), true)
g_game.setClientVersion(1000)
g_game.setClientVersion(860)
check('features cleared by a new version', g_game.getFeature(18), false)
check('os', g_game.getOs(), 11)

check('loadDat', g_things.loadDat('/things/things'), true)
say('dat signature', string.format('%08x', g_things.getDatSignature()), 'revision', g_things.getContentRevision())
say('table sizes', #g_things.getThingTypes(0), #g_things.getThingTypes(1), #g_things.getThingTypes(2), #g_things.getThingTypes(3))
say('ground types', #g_things.findThingTypeByAttr(0, 0), 'not walkable', #g_things.findThingTypeByAttr(12, 0))
say('class', g_things.getThingType(101, 0):getClassName())

check('loadSpr', g_sprites.loadSpr('/things/things'), true)
say('spr signature', string.format('%08x', g_sprites.getSprSignature()), 'sprites', g_sprites.getSpritesCount())
local c = getOutfitColor(77)
say('palette', c.r, c.g, c.b)
g_gameConfig.loadFonts()
say('widget font', g_gameConfig.getWidgetTextFontName())
say('events', table.concat(events, ','))
say('edge', tostring(isDrawingViewportEdge()))
g_dispatcher.deferEvent(function() g_app.exit() end)
)", std::chrono::seconds(30));
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out.find("FAIL "), std::string::npos) << out;
    // Each text ends in its newline so that a longer number cannot match, as "sprites 2" would in
    // "sprites 20". The revision 13124 is 0x3344, the low half of the signature. The ground types
    // are items 100 and 102.
    for (const char* line :
         {"sprite size 32\n", "ok 860 refused by default\n", "ok feature on\n",
          "ok features cleared by a new version\n", "ok os\n", "ok loadDat\n",
          "dat signature 11223344 revision 13124\n", "table sizes 103 2 2 1\n", "ground types 2 not walkable 1\n",
          "class ThingType\n", "ok loadSpr\n", "spr signature 00c0ffee sprites 2\n", "palette 255 85 0\n",
          "events client 860,client 1000,client 860,dat /things/things.dat,spr /things/things.spr\n", "edge false\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    EXPECT_NE(out.find("max-z 99 is above 15"), std::string::npos) << out;
    EXPECT_NE(out.find("Font 'no-such-font' not found"), std::string::npos) << out;
    if (haveFont) {
        EXPECT_NE(out.find("widget font DejaVuSans_13\n"), std::string::npos) << out;
    }
}

} // namespace
