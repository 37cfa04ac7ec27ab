#include "graphics/texture.h"

#include <algorithm>

#include "graphics/glapi.h"

#include "core/clock.h"
#include "core/eventdispatcher.h"
#include "core/logger.h"
#include "core/stats.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/graphics.h"
#include "graphics/image.h"
#include "graphics/rendercontext.h"
#include "graphics/texturemanager.h"

namespace {
std::atomic<uint32_t> s_nextUniqueId{0};

// Upload formats by bytes per pixel. One- and two-byte images go up as luminance
// and luminance-alpha: valid unsized formats under OpenGL ES 3 that keep a grey
// value opaque and carry a second byte as alpha, where GL_RED/GL_RG would read as
// red and leave alpha at one.
GLenum formatOf(int bpp)
{
    switch (bpp) {
    case 4: return GL_RGBA;
    case 3: return GL_RGB;
    case 2: return GL_LUMINANCE_ALPHA;
    case 1: return GL_LUMINANCE;
    default: return GL_NONE;
    }
}

// The internal format of an upload. The desktop OpenGL build lets the driver store
// a texture made with the compress flag in a compressed RGBA format of its choice.
GLint internalFormatOf(GLenum format, bool compress)
{
#ifdef VELMORA_OPENGL
    if (compress)
        return GL_COMPRESSED_RGBA;
#endif
    return static_cast<GLint>(format);
}
} // namespace

Texture::Texture() : m_uniqueId(s_nextUniqueId.fetch_add(1, std::memory_order_relaxed)), m_lastUse(g_clock.millis())
{
    m_hash.store(hashOf(uniqueIdKey(m_uniqueId)), std::memory_order_release);
    g_stats.addTexture();
}

Texture::Texture(const Size& size) : Texture()
{
    if (!setupSize(size) || !g_graphics.checkGLThread("Texture::Texture"))
        return;
    generateId();
    bind();
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, size.width(), size.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    setupWrap();
    setupFilters();
}

Texture::Texture(const std::shared_ptr<Image>& image, bool uploadMipmaps, bool compress) : Texture()
{
    m_image = image;
    if (uploadMipmaps)
        setFlag(UploadMipmaps, true);
    if (compress)
        setFlag(Compress, true);
    if (image)
        setupSize(image->getSize());
}

Texture::~Texture()
{
    const uint32_t id = getId();
    const uint32_t generation = m_glGeneration.load(std::memory_order_acquire);
    if (id != 0 && g_graphics.isCurrentGeneration(generation)) {
        const bool smooth = isSmooth();
        g_mainDispatcher.addEvent([id, smooth, generation] {
            // The context may have ended (and another begun) before this ran.
            if (!g_graphics.isGLThread() || !g_graphics.isCurrentGeneration(generation))
                return;
            g_drawPools.removeTextureFromAtlases(id, smooth);
            if (g_renderContext)
                g_renderContext->forgetTexture(id);
            glDeleteTextures(1, &id);
        });
    }
    g_stats.removeTexture();
    m_image.reset();
}

uint64_t Texture::hashOf(uint64_t value)
{
    const uint64_t k = value * 0xff51afd7ed558ccdULL;
    return k ^ (k >> 33);
}

void Texture::setId(uint32_t id)
{
    m_id.store(id, std::memory_order_release);
    m_hash.store(hashOf(id != 0 ? id : uniqueIdKey(m_uniqueId)), std::memory_order_release);
}

void Texture::forgetNameOfEndedContext()
{
    if (!isOfEndedContext())
        return;
    static std::atomic<bool> s_warned{false};
    if (!s_warned.exchange(true))
        g_logger.warning("A texture made in an ended graphics context is used in a new one: it is drawn as nothing "
                         "until its pixels are uploaded again");
    setId(0);
}

void Texture::adoptName(const Texture& other)
{
    m_glGeneration.store(other.m_glGeneration.load(std::memory_order_acquire), std::memory_order_release);
    setId(other.getId());
}

