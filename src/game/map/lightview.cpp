#include "game/map/lightview.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "core/eventdispatcher.h"
#include "graphics/matrix3.h"
#include "core/stdext/hash.h"
#include "game/session/gameconfig.h"
#include "graphics/drawhash.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/image.h"
#include "graphics/rendercontext.h"
#include "graphics/texture.h"

LightView::LightView(const Size& mapSize) : m_mapSize(mapSize)
{
    if (mapSize.width() > 0 && mapSize.height() > 0) {
        const size_t cells = size_t(mapSize.width()) * size_t(mapSize.height());
        m_cells.assign(cells, 0);
        m_pixels[0].assign(cells * 4, 0);
        m_pixels[1].assign(cells * 4, 0);
    }
    // The texture is a GL object: made on the main thread, for the size the view has then.
    // The texture is a GL object: made on the main thread by the first recorded
    // action that draws it (the action holds the view; a task posted from here could
    // outlive it).
}

LightView::~LightView() = default;

DrawPool* LightView::pool() const
{
    return g_drawPools.get(DrawPoolType::LIGHT);
}

bool LightView::isEnabled() const
{
    const DrawPool* p = pool();
    return p && p->isEnabled();
}

void LightView::setEnabled(bool enabled)
{
    if (DrawPool* p = pool())
        p->setEnabled(enabled);
}

void LightView::resize(const Size& size, uint16_t tileSize)
{
    if (size == m_mapSize && tileSize == m_tileSize)
        return;
    m_mapSize = size;
    m_tileSize = tileSize;
    if (DrawPool* p = pool())
        p->setScaleFactor(float(tileSize) / float(std::max<int>(1, g_gameConfig.getSpriteSize())));
    const size_t cells = size_t(std::max(0, size.width())) * size_t(std::max(0, size.height()));
    m_cells.resize(cells, 0);
    m_sources.clear();
    {
        std::lock_guard lock(m_lock);
        m_pixels[0].resize(cells * 4, 0);
        m_pixels[1].resize(cells * 4, 0);
        m_pixelsReady = false;
    }
    // The texture's storage follows at the next upload, on the main thread.
}

void LightView::addLightSource(const Point& pos, const Light& light)
{
    if (!m_isDark || light.intensity == 0)
        return;
    if (!m_sources.empty()) {
        Source& last = m_sources.back();
        if (last.pos == pos && last.light.color == light.color) {
            last.light.intensity = std::max(last.light.intensity, light.intensity);
            return;
        }
    }
    // Unsigned arithmetic: far points off the map must not overflow a signed value.
    uint64_t hash = uint64_t(uint32_t(pos.x)) * 15u + uint64_t(uint32_t(pos.y)) + 1575u;
    stdext::hash_combine(hash, light.intensity);
    stdext::hash_combine(hash, light.color);
    if (DrawPool* p = pool()) {
        const float opacity = p->getCurrentState().opacity;
        if (opacity < 1.0f)
            stdext::hash_combine(hash, opacity);
        if (!p->putFrameHash(hash))
            return;
    }
    m_sources.push_back({pos, light});
}

void LightView::clear()
{
    m_sources.clear();
    const size_t cells = size_t(std::max(0, m_mapSize.width())) * size_t(std::max(0, m_mapSize.height()));
    m_cells.assign(cells, 0);
}

void LightView::lightCell(uint8_t rgb[3], int cx, int cy, uint16_t tileSize, const Source* sources, size_t count)
{
    const int t = tileSize;
    const float invT = 1.0f / float(t);
    for (size_t k = 0; k < count; ++k) {
        const Source& s = sources[k];
        const int intensity = s.light.intensity;
        const int dx = cx - s.pos.x;
        const int dy = cy - s.pos.y;
        const int64_t d2 = int64_t(dx) * dx + int64_t(dy) * dy;
        if (d2 > int64_t(t) * t * intensity * intensity)
            continue;
        float f = float(intensity) * 0.2f - std::sqrt(float(d2)) * invT * 0.2f;
        if (f < 0.01f)
            continue;
        f = std::min(f, 1.0f);
        const unsigned index = s.light.color;
        if (index == 0 || index > 215)
            continue; // black adds nothing
        const float channel[3] = {float((index / 36) % 6) * 51.0f / 255.0f, float((index / 6) % 6) * 51.0f / 255.0f,
                                  float(index % 6) * 51.0f / 255.0f};
        for (int c = 0; c < 3; ++c)
            rgb[c] = std::max<uint8_t>(rgb[c], uint8_t(f * channel[c] * 255.0f));
    }
}

