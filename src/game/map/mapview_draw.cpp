// The map view's drawing passes: the map into the map pool (deepest floor first),
// the lights into the light view, the texts over the map into the text pool, and
// the map pool's hooks that apply the map shader with its cross-fade.
#include <cmath>

#include "core/clock.h"
#include "core/graphicalapplication.h"
#include "core/stdext/prefetch.h"
#include "game/map/lightview.h"
#include "game/map/mapview.h"
#include "game/session/gameconfig.h"
#include "game/things/animatedtext.h"
#include "game/things/missile.h"
#include "game/things/statictext.h"
#include "game/things/thing.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/glapi.h"
#include "graphics/paintershaderprogram.h"
#include "graphics/rendercontext.h"
#include "graphics/texture.h"
#include "platform/platformwindow.h"

namespace {
// The camera moved up (or down) to another floor along the diagonal.
bool coverTo(Position& p, uint8_t z)
{
    const int k = int(p.z) - int(z);
    const int64_t x = int64_t(p.x) + k;
    const int64_t y = int64_t(p.y) + k;
    if (x < 0 || y < 0 || x > 65535 || y > 65535 || z > g_gameConfig.getMapMaxZ())
        return false;
    p = Position(int32_t(x), int32_t(y), z);
    return true;
}
// Drawing a tile reads the tile, then its list of things, then every thing: loads
// that each wait for the one before, from objects scattered in memory. The tiles a
// few places ahead are fetched link by link, so each link is in the cache when the
// next is asked for and the whole tile is there when its turn comes.
void prefetchTilesAhead(const std::vector<TilePtr>& tiles, size_t i)
{
    if (i + 3 < tiles.size())
        stdext::prefetchObject(tiles[i + 3].get(), sizeof(Tile));
    if (i + 2 < tiles.size()) {
        const auto& things = tiles[i + 2]->getThings();
        stdext::prefetchObject(things.data(), things.size() * sizeof(ThingPtr));
    }
    if (i + 1 < tiles.size()) {
        for (const ThingPtr& thing : tiles[i + 1]->getThings())
            stdext::prefetchObject(thing.get(), sizeof(Thing));
    }
}
} // namespace

Point MapView::transformPositionTo2D(const Position& pos, const Position& camera) const
{
    const int d = int(pos.z) - int(camera.z);
    return {((m_virtualCenterOffset.x - camera.x) + d + pos.x) * m_tileSize,
            ((m_virtualCenterOffset.y - camera.y) + d + pos.y) * m_tileSize};
}

bool MapView::isFloorTransparent(uint8_t z, Position& covered) const
{
    if (m_floorViewMode != Vel::AlwaysWithTransparencyFloors || z >= m_cachedFirstVisibleFloor)
        return false;
    covered = m_frame.camera;
    return covered.isValid() && coverTo(covered, z);
}

bool MapView::isNearCamera(const Position& tilePos, uint8_t z, const Position& covered) const
{
    Position c = covered;
    if (tilePos.z != z && !coverTo(c, tilePos.z))
        return false;
    const int r = g_gameConfig.getTileTransparentFloorViewRange();
    return std::abs(tilePos.x - c.x) <= r && std::abs(tilePos.y - c.y) <= r && tilePos.z == c.z;
}

