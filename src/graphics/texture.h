#pragma once
// A two-dimensional texture: its size, sampling flags and, once made on the main
// thread, its GL name. May be created, flagged and dropped on any thread: a texture
// made from an image keeps the image until Texture::create uploads it on the main
// thread, and GL work on an existing texture (filters, wrap, deletion) is carried
// out there. Held by shared pointer by the texture manager, widgets, game objects
// and draw pools.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "core/size.h"
#include "graphics/graphics.h"

class Image;
struct AtlasRegion;

class Texture : public std::enable_shared_from_this<Texture>
{
public:
    enum Flag : uint16_t {
        BuildMipmaps = 0x01,  // mipmaps made by the GL; selects mipmapped minifying
        Smooth = 0x02,        // linear filtering instead of nearest
        UpsideDown = 0x04,    // rows stored bottom-up (frame-buffer colour textures)
        Repeat = 0x08,        // wrap mode repeat instead of clamp to edge
        Compress = 0x10,      // honoured only by the desktop GL build
        UploadMipmaps = 0x20, // upload a chain of levels made by Image::nextMipmap
        AtlasCache = 0x40,    // may be copied into a texture atlas
    };

    static constexpr int AtlasCount = 2;

    // No size, no GL object, no image.
    Texture();
    // An empty texture of the size with GL storage made at once (main thread). A
    // size the graphics card refuses leaves it without a GL object.
    explicit Texture(const Size& size);
    // Keeps the image for Texture::create; makes no GL call.
    explicit Texture(const std::shared_ptr<Image>& image, bool uploadMipmaps = false, bool compress = false);
    virtual ~Texture();

    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    // Main thread: uploads the pending image, if any, into a new GL name.
    virtual void create();
    // Once: flag 0x01, and with a GL name the GL builds the levels (main thread).
    virtual void buildHardwareMipmaps();
    virtual void setSmooth(bool smooth);
    virtual void setRepeat(bool repeat);
    virtual bool isAnimatedTexture() const { return false; }
    // Lets the texture be copied into texture atlases (releasing regions it had).
    virtual void allowAtlasCache();

    // Main thread: replaces the GL name by a new one.
    void generateId();
    // Main thread: uploads the image as level 0 and, with buildLevels, the chain of
    // its halvings; the image is consumed level by level. Needs a GL name. The
    // desktop OpenGL build stores it compressed when compress is set; the OpenGL ES
    // build ignores the flag.
    void uploadPixels(const std::shared_ptr<Image>& image, bool buildLevels, bool compress = false);
    // Stores the size and its texture-matrix index; false (and an error line) when
    // the graphics card's maximum texture size is exceeded.
    bool setupSize(const Size& size);
    // Marks the rows as stored bottom-up and takes the matrix of that orientation.
    void setUpsideDown(bool upsideDown);

    // The GL name was made in a graphics context that has ended (Graphics::getGeneration):
    // the number may name another object of the context that followed.
    bool isOfEndedContext() const
    {
        return getId() != 0 && m_glGeneration.load(std::memory_order_acquire) != g_graphics.getGeneration();
    }
    // On the way to binding (main thread): a name of an ended context is let go, neither
    // bound nor deleted, and the texture counts as not created. The pixels went to the
    // card with that name, so it is drawn as nothing until new ones are uploaded into a
    // new name. Warns the first time.
    void forgetNameOfEndedContext();

    uint32_t getUniqueId() const { return m_uniqueId; }
    // The GL name; 0 while no GL object exists.
    uint32_t getId() const { return m_id.load(std::memory_order_acquire); }
    uint64_t getHash() const { return m_hash.load(std::memory_order_acquire); }

    // Live reload may change the size on the main thread while the logic thread and
    // draw tasks read it: width and height are one word, read and written whole.
    Size getSize() const { return unpackSize(m_packedSize.load(std::memory_order_acquire)); }
    int getWidth() const { return getSize().width(); }
    int getHeight() const { return getSize().height(); }
    uint16_t getMatrixIndex() const { return m_matrixIndex.load(std::memory_order_acquire); }

    uint16_t getFlags() const { return m_flags.load(std::memory_order_acquire); }
    bool hasFlag(Flag flag) const { return (getFlags() & flag) != 0; }
    bool isSmooth() const { return hasFlag(Smooth); }
    bool isRepeat() const { return hasFlag(Repeat); }
    bool isUpsideDown() const { return hasFlag(UpsideDown); }
    bool hasMipmaps() const { return hasFlag(BuildMipmaps); }
    bool canCacheInAtlas() const { return hasFlag(AtlasCache); }
    bool hasPendingImage() const { return m_image != nullptr; }
    // The image waiting for create, or null once uploaded.
    const std::shared_ptr<Image>& getPendingImage() const { return m_image; }

    AtlasRegion* getAtlasRegion(int atlasIndex) const;
    void setAtlasRegion(int atlasIndex, AtlasRegion* region);

    // Seconds since the epoch when the file was last read (texture manager).
    int64_t getLoadTime() const { return m_loadTime.load(std::memory_order_relaxed); }
    void setLoadTime(int64_t seconds) { m_loadTime.store(seconds, std::memory_order_relaxed); }
    // Clock milliseconds of the texture's last lookup through the texture manager.
    int64_t getLastUse() const { return m_lastUse.load(std::memory_order_relaxed); }
    void setLastUse(int64_t millis) { m_lastUse.store(millis, std::memory_order_relaxed); }

    // The texture hash for a GL name (or, without one, the unique id). Both are small
    // counters, so unique ids are tagged above 32 bits: a texture still waiting for its
    // upload never shares a hash (and so a batch) with an uploaded one.
    static uint64_t hashOf(uint64_t value);
    static uint64_t uniqueIdKey(uint32_t uniqueId) { return uint64_t{uniqueId} | (uint64_t{1} << 32); }

protected:
    static constexpr uint64_t packSize(const Size& size)
    {
        return (uint64_t{static_cast<uint32_t>(size.width())} << 32) | static_cast<uint32_t>(size.height());
    }
    static constexpr Size unpackSize(uint64_t packed)
    {
        return Size(static_cast<int32_t>(static_cast<uint32_t>(packed >> 32)), static_cast<int32_t>(static_cast<uint32_t>(packed)));
    }

    void setFlag(Flag flag, bool on);
    void setId(uint32_t id);
    // Binds the texture through the render context, which keeps track of it; false
    // when it has no GL name (then nothing of it is bound).
    bool bind();
    // Takes another texture's GL name with the generation it was made in.
    void adoptName(const Texture& other);
    void setupWrap();
    void setupFilters();
    // Runs GL work on the main thread: at once there, else posted with a weak
    // reference so that a texture dropped meanwhile is left alone.
    void runOnMainThread(std::function<void(Texture&)> work);

    const uint32_t m_uniqueId;
    std::array<std::atomic<AtlasRegion*>, AtlasCount> m_atlasRegions{};
    std::atomic<uint32_t> m_id{0};
    // The graphics generation the GL name was made in (Graphics::getGeneration).
    std::atomic<uint32_t> m_glGeneration{0};
    std::atomic<int64_t> m_loadTime{0};
    std::atomic<uint64_t> m_hash{0};
    std::atomic<uint64_t> m_packedSize{packSize(Size(-1, -1))};
    std::atomic<int64_t> m_lastUse;
    std::atomic<uint16_t> m_matrixIndex{0};
    std::shared_ptr<Image> m_image;
    std::atomic<uint16_t> m_flags{0};
};

using TexturePtr = std::shared_ptr<Texture>;
