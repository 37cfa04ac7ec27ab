// An asset directory written here with the client's own message classes: a real
// client under an X server loads its appearances, static data and proficiencies and
// a QXML override from init.lua, prints what the script API answers, and saves a
// sprite and a whole sheet as PNG, which are compared with the generated pixels and
// kept in the tests' output directory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "game/things/proto/appearances.pb.h"
#include "game/things/proto/staticdata.pb.h"

#include "e2e/clientprocess.h"
#include "e2e/clientrun.h"
#include "e2e/picture.h"
#include "game/things/sheetwriter.h"

namespace {

using e2erun::runClient;

namespace ap = velmora::protobuf::appearances;
namespace sd = velmora::protobuf::staticdata;

// Sprite n of the 32 x 32 sheet (ids 1 to 144) is filled with one colour; its top
// row is transparent.
sheetwriter::Rgba sheetPixel(int x, int y)
{
    // The transparent row makes each sprite differ from its upside-down image, which a block of
    // one plain colour would not.
    if (y % 32 == 0)
        return {0, 0, 0, 0};
    // Ids run along a row of 12 and then down: the pixel (32, 32) gives 1 + 12 + 1 = 14.
    const int id = 1 + (y / 32) * 12 + x / 32;
    // Sprite 14 gets (98, 241, 42). Red wraps past 255 from id 37 on, but green falls by one per
    // id, from 254 to 111, so no two sprites share a colour.
    return {static_cast<uint8_t>(id * 7), static_cast<uint8_t>(255 - id), static_cast<uint8_t>(id * 3 % 256), 255};
}

// The result is binary and may hold zero bytes, so it has to be passed on as a whole string and
// not as a C string.
std::string serialized(const google::protobuf::Message& message)
{
    std::string out;
    message.SerializeToString(&out);
    return out;
}

// Adds the smallest appearance the test needs: one frame group with a single sprite, one pattern
// in each direction and one layer. The list owns the entry. The reference stays valid while
// further entries are added, because the list stores pointers, so a caller can go on setting flags
// through it.
ap::Appearance& add(google::protobuf::RepeatedPtrField<ap::Appearance>* list, uint32_t id, uint32_t sprite,
                    const std::string& name = {})
{
    auto& a = *list->Add();
    a.set_id(id);
    // Without a name the field stays unset, as for the outfit, the effect and the missile of the
    // test.
    if (!name.empty())
        a.set_name(name);
    auto& info = *a.add_frame_group()->mutable_sprite_info();
    info.set_pattern_width(1);
    info.set_pattern_height(1);
    info.set_pattern_depth(1);
    info.set_layers(1);
    info.add_sprite_id(sprite);
    return a;
}

// Counts the pixels that differ from the generated sheet, for a region whose top
// left lies at (left, top) of the sheet.
int mismatches(const Picture& png, int left, int top)
{
    // Walks the picture's own size, so an empty or cropped picture can give 0. The caller has to
    // check width and height as well.
    int wrong = 0;
    for (int y = 0; y < png.height; ++y) {
        for (int x = 0; x < png.width; ++x) {
            const auto want = sheetPixel(left + x, top + y);
            const uint8_t* got = png.pixels.data() + (size_t(y) * png.width + x) * 4;
            // Where the sheet is transparent only alpha is compared, since the colour beneath it
            // is not visible. Elsewhere all four channels must match exactly, as PNG loses
            // nothing.
            if (want.a == 0 ? got[3] != 0
                            : (got[0] != want.r || got[1] != want.g || got[2] != want.b || got[3] != want.a))
                ++wrong;
        }
    }
    return wrong;
}

// Each value set in the messages below comes back in one of the expected output lines, so a change
// on one side needs the same change on the other.
TEST(Assets, AppearancesStaticDataAndOverridesThroughTheScriptApi)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X server";
    TempWorkDir dir;

