#include "graphics/textdraw.h"

#include "graphics/drawpoolmanager.h"
#include "graphics/texture.h"

namespace textdraw {

void addGlyph(const Rect& dest, const std::shared_ptr<Texture>& texture, const Rect& src, const Color& color)
{
    // Outside a frame text draws nothing, quietly: nothing is wrong with the text.
    if (g_drawPools.getCurrentType() == DrawPoolType::LAST)
        return;
    g_drawPools.addTexturedRect(dest, texture, src, color);
}

void addCoords(const std::shared_ptr<Texture>& texture, const AtlasRegion* region,
               const std::shared_ptr<CoordsBuffer>& coords, const Color& color)
{
    if (g_drawPools.getCurrentType() == DrawPoolType::LAST)
        return;
    // A font without texture draws nothing; like every refused draw, it still ends
    // a value set for one draw. (An empty buffer is refused by the pool itself.)
    if (!texture) {
        if (DrawPool* pool = g_drawPools.getCurrentPool())
            pool->restoreOnceState();
        return;
    }
    g_drawPools.addTexturedCoordsBuffer(texture, region, coords, color);
}

} // namespace textdraw