void Texture::create()
{
    if (!m_image || !g_graphics.checkGLThread("Texture::create"))
        return;
    generateId();
    uploadPixels(m_image, hasFlag(UploadMipmaps), hasFlag(Compress));
    m_image.reset();
}

void Texture::generateId()
{
    if (!g_graphics.checkGLThread("Texture::generateId"))
        return;
    // A name of an ended context is not ours to delete in this one.
    const uint32_t old = getId();
    if (old != 0 && g_graphics.isCurrentGeneration(m_glGeneration.load(std::memory_order_acquire))) {
        if (g_renderContext)
            g_renderContext->forgetTexture(old);
        glDeleteTextures(1, &old);
    }
    GLuint id = 0;
    glGenTextures(1, &id);
    m_glGeneration.store(g_graphics.getGeneration(), std::memory_order_release);
    setId(id);
}

void Texture::uploadPixels(const std::shared_ptr<Image>& image, bool buildLevels, bool compress)
{
    if (!image || !g_graphics.checkGLThread("Texture::uploadPixels"))
        return;
    if (!setupSize(image->getSize()))
        return;
    forgetNameOfEndedContext();
    // Without a GL name of our own the upload would land in whatever texture is
    // bound at the moment.
    if (getId() == 0) {
        g_logger.error("Texture::uploadPixels refused: the texture has no GL object");
        return;
    }
    const GLenum format = formatOf(image->getBpp());
    if (format == GL_NONE) {
        g_logger.error("Texture::uploadPixels refused: {} bytes per pixel is not a texture format", image->getBpp());
        return;
    }

    const GLint internalFormat = internalFormatOf(format, compress);
    bind();
    GLint level = 0;
    for (;;) {
        const size_t needed = size_t(image->getWidth()) * size_t(image->getHeight()) * size_t(image->getBpp());
        if (image->getPixels().size() < needed) {
            g_logger.error("Texture::uploadPixels refused: the image holds fewer bytes than its size needs");
            return;
        }
        glTexImage2D(GL_TEXTURE_2D, level, internalFormat, image->getWidth(), image->getHeight(), 0, format,
                     GL_UNSIGNED_BYTE, image->getPixelData());
        if (!buildLevels)
            break;
        if (!image->nextMipmap()) {
            setFlag(UploadMipmaps, true);
            break;
        }
        ++level;
    }
    // Mipmaps asked of the GL before the first upload are built now; otherwise the
    // mipmapped filter would sample an incomplete texture.
    if (!buildLevels && hasFlag(BuildMipmaps) && glapi::hasGenerateMipmap())
        glGenerateMipmap(GL_TEXTURE_2D);

    setupWrap();
    setupFilters();
}

bool Texture::setupSize(const Size& size)
{
    if (size == getSize())
        return true;
    if (size.width() < 0 || size.height() < 0) {
        g_logger.error("Invalid texture size {}x{}", size.width(), size.height());
        return false;
    }
    // Before a context reported its limit (-1) there is nothing to upload to, and
    // so nothing to refuse.
    const int maxSize = g_graphics.getMaxTextureSize();
    if (maxSize >= 0 && std::max(size.width(), size.height()) > maxSize) {
        g_logger.error("Loading texture with size {}x{} failed, the maximum size allowed by the graphics card is "
                       "{}x{}, to prevent crashes the texture will be displayed as a blank texture",
                       size.width(), size.height(), maxSize, maxSize);
        return false;
    }
    m_packedSize.store(packSize(size), std::memory_order_release);
    m_matrixIndex.store(g_textures.getTextureMatrices().indexOf(size, isUpsideDown()), std::memory_order_release);
    return true;
}

void Texture::setUpsideDown(bool upsideDown)
{
    if (upsideDown == isUpsideDown())
        return;
    setFlag(UpsideDown, upsideDown);
    if (const Size size = getSize(); size.width() >= 0 && size.height() >= 0)
        m_matrixIndex.store(g_textures.getTextureMatrices().indexOf(size, upsideDown), std::memory_order_release);
}

void Texture::setupWrap()
{
    if (getId() == 0)
        return;
    const GLint mode = isRepeat() ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, mode);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, mode);
}