    ap::Appearances appearances;
    auto& sword = add(appearances.mutable_object(), 100, 5, "sword");
    sword.mutable_flags()->set_take(true);
    sword.mutable_flags()->mutable_market()->set_category(ap::ITEM_CATEGORY_SWORDS);
    sword.mutable_flags()->set_weapon_type(ap::WEAPON_TYPE_CROSSBOW);
    sword.mutable_flags()->mutable_proficiency()->set_proficiency_id(4);
    // The bank flag makes 101 a ground, and its waypoints are the speed: the script expects "floor
    // true 150".
    add(appearances.mutable_object(), 101, 6, "floor").mutable_flags()->mutable_bank()->set_waypoints(150);
    // The gap up to 2000 is deliberate. The type list is indexed by id, so its length is 2001, and
    // id 1000 inside the gap must still answer, as no container.
    add(appearances.mutable_object(), 2000, 7, "chest").mutable_flags()->set_container(true);
    // The highest ids 130, 3 and 4 likewise give the lengths 131, 4 and 5.
    add(appearances.mutable_outfit(), 130, 8);
    add(appearances.mutable_effect(), 3, 9);
    add(appearances.mutable_missile(), 4, 10);

    sd::Staticdata staticData;
    // "Cave Rat" holds the searched word in the middle of its name and "Dragon" not at all, so the
    // search for "Rat" has one to find and one to leave out.
    for (const auto& [id, name] : {std::pair{21u, "Rat"}, std::pair{56u, "Cave Rat"}, std::pair{90u, "Dragon"}}) {
        auto& c = *staticData.add_monsters();
        c.set_raceid(id);
        c.set_name(name);
        c.mutable_outfit()->set_looktype(21);
    }
    // The boss is found by its race id like a monster, but reports itself as a boss. Its look is
    // an item, which the script reads as the outfit's auxType.
    auto& boss = *staticData.add_bosses();
    boss.set_raceid(1000);
    boss.set_name("Rat King");
    boss.mutable_outfit()->set_lookitem(3031);

    // The loaders find their files through this list. The id range of the sprite entry has to
    // cover the sprites named above, 5 to 10, and the 14 that is saved.
    const nlohmann::json catalog = nlohmann::json::array(
        {{{"type", "appearances"}, {"file", "appearances-e2e.dat"}},
         {{"type", "sprite"}, {"file", "sprites-1-144.bmp.lzma"}, {"firstspriteid", 1}, {"lastspriteid", 144},
          {"spritetype", 0}},
         {{"type", "staticdata"}, {"file", "staticdata-e2e.dat"}},
         {{"type", "proficiencies"}, {"file", "proficiencies-e2e.json"}}});
    // The sheet is drawn by the same function that mismatches compares against, so the expected
    // pixels cannot drift from the file.
    const auto sheet = sheetwriter::sheet(sheetPixel);
    dir.write("assets/catalog-content.json", catalog.dump(1));
    dir.write("assets/assets.json.sha256", "e2e-hash");
    dir.write("assets/sprites-1-144.bmp.lzma", std::string(sheet.begin(), sheet.end()));
    dir.write("assets/appearances-e2e.dat", serialized(appearances));
    dir.write("assets/staticdata-e2e.dat", serialized(staticData));
    // An empty list is enough, as the script asks only for the file's path. The one proficiency
    // thing it counts is the sword, by its flag.
    dir.write("assets/proficiencies-e2e.json", "[]");
    dir.write("overrides.qxml", "items\n  101\n    full-ground: false\n    opacity: 0.5\n");

