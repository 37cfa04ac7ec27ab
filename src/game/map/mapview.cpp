/*
 * Keeps a map view's camera, frame geometry, visible floors and tiles, light and shader. Many
 * setters just raise m_updateVisibleTiles or m_refreshVisibleTiles, and the next preLoad does the
 * work: it takes the camera, refreshes the frame values and has updateVisibleTiles rebuild the
 * floor caches. That rebuild picks the floor range, starts fades and gathers tiles through
 * collectTiles, in one go or split over pool tasks. Changes to the frame buffer and the shader are
 * posted to g_mainDispatcher; the shader pointers are guarded by m_shaderMutex, and
 * m_mainThreadLink tells a late shader event whether the view still exists.
 */
#include "game/map/mapview.h"

#include <algorithm>
#include <cmath>
#include <future>

#include "core/clock.h"
#include "core/eventdispatcher.h"
#include "core/logger.h"
#include "core/threadpool.h"
#include "game/map/lightview.h"
#include "game/session/gameconfig.h"
#include "game/things/creature.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/graphics.h"
#include "graphics/shadermanager.h"
#include "graphics/texturemanager.h"
#include "platform/platformwindow.h"

namespace {
// A position moved up (or down) floors along the diagonal, when the result stays on the map.
bool coveredUp(Position& p, int floors)
{
    // Each floor up adds one to x and y: (100, 100, 7) moved up 2 becomes (102, 102, 5), and a
    // negative count goes down. On failure p keeps its old value.
    const int64_t x = int64_t(p.x) + floors;
    const int64_t y = int64_t(p.y) + floors;
    const int z = int(p.z) - floors;
    if (x < 0 || y < 0 || x > 65535 || y > 65535 || z < 0 || z > g_gameConfig.getMapMaxZ())
        return false;
    p = Position(int32_t(x), int32_t(y), uint8_t(z));
    return true;
}

// Goes straight up, keeping x and y, unlike coveredUp.
bool upFloor(Position& p)
{
    if (p.z == 0)
        return false;
    --p.z;
    return true;
}
} // namespace

MapView::MapView()
{
    m_lightView = std::make_shared<LightView>(Size(-1, -1));
    const size_t floors = size_t(g_gameConfig.getMapMaxZ()) + 1;
    m_floors.resize(floors);
    // Without a thread pool there is still one task slot. Each slot gets its own list per floor,
    // so that tasks running side by side do not append to the same vectors.
    const int workers = g_threadPool ? std::max(1, g_threadPool->getThreadCount()) : 1;
    m_tasks.resize(size_t(workers));
    for (auto& task : m_tasks)
        task.floors.resize(floors);
    m_shaderFadeStart.store(g_clock.millis(), std::memory_order_relaxed);
    m_mainThreadLink = std::make_shared<MainThreadLink>();
    m_mainThreadLink->view = this;
    // Must come after the light view is made, because updateGeometry asks it whether it is
    // enabled.
    setVisibleDimension(Size(15, 11));
}

MapView::~MapView()
{
    {
        // Waits for a shader event that is using the view right now; events that run later find a
        // null view and return.
        std::lock_guard lock(m_mainThreadLink->mutex);
        m_mainThreadLink->view = nullptr;
    }
    if (m_followingCreature)
        m_followingCreature->setCameraFollowing(false);
    if (m_highlightedTile)
        m_highlightedTile->unselect();
}

DrawPool* MapView::mapPool()
{
    return g_drawPools.get(DrawPoolType::MAP);
}

// ---- Geometry and camera ----

void MapView::setVisibleDimension(const Size& dimension)
{
    if (dimension == m_visibleDimension)
        return;
    // An odd size leaves a middle square for the camera. Comparing with 1 also refuses negative
    // odd sizes, since -1 % 2 is -1 in C++.
    if (dimension.width() % 2 != 1 || dimension.height() % 2 != 1) {
        g_logger.traceError("visible dimension must be odd");
        return;
    }
    if (dimension.width() < 3 || dimension.height() < 3) {
        g_logger.traceError("reach max zoom in");
        return;
    }
    m_drawAllTiles = m_drawViewportEdge;
    const AwareRange& aware = g_map.getAwareRange();
    // A view wider or higher than twice the aware range is either refused, when the dimension is
    // limited, or switches to drawing all tiles.
    if (dimension.width() > aware.left * 2 || dimension.height() > aware.top * 2) {
        if (m_limitVisibleDimension)
            return;
        m_drawAllTiles = true;
    }
    updateGeometry(dimension);
}

