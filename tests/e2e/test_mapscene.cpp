// The map view in the real client: init.lua logs in to the game-server stand-in,
// which describes a small scene at night (two floors, an item on an elevated table,
// a monster stepping north-east, a 2 x 2 corpse, a lamp); the map panel
// "gameMapPanel" follows the player and g_app.doMapScreenshot saves the map pool's
// picture, which is kept in test-output and checked square by square. A window
// screenshot shows the night and the lamp's light over the map.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/clientprocess.h"
#include "e2e/clientrun.h"
#include "e2e/gamelogin.h"
#include "e2e/scenewriter.h"
#include "gameserverstandin.h"

namespace {

using namespace e2erun;
using namespace e2ewire;

// Item ids (from 100) and their sprites.
enum : uint16_t { Grass = 100, Stone, Table, Coin, Corpse, Lamp };
constexpr std::array<uint8_t, 3> GrassRgb{40, 140, 40}, StoneRgb{150, 150, 170}, TableRgb{140, 90, 40},
    CoinRgb{240, 220, 30}, CorpseRgb{130, 40, 160}, LampRgb{255, 140, 0}, PlayerRgb{40, 80, 230},
    RatRgb{220, 40, 40};

std::string sprites()
{
    const BlockSprite corpse{CorpseRgb};
    return spriteFile({
        {GrassRgb},                    // 1
        {StoneRgb},                    // 2
        {TableRgb},                    // 3
        {CoinRgb, 12, 12, 8, 8},       // 4: an 8 x 8 coin in the middle
        corpse, corpse, corpse, corpse, // 5..8
        {LampRgb, 12, 12, 8, 8},       // 9
        {PlayerRgb, 8, 8, 16, 16},     // 10
        {RatRgb, 8, 8, 16, 16},        // 11
    });
}

std::string thingTypes()
{
    const wire::Bytes ground{0, 150, 0}; // ground, speed 150
    return thingTypeFile(
        {
            {ground, 1, 1, {1}},
            {ground, 1, 1, {2}},
            {{25, 8, 0}, 1, 1, {3}}, // elevation 8
            {{}, 1, 1, {4}},
            {{26}, 2, 2, {5, 6, 7, 8}},     // lying corpse
            {{21, 6, 0, 215, 0}, 1, 1, {9}}, // light 6, colour 215
        },
        {{{}, 1, 1, {10, 10, 10, 10}, 4}, {{}, 1, 1, {11, 11, 11, 11}, 4}});
}

const std::string Script = mapPanelScript("mapscene") + R"(
function g_game.onMapDescription()
  map:followCreature(g_game.getLocalPlayer())
  local d = map:getVisibleDimension()
  say(string.format('visible %dx%d', d.width, d.height))
end
function g_game.onWorldLightChange(light) say('world light ' .. light.intensity) end
function g_game.onChangeWorldTime()
  -- the server's last message: the monster has begun its step
  local rat = g_map.getCreatureById(0x40000001)
  say('rat walking ' .. tostring(rat:isWalking()) .. ' ' .. rat:getDirection())
  g_dispatcher.scheduleEvent(function()
    g_app.doMapScreenshot('')
    g_app.doScreenshot('mapscene_window.png')
  end, 800)
  g_dispatcher.scheduleEvent(finish, 1800)
end
)";

struct Pixel
{
    int x, y;
    Pixel operator+(const Pixel& o) const { return {x + o.x, y + o.y}; }
};
Pixel squareAt(int x, int y)
{
    const auto [px, py] = squareCorner(x, y);
    return {px, py};
}

