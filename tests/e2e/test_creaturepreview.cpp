// A creature preview in the real client: init.lua loads a thing-type file and a
// sprite file written here and shows a creature widget made from an outfit alone
// (its creature has no server id), beside one whose look type does not exist. Once
// frames come, a screenshot is kept in test-output and checked: the preview shows
// the look's green sprite, the other one nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "e2e/clientprocess.h"
#include "e2e/clientrun.h"
#include "e2e/scenewriter.h"

namespace {

using namespace e2erun;
using namespace e2ewire;

constexpr std::array<uint8_t, 3> CreatureRgb{20, 200, 40};

const char* const Script = R"(
g_gameConfig.setLastSupportedVersion(1100)
g_game.setProtocolVersion(860)
g_game.setClientVersion(860)
assert(g_resources.setupUserWriteDir('creaturepreview'))
assert(g_things.loadDat('/things'))
assert(g_sprites.loadSpr('/things'))
g_window.show()
local root = g_ui.getRootWidget()
root:setBackgroundColor(tocolor('#203040'))
local function preview(id, x, lookType)
  local widget = UICreature.create()
  widget:setId(id)
  root:addChild(widget)
  widget:setRect({x = x, y = 20, width = 64, height = 64})
  widget:setOutfit({type = lookType})
  return widget
end
local shown = preview('shown', 20, 1)
preview('unknown', 120, 7)
say('server id ' .. shown:getCreature():getId())

-- A client with nothing changing renders no new frames, and a screenshot reads the
-- buffer being drawn: a blinking square keeps frames coming.
local ticker = UIWidget.create()
root:addChild(ticker)
ticker:setRect({x = 300, y = 300, width = 100, height = 20})
local odd = false
local function tick()
  odd = not odd
  ticker:setBackgroundColor(tocolor(odd and '#101010' or '#202020'))
  g_dispatcher.scheduleEvent(tick, 20)
end
tick()

-- The look's picture is built at its first draw, and the widget is there from the
-- first frame on: once frames come (the frame counter has counted), shoot.
local function shoot()
  if shown:getCreature():getExactSize() == 0 or g_app.getFps() == 0 then
    g_dispatcher.scheduleEvent(shoot, 50)
    return
  end
  g_app.doScreenshot('preview.png')
  local function waitForFile()
    if not g_resources.fileExists('/preview.png') then
      g_dispatcher.scheduleEvent(waitForFile, 50)
      return
    end
    g_app.exit()
  end
  waitForFile()
end
shoot()
g_dispatcher.scheduleEvent(function() say('FAIL timed out') g_app.exit() end, 30000)
)";

TEST(CreaturePreviewE2E, AnOutfitPreviewShowsItsLook)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X server (DISPLAY); scripts/test.sh starts one";
    TempWorkDir dir;
    // Creature look 1: one green sprite per direction.
    dir.write("things.dat", thingTypeFile({}, {{{}, 1, 1, {1, 1, 1, 1}, 4}}));
    dir.write("things.spr", spriteFile({{CreatureRgb}}));

    const ClientRun run = runClient(dir, Script);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("FAIL"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("server id 0"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("LUA ERROR"), std::string::npos) << run.output;

    const std::string png = keepOutputFile(dir.path(), "preview.png", "creaturepreview.png");
    ASSERT_FALSE(png.empty()) << run.output;
    Picture picture;
    ASSERT_TRUE(readPng(png, picture));
    // The 32 x 32 look is centred in the twice-sprite-size frame that fills the
    // 64 x 64 widget: rows and columns 16 to 47 of it.
    EXPECT_TRUE(near(picture.at(20 + 32, 20 + 32), CreatureRgb[0], CreatureRgb[1], CreatureRgb[2]));
    EXPECT_GT(picture.count(20, 20, 83, 83, [](const auto& c) { return c[1] > 150 && c[0] < 60; }), 900)
        << "the look's block";
    EXPECT_TRUE(near(picture.at(20 + 4, 20 + 4), 0x20, 0x30, 0x40)) << "the frame around it is clear";
    EXPECT_EQ(picture.count(120, 20, 183, 83, [](const auto& c) { return c[1] > 150 && c[0] < 60; }), 0)
        << "an unknown look shows nothing";
}

} // namespace