void MapView::drawFloor()
{
    const uint32_t flags = getDrawFlags();
    const bool fading = m_floorViewMode == Vel::FadeFloors && m_floorFading != 0;
    const Position camera = m_frame.camera;
    DrawPool* pool = g_drawPools.getCurrentPool();
    bool stopped = false;
    std::vector<std::pair<Tile*, uint32_t>>& pending = m_pendingTiles;
    pending.clear();
    // Only the part of the picture that is shown is drawn (the margins hold the
    // squares around the view for what reaches into it).
    const Rect shown = shownPictureRect();
    if (shown.isValid())
        g_drawPools.setClipRect(shown);

    for (int z = m_floorMax; z >= m_floorMin && z < int(m_floors.size()); --z) {
        if (fading) {
            const float f = getFloorFadeFactor(uint8_t(z));
            if (f == 0.0f) {
                stopped = true;
                break;
            }
            if (f < 0.99f)
                g_drawPools.setOpacity(f);
        }
        Position covered;
        const bool transparent = isFloorTransparent(uint8_t(z), covered);

        pending.clear();
        auto drawEntry = [&](Tile* tile, uint32_t tileFlags) {
            if (transparent)
                g_drawPools.setOpacity(isNearCamera(tile->getPosition(), uint8_t(z), covered) ? 0.16f : 0.7f);
            tile->draw(m_frame, transformPositionTo2D(tile->getPosition(), camera), tileFlags);
            if (transparent)
                g_drawPools.setOpacity(1.0f);
        };
        auto drawPending = [&] {
            for (auto it = pending.rbegin(); it != pending.rend(); ++it)
                drawEntry(it->first, it->second);
            pending.clear();
        };
        const std::vector<TilePtr>& shown = m_floors[size_t(z)].shownTiles;
        for (size_t i = 0; i < shown.size(); ++i) {
            prefetchTilesAhead(shown, i);
            const TilePtr& tile = shown[i];
            uint32_t tileFlags = flags;
            if (!m_drawAllTiles && !tile->trimDrawFlags(tileFlags, camera, m_viewport))
                continue;
            pending.emplace_back(tile.get(), tileFlags);
            // A creature walking on the tile north-east of this one is drawn by it:
            // that tile must come after this one.
            const Position& p = tile->getPosition();
            const TilePtr& ne = g_map.getTile(Position(p.x + 1, p.y - 1, p.z));
            if (!ne || ne->getWalkingCreatures().empty())
                drawPending();
        }
        drawPending();

        for (const MissilePtr& missile : g_map.getFloorMissiles(uint8_t(z)))
            missile->draw(transformPositionTo2D(missile->getPosition(), camera), true, nullptr);

        if (m_shadowFloorIntensity > 0 && z == camera.z + 1) {
            g_drawPools.setOpacity(m_shadowFloorIntensity, true);
            g_drawPools.setDrawOrder(DrawOrder::FIFTH);
            g_drawPools.addFilledRect(m_rectDimension, Color::black);
            g_drawPools.setDrawOrder(DrawOrder::FIRST);
        }
        if (fading)
            g_drawPools.setOpacity(1.0f);
        // Every floor is complete before the one above it.
        if (pool)
            pool->flush();
    }
    if (shown.isValid())
        g_drawPools.setClipRect(Rect());
    if (stopped)
        return;

    const Point mouse = g_window.getMousePosition();
    const float density = g_window.getDisplayDensity();
    const Point m(int(float(mouse.x) * density), int(float(mouse.y) * density));
    if (!m_frame.rect.contains(m)) {
        if (m_highlightedTile) {
            m_mousePosition = Position();
            destroyHighlightTile();
        }
    } else if (m_crosshairTexture && m_mousePosition.isValid()) {
        const Point point = transformPositionTo2D(m_mousePosition, camera);
        g_drawPools.addTexturedRect(Rect(point, Size(m_tileSize, m_tileSize)), m_crosshairTexture,
                                    Rect(0, 0, m_crosshairTexture->getWidth(), m_crosshairTexture->getHeight()),
                                    Color::white);
    }
}

