#pragma once
// What one map widget shows of the map: the camera (a fixed position or a followed
// creature), the visible area in tiles and the tile size in pixels, which floors
// are visible and how they fade, and a per-floor cache of the tiles to draw,
// rebuilt only after something moved. Also turns mouse points into map positions,
// picks the cursor over the map, keeps its light view's global light, switches the
// map shader with a cross-fade and records the map, light and text passes.
//
// Logic thread, apart from: the frame-buffer resize, antialiasing and shader
// switch (tasks on g_mainDispatcher), the light and text passes (pool tasks that
// only read the cache while the logic thread records the map pass), and the map
// pool's draw hooks (main thread).
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/point.h"
#include "core/rect.h"
#include "core/size.h"
#include "game/map/framepositioninfo.h"
#include "game/map/map.h"
#include "game/map/tile.h"
#include "game/things/position.h"
#include "graphics/drawpooltype.h"
#include "script/luaobject.h"

class Creature;
class LightView;
class PainterShaderProgram;
class Texture;
class DrawPool;
class Mouse;
class PlatformWindow;
using CreaturePtr = std::shared_ptr<Creature>;
using LightViewPtr = std::shared_ptr<LightView>;
using PainterShaderProgramPtr = std::shared_ptr<PainterShaderProgram>;

namespace Vel {
enum FloorViewMode : int32_t {
    NormalFloors = 0,
    FadeFloors = 1,
    LockedFloors = 2,
    AlwaysFloors = 3,
    AlwaysWithTransparencyFloors = 4,
};

enum AntialiasingMode : uint8_t {
    AntialiasingDisabled = 0,
    AntialiasingEnabled = 1,
    AntialiasingSmoothRetro = 2,
};
} // namespace Vel

class MapView;
using MapViewPtr = std::shared_ptr<MapView>;

class MapView : public LuaObject
{
public:
    using FramePositionInfo = ::FramePositionInfo;

    struct FloorCache
    {
        std::vector<TilePtr> lightTiles;
        std::vector<TilePtr> shownTiles;
        int64_t fadeStart = 0;
        bool fadeFlag = false;
    };

    // Larger visible dimensions than this rebuild in parallel and batch across the frame.
    static constexpr int ParallelRebuildDimension = 115;

    MapView();
    ~MapView() override;

    // ---- Geometry and camera ----
    void setVisibleDimension(const Size& dimension);
    void updateGeometry(const Size& dimension);
    const Size& getVisibleDimension() const { return m_visibleDimension; }
    const Size& getDrawDimension() const { return m_drawDimension; }
    const Rect& getRectDimension() const { return m_rectDimension; }
    const Point& getVirtualCenterOffset() const { return m_virtualCenterOffset; }
    uint16_t getTileSize() const { return m_tileSize; }
    float getScaleFactor() const { return m_frame.scaleFactor; }

    void followCreature(const CreaturePtr& creature);
    const CreaturePtr& getFollowingCreature() const { return m_followingCreature; }
    bool isFollowingCreature() const { return m_followingCreature && m_follow; }
    void setCameraPosition(const Position& pos);
    Position getCameraPosition() const;
    // Moves a free camera by pixels; whole tiles move the custom camera.
    void move(int32_t x, int32_t y);
    const Point& getMoveOffset() const { return m_moveOffset; }

