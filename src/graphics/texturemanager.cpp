/*
 * Turns image files into shared textures, remembers them under their resolved path and refreshes
 * them when the files change. A lookup runs from getTexture through the cache to the byte overload
 * of loadTexture, which tries the decoders in turn and puts animations on a second list. m_mutex
 * guards the cache and that list, but it is not held while a file is read or decoded, because
 * loading an animation takes it exclusively. Live reload has a mutex of its own for the event
 * handle. Pixels are replaced only on the GL thread.
 */
#include "graphics/texturemanager.h"

#include <algorithm>
#include <chrono>
#include <istream>
#include <iterator>
#include <sstream>
#include <utility>

#include "core/clock.h"
#include "core/eventdispatcher.h"
#include "core/logger.h"
#include "core/resourcemanager.h"
#include "graphics/apngloader.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/graphics.h"
#include "graphics/image.h"
#include "net/http.h"
#include "platform/platform.h"

TextureManager g_textures;

namespace {
constexpr std::string_view DownloadsPrefix = "/downloads/";

// Wall-clock seconds, because load times are compared with file modification times. Last-use times
// come from g_clock in milliseconds instead, and the two must not be mixed.
int64_t unixSecondsNow()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The APNG play count where the animated texture keeps 16 bits (0 stays endless).
uint16_t loopCountOf(uint32_t playCount) { return static_cast<uint16_t>(std::min<uint32_t>(playCount, 0xFFFF)); }
} // namespace

int64_t TextureManager::fileTimeToUnixSeconds(int64_t fileTime)
{
    constexpr int64_t TicksPerSecond = 10'000'000;
    constexpr int64_t SecondsFrom1601To1970 = 11'644'473'600;
    // The division drops fractions of a second: 116'444'736'015'000'000 gives 11'644'473'601, and
    // less the offset that is second 1 of 1970.
    return fileTime / TicksPerSecond - SecondsFrom1601To1970;
}

TexturePtr TextureManager::getTexture(const std::string& fileName, bool smooth)
{
    // The resolved path is the cache key, without the guessed extension, so names that resolve
    // alike share one texture.
    const std::string path = g_resources.resolvePath(fileName);

    TexturePtr texture;
    {
        // The pointer is copied out under the lock, so the texture survives even if a sweep drops
        // its entry right after.
        std::shared_lock lock(m_mutex);
        if (const auto it = m_cache.find(path); it != m_cache.end())
            texture = it->second;
    }

    // A download is taken as it stands now: it may be replaced by a newer one.
    if (path.starts_with(DownloadsPrefix)) {
        // The prefix is cut off for the lookup: "/downloads/a.png" is asked for as "a.png". If no
        // download has arrived, a cached texture or the file load below serves instead.
        if (const auto download = g_resources.findDownloadedFile(std::string_view(path).substr(DownloadsPrefix.size())))
            texture = loadTexture(download->response);
    }

    if (!texture) {
        try {
            std::stringstream stream;
            g_resources.readFileStream(g_resources.guessFilePath(path, "png"), stream);
            texture = loadTexture(stream);
        } catch (const std::exception& e) {
            // The exception ends here, texture stays empty and nothing enters the cache.
            g_logger.error("Unable to load texture '{}': {}", fileName, e.what());
        }
        if (texture) {
            // Set before the texture is published, since reloadChangedTextures compares this time
            // with the file's as soon as it finds the entry.
            texture->setLoadTime(unixSecondsNow());
            texture->allowAtlasCache();
            // Decoding ran outside the lock; a texture another thread stored for the
            // same path meanwhile is replaced.
            std::unique_lock lock(m_mutex);
            m_cache[path] = texture;
        }
    }

    if (texture) {
        texture->setLastUse(g_clock.millis());
        // The texture is shared, so the latest caller's smoothing applies to every holder.
        if (texture->isSmooth() != smooth)
            texture->setSmooth(smooth);
    }
    return texture;
}

TexturePtr TextureManager::loadTexture(std::istream& in)
{
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return loadTexture(bytes);
}

