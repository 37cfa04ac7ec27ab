// The game widgets in the real client: init.lua loads a thing-type file and a
// sprite file written here, builds the map panel "gameMapPanel" beside a minimap,
// an item reading 1,500, a creature, a graph and a half-done wipe, and takes a
// screenshot that is kept in test-output and checked by region: the map's
// transparent hole, the item's colour and count, the covered half of the wipe.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <png.h>

#include "e2e/clientprocess.h"
#include "e2e/thingtypefile.h"

namespace {

// Version 860: item 100 stackable (sprite 1, red), creature 1 (sprite 2, green).
std::string thingTypeFile()
{
    return e2ething::Dat860(100, 1, 0, 0)
        .record({5}, {}, 1) // 100 stackable
        .record({}, {}, 2)  // creature 1
        .text();
}

// Two solid 32 x 32 sprites: red and green.
std::string spriteFile()
{
    std::string out;
    const auto u8 = [&](unsigned v) { out.push_back(static_cast<char>(v)); };
    const auto u16 = [&](unsigned v) {
        u8(v & 0xFF);
        u8(v >> 8);
    };
    const auto u32 = [&](unsigned v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    const unsigned colours[2][3] = {{230, 20, 20}, {20, 200, 40}};
    u32(0x5151);
    u16(2);
    const unsigned spriteBytes = 3 + 2 + 4 + 32 * 32 * 3;
    const unsigned first = 4 + 2 + 2 * 4;
    u32(first);
    u32(first + spriteBytes);
    for (const auto& c : colours) {
        u8(0xFF);
        u8(0x00);
        u8(0xFF);
        u16(4 + 32 * 32 * 3);
        u16(0);
        u16(32 * 32);
        for (int i = 0; i < 32 * 32; ++i) {
            u8(c[0]);
            u8(c[1]);
            u8(c[2]);
        }
    }
    return out;
}

const char* const Script = R"(
assert(g_resources.setupUserWriteDir('gamewidgets'))
g_gameConfig.setLastSupportedVersion(1100)
g_game.setClientVersion(860)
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
map:setCameraPosition({x = 100, y = 100, z = 7})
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

g_dispatcher.scheduleEvent(function() g_app.doScreenshot('gamewidgets.png') end, 1500)
g_dispatcher.scheduleEvent(function() g_app.exit() end, 2500)
)";

struct Picture
{
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;

    std::array<int, 3> at(int x, int y) const
    {
        const size_t i = (size_t(y) * size_t(width) + size_t(x)) * 4;
        return {pixels[i], pixels[i + 1], pixels[i + 2]};
    }
    // Pixels of the region that pass the test.
    template<typename F>
    int count(int x1, int y1, int x2, int y2, F test) const
    {
        int n = 0;
        for (int y = y1; y <= y2; ++y)
            for (int x = x1; x <= x2; ++x)
                n += test(at(x, y)) ? 1 : 0;
        return n;
    }
};

bool readPng(const std::string& path, Picture& picture)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    image.format = PNG_FORMAT_RGBA;
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    picture.pixels.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, picture.pixels.data(), 0, nullptr) != 0;
}

std::string findFile(const std::string& dir, const std::string& name)
{
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
        if (entry.path().filename() == name)
            return entry.path().string();
    return {};
}

bool near(const std::array<int, 3>& c, int r, int g, int b)
{
    return std::abs(c[0] - r) <= 8 && std::abs(c[1] - g) <= 8 && std::abs(c[2] - b) <= 8;
}

TEST(GameWidgets, TheWidgetsShowTheGameInTheInterface)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X server (DISPLAY); scripts/test.sh starts one";
    TempWorkDir dir;
    dir.write("things.dat", thingTypeFile());
    dir.write("things.spr", spriteFile());
    std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", dir.path() + "/DejaVuSans.ttf");
    dir.write("init.lua", std::string(ScriptPrelude) + Script);
    ClientProcess client(dir.path(), {"--user-dir=" + dir.path() + "/user"});
    client.start();
    const int status = client.wait(std::chrono::seconds(30));
    const std::string& out = client.output();
    ASSERT_EQ(status, 0) << out;
    EXPECT_NE(out.find("item count 1500"), std::string::npos) << out;
    EXPECT_NE(out.find("creature outfit 1"), std::string::npos) << out;
    EXPECT_EQ(out.find("LUA ERROR"), std::string::npos) << out;

    const std::string png = findFile(dir.path(), "gamewidgets.png");
    ASSERT_FALSE(png.empty()) << out;
    std::filesystem::create_directories(VELMORA_TEST_OUTPUT_DIR);
    std::filesystem::copy_file(png, std::string(VELMORA_TEST_OUTPUT_DIR) + "/gamewidgets.png",
                               std::filesystem::copy_options::overwrite_existing);
    Picture picture;
    ASSERT_TRUE(readPng(png, picture));
    ASSERT_GE(picture.width, 360);
    ASSERT_GE(picture.height, 380);

    EXPECT_TRUE(near(picture.at(5, 5), 0x20, 0x30, 0x40)) << "the root's background";
    // The map's hole: transparent in the interface, so what the map pool left shows
    // (nothing while no game is online: the cleared black), inside a black outline.
    EXPECT_TRUE(near(picture.at(120, 95), 0, 0, 0));
    EXPECT_TRUE(near(picture.at(21, 22), 0, 0, 0)) << "the outline";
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