    // ---- Floors and cache ----
    uint8_t calcFirstVisibleFloor(bool checkLimits) const;
    uint8_t calcLastVisibleFloor() const;
    float getFloorFadeFactor(uint8_t z) const;
    uint8_t getCachedFirstVisibleFloor() const { return m_cachedFirstVisibleFloor; }
    uint8_t getCachedLastVisibleFloor() const { return m_cachedLastVisibleFloor; }
    uint8_t getFloorMin() const { return m_floorMin; }
    uint8_t getFloorMax() const { return m_floorMax; }
    const std::vector<FloorCache>& getFloors() const { return m_floors; }
    void updateVisibleTiles();
    // Per-frame preparation with the widget's map area in window pixels.
    void preLoad(const Rect& mapArea);
    void requestVisibleTilesUpdate() { m_updateVisibleTiles = true; }
    bool mustUpdateVisibleTiles() const { return m_updateVisibleTiles; }
    void resetCoveredCache() { m_resetCoveredCache = true; }
    bool mustResetCoveredCache() const { return m_resetCoveredCache; }
    bool mustRefresh() const { return m_refreshVisibleTiles; }
    // The map changed the square: a highlight standing there is released and the
    // visible tiles are collected again before the next frame.
    void onTileUpdate(const Position& pos);
    // The camera or what it shows moved: the frame rectangles are computed again,
    // and a followed creature's viewport is the one of its walking direction.
    void onCameraMove();
    // Without a pool (tests) or at will: the rebuild's split, normally set by the geometry.
    void setParallelUpdate(bool parallel) { m_multithreading = parallel; }
    bool isParallelUpdate() const { return m_multithreading; }
    int getFadingState() const { return m_fadingState; }

    void lockFirstVisibleFloor(uint8_t z);
    void unlockFirstVisibleFloor();
    uint8_t getLockedFirstVisibleFloor() const { return m_lockedFirstVisibleFloor; }
    void setFloorViewMode(Vel::FloorViewMode mode);
    Vel::FloorViewMode getFloorViewMode() const { return m_floorViewMode; }
    void setFloorFading(uint16_t millis) { m_floorFading = millis; }
    uint16_t getFloorFading() const { return m_floorFading; }
    void setLimitVisibleDimension(bool limit) { m_limitVisibleDimension = limit; }
    bool isLimitedVisibleDimension() const { return m_limitVisibleDimension; }
    void setDrawViewportEdge(bool draw);
    bool isDrawingViewportEdge() const { return m_drawViewportEdge; }
    bool isDrawingAllTiles() const { return m_drawAllTiles; }

    // ---- Flags of the passes ----
    void setDrawNames(bool v) { m_drawNames = v; }
    bool isDrawingNames() const { return m_drawNames; }
    void setDrawHealthBars(bool v) { m_drawHealthBars = v; }
    bool isDrawingHealthBars() const { return m_drawHealthBars; }
    void setDrawManaBar(bool v) { m_drawManaBar = v; }
    bool isDrawingManaBar() const { return m_drawManaBar; }
    void setDrawHarmony(bool v) { m_drawHarmony = v; }
    bool isDrawingHarmony() const { return m_drawHarmony; }
    void setDrawHighlightTarget(bool v) { m_drawHighlightTarget = v; }
    bool isDrawingHighlightTarget() const { return m_drawHighlightTarget; }
    void setCursorAnimations(bool v) { m_cursorAnimations = v; }
    bool isCursorAnimations() const { return m_cursorAnimations; }
    void setShadowFloorIntensity(float intensity);
    float getShadowFloorIntensity() const { return m_shadowFloorIntensity; }
    void setCrosshairTexture(const std::string& path);
    const std::shared_ptr<Texture>& getCrosshairTexture() const { return m_crosshairTexture; }
    uint32_t getDrawFlags() const;

    // ---- Light, shader, antialiasing ----
    void updateLight();
    void setDrawLights(bool enable);
    bool isDrawingLights() const;
    bool isDrawLightsSet() const { return m_drawLights; }
    void setMinimumAmbientLight(float intensity);
    float getMinimumAmbientLight() const { return m_minimumAmbientLight; }
    const LightViewPtr& getLightView() const { return m_lightView; }
    void setShader(const std::string& name, float fadeIn, float fadeOut);
    PainterShaderProgramPtr getShader() const;
    PainterShaderProgramPtr getNextShader() const;
    bool isSwitchingShader() const { return !m_shaderSwitchDone; }
    void setAntiAliasingMode(Vel::AntialiasingMode mode);
    Vel::AntialiasingMode getAntiAliasingMode() const { return m_antiAliasingMode; }

