#pragma once
// The compact description of one draw, turned into triangles by CoordsBuffer.
#include <cstdint>

#include "core/point.h"
#include "core/rect.h"

struct DrawMethod
{
    enum Type : uint32_t {
        Rectangle = 0,
        Triangle = 1,
        BoundingRectangle = 3,
    };

    Type type = Rectangle;
    Rect dest;          // inclusive; invalid (0, 0, -1, -1) by default
    Rect src;           // texture pixels; invalid for solid geometry
    Point a, b, c;      // the corners of a triangle
    uint16_t innerLineWidth = 0; // of a bounding rectangle
};
