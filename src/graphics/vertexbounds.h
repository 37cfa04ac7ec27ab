#pragma once
// The box a vertex array's (x, y) pairs cover through an affine transform (row
// vectors: x' = x m0 + y m3 + m6), in the target's pixels.
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "graphics/matrix3.h"
#include "graphics/vertexarray.h"

struct VertexBounds
{
    float left, top, right, bottom;
};

// None when it cannot be told: no vertex, a perspective transform, or a corner that
// is not finite.
inline std::optional<VertexBounds> transformedBounds(const VertexArray& vertices, const Matrix3& m)
{
    if (vertices.size() < 2 || m[2] != 0.0f || m[5] != 0.0f || m[8] != 1.0f)
        return std::nullopt;
    const float* v = vertices.vertices();
    float left = v[0], right = v[0], top = v[1], bottom = v[1];
    for (size_t i = 2; i + 1 < vertices.size(); i += 2) {
        left = std::min(left, v[i]);
        right = std::max(right, v[i]);
        top = std::min(top, v[i + 1]);
        bottom = std::max(bottom, v[i + 1]);
    }
    float x1 = std::numeric_limits<float>::max(), y1 = x1, x2 = -x1, y2 = -x1;
    for (const float x : {left, right}) {
        for (const float y : {top, bottom}) {
            const float tx = x * m[0] + y * m[3] + m[6];
            const float ty = x * m[1] + y * m[4] + m[7];
            x1 = std::min(x1, tx);
            x2 = std::max(x2, tx);
            y1 = std::min(y1, ty);
            y2 = std::max(y2, ty);
        }
    }
    if (!std::isfinite(x1) || !std::isfinite(x2) || !std::isfinite(y1) || !std::isfinite(y2))
        return std::nullopt;
    return VertexBounds{x1, y1, x2, y2};
}