void MapView::updateGeometry(const Size& dimension)
{
    float scale = m_antiAliasingMode == Vel::AntialiasingSmoothRetro ? 2.0f : 1.0f;
    int m = std::max(dimension.width(), dimension.height());
    DrawPool* pool = mapPool();
    if (pool)
        pool->setBatching(m > ParallelRebuildDimension);
    m_smallView = m <= ParallelRebuildDimension;
    m_multithreading = m > ParallelRebuildDimension;
    // Each halving of the larger side halves the scale, which keeps the frame buffer small when
    // zoomed far out. A side of 250 goes to 125 and then 62, so a scale of 1 ends at 0.25 and a 32
    // pixel sprite takes 8 pixels.
    while (m > 100) {
        m /= 2;
        scale *= 0.5f;
    }
    if (pool)
        pool->setScaleFactor(scale);
    m_frame.scaleFactor = scale;

    const uint16_t tileSize = uint16_t(g_gameConfig.getSpriteSize() * scale);
    const int frameWidth = int(tileSize * (dimension.width() + 3));
    const int frameHeight = int(tileSize * (dimension.height() + 3));
    const int maxTexture = g_graphics.getMaxTextureSize();
    if (maxTexture > 0 && (frameWidth > maxTexture || frameHeight > maxTexture)) {
        g_logger.traceError("reached max zoom out");
        return;
    }

    m_tileSize = tileSize;
    m_visibleDimension = dimension;
    m_drawDimension = Size(dimension.width() + 3, dimension.height() + 3);
    // The camera's column and row within the drawn squares. For 15 visible columns 18 are drawn
    // and the camera stands at column 8, with 8 columns before it and 9 after.
    m_virtualCenterOffset = Point(int(m_drawDimension.width() * 0.5f) - 1, int(m_drawDimension.height() * 0.5f) - 1);
    m_rectDimension = Rect(0, 0, frameWidth, frameHeight);

    const AwareRange& aware = g_map.getAwareRange();
    if (m_lightView->isEnabled()) {
        // The light map covers the aware range, or the drawn squares when these are larger in
        // either direction.
        Size lightSize(aware.left * 2 + 1, aware.top * 2 + 1);
        if (lightSize.width() < m_drawDimension.width() || lightSize.height() < m_drawDimension.height())
            lightSize = m_drawDimension;
        m_lightView->resize(lightSize, m_tileSize);
    }

    // The buffer is resized on the main dispatcher. The event carries the size and not the view,
    // so it may run after the view is gone.
    g_mainDispatcher.addEventEx("Event", [frameSize = Size(frameWidth, frameHeight)] {
        if (DrawPool* p = g_drawPools.get(DrawPoolType::MAP))
            if (const auto& fb = p->getFrameBuffer())
                fb->resize(frameSize);
    });

    // The range reaches one square farther right and down than left and up, as the drawn squares
    // do around the camera: 18 columns give at most 8 to the left and 9 to the right.
    const uint8_t left = std::min<uint8_t>(uint8_t(m_drawDimension.width() / 2 - 1), aware.left);
    const uint8_t top = std::min<uint8_t>(uint8_t(m_drawDimension.height() / 2 - 1), aware.top);
    m_frame.awareRange = {left, top, uint8_t(left + 1), uint8_t(top + 1)};

    // Capped at 254 so that the + 1 below still fits in a uint8_t.
    const uint8_t a = uint8_t(std::min(m_drawDimension.width() / 2, 254));
    const uint8_t b = uint8_t(std::min(m_drawDimension.height() / 2, 254));
    for (auto& vp : m_viewPortDirection)
        vp = {a, b, uint8_t(a + 1), uint8_t(b + 1)};
    m_viewport = m_viewPortDirection[Vel::InvalidDirection];

    m_updateVisibleTiles = true;
    m_refreshVisibleTiles = true;
}

