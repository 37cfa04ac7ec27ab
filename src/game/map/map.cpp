/*
 * Keeps the tiles, missiles, creatures and texts of the game world and drops what falls out of
 * range as the central position moves. Things other than missiles sit on tiles, which are found by
 * floor, then block key, then slot; missiles sit in a list per floor, and creatures are also held
 * in a table by id. Moving the centre or setting the range sweeps creatures and tiles at once,
 * while changes to the speech bubbles are mostly queued on the map dispatcher. Item changes go out
 * through the hooks, and tile updates go to the map views. setupFloors must size the floors before
 * a tile can be stored.
 */
#include "game/map/map.h"

#include <algorithm>
#include <cmath>

#include "core/eventdispatcher.h"
#include "core/graphicalapplication.h"
#include "core/logger.h"
#include "game/map/mapview.h"
#include "game/map/minimap.h"
#include "game/session/game.h"
#include "game/session/gameconfig.h"
#include "game/things/animatedtext.h"
#include "game/things/creature.h"
#include "game/things/localplayer.h"
#include "game/things/item.h"
#include "game/things/missile.h"
#include "game/things/statictext.h"
#include "game/things/thingtype.h"
#include "graphics/rendercontext.h"
#include "platform/platformwindow.h"
#include "script/luainterface.h"
#include "ui/uiwidget.h"

Map g_map;

namespace {
// While the game reports this feature, removeUnawareThings stops before its tile sweep; creatures
// and speech bubbles out of range still go.
constexpr size_t KeepAllTilesFeature = 72;
constexpr size_t WideAwareRangeFeature = 125;
const TilePtr NoTile;
const std::vector<MissilePtr> NoMissiles;

// The product is an int, so 63 gives 252 and 64 gives 256, which is cut to 255; the cast alone
// would turn 256 into 0.
uint8_t timesFour(uint8_t value)
{
    // Saturates: a wide viewport keeps the widest range instead of wrapping to a
    // small one that would drop tiles inside the view.
    return static_cast<uint8_t>(std::min(255, value * 4));
}

// The empty-pointer reference handed out for a missing tile; callers copy it.
TilePtr& emptySlot()
{
    // Callers get a reference they can write to, so a tile stored here by one caller is wiped
    // before the next one sees the slot.
    static TilePtr slot;
    slot.reset();
    return slot;
}
} // namespace

void Map::init()
{
    g_window.addKeyListener([this](const InputEvent& event) { onInputEvent(event); });
    setupFloors();
}

void Map::setupFloors()
{
    // The highest floor is itself a valid index, so a maximum of 15 needs 16 entries.
    const size_t floors = static_cast<size_t>(g_gameConfig.getMapMaxZ()) + 1;
    m_floors.resize(floors);
    g_minimap.resizeFloors(floors);
    // A hook installed earlier stays, so another subsystem or a second call does not lose its own
    // handler.
    if (!m_hooks.minimapTileChanged)
        m_hooks.minimapTileChanged = [](const Position& pos, const TilePtr& tile) { g_minimap.updateTile(pos, tile); };
    resetAwareRange();
}

void Map::clean()
{
    clearSessionState();
    if (m_hooks.clearMapSounds)
        m_hooks.clearMapSounds();
}

