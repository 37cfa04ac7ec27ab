#pragma once
// The store of file textures (g_textures): a cache by resolved path, the list of
// animated textures that the main thread advances, and the empty texture. The
// reader/writer lock guards the cache and the list: shared for lookups and the
// animation walk, exclusive for changes. Any thread.
#include <cstdint>
#include <shared_mutex>
#include <string>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "graphics/animatedtexture.h"
#include "graphics/texture.h"
#include "graphics/texturematrixregistry.h"

class TextureManager
{
public:
    // A texture unused this long and held by nobody else leaves the cache.
    static constexpr int64_t UnusedTextureMillis = 1'500'000;

    // The cached texture of a resolved path, or an empty pointer. A hit records the
    // lookup time and applies the smoothing asked for.
    TexturePtr findTexture(const std::string& path, bool smooth);
    // Stores a loaded texture under its resolved path, replacing an earlier entry.
    void cacheTexture(const std::string& path, const TexturePtr& texture);
    // Appends a loaded animated texture to the list the main thread advances.
    void addAnimatedTexture(const AnimatedTexturePtr& texture);

    // Main thread, once per 16 ms: advances every animated texture.
    void updateAnimatedTextures();

    // Periodic clean-up (logic thread): drops the entries held by the cache alone
    // whose last use is more than maxIdle milliseconds before now, and likewise the
    // animated textures held by the list alone, keeping the order of the rest.
    // Each answers how many it dropped.
    size_t sweepCache(int64_t now, int64_t maxIdle = UnusedTextureMillis);
    size_t sweepAnimatedTextures(int64_t now, int64_t maxIdle = UnusedTextureMillis);

    // Empties the cache and the animated list; holders elsewhere keep their textures.
    void clearCache();
    // Application teardown: the caches, the texture matrices and the empty texture.
    void terminate();

    const TexturePtr& getEmptyTexture() const { return m_emptyTexture; }
    void setEmptyTexture(TexturePtr texture) { m_emptyTexture = std::move(texture); }

    // The matrices of the texture sizes in use (emptied by terminate).
    TextureMatrixRegistry& getTextureMatrices() { return m_textureMatrices; }

    size_t getCacheSize() const;
    std::vector<AnimatedTexturePtr> getAnimatedTextures() const;

private:
    absl::flat_hash_map<std::string, TexturePtr> m_cache;
    std::vector<AnimatedTexturePtr> m_animatedTextures;
    TexturePtr m_emptyTexture;
    TextureMatrixRegistry m_textureMatrices;
    mutable std::shared_mutex m_mutex;
};

extern TextureManager g_textures;
