// Real frames on a real window: the application runs its two loops under an X
// server, the logic thread and one of its tasks record textured quads, coloured
// rectangles and a line of TrueType text into three pools, the main thread renders them for many frames, and
// the screenshot it saves is compared with the scene pixel by pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include "e2e/clientprocess.h"


namespace {

struct Rgba
{
    int r, g, b;
};

struct Screenshot
{
    int width = 0, height = 0;
    std::vector<uint8_t> pixels; // RGBA rows, top first

    Rgba at(int x, int y) const
    {
        const uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
        return {p[0], p[1], p[2]};
    }
};

bool readPng(const std::string& path, Screenshot& shot)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    image.format = PNG_FORMAT_RGBA;
    shot.width = static_cast<int>(image.width);
    shot.height = static_cast<int>(image.height);
    shot.pixels.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, shot.pixels.data(), 0, nullptr) != 0;
}

// Runs the render client in dir; answers its exit status (-1 on time-out).
int runRenderClient(const std::string& dir, const std::string& log)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    std::string program = VELMORA_RENDER_CLIENT_PATH;
    std::string userDir = "--user-dir=" + dir + "/user";
    char* argv[] = {program.data(), userDir.data(), nullptr};
    std::vector<std::string> environment = clientEnvironment();
    std::vector<char*> envp;
    for (auto& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string findFile(const std::string& dir, const std::string& name)
{
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        if (entry.path().filename() == name)
            return entry.path().string();
    }
    return {};
}

std::string readText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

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
    ASSERT_EQ(runRenderClient(dir.path(), log), 0) << readText(log);
    const std::string output = readText(log);
    EXPECT_NE(output.find("render client: done"), std::string::npos) << output;

    const std::string png = findFile(dir.path(), "render.png");
    ASSERT_FALSE(png.empty()) << output;
    std::filesystem::create_directories(VELMORA_TEST_OUTPUT_DIR);
    std::filesystem::copy_file(png, std::string(VELMORA_TEST_OUTPUT_DIR) + "/render.png",
                               std::filesystem::copy_options::overwrite_existing);

    Screenshot shot;
    ASSERT_TRUE(readPng(png, shot));
    ASSERT_GE(shot.width, 240);
    ASSERT_GE(shot.height, 180);

    struct Probe
    {
        const char* what;
        int x, y;
        Rgba expected;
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
        const Rgba got = shot.at(probe.x, probe.y);
        EXPECT_NEAR(got.r, probe.expected.r, 3) << probe.what;
        EXPECT_NEAR(got.g, probe.expected.g, 3) << probe.what;
        EXPECT_NEAR(got.b, probe.expected.b, 3) << probe.what;
    }

    // The text, magenta and left-aligned in the box 64, 96 .. 223, 135: its glyphs
    // show inside the box from its left edge on, and nothing of its colour shows
    // in a band around the box.
    auto magenta = [](const Rgba& c) { return c.r > 200 && c.g < 80 && c.b > 200; };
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