void Map::clearSessionState()
{
    if (m_hooks.clearMapSounds)
        m_hooks.clearMapSounds();
    // The views let go of the session's creature (the old local player) first.
    for (const auto& view : m_mapViews)
        view->followCreature(nullptr);
    // The loop walks a copy, so creature code that changes the table of known creatures cannot
    // invalidate it, and each creature stays alive until its finishWalk returns.
    const auto creatures = m_knownCreatures;
    for (const auto& [id, creature] : creatures) {
        creature->setWidgetInformation(nullptr);
        removeThing(creature);
        // A step under way would put the creature on a square of the emptied map
        // in its next update, before its removal completes: it ends here.
        creature->finishWalk();
    }
    m_knownCreatures.clear();

    // Destroying a widget detaches it, which erases its entry: work on a copy.
    std::vector<std::shared_ptr<UIWidget>> widgets;
    widgets.reserve(m_attachedWidgets.size());
    for (const auto& [widget, owner] : m_attachedWidgets)
        widgets.push_back(widget);
    // Destroying one widget may already have destroyed another further down the list, so each is
    // asked just before its turn.
    for (const auto& widget : widgets)
        if (!widget->isDestroyed())
            widget->destroy();
    m_attachedWidgets.clear();

    // The blocks go only after the creatures, because removeThing finds a creature through its
    // tile and would fail on an emptied map.
    for (auto& floor : m_floors) {
        floor.missiles.clear();
        floor.blocks.clear();
    }
    cleanTexts();
    if (g_lua.getLuaState())
        g_lua.collectFully();
}

// ---- Tiles ----

const TilePtr& Map::noTile()
{
    return NoTile;
}

TilePtr& Map::getOrCreateTile(const Position& pos)
{
    if (!pos.isValid() || pos.z >= m_floors.size())
        return emptySlot();
    // The key is block row * 2048 + block column: (100, 200) lies in row 6, column 3, so the key
    // is 12291 and the slot is 8 * 32 + 4 = 260. The last column is 65535 / 32 = 2047, so rows
    // never overlap. The table owns blocks by pointer, so a returned slot reference survives a
    // rehash, but not the removal of its block.
    auto& block = m_floors[pos.z].blocks[TileBlock::keyOf(pos)];
    if (!block)
        block = std::make_unique<TileBlock>();
    TilePtr& slot = block->slot(pos);
    if (!slot)
        slot = std::make_shared<Tile>(pos);
    return slot;
}

TilePtr& Map::createTile(const Position& pos)
{
    if (!pos.isValid() || pos.z >= m_floors.size())
        return emptySlot();
    auto& block = m_floors[pos.z].blocks[TileBlock::keyOf(pos)];
    if (!block)
        block = std::make_unique<TileBlock>();
    TilePtr& slot = block->slot(pos);
    // The old tile is only let go, without a call to clean(); whoever still holds it keeps a tile
    // that the map no longer knows.
    slot = std::make_shared<Tile>(pos);
    return slot;
}

std::vector<TilePtr> Map::getTiles(int floor)
{
    // The result holds its own references, so a caller may change the map while walking it. Floors
    // come in rising order, but blocks within a floor come in hash table order, which must not be
    // relied on.
    std::vector<TilePtr> tiles;
    const int maxZ = g_gameConfig.getMapMaxZ();
    if (floor > maxZ)
        return tiles;
    const int first = floor < 0 ? 0 : floor;
    const int last = floor < 0 ? maxZ : floor;
    for (int z = first; z <= last && z < static_cast<int>(m_floors.size()); ++z)
        for (const auto& [key, block] : m_floors[static_cast<size_t>(z)].blocks)
            for (const TilePtr& tile : block->tiles())
                if (tile)
                    tiles.push_back(tile);
    return tiles;
}

size_t Map::getBlockCount(int floor) const
{
    return floor >= 0 && static_cast<size_t>(floor) < m_floors.size() ? m_floors[static_cast<size_t>(floor)].blocks.size()
                                                                       : 0;
}

// Only item changes matter to the minimap and the ambient sounds, so creatures and effects coming
// and going cost nothing here.
void Map::tileChanged(const Position& pos, const TilePtr& tile, bool item)
{
    if (!item)
        return;
    if (m_hooks.minimapTileChanged)
        m_hooks.minimapTileChanged(pos, tile);
    if (m_hooks.soundTileChanged)
        m_hooks.soundTileChanged(pos);
}

void Map::notifyTileUpdate(const Position& pos)
{
    for (const auto& view : m_mapViews)
        view->onTileUpdate(pos);
}