    // ---- Picking and cursor ----
    bool isInAwareRange(const Position& pos) const;
    // A point in widget units (window pixels before the display density).
    Position getPosition(const Point& point) const;
    // A point relative to the map area of the given size.
    Position getPosition(const Point& point, const Size& mapSize) const;
    Rect calcFramebufferSource(const Size& destSize) const;
    TilePtr getTopTile(Position pos) const;
    void onMouseMove(const Position& mousePos);
    void updateHighlightTile(const Position& mousePos);
    void destroyHighlightTile();
    const TilePtr& getHighlightedTile() const { return m_highlightedTile; }
    const Position& getMousePosition() const { return m_mousePosition; }
    void setMousePosition(const Position& pos) { m_mousePosition = pos; }
    // The map's Shift listener, through g_dispatcher.
    void onShiftChange(bool pressed);
    bool isShiftPressed() const { return m_shiftPressed; }
    // Where cursor names are looked up and cursors shown: g_mouse and g_window unless
    // replaced (null puts them back).
    static void setCursorTargets(Mouse* mouse, PlatformWindow* window);

    // ---- Tiles with text ----
    void addTileWithText(const TilePtr& tile);
    void removeTileWithText(const TilePtr& tile);
    void clearTilesWithText() { m_tilesWithText.clear(); }
    const std::vector<TilePtr>& getTilesWithText() const { return m_tilesWithText; }

    // ---- Drawing passes (the current draw pool is the pass's own) ----
    void drawFloor();
    void drawLights();
    void drawTexts(const Rect& mapArea);
    void registerEvents();
    struct BeforeDrawHook;
    // The map widget's draw of one pool: opens the pool's frame and records the
    // pass (map 0, light 2, texts 3; creature information 1 is drawn with 3).
    void draw(DrawPoolType type, const Rect& mapArea);

    // Screen point of a map position in the map frame buffer.
    Point transformPositionTo2D(const Position& pos) const { return transformPositionTo2D(pos, m_frame.camera); }
    Point transformPositionTo2D(const Position& pos, const Position& camera) const;
    const FramePositionInfo& getFrameInfo() const { return m_frame; }
    const ViewportRange& getViewport() const { return m_viewport; }

private:
    // The values of one drawing pass, for its callbacks.
    // The part of the map's picture drawn in a frame (none: all of it).
    Rect shownPictureRect() const;
    struct Pass
    {
        MapView* view;
        Rect area;
        Rect src;
        Color clear;
    };
    struct Task
    {
        std::vector<FloorCache> floors;
        uint8_t floorMin = 255;
        uint8_t floorMax = 0;
    };
    void collectTiles(int first, int last, uint8_t firstFloor, std::vector<FloorCache>& floors, uint8_t& floorMin,
                      uint8_t& floorMax, bool checkCovered, bool inTask);
    void updateViewport(Vel::Direction dir);
    bool isFloorTransparent(uint8_t z, Position& covered) const;
    bool isNearCamera(const Position& tilePos, uint8_t z, const Position& covered) const;
    static DrawPool* mapPool();

    uint8_t m_lockedFirstVisibleFloor = 255;
    uint8_t m_cachedFirstVisibleFloor = 0;
    uint8_t m_cachedLastVisibleFloor = 0;
    uint8_t m_floorMin = 0;
    uint8_t m_floorMax = 0;
    uint16_t m_tileSize = 0;
    uint16_t m_floorFading = 500;
    float m_minimumAmbientLight = 0;
    float m_shaderFadeIn = 0;
    float m_shaderFadeOut = 0;
    float m_shadowFloorIntensity = 0;

    Rect m_rectDimension;
    Size m_drawDimension{-1, -1};
    Size m_visibleDimension{-1, -1};
    Point m_virtualCenterOffset;
    Point m_moveOffset;

    Position m_customCameraPosition;
    Position m_lastCameraPosition;
    Position m_mousePosition;
    Position m_shaderStartPosition;

    std::array<ViewportRange, 9> m_viewPortDirection{};
    ViewportRange m_viewport;

