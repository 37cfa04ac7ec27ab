-- The game screen: shown while a game runs. The map panel "gameMapPanel" follows
-- the player and the minimap keeps to the player's square; the arrow keys walk.
GameInterface = {}

local screen, mapPanel, minimap
-- The player asked to leave (the log-out button, closing the window, Ctrl+C): the
-- game's end is no lost connection.
local leaving = false
local closing = false
-- How long a close waits for the server to end the session before exiting anyway.
local CloseWaitMs = 3000
-- Script functions handed to the dispatcher must stay referenced.
local exitAnyway = function() g_app.exit() end

-- Arrow keys to directions: up north, right east, down south, left west.
local WalkKeys = { [14] = 0, [17] = 1, [15] = 2, [16] = 3 }

function GameInterface.getScreen() return screen end
function GameInterface.getMapPanel() return mapPanel end
function GameInterface.getMinimap() return minimap end

function GameInterface.walkKey(key)
  local direction = WalkKeys[key]
  if direction == nil or not g_game.isOnline() then return false end
  g_game.walk(direction)
  return true
end

function GameInterface.isLeaving() return leaving end

function GameInterface.logout()
  if not g_game.isOnline() then return end
  leaving = true
  g_logger.info('Logging out')
  g_game.safeLogout()
end

-- Closing the window or Ctrl+C in the game logs the character out first; the
-- client exits when the server has ended the session, or after CloseWaitMs.
local function onClose()
  if closing then return true end
  if not g_game.isOnline() then return false end
  closing = true
  GameInterface.logout()
  g_dispatcher.scheduleEvent(exitAnyway, CloseWaitMs)
  return true
end

local function positionText(p) return string.format('%d,%d,%d', p.x, p.y, p.z) end

local function onGameStart()
  leaving = false
  screen:getChildById('connectionNotice'):hide()
  local player = g_game.getLocalPlayer()
  screen:show()
  screen:raise()
  mapPanel:followCreature(player)
  local position = player:getPosition()
  if position then minimap:setCameraPosition(position) end
  connect(player, 'onPositionChange', function(creature, newPos)
    minimap:setCameraPosition(newPos)
    g_logger.info('Player at ' .. positionText(newPos))
  end)
  g_logger.info('Entered the game as ' .. player:getName())
  if GameInterface.onShow then GameInterface.onShow() end
end

local function onGameEnd()
  screen:hide()
  screen:getChildById('connectionNotice'):hide()
  g_logger.info('Left the game')
  if closing then g_app.exit() end
end

local function onConnectionFailing(failing)
  screen:getChildById('connectionNotice'):setVisible(failing)
  g_logger.info(failing and 'The game server is not answering' or 'The game server answers again')
end

local function init()
  -- The fonts of names, texts over the map and item counts named in /data/setup.
  g_gameConfig.loadFonts()
  g_ui.importStyle('/game_interface/styles')
  screen = g_ui.displayUI('/game_interface/gameinterface')
  if not screen then
    g_logger.error('The game screen could not be built')
    return
  end
  screen:hide()
  mapPanel = screen:getChildById('gameMapPanel')
  minimap = screen:recursiveGetChildById('minimap')
  screen.onKeyPress = function(widget, key) return GameInterface.walkKey(key) end
  screen:recursiveGetChildById('logoutButton').onClick = function()
    GameInterface.logout()
    return true
  end
  connect(g_game, 'onGameStart', onGameStart)
  connect(g_game, 'onGameEnd', onGameEnd)
  connect(g_game, 'onConnectionFailing', onConnectionFailing)
  connect(g_app, 'onClose', onClose)
end

init()