void Map::cleanTile(const Position& pos)
{
    if (!pos.isValid() || pos.z >= m_floors.size())
        return;
    if (TileBlock* block = findBlock(pos)) {
        // This copy keeps the tile alive through clean() and after its slot is emptied.
        if (TilePtr tile = block->slot(pos)) {
            tile->clean();
            // A tile still needed by a walking creature, an effect or an attached effect stays in
            // its slot even when it is otherwise empty. When the last tile of a block goes, the
            // block itself remains until removeUnawareThings finds it without tiles.
            if (tile->isEmpty() && tile->getWalkingCreatures().empty() && !tile->hasEffects() &&
                tile->getAttachedEffects().empty())
                block->remove(pos);
            notifyTileUpdate(pos);
        } else if (m_hooks.minimapTileChanged) {
            m_hooks.minimapTileChanged(pos, nullptr);
        }
    }
    // Texts and sounds of the square go whether the map held it or not.
    g_mapDispatcher.addEvent([this, pos] {
        std::erase_if(m_staticTexts, [&](const StaticTextPtr& text) {
            return text->getPosition() == pos && text->getMessageMode() == 0;
        });
    });
    if (m_hooks.soundTileChanged)
        m_hooks.soundTileChanged(pos);
}

// ---- Things ----

void Map::addThing(const ThingPtr& thing, const Position& pos, int16_t stackPos)
{
    if (!thing || (thing->isItem() && thing->getId() == 0))
        return;
    // Missiles never enter a tile: they are listed per floor, so no tile is created for them and
    // stackPos is ignored.
    if (thing->isMissile()) {
        if (pos.z >= m_floors.size())
            return;
        m_floors[pos.z].missiles.push_back(std::static_pointer_cast<Missile>(thing));
        thing->setPosition(pos, 0);
        thing->onAppear();
        return;
    }
    // A copy rather than a reference, as adding the thing may call back into the map and change
    // the slot or the table. It is empty for a position off the map.
    const TilePtr tile = getOrCreateTile(pos);
    if (!tile)
        return;
    if (!m_floatingEffect && thing->isEffect() && !tile->getGround())
        return;
    tile->addThing(thing, stackPos);
    tileChanged(pos, tile, thing->isItem());
}

// Takes the thing off its floor list or tile only; the table of known creatures is not touched
// here, so a creature can still be found by id afterwards. False means the thing was null or was
// not stored where its own position says.
bool Map::removeThing(const ThingPtr& thing)
{
    if (!thing)
        return false;
    // The square the thing is stored on: a pre-walking local player answers
    // getPosition with its predicted square.
    const Position pos = thing->Thing::getPosition();
    if (thing->isMissile()) {
        if (pos.z >= m_floors.size())
            return false;
        auto& missiles = m_floors[pos.z].missiles;
        const auto it = std::find(missiles.begin(), missiles.end(), thing);
        if (it == missiles.end())
            return false;
        missiles.erase(it);
        return true;
    }
    const TilePtr tile = getTile(pos);
    if (!tile || !tile->removeThing(thing))
        return false;
    // What the thing hid below it may show now.
    if (const ThingType* type = thing->getThingType(); type && (type->isFullGround() || type->getOpaque() == 1))
        for (const auto& view : m_mapViews)
            view->resetCoveredCache();
    tileChanged(pos, tile, thing->isItem());
    return true;
}

bool Map::removeThingByPos(const Position& pos, int16_t stackPos)
{
    const TilePtr& tile = getTile(pos);
    // removeThing answers false for null, so a stack position that holds nothing needs no test of
    // its own.
    return tile && removeThing(tile->getThing(stackPos));
}

ThingPtr Map::getThing(const Position& pos, int16_t stackPos)
{
    const TilePtr& tile = getTile(pos);
    return tile ? tile->getThing(stackPos) : nullptr;
}

