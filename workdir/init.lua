-- Start script of the sample work directory: sets up the user's write directory,
-- counts launches in the settings, reads the sample notes and keeps a heartbeat
-- going until the window is closed (or the process gets SIGINT/SIGTERM). The start
-- window's "Play" opens the login screen of the sample modules (modules/), which
-- sign in to the stand-in server (build/bin/velmora_standin) and play.

g_logger.info(string.format('%s %s (%s, %s) starting', g_app.getName(), g_app.getVersion(),
                            g_app.getBuildType(), g_app.getBuildArch()))
g_window.setTitle(g_app.getName())

if not g_resources.setupUserWriteDir(g_app.getCompactName()) then
  g_logger.warning('No user write directory: settings will not be kept')
end
g_logger.info('Work directory: ' .. g_resources.getWorkDir() .. ', write directory: ' .. g_resources.getWriteDir())

local settings = g_configs.loadSettings('/settings.qxml') or g_configs.getSettings()
local launches = (tonumber(settings:getValue('launches')) or 0) + 1
settings:setValue('launches', tostring(launches))
g_configs.saveSettings()
g_logger.info('Launch number ' .. launches)

local sample = g_configs.load('/sample.qxml')
if sample then
  g_logger.info('Greeting from sample.qxml: ' .. sample:getValue('greeting'))
  g_logger.info('Colour ' .. sample:getValue('colour') .. ' reads back as ' .. colortostring(tocolor(sample:getValue('colour'))))
end

-- Script functions handed to the dispatcher must stay referenced: keep them here.
Sample = { beats = 0 }

-- A frame limit, so that a still screen costs little: vertical sync (no faster
-- than the screen, where the window offers it) and at most 30 frames a second in
-- the game (which is what holds where it does not); the menus (the start window,
-- the login and the character list) move little and keep to 20. The built-in
-- target rate (60) would govern over a maximum: it is dropped, so the maximum
-- holds on the start window as it does in the game.
Sample.menuFps = 20
Sample.gameFps = 30
g_window.setVerticalSync(true)
g_app.resetTargetFps()
g_app.setMaxFps(Sample.menuFps)
function Sample.heartbeat()
  Sample.beats = Sample.beats + 1
  g_logger.info(string.format('Heartbeat %d at %.1f s (processing fps %d)', Sample.beats, g_clock.seconds(),
                              g_app.getProcessingFps()))
end
Sample.heartbeatEvent = g_dispatcher.cycleEvent(Sample.heartbeat, 10000)

-- The start window: its particle effects and styles first, then the window built
-- from its interface file.
g_particles.importParticle('/particles/start')
if g_ui.importStyle('/ui/styles') then
  Sample.window = g_ui.displayUI('/ui/start')
end
if Sample.window then
  local status = Sample.window:getChildById('status')
  local buttons = Sample.window:getChildById('buttons')
  Sample.presses = 0
  local nameField = Sample.window:getChildById('nameField')
  buttons:getChildById('greetButton').onClick = function()
    Sample.presses = Sample.presses + 1
    local who = nameField and nameField:getText() or ''
    status:setText(string.format('%sPressed %d time%s', who ~= '' and ('Hello ' .. who .. '! ') or '',
                                 Sample.presses, Sample.presses == 1 and '' or 's'))
    g_logger.info('Start window button pressed ' .. Sample.presses .. ' time(s)')
    return true
  end
  buttons:getChildById('playButton').onClick = function()
    if EnterGame then
      Sample.window:hide()
      EnterGame.show()
    end
    return true
  end
  buttons:getChildById('quitButton').onClick = function()
    g_app.exit()
    return true
  end
  -- Typing goes to the name field from the start.
  Sample.window:focus()
  if nameField then nameField:focus() end
  g_logger.info('Start window shown')
end

-- The sample interface modules: login, character list and the game screen. Their
-- folders are searched from "/" so each finds its files as "/<module>/...".
g_resources.addSearchPath(g_resources.getWorkDir() .. 'modules')
g_modules.discoverModules()
g_modules.autoLoadModules(1000)
-- The game keeps the game's limit; the game sets a target rate of its own (60)
-- when it ends, and the menus' limit holds again from there.
if connect then
  connect(g_game, 'onGameStart', function() g_app.setMaxFps(Sample.gameFps) end)
  connect(g_game, 'onGameEnd', function()
    g_app.resetTargetFps()
    g_app.setMaxFps(Sample.menuFps)
  end)
end
if EnterGame then
  EnterGame.onBack = function()
    if Sample.window then Sample.window:show() end
  end
end

function g_app.onTerminate()
  settings:setValue('lastBeats', tostring(Sample.beats))
  g_configs.saveSettings()
  g_logger.info('Settings saved, bye')
end

g_logger.info('init.lua done; heartbeat every 10 s')
