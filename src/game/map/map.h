#pragma once
// The client's model of the game world the server has described (g_map): per floor
// 32 x 32 blocks of shared tiles and the missiles in flight, the creatures known by
// id, the speech bubbles, the central position and the range kept around it. Logic
// thread; the text list changes only in map-dispatcher tasks (which run right
// before the texts are drawn) and between frames.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "core/color.h"
#include "core/size.h"
#include "game/map/pathfindresult.h"
#include "game/map/tile.h"
#include "game/things/light.h"
#include "game/things/position.h"
#include "platform/inputevent.h"

class AnimatedText;
class AttachableObject;
class Creature;
class Item;
class Missile;
class StaticText;
class Thing;
class UIWidget;
class MapView;
using CreaturePtr = std::shared_ptr<Creature>;
using MissilePtr = std::shared_ptr<Missile>;
using StaticTextPtr = std::shared_ptr<StaticText>;
using ThingPtr = std::shared_ptr<Thing>;

// How far around the central position the map keeps things.
struct AwareRange
{
    uint8_t left = 0;
    uint8_t top = 0;
    uint8_t right = 0;
    uint8_t bottom = 0;

    constexpr bool operator==(const AwareRange&) const = default;
};

// 32 x 32 tile slots in one allocation.
class TileBlock
{
public:
    static constexpr int Size = 32;

    static uint32_t keyOf(const Position& p)
    {
        return static_cast<uint32_t>(p.y / Size) * 2048u + static_cast<uint32_t>(p.x / Size);
    }
    static size_t slotOf(const Position& p) { return static_cast<size_t>((p.y % Size) * Size + (p.x % Size)); }

    TilePtr& slot(const Position& p) { return m_tiles[slotOf(p)]; }
    void remove(const Position& p) { m_tiles[slotOf(p)].reset(); }
    std::array<TilePtr, Size * Size>& tiles() { return m_tiles; }
    const std::array<TilePtr, Size * Size>& tiles() const { return m_tiles; }

private:
    std::array<TilePtr, Size * Size> m_tiles;
};

class Map
{
public:
    // Block keys are row * 2048 + column: one multiply spreads them over the table.
    struct BlockKeyHash
    {
        size_t operator()(uint32_t key) const { return size_t{key} * 0x9E3779B97F4A7C15ull; }
    };
    struct Floor
    {
        std::vector<MissilePtr> missiles;
        absl::flat_hash_map<uint32_t, std::unique_ptr<TileBlock>, BlockKeyHash> blocks;
    };

    // What other subsystems learn of map changes: the minimap (a square changed)
    // and the sound manager (a square changed, ambient sounds to recount, map
    // sounds to drop). Each may be empty.
    struct Hooks
    {
        std::function<void(const Position&, const TilePtr&)> minimapTileChanged;
        std::function<void(const Position&)> soundTileChanged;
        std::function<void()> ambientRecount;
        std::function<void()> clearMapSounds;
    };

    // Start-up, after the game configuration: registers the map's input listener
    // with the window, sizes the floors of the map and the minimap to "max-z" + 1
    // and resets the aware range.
    void init();
    // Gives the map and the minimap "max-z" + 1 floors and resets the aware range.
    void setupFloors();
    // Shutdown: the session state, then the map sounds once more.
    void clean();
    // End of a game, in order: map sounds, the views follow no creature,
    // creatures, attached widgets, missiles and tiles, texts, then a script
    // garbage collection.
    void clearSessionState();
    Hooks& hooks() { return m_hooks; }

    // ---- Tiles ----
    // A reference to the stored tile, or to an empty pointer. One hash probe and an
    // array index, inline: the map view and path finding ask for every square.
    const TilePtr& getTile(const Position& pos)
    {
        TileBlock* block = findBlock(pos);
        return block ? block->slot(pos) : noTile();
    }
    TilePtr& getOrCreateTile(const Position& pos);
    // Always a new empty tile, replacing one that was there.
    TilePtr& createTile(const Position& pos);
    // Every tile of a floor, or of all floors for a negative one.
    std::vector<TilePtr> getTiles(int floor = -1);
    void cleanTile(const Position& pos);
    // Every view releases a highlight standing on the square and collects its
    // visible tiles again.
    void notifyTileUpdate(const Position& pos);
    size_t getBlockCount(int floor) const;

    // ---- Things ----
    void addThing(const ThingPtr& thing, const Position& pos, int16_t stackPos = -1);
    bool removeThing(const ThingPtr& thing);
    bool removeThingByPos(const Position& pos, int16_t stackPos);
    ThingPtr getThing(const Position& pos, int16_t stackPos);
    void colorizeThing(const ThingPtr& thing, const Color& color);
    void removeThingColor(const ThingPtr& thing);
    const std::vector<MissilePtr>& getFloorMissiles(uint8_t z) const;

