// Widget script events raised by real X input: a drag onto a drop target, a double
// click, a click on a marked text span and the pointer passing over two spans; and
// the text field's "text" cursor while the pointer is over it; and with module
// auto-reload on, the warning about a destroyed widget that a script
// table still holds, read from the client's log with its time stamps.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <X11/keysym.h>
#include <png.h>
#include <signal.h>

#include "e2e/clientprocess.h"
#include "support/privatexserver.h"
#include "support/xtestinput.h"

namespace {

// No style sets a size or position; the script places the widgets itself. Both fonts refer to the
// file that the test copies into the work directory.
const char* const Styles = R"(Board < UIWidget
  background-color: #202830
Box < UIWidget
  background-color: #4060a0
Spans < UIWidget
  background-color: #303030
  ttf-font: /DejaVuSans.ttf
  ttf-font-size: 20
  color: #ffffff
  text-align: left
Field < UITextEdit
  background-color: #101010
  ttf-font: /DejaVuSans.ttf
  ttf-font-size: 16
  color: #ffffff
)";

// The ids are what the script looks the widgets up by, and source and target also appear in the
// drag lines of the expected output.
const char* const WindowFile = R"(Board
  id: board
  anchors.fill: parent
  Box
    id: source
  Box
    id: target
  Box
    id: double
  Spans
    id: spans
  Field
    id: field
)";

// Handlers print lines starting with "ev ", and the final report prints "ready" with the window
// position, a row and the middle x of each span. It scans the spans widget pixel by pixel: if the
// first row with a hit is 228, the extents come from that row and the reported row is 234, well
// inside the hit areas. It tries up to 40 times, 200 ms apart, and then reports whatever it found,
// so a missing span fails the test's pattern instead of hanging the script.
const char* const Script = R"(
assert(g_ui.importStyle('/styles'))
local board = g_ui.displayUI('/window.qxui')
local source, target = board:getChildById('source'), board:getChildById('target')
local double, spans = board:getChildById('double'), board:getChildById('spans')
local function place(w, x, y, width, height) w:setRect({x = x, y = y, width = width, height = height}) end
place(source, 20, 20, 60, 40)
place(target, 200, 20, 120, 100)
place(double, 20, 150, 80, 40)
place(spans, 20, 220, 400, 40)
place(board:getChildById('field'), 20, 300, 200, 30)

-- The text field shows the "text" cursor while the pointer is over it.
g_mouse.addCursor('text', '/ibeam.png', {x = 3, y = 7})
local cursorShown = false
-- Held by a global: the dispatcher keeps only a weak hold on script callbacks.
watchCursor = function()
  if g_mouse.isCursorChanged() ~= cursorShown then
    cursorShown = g_mouse.isCursorChanged()
    say('ev cursor changed ' .. tostring(cursorShown))
  end
end
g_dispatcher.cycleEvent(watchCursor, 50)
source:setDraggable(true)

local function p(pos) return pos.x .. ',' .. pos.y end
local lastMove = nil
function source.onDragEnter(self, pos) say('ev source onDragEnter ' .. p(pos)) return true end
function source.onDragMove(self, pos, moved)
  -- Every movement raises it; one line per run of moves keeps the log short.
  if lastMove ~= 'move' then say('ev source onDragMove') end
  lastMove = 'move'
end
function target.onDrop(self, dragged, pos)
  lastMove = nil
  say('ev target onDrop ' .. dragged:getId() .. ' ' .. p(pos))
  return true
end
function source.onDragLeave(self, dropped, pos)
  say('ev source onDragLeave ' .. (dropped and dropped:getId() or 'nil') .. ' ' .. p(pos))
  return true