void Texture::setupFilters()
{
    if (getId() == 0)
        return;
    const bool smooth = isSmooth();
    const bool mipmaps = hasMipmaps();
    GLint minFilter = GL_NEAREST;
    if (smooth)
        minFilter = mipmaps ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR;
    else if (mipmaps)
        minFilter = GL_NEAREST_MIPMAP_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, smooth ? GL_LINEAR : GL_NEAREST);
}

bool Texture::bind()
{
    forgetNameOfEndedContext();
    if (g_renderContext)
        g_renderContext->setTexture(getId(), getMatrixIndex());
    else
        glBindTexture(GL_TEXTURE_2D, getId());
    return getId() != 0;
}

void Texture::buildHardwareMipmaps()
{
    if (hasMipmaps())
        return;
    // A desktop GL driver without the entry point builds no levels: the flag stays
    // clear and the texture keeps its plain filters.
    if (!glapi::hasGenerateMipmap())
        return;
    if (getId() == 0) {
        // The levels are built with the first upload.
        setFlag(BuildMipmaps, true);
        return;
    }
    if (!g_graphics.checkGLThread("Texture::buildHardwareMipmaps"))
        return;
    setFlag(BuildMipmaps, true);
    if (!bind())
        return;
    setupFilters();
    glGenerateMipmap(GL_TEXTURE_2D);
}

void Texture::setSmooth(bool smooth)
{
    if (smooth == isSmooth())
        return;
    setFlag(Smooth, smooth);
    const uint32_t id = getId();
    if (id == 0)
        return;
    if (canCacheInAtlas()) {
        // Drawn from an atlas: leave the group of the old smoothing so that the next
        // draw caches it again in the other one.
        const bool wasSmooth = !smooth;
        runOnMainThread([id, wasSmooth](Texture& texture) {
            g_drawPools.removeTextureFromAtlases(id, wasSmooth);
            for (int i = 0; i < AtlasCount; ++i)
                texture.setAtlasRegion(i, nullptr);
        });
        return;
    }
    runOnMainThread([](Texture& texture) {
        texture.bind();
        texture.setupFilters();
    });
}

void Texture::setRepeat(bool repeat)
{
    if (repeat == isRepeat())
        return;
    setFlag(Repeat, repeat);
    if (getId() == 0)
        return;
    runOnMainThread([](Texture& texture) {
        texture.bind();
        texture.setupWrap();
    });
}

void Texture::allowAtlasCache()
{
    const bool smooth = isSmooth();
    if (smooth)
        setSmooth(false);
    setFlag(AtlasCache, true);
    setSmooth(smooth);
}

void Texture::runOnMainThread(std::function<void(Texture&)> work)
{
    if (!g_graphics.isLoaded())
        return;
    if (g_graphics.isGLThread()) {
        work(*this);
        return;
    }
    std::weak_ptr<Texture> weak = weak_from_this();
    if (weak.expired()) {
        g_logger.error("Texture GL work refused: a texture not held by a shared pointer changed off the main thread");
        return;
    }
    g_mainDispatcher.addEvent([weak, work = std::move(work)] {
        if (auto self = weak.lock(); self && g_graphics.isGLThread())
            work(*self);
    });
}

AtlasRegion* Texture::getAtlasRegion(int atlasIndex) const
{
    if (atlasIndex < 0 || atlasIndex >= AtlasCount)
        return nullptr;
    return m_atlasRegions[static_cast<size_t>(atlasIndex)].load(std::memory_order_acquire);
}

void Texture::setAtlasRegion(int atlasIndex, AtlasRegion* region)
{
    if (atlasIndex >= 0 && atlasIndex < AtlasCount)
        m_atlasRegions[static_cast<size_t>(atlasIndex)].store(region, std::memory_order_release);
}

void Texture::setFlag(Flag flag, bool on)
{
    if (on)
        m_flags.fetch_or(flag, std::memory_order_acq_rel);
    else
        m_flags.fetch_and(static_cast<uint16_t>(~flag), std::memory_order_acq_rel);
}
