#pragma once
// A growable list of floats, two per vertex (x, y), in pixels. Rectangles become two
// triangles so that any number of them concatenate into one draw call. Owned by one
// thread at a time (the recorder, then the main thread that draws it).
#include <cstddef>
#include <vector>

#include "core/rect.h"

class VertexArray
{
public:
    VertexArray() { m_buffer.reserve(64); }

    void addVertex(float x, float y)
    {
        m_buffer.push_back(x);
        m_buffer.push_back(y);
    }

    // The rectangle covers the pixels x1..x2 and y1..y2, so its quad runs to
    // (x2 + 1, y2 + 1): top-left triangle, then bottom-right triangle.
    void addRect(const Rect& rect)
    {
        addQuad(static_cast<float>(rect.left()), static_cast<float>(rect.top()), static_cast<float>(rect.right() + 1),
                static_cast<float>(rect.bottom() + 1));
    }
    void addRect(const RectF& rect) { addQuad(rect.left(), rect.top(), rect.right() + 1.0f, rect.bottom() + 1.0f); }

    // The six vertices of the quad with these corners (right and bottom exclusive).
    void addQuad(float left, float top, float right, float bottom)
    {
        const size_t at = m_buffer.size();
        m_buffer.resize(at + 12);
        float* v = m_buffer.data() + at;
        v[0] = left;   v[1] = top;
        v[2] = right;  v[3] = top;
        v[4] = left;   v[5] = bottom;
        v[6] = left;   v[7] = bottom;
        v[8] = right;  v[9] = top;
        v[10] = right; v[11] = bottom;
    }

    void append(const VertexArray& other) { m_buffer.insert(m_buffer.end(), other.m_buffer.begin(), other.m_buffer.end()); }

    // Room for this many floats, so that filling up to it allocates nothing.
    void reserve(size_t floats) { m_buffer.reserve(floats); }

    // Empties the array and keeps its capacity.
    void clear() { m_buffer.clear(); }

    const float* vertices() const { return m_buffer.data(); }
    size_t size() const { return m_buffer.size(); }
    size_t vertexCount() const { return m_buffer.size() / 2; }
    bool empty() const { return m_buffer.empty(); }
    const std::vector<float>& data() const { return m_buffer; }

private:
    std::vector<float> m_buffer;
};
