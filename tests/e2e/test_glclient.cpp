// The desktop OpenGL client on a real X server: velmora_gl_x64 opens its GLX window
// from a test work directory and answers its platform name, and the rendering
// test's fixed scene and an interface built by init.lua, drawn by both builds, come
// out the same pixel for pixel (both screenshots, and the difference when there is
// one, are kept in test-output).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <png.h>

#include "e2e/clientprocess.h"
#include "e2e/picture.h"

namespace {

// The client builds run here without dialogs or sound output.
int runIn(const std::string& program, const std::string& dir, const std::string& log)
{
    return runClientIn(program, dir, log, {"VELMORA_NO_DIALOGS=1", "ALSOFT_DRIVERS=null"});
}

// Runs program in dir and keeps the screenshot `name` it wrote in test-output under
// keptAs; answers the kept copy's path (dir goes with the caller), empty on failure
// (with the reason in the test's output).
std::string runAndKeep(const std::string& program, const TempWorkDir& dir, const std::string& name,
                       const std::string& keptAs)
{
    const std::string log = dir.path() + "/client.log";
    const int status = runIn(program, dir.path(), log);
    if (status != 0 || keepOutputFile(dir.path(), name, keptAs).empty()) {
        ADD_FAILURE() << program << " exited with " << status << ":\n" << readText(log);
        return {};
    }
    return std::string(VELMORA_TEST_OUTPUT_DIR) + "/" + keptAs;
}

void writePng(const std::string& path, const Picture& picture)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(picture.width);
    image.height = static_cast<png_uint_32>(picture.height);
    image.format = PNG_FORMAT_RGBA;
    png_image_write_to_file(&image, path.c_str(), 0, picture.pixels.data(), 0, nullptr);
}

// The render client's screenshot in a fresh work directory, kept in test-output
// under keptAs; empty on failure (with the reason in the test's output).
std::string renderScene(const std::string& program, const std::string& keptAs)
{
    const std::string dejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    TempWorkDir dir;
    std::filesystem::copy_file(dejaVu, dir.path() + "/DejaVuSans.ttf");
    dir.write("init.lua", "assert(g_resources.setupUserWriteDir('render'))\n"
                          "assert(g_fonts.importFontWithSize('/DejaVuSans.ttf', 24))\n");
    return runAndKeep(program, dir, "render.png", keptAs);
}

// Widgets built on the interface's root by init.lua: two panels, one with a border,
// and a line of TrueType text; screenshot, then exit. The root's own background
// covers the whole window: where nothing is drawn, the window buffer keeps whatever
// the driver allocated it with, which differs between the two contexts.
const char* const InterfaceScript = R"(
assert(g_resources.setupUserWriteDir('interface'))
g_window.show()
local root = g_ui.getRootWidget()
root:setBackgroundColor(tocolor('#203040'))
local function panel(id, x, y, width, height, colour)
  local w = UIWidget.create()
  w:setId(id)
  root:addChild(w)
  w:setRect({x = x, y = y, width = width, height = height})
  w:setBackgroundColor(tocolor(colour))
  return w
end
panel('left', 20, 20, 120, 100, '#c03020')
local right = panel('right', 160, 20, 140, 100, '#2050d0')
right:setBorderWidth(4)
right:setBorderColor(tocolor('#ffff00'))
local label = panel('label', 20, 140, 280, 60, '#00000000')
label:setTTFFont('/DejaVuSans.ttf', 28, 0, tocolor('#000000'))
label:setColor(tocolor('#ffffff'))
label:setText('Velmora')
whenDrawn(function()
  g_app.doScreenshot('interface.png')
  g_dispatcher.scheduleEvent(function() g_app.exit() end, 500)
end)
)";

// The interface script's screenshot from program, kept in test-output under keptAs;
// empty on failure (with the reason in the test's output).
std::string renderInterface(const std::string& program, const std::string& keptAs)
{
    TempWorkDir dir;
    std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", dir.path() + "/DejaVuSans.ttf");
    dir.write("init.lua", std::string(ScriptPrelude) + InterfaceScript);
    return runAndKeep(program, dir, "interface.png", keptAs);
}