void MapView::followCreature(const CreaturePtr& creature)
{
    if (creature == m_followingCreature)
        return;
    // Following nothing leaves the camera where the creature last stood, or at the map's central
    // position if none was followed.
    if (!creature) {
        setCameraPosition(m_followingCreature ? m_followingCreature->getPosition() : g_map.getCentralPosition());
        return;
    }
    if (m_followingCreature)
        m_followingCreature->setCameraFollowing(false);
    m_followingCreature = creature;
    m_followingCreature->setCameraFollowing(true);
    // Forgetting the last position makes the next rebuild work out the floor range again, which it
    // skips for a camera that has not moved.
    m_lastCameraPosition = Position();
    m_follow = true;
    m_updateVisibleTiles = true;
}

void MapView::setCameraPosition(const Position& pos)
{
    if (m_followingCreature)
        m_followingCreature->setCameraFollowing(false);
    m_follow = false;
    // Copied before the creature is released, because pos may refer to a position held by that
    // creature.
    m_customCameraPosition = pos;
    m_followingCreature.reset();
    m_updateVisibleTiles = true;
}

Position MapView::getCameraPosition() const
{
    if (isFollowingCreature())
        return m_followingCreature->getPosition();
    return m_customCameraPosition;
}

void MapView::move(int32_t x, int32_t y)
{
    m_moveOffset.x += x;
    m_moveOffset.y += y;
    // At least 1, as it is a divisor below.
    const int spriteSize = std::max<int>(1, g_gameConfig.getSpriteSize());
    bool moved = false;
    // Whole squares go to the camera and the rest is kept for the next call. With 32 pixel sprites
    // an offset of 70 moves 2 squares and leaves 6; -70 moves -2 and leaves -6, since division and
    // remainder both round toward zero.
    if (const int tiles = m_moveOffset.x / spriteSize; tiles != 0) {
        m_customCameraPosition.x += tiles;
        m_moveOffset.x %= spriteSize;
        moved = true;
    }
    if (const int tiles = m_moveOffset.y / spriteSize; tiles != 0) {
        m_customCameraPosition.y += tiles;
        m_moveOffset.y %= spriteSize;
        moved = true;
    }
    if (moved)
        m_updateVisibleTiles = true;
    m_refreshVisibleTiles = true;
    if (m_followingCreature)
        updateViewport(m_followingCreature->isWalking() ? m_followingCreature->getDirection() : Vel::InvalidDirection);
}

void MapView::onTileUpdate(const Position& pos)
{
    // The highlight goes at once, as the tile it holds may no longer be the one on the map.
    if (m_highlightedTile && m_highlightedTile->getPosition() == pos)
        destroyHighlightTile();
    m_updateVisibleTiles = true;
}

void MapView::onCameraMove()
{
    m_refreshVisibleTiles = true;
    if (isFollowingCreature())
        updateViewport(m_followingCreature->isWalking() ? m_followingCreature->getDirection() : Vel::InvalidDirection);
}

void MapView::updateViewport(Vel::Direction dir)
{
    // Directions past InvalidDirection are read as InvalidDirection, which keeps the index inside
    // the table.
    m_viewport = m_viewPortDirection[std::min<size_t>(dir, Vel::InvalidDirection)];
}

void MapView::setDrawViewportEdge(bool draw)
{
    if (m_drawViewportEdge == draw)
        return;
    m_drawViewportEdge = draw;
    m_drawAllTiles = draw;
    // The widget's next setVisibleDimension is applied again.
    m_visibleDimension = Size(-1, -1);
}

void MapView::lockFirstVisibleFloor(uint8_t z)
{
    m_lockedFirstVisibleFloor = z;
    m_updateVisibleTiles = true;
}

void MapView::unlockFirstVisibleFloor()
{
    m_lockedFirstVisibleFloor = 255;
    m_updateVisibleTiles = true;
}

void MapView::setFloorViewMode(Vel::FloorViewMode mode)
{
    m_floorViewMode = mode;
    // The floor range depends on the mode but is recomputed just for a changed camera position, so
    // the last one is forgotten here.
    m_lastCameraPosition = Position();
    m_updateVisibleTiles = true;
}

void MapView::setShadowFloorIntensity(float intensity)
{
    m_shadowFloorIntensity = intensity;
    updateLight();
}

void MapView::setCrosshairTexture(const std::string& path)
{
    m_crosshairTexture = path.empty() ? nullptr : g_textures.getTexture(path);
}

