// The HTML layout fixture pages of the unit tests (tests/html/layoutfixtures.h)
// loaded one by one by "init.lua" of the real client into a 400 x 300 host: every
// widget's rectangle is printed once the deferred flush has run, and compared with
// the same hand-worked rectangles. A screenshot per page is kept in
// test-output/htmllayout/<page>.png.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <png.h>

#include "e2e/clientprocess.h"
#include "html/layoutfixtures.h"

namespace {

namespace fs = std::filesystem;
using namespace layoutfixtures;

// The interface styles the page widgets are made from (as the unit tests import).
const char* const Styles = R"(UIHTML < UIWidget
  text-wrap: true
HorizontalSeparator < UIWidget
QtCheckBox < UIWidget
TextEdit < UIWidget
QtComboBox < UIWidget
MultilineTextEdit < UIWidget
div < UIWidget
table < UIWidget
)";

// Backgrounds only, so the screenshots show the boxes; they change no size.
const char* const Colours = R"(div { background-color: #2050d080 }
span { background-color: #d0502080 }
td { background-color: #20d05080 }
)";

const char* const Script = R"(
assert(g_resources.setupUserWriteDir('htmllayout'))
g_window.show()
g_ui.importStyle('/html.qxui')
g_html.addGlobalStyle('/colours.css')
-- The first font becomes the default font, a second import of it the font every
-- new widget starts with.
assert(g_fonts.importFont('/fixed8x16'))
assert(g_fonts.importFont('/fixed8x16'))

local root = g_ui.getRootWidget()
root:setBackgroundColor(tocolor('#000000'))
local host = UIWidget.create()
host:setId('host')
root:addChild(host)
host:setRect({x = 0, y = 0, width = HostWidth, height = HostHeight})

local function report(page, origin, widget, key)
  local r = widget:getRect()
  say('rect ' .. page .. ' ' .. key .. ' ' .. (r.x - origin.x) .. ' ' .. (r.y - origin.y) .. ' ' .. r.width .. ' ' .. r.height)
  for i, child in ipairs(widget:getChildren()) do
    if child:getId() ~= '' then report(page, origin, child, child:getId()) end
    report(page, origin, child, widget:getId() .. '/' .. i)
  end
end

-- The dispatcher holds script callbacks weakly: the script keeps them.
held = {}
local function later(delay, callback)
  held[#held + 1] = callback
  g_dispatcher.scheduleEvent(callback, delay)
end

local index = 0
local function nextPage()
  index = index + 1
  local page = pages[index]
  if not page then
    say('pages done')
    g_app.exit()
    return
  end
  local id = g_html.load('layout', page .. '.html', host)
  later(200, function()
    local pageRoot = g_html.getRootWidget(id)
    if pageRoot then
      local r = pageRoot:getRect()
      report(page, {x = r.x, y = r.y}, pageRoot, pageRoot:getId())
    else
      say('FAIL no root ' .. page)
    end
    g_app.doScreenshot(page .. '.png')
    later(250, function()
      g_html.destroy(id)
      nextPage()
    end)
  end)
end
later(300, nextPage)
)";

void writeFontSheet(const std::string& path)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = FixedFontSheetWidth;
    image.height = FixedFontSheetHeight;
    image.format = PNG_FORMAT_RGBA;
    const std::vector<uint8_t> pixels = fixedFontSheet();
    ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr)) << image.message;
}

TEST(HtmlLayoutPages, FixturePagesInTheRealClientMatchTheHandWorkedRectangles)
{
    TempWorkDir dir;
    dir.write("html.qxui", Styles);
    dir.write("colours.css", Colours);
    dir.write("fixed8x16.qxfont", FixedFontDescription);
    writeFontSheet(dir.path() + "/fixed8x16.png");
    std::string names = "pages = {";
    for (const Page& page : pages()) {
        dir.write(std::string("modules/layout/") + page.name + ".html",
                  std::string("<html><style>") + PageSheet + "</style>" + page.body + "</html>");
        names += std::string("'") + page.name + "', ";
    }
    names += "}\nHostWidth = " + std::to_string(HostWidth) + "\nHostHeight = " + std::to_string(HostHeight) + "\n";
    dir.write("init.lua", std::string(ScriptPrelude) + names + Script);

    ClientProcess client(dir.path(), {"--user-dir=" + dir.path() + "/user"});
    client.start();
    const int status = client.wait(std::chrono::seconds(90));
    const std::string& output = client.output();
    ASSERT_EQ(status, 0) << output;
    EXPECT_NE(output.find("pages done"), std::string::npos) << output;
    EXPECT_EQ(output.find("FAIL "), std::string::npos) << output;

    // "rect <page> <key> x y width height"
    std::map<std::string, std::string> printed;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("rect ", 0) != 0)
            continue;
        std::istringstream fields(line.substr(5));
        std::string page, key;
        int x = 0, y = 0, w = 0, h = 0;
        if (fields >> page >> key >> x >> y >> w >> h)
            printed[page + " " + key] =
                std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(w) + "x" + std::to_string(h);
    }
    for (const Page& page : pages()) {
        SCOPED_TRACE(page.name);
        for (const Box& box : page.boxes) {
            const auto it = printed.find(std::string(page.name) + " " + box.id);
            ASSERT_NE(it, printed.end()) << box.id << "\n" << output;
            EXPECT_EQ(it->second, std::to_string(box.x) + "," + std::to_string(box.y) + " " +
                                      std::to_string(box.width) + "x" + std::to_string(box.height))
                << box.id;
        }
    }

    for (const Page& page : pages()) {
        const std::string png = std::string(page.name) + ".png";
        EXPECT_FALSE(keepOutputFile(dir.path(), png, "htmllayout/" + png).empty()) << page.name;
    }
}

} // namespace