Rect MapView::shownPictureRect() const
{
    // A map shader may read the picture anywhere: then all of it is drawn.
    {
        std::lock_guard lock(m_shaderMutex);
        if (m_shader || m_nextShader)
            return Rect();
    }
    const Rect& src = m_frame.srcRect;
    const int t = m_tileSize;
    const Rect whole(0, 0, m_drawDimension.width() * t, m_drawDimension.height() * t);
    if (!src.isValid() || t <= 0 || !whole.contains(src))
        return Rect();
    // The part scaled onto the panel, with the pixel around it that smooth scaling
    // reads at its edges, and the part a map screenshot keeps (three sprites less
    // than the picture each way, one sprite in from its top and left; a pixel more
    // around it for the rounding of its rows).
    Rect kept(src.left() - 1, src.top() - 1, src.width() + 2, src.height() + 2);
    const int s = std::max<int>(1, g_gameConfig.getSpriteSize());
    const Rect screenshot(s - 1, s - 1, whole.width() - 3 * s + 2, whole.height() - 3 * s + 2);
    if (screenshot.isValid())
        kept = kept.united(screenshot);
    return kept.intersection(whole);
}

void MapView::drawLights()
{
    LightView* light = m_lightView.get();
    const bool fading = m_floorViewMode == Vel::FadeFloors && m_floorFading != 0;
    const Position camera = m_frame.camera;
    const int s = std::max<int>(1, light->getTileSize());
    const int width = std::max(0, light->getMapSize().width());

    for (int z = m_floorMax; z >= m_floorMin && z < int(m_floors.size()); --z) {
        const float f = fading ? getFloorFadeFactor(uint8_t(z)) : 1.0f;
        if (fading && f == 0.0f)
            break;
        Position covered;
        const bool transparent = isFloorTransparent(uint8_t(z), covered);
        const FloorCache& floor = m_floors[size_t(z)];

        if (!(m_fadingState == 2 && f < 1.0f)) {
            for (const TilePtr& tile : floor.lightTiles) {
                if (transparent && isNearCamera(tile->getPosition(), uint8_t(z), covered))
                    continue;
                const Point p = transformPositionTo2D(tile->getPosition(), camera);
                if (p.x < 0 || p.y < 0)
                    continue; // outside the light map: ignored
                const size_t cell = size_t(p.y / s) * size_t(width) + size_t(p.x / s);
                light->markCell(cell, light->getSourceCount());
            }
        }
        for (const TilePtr& tile : floor.shownTiles)
            tile->drawLight(m_frame, transformPositionTo2D(tile->getPosition(), camera), light);
        for (const MissilePtr& missile : g_map.getFloorMissiles(uint8_t(z)))
            missile->draw(transformPositionTo2D(missile->getPosition(), camera), false, light);
    }
}

void MapView::drawTexts(const Rect& mapArea)
{
    const Position camera = m_frame.camera;
    const float staticScale = g_app.getStaticTextScale();
    g_drawPools.setScaleFactor(staticScale);
    auto textPoint = [&](const Position& q) {
        const int d = int(q.z) - int(camera.z);
        const int x = ((m_virtualCenterOffset.x - camera.x) + d + q.x) * m_tileSize - m_frame.drawOffset.x;
        const int y = ((m_virtualCenterOffset.y - camera.y) + d + q.y) * m_tileSize - m_frame.drawOffset.y;
        return Point(mapArea.left() + int(float(x) * m_frame.horizontalStretchFactor),
                     mapArea.top() + int(float(y) * m_frame.verticalStretchFactor));
    };
    // Copies of the lists (a text drawn may change them), in buffers kept between frames.
    std::vector<StaticTextPtr>& texts = m_staticTextsDrawn;
    texts.assign(g_map.getStaticTexts().begin(), g_map.getStaticTexts().end());
    for (const StaticTextPtr& text : texts) {
        if (!text || text->getMessageMode() == 0)
            continue;
        Point p = textPoint(text->getPosition());
        if (staticScale != 1.0f)
            p = Point(int(float(p.x) / staticScale), int(float(p.y) / staticScale));
        text->drawText(p, mapArea);
    }
    // Animated texts of the camera floor, at the scale of animated texts (each
    // text divides by it itself).
    g_drawPools.setScaleFactor(g_app.getAnimatedTextScale());
    std::vector<AnimatedTextPtr>& animated = m_animatedTextsDrawn;
    animated.assign(g_map.getAnimatedTexts().begin(), g_map.getAnimatedTexts().end());
    for (const AnimatedTextPtr& text : animated) {
        if (text && text->getPosition().z == camera.z)
            text->drawText(textPoint(text->getPosition()), mapArea);
    }
    g_drawPools.setScaleFactor(1.0f);
    std::vector<TilePtr>& tiles = m_tilesWithTextDrawn;
    tiles.assign(m_tilesWithText.begin(), m_tilesWithText.end());
    for (const TilePtr& tile : tiles) {
        Point p = textPoint(tile->getPosition());
        p.y += 5;
        tile->drawTexts(p);
    }
    // The copies hold no text or tile beyond the pass.
    texts.clear();
    animated.clear();
    tiles.clear();
}

