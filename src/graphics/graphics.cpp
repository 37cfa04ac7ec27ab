#include "graphics/graphics.h"

#include <memory>

#include "graphics/texturemanager.h"

Graphics g_graphics;

void Graphics::init()
{
    // The texture manager's empty texture exists with or without a context.
    g_textures.setEmptyTexture(std::make_shared<Texture>());
}

Size Graphics::getViewportSize() const
{
    const uint64_t packed = m_viewportSize.load(std::memory_order_acquire);
    return Size(static_cast<int32_t>(static_cast<uint32_t>(packed >> 32)), static_cast<int32_t>(static_cast<uint32_t>(packed)));
}

void Graphics::setViewportSize(const Size& size)
{
    m_viewportSize.store((static_cast<uint64_t>(static_cast<uint32_t>(size.width())) << 32) |
                             static_cast<uint32_t>(size.height()),
                         std::memory_order_release);
}