TexturePtr TextureManager::loadTexture(std::string_view bytes)
{
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());

    ApngImage apng;
    bool isPng = true;
    try {
        decodeApng(data, bytes.size(), apng);
    } catch (const std::exception&) {
        // A throw from the decoder is how content that is not PNG is recognised; the same bytes
        // then go to the JPEG and GIF decoders.
        isPng = false;
    }

    if (isPng) {
        const uint32_t first = apng.firstShownFrame();
        const uint32_t shown = apng.shownFrames();
        if (shown == 0 || first >= apng.framesRead)
            return nullptr;
        const Size size(static_cast<int>(apng.width), static_cast<int>(apng.height));
        // Without delays there is nothing to time the frames by, and the first shown frame becomes
        // a still texture.
        if (shown > 1 && !apng.delays.empty()) {
            std::vector<ImagePtr> frames;
            std::vector<uint16_t> durations;
            frames.reserve(shown);
            durations.reserve(shown);
            for (uint32_t i = 0; i < shown; ++i) {
                frames.push_back(std::make_shared<Image>(size, 4, apng.frame(first + i)));
                // Every frame needs a duration: five frames with three delays get 0 for the last
                // two.
                durations.push_back(i < apng.delays.size() ? apng.delays[i] : 0);
            }
            auto animated = std::make_shared<AnimatedTexture>(size, frames, std::move(durations), loopCountOf(apng.playCount));
            // Takes m_mutex exclusively, so loadTexture must not be called with that lock held.
            addAnimatedTexture(animated);
            return animated;
        }
        return std::make_shared<Texture>(std::make_shared<Image>(size, 4, apng.frame(first)), false, false);
    }

    ImagePtr image = Image::loadJPEG(data, bytes.size());
    if (!image)
        image = Image::loadGIF(data, bytes.size());
    if (!image)
        return nullptr;

    // A still image has no frame list and keeps its pixels in the image itself.
    if (!image->getFrames().empty()) {
        std::vector<ImagePtr> frames;
        std::vector<uint16_t> durations;
        for (const Image::Frame& frame : image->getFrames()) {
            frames.push_back(frame.image);
            durations.push_back(frame.duration);
        }
        auto animated = std::make_shared<AnimatedTexture>(image->getSize(), frames, std::move(durations), image->getLoopCount());
        addAnimatedTexture(animated);
        return animated;
    }
    return std::make_shared<Texture>(image, false, false);
}

void TextureManager::liveReload()
{
    // Check and creation happen under one lock, so two callers cannot both start an event.
    std::lock_guard lock(m_liveReloadMutex);
    if (m_liveReloadEvent)
        return;
    m_liveReloadEvent = g_mainDispatcher.cycleEvent([this] { reloadChangedTextures(); }, LiveReloadInterval);
}

bool TextureManager::isLiveReloading() const
{
    std::lock_guard lock(m_liveReloadMutex);
    return m_liveReloadEvent != nullptr;
}

size_t TextureManager::reloadChangedTextures()
{
    // The upload below needs the GL context of this thread.
    if (!g_graphics.isGLThread())
        return 0;

    // Files are read outside the lock, so lookups and insertions go on meanwhile.
    std::vector<std::pair<std::string, TexturePtr>> entries;
    {
        // The copied pointers also raise the use counts, so a sweep during the pass keeps these
        // textures.
        std::shared_lock lock(m_mutex);
        entries.assign(m_cache.begin(), m_cache.end());
    }

    size_t reloaded = 0;
    for (const auto& [path, texture] : entries) {
        // Until its first upload the texture has no GL name of its own: the upload
        // would overwrite whatever texture is bound. It is looked at again next time,
        // when it has one. Animated textures keep their frames as loaded.
        if (texture->getId() == 0 || texture->isAnimatedTexture())
            continue;

        const std::string file = g_resources.guessFilePath(path, "png");
        const int64_t modified = fileTimeToUnixSeconds(g_platform.getFileModificationTime(g_resources.getRealPath(file)));
        // Equal seconds count as unchanged: a texture loaded at second 100 is read again once the
        // file's time is 101 or later.
        if (texture->getLoadTime() >= modified)
            continue;

        // When this gives no image, the old pixels and the old load time stay, so the next pass
        // tries again.
        ImagePtr image = Image::load(file);
        if (!image)
            continue;
        // Name and smoothing are read before the upload, because the atlases filed their copy
        // under these.
        const uint32_t oldId = texture->getId();
        const bool smooth = texture->isSmooth();
        texture->uploadPixels(image, texture->hasMipmaps());
        texture->setLoadTime(unixSecondsNow());
        // The atlases hold copies of the old pixels (and perhaps of the old size):
        // the next draw copies the texture again.
        if (texture->canCacheInAtlas())
            g_drawPools.removeTextureFromAtlases(oldId, smooth);
        ++reloaded;
    }
    return reloaded;
}

// The path is not resolved here and the disk is not touched, so a raw file name hits only if it
// equals its resolved form.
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
    // Load time and last use stay as the texture carries them; live reload and sweepCache judge it
    // by those.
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
    // Shared is enough because only the textures change, not the list. updateAnimation must not
    // load or register textures, as that would wait for this very lock.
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
        // A reference, since a copy would raise the count to 2 and nothing would be dropped. With
        // now at 2'000'000 and maxIdle 1'500'000, a last use of 500'000 stays and 499'999 goes.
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
    {
        // The event goes first, as its callback uses this object. Its lock is released before
        // clearCache takes the other one.
        std::lock_guard lock(m_liveReloadMutex);
        if (m_liveReloadEvent) {
            m_liveReloadEvent->cancel();
            m_liveReloadEvent.reset();
        }
    }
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
    // A copy, so the caller walks it without the lock; while it lives, its pointers keep these
    // textures from being swept.
    return m_animatedTextures;
}