    // The script's last line defers the exit to the dispatcher, so the client ends by itself with
    // status 0 well before the 30 seconds are over.
    const auto [status, out] = runClient(dir, R"(
assert(g_resources.setupUserWriteDir('assets'))
g_gameConfig.setLastSupportedVersion(1500)
g_game.setProtocolVersion(1300)
g_game.enableFeature(135)
check('protobuf', g_game.isUsingProtobuf(), true)
check('loadAppearances', g_things.loadAppearances('/assets/'), true)
say('type counts', #g_things.getThingTypes(0), #g_things.getThingTypes(1), #g_things.getThingTypes(2), #g_things.getThingTypes(3))
local sword = g_things.getThingType(100, 0)
say('sword', sword:getName(), tostring(sword:isPickupable()), sword:getWeaponType(), sword:getProficiencyId(), sword:getWidth() .. 'x' .. sword:getHeight())
say('floor', tostring(g_things.getThingType(101, 0):isGround()), g_things.getThingType(101, 0):getGroundSpeed())
say('chest', tostring(g_things.getThingType(2000, 0):isContainer()), 'hole', tostring(g_things.getThingType(1000, 0):isContainer()))
check('loadStaticData', g_things.loadStaticData('/assets/'), true)
local rat = g_things.getRaceData(21)
say('race', rat.raceId, rat.name, tostring(rat.boss), rat.outfit.type)
local king = g_things.getRaceData(1000)
say('boss', king.name, tostring(king.boss), king.outfit.auxType)
say('unknown race', g_things.getRaceData(5).raceId, '[' .. g_things.getRaceData(5).name .. ']')
local names = {}
for _, r in ipairs(g_things.getRacesByName('Rat')) do names[#names + 1] = r.name end
say('races with Rat', table.concat(names, ','))
say('cyclopedia', g_things.getCyclopediaItemName(100), g_things.getCyclopediaItemName(2000))
check('proficiencies', g_things.resolveProficienciesFile('/assets/'), true)
say('proficiency file', g_things.getProficienciesFile())
say('proficiency things', #g_things.getProficiencyThings())
check('loadQxml', g_things.loadQxml('/overrides'), true)
say('full ground', tostring(g_things.getThingType(101, 0):isFullGround()))
check('bad qxml', g_things.loadQxml('/missing'), false)
g_spriteAppearances.saveSpriteToFile(14, 'sprite-14.png')
g_spriteAppearances.saveSheetToFileBySprite(14, 'sheet-14.png')
g_dispatcher.deferEvent(function() g_app.exit() end)
)", std::chrono::seconds(30));
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out.find("FAIL "), std::string::npos) << out;
    // Each line is looked for on its own, in no set order. The newline at the end keeps
    // "proficiency things 1" from matching a 10.
    for (const char* line :
         {"ok protobuf\n", "ok loadAppearances\n", "type counts 2001 131 4 5\n", "sword sword true 19 4 1x1\n",
          "floor true 150\n", "chest true hole false\n", "ok loadStaticData\n", "race 21 Rat false 21\n",
          "boss Rat King true 3031\n", "unknown race 0 []\n", "races with Rat Rat,Cave Rat,Rat King\n",
          "cyclopedia sword chest\n", "ok proficiencies\n", "proficiency file /assets/proficiencies-e2e.json\n",
          "proficiency things 1\n", "ok loadQxml\n", "full ground true\n", "ok bad qxml\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;

    const std::string spritePath = keepOutputFile(dir.path(), "sprite-14.png", "asset-sprite.png");
    const std::string sheetPath = keepOutputFile(dir.path(), "sheet-14.png", "asset-sheet.png");
    // A missing picture stops the test here, with the client's output, before anything tries to
    // read it.
    ASSERT_FALSE(spritePath.empty()) << out;
    ASSERT_FALSE(sheetPath.empty()) << out;
    Picture sprite, whole;
    ASSERT_TRUE(readPng(spritePath, sprite));
    ASSERT_TRUE(readPng(sheetPath, whole));
    EXPECT_EQ(sprite.width, 32);
    EXPECT_EQ(sprite.height, 32);
    // Sprite 14 is the second of the second row.
    EXPECT_EQ(mismatches(sprite, 32, 32), 0);
    // Twelve sprites of 32 pixels make 384 each way.
    EXPECT_EQ(whole.width, 384);
    EXPECT_EQ(whole.height, 384);
    EXPECT_EQ(mismatches(whole, 0, 0), 0);
}

} // namespace