    // ---- Creatures ----
    // Stores the creature under its id, replacing any entry.
    void addCreature(const CreaturePtr& creature);
    CreaturePtr getCreatureById(uint32_t id) const;
    void removeCreatureById(uint32_t id);
    size_t getKnownCreatureCount() const { return m_knownCreatures.size(); }

    // ---- Texts ----
    // Takes effect in the next map-dispatcher pass (while texts are drawn).
    void addStaticText(const StaticTextPtr& text, const Position& pos);
    // Erases that very text (map-dispatcher tasks only).
    void removeStaticText(const StaticTextPtr& text);
    const std::vector<StaticTextPtr>& getStaticTexts() const { return m_staticTexts; }
    void cleanTexts();

    // ---- Central position and aware range ----
    void setCentralPosition(const Position& pos);
    const Position& getCentralPosition() const { return m_centralPosition; }
    // Sets the aware range from the game configuration's viewport (w, h): left w,
    // top h, right w + 1, bottom h + 1; then drops what fell out of it.
    void resetAwareRange();
    void setAwareRange(const AwareRange& range);
    const AwareRange& getAwareRange() const { return m_awareRange; }
    bool isAwareOfFloor(uint8_t z) const;
    bool isWithinAwareRange(const Position& pos) const { return isWithinAwareRange(pos, m_awareRange); }
    bool isWithinAwareRange(const Position& pos, const AwareRange& range) const;
    void removeUnawareThings();

    // ---- Path finding ----
    // A best-first search on one floor between the eight neighbours of each square:
    // tiles within the aware range, the minimap beyond it. Flags are
    // Vel::PathFindFlags; the search stops once it holds more than maxComplexity
    // squares.
    std::tuple<std::vector<Vel::Direction>, Vel::PathFindResult> findPath(const Position& start, const Position& goal,
                                                                         int maxComplexity, int flags);

    // ---- Sight ----
    bool isLookPossible(const Position& pos);
    bool isSightClear(const Position& from, const Position& to);

    // ---- Plain values ----
    void setWidth(uint16_t width) { m_width = width; }
    void setHeight(uint16_t height) { m_height = height; }
    Size getSize() const { return {m_width, m_height}; }
    void setFloatingEffect(bool enable) { m_floatingEffect = enable; }
    bool isDrawingFloatingEffects() const { return m_floatingEffect; }
    const Light& getLight() const { return m_light; }
    void setLight(const Light& light) { m_light = light; }
    void beginGhostMode(float opacity);
    void endGhostMode();

    size_t getFloorCount() const { return m_floors.size(); }

    // The widgets attached to things and tiles, each to at most one object. The
    // table keeps the widget alive, not the object: objects take their widgets out
    // before they go away.
    // Adds the entry unless the widget has one already.
    void addAttachedWidget(const std::shared_ptr<UIWidget>& widget, AttachableObject* owner);
    // Forgets the widget and destroys it unless it already is; false when it had no entry.
    bool removeAttachedWidget(const std::shared_ptr<UIWidget>& widget);
    bool isWidgetAttached(const std::shared_ptr<UIWidget>& widget) const { return m_attachedWidgets.contains(widget); }
    // The object a widget is attached to, or null.
    AttachableObject* getAttachedWidgetOwner(const std::shared_ptr<UIWidget>& widget) const;
    size_t getAttachedWidgetCount() const { return m_attachedWidgets.size(); }

    // ---- map queries and searches ----
    // Creatures around a square without repeats, floors rising, then rows, then
    // columns, each tile from the top of its stack down. Multi-floor asks every
    // aware floor. Squares off the map hold nothing.
    std::vector<CreaturePtr> getSpectators(const Position& centerPos, bool multiFloor);
    std::vector<CreaturePtr> getSpectatorsInRange(const Position& centerPos, bool multiFloor, int xRange, int yRange);
    std::vector<CreaturePtr> getSpectatorsInRangeEx(const Position& centerPos, bool multiFloor, int minXRange,
                                                    int maxXRange, int minYRange, int maxYRange);
    // A grid of rows drawn in text ("1"/"+" in, "0"/"-" out, a compass letter only
    // for that direction) laid centred on the square; a malformed grid is logged
    // and finds nothing.
    std::vector<CreaturePtr> getSpectatorsByPattern(const Position& centerPos, const std::string& pattern,
                                                    Vel::Direction direction);
    // Where items of the id lie, the first of each square; every match counts
    // toward max.
    absl::flat_hash_map<Position, std::shared_ptr<Item>, Position::Hasher> findItemsById(uint16_t id, uint32_t max);
    // The tile's minimap colour, else the minimap's.
    int getMinimapColor(const Position& pos);

