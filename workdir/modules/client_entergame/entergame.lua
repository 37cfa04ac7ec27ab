-- The login screen. It signs in to the login web service at the address the user
-- typed (the address in server.qxml by default: this machine), over plain HTTP
-- only when that address is this machine, and over HTTPS otherwise. The password
-- is handed to the service once and then cleared: it is neither kept nor stored.
-- The game connection goes to the same host, with the session key the service
-- answered; a world's own address in the answer is not followed.
EnterGame = {}

local config = g_configs.load('/client_entergame/server.qxml')
local function setting(key, default)
  local value = config and config:getValue(key) or ''
  return value ~= '' and value or default
end

local window
local requestCounter = 0
local pending

local function field(id) return window:getChildById(id) end

local function isLoopback(host)
  return host == 'localhost' or host == '::1' or host:match('^127%.%d+%.%d+%.%d+$') ~= nil
end

local function validPort(text)
  local port = tonumber(text)
  if port and port == math.floor(port) and port >= 1 and port <= 65535 then return port end
  return nil
end

function EnterGame.setStatus(text)
  -- Server texts are shown as plain text, never interpreted as markup.
  if window then field('status'):setText(text or '') end
end

-- The typing goes to the e-mail field, or to the password when the e-mail is
-- already there.
function EnterGame.show()
  if not window then return end
  window:show()
  window:raise()
  local email = field('emailField')
  FocusChain.focus(email:getText() == '' and email or field('passwordField'))
end

function EnterGame.hide()
  if window then window:hide() end
end

function EnterGame.isVisible() return window ~= nil and window:isVisible() end

function EnterGame.login()
  local host = field('hostField'):getText()
  if host == '' then host = setting('host', '127.0.0.1') end
  local port = validPort(field('portField'):getText() ~= '' and field('portField'):getText() or setting('port', '7171'))
  local email = field('emailField'):getText()
  local password = field('passwordField'):getText()
  -- What was typed stays in place until it is sent.
  if not port then
    EnterGame.setStatus('The port must be a number from 1 to 65535.')
    FocusChain.focus(field('portField'))
    return
  end
  if email == '' or password == '' then
    EnterGame.setStatus('Enter the e-mail and the password of your account.')
    FocusChain.focus(field(email == '' and 'emailField' or 'passwordField'))
    return
  end
  field('passwordField'):setText('')
  -- Remember where and who, never the password.
  local settings = g_configs.getSettings()
  settings:setValue('login-host', host)
  settings:setValue('login-port', tostring(port))
  settings:setValue('login-email', email)
  g_configs.saveSettings()

  requestCounter = requestCounter + 1
  local request = LoginHttp.create()
  pending = { id = requestCounter, request = request, host = host, email = email }
  local plainHttp = isLoopback(host)
  EnterGame.setStatus(string.format('Signing in at %s:%d ...', host, port))
  g_logger.info(string.format('Signing in to the login service at %s:%d over %s', host, port,
                              plainHttp and 'HTTP' or 'HTTPS'))
  request:httpLogin(host, setting('path', '/login'), port, email, password, requestCounter, plainHttp, '')
end

-- Called by LoginHttp with the answer's session, worlds and characters as JSON.
function EnterGame.loginSuccess(requestId, sessionText, worldsText, charactersText)
  if not pending or requestId ~= pending.id then return end
  local login = pending
  pending = nil
  local session = json.decode(sessionText)
  local worlds = json.decode(worldsText)
  local characters = json.decode(charactersText)
  local sessionKey = type(session) == 'table' and session.sessionkey
  if type(sessionKey) ~= 'string' or type(worlds) ~= 'table' or type(characters) ~= 'table' then
    EnterGame.setStatus('The login service answered something this client does not understand.')
    return
  end
  local worldById = {}
  for _, world in ipairs(worlds) do
    if type(world) == 'table' and world.id ~= nil then worldById[world.id] = world end
  end
  local list = {}
  for _, character in ipairs(characters) do
    local world = type(character) == 'table' and worldById[character.worldid]
    local port = world and validPort(world.externalport)
    if world and port and type(character.name) == 'string' and type(world.name) == 'string' then
      if world.externaladdress and world.externaladdress ~= login.host then
        g_logger.info('The world ' .. world.name .. ' names another address; connecting to ' .. login.host)
      end
      list[#list + 1] = { name = character.name, worldName = world.name, host = login.host, port = port }
    end
  end
  g_logger.info(string.format('Signed in: %d character(s)', #list))
  EnterGame.setStatus('')
  EnterGame.hide()
  CharacterList.show(list, { account = login.email, sessionKey = sessionKey })
end

function EnterGame.loginFailed(requestId, message, code)
  if not pending or requestId ~= pending.id then return end
  pending = nil
  g_logger.info(string.format('Login refused (%d): %s', code, message))
  EnterGame.setStatus(message)
  FocusChain.focus(field('passwordField'))
end

-- Back to the login screen with a word on why: the game server refused the
-- session, so the account signs in again.
function EnterGame.signInAgain(reason)
  EnterGame.show()
  EnterGame.setStatus(reason .. '\nSign in to play again.')
  g_logger.info('Back to the login screen: ' .. reason)
end

local function init()
  g_ui.importStyle('/client_entergame/styles')
  window = g_ui.displayUI('/client_entergame/entergame')
  if not window then
    g_logger.error('The login screen could not be built')
    return
  end
  window:hide()
  field('passwordField'):setTextHidden(true)
  local settings = g_configs.getSettings()
  local function saved(key, default)
    local value = settings:getValue(key)
    return (value and value ~= '') and value or default
  end
  field('hostField'):setText(saved('login-host', setting('host', '127.0.0.1')))
  field('portField'):setText(saved('login-port', setting('port', '7171')))
  field('emailField'):setText(saved('login-email', ''))
  local buttons = field('buttons')
  buttons:getChildById('loginButton').onClick = function() EnterGame.login() return true end
  buttons:getChildById('backButton').onClick = function()
    EnterGame.hide()
    if EnterGame.onBack then EnterGame.onBack() end
    return true
  end
  -- Enter in any field signs in; Tab and Shift+Tab go round the fields and buttons.
  for _, id in ipairs({ 'hostField', 'portField', 'emailField', 'passwordField' }) do
    connect(field(id), 'onKeyPress', function(widget, key)
      if key == 5 then EnterGame.login() return true end -- Enter
      return false
    end)
  end
  FocusChain.install({ field('hostField'), field('portField'), field('emailField'), field('passwordField'),
                       buttons:getChildById('loginButton'), buttons:getChildById('backButton') })
end

init()
