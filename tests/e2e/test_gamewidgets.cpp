// The game widgets in the real client: init.lua loads a thing-type file and a
// sprite file written here, builds the map panel "gameMapPanel" beside a minimap,
// an item reading 1,500, a creature, a graph and a half-done wipe, and logs in to
// the game-server stand-in, which sends a small map that the panel shows (the map
// is drawn only while a game is online). A screenshot is kept in test-output and
// checked by region: the map through the panel's transparent hole, the item's
// colour and count, the covered half of the wipe.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "e2e/clientprocess.h"
#include "e2e/clientrun.h"
#include "e2e/gamelogin.h"
#include "e2e/scenewriter.h"
#include "gameserverstandin.h"

namespace {

using namespace e2erun;
using namespace e2ewire;

constexpr std::array<uint8_t, 3> CoinRgb{230, 20, 20}, CreatureRgb{20, 200, 40}, GroundRgb{60, 70, 160};

// Version 860: item 100 stackable (sprite 1, red), item 101 ground (sprite 3, slate
// blue), creature 1 (sprite 2, green, one pattern per direction); solid 32 x 32
// sprites.
std::string thingTypes()
{
    return thingTypeFile({{{5}, 1, 1, {1}}, {{0, 150, 0}, 1, 1, {3}}}, {{{}, 1, 1, {2, 2, 2, 2}, 4}});
}

const char* const Script = R"(
assert(g_resources.setupUserWriteDir('gamewidgets'))
assert(g_things.loadDat('/things'))
assert(g_sprites.loadSpr('/things'))
g_window.show()
local root = g_ui.getRootWidget()
root:setBackgroundColor(tocolor('#203040'))
local function place(widget, id, x, y, width, height)
  widget:setId(id)
  root:addChild(widget)
  widget:setRect({x = x, y = y, width = width, height = height})
  return widget
end

local map = place(UIMap.create(), 'gameMapPanel', 20, 20, 200, 150)
function g_game.onMapDescription()
  map:followCreature(g_game.getLocalPlayer())
  say('online ' .. tostring(g_game.isOnline()))
  g_dispatcher.scheduleEvent(function() g_app.doScreenshot('gamewidgets.png') end, 1500)
  g_dispatcher.scheduleEvent(function() g_app.exit() end, 2500)
end
local minimap = place(UIMinimap.create(), 'minimap', 240, 20, 100, 100)
minimap:setCameraPosition({x = 100, y = 100, z = 7})

local coins = place(UIItem.create(), 'coins', 20, 200, 64, 64)
coins:setTTFFont('/DejaVuSans.ttf', 14, 0, tocolor('#000000'))
coins:setItemId(100)
coins:setItemCount(1500)
say('item count ' .. coins:getItemCount())

local creature = place(UICreature.create(), 'creature', 100, 200, 64, 64)
creature:setOutfit({type = 1})
say('creature outfit ' .. creature:getCreature():getOutfit().type)

local graph = place(UIGraph.create(), 'graph', 20, 290, 200, 80)
graph:setShowLabels(false)
graph:createGraph()
graph:setLineWidth(1, 3)
graph:setLineColor(1, tocolor('#ff2020'))
for i = 1, 10 do graph:addValue(1, i * i) end

local wipe = place(UIProgressRect.create(), 'wipe', 240, 200, 100, 60)
wipe:setBackgroundColor(tocolor('#00c000'))
wipe:setPercent(50)

)";

TEST(GameWidgets, TheWidgetsShowTheGameInTheInterface)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X server (DISPLAY); scripts/test.sh starts one";
    TempWorkDir dir;
    dir.write("things.dat", thingTypes());
    dir.write("things.spr", spriteFile({{CoinRgb}, {CreatureRgb}, {GroundRgb}}));
    std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", dir.path() + "/DejaVuSans.ttf");

    // Ground around (100, 100, 7), the player in the middle, in daylight.
    nettest::GameServerStandIn game;
    game.serve([&](nettest::Peer& peer) {
        const wire::Format plain = logIn(peer, 860);
        MapDescription scene;
        scene.fill = [](Writer& m) { m.u16(101); };
        scene.squares[{100, 100, 7}] = [](Writer& m) {
            m.u16(101);
            creature(m, 0x10000001, "Ayla", 1);
        };
        peer.send(wire::frame(scene.write(100, 100), plain));
        peer.send(wire::frame({0x82, 255, 215}, plain)); // daylight
        peer.waitForClose(std::chrono::seconds(20));
    });
    const std::string out = runWithStandIn(dir, game, sessionScript(860, game.port(), Script));
    EXPECT_EQ(game.failure(), "");
    EXPECT_NE(out.find("online true"), std::string::npos) << out;
    EXPECT_NE(out.find("item count 1500"), std::string::npos) << out;
    EXPECT_NE(out.find("creature outfit 1"), std::string::npos) << out;
    EXPECT_EQ(out.find("LUA ERROR"), std::string::npos) << out;

    const std::string png = keepOutputFile(dir.path(), "gamewidgets.png");
    ASSERT_FALSE(png.empty()) << out;
    Picture picture;
    ASSERT_TRUE(readPng(png, picture));
    ASSERT_GE(picture.width, 360);
    ASSERT_GE(picture.height, 380);

    EXPECT_TRUE(near(picture.at(5, 5), 0x20, 0x30, 0x40)) << "the root's background";
    // The map's hole: transparent in the interface, so the map pool's picture shows
    // through it, inside a black outline: the ground, and the player in the middle.
    EXPECT_TRUE(near(picture.at(40, 40), GroundRgb[0], GroundRgb[1], GroundRgb[2]));
    EXPECT_TRUE(near(picture.at(200, 150), GroundRgb[0], GroundRgb[1], GroundRgb[2]));
    EXPECT_TRUE(near(picture.at(120, 95), CreatureRgb[0], CreatureRgb[1], CreatureRgb[2]));
    EXPECT_TRUE(near(picture.at(20, 60), 0, 0, 0)) << "the outline";
    // The player's health bar right over it (black frame, green health).
    EXPECT_GT(picture.count(100, 80, 140, 94, [](const auto& c) { return c[0] < 30 && c[1] < 30 && c[2] < 30; }), 20);
    EXPECT_EQ(picture.count(22, 23, 217, 79, [](const auto& c) { return c[0] < 30 && c[1] < 30 && c[2] < 30; }), 0)
        << "no bar elsewhere in the map";
    // The item's sprite fills its 64 x 64 rectangle through its frame buffer; the
    // count is grey text at the bottom right.
    EXPECT_TRUE(near(picture.at(30, 210), 230, 20, 20));
    EXPECT_TRUE(near(picture.at(60, 230), 230, 20, 20));
    EXPECT_GT(picture.count(44, 248, 83, 263, [](const auto& c) { return c[1] > 150 && c[2] > 150; }), 10)
        << "the count's grey pixels";
    // The wipe at 50 %: the left half is covered in its background colour, the right
    // half is not.
    EXPECT_TRUE(near(picture.at(250, 215), 0, 0xc0, 0));
    EXPECT_TRUE(near(picture.at(250, 250), 0, 0xc0, 0));
    EXPECT_TRUE(near(picture.at(330, 215), 0x20, 0x30, 0x40));
    EXPECT_TRUE(near(picture.at(330, 250), 0x20, 0x30, 0x40));
    // The graph's red line.
    EXPECT_GT(picture.count(20, 290, 219, 369, [](const auto& c) { return c[0] > 200 && c[1] < 80; }), 50);
}

} // namespace