uint32_t MapView::getDrawFlags() const
{
    uint32_t flags = DrawFlags::DrawThings;
    if (m_drawNames)
        flags |= DrawFlags::DrawNames;
    if (m_drawHealthBars)
        flags |= DrawFlags::DrawHealthBars;
    if (m_drawManaBar)
        flags |= DrawFlags::DrawManaBar;
    if (m_drawHarmony)
        flags |= DrawFlags::DrawHarmony;
    return flags;
}

// ---- Floors ----

float MapView::getFloorFadeFactor(uint8_t z) const
{
    // A factor of 1 means no fading. It is also the answer when fading is off, which keeps the
    // division below from a zero duration.
    if (m_floorViewMode != Vel::FadeFloors || m_floorFading == 0 || z >= m_floors.size())
        return 1.0f;
    // The share of the fade that has passed: with a duration of 500 ms, 125 ms after fadeStart
    // gives 0.25. A floor above the first visible one is fading out and gets the rest, 0.75.
    float f = float(g_clock.millis() - m_floors[z].fadeStart) / float(m_floorFading);
    f = std::clamp(f, 0.0f, 1.0f);
    return z < m_cachedFirstVisibleFloor ? 1.0f - f : f;
}

uint8_t MapView::calcFirstVisibleFloor(bool checkLimits) const
{
    const uint8_t seaFloor = g_gameConfig.getMapSeaFloor();
    const uint8_t maxZ = g_gameConfig.getMapMaxZ();
    const Position& camera = m_frame.camera;
    uint8_t z;
    // 255 stands for no locked floor.
    if (m_lockedFirstVisibleFloor != 255) {
        z = m_lockedFirstVisibleFloor;
    } else if (!camera.isValid()) {
        z = seaFloor;
    } else {
        z = 0;
        // Above ground the search starts from floor 0. Underground it starts a fixed number of
        // floors over the camera, but not above the first underground floor.
        if (camera.z > seaFloor)
            z = std::max<uint8_t>(uint8_t(camera.z - g_gameConfig.getMapAwareUndergroundFloorRange()),
                                  g_gameConfig.getMapUndergroundFloor());
        if (checkLimits) {
            // The search ends early once z reaches the camera's floor, since nothing above it is
            // left to hide.
            for (int ix = -1; ix <= 1 && z < camera.z; ++ix) {
                for (int iy = -1; iy <= 1 && z < camera.z; ++iy) {
                    const Position pos(camera.x + ix, camera.y + iy, camera.z);
                    const TilePtr& tile = g_map.getTile(pos);
                    const bool lookPossible = tile && tile->isLookPossible();
                    // The camera's own square counts whatever stands on it. Of its neighbours, the
                    // four straight ones count when they can be looked through; diagonal ones do
                    // not.
                    if (!((ix == 0 && iy == 0) || (std::abs(ix) != std::abs(iy) && lookPossible)))
                        continue;
                    Position upper = pos;
                    Position covered = pos;
                    // Climbs one floor at a time along two columns: straight up, and along the
                    // diagonal that covers the square on screen. The first tile that blocks the
                    // view makes the floor just below it the first visible one, so a roof on floor
                    // 5 gives z 6. Floors above the current z are not tried, so z can only grow.
                    while (coveredUp(covered, 1) && upFloor(upper) && upper.z >= z) {
                        if (const TilePtr& t = g_map.getTile(upper); t && t->blocksUpperFloorView(!lookPossible)) {
                            z = upper.z + 1;
                            break;
                        }
                        if (const TilePtr& t = g_map.getTile(covered); t && t->blocksUpperFloorView(lookPossible)) {
                            z = covered.z + 1;
                            break;
                        }
                    }
                }
            }
        }
    }
    return std::min(z, maxZ);
}

uint8_t MapView::calcLastVisibleFloor() const
{
    const uint8_t seaFloor = g_gameConfig.getMapSeaFloor();
    uint8_t z = seaFloor;
    const Position& camera = m_frame.camera;
    if (camera.isValid() && camera.z > seaFloor)
        z = uint8_t(camera.z + g_gameConfig.getMapAwareUndergroundFloorRange());
    // A locked floor deeper than this limit must still be drawn.
    if (m_lockedFirstVisibleFloor != 255)
        z = std::max(m_lockedFirstVisibleFloor, z);
    return std::min(z, g_gameConfig.getMapMaxZ());
}

