#pragma once
// The store of file textures (g_textures): a cache by resolved path, the list of
// animated textures that the main thread advances, the empty texture and the live
// reload of changed files. The reader/writer lock guards the cache and the list:
// shared for lookups, the animation walk and live reload, exclusive for changes.
// Lookups and loads on any thread (usually the logic thread); GL work on the main
// thread.
#include <cstdint>
#include <iosfwd>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "core/scheduledevent.h"
#include "graphics/animatedtexture.h"
#include "graphics/texture.h"
#include "graphics/texturematrixregistry.h"

class TextureManager
{
public:
    // A texture unused this long and held by nobody else leaves the cache.
    static constexpr int64_t UnusedTextureMillis = 1'500'000;
    // How often live reload looks at the files of the cached textures.
    static constexpr int32_t LiveReloadInterval = 1000;

    // The texture of a file ("png" is guessed for a name without that type), loaded
    // once and then taken from the cache. A "/downloads/" file that has arrived is
    // decoded afresh on every call and not cached. An unreadable file logs an error
    // and gives an empty pointer; nothing is cached for it, so the next call tries
    // again. The result records the lookup time and takes the smoothing asked for.
    TexturePtr getTexture(const std::string& fileName, bool smooth = false);
    // Script g_textures.preload: loads into the cache, drops the result.
    void preload(const std::string& fileName, bool smooth) { getTexture(fileName, smooth); }

    // Decodes PNG or APNG, else JPEG, else GIF. Several shown frames give an
    // AnimatedTexture, appended to the animated list; one frame a plain Texture
    // waiting for its upload. Undecodable content gives an empty pointer.
    TexturePtr loadTexture(std::istream& in);
    TexturePtr loadTexture(std::string_view bytes);

    // Starts the check of the cached files every second on the main thread; later
    // calls do nothing.
    void liveReload();
    bool isLiveReloading() const;
    // One pass of live reload (main thread): every cached texture whose file changed
    // after it was read gets the new pixels. Answers how many were replaced.
    size_t reloadChangedTextures();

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
    // Application teardown: stops live reload; the caches, the texture matrices and
    // the empty texture.
    void terminate();

    const TexturePtr& getEmptyTexture() const { return m_emptyTexture; }
    void setEmptyTexture(TexturePtr texture) { m_emptyTexture = std::move(texture); }

    // The matrices of the texture sizes in use (emptied by terminate).
    TextureMatrixRegistry& getTextureMatrices() { return m_textureMatrices; }

    size_t getCacheSize() const;
    std::vector<AnimatedTexturePtr> getAnimatedTextures() const;

    // File times come in 100-nanosecond units since 1601; load times are seconds
    // since 1970. Live reload compares them in seconds.
    static int64_t fileTimeToUnixSeconds(int64_t fileTime);

private:
    absl::flat_hash_map<std::string, TexturePtr> m_cache;
    std::vector<AnimatedTexturePtr> m_animatedTextures;
    TexturePtr m_emptyTexture;
    ScheduledEventPtr m_liveReloadEvent; // guarded by m_liveReloadMutex
    mutable std::mutex m_liveReloadMutex;
    mutable std::shared_mutex m_mutex;
    TextureMatrixRegistry m_textureMatrices;
};

extern TextureManager g_textures;