// Counts the pixels whose colour differs; when some do, writes them white on a
// darkened copy of a into test-output under differenceName.
int comparePictures(const Picture& a, const Picture& b, const std::string& differenceName, std::string& where)
{
    Picture difference = a;
    int differing = 0;
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            const size_t i = (size_t(y) * size_t(a.width) + size_t(x)) * 4;
            bool same = true;
            for (int c = 0; c < 3; ++c)
                same = same && a.pixels[i + size_t(c)] == b.pixels[i + size_t(c)];
            for (int c = 0; c < 3; ++c)
                difference.pixels[i + size_t(c)] = same ? uint8_t(a.pixels[i + size_t(c)] / 4) : 255;
            if (!same && differing++ == 0)
                where = std::to_string(x) + "," + std::to_string(y);
        }
    }
    if (differing > 0)
        writePng(std::string(VELMORA_TEST_OUTPUT_DIR) + "/" + differenceName, difference);
    return differing;
}

// Reads the two builds' screenshots, which must be there and of one size.
void readPair(const std::string& es, const std::string& gl, Picture& a, Picture& b)
{
    ASSERT_FALSE(es.empty());
    ASSERT_FALSE(gl.empty());
    ASSERT_TRUE(readPng(es, a));
    ASSERT_TRUE(readPng(gl, b));
    ASSERT_EQ(b.width, a.width);
    ASSERT_EQ(b.height, a.height);
}

} // namespace

TEST(GlClient, BothBuildsOpenTheirWindowAndNameTheirPlatform)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X server";
    struct Case
    {
        const char* program;
        const char* platform;
    };
    const Case cases[] = {{VELMORA_GL_CLIENT_PATH, "WIN32-WGL"}, {VELMORA_CLIENT_PATH, "WIN32-EGL"}};
    for (const auto& c : cases) {
        TempWorkDir dir;
        dir.write("init.lua", std::string(ScriptPrelude) +
                                  "say('platform: ' .. g_window.getPlatformType())\n"
                                  "g_dispatcher.scheduleEvent(function() g_app.exit() end, 300)\n");
        const std::string log = dir.path() + "/client.log";
        EXPECT_EQ(runIn(c.program, dir.path(), log), 0) << c.program;
        const std::string output = readText(log);
        EXPECT_NE(output.find(std::string("platform: ") + c.platform), std::string::npos) << output;
        EXPECT_NE(output.find("] OpenGL "), std::string::npos) << output;
        EXPECT_EQ(output.find("Unable to init GLEW"), std::string::npos) << output;
    }
}

TEST(GlClient, BothBuildsDrawTheFixedSceneAlikePixelForPixel)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X server";
    ASSERT_TRUE(std::filesystem::exists("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
    const std::string es = renderScene(VELMORA_RENDER_CLIENT_PATH, "render-gles.png");
    const std::string gl = renderScene(VELMORA_GL_RENDER_CLIENT_PATH, "render-gl.png");
    Picture a, b;
    ASSERT_NO_FATAL_FAILURE(readPair(es, gl, a, b));
    ASSERT_GE(a.width, 240);

    std::string where;
    EXPECT_EQ(comparePictures(a, b, "render-difference.png", where), 0)
        << "first at " << where << "; see render-difference.png";
}

TEST(GlClient, BothBuildsDrawAScriptBuiltInterfaceAlikePixelForPixel)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X server";
    ASSERT_TRUE(std::filesystem::exists("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
    const std::string es = renderInterface(VELMORA_CLIENT_PATH, "interface-gles.png");
    const std::string gl = renderInterface(VELMORA_GL_CLIENT_PATH, "interface-gl.png");
    Picture a, b;
    ASSERT_NO_FATAL_FAILURE(readPair(es, gl, a, b));
    ASSERT_GE(a.width, 320);
    ASSERT_GE(a.height, 240);

    // The interface is really there, so two empty frames cannot pass.
    for (const Picture* picture : {&a, &b}) {
        EXPECT_EQ(picture->rgb(80, 70), 0xc03020u) << "left panel";
        EXPECT_EQ(picture->rgb(230, 70), 0x2050d0u) << "right panel";
        EXPECT_EQ(picture->rgb(161, 60), 0xffff00u) << "right panel's border";
        EXPECT_EQ(picture->rgb(298, 118), 0xffff00u) << "right panel's border";
        EXPECT_EQ(picture->rgb(150, 70), 0x203040u) << "the root's background between the panels";
        int lit = 0;
        for (int y = 140; y < 200; ++y)
            for (int x = 20; x < 300; ++x)
                lit += (picture->rgb(x, y) & 0xff) > 128;
        EXPECT_GT(lit, 200) << "the text's pixels";
        EXPECT_LT(lit, 280 * 60 / 2) << "text, not a filled box";
    }

    std::string where;
    EXPECT_EQ(comparePictures(a, b, "interface-difference.png", where), 0)
        << "first at " << where << "; see interface-difference.png";
}
