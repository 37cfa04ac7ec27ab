-- Keyboard order of a form: Tab moves to the next widget of the list and Shift+Tab
-- to the previous one (hidden and disabled ones are passed over, the ends wrap);
-- Enter or Space on a focused button presses it. Keys reach the deepest widget of
-- the chain of focused widgets from the root, so a widget is focused together with
-- every parent up to the root.
FocusChain = {}

local KeyTab, KeyEnter, KeySpace = 2, 5, 32
local ShiftModifier = 4

function FocusChain.focus(widget)
  local chain = {}
  local w = widget
  while w and w:getParent() do
    table.insert(chain, 1, w)
    w = w:getParent()
  end
  for _, level in ipairs(chain) do level:focus() end
end

local function usable(widget)
  return widget:isEffectivelyVisible() and widget:isEnabled() and widget:isFocusable()
end

local function keyPress(widget, key, modifiers)
  local widgets, index = widget.focusChain, widget.focusIndex
  if not widgets then return false end
  if key == KeyTab then
    local step = bit.band(modifiers or 0, ShiftModifier) ~= 0 and -1 or 1
    local i = index
    for _ = 1, #widgets do
      i = (i - 1 + step) % #widgets + 1
      if usable(widgets[i]) then
        FocusChain.focus(widgets[i])
        break
      end
    end
    return true
  end
  -- A widget that is no text field (it has no cursor) takes Enter and Space as a click.
  if widget.setCursorPos == nil and (key == KeyEnter or key == KeySpace) and widget.onClick then
    widget:onClick(widget:getCenter())
    return true
  end
  return false
end

-- widgets: the fields and buttons in keyboard order. Installing again (a list that
-- changed) replaces the order; a widget's key handler is connected only once.
function FocusChain.install(widgets)
  for index, widget in ipairs(widgets) do
    widget.focusChain = widgets
    widget.focusIndex = index
    if not widget.focusChainConnected then
      widget.focusChainConnected = true
      connect(widget, 'onKeyPress', keyPress)
    end
  end
end
