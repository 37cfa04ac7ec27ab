// A widget tree driven from "init.lua" of the real client: focus, locks, three
// resizes in one dispatcher pass and destruction, every event printed with its
// arguments and read back in order.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "e2e/clientprocess.h"

namespace {

// Keeps the lines that begin with "ev " and cuts that prefix, so "ev pass" comes back as "pass".
// Check results and the client's other output are dropped, which lets a test compare the order of
// its events exactly.
std::vector<std::string> eventLines(const std::string& output)
{
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("ev ", 0) == 0)
            lines.push_back(line.substr(3));
    return lines;
}

// Each listener prints its widget's id, the event name and the arguments: rectangles as
// {x,y,width,height}, widgets as their ids, and nil by name. The children get their focus
// listeners after addChild, and c gets its geometry listeners after the lock steps, so earlier
// events of those kinds are not in the list.
TEST(Widgets, TreeFocusLocksResizeAndDestroyFromAScript)
{
    TempWorkDir dir;
    dir.write("init.lua", std::string(ScriptPrelude) + R"(
local function show(v)
  if type(v) == 'table' then
    if v.width ~= nil then return string.format('{%d,%d,%d,%d}', v.x, v.y, v.width, v.height) end
    return 'table'
  elseif type(v) == 'userdata' then return v:getId() end
  return tostring(v)
end
local function listen(w, ...)
  for _, name in ipairs({...}) do
    w[name] = function(self, ...)
      local parts = {'ev', self:getId(), name}
      for i = 1, select('#', ...) do parts[#parts + 1] = show((select(i, ...))) end
      say(table.concat(parts, ' '))
    end
  end
end

local top = UIWidget.create()
top:setId('top')
top:setRect({x = 0, y = 0, width = 200, height = 200})
for _, id in ipairs({'a', 'b', 'c'}) do
  local w = UIWidget.create()
  w:setId(id)
  top:addChild(w)
  listen(w, 'onFocusChange', 'onEnabled', 'onDestroy')
end
listen(top, 'onChildFocusChange', 'onDestroy')
check('named children', top.a == top:getChildById('a') and top.c:getChildIndex() == 3, true)

top:focusChild(top.a, 2)
top:focusNextChild(1, true)
top:lockChild(top.c)
top:unlockChild(top.c)

listen(top.c, 'onWidthChange', 'onHeightChange', 'onResize', 'onGeometryChange')
top.c:setRect({x = 10, y = 10, width = 10, height = 10})
-- Deferred events run in order at the end of a dispatcher pass: the first
-- geometry event, then this one, then the one its three resizes share.
local a = top.a
g_dispatcher.deferEvent(function()
  say('ev pass')
  top.c:resize(20, 10)
  top.c:resize(30, 40)
  top.c:resize(50, 60)
  g_dispatcher.addEvent(function()
    say('ev destroy')
    top:destroy()
    check('destroyed', a:isDestroyed() and top:getChildCount() == 0 and top.a == nil, true)
    g_app.exit()
  end)
end)
)");
    ClientProcess client(dir.path(), {"--user-dir=" + dir.path() + "/user"});
    client.start();
    // A nonzero result ends the test here, because the comparisons below would only repeat the
    // failure on partial output.
    ASSERT_EQ(client.wait(std::chrono::seconds(30)), 0) << client.output();
    const std::string& output = client.output();
    // eventLines drops the check lines, so a failed check inside the script would go unnoticed
    // without this search.
    EXPECT_EQ(output.find("FAIL "), std::string::npos) << output;
    EXPECT_NE(output.find("ok named children"), std::string::npos) << output;
    EXPECT_NE(output.find("ok destroyed"), std::string::npos) << output;

    // The order is part of the expectation. A focus change tells the widget that gains focus
    // first, then the one that loses it, then the parent with new child, old child and reason.
    // Locking c disables a and b before the focus moves to c, and unlocking enables them again.
    // The three resizes give one set of events from the size before the first to the size after
    // the last: width 10 to 50, height 10 to 60. onResize passes the old rectangle first,
    // onGeometryChange the new one. Destruction reports the children before their parent.
    const std::vector<std::string> want = {
        "a onFocusChange true 2",
        "top onChildFocusChange a nil 2",
        "b onFocusChange true 1",
        "a onFocusChange false 1",
        "top onChildFocusChange b a 1",
        "a onEnabled false",
        "b onEnabled false",
        "c onFocusChange true 2",
        "b onFocusChange false 2",
        "top onChildFocusChange c b 2",
        "a onEnabled true",
        "b onEnabled true",
        "c onWidthChange 10 0",
        "c onHeightChange 10 0",
        "c onResize {0,0,0,0} {10,10,10,10}",
        "c onGeometryChange {10,10,10,10} {0,0,0,0}",
        "pass",
        "c onWidthChange 50 10",
        "c onHeightChange 60 10",
        "c onResize {10,10,10,10} {10,10,50,60}",
        "c onGeometryChange {10,10,50,60} {10,10,10,10}",
        "destroy",
        "a onDestroy",
        "b onDestroy",
        "c onDestroy",
        "top onDestroy",
    };
    EXPECT_EQ(eventLines(output), want) << output;
}

// Reads each property back after setting it. A font scale of 0 must leave the font name as it was.
// The text-event scan walks x from 0 to 299 along y = 7 and stops at the first hit; only the
// span's text is compared, since the exact column depends on glyph widths.
TEST(Widgets, TextsFontsImagesAndColouredTextReadBack)
{
    const std::string dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    std::ifstream font(dejavu, std::ios::binary);
    // The script measures and names this very font, so without it there is nothing to compare and
    // the test is skipped before a client starts.
    if (!font)
        GTEST_SKIP() << "fonts-dejavu-core is not installed";
    TempWorkDir dir;
    // The script asks for "/DejaVuSans.ttf", so the font is copied into the work directory. The
    // stream-buffer iterator copies raw bytes; a formatted read would skip those that look like
    // white space.
    dir.write("DejaVuSans.ttf", std::string(std::istreambuf_iterator<char>(font), {}));
    dir.write("init.lua", std::string(ScriptPrelude) + R"(
local w = UIWidget.create()
w:setId('label')
w:setTextOverflowLength(8)
w:setText('overflowing text')
say('ev drawn', w:getText(), '|', w:getDrawText())
w:setTextOverflowLength(0)
w:setColoredText('Hi {you, #ff0000}!')
say('ev colored', w:getText())

w:setTTFFont('/DejaVuSans.ttf', 14, 0, tocolor('#000000'))
say('ev font', w:getFont())
w:setStroke(2, tocolor('#000000'))
say('ev font', w:getFont())
w:setFontScale(0)
say('ev scale kept', w:getFont())

local auto = UIWidget.create()
auto:setTTFFont('/DejaVuSans.ttf', 14, 0, tocolor('#000000'))
auto:setTextAutoResize(true)
auto:setText('Hello')
say('ev autosize', auto:getWidth() > 20 and auto:getHeight() >= 14)

local img = UIWidget.create()
img:setImageSource('iVBORw0KGgoAAAANSUhEUgAAAAIAAAADCAYAAAC56t6BAAAAEUlEQVR4nGP4z8DwH4QZMBgAoXkL9U3EmgcAAAAASUVORK5CYII=', true)
say('ev image', img:getImageTextureWidth(), img:getImageTextureHeight(), img:getWidth(), img:getHeight())
img:setImageSource('', false)
say('ev image removed', img:getImageTextureWidth())

local t = UIWidget.create()
t:setTTFFont('/DejaVuSans.ttf', 14, 0, tocolor('#000000'))
t:setTextAlign(5)
t:setRect({x = 0, y = 0, width = 300, height = 40})
t:setEventListener(1)
t:setText('go [text-event]north[/text-event] now')
t:removeEventListener(1)
t:setEventListener(1)
local found = ''
for x = 0, 299 do
  local span = t:getTextByPos({x = x, y = 7})
  if span ~= '' then found = span .. '@' .. x break end
end
say('ev text event', t:getText(), found ~= '' and found:match('^north@') ~= nil)
g_app.exit()
)");
    ClientProcess client(dir.path(), {"--user-dir=" + dir.path() + "/user"});
    client.start();
    ASSERT_EQ(client.wait(std::chrono::seconds(30)), 0) << client.output();
    // The overflow length of 8 counts the dots: "overf" plus "..." makes 8 characters, while
    // getText still returns the full text. A stroke adds its width and colour to the font name.
    // The image widget was given no size and takes the 2 by 3 of its texture.
    const std::vector<std::string> want = {
        "drawn overflowing text | overf...",
        "colored Hi you!",
        "font DejaVuSans_14",
        "font DejaVuSans_14_s2_000000ff",
        "scale kept DejaVuSans_14_s2_000000ff",
        "autosize true",
        "image 2 3 2 3",
        "image removed 0",
        "text event go north now true",
    };
    EXPECT_EQ(eventLines(client.output()), want) << client.output();
    // The rejected scale is reported in the client's own output rather than in an "ev " line, so
    // it is looked for in the whole text.
    EXPECT_NE(client.output().find("invalid font scale"), std::string::npos);
}

} // namespace