void MapView::collectTiles(int first, int last, uint8_t firstFloor, std::vector<FloorCache>& floors, uint8_t& floorMin,
                           uint8_t& floorMax, bool checkCovered, bool inTask)
{
    const Position& camera = m_frame.camera;
    const int drawWidth = m_drawDimension.width();
    const int drawHeight = m_drawDimension.height();
    const bool lights = m_drawLights && m_lightView->isDark();
    for (int z = m_cachedLastVisibleFloor; z >= firstFloor; --z) {
        FloorCache& floor = floors[size_t(z)];
        // Squares are taken by diagonal, where d is ix + iy, each from its lower left end to its
        // upper right: d 2 gives (0, 2), (1, 1), (2, 0). Tiles are stored in this order, so a
        // range of d can be handed to a task and the pieces joined again.
        for (int d = first; d < last; ++d) {
            const int advance = d >= drawHeight ? d - drawHeight : 0;
            for (int ix = advance, iy = d - advance; iy >= 0 && ix < drawWidth; ++ix, --iy) {
                Position pos(camera.x + ix - m_virtualCenterOffset.x, camera.y + iy - m_virtualCenterOffset.y,
                             camera.z);
                // Moves the square from the camera's floor to floor z, to the one that lies over
                // it on screen.
                coveredUp(pos, int(camera.z) - z);
                const TilePtr& tile = g_map.getTile(pos);
                if (!tile)
                    continue;
                // A tile without things can still matter: creatures walking over it, effects or
                // attached effects keep it in.
                if (tile->isEmpty() && tile->getWalkingCreatures().empty() && !tile->hasEffects() &&
                    tile->getAttachedEffects().empty())
                    continue;
                bool added = false;
                // A completely covered tile is left out while the check is on. With transparent
                // floors it still goes in when it lies on the camera's floor or deeper, or is not
                // covered as seen from the first visible floor.
                if (!checkCovered || !tile->isCompletelyCovered(m_cachedFirstVisibleFloor, m_resetCoveredCache) ||
                    (m_floorViewMode == Vel::AlwaysWithTransparencyFloors &&
                     (z >= camera.z || !tile->isCovered(int8_t(m_cachedFirstVisibleFloor))))) {
                    floor.shownTiles.push_back(tile);
                    added = true;
                    if (!inTask)
                        tile->collectRedrawTiles();
                }
                // Collected apart from the shown tiles, because a tile hidden from view can still
                // block light.
                if (lights && (tile->isFullyOpaque() || tile->blocksLightFromBelow()))
                    floor.lightTiles.push_back(tile);
                if (added || !floor.lightTiles.empty()) {
                    if (z < floorMin)
                        floorMin = uint8_t(z);
                    else if (z > floorMax)
                        floorMax = uint8_t(z);
                }
            }
        }
    }
}