// The map pool's before-draw hook of a view: set once, it applies the values of the
// frame the pool draws (the slot its action chose) to the view's shader.
struct MapView::BeforeDrawHook
{
    std::shared_ptr<MainThreadLink> link;
    void operator()() const { applyFrameShader(*link); }
};

void MapView::registerEvents()
{
    MainThreadLink& link = *m_mainThreadLink;
    const uint8_t slot = link.nextFrameSlot;
    link.frames[slot] = FrameValues{m_frame.srcRect,
                                    m_frame.camera,
                                    float(std::max(1, m_rectDimension.width())),
                                    float(std::max(1, m_rectDimension.height())),
                                    float(m_tileSize),
                                    m_drawDimension,
                                    m_virtualCenterOffset};
    link.nextFrameSlot = static_cast<uint8_t>((slot + 1) % MainThreadLink::FrameSlots);
    DrawPool* current = g_drawPools.getCurrentPool();
    if (!current)
        return;
    // The action is the link and the slot; the frame holds the link beside it.
    current->addAction(
        [at = &link, slot] {
            DrawPool* pool = g_drawPools.get(DrawPoolType::MAP);
            if (!pool)
                return;
            at->drawnFrameSlot = slot;
            const auto* hook = pool->getBeforeDraw().target<BeforeDrawHook>();
            if (!hook || hook->link.get() != at)
                pool->setBeforeDraw(BeforeDrawHook{at->shared_from_this()});
            if (!pool->getAfterDraw())
                pool->setAfterDraw([] {
                    if (g_renderContext) {
                        g_renderContext->setShaderProgram(nullptr);
                        g_renderContext->setOpacity(1.0f);
                    }
                });
        },
        m_mainThreadLink);
}

void MapView::applyFrameShader(MainThreadLink& link)
{
    DrawPool* pool = g_drawPools.get(DrawPoolType::MAP);
    if (!pool)
        return;
    const FrameValues& frame = link.frames[link.drawnFrameSlot];
    std::lock_guard viewLock(link.mutex);
    MapView* self = link.view;
    if (!self)
        return;
    std::lock_guard lock(self->m_shaderMutex);
    float opacity = 1.0f;
    const int64_t now = g_clock.millis();
    if (!self->m_shaderSwitchDone && self->m_shaderFadeOut > 0) {
        const float e = float(now - self->m_shaderFadeStart.load()) * 0.001f / self->m_shaderFadeOut;
        opacity = 1.0f - e;
        if (e > 1.0f) {
            self->m_shader = self->m_nextShader;
            self->m_nextShader.reset();
            self->m_shaderSwitchDone = true;
            self->m_shaderFadeStart.store(now);
        }
    }
    if (self->m_shaderSwitchDone && self->m_shader && self->m_shaderFadeIn > 0)
        opacity = std::min(float(now - self->m_shaderFadeStart.load()) * 0.001f / self->m_shaderFadeIn, 1.0f);
    if (self->m_shader && g_renderContext) {
        PainterShaderProgram& shader = *self->m_shader;
        if (shader.bind()) {
            const float w = frame.width;
            const float h = frame.height;
            const float t = frame.tileSize;
            const Size& draw = frame.draw;
            const Point& v = frame.center;
            const Rect& src = frame.src;
            const Position& camera = frame.camera;
            const Position& start = self->m_shaderStartPosition;
            auto set2 = [&](int slot, float x, float y) {
                if (const int loc = shader.getUniformLocation(slot); loc >= 0)
                    glUniform2f(loc, x, y);
            };
            set2(PainterShaderProgram::MapCenterCoordUniform, float((src.left() + src.right()) / 2) / w,
                 1.0f - float((src.top() + src.bottom()) / 2) / h);
            set2(PainterShaderProgram::MapGlobalCoordUniform, float(int((camera.x - draw.width() / 2) * t)) / h,
                 float(int((draw.height() / 2 - camera.y) * t)) / h);
            if (const int loc = shader.getUniformLocation(PainterShaderProgram::MapZoomUniform); loc >= 0)
                glUniform1f(loc, pool->getScaleFactor());
            const int dz = int(camera.z) - int(start.z);
            set2(PainterShaderProgram::WalkOffsetUniform, float(dz + v.x + camera.x - start.x) * t / w,
                 -(float(dz + v.y + camera.y - start.y) * t) / h);
            g_renderContext->setShaderProgram(&shader);
        }
    }
    if (g_renderContext)
        g_renderContext->setOpacity(opacity);
    // Without a map shader the picture takes the light as it is drawn, and the
    // separate light pass over it is left out.
    if (!self->m_shader && !self->m_nextShader && opacity == 1.0f && self->m_lightView)
        self->m_lightView->lightPassInPlace();
}