void LightView::computePixels()
{
    ++m_computeCount;
    const int width = std::max(0, m_mapSize.width());
    const int height = std::max(0, m_mapSize.height());
    const uint8_t base[3] = {uint8_t(m_globalLightColor.rF() * 255.0f), uint8_t(m_globalLightColor.gF() * 255.0f),
                             uint8_t(m_globalLightColor.bF() * 255.0f)};
    std::vector<uint8_t>& out = m_pixels[0];
    const int t = m_tileSize;
    const int half = t / 2;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const size_t cell = size_t(y) * size_t(width) + size_t(x);
            uint8_t rgb[3] = {base[0], base[1], base[2]};
            const size_t first = m_cells[cell];
            if (first < m_sources.size())
                lightCell(rgb, t * x + half, t * y + half, m_tileSize, m_sources.data() + first,
                          m_sources.size() - first);
            out[cell * 4] = rgb[0];
            out[cell * 4 + 1] = rgb[1];
            out[cell * 4 + 2] = rgb[2];
            out[cell * 4 + 3] = 255;
        }
    }
    std::lock_guard lock(m_lock);
    std::swap(m_pixels[0], m_pixels[1]);
    m_pixelsReady = true;
}

void LightView::draw(const Rect& dest, const Rect& src)
{
    DrawPool* p = pool();
    bool changed = true;
    if (p) {
        p->putFrameHash(drawhash::pointHash(src.topLeft()));
        p->putFrameHash(m_globalLightColor.rgba());
        // Where the light map is drawn belongs to the picture too (a frame like the
        // last one need not be drawn again).
        uint64_t place = drawhash::pointHash(dest.topLeft());
        drawhash::combine(place, drawhash::pointHash(dest.right(), dest.bottom()));
        drawhash::combine(place, drawhash::pointHash(src.right(), src.bottom()));
        p->putFrameHash(place);
        changed = p->isFrameChanged();
    }
    if (changed && m_cells.size() == size_t(std::max(0, m_mapSize.width())) * size_t(std::max(0, m_mapSize.height())))
        computePixels();
    // The pool starts each frame's hash itself; resetting it here as well would make
    // every frame look changed.
    if (!p)
        return;
    auto self = weak_from_this().lock();
    if (!self)
        return;
    const uint8_t slot = m_nextRenderSlot;
    m_renderSlots[slot] = RenderSlot{dest, src, m_mapSize, m_tileSize};
    m_nextRenderSlot = static_cast<uint8_t>((slot + 1) % RenderSlots);
    // It draws the light map over dest and nowhere else.
    p->addAction(RenderAction{this, slot}, std::move(self), dest);
}

bool LightView::prepareTexture(const Size& size)
{
    if (size.width() <= 0 || size.height() <= 0)
        return false;
    if (!m_texture) {
        m_texture = std::make_shared<Texture>(size);
        m_texture->setSmooth(true);
    }
    {
        std::lock_guard lock(m_lock);
        if (m_pixelsReady && m_pixels[1].size() == size_t(size.width()) * size_t(size.height()) * 4) {
            if (m_texture->getSize() != size)
                m_texture->setupSize(size);
            if (m_texture->getId() == 0)
                m_texture->generateId();
            auto image = std::make_shared<Image>(size, 4, m_pixels[1].data());
            m_texture->uploadPixels(image, false);
            m_pixelsReady = false;
        }
    }
    return true;
}