void MapView::updateVisibleTiles()
{
    const Position camera = m_frame.camera;
    if (!camera.isValid())
        return;

    // Clears the floors the last rebuild filled; clear keeps the vectors' memory for this one.
    for (int z = m_floorMin; z <= m_floorMax && z < int(m_floors.size()); ++z) {
        m_floors[size_t(z)].shownTiles.clear();
        m_floors[size_t(z)].lightTiles.clear();
    }
    // Leaves an empty range, with the minimum one past the maximum, until a tile is found or a
    // moved camera sets both to its own floor below.
    m_floorMin = uint8_t(m_floorMax + 1);

    // Set before the floor range is worked out, because both calc methods read it.
    m_lockedFirstVisibleFloor = m_floorViewMode == Vel::LockedFloors ? camera.z : uint8_t(255);

    const uint8_t prevFirstVisibleFloor = m_cachedFirstVisibleFloor;
    if (!(m_lastCameraPosition.isValid() && m_lastCameraPosition.x == camera.x &&
          m_lastCameraPosition.y == camera.y && m_lastCameraPosition.z == camera.z)) {
        // The light depends on whether the camera is below the sea floor, so a change of floor
        // updates it.
        if (m_lastCameraPosition.z != camera.z)
            updateLight();
        m_cachedFirstVisibleFloor = calcFirstVisibleFloor(m_floorViewMode != Vel::AlwaysFloors);
        m_cachedLastVisibleFloor = std::max(m_cachedFirstVisibleFloor, calcLastVisibleFloor());
        m_floorMin = m_floorMax = camera.z;
    }

    uint8_t firstFloor = m_cachedFirstVisibleFloor;
    // These modes also draw floors above the first visible one, so their tiles are gathered too,
    // from the limit found without looking for roofs.
    if (m_floorViewMode == Vel::AlwaysWithTransparencyFloors ||
        (m_floorViewMode == Vel::FadeFloors && m_floorFading != 0))
        firstFloor = calcFirstVisibleFloor(false);

    const int64_t now = g_clock.millis();
    const int64_t dx = int64_t(camera.x) - m_lastCameraPosition.x;
    const int64_t dy = int64_t(camera.y) - m_lastCameraPosition.y;
    // A jump of three squares or more, or a change of floor, shows the new floors without a fade:
    // the start is set one full duration back, which makes the factor 1 at once. Moving by (3, 0)
    // gives 9 and counts as a jump; (2, 2) gives 8 and does not.
    if (!m_lastCameraPosition.isValid() || m_lastCameraPosition.z != camera.z || dx * dx + dy * dy >= 9) {
        m_fadingState = 0;
        for (int z = m_cachedLastVisibleFloor; z >= firstFloor; --z)
            m_floors[size_t(z)].fadeStart = now - m_floorFading;
    } else if (prevFirstVisibleFloor != m_cachedFirstVisibleFloor) {
        if (prevFirstVisibleFloor < m_cachedFirstVisibleFloor) {
            m_fadingState = 2;
        } else {
            m_fadingState = 1;
            // Makes preLoad ask for one more rebuild when this fade ends.
            m_fadeFinish = false;
        }
        const uint8_t low = std::min(prevFirstVisibleFloor, m_cachedFirstVisibleFloor);
        const uint8_t high = std::max(prevFirstVisibleFloor, m_cachedFirstVisibleFloor);
        for (int z = low; z < high; ++z) {
            FloorCache& floor = m_floors[size_t(z)];
            // A fade turned round midway carries on from the opacity it had. With a 500 ms
            // duration and 200 ms passed, a floor fading in stands at 0.4; the new start lies 300
            // ms back, so fading out gives 1 - 0.6 = 0.4. A finished fade starts from now.
            floor.fadeStart = now - std::max<int64_t>(0, floor.fadeStart + m_floorFading - now);
            floor.fadeFlag = false;
        }
    }

    m_lastCameraPosition = camera;
    destroyHighlightTile();

    // Covered tiles are kept while the first visible floor is still fading, since they can show
    // through it, and in small views, which skip the test altogether.
    const bool checkCovered = !m_smallView && getFloorFadeFactor(m_cachedFirstVisibleFloor) == 1.0f;
    const int diagonals = m_drawDimension.width() - 1 + m_drawDimension.height();

    if (!m_multithreading || !g_threadPool || m_tasks.empty()) {
        collectTiles(0, diagonals, firstFloor, m_floors, m_floorMin, m_floorMax, checkCovered, false);
    } else {
        const int n = int(m_tasks.size());
        // Rounded up so that the ranges reach the last diagonal: 31 diagonals over 4 tasks give 8,
        // 8, 8 and 7. A range that starts past the end runs no loop.
        const int chunk = (diagonals + n - 1) / n;
        std::vector<std::future<void>> futures;
        futures.reserve(size_t(n));
        for (int i = 0; i < n; ++i) {
            Task& task = m_tasks[size_t(i)];
            for (auto& floor : task.floors) {
                floor.shownTiles.clear();
                floor.lightTiles.clear();
            }
            task.floorMin = m_floorMin;
            task.floorMax = m_floorMax;
            const int first = i * chunk;
            const int last = std::min(diagonals, first + chunk);
            // The lambda holds this and task by reference, so all futures must be waited for
            // before the lists are read or the method returns.
            futures.push_back(g_threadPool->submit([this, &task, first, last, firstFloor, checkCovered] {
                collectTiles(first, last, firstFloor, task.floors, task.floorMin, task.floorMax, checkCovered, true);
            }));
        }
        for (auto& f : futures)
            f.get();
        for (int z = 0; z < int(m_floors.size()); ++z) {
            FloorCache& floor = m_floors[size_t(z)];
            floor.shownTiles.clear();
            floor.lightTiles.clear();
            // The tasks hold successive ranges of diagonals, so appending in task order gives the
            // same tile order as the serial path.
            for (Task& task : m_tasks) {
                auto& shown = task.floors[size_t(z)].shownTiles;
                auto& light = task.floors[size_t(z)].lightTiles;
                floor.shownTiles.insert(floor.shownTiles.end(), shown.begin(), shown.end());
                floor.lightTiles.insert(floor.lightTiles.end(), light.begin(), light.end());
            }
        }
        for (const Task& task : m_tasks) {
            m_floorMin = std::min(m_floorMin, task.floorMin);
            m_floorMax = std::max(m_floorMax, task.floorMax);
        }
        // Redraw lists change tiles up and left of a tile, which another task may
        // hold: made here, after the join, in the serial order.
        for (int z = m_cachedLastVisibleFloor; z >= firstFloor; --z)
            for (const TilePtr& tile : m_floors[size_t(z)].shownTiles)
                tile->collectRedrawTiles();
    }

    m_updateVisibleTiles = false;
    m_resetCoveredCache = false;
    // The highlight was removed before the rebuild and is set again for the square under the
    // mouse.
    updateHighlightTile(m_mousePosition);
}

