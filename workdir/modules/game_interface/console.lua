-- The console: what creatures say and the server's status lines, newest last; the
-- field below sends what is typed when Enter is pressed. Everything is shown as
-- plain text; long lines wrap. The last HistoryLines lines are kept: the mouse
-- wheel over the lines and PageUp/PageDown in the field scroll back through them.
-- With the field empty, the arrow keys still walk.
Console = {}

local HistoryLines = 500
-- Lines built as widgets at a time: more than fill the panel; older ones are
-- cut off at its top.
local ShownLines = 12
local WheelLines = 3
local PageLines = 6
local KeyEnter, KeyPageUp, KeyPageDown = 5, 12, 13
local MouseWheelUp, MouseWheelDown = 1, 2

local messages, input
local history = {}
-- Lines scrolled back from the newest; 0 follows new lines.
local scroll = 0

-- The colour of a line without one of its own, as its style gives it.
local plainColour

-- The history entry each line widget shows, top to bottom.
local shown = {}

-- The line widgets stay from one render to the next and keep the lines they show:
-- when lines scroll off the top, their widgets move to the bottom and take the new
-- lines, so a line arriving every second or so sets one text, not a dozen.
local function render()
  if not messages then return end
  local last = #history - scroll
  local first = math.max(1, last - ShownLines + 1)
  local count = math.max(0, last - first + 1)
  while messages:getChildCount() > count do messages:getLastChild():destroy() end
  while messages:getChildCount() < count do
    local line = g_ui.createWidget('ConsoleLine', messages)
    plainColour = plainColour or line:getColor()
  end
  for i = #shown, count + 1, -1 do shown[i] = nil end
  local shift = 0
  if #shown == count then
    for s = 1, count - 1 do
      if shown[s + 1] == history[first] then shift = s break end
    end
  end
  for _ = 1, shift do
    messages:moveChildToIndex(messages:getChildByIndex(1), count)
    shown[#shown + 1] = table.remove(shown, 1)
  end
  for i = first, last do
    local index = i - first + 1
    local entry = history[i]
    if shown[index] ~= entry then
      local line = messages:getChildByIndex(index)
      line:setText(entry.text)
      line:setColor(entry.colour and tocolor(entry.colour) or plainColour)
      shown[index] = entry
    end
  end
  local marker = messages:getParent():getChildById('scrollMarker')
  if marker then
    marker:setVisible(scroll > 0)
    if scroll > 0 then marker:setText(string.format('%d newer line%s below: PageDown or the wheel', scroll, scroll == 1 and '' or 's')) end
  end
end

function Console.getHistorySize() return #history end
function Console.getScroll() return scroll end

-- Scrolls back (positive) or forward (negative) by some lines, within the history.
function Console.scrollBy(lines)
  local wanted = math.max(0, math.min(scroll + lines, #history - 1))
  if wanted ~= scroll then
    scroll = wanted
    render()
  end
end

function Console.addLine(text, colour)
  history[#history + 1] = { text = text, colour = colour }
  if #history > HistoryLines then
    table.remove(history, 1)
  elseif scroll > 0 then
    -- Reading older lines: the view stays where it is.
    scroll = scroll + 1
  end
  render()
end

function Console.clear()
  history = {}
  scroll = 0
  render()
end

-- What is typed in the field and not sent yet.
function Console.getUnsentText() return input and input:getText() or '' end

function Console.send()
  local text = input:getText()
  if text == '' then return end
  if not g_game.isOnline() then
    Console.addLine('Not sent: you are not in the game.', '#ff9f80')
    return
  end
  g_game.talk(text)
  input:setText('')
  Console.scrollBy(-scroll)
end

local function init()
  local screen = GameInterface.getScreen()
  if not screen then return end
  messages = screen:recursiveGetChildById('messages')
  input = screen:recursiveGetChildById('consoleInput')
  input.onKeyPress = function(widget, key)
    if key == KeyEnter then
      Console.send()
      return true
    end
    if key == KeyPageUp then Console.scrollBy(PageLines) return true end
    if key == KeyPageDown then Console.scrollBy(-PageLines) return true end
    if widget:getText() == '' then return GameInterface.walkKey(key) end
    return false
  end
  messages.onMouseWheel = function(widget, mousePos, direction)
    if direction == MouseWheelUp then Console.scrollBy(WheelLines) return true end
    if direction == MouseWheelDown then Console.scrollBy(-WheelLines) return true end
    return false
  end
  -- Keys go down the chain of focused widgets: focus each level down to the field.
  GameInterface.onShow = function() FocusChain.focus(input) end
  GameInterface.focusInput = GameInterface.onShow

  connect(g_game, 'onTalk', function(name, level, mode, text)
    Console.addLine(name .. ': ' .. text, '#ffe680')
    g_logger.info('Talk: ' .. name .. ': ' .. text)
  end)
  connect(g_game, 'onTextMessage', function(mode, text)
    Console.addLine(text, '#9fd3ff')
    g_logger.info('Server message: ' .. text)
  end)
  connect(g_game, 'onGameEnd', function() Console.clear() end)
end

init()
