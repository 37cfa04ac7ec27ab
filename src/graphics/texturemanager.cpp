#include "graphics/texturemanager.h"

#include <algorithm>
#include <mutex>

#include "core/clock.h"

TextureManager g_textures;

TexturePtr TextureManager::findTexture(const std::string& path, bool smooth)
{
    TexturePtr texture;
    {
        std::shared_lock lock(m_mutex);
        if (const auto it = m_cache.find(path); it != m_cache.end())
            texture = it->second;
    }
    if (texture) {
        texture->setLastUse(g_clock.millis());
        if (texture->isSmooth() != smooth)
            texture->setSmooth(smooth);
    }
    return texture;
}

void TextureManager::cacheTexture(const std::string& path, const TexturePtr& texture)
{
    std::unique_lock lock(m_mutex);
    m_cache[path] = texture;
}

void TextureManager::addAnimatedTexture(const AnimatedTexturePtr& texture)
{
    std::unique_lock lock(m_mutex);
    m_animatedTextures.push_back(texture);
}

void TextureManager::updateAnimatedTextures()
{
    std::shared_lock lock(m_mutex);
    for (const auto& texture : m_animatedTextures)
        texture->updateAnimation();
}

size_t TextureManager::sweepCache(int64_t now, int64_t maxIdle)
{
    std::unique_lock lock(m_mutex);
    // Under the exclusive lock nobody can copy a pointer out of the cache, so a
    // count of one cannot grow while we look at it.
    return absl::erase_if(m_cache, [&](const auto& entry) {
        const TexturePtr& texture = entry.second;
        return texture.use_count() == 1 && now - texture->getLastUse() > maxIdle;
    });
}

size_t TextureManager::sweepAnimatedTextures(int64_t now, int64_t maxIdle)
{
    std::unique_lock lock(m_mutex);
    return std::erase_if(m_animatedTextures, [&](const AnimatedTexturePtr& texture) {
        return texture.use_count() == 1 && now - texture->getLastUse() > maxIdle;
    });
}

void TextureManager::clearCache()
{
    std::unique_lock lock(m_mutex);
    m_animatedTextures.clear();
    m_cache.clear();
}

void TextureManager::terminate()
{
    clearCache();
    m_textureMatrices.clear();
    m_emptyTexture.reset();
}

size_t TextureManager::getCacheSize() const
{
    std::shared_lock lock(m_mutex);
    return m_cache.size();
}

std::vector<AnimatedTexturePtr> TextureManager::getAnimatedTextures() const
{
    std::shared_lock lock(m_mutex);
    return m_animatedTextures;
}
