/*
 * Draws a widget once into the foreground pool, takes the frame it recorded and turns each six
 * vertices of the objects carrying the given texture into one whole-pixel rectangle, in drawing
 * order.
 */
#pragma once
// The screen rectangles of the glyph quads one draw of a widget records in the
// interface pool: the quads of objects drawn with the font's texture.
#include <algorithm>
#include <vector>

#include "graphics/coordsbuffer.h"
#include "graphics/drawpool.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/texture.h"
#include "ui/uiwidget.h"

inline std::vector<Rect> drawnGlyphRects(UIWidget& widget, const TexturePtr& fontTexture)
{
    std::vector<Rect> rects;
    g_drawPools.preDraw(DrawPoolType::FOREGROUND, [&] { widget.draw(widget.getRect(), DrawPoolType::FOREGROUND); });
    DrawPool* pool = g_drawPools.get(DrawPoolType::FOREGROUND);
    // With no frame to take, the answer is an empty list, just as for a widget that drew no
    // glyphs.
    if (!pool->takeFrame())
        return rects;
    for (const auto& object : pool->getRenderingList()) {
        if (!object.coords || object.state.texture != fontTexture)
            continue;
        const float* v = object.coords->getVertexArray().vertices();
        // Vertices left over after the last full six are ignored.
        for (size_t quad = 0; quad + 6 <= object.coords->getVertexCount(); quad += 6) {
            float x1 = v[quad * 2], y1 = v[quad * 2 + 1], x2 = x1, y2 = y1;
            for (size_t i = quad; i < quad + 6; ++i) {
                x1 = std::min(x1, v[i * 2]);
                x2 = std::max(x2, v[i * 2]);
                y1 = std::min(y1, v[i * 2 + 1]);
                y2 = std::max(y2, v[i * 2 + 1]);
            }
            // Rect corners are inclusive: a quad from x 10 to 18 becomes 10..17, 8 wide.
            rects.push_back(Rect::fromCorners(static_cast<int>(x1), static_cast<int>(y1), static_cast<int>(x2) - 1,
                                              static_cast<int>(y2) - 1));
        }
    }
    return rects;
}