namespace {

// Pages of nested flex boxes of automatic size, loaded in the real client: each
// settles (the next event of the script runs and prints its text's rectangle) and
// the client exits when asked. Such pages once kept the logic thread in the HTML
// flush for ever, and the client never exited.
const char* const SettleScript = R"(
g_window.show()
g_ui.importStyle('/html.qxui')
assert(g_fonts.importFont('/fixed8x16'))
assert(g_fonts.importFont('/fixed8x16'))
local host = UIWidget.create()
g_ui.getRootWidget():addChild(host)
host:setRect({x = 0, y = 0, width = 400, height = 300})
local ids = {}
for i = 1, #pages do ids[i] = g_html.load('layout', pages[i] .. '.html', host) end
held = {}
-- Until every text is placed (the flush and the anchor layouts are deferred work).
held[1] = function()
  local sizes = {}
  for i = 1, #pages do
    local root = g_html.getRootWidget(ids[i])
    local box = root:getId() == 't' and root or root:querySelector('#t')
    local r = box:getChildByIndex(1):getRect()
    if r.width <= 0 or r.height <= 0 then
      g_dispatcher.scheduleEvent(held[1], 10)
      return
    end
    sizes[i] = 'settled ' .. pages[i] .. ' ' .. r.width .. 'x' .. r.height
  end
  for _, line in ipairs(sizes) do say(line) end
  g_app.exit()
end
g_dispatcher.scheduleEvent(held[1], 0)
)";

TEST(HtmlLayoutPages, NestedAutomaticFlexPagesSettleAndTheClientExits)
{
    TempWorkDir dir;
    dir.write("html.qxui", Styles);
    dir.write("fixed8x16.qxfont", FixedFontDescription);
    writeFontSheet(dir.path() + "/fixed8x16.png");
    const std::string column = "display:flex;flex-direction:column";
    const std::map<std::string, std::string> pages = {
        {"columns", "<div style=\"" + column + "\"><div style=\"" + column + "\"><div id=\"t\" style=\"" + column +
                        "\">hello</div></div></div>"},
        {"row", "<div id=\"t\" style=\"display:flex\">hello world</div>"},
    };
    std::string names = "pages = {";
    for (const auto& [name, body] : pages) {
        dir.write("modules/layout/" + name + ".html", "<html>" + body + "</html>");
        names += "'" + name + "', ";
    }
    dir.write("init.lua", std::string(ScriptPrelude) + names + "}\n" + SettleScript);

    ClientProcess client(dir.path(), {"--user-dir=" + dir.path() + "/user"});
    client.start();
    const int status = client.wait(std::chrono::seconds(60));
    const std::string& output = client.output();
    ASSERT_EQ(status, 0) << output;
    EXPECT_NE(output.find("settled columns 400x16"), std::string::npos) << output;
    EXPECT_NE(output.find("settled row 88x16"), std::string::npos) << output;
}

} // namespace

namespace {

// A page whose text a script changes back and forth every time the text's box
// changes size: every layout of the page asks for the next one through the
// geometry event it raises. The client stops that page's layout with one warning
// naming it, runs its other events (a timer) and exits when asked; with such a
// page the HTML flush once re-armed itself for ever and the client never exited.
const char* const ToggleScript = R"(
g_window.show()
g_ui.importStyle('/html.qxui')
assert(g_fonts.importFont('/fixed8x16'))
local host = UIWidget.create()
g_ui.getRootWidget():addChild(host)
host:setRect({x = 0, y = 0, width = 400, height = 300})
local root = g_html.getRootWidget(g_html.load('layout', 'toggle.html', host))
local box = root:getId() == 't' and root or root:querySelector('#t')
local text = box:getChildByIndex(1)
local long = false
text.onGeometryChange = function(widget)
  long = not long
  widget:setText(long and 'a much longer text' or 'a')
end
text:setText('abc')
g_dispatcher.scheduleEvent(function()
  say('timer ran')
  g_app.exit()
end, 200)
)";

TEST(HtmlLayoutPages, APageWhoseScriptKeepsChangingItsLayoutIsStoppedAndTheClientExits)
{
    TempWorkDir dir;
    dir.write("html.qxui", Styles);
    dir.write("fixed8x16.qxfont", FixedFontDescription);
    writeFontSheet(dir.path() + "/fixed8x16.png");
    dir.write("modules/layout/toggle.html", R"(<html><div id="t" style="display:flex">hello</div></html>)");
    dir.write("init.lua", std::string(ScriptPrelude) + ToggleScript);

    ClientProcess client(dir.path(), {"--user-dir=" + dir.path() + "/user"});
    client.start();
    const int status = client.wait(std::chrono::seconds(60));
    const std::string& output = client.output();
    ASSERT_EQ(status, 0) << output;
    EXPECT_NE(output.find("timer ran"), std::string::npos) << output;
    const std::string warning = "HTML page '/modules/layout/toggle.html' did not settle";
    const size_t first = output.find(warning);
    EXPECT_NE(first, std::string::npos) << output;
    EXPECT_EQ(output.find(warning, first + 1), std::string::npos) << "warned more than once\n" << output;
}

} // namespace
