// A module page loaded by "init.lua" of the real client: a linked sheet, a global
// sheet, style classes, a hover rule, a radio group and a "*for" list expanded by
// the script while the page is built; then queries, inserted and removed
// fragments, a screenshot, and the document destroyed. The call-out log
// (html-callouts.log) and the screenshot (html-page.png) are kept in test-output.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "e2e/clientprocess.h"
#include "e2e/picture.h"

namespace {

// Runs one Lua script in a spawned client and judges it from outside, by the exit status, the
// printed lines and a screenshot. The constants become files of a temporary work directory, and
// the script does the page work, printing a line per check and a "co ..." line per call-out. The
// test waits for the client to end, splits the call-outs from the output, then checks results,
// call-out order and pixels in turn. Check names and call-out formats are agreed between script
// and test only as text, so a change on one side needs the same change on the other.
const char* const PageStyles = R"(UIHTML < UIWidget
HorizontalSeparator < UIWidget
QtCheckBox < UIWidget
TextEdit < UIWidget
QtComboBox < UIWidget
MultilineTextEdit < UIWidget
Panel < UIWidget
  border-width: 4
  border-color: #ffff00
)";

// {{item}} is plain text that the script's __childFor replaces with gsub, once per item. The two
// radios share the name "speed", which is why the script expects one group with two members. #sa
// and #sb are 20 pixels high, and the script later puts a widget 50 high between them. With #sa at
// y 0, that widget must be at 19 or lower, and #sb at least 50 below the widget.
const char* const Page = R"(<link href="page.css">
<script>say('co script ran')</script>
<html>
<div id="panel" class="Panel">
  <h1 align="center">Velmora</h1>
  <button id="go">Go</button>
  <input type="radio" name="speed" value="slow">
  <input type="radio" name="speed" value="fast">
  <ul id="list"><li *for="item in items" class="row">{{item}}</li></ul>
  <p class="note">note</p>
  <div id="stack" style="display:block;width:100px"><div id="sa" style="display:block;height:20px"></div><div id="sb" style="display:block;height:20px"></div></div>
</div>
</html>
)";

