-- Several modules listen to the same event fields (g_game.onGameStart, a widget's
-- onClick): connect chains handlers on one field instead of replacing each other's.
-- The field calls every handler in order; the result is true when any returned true.
-- A handler that fails is logged and does not keep the others from running.
local chains = setmetatable({}, { __mode = 'k' })

function connect(object, name, handler)
  local byName = chains[object]
  if not byName then
    byName = {}
    chains[object] = byName
  end
  local list = byName[name]
  if not list then
    list = {}
    byName[name] = list
    local previous = object[name]
    if type(previous) == 'function' then list[1] = previous end
    object[name] = function(...)
      local handled = false
      for _, h in ipairs({ unpack(list) }) do
        local ok, result = xpcall(h, debug.traceback, ...)
        if not ok then
          g_logger.error('Handler of ' .. name .. ' failed: ' .. tostring(result))
        elseif result then
          handled = true
        end
      end
      return handled
    end
  end
  list[#list + 1] = handler
end

function disconnect(object, name, handler)
  local list = chains[object] and chains[object][name]
  if not list then return end
  for i = #list, 1, -1 do
    if list[i] == handler then table.remove(list, i) end
  end
end
