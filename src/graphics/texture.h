#pragma once
// A two-dimensional texture: its size, sampling flags and, once made on the main
// thread, its GL name. May be created, flagged and dropped on any thread; held by
// shared pointer by the texture manager, widgets, game objects and draw pools.
#include <atomic>
#include <cstdint>
#include <memory>

#include "core/size.h"

class Texture
{
public:
    enum Flag : uint16_t {
        BuildMipmaps = 0x01,
        Smooth = 0x02,
        UpsideDown = 0x04,
        Repeat = 0x08,
        Compress = 0x10,
        UploadMipmaps = 0x20,
        AtlasCache = 0x40,
    };

    Texture();
    virtual ~Texture();

    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    virtual bool isAnimatedTexture() const { return false; }

    uint32_t getUniqueId() const { return m_uniqueId; }
    // The GL name; 0 while no GL object exists.
    uint32_t getId() const { return m_id.load(std::memory_order_acquire); }
    uint64_t getHash() const { return m_hash.load(std::memory_order_acquire); }

    const Size& getSize() const { return m_size; }
    int getWidth() const { return m_size.width(); }
    int getHeight() const { return m_size.height(); }

    bool hasFlag(Flag flag) const { return (m_flags.load(std::memory_order_acquire) & flag) != 0; }
    bool isSmooth() const { return hasFlag(Smooth); }
    // Without a GL object only the flag changes; the filters follow at upload.
    void setSmooth(bool smooth);

    // Clock milliseconds of the texture's last lookup through the texture manager.
    int64_t getLastUse() const { return m_lastUse.load(std::memory_order_relaxed); }
    void setLastUse(int64_t millis) { m_lastUse.store(millis, std::memory_order_relaxed); }

protected:
    void setFlag(Flag flag, bool on);
    void updateHash();

    const uint32_t m_uniqueId;
    std::atomic<uint32_t> m_id{0};
    std::atomic<uint64_t> m_hash{0};
    Size m_size;
    std::atomic<int64_t> m_lastUse;
    std::atomic<uint16_t> m_flags{0};
};

using TexturePtr = std::shared_ptr<Texture>;
