#include "graphics/textdraw.h"

#include "graphics/coordsbuffer.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/rendercontext.h"
#include "graphics/texture.h"

namespace textdraw {

namespace {

// Runs on the main thread when the pool renders its frame: a texture still holding
// its pixels is uploaded at its first draw.
void render(const TexturePtr& texture, const CoordsBuffer& coords, const Color& color)
{
    if (!g_renderContext)
        return;
    if (texture->getId() == 0 && texture->hasPendingImage())
        texture->create();
    g_renderContext->setColor(color);
    g_renderContext->setTexture(texture);
    g_renderContext->drawCoords(coords);
}

DrawPool* currentPool() { return g_drawPools.get(g_drawPools.getCurrentType()); }

} // namespace

void addGlyph(const Rect& dest, const std::shared_ptr<Texture>& texture, const Rect& src, const Color& color)
{
    DrawPool* pool = currentPool();
    if (!pool || !texture || !dest.isValid() || !src.isValid())
        return;
    auto coords = std::make_shared<CoordsBuffer>();
    coords->addRect(dest, src);
    pool->addAction([texture, coords, color] { render(texture, *coords, color); });
}

void addCoords(const std::shared_ptr<Texture>& texture, const std::shared_ptr<CoordsBuffer>& coords, const Color& color)
{
    DrawPool* pool = currentPool();
    if (!pool || !texture || !coords || coords->getVertexCount() == 0)
        return;
    // The holder refills its buffer in place; the frame keeps what it drew.
    auto copy = std::make_shared<CoordsBuffer>(*coords);
    pool->addAction([texture, copy, color] { render(texture, *copy, color); });
}

} // namespace textdraw
