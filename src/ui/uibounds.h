#pragma once
// The range of a widget's lengths and positions. Interface files, scripts and
// pages may give any number (2147483647 and -2147483648 among them); a widget
// takes each one through these on the way in (sizes, positions, paddings,
// margins, borders, offsets), so that the sums it and its layouts make of a
// few of them (an edge plus a padding plus a margin plus a border) stay far
// inside an int. 2^28 pixels is still far beyond any screen.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/point.h"
#include "core/rect.h"
#include "core/size.h"

namespace uibounds {

inline constexpr int64_t Limit = int64_t(1) << 28;

constexpr int32_t length(int64_t value) { return static_cast<int32_t>(std::clamp<int64_t>(value, -Limit, Limit)); }

// A length worked out in floating point (a scaled text size); not a number is 0.
inline int32_t realLength(double value)
{
    if (std::isnan(value))
        return 0;
    return static_cast<int32_t>(std::clamp<double>(std::trunc(value), -double(Limit), double(Limit)));
}

constexpr Point point(const Point& p) { return {length(p.x), length(p.y)}; }

constexpr Size size(const Size& s) { return {length(s.width()), length(s.height())}; }

// Corner and extent bounded: the width and height are taken from the corners
// without overflowing, then the far corner is placed again from the bounded ones.
constexpr Rect rect(const Rect& r)
{
    const int32_t left = length(r.left());
    const int32_t top = length(r.top());
    const int32_t width = length(int64_t(r.right()) - r.left() + 1);
    const int32_t height = length(int64_t(r.bottom()) - r.top() + 1);
    return Rect::fromCorners(left, top, left + width - 1, top + height - 1);
}

} // namespace uibounds