    bool m_limitVisibleDimension = true;
    bool m_updateVisibleTiles = true;
    bool m_refreshVisibleTiles = true;
    bool m_resetCoveredCache = true;
    std::atomic<bool> m_shaderSwitchDone{true};
    bool m_drawHealthBars = true;
    bool m_drawManaBar = true;
    bool m_drawNames = true;
    bool m_drawHarmony = true;
    bool m_follow = true;
    bool m_drawLights = true;
    bool m_fadeFinish = false;
    bool m_drawAllTiles = false;
    bool m_drawViewportEdge = false;
    bool m_drawHighlightTarget = false;
    bool m_shiftPressed = false;
    bool m_multithreading = false;
    bool m_smallView = false;
    bool m_cursorAnimations = true;
    int m_fadingState = 0;
    Vel::AntialiasingMode m_antiAliasingMode = Vel::AntialiasingDisabled;

    std::vector<FloorCache> m_floors;
    std::vector<Task> m_tasks;
    std::vector<TilePtr> m_tilesWithText;
    // Kept between frames so that a steady frame allocates nothing: the map pass's
    // tiles held back for a creature walking north-east of them (logic thread), and
    // the texts pass's copies of the lists it walks (its pool task; emptied after).
    std::vector<std::pair<Tile*, uint32_t>> m_pendingTiles;
    std::vector<StaticTextPtr> m_staticTextsDrawn;
    std::vector<std::shared_ptr<AnimatedText>> m_animatedTextsDrawn;
    std::vector<TilePtr> m_tilesWithTextDrawn;

    // The shader fields are written by main-thread tasks and the map pool's hook,
    // and read by scripts on the logic thread.
    mutable std::mutex m_shaderMutex;
    PainterShaderProgramPtr m_shader;
    PainterShaderProgramPtr m_nextShader;
    LightViewPtr m_lightView;
    CreaturePtr m_followingCreature;
    FramePositionInfo m_frame;
    Vel::FloorViewMode m_floorViewMode = Vel::NormalFloors;
    std::atomic<int64_t> m_shaderFadeStart{0};
    TilePtr m_highlightedTile;
    std::shared_ptr<Texture> m_crosshairTexture;

    // Main-thread tasks and map pool hooks reach the view through this link and never
    // own it (its tiles and creatures belong to the logic thread); the view cuts it
    // when it goes, waiting for a hook that is running.
    // What the map pool's hook of a frame needs, taken on the logic thread when the
    // frame is recorded and read on the main thread when it is drawn.
    struct FrameValues
    {
        Rect src;
        Position camera;
        float width = 1, height = 1, tileSize = 1;
        Size draw;
        Point center;
    };
    struct MainThreadLink : std::enable_shared_from_this<MainThreadLink>
    {
        std::mutex mutex;
        MapView* view = nullptr;
        // A frame's values go in a slot, so that its action is only the link and the
        // slot (stored without an allocation). The main thread draws the frame it took
        // while the next is recorded: a slot is written again only frames after the
        // frame that used it was replaced. Written on the logic thread.
        static constexpr uint8_t FrameSlots = 4;
        FrameValues frames[FrameSlots];
        uint8_t nextFrameSlot = 0;
        // The slot of the frame being drawn; main thread.
        uint8_t drawnFrameSlot = 0;
    };
    std::shared_ptr<MainThreadLink> m_mainThreadLink;

    // The map pool's before-draw hook: the shader of the frame being drawn (main thread).
    static void applyFrameShader(MainThreadLink& link);
};

// A widget that shows a map view (the game map widget derives from it): the
// client's draw hooks reach the view and the widget's map area through it.
class MapViewHolder
{
public:
    virtual ~MapViewHolder() = default;
    virtual const MapViewPtr& getMapView() const = 0;
    // The map area in window pixels.
    virtual Rect getMapArea() const = 0;
    // ---- viewport edge through the widget ----
    // The widget applies its visible dimension again after the view's change.
    virtual void setDrawViewportEdge(bool enable) { getMapView()->setDrawViewportEdge(enable); }
};