void MapView::preLoad(const Rect& mapArea)
{
    const Position camera = getCameraPosition();
    if (camera != m_frame.camera) {
        m_frame.camera = camera;
        m_updateVisibleTiles = true;
        m_refreshVisibleTiles = true;
    }
    // The source moves with the followed creature's walk offset on every frame of a
    // step, not only when the camera's square changes: otherwise the view keeps the
    // offset the step started with and stays a square behind once it ends.
    const Rect srcRect = calcFramebufferSource(mapArea.size());
    if (mapArea != m_frame.rect || m_refreshVisibleTiles || srcRect != m_frame.srcRect) {
        m_refreshVisibleTiles = false;
        m_frame.rect = mapArea;
        m_frame.srcRect = srcRect;
        m_frame.drawOffset = m_frame.srcRect.topLeft();
        m_frame.horizontalStretchFactor = float(mapArea.width()) / float(std::max(1, m_frame.srcRect.width()));
        m_frame.verticalStretchFactor = float(mapArea.height()) / float(std::max(1, m_frame.srcRect.height()));
        // The square under a resting mouse changes when the map moves or is resized, so it is
        // looked up again with the new frame values.
        const Position mousePos = getPosition(g_window.getMousePosition());
        if (mousePos != m_mousePosition) {
            m_mousePosition = mousePos;
            onMouseMove(mousePos);
        }
    }
    // Runs after the frame values are set, because the rebuild reads the camera from m_frame.
    if (m_updateVisibleTiles)
        updateVisibleTiles();
    // Covered tiles were kept during the fade. Once it is over, a single extra rebuild on the next
    // call can drop them; m_fadeFinish stops it from repeating on each frame.
    if (m_floorViewMode == Vel::FadeFloors && m_floorFading != 0 &&
        getFloorFadeFactor(m_cachedFirstVisibleFloor) == 1.0f && !m_fadeFinish) {
        m_updateVisibleTiles = true;
        m_fadeFinish = true;
    }
    // Comes last, since the widgets are placed by the frame values set above. shared_from_this
    // needs the view to be owned by a shared_ptr.
    g_map.updateAttachedWidgets(std::static_pointer_cast<MapView>(shared_from_this()));
}

// ---- Light, shader, antialiasing ----

void MapView::updateLight()
{
    const Position camera = getCameraPosition();
    uint8_t intensity = 0;
    uint8_t color = 215;
    // The map's light counts down to the sea floor; below it the intensity stays 0 and the minimum
    // ambient light decides.
    if (!(camera.isValid() && camera.z > g_gameConfig.getMapSeaFloor())) {
        intensity = g_map.getLight().intensity;
        color = g_map.getLight().color;
    }
    // The brighter of the two wins: a minimum of 0.5 gives 127, so a map light of 200 is used and
    // one of 40 is raised to 127.
    const uint8_t ambient = std::max<uint8_t>(uint8_t(m_minimumAmbientLight * 255.0f), intensity);
    m_lightView->setDark(ambient < 250);
    m_lightView->setGlobalLight(Color::fromCubeIndex(color, float(ambient) * 0.003921569f));
    // Reads isDark, so it must follow setDark.
    m_lightView->setEnabled(m_drawLights && m_lightView->isDark());
}

