#include "graphics/drawpoolmanager.h"

#include "graphics/atlasregion.h"
#include "graphics/graphics.h"
#include "graphics/texture.h"
#include "graphics/textureatlas.h"

DrawPoolManager g_drawPools;

namespace {
thread_local DrawPoolType t_currentType = DrawPoolType::LAST;
} // namespace

DrawPool* DrawPoolManager::get(DrawPoolType type) const
{
    const auto index = static_cast<size_t>(type);
    return index < PoolCount ? m_pools[index].get() : nullptr;
}

void DrawPoolManager::setPool(DrawPoolType type, std::unique_ptr<DrawPool> pool)
{
    const auto index = static_cast<size_t>(type);
    if (index < PoolCount)
        m_pools[index] = std::move(pool);
}

void DrawPoolManager::terminate()
{
    m_screenFrameBuffer.reset();
    m_screenShader.reset();
    for (auto& pool : m_pools)
        pool.reset();
}

DrawPoolType DrawPoolManager::getCurrentType() const { return t_currentType; }

void DrawPoolManager::repaint(DrawPoolType type) const
{
    if (DrawPool* pool = get(type))
        pool->repaint();
}

AtlasRegion* DrawPoolManager::getAtlasRegion(const Texture& texture) const
{
    const DrawPool* pool = get(t_currentType);
    if (!pool || !pool->getAtlas())
        return nullptr;
    AtlasRegion* region = texture.getAtlasRegion(pool->getAtlas()->getIndex());
    return region && region->isReady() ? region : nullptr;
}

void DrawPoolManager::removeTextureFromAtlases(uint32_t textureId, bool smooth) const
{
    for (const auto& pool : m_pools) {
        if (pool && pool->getAtlas())
            pool->getAtlas()->removeTexture(textureId, smooth);
    }
}

bool DrawPoolManager::updateViewport(const Size& size)
{
    if (size == m_size)
        return false;
    m_size = size;
    m_projection = Matrix3::orthographic(size);
    return true;
}

void DrawPoolManager::draw()
{
    updateViewport(g_graphics.getViewportSize());
    for (const auto& pool : m_pools) {
        if (!pool || !pool->isEnabled())
            continue;
        // A pool without a frame buffer renders its last list again each pass.
        if (!pool->takeFrame() && pool->getFrameBuffer())
            continue;
        for (const auto& object : pool->getRenderingList()) {
            if (object.action)
                object.action();
        }
    }
}
