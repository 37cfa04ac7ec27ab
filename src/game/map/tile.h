#pragma once
// One map square: the ordered stack of things on it (the index is the stack
// position), the creatures drawn on it while they walk across, the magic effects
// playing on it, and a flag word summarising what the stack holds. Held by the map
// through a shared pointer. Changed on the logic thread; the map view's pool tasks
// ask the covering questions, one task per tile, while the logic thread waits.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/color.h"
#include "core/point.h"
#include "game/map/framepositioninfo.h"
#include "game/things/attachableobject.h"
#include "game/things/position.h"

class Creature;
class Effect;
class Item;
class LightView;
class StaticText;
class Thing;
using ThingPtr = std::shared_ptr<Thing>;
using CreaturePtr = std::shared_ptr<Creature>;
using ItemPtr = std::shared_ptr<Item>;
using EffectPtr = std::shared_ptr<Effect>;

namespace TileFlag {
enum : uint32_t {
    FullGround = 0x1,
    NotWalkable = 0x2,
    NotPathable = 0x4,
    NotSingleDimension = 0x8,
    BlockProjectile = 0x10,
    HasDisplacement = 0x20,
    HasLight = 0x200,
    HeightAboveOne = 0x400,
    WidthAboveOne = 0x800,
    HeightAboveTwo = 0x1000,
    WidthAboveTwo = 0x2000,
    LargeItem = 0x4000,
    HookEast = 0x8000,
    HookSouth = 0x10000,
    HasCreature = 0x20000,
    HasOrdinaryItem = 0x40000,
    HasTopItem = 0x80000,
    HasBottomItem = 0x100000,
    HasOneTileGroundBorder = 0x200000,
    HasTopGroundBorder = 0x400000,
    HasElevation = 0x800000,
    HasIgnoreLook = 0x1000000,
    HasLyingCorpse = 0x2000000,
};
}

enum class TileSelectType : uint8_t { None = 0, Filtered = 1, NoFilter = 2 };

namespace DrawFlags {
enum : uint32_t {
    DrawThings = 1,
    DrawLights = 2,
    DrawHealthBars = 4,
    DrawNames = 8,
    DrawManaBar = 16,
    DrawHarmony = 32,
};
}

class Tile;
using TilePtr = std::shared_ptr<Tile>;

class Tile : public AttachableObject
{
public:
    explicit Tile(const Position& position);
    ~Tile() override;

    // Tiles alive in the process, wherever they are held (the map, scripts, widgets).
    static int64_t getLiveCount() { return s_liveCount.load(std::memory_order_relaxed); }

    LuaObjectPtr asLuaObject() override { return shared_from_this(); }
    bool isTile() const override { return true; }

    const Position& getPosition() const { return m_position; }

    // Inserts a thing (by priority, or at an explicit stack position), or registers
    // an effect. stackPos -1 (or 255) inserts by priority, -2 appends in its group.
    void addThing(const ThingPtr& thing, int stackPos);
    // Removes a thing or an effect; false when it is not on the tile.
    bool removeThing(ThingPtr thing);
    // Empties the stack and the redraw list; effects and walking creatures stay.
    void clean();

    ThingPtr getThing(int stackPos) const;
    const std::vector<ThingPtr>& getThings() const { return m_things; }
    int getThingCount() const { return static_cast<int>(m_things.size()); }
    int getThingStackPos(const ThingPtr& thing) const;
    std::vector<ItemPtr> getItems() const;
    ItemPtr getGround() const;
    std::vector<CreaturePtr> getCreatures() const;
    // Appends the stack's creatures from the highest to the lowest.
    void appendCreatures(std::vector<CreaturePtr>& out) const;
    const std::vector<CreaturePtr>& getWalkingCreatures() const { return m_walkingCreatures; }
    void addWalkingCreature(const CreaturePtr& creature);
    void removeWalkingCreature(const CreaturePtr& creature);
    const std::vector<EffectPtr>& getEffects() const;
    bool hasEffects() const { return m_effects && !m_effects->empty(); }
    void recomputeFlags();

    uint32_t getFlags() const { return m_flags; }
    bool hasFlag(uint32_t flag) const { return (m_flags & flag) != 0; }
    bool isPathable() const { return !hasFlag(TileFlag::NotPathable); }
    bool isFullGround() const { return hasFlag(TileFlag::FullGround); }
    bool isLookPossible() const { return !hasFlag(TileFlag::BlockProjectile); }
    bool isEmpty() const { return m_things.empty(); }
    bool hasCreatures() const { return hasFlag(TileFlag::HasCreature); }
    bool hasElevation(int elevation = 1) const { return m_elevatedCount >= elevation; }
    bool hasFloorChange() const;
    bool isFullyOpaque() const;
    uint16_t getGroundSpeed() const;
    uint8_t getDrawElevation() const { return m_drawElevation; }
    int getFirstCreature() const { return m_firstCreature; }
    int getLastCreature() const { return m_lastCreature; }