const char* const PageSheet = R"(#panel { width: 320px; height: 240px; background-color: #2050d0 }
button:hover { color: #ff0000 }
.row { color: #ffff00 }
)";

// The call-out handlers are put on UIWidget before g_html.load, because the load already calls
// them. note() turns line breaks into spaces, so each call-out stays one output line for the test
// to split. The row counts follow from the items: three expanded plus one prepended make 4, and
// remove('.row') has to report the same 4. The screenshot is asked for one second before the page
// is destroyed, and the second destroy of the same id must do no harm.
const char* const Script = R"(
assert(g_resources.setupUserWriteDir('html'))
g_window.show()
g_ui.importStyle('/html.qxui')
g_html.addGlobalStyle('/global.css')

local function show(v)
  if type(v) == 'table' then
    local keys = {}
    for k, x in pairs(v) do keys[#keys + 1] = tostring(k) .. '=' .. tostring(x) end
    table.sort(keys)
    return '{' .. table.concat(keys, ',') .. '}'
  end
  return tostring(v)
end
local function note(name, ...)
  local parts = {'co', name}
  for i = 1, select('#', ...) do parts[#parts + 1] = show((select(i, ...))) end
  say((table.concat(parts, ' '):gsub('\n', ' ')))
end
for _, name in ipairs({'onCreateByHTML', '__applyOrBindHtmlAttribute', '__onHtmlProcessFinished',
                       'addOptionFromHtml', '__scriptHtml'}) do
  UIWidget[name] = function(self, ...) note(name, ...) end
end

-- The "*for" template, expanded at once into the list being built.
items = {'apple', 'pear', 'plum'}
function UIWidget:__childFor(module, expression, template, index, finished)
  note('__childFor', module, expression, template, index, finished)
  for i, item in ipairs(items) do
    self:insert(index + i, (template:gsub('{{item}}', item)))
  end
end

groups = {}
UIRadioGroup = { create = function()
  local group = UIWidget.create()
  group.members = {}
  function group:addWidget(widget) table.insert(self.members, widget) end
  table.insert(groups, group)
  return group
end }

local id = g_html.load('demo', 'page.html', nil)
check('document id', id, 1)
local panel = g_html.getRootWidget(id)
-- A widget of the script's own between two blocks, before the page is laid out:
-- the block after it goes below it.
local stack = panel:querySelector('#stack')
local plain = UIWidget.create()
plain:setId('plain')
stack:insertChild(2, plain)
plain:setSize({width = 50, height = 50})
plain:addAnchor(1, 'sa', 2) -- top to its bottom
plain:addAnchor(3, 'parent', 3) -- left to the stack's left
check('root widget', panel:getId(), 'panel')
check('fixed width', panel:getWidth(), 320)
check('class border', panel:getBorderTopWidth(), 4)
local hover = panel:querySelector('button'):getStyle()['$hover']
check('hover block', hover ~= nil and hover.color, '#ff0000')
check('one radio group', #groups, 1)
check('two radios', #groups[1].members, 2)
local list = panel:querySelector('#list')
check('expanded list', #list:querySelectorAll('li'), 3)
check('list order', list:getChildByIndex(2):getText() .. list:getChildByIndex(2):getChildByIndex(1):getText(), 'pear')
local green = panel:querySelector('.note'):getColor()
check('global sheet', green.g == 255 and green.r == 0, true)

local first = list:prepend('<li class="row">first</li>')
check('prepended', list:getChildByIndex(1) == first, true)
check('inserted rows', #list:querySelectorAll('.row'), 4)
check('removed rows', list:remove('.row'), 4)
check('empty list', list:getChildCount(), 0)
local last = list:append('<li class="end">end</li>')
check('appended', list:querySelector('.end') == last, true)
local lead = list:prepend('<li class="lead">lead</li>')
list:raiseChild(lead)
check('moved node', list:querySelector('.end + .lead') == lead and list:querySelector('li:last-child') == lead, true)

-- The page's passes run on the logic thread's own time: wait for the flow (at most
-- 20 s on a busy machine), then picture and destroy the page. The dispatcher holds
-- script functions weakly: each one handed to it is kept here.
local kept = {}
local function later(fn, ms) kept[#kept + 1] = fn g_dispatcher.scheduleEvent(fn, ms) end
local function inFlow()
  local sb = stack:querySelector('#sb')
  return sb:getY() > plain:getY() + plain:getHeight() - 1 and plain:getY() >= stack:querySelector('#sa'):getY() + 19
end
local function finish()
  g_app.doScreenshot('html-page.png')
  later(function()
    g_html.destroy(id)
    g_html.destroy(id)
    check('destroyed', panel:isDestroyed() and g_html.getRootWidget(id) == nil, true)
    g_app.exit()
  end, 1000)
end
local function waitForFlow(tries)
  if inFlow() or tries == 0 then
    check('script widget in the flow', inFlow(), true)
    later(finish, 500)
    return
  end
  later(function() waitForFlow(tries - 1) end, 100)
end
later(function() waitForFlow(200) end, 100)
)";

TEST(HtmlPage, ModulePageBuiltQueriedEditedAndDestroyedFromAScript)
{
    TempWorkDir dir;
    dir.write("html.qxui", PageStyles);
    // The page's own sheet has no rule for p, so the green the script reads from .note tests this
    // sheet.
    dir.write("global.css", "p { color: #00ff00 }\n");
    dir.write("modules/demo/page.html", Page);
    dir.write("modules/demo/page.css", PageSheet);
    // Script calls say and check without defining them, so the prelude has to come first.
    dir.write("init.lua", std::string(ScriptPrelude) + Script);
    ClientProcess client(dir.path(), {"--user-dir=" + dir.path() + "/user"});
    client.start();
    // The script's own waits add up to at most 0.1 + 200 x 0.1 + 0.5 + 1 = 21.6 seconds, which
    // leaves the rest of the 40 for starting and loading. Raise this limit along with the script's
    // number of tries.
    const int status = client.wait(std::chrono::seconds(40));
    const std::string& output = client.output();

    // An ofstream does not create missing folders, so the folder is made first.
    std::filesystem::create_directories(VELMORA_TEST_OUTPUT_DIR);
    std::ofstream log(std::string(VELMORA_TEST_OUTPUT_DIR) + "/html-callouts.log");
    std::istringstream lines(output);
    std::vector<std::string> callOuts;
    for (std::string line; std::getline(lines, line);) {
        // Only lines that begin with "co " count, and the three characters are cut off: "co
        // onCreateByHTML div" is stored as "onCreateByHTML div".
        if (line.rfind("co ", 0) == 0) {
            callOuts.push_back(line.substr(3));
            log << line.substr(3) << "\n";
        }
    }

    // Flushed before the checks, so the log can be read whole whichever of them fails.
    log.flush();
    ASSERT_EQ(status, 0) << output;
    EXPECT_EQ(output.find("FAIL "), std::string::npos) << output;
    // Finding no "FAIL " is not enough: a script that stopped early would print none either. Each
    // check therefore has to have left its "ok" line, and a new check in the script needs its name
    // added here.
    for (const char* name : {"document id", "root widget", "fixed width", "class border", "hover block",
                             "one radio group", "two radios", "expanded list", "list order", "global sheet",
                             "prepended", "inserted rows", "removed rows", "empty list", "appended", "moved node",
                             "script widget in the flow", "destroyed"})
        EXPECT_NE(output.find(std::string("ok ") + name), std::string::npos) << name << "\n" << output;

    // The template went to the list while the widgets were made, then the page's
    // script, then each widget finished and announced, the panel before its children.
    ASSERT_FALSE(callOuts.empty());
    // Gives the position of the first call-out that begins with the prefix, so comparing two
    // results compares when each kind first happened.
    const auto at = [&callOuts](const std::string& prefix) {
        for (size_t i = 0; i < callOuts.size(); ++i)
            if (callOuts[i].rfind(prefix, 0) == 0)
                return static_cast<int>(i);
        // -1 is below every position, so an EXPECT_LT with a missing call-out on its right side
        // fails.
        return -1;
    };
    // The arguments appear in the order note() received them: module, expression, template, index,
    // finished. The template has lost its *for attribute but still holds {{item}}. Index 0 makes
    // the script insert at 1, 2 and 3. The text ends after the index, so the value of finished is
    // left open.
    EXPECT_GE(at("__childFor demo item in items <li class=\"row\">{{item}}</li> 0 "), 0) << output;
    EXPECT_EQ(at("__childFor"), 0);
    EXPECT_LT(at("__childFor"), at("__scriptHtml demo say('co script ran')"));
    EXPECT_LT(at("__scriptHtml"), at("__applyOrBindHtmlAttribute"));
    EXPECT_LT(at("onCreateByHTML div"), at("onCreateByHTML h1"));
    // In the page "slow" is the radio's value attribute, yet it is announced under the name text.
    EXPECT_GE(at("__applyOrBindHtmlAttribute text slow false demo"), 0) << output;

    const std::string png = keepOutputFile(dir.path(), "html-page.png");
    ASSERT_FALSE(png.empty()) << output;
    Picture picture;
    ASSERT_TRUE(readPng(png, picture));
    // The panel's own background inside its yellow class border.
    EXPECT_EQ(picture.rgb(300, 200), 0x2050d0u);
    // The panel is 320 wide with a border of 4, so from the window's left edge its right border
    // covers x 316 to 319. 318 falls in the border, and 300 above falls inside it.
    EXPECT_EQ(picture.rgb(318, 120), 0xffff00u);
}

} // namespace