bool LightView::lightPassInPlace()
{
    RenderContext* context = g_renderContext.get();
    DrawPool* light = pool();
    if (!context || !light || !light->isEnabled())
        return false;
    // The lists this pass will render: the light pool's must be this view's light and
    // nothing else, drawn by the action of one slot.
    g_drawPools.takeFrameForPass(DrawPoolType::LIGHT);
    const RenderAction* mine = nullptr;
    for (const DrawPool::DrawObject& object : light->getRenderingList()) {
        const RenderAction* action = object.action ? object.action.target<RenderAction>() : nullptr;
        if (!action || action->view != this || mine || object.frameBufferStep.kind != DrawPool::FrameBufferStep::None)
            return false;
        mine = action;
    }
    if (!mine)
        return false;
    // The names and bars take the light in the built-in programs, under normal
    // blending: (name x a + map x (1 - a)) x light is name x light x a + map x light
    // x (1 - a). Anything else keeps the separate pass.
    if (DrawPool* information = g_drawPools.get(DrawPoolType::CREATURE_INFORMATION);
        information && information->isEnabled()) {
        g_drawPools.takeFrameForPass(DrawPoolType::CREATURE_INFORMATION);
        for (const DrawPool::DrawObject& object : information->getRenderingList()) {
            const DrawPoolState& state = object.state;
            if (object.isAction() || state.shaderProgram || state.compositionMode != RenderContext::CompositionNormal ||
                state.blendEquation != DrawPoolState::DefaultBlendEquation)
                return false;
        }
    }
    const RenderSlot& r = m_renderSlots[mine->slot];
    if (!prepareTexture(r.size) || m_texture->getId() == 0 || m_texture->getSize() != r.size)
        return false;
    // Window pixel (x, y) to the light map's 0..1 range, as the separate pass's quad
    // maps dest onto the texels of src (one texel a tile): u = (src.x1 + (x - dest.x1)
    // x src width / dest width) / tile size / light map width, and the same for v.
    const double t = std::max<double>(1.0, r.tileSize);
    const double kx = double(r.src.width()) / double(std::max(1, r.dest.width()));
    const double ky = double(r.src.height()) / double(std::max(1, r.dest.height()));
    const double w = t * double(r.size.width());
    const double h = t * double(r.size.height());
    const Matrix3 windowToLight({float(kx / w), 0.0f, 0.0f, 0.0f, float(ky / h), 0.0f,
                                 float((double(r.src.left()) - double(r.dest.left()) * kx) / w),
                                 float((double(r.src.top()) - double(r.dest.top()) * ky) / h), 1.0f});
    context->setMapLight(m_texture->getId(), windowToLight, r.dest);
    m_inPlacePass = g_drawPools.getPassCount();
    m_inPlaceSlot = mine->slot;
    return true;
}

bool LightView::isLitInPlaceThisPass() const { return m_inPlacePass == g_drawPools.getPassCount(); }

void LightView::render(uint8_t slot)
{
    // The map picture and the names and bars took this light in as they were drawn.
    if (m_inPlacePass == g_drawPools.getPassCount() && m_inPlaceSlot == slot)
        return;
    const RenderSlot& r = m_renderSlots[slot];
    const Rect& dest = r.dest;
    const Rect& src = r.src;
    const uint16_t tileSize = r.tileSize;
    if (!prepareTexture(r.size))
        return;
    if (dest != m_dest || src != m_src) {
        m_dest = dest;
        m_src = src;
        m_coords.clear();
        const float t = std::max<float>(1.0f, tileSize);
        m_coords.getVertexArray().addQuad(float(dest.left()), float(dest.top()), float(dest.right() + 1), float(dest.bottom() + 1));
        m_coords.getTextureCoordArray().addQuad(float(src.left()) / t, float(src.top()) / t, float(src.right() + 1) / t,
                                                float(src.bottom() + 1) / t);
    }
    if (!g_renderContext)
        return;
    g_renderContext->setCompositionMode(1);
    g_renderContext->setTransformMatrix(Matrix3::identity());
    g_renderContext->setColor(Color::white);
    g_renderContext->setOpacity(1.0f);
    g_renderContext->setTexture(m_texture);
    g_renderContext->drawCoords(m_coords);
    g_renderContext->setCompositionMode(0);
}

std::vector<uint8_t> LightView::copyFrontPixels(bool* ready) const
{
    std::lock_guard lock(m_lock);
    if (ready)
        *ready = m_pixelsReady;
    return m_pixels[1];
}
