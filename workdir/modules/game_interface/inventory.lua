-- The inventory: ten item slots. An item dragged from the map onto a slot is asked
-- of the server as a move into that slot; the slot shows what the server answers.
Inventory = {}

local SlotCount = 10
local SlotNames = { 'head', 'necklace', 'backpack', 'armour', 'right hand', 'left hand', 'legs', 'feet', 'ring',
                    'ammunition' }
local InventoryX = 65535
local slots = {}

function Inventory.getSlot(slot) return slots[slot] end

function Inventory.setSlot(slot, item)
  local widget = slots[slot]
  if not widget then return end
  if item then
    widget:setItem(item)
    g_logger.info(string.format('Inventory %s (slot %d): item %d x%d', SlotNames[slot], slot, item:getId(),
                                item:getCount()))
  else
    widget:clearItem()
  end
end

function Inventory.refresh(player)
  for slot = 1, SlotCount do Inventory.setSlot(slot, player:getInventoryItem(slot)) end
end

local function onDrop(widget, dragged, mousePos)
  local thing = dragged and dragged.draggedThing
  if not thing or not g_game.isOnline() then return false end
  g_game.move(thing, { x = InventoryX, y = widget.slot, z = 0 }, thing:getCount())
  return true
end

local function init()
  local screen = GameInterface.getScreen()
  if not screen then return end
  local panel = screen:recursiveGetChildById('inventory')
  for slot = 1, SlotCount do
    local widget = g_ui.createWidget('InventorySlot', panel)
    widget:setId('slot' .. slot)
    widget:setVirtual(true)
    widget.slot = slot
    widget.onDrop = onDrop
    slots[slot] = widget
  end

  -- Dragging starts on the map: the topmost item under the pointer that may move.
  local map = GameInterface.getMapPanel()
  map.onDragEnter = function(self, mousePos)
    local tile = self:getTile(mousePos)
    local thing = tile and tile:getTopMoveThing()
    if not thing or not thing:isItem() or thing:isGround() or thing:isNotMoveable() then return false end
    self.draggedThing = thing
    return true
  end
  map.onDragLeave = function(self)
    self.draggedThing = nil
    return true
  end

  connect(g_game, 'onGameStart', function()
    local player = g_game.getLocalPlayer()
    Inventory.refresh(player)
    connect(player, 'onInventoryChange', function(p, slot, item) Inventory.setSlot(slot, item) end)
  end)
  connect(g_game, 'onGameEnd', function()
    for slot = 1, SlotCount do slots[slot]:clearItem() end
  end)
end

init()