end
function source.onClick() say('ev source onClick') end
function double.onDoubleClick(self, pos) say('ev double onDoubleClick ' .. p(pos)) end
function double.onMousePress(self, pos, button) say('ev double onMousePress ' .. button) end
function spans.onTextClick(self, text, pos) say('ev spans onTextClick ' .. text) end
function spans.onClick(self, pos) say('ev spans onClick') end
function spans.onTextHoverChange(self, text, hovered) say('ev spans onTextHoverChange ' .. text .. ' ' .. tostring(hovered)) end
spans:setEventListener(1)
spans:setEventListener(2)
spans:setText('go [text-event]north[/text-event] or [text-event]south[/text-event] now')

-- With auto-reload on, a destroyed widget that a table still holds is reported
-- about a second later; one nobody holds is not.
g_modules.enableAutoReload()
held = {}
g_dispatcher.scheduleEvent(function()
  local kept, dropped = UIWidget.create(), UIWidget.create()
  kept:setId('kept') dropped:setId('dropped')
  board:addChild(kept) board:addChild(dropped)
  held[1] = kept
  kept:destroy() dropped:destroy()
  g_logger.log(2, 'leak probe destroyed')
end, 300)

g_window.move({x = 40, y = 30})
local function report(attempt)
  -- The span hit areas are known once the text was drawn (a loaded machine can
  -- take a while): find each span's extent, asking again until both are there.
  local r = spans:getRect()
  local y, found, order = nil, {}, {}
  for row = r.y, r.y + r.height - 1 do
    for x = r.x, r.x + r.width - 1 do
      local text = spans:getTextByPos({x = x, y = row})
      if text ~= '' then
        y = y or row
        if row == y then
          if not found[text] then found[text] = {x, x} order[#order + 1] = text end
          found[text][2] = x
        end
      end
    end
    if y and row >= y + 6 then y = y + 6 break end
  end
  if #order < 2 and attempt < 40 then
    g_dispatcher.scheduleEvent(function() report(attempt + 1) end, 200)
    return
  end
  say('text [' .. spans:getText() .. '] rect ' .. r.x .. ' ' .. r.y .. ' ' .. r.width .. ' ' .. r.height)
  local parts = {'ready', g_window.getX(), g_window.getY(), y or -1}
  for _, text in ipairs(order) do
    parts[#parts + 1] = text .. ' ' .. math.floor((found[text][1] + found[text][2]) / 2)
  end
  say(table.concat(parts, ' '))
end
g_dispatcher.scheduleEvent(function() report(1) end, 800)
)";

// Picks the script's event lines out of the mixed script and log output, in order and without
// their prefix: "ev spans onClick" becomes "spans onClick".
std::vector<std::string> eventLines(const std::string& output)
{
    std::vector<std::string> lines;
    std::istringstream in(output);
    // rfind with position 0 can match only at the start of the line, so a log line with "ev "
    // somewhere inside it is not taken for an event.
    for (std::string line; std::getline(in, line);)
        if (line.rfind("ev ", 0) == 0)
            lines.push_back(line.substr(3));
    return lines;
}

std::string joined(const std::vector<std::string>& lines)
{
    // Ends every line with a newline, the last one too, so the result has the same form as the
    // expected texts.
    std::string all;
    for (const std::string& line : lines)
        all += line + "\n";
    return all;
}

// Milliseconds since midnight of the log line that contains `text`, or -1.
long long logTime(const std::string& output, const std::string& text)
{
    // The first line that has both the text and a stamp decides; one with the text but no stamp is
    // passed over.
    std::istringstream in(output);
    const std::regex stamp(R"(\[\d{4}-\d\d-\d\d (\d\d):(\d\d):(\d\d)\.(\d{3})\])");
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        // The hours, minutes and seconds are folded into seconds before the milliseconds are
        // added: 01:02:03.004 gives 3723 * 1000 + 4 = 3723004.
        if (line.find(text) != std::string::npos && std::regex_search(line, m, stamp))
            return ((std::stoll(m[1]) * 60 + std::stoll(m[2])) * 60 + std::stoll(m[3])) * 1000 + std::stoll(m[4]);
    }
    return -1;
}

