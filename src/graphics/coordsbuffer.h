#pragma once
// Triangles in pixel coordinates with an optional parallel list of texture
// coordinates (pixels of the source texture; the render context's texture matrix
// maps them to 0..1). Held by shared pointer and recycled by the draw pools.
#include <memory>

#include "graphics/drawmethod.h"
#include "graphics/vertexarray.h"

class CoordsBuffer
{
public:
    // The six vertices of dest and, when src is valid, the six texture coordinates
    // of src in the same corner order.
    void addRect(const Rect& dest);
    void addRect(const Rect& dest, const Rect& src);
    // Tiles src over dest without scaling; the last column and row are cut.
    void addRepeatedRects(const Rect& dest, const Rect& src);
    void addDrawMethod(const DrawMethod& method);
    // All of the other buffer's vertices, then all of its texture coordinates.
    void append(const CoordsBuffer& other);

    // Room for this many rectangles with their texture coordinates. A text takes
    // its room where it is set, so the thread that draws it later fills the buffer
    // without allocating.
    void reserveRects(size_t count)
    {
        m_vertices.reserve(count * 12);
        m_textureCoords.reserve(count * 12);
    }

    void clear()
    {
        m_vertices.clear();
        m_textureCoords.clear();
    }

    VertexArray& getVertexArray() { return m_vertices; }
    VertexArray& getTextureCoordArray() { return m_textureCoords; }
    const VertexArray& getVertexArray() const { return m_vertices; }
    const VertexArray& getTextureCoordArray() const { return m_textureCoords; }
    size_t getVertexCount() const { return m_vertices.vertexCount(); }
    size_t getTextureCoordCount() const { return m_textureCoords.vertexCount(); }

private:
    VertexArray m_vertices;
    VertexArray m_textureCoords;
};

using CoordsBufferPtr = std::shared_ptr<CoordsBuffer>;