void MapView::draw(DrawPoolType type, const Rect& mapArea)
{
    switch (type) {
    case DrawPoolType::MAP: {
        // The sea floor's frame buffer clears to the sea's blue.
        const Color clear =
            getCameraPosition().z == g_gameConfig.getMapSeaFloor() ? Color(39, 76, 165, 255) : Color::black;
        // The passes' callbacks capture one pointer each (the pass's values on this
        // stack: the callbacks run before draw returns), small enough to be held
        // inside std::function without an allocation each frame.
        const Pass pass{this, mapArea, m_frame.srcRect, clear};
        const Pass* at = &pass;
        // The names and bars go into the creature information pool as the map pass
        // draws their creatures: its frame is recorded around the map's.
        const auto drawMap = [at] {
            g_drawPools.preDraw(
                DrawPoolType::MAP,
                [at] {
                    if (DrawPool* pool = g_drawPools.getCurrentPool())
                        pool->setScaleFactor(at->view->m_frame.scaleFactor);
                    at->view->drawFloor();
                },
                [at] { at->view->registerEvents(); }, at->area, at->src, at->clear);
        };
        if (g_drawPools.get(DrawPoolType::CREATURE_INFORMATION))
            g_drawPools.preDraw(DrawPoolType::CREATURE_INFORMATION, drawMap);
        else
            drawMap();
        break;
    }
    case DrawPoolType::LIGHT: {
        const Pass pass{this, mapArea, m_frame.srcRect, Color::black};
        const Pass* at = &pass;
        g_drawPools.preDraw(DrawPoolType::LIGHT, [at] {
            MapView& view = *at->view;
            if (DrawPool* pool = g_drawPools.getCurrentPool())
                pool->setScaleFactor(float(view.m_lightView->getTileSize()) /
                                     float(std::max<int>(1, g_gameConfig.getSpriteSize())));
            view.m_lightView->clear();
            view.drawLights();
            view.m_lightView->draw(at->area, at->src);
        });
        break;
    }
    case DrawPoolType::FOREGROUND_MAP: {
        const Pass pass{this, mapArea, m_frame.srcRect, Color::black};
        const Pass* at = &pass;
        g_drawPools.preDraw(DrawPoolType::FOREGROUND_MAP, [at] { at->view->drawTexts(at->area); });
        break;
    }
    case DrawPoolType::CREATURE_INFORMATION:
        // Recorded with the map pass (see the map pool above).
        break;
    default:
        break;
    }
}
