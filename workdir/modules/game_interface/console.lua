-- The console: what creatures say and the server's status lines, newest last; the
-- field below sends what is typed when Enter is pressed. Everything is shown as
-- plain text. With the field empty, the arrow keys still walk.
Console = {}

local MaxLines = 7
local messages, input

function Console.addLine(text, colour)
  if not messages then return end
  local line = g_ui.createWidget('ConsoleLine', messages)
  line:setText(text)
  if colour then line:setColor(tocolor(colour)) end
  while messages:getChildCount() > MaxLines do messages:getFirstChild():destroy() end
end

function Console.send()
  local text = input:getText()
  if text == '' or not g_game.isOnline() then return end
  g_game.talk(text)
  input:setText('')
end

local function init()
  local screen = GameInterface.getScreen()
  if not screen then return end
  messages = screen:recursiveGetChildById('messages')
  input = screen:recursiveGetChildById('consoleInput')
  input.onKeyPress = function(widget, key)
    if key == 5 then -- Enter
      Console.send()
      return true
    end
    if widget:getText() == '' then return GameInterface.walkKey(key) end
    return false
  end
  -- Keys go down the chain of focused widgets: focus each level down to the field.
  GameInterface.onShow = function()
    screen:focus()
    input:getParent():focus()
    input:focus()
  end

  connect(g_game, 'onTalk', function(name, level, mode, text)
    Console.addLine(name .. ': ' .. text, '#ffe680')
    g_logger.info('Talk: ' .. name .. ': ' .. text)
  end)
  connect(g_game, 'onTextMessage', function(mode, text)
    Console.addLine(text, '#9fd3ff')
    g_logger.info('Server message: ' .. text)
  end)
  connect(g_game, 'onGameEnd', function() messages:destroyChildren() end)
end

init()