namespace {
// Picks the item to be coloured: the thing itself when it is an item, or, for a creature, the top
// thing of its square when that is an item. Anything else gives null and the colour calls do
// nothing.
std::shared_ptr<Item> colourTarget(const ThingPtr& thing)
{
    if (!thing)
        return nullptr;
    if (thing->isItem())
        return std::static_pointer_cast<Item>(thing);
    if (!thing->isCreature())
        return nullptr;
    const TilePtr& tile = g_map.getTile(thing->getPosition());
    if (!tile)
        return nullptr;
    const ThingPtr top = tile->getTopThing();
    return top && top->isItem() ? std::static_pointer_cast<Item>(top) : nullptr;
}
} // namespace

void Map::colorizeThing(const ThingPtr& thing, const Color& color)
{
    if (const auto item = colourTarget(thing))
        item->setColor(color);
}

void Map::removeThingColor(const ThingPtr& thing)
{
    if (const auto item = colourTarget(thing))
        item->setColor(Color(0.0f, 0.0f, 0.0f, 0.0f));
}

const std::vector<MissilePtr>& Map::getFloorMissiles(uint8_t z) const
{
    // A floor out of range gets a shared empty list, so callers can loop over the result without a
    // test. The reference follows the live list: adding or removing missiles during such a loop
    // would invalidate it.
    return z < m_floors.size() ? m_floors[z].missiles : NoMissiles;
}

// ---- Creatures ----

void Map::addCreature(const CreaturePtr& creature)
{
    if (creature)
        m_knownCreatures[creature->getId()] = creature;
}

CreaturePtr Map::getCreatureById(uint32_t id) const
{
    const auto it = m_knownCreatures.find(id);
    return it == m_knownCreatures.end() ? nullptr : it->second;
}

void Map::removeCreatureById(uint32_t id)
{
    if (id != 0)
        m_knownCreatures.erase(id);
}

// ---- Texts ----

void Map::addStaticText(const StaticTextPtr& text, const Position& pos)
{
    // Tested when the text is added: while texts are not drawn, it is dropped, not kept for later.
    if (!text || !g_app.isDrawingTexts())
        return;
    g_mapDispatcher.addEvent([this, text, pos] {
        const std::string message = text->getNewestMessage();
        // The first text on the square that accepts the message takes it, and the new text object
        // is then dropped. When each one refuses, or none stands there, the new text gets its own
        // entry.
        for (const StaticTextPtr& listed : m_staticTexts)
            if (listed->getPosition() == pos && listed->addMessage(text->getName(), text->getMessageMode(), message))
                return;
        text->setPosition(pos);
        m_staticTexts.push_back(text);
    });
}

void Map::removeStaticText(const StaticTextPtr& text)
{
    const auto it = std::find(m_staticTexts.begin(), m_staticTexts.end(), text);
    if (it != m_staticTexts.end())
        m_staticTexts.erase(it);
}

void Map::cleanTexts()
{
    m_staticTexts.clear();
    m_animatedTexts.clear();
    // The kept texts are swapped out under the lock and destroyed when the function returns, so no
    // text is destroyed while the mutex is held.
    std::vector<std::shared_ptr<AnimatedText>> kept;
    {
        const std::lock_guard lock(m_keptTextsMutex);
        kept.swap(m_keptAnimatedTexts);
    }
}

// ---- Central position and aware range ----

void Map::setCentralPosition(const Position& pos)
{
    if (pos == m_centralPosition)
        return;
    const Position old = m_centralPosition;
    m_centralPosition = pos;
    // The sweep measures from m_centralPosition, so the new value has to be stored first.
    removeUnawareThings();
    const double dx = pos.x - old.x;
    const double dy = pos.y - old.y;
    // A single step does not trigger this recount: a diagonal one is about 1.41 long, under the
    // 1.5 limit, while a jump of two squares is over it. The first valid position and a floor
    // change always count.
    if ((!old.isValid() || old.z != pos.z || std::sqrt(dx * dx + dy * dy) > 1.5) && m_hooks.ambientRecount)
        m_hooks.ambientRecount();
    // Queued, so that code still running can place the player itself first; the check then uses
    // whatever central position holds at that time.
    g_dispatcher.addEvent([this] { forcePlayerPosition(); });
    for (const auto& view : m_mapViews)
        view->requestVisibleTilesUpdate();
}