// An 8 x 16 opaque white RGBA picture for the "text" cursor.
void writeCursorImage(const std::string& path)
{
    // Four bytes a pixel, 512 in all; 0xFF in each channel gives white with full alpha. The hot
    // spot the script sets, 3,7, lies inside the 8 x 16 picture.
    std::vector<uint8_t> pixels(8 * 16 * 4, 0xFF);
    // libpng's simplified interface wants the structure zeroed before the version and the
    // dimensions are filled in.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = 8;
    image.height = 16;
    image.format = PNG_FORMAT_RGBA;
    // A row stride of 0 lets libpng work it out from the width and format. A failed ASSERT leaves
    // only this helper, and the test that called it goes on.
    ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr));
}

TEST(WidgetEvents, DragDoubleClickSpansAndTheLeakWarning)
{
    // The server is declared before the input, so it is started first and, as locals are destroyed
    // in reverse order, outlives the connection to it.
    testsupport::PrivateXServer xserver;
    testsupport::XTestInput input;
    // Having no display skips the test, but a display without XTEST fails it, since no input could
    // be sent.
    if (!input.display())
        GTEST_SKIP() << "needs an X server";
    ASSERT_TRUE(input.ok()) << "the X server lacks XTEST";
    const std::string dejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    ASSERT_TRUE(std::filesystem::exists(dejaVu)) << "fonts-dejavu-core is one of the build dependencies";

    TempWorkDir dir;
    std::filesystem::copy_file(dejaVu, dir.path() + "/DejaVuSans.ttf");
    writeCursorImage(dir.path() + "/ibeam.png");
    dir.write("styles.qxui", Styles);
    dir.write("window.qxui", WindowFile);
    dir.write("init.lua", std::string(ScriptPrelude) + Script);
    ClientProcess client(dir.path(), {"--user-dir=" + dir.path() + "/user"});
    client.start();
    // No input may be sent earlier: the handlers are set and the span positions known only once
    // the script has printed this line.
    ASSERT_TRUE(client.waitForOutput("ready ")) << client.output();
    std::smatch m;
    // A named copy is needed because the match results point into the searched string. The window
    // position may be negative, hence the optional minus signs; "north" comes before "south"
    // because the script collects the spans from left to right.
    const std::string out = client.output();
    ASSERT_TRUE(std::regex_search(out, m, std::regex(R"(ready (-?\d+) (-?\d+) (\d+) north (\d+) south (\d+))")))
        << "both spans have hit areas\n"
        << out;
    const int winX = std::stoi(m[1]), winY = std::stoi(m[2]);
    const int spanY = std::stoi(m[3]), northX = std::stoi(m[4]), southX = std::stoi(m[5]);
    // Takes coordinates inside the window, the ones the script placed the widgets at, and adds the
    // window's origin for the pointer.
    const auto screen = [&](int x, int y) { input.moveTo(winX + x, winY + y, 120); };

    // Press on the source, move past 4 pixels, across to the target, release.
    screen(50, 40);
    // 50,40 lies inside the source, which covers x 20 to 79 and y 20 to 59. It is also the
    // position onDragEnter must report, not the point where the drag was recognised.
    input.button(true, 100);
    // The first step goes 6 pixels to the right, enough to start the drag. The last one, 260,70,
    // is well inside the target, and both the drop and the drag's end must report it.
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{56, 40}, {120, 50}, {200, 60}, {260, 70}})
        screen(x, y);
    input.button(false, 300);

    // A double click: two presses 60 ms apart.
    screen(60, 170);
    // The expected lines show the order: the first press, then for the second press onDoubleClick
    // ahead of its own onMousePress.
    input.button(true);
    input.button(false, 60);
    input.button(true);
    input.button(false, 300);

    // A click on the second span, then the pointer over the first span and back to
    // the second.
    input.click(winX + southX, winY + spanY);
    screen(northX, spanY);
    screen(southX, spanY);
    // This line appears only after the pointer has gone onto "north" and left it again, so both
    // moves have been handled before the pointer goes to the text field.
    ASSERT_TRUE(client.waitForOutput("onTextHoverChange north false", std::chrono::seconds(10))) << client.output();
    // Onto the text field and off it again.
    screen(100, 315);
    // The script looks at the cursor only every 50 ms, so the pointer has to rest on the field
    // until the change is reported; a quick pass could go unnoticed.
    ASSERT_TRUE(client.waitForOutput("cursor changed true", std::chrono::seconds(10))) << client.output();
    // 150,400 is below the field, which ends at y 329, and touches nothing but the board.
    screen(150, 400);
    ASSERT_TRUE(client.waitForOutput("cursor changed false", std::chrono::seconds(10))) << client.output();
    // The warning comes about a second after the widget is destroyed, so the client must not be
    // stopped before it is in the log.
    ASSERT_TRUE(client.waitForOutput("Widget 'kept' destroyed but still have 1 reference(s) left",
                                     std::chrono::seconds(10)))
        << client.output();

    // The script never exits by itself. SIGTERM has to end the client in an orderly way, with exit
    // status 0, and the output is read afterwards so that nothing printed late is lost.
    client.sendSignal(SIGTERM);
    EXPECT_EQ(client.wait(), 0) << client.output();
    const std::string all = client.output();
    const std::string events = joined(eventLines(all));
    // Compared as a whole, so an extra line fails too: there is no "source onClick", as a drag
    // must not count as a click. The single onDragMove stands for the whole run of moves, which
    // the script reports once.
    const std::string expected = "source onDragEnter 50,40\n"
                                 "source onDragMove\n"
                                 "target onDrop source 260,70\n"
                                 "source onDragLeave target 260,70\n"
                                 "double onMousePress 1\n"
                                 "double onDoubleClick 60,170\n"
                                 "double onMousePress 1\n"
                                 "spans onTextClick south\n"
                                 "spans onClick\n"
                                 "cursor changed true\n"
                                 "cursor changed false\n";
    // The click on "south" left the pointer there: hovering "north" and going back
    // gives the leaving span first, then the entered one; leaving the widget for
    // the text field ends the last span's hover.
    const std::string hovers = "spans onTextHoverChange south true\n"
                               "spans onTextHoverChange south false\n"
                               "spans onTextHoverChange north true\n"
                               "spans onTextHoverChange north false\n"
                               "spans onTextHoverChange south true\n"
                               "spans onTextHoverChange south false\n";
    // Hover lines are compared apart from the rest because their place among the others is not
    // fixed: the last hover ends as the pointer leaves the spans, while the cursor change is
    // noticed by a timer up to 50 ms later. Within each group the order still counts.
    std::string withoutHovers;
    std::string hoverLines;
    for (const std::string& line : eventLines(all))
        (line.find("onTextHoverChange") != std::string::npos ? hoverLines : withoutHovers) += line + "\n";
    EXPECT_EQ(withoutHovers, expected) << events;
    EXPECT_EQ(hoverLines, hovers) << events;

    const long long destroyed = logTime(all, "leak probe destroyed");
    const long long warned = logTime(all, "Widget 'kept' destroyed but still have 1 reference(s) left");
    // logTime gives -1 for a line it did not find, which would make the difference below
    // meaningless.
    ASSERT_GE(destroyed, 0) << all;
    ASSERT_GE(warned, 0) << all;
    // Both times come from stamps in the same log, so delays in reading the output do not matter.
    // The lower bound leaves 50 ms of tolerance below one second, the upper one leaves room for a
    // slow machine.
    EXPECT_GE(warned - destroyed, 950) << "about one second after the destruction";
    EXPECT_LE(warned - destroyed, 2500);
    // Both widgets are destroyed in the same callback, and only 'kept' is stored in the global
    // table. The local variables end with the callback and must not count as holders.
    EXPECT_EQ(all.find("Widget 'dropped'"), std::string::npos) << "nobody holds it: no warning";
}

} // namespace
