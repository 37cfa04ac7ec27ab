-- The game screen: shown while a game runs. The map panel "gameMapPanel" follows
-- the player and the minimap keeps to the player's square; the arrow keys walk.
GameInterface = {}

local screen, mapPanel, minimap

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

local function positionText(p) return string.format('%d,%d,%d', p.x, p.y, p.z) end

local function onGameStart()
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
  g_logger.info('Left the game')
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
    if g_game.isOnline() then g_game.safeLogout() end
    return true
  end
  connect(g_game, 'onGameStart', onGameStart)
  connect(g_game, 'onGameEnd', onGameEnd)
end

init()