void Map::forcePlayerPosition()
{
    const CreaturePtr player = g_game.getLocalPlayer();
    if (!player || player->getPosition() == m_centralPosition)
        return;
    // A player still found on the tile of its stored square is left alone, even if its predicted
    // position differs from the centre. Only one that has lost its tile is forced.
    if (const TilePtr& tile = getTile(player->Thing::getPosition()); tile && tile->getThingStackPos(player) != -1)
        return;
    if (!player->isRemoved())
        player->onDisappear();
    player->setPosition(m_centralPosition);
    player->onAppear();
    g_logger.debug("Forced player position update");
}

void Map::resetAwareRange()
{
    // One more square to the right and below makes the range even: a viewport of 8 by 6 keeps 8 +
    // 1 + 9 = 18 columns and 6 + 1 + 7 = 14 rows.
    const Size& viewport = g_gameConfig.getMapViewport();
    AwareRange range;
    range.left = static_cast<uint8_t>(viewport.width());
    range.top = static_cast<uint8_t>(viewport.height());
    range.right = static_cast<uint8_t>(viewport.width() + 1);
    range.bottom = static_cast<uint8_t>(viewport.height() + 1);
    setAwareRange(range);
}

void Map::setAwareRange(const AwareRange& range)
{
    // The sweep runs at once, so narrowing the range drops tiles that widening it again does not
    // bring back.
    m_awareRange = range;
    removeUnawareThings();
}

bool Map::isAwareOfFloor(uint8_t z) const
{
    // At or above the sea floor all floors from 0 down to it count; below it, only those within r
    // of the centre. With a sea floor of 7, r of 2 and a maximum of 15, centre 8 gives floors 6 to
    // 10 and centre 15 gives 13 to 15.
    const uint8_t c = m_centralPosition.z;
    const uint8_t sea = g_gameConfig.getMapSeaFloor();
    const uint8_t r = g_gameConfig.getMapAwareUndergroundFloorRange();
    const uint8_t maxZ = g_gameConfig.getMapMaxZ();
    if (c <= sea)
        return z <= sea;
    const auto low = static_cast<uint8_t>(c - r);
    const auto high = std::min(static_cast<uint8_t>(c + r), maxZ);
    return z >= low && z <= high;
}

bool Map::isWithinAwareRange(const Position& pos, const AwareRange& range) const
{
    const Position& c = m_centralPosition;
    // The floor test applies only to the map's own range; a range that differs from it, such as
    // the widened one in removeUnawareThings, is judged by columns and rows alone.
    if (range == m_awareRange && !isAwareOfFloor(pos.z))
        return false;
    const int maxZ = g_gameConfig.getMapMaxZ();
    int x = pos.x;
    int y = pos.y;
    int z = pos.z;
    // The square is shifted onto the central floor before it is compared, one column and one row
    // per floor, matching how floors are drawn over each other. With the centre on floor 7, (95,
    // 95, 9) becomes (97, 97, 7), and below, (105, 105, 5) becomes (103, 103, 7). A shift that
    // leaves the map counts as out of range.
    while (z > c.z) {
        if (x + 1 > 65535 || y + 1 > 65535 || z - 1 < 0)
            return false;
        ++x;
        ++y;
        --z;
    }
    while (z < c.z) {
        if (x - 1 < 0 || y - 1 < 0 || z + 1 > maxZ)
            return false;
        --x;
        --y;
        ++z;
    }
    return c.x - range.left <= x && x <= c.x + range.right && c.y - range.top <= y && y <= c.y + range.bottom;
}

