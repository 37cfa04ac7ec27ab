/*
 * Turns rectangles, tilings, triangles and outlines into vertices, with texture coordinates in a
 * second list. The two lists are matched by position, so textured shapes must add to both in the
 * same corner order. Shapes without a valid source add positions only; putting them ahead of
 * textured ones in a buffer would shift the pairing.
 */
#include "graphics/coordsbuffer.h"

#include <algorithm>

void CoordsBuffer::addRect(const Rect& dest) { m_vertices.addRect(dest); }

void CoordsBuffer::addRect(const Rect& dest, const Rect& src)
{
    m_vertices.addRect(dest);
    if (src.isValid())
        m_textureCoords.addRect(src);
}

void CoordsBuffer::addRepeatedRects(const Rect& dest, const Rect& src)
{
    // An empty source would give a step of zero, and the loops below would never end.
    if (!dest.isValid() || !src.isValid())
        return;

    // Edges are inclusive, so these are the last offsets inside dest, one less than its size.
    const int w = dest.right() - dest.left();
    const int h = dest.bottom() - dest.top();
    const int sw = src.width();
    const int sh = src.height();
    for (int y = 0; y <= h; y += sh) {
        const int cutBottom = std::max(0, y + sh - 1 - h);
        for (int x = 0; x <= w; x += sw) {
            // For dest 10 wide and src 4 wide, w is 9 and x takes 0, 4, 8; the last tile cuts 2,
            // leaving 2 pixels in both dest and source.
            const int cutRight = std::max(0, x + sw - 1 - w);
            m_vertices.addQuad(static_cast<float>(dest.left() + x), static_cast<float>(dest.top() + y),
                               static_cast<float>(dest.left() + std::min(w, x + sw - 1) + 1),
                               static_cast<float>(dest.top() + std::min(h, y + sh - 1) + 1));
            m_textureCoords.addQuad(static_cast<float>(src.left()), static_cast<float>(src.top()),
                                    static_cast<float>(src.right() + 1 - cutRight),
                                    static_cast<float>(src.bottom() + 1 - cutBottom));
        }
    }
}

void CoordsBuffer::addDrawMethod(const DrawMethod& method)
{
    switch (method.type) {
    case DrawMethod::Rectangle:
        addRect(method.dest, method.src);
        break;
    case DrawMethod::Triangle:
        m_vertices.addVertex(static_cast<float>(method.a.x), static_cast<float>(method.a.y));
        m_vertices.addVertex(static_cast<float>(method.b.x), static_cast<float>(method.b.y));
        m_vertices.addVertex(static_cast<float>(method.c.x), static_cast<float>(method.c.y));
        break;
    case DrawMethod::BoundingRectangle: {
        // Four strips meeting like a pinwheel, so no pixel is covered twice.
        const auto x1 = static_cast<float>(method.dest.left());
        const auto y1 = static_cast<float>(method.dest.top());
        const auto x2 = static_cast<float>(method.dest.right());
        const auto y2 = static_cast<float>(method.dest.bottom());
        const auto w = static_cast<float>(method.innerLineWidth);
        // With corners 0 and 9 and line width 1, the top strip spans x 0 to 9 and the right strip
        // takes x 9 to 10.
        m_vertices.addQuad(x1, y1, x2 - w + 1, y1 + w);
        m_vertices.addQuad(x2 - w + 1, y1, x2 + 1, y2 - w + 1);
        m_vertices.addQuad(x1 + w, y2 - w + 1, x2 + 1, y2 + 1);
        m_vertices.addQuad(x1, y1 + w, x1 + w, y2 + 1);
        break;
    }
    }
}

void CoordsBuffer::append(const CoordsBuffer& other)
{
    m_vertices.append(other.m_vertices);
    m_textureCoords.append(other.m_textureCoords);
}