TEST(MapSceneE2E, TheMapPanelFollowsThePlayerThroughANightScene)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X server (DISPLAY); scripts/test.sh starts one";
    TempWorkDir dir;
    dir.write("things.dat", thingTypes());
    dir.write("things.spr", sprites());

    nettest::GameServerStandIn game;
    game.serve([&](nettest::Peer& peer) {
        const wire::Format plain = logIn(peer, 860);
        const auto send = [&](const Writer& w) { peer.send(wire::frame(w.data, plain)); };

        MapDescription scene;
        const auto things = [](std::initializer_list<uint16_t> list) {
            return [ids = std::vector<uint16_t>(list)](Writer& m) {
                for (const uint16_t id : ids)
                    m.u16(id);
            };
        };
        scene.fill = things({Grass});
        scene.squares[{100, 100, 7}] = [](Writer& m) {
            m.u16(Grass);
            creature(m, 0x10000001, "Ayla", 1);
        };
        // Ordinary items come newest first: the coin was put on the table.
        scene.squares[{98, 100, 7}] = things({Grass, Coin, Table});
        scene.squares[{101, 103, 7}] = things({Grass, Corpse});
        scene.squares[{97, 103, 7}] = things({Grass, Lamp});
        scene.squares[{102, 101, 7}] = [](Writer& m) {
            m.u16(Grass);
            creature(m, 0x40000001, "Rat", 2, 10); // slow: its step lasts many seconds
        };
        for (int x = 104; x <= 105; ++x)
            for (int y = 97; y <= 98; ++y)
                scene.squares[{x, y, 6}] = things({Stone}); // one floor up
        Writer map;
        map.data = scene.write(100, 100);
        send(map);

        Writer night;
        night.u8(0x82).u8(30).u8(215);
        send(night);

        // The rat steps north-east.
        Writer move;
        move.u8(0x6D).u16(0xFFFF).u32(0x40000001).pos(103, 100, 7);
        send(move);
        // The world time tells the script the scene is complete.
        Writer time;
        time.u8(0xEF).u8(23).u8(0);
        send(time);
        peer.waitForClose(std::chrono::seconds(20));
    });

    const std::string out = runWithStandIn(dir, game, sessionScript(860, game.port(), Script));
    EXPECT_EQ(game.failure(), "");
    EXPECT_EQ(out.find("LUA ERROR"), std::string::npos) << out;
    EXPECT_NE(out.find("visible 15x11"), std::string::npos) << out;
    EXPECT_NE(out.find("world light 30"), std::string::npos) << out;
    EXPECT_NE(out.find("rat walking true 4"), std::string::npos) << "north-east\n" << out;

    const std::string png = keepOutputFile(dir.path(), "screenshot_map.png");
    ASSERT_FALSE(png.empty()) << out;
    Picture map;
    ASSERT_TRUE(readPng(png, map));
    ASSERT_EQ(map.width, 480);
    ASSERT_EQ(map.height, 352);
    const auto rgbAt = [&](const Pixel& p) { return map.at(p.x, p.y); };
    const auto is = [](const std::array<int, 3>& c, const std::array<uint8_t, 3>& want) {
        return near(c, want[0], want[1], want[2]);
    };

    // Grass everywhere on the camera floor, the player in the middle.
    EXPECT_TRUE(is(rgbAt(squareAt(94, 96) + Pixel{16, 16}), GrassRgb));
    EXPECT_TRUE(is(rgbAt(squareAt(100, 100) + Pixel{16, 16}), PlayerRgb));
    EXPECT_TRUE(is(rgbAt(squareAt(100, 100) + Pixel{2, 2}), GrassRgb));

    // Names and bars are not in the map's picture: they go to the creature
    // information pool, drawn over the window.
    EXPECT_EQ(map.count(192, 120, 290, 159, [](const auto& c) { return c[0] < 30 && c[1] < 30 && c[2] < 30; }), 0);

    // The coin stands 8 pixels up and left on the elevated table.
    const Pixel table = squareAt(98, 100);
    EXPECT_TRUE(is(rgbAt(table + Pixel{4, 4}), CoinRgb));
    EXPECT_TRUE(is(rgbAt(table + Pixel{11, 11}), CoinRgb));
    EXPECT_TRUE(is(rgbAt(table + Pixel{16, 16}), TableRgb)) << "where an unlifted coin would be";
    EXPECT_TRUE(is(rgbAt(table + Pixel{28, 28}), TableRgb));

    // The corpse covers its square and the three up and left of it.
    for (const auto& [x, y] : {std::pair{100, 102}, {101, 102}, {100, 103}, {101, 103}})
        EXPECT_TRUE(is(rgbAt(squareAt(x, y) + Pixel{16, 16}), CorpseRgb)) << x << "," << y;
    EXPECT_TRUE(is(rgbAt(squareAt(102, 103) + Pixel{16, 16}), GrassRgb));

    // The rat has barely begun its slow step: it is drawn at its old square.
    const Pixel from = squareAt(102, 101);
    EXPECT_GT(map.count(from.x, from.y, from.x + 31, from.y + 31, [&](const auto& c) { return is(c, RatRgb); }), 200);
    const Pixel to = squareAt(103, 100);
    EXPECT_EQ(map.count(to.x + 8, to.y + 8, to.x + 23, to.y + 23, [&](const auto& c) { return is(c, RatRgb); }), 0);

    // The floor above is drawn one square up and left of its squares.
    for (const auto& [x, y] : {std::pair{103, 96}, {104, 97}})
        EXPECT_TRUE(is(rgbAt(squareAt(x, y) + Pixel{16, 16}), StoneRgb)) << x << "," << y;
    EXPECT_TRUE(is(rgbAt(squareAt(105, 98) + Pixel{16, 16}), GrassRgb));

    // In the window the night darkens the map, except around the lamp.
    const std::string windowPng = keepOutputFile(dir.path(), "mapscene_window.png");
    ASSERT_FALSE(windowPng.empty()) << out;
    Picture window;
    ASSERT_TRUE(readPng(windowPng, window));
    const Pixel far = squareAt(94, 96) + Pixel{16, 16};
    const Pixel lampSide = squareAt(97, 102) + Pixel{16, 16}; // grass beside the lamp
    const auto farGrass = window.at(far.x, far.y);
    const auto litGrass = window.at(lampSide.x, lampSide.y);
    EXPECT_LT(farGrass[1], GrassRgb[1] / 2) << "night";
    EXPECT_GT(litGrass[1], farGrass[1] + 40) << "the lamp's light";
}

} // namespace