void MapView::setDrawLights(bool enable)
{
    m_drawLights = enable;
    if (enable) {
        const AwareRange& aware = g_map.getAwareRange();
        Size lightSize(aware.left * 2 + 1, aware.top * 2 + 1);
        if (lightSize.width() < m_drawDimension.width() || lightSize.height() < m_drawDimension.height())
            lightSize = m_drawDimension;
        // updateGeometry does not resize a disabled light view, so its size may be out of date
        // when lights are turned on. The rebuild is needed too, as light tiles are not gathered
        // while lights are off.
        m_lightView->resize(lightSize, m_tileSize);
        m_updateVisibleTiles = true;
    }
    updateLight();
}

bool MapView::isDrawingLights() const
{
    return m_drawLights && m_lightView->isDark();
}

void MapView::setMinimumAmbientLight(float intensity)
{
    m_minimumAmbientLight = intensity;
    updateLight();
}

PainterShaderProgramPtr MapView::getShader() const
{
    // Returns a copy of the pointer made under the lock, which keeps the shader alive for the
    // caller even if the view switches meanwhile.
    std::lock_guard lock(m_shaderMutex);
    return m_shader;
}

PainterShaderProgramPtr MapView::getNextShader() const
{
    std::lock_guard lock(m_shaderMutex);
    return m_nextShader;
}

void MapView::setShader(const std::string& name, float fadeIn, float fadeOut)
{
    const PainterShaderProgramPtr shader = g_shaders.getShader(name);
    if (shader == getShader())
        return;
    // Taken here, so the event gets the camera of the moment of the call and not that of a later
    // frame.
    const Position camera = getCameraPosition();
    g_mainDispatcher.addEventEx("Event", [link = m_mainThreadLink, shader, fadeIn, fadeOut, camera] {
        // Held for the whole event: the destructor needs the same mutex, so the view cannot go
        // away halfway through.
        std::lock_guard viewLock(link->mutex);
        MapView* self = link->view;
        if (!self)
            return;
        std::lock_guard lock(self->m_shaderMutex);
        // With no shader to fade out, or no time for it, the new one takes over at once. Otherwise
        // the old one stays current and the new one waits in m_nextShader.
        if (fadeOut <= 0.0f || !self->m_shader) {
            self->m_shader = shader;
            self->m_nextShader.reset();
            self->m_shaderSwitchDone = true;
        } else {
            self->m_nextShader = shader;
            self->m_shaderSwitchDone = false;
        }
        self->m_shaderFadeStart.store(g_clock.millis(), std::memory_order_relaxed);
        self->m_shaderFadeIn = fadeIn;
        self->m_shaderFadeOut = fadeOut;
        if (shader)
            self->m_shaderStartPosition = camera;
    });
}

void MapView::setAntiAliasingMode(Vel::AntialiasingMode mode)
{
    m_antiAliasingMode = mode;
    g_mainDispatcher.addEventEx("Event", [mode] {
        if (DrawPool* p = g_drawPools.get(DrawPoolType::MAP))
            if (const auto& fb = p->getFrameBuffer())
                fb->setSmooth(mode != Vel::AntialiasingDisabled);
    });
    // The smooth retro mode doubles the scale, so tile size and frame buffer are worked out again
    // for the same dimension.
    updateGeometry(m_visibleDimension);
}

// ---- Tiles with text ----

void MapView::addTileWithText(const TilePtr& tile)
{
    // Each tile is listed once, in the order of arrival, so one removal is enough; null is
    // ignored.
    if (tile && std::find(m_tilesWithText.begin(), m_tilesWithText.end(), tile) == m_tilesWithText.end())
        m_tilesWithText.push_back(tile);
}

void MapView::removeTileWithText(const TilePtr& tile)
{
    std::erase(m_tilesWithText, tile);
}