    // ---- Selection highlight ----
    void select(TileSelectType type = TileSelectType::Filtered);
    void unselect();
    bool isSelected() const { return m_selectType != TileSelectType::None; }
    bool updateSelectedThing(TileSelectType type);
    int getSelectedIndex() const { return m_selectedIndex; }

    // ---- Queries ----
    CreaturePtr getTopCreature(bool checkAround = false) const;
    ThingPtr getTopThing() const;
    ThingPtr getTopLookThing() const;
    ThingPtr getTopUseThing() const;
    ThingPtr getTopMoveThing() const;
    ThingPtr getTopMultiUseThing() const;
    bool isWalkable(bool ignoreCreatures = false) const;
    bool isClickable() const;
    bool canShoot(int distance) const;
    bool blocksLightFromBelow() const;
    bool blocksUpperFloorView(bool freeView) const;
    bool isCovered(int8_t firstFloor);
    bool isCompletelyCovered(uint8_t firstFloor, bool resetCache);
    uint8_t getMinimapColorByte() const;

    // Neighbours whose top layer this tile draws (the map view fills it).
    bool hasRedrawTiles() const { return m_redrawTiles && !m_redrawTiles->empty(); }
    void setDrawTopAndCreatures(bool draw) { m_drawTopAndCreatures = draw; }
    bool isDrawingTopAndCreatures() const { return m_drawTopAndCreatures; }

    // ---- drawing, texts, timer and fill ----
    // The map pass: the tile at its top-left point in the map frame buffer.
    void draw(const FramePositionInfo& info, const Point& dest, uint32_t flags);
    // The light pass: the lights of its things, creatures and effects.
    void drawLight(const FramePositionInfo& info, const Point& dest, LightView* lightView);
    // Whether the tile is drawn at all at the edge of the viewport; trims the flags.
    bool trimDrawFlags(uint32_t& flags, const Position& camera, const ViewportRange& viewport) const;
    // Makes the list of neighbours up and left whose creatures and top layer a
    // lying corpse on this tile would hide (they are drawn again after it).
    void collectRedrawTiles();
    const std::vector<TilePtr>* getRedrawTiles() const { return m_redrawTiles.get(); }
    const Point& getLastDrawDest() const { return m_lastDrawDest; }
    // A text and a countdown over the square, and a colour replacing its picture.
    void setText(const std::string& text, const Color& color);
    std::string getText() const;
    void setTimer(int32_t millis, const Color& color);
    int32_t getTimer() const;
    // The countdown as last drawn ("12.5"), or empty.
    std::string getTimerText() const;
    void setFill(const Color& color) { m_fillColor = color; }
    const Color& getFill() const { return m_fillColor; }
    // The text pass: the timer and the text at a point of the map frame buffer.
    void drawTexts(Point dest);
    // The game map view lists the tile as one with text (after a server beat).
    void scheduleTextRegistration(bool add);

private:
    static inline std::atomic<int64_t> s_liveCount{0};
    void drawThing(const ThingPtr& thing, const Point& dest, uint32_t flags, uint8_t& elevation, LightView* lightView);
    void drawCreatures(const FramePositionInfo& info, const Point& dest, uint32_t flags, bool force, uint8_t elevation,
                       LightView* lightView);
    void drawTop(const Point& dest, uint32_t flags, bool force);
    void drawWalkingCreature(const FramePositionInfo& info, const CreaturePtr& creature, const Point& dest,
                             uint32_t flags, LightView* lightView);
    // Map pass: drawThing of a thing whose type and kind the caller looked up.
    void drawThing(const ThingPtr& thing, const ThingType* type, bool creature, const Point& dest, uint32_t flags,
                   uint8_t& elevation, LightView* lightView);

    std::shared_ptr<StaticText> m_tileText;
    std::shared_ptr<StaticText> m_timerText;
    int64_t m_timerEnd = 0;
    Color m_fillColor{0u};
    Point m_lastDrawDest;

public:

private:
    void mergeThingFlags(const ThingPtr& thing);
    void refreshStackPositions();
    void markSelectedThing();
    void whiteOutSelected();
    void addEffect(const EffectPtr& effect);
    void addElevation(const Thing& thing);
    bool raiseTileEvent(const char* field, const ThingPtr& thing);

    Position m_position;
    std::vector<ThingPtr> m_things;
    std::vector<CreaturePtr> m_walkingCreatures;
    std::unique_ptr<std::vector<EffectPtr>> m_effects;
    std::unique_ptr<std::vector<TilePtr>> m_redrawTiles;
    uint32_t m_flags = 0;
    uint32_t m_coveredCache = 0;
    uint32_t m_completelyCoveredCache = 0;
    int16_t m_firstCreature = -1;
    int16_t m_lastCreature = -1;
    int8_t m_selectedIndex = -1;
    uint8_t m_elevatedCount = 0;
    uint8_t m_drawElevation = 0;
    TileSelectType m_selectType = TileSelectType::None;
    bool m_drawTopAndCreatures = true;
};