void Map::removeUnawareThings()
{
    // Collected first and removed afterwards, because a removal may call back and change the table
    // being walked. The creatures keep their entries by id.
    std::vector<CreaturePtr> gone;
    for (const auto& [id, creature] : m_knownCreatures)
        if (!isWithinAwareRange(creature->getPosition()))
            gone.push_back(creature);
    for (const CreaturePtr& creature : gone)
        removeThing(creature);

    // The range is tested when the task runs, against the central position of that moment. Texts
    // of other message modes stay wherever they are.
    g_mapDispatcher.addEvent([this] {
        std::erase_if(m_staticTexts, [&](const StaticTextPtr& text) {
            return text->getMessageMode() == 0 && !isWithinAwareRange(text->getPosition());
        });
    });

    if (g_game.getFeature(KeepAllTilesFeature))
        return;
    // A local copy is widened, so m_awareRange keeps its value: tiles may be kept four times as
    // far out as the creatures judged above.
    AwareRange range = m_awareRange;
    if (g_game.getFeature(WideAwareRangeFeature))
        range = {timesFour(range.left), timesFour(range.top), timesFour(range.right), timesFour(range.bottom)};

    bool dropped = false;
    for (auto& floor : m_floors) {
        for (auto it = floor.blocks.begin(); it != floor.blocks.end();) {
            bool keep = false;
            for (TilePtr& tile : it->second->tiles()) {
                if (!tile)
                    continue;
                if (isWithinAwareRange(tile->getPosition(), range)) {
                    keep = true;
                    continue;
                }
                // The position is copied because the tile is gone when the views are told. The
                // slot is emptied before the call, so views that look again find nothing there.
                // They must not create tiles during it: an insertion could rehash the table this
                // loop is walking.
                const Position dropPos = tile->getPosition();
                if (!tile->isEmpty())
                    tile->clean();
                tile.reset();
                notifyTileUpdate(dropPos);
                dropped = true;
            }
            // A block stays if at least one tile is in range; one that was already empty goes too.
            // The iterator moves on before the erase, which invalidates only the erased entry.
            if (keep)
                ++it;
            else
                floor.blocks.erase(it++);
        }
    }
    // One recount for the whole sweep, however many tiles were dropped.
    if (dropped && m_hooks.ambientRecount)
        m_hooks.ambientRecount();
}

// ---- Ghost mode ----

void Map::beginGhostMode(float opacity)
{
    if (g_renderContext)
        g_renderContext->setOpacity(opacity);
}

void Map::endGhostMode()
{
    // Returns to full opacity, not to the value before beginGhostMode, so the pairs cannot be
    // nested.
    if (g_renderContext)
        g_renderContext->setOpacity(1.0f);
}

void Map::addAttachedWidget(const std::shared_ptr<UIWidget>& widget, AttachableObject* owner)
{
    m_attachedWidgets.try_emplace(widget, owner);
}

bool Map::removeAttachedWidget(const std::shared_ptr<UIWidget>& widget)
{
    const auto it = m_attachedWidgets.find(widget);
    if (it == m_attachedWidgets.end())
        return false;
    // Erased first: destroying the widget may call back into the table.
    const std::shared_ptr<UIWidget> removed = it->first;
    m_attachedWidgets.erase(it);
    // The local copy keeps the widget alive here, even if the table held the last reference or the
    // argument referred to the erased key itself.
    if (!removed->isDestroyed())
        removed->destroy();
    return true;
}

AttachableObject* Map::getAttachedWidgetOwner(const std::shared_ptr<UIWidget>& widget) const
{
    const auto it = m_attachedWidgets.find(widget);
    // Null also results from an entry stored with a null owner; isWidgetAttached tells the two
    // cases apart.
    return it == m_attachedWidgets.end() ? nullptr : it->second;
}
