-- The character list: one button per character; a click enters the game with the
-- session key from the login. The game's thing types and sprites are loaded the
-- first time, and the session speaks the protocol server.qxml names.
CharacterList = {}

local config = g_configs.load('/client_entergame/server.qxml')
local window
local characters = {}
local account

-- Game features of the sample server's protocol: checksums, account names, the
-- client ping (the client measures its ping every second and the server's ping
-- request is 0x1D), the RSA-encrypted login block and the session key in place of
-- the password.
local Features = { 1, 2, 24, 63, 69 }

local function setting(key, default)
  local value = config and config:getValue(key) or ''
  return value ~= '' and value or default
end

function CharacterList.setStatus(text)
  if window then window:getChildById('status'):setText(text or '') end
end

local function prepareGame()
  local version = tonumber(setting('protocol-version', '860'))
  -- The newest version the client accepts is raised to the server's when lower.
  if not pcall(g_game.setProtocolVersion, version) then
    g_gameConfig.setLastSupportedVersion(version)
    g_game.setProtocolVersion(version)
  end
  g_game.setClientVersion(version)
  for _, feature in ipairs(Features) do g_game.enableFeature(feature) end
  if not g_things.isDatLoaded() and not g_things.loadDat('/things/things') then
    return false, 'The thing types (things/things.dat) could not be loaded.'
  end
  if not g_sprites.isLoaded() and not g_sprites.loadSpr('/things/things') then
    return false, 'The sprites (things/things.spr) could not be loaded.'
  end
  g_crypt.rsaSetPublicKey(setting('rsa-modulus', ''), setting('rsa-exponent', '65537'))
  return true
end

function CharacterList.enter(index)
  local character = characters[index]
  if not character or not account then return end
  if g_game.isOnline() or g_game.isLogging() then return end
  local ok, problem = prepareGame()
  if not ok then
    CharacterList.setStatus(problem)
    return
  end
  CharacterList.setStatus('Connecting to ' .. character.worldName .. ' ...')
  g_logger.info(string.format('Entering the game as %s on %s (%s:%d)', character.name, character.worldName,
                              character.host, character.port))
  g_game.loginWorld(account.account, '', character.worldName, character.host, character.port, character.name, '',
                    account.sessionKey, '')
end

function CharacterList.show(list, login)
  characters = list or characters
  account = login or account
  if not window then return end
  local panel = window:getChildById('characters')
  panel:destroyChildren()
  for i, character in ipairs(characters) do
    local button = g_ui.createWidget('CharacterButton', panel)
    button:setId('character' .. i)
    button:setText(character.name .. '  -  ' .. character.worldName)
    button.onClick = function() CharacterList.enter(i) return true end
  end
  CharacterList.setStatus(#characters == 0 and 'This account has no characters.' or '')
  local order = panel:getChildren()
  order[#order + 1] = window:getChildById('buttons'):getChildById('backButton')
  FocusChain.install(order)
  window:show()
  window:raise()
  FocusChain.focus(order[1])
end

function CharacterList.hide()
  if window then window:hide() end
end

function CharacterList.isVisible() return window ~= nil and window:isVisible() end

local function init()
  window = g_ui.displayUI('/client_entergame/characterlist')
  if not window then
    g_logger.error('The character list could not be built')
    return
  end
  window:hide()
  window:getChildById('buttons'):getChildById('backButton').onClick = function()
    CharacterList.hide()
    account = nil
    EnterGame.show()
    return true
  end
  -- Why the game ended, told on the screen the player lands on.
  local lostReason
  connect(g_game, 'onGameStart', function()
    lostReason = nil
    CharacterList.hide()
  end)
  connect(g_game, 'onGameEnd', function()
    if not account then return end
    CharacterList.show()
    local leftOnPurpose = GameInterface and GameInterface.isLeaving()
    local text = leftOnPurpose and 'You logged out.' or
                   ('The connection to the game server was lost' .. (lostReason and (': ' .. lostReason) or '') ..
                    '. Choose your character to play again, or Back to sign in again.')
    local unsent = Console and Console.getUnsentText() or ''
    if unsent ~= '' then text = text .. '\nThe line you had not sent yet is kept for your return: ' .. unsent end
    CharacterList.setStatus(text)
    if not leftOnPurpose then g_logger.info('Game connection lost' .. (lostReason and (': ' .. lostReason) or '')) end
  end)
  connect(g_game, 'onLoginError', function(message)
    -- The game server turned the session down: its key is of no further use.
    account = nil
    CharacterList.hide()
    EnterGame.signInAgain('The game server refused the login: ' .. message)
  end)
  connect(g_game, 'onConnectionError', function(message)
    if g_game.isOnline() then
      lostReason = message
    else
      CharacterList.show()
      CharacterList.setStatus('Could not connect to the game server: ' .. message ..
                              '. Choose your character to try again, or Back to sign in again.')
    end
  end)
end

init()
