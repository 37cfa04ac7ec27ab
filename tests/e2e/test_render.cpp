// Real frames on a real window: the application runs its two loops under an X
// server, the logic thread and one of its tasks record textured quads, coloured
// rectangles and a line of TrueType text into three pools, the main thread renders them for many frames, and
// the screenshot it saves is compared with the scene pixel by pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/clientprocess.h"
#include "e2e/picture.h"

TEST(Render, PoolsDrawTheSceneOnTheWindowFrameAfterFrame)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X server";
    const std::string dejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    ASSERT_TRUE(std::filesystem::exists(dejaVu)) << "fonts-dejavu-core is one of the build dependencies";
    TempWorkDir dir;
    std::filesystem::copy_file(dejaVu, dir.path() + "/DejaVuSans.ttf");
    // As the client's own start script does, the user directory becomes the place
    // files are written to; the scene's text font is imported like any other.
    dir.write("init.lua", "assert(g_resources.setupUserWriteDir('render'))\n"
                          "assert(g_fonts.importFontWithSize('/DejaVuSans.ttf', 24))\n");
    const std::string log = dir.path() + "/client.log";
    ASSERT_EQ(runClientIn(VELMORA_RENDER_CLIENT_PATH, dir.path(), log), 0) << readText(log);
    const std::string output = readText(log);
    EXPECT_NE(output.find("render client: done"), std::string::npos) << output;

    const std::string png = keepOutputFile(dir.path(), "render.png");
    ASSERT_FALSE(png.empty()) << output;

    Picture shot;
    ASSERT_TRUE(readPng(png, shot));
    ASSERT_GE(shot.width, 240);
    ASSERT_GE(shot.height, 180);

    struct Probe
    {
        const char* what;
        int x, y;
        std::array<int, 3> expected;
    };
    const Probe probes[] = {
        {"map pool clear colour", 8, 8, {40, 40, 40}},
        {"map checker, first cell", 20, 20, {255, 255, 0}},
        {"map checker, second cell", 36, 20, {0, 128, 255}},
        {"map checker, next row", 20, 36, {0, 128, 255}},
        {"second map quad (same batch)", 20, 150, {255, 255, 0}},
        {"filled rectangle", 110, 30, {255, 0, 0}},
        {"bounding rectangle's edge", 145, 30, {0, 0, 255}},
        {"inside the bounding rectangle", 160, 30, {40, 40, 40}},
        {"half-transparent white over the map", 200, 30, {147, 147, 147}},
        {"texts pool quad, drawn by a task", 30, 110, {0, 255, 0}},
        {"outside every draw", 235, 170, {40, 40, 40}},
    };
    for (const auto& probe : probes) {
        const std::array<int, 3> got = shot.at(probe.x, probe.y);
        for (size_t c = 0; c < 3; ++c)
            EXPECT_NEAR(got[c], probe.expected[c], 3) << probe.what << ", channel " << c;
    }

    // The text, magenta and left-aligned in the box 64, 96 .. 223, 135: its glyphs
    // show inside the box from its left edge on, and nothing of its colour shows
    // in a band around the box.
    auto magenta = [](const std::array<int, 3>& c) { return c[0] > 200 && c[1] < 80 && c[2] > 200; };
    int inside = 0, outside = 0, leftmost = shot.width;
    for (int y = 88; y < 144; ++y) {
        for (int x = 56; x < 240; ++x) {
            if (!magenta(shot.at(x, y)))
                continue;
            if (x >= 64 && x <= 223 && y >= 96 && y <= 135) {
                ++inside;
                leftmost = std::min(leftmost, x);
            } else {
                ++outside;
            }
        }
    }
    EXPECT_GT(inside, 150) << "text pixels in the box";
    EXPECT_EQ(outside, 0) << "text pixels around the box";
    EXPECT_LE(leftmost, 70) << "the first glyph starts at the box's left edge";
}
