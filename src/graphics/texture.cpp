#include "graphics/texture.h"

#include "core/clock.h"

namespace {
std::atomic<uint32_t> s_nextUniqueId{0};
} // namespace

Texture::Texture() : m_uniqueId(s_nextUniqueId.fetch_add(1, std::memory_order_relaxed)), m_lastUse(g_clock.millis())
{
    updateHash();
}

Texture::~Texture() = default;

void Texture::setSmooth(bool smooth)
{
    if (smooth == isSmooth())
        return;
    setFlag(Smooth, smooth);
}

void Texture::setFlag(Flag flag, bool on)
{
    if (on)
        m_flags.fetch_or(flag, std::memory_order_acq_rel);
    else
        m_flags.fetch_and(static_cast<uint16_t>(~flag), std::memory_order_acq_rel);
}

void Texture::updateHash()
{
    const uint32_t id = getId();
    const uint64_t k = static_cast<uint64_t>(id != 0 ? id : m_uniqueId) * 0xff51afd7ed558ccdULL;
    m_hash.store(k ^ (k >> 33), std::memory_order_release);
}