    // Every square reachable within maxSteps, keyed by its text form: (cost, steps,
    // direction entered by or -1, previous square or ""). A malformed number in the
    // "destination" or "maxDistanceFrom" options throws.
    using EveryPathResult = std::map<std::string, std::tuple<int, int, int, std::string>>;
    EveryPathResult findEveryPath(const Position& start, int maxSteps, const std::map<std::string, std::string>& options);

    // The local player's search: the floor is copied here, the search runs on the
    // thread pool over that copy and the minimap, and the callback runs once, on
    // the logic thread.
    void findPathAsync(const Position& start, const Position& goal,
                       std::function<void(const PathFindResultPtr&)> callback);
    // The copy of the start floor a search off the logic thread reads.
    PathSnapshotPtr takePathSnapshot(const Position& start, const Position& goal);
    // The search itself; reads only the snapshot, the configuration and the minimap.
    static PathFindResultPtr findPathInSnapshot(const Position& start, const Position& goal,
                                                const PathSnapshot& snapshot);

    // ---- creatures moving and animated texts ----
    // Creatures call this while their drawn position changes (steps, jumps,
    // appearing): the creature information and text pools repaint at once, and
    // every view computes its frame again (a followed walker's viewport too).
    void notifyCameraMove();
    // Takes effect in the next map-dispatcher pass: a number merges into a young
    // one of the same colour on the square, or the text is stacked above the
    // others there.
    void addAnimatedText(const std::shared_ptr<AnimatedText>& text, const Position& pos);
    // A new text of this value and colour (logic thread). Thirty texts a second
    // come and go: one taken off the map that nothing holds any more is made new
    // again, its laid-out glyphs and quad buffers keeping their room, so showing a
    // text allocates nothing once some have run their course.
    std::shared_ptr<AnimatedText> makeAnimatedText(const std::string& text, int colorIndex);
    // How many taken-off texts are kept for that at most.
    static constexpr size_t KeptAnimatedTexts = 64;
    // The hand-over's work, on the text pass's dispatcher: merged into a young text
    // there or stacked over it, then shown.
    void showAnimatedText(const std::shared_ptr<AnimatedText>& text, const Position& pos);
    // Erases the first entry that is that very text (map-dispatcher tasks only) and
    // keeps the text for makeAnimatedText.
    void removeAnimatedText(const std::shared_ptr<AnimatedText>& text);
    const std::vector<std::shared_ptr<AnimatedText>>& getAnimatedTexts() const { return m_animatedTexts; }
    // ---- map views ----
    // The views of the map widgets, which follow the Shift key through the map's
    // input listener (forwarded on g_dispatcher).
    void addView(const std::shared_ptr<MapView>& view);
    void removeView(const std::shared_ptr<MapView>& view);
    const std::vector<std::shared_ptr<MapView>>& getMapViews() const { return m_mapViews; }
    // Once per frame, for the view of the game's map widget: moves every attached
    // widget over its object.
    void updateAttachedWidgets(const std::shared_ptr<MapView>& view);

private:
    // Main thread: the window's input listener. Map views follow the Shift key
    // through it once they exist.
    void onInputEvent(const InputEvent& event);
    TileBlock* findBlock(const Position& pos)
    {
        // The floors are "max-z" + 1: the floor test is the position's own.
        if (pos.x < 0 || pos.y < 0 || pos.x >= 65535 || pos.y >= 65535 || pos.z >= m_floors.size())
            return nullptr;
        const auto& blocks = m_floors[pos.z].blocks;
        const auto it = blocks.find(TileBlock::keyOf(pos));
        return it == blocks.end() ? nullptr : it->second.get();
    }
    static const TilePtr& noTile();
    void forcePlayerPosition();
    void tileChanged(const Position& pos, const TilePtr& tile, bool item);

    std::vector<Floor> m_floors;
    std::vector<StaticTextPtr> m_staticTexts;
    absl::flat_hash_map<uint32_t, CreaturePtr> m_knownCreatures;
    absl::flat_hash_map<std::shared_ptr<UIWidget>, AttachableObject*> m_attachedWidgets;
    Hooks m_hooks;
    Light m_light;
    Position m_centralPosition;
    AwareRange m_awareRange;
    uint16_t m_width = 0;
    uint16_t m_height = 0;
    bool m_floatingEffect = true;
    // ---- animated texts ----
    std::vector<std::shared_ptr<AnimatedText>> m_animatedTexts;
    // Taken off on map-dispatcher tasks, made new on the logic thread.
    std::mutex m_keptTextsMutex;
    std::vector<std::shared_ptr<AnimatedText>> m_keptAnimatedTexts;
    // ---- map views ----
    std::vector<std::shared_ptr<MapView>> m_mapViews;
    bool m_shiftPressed = false;
};

extern Map g_map;
