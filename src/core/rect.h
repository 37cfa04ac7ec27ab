#pragma once
// A rectangle with inclusive corners: (x1, y1) top-left and (x2, y2) bottom-right,
// so width = x2 - x1 + 1. The default rectangle (0, 0, -1, -1) is the null one
// (no clipping, no source, by operation). Widgets, images, clips and map areas.
#include <algorithm>
#include <istream>
#include <ostream>

#include "core/point.h"
#include "core/size.h"

template<typename T>
class TRect
{
public:
    constexpr TRect() = default;
    // Position and size; the text and script forms use this form, never the corners.
    constexpr TRect(T x, T y, T width, T height) : x1(x), y1(y), x2(x + width - 1), y2(y + height - 1) {}
    constexpr TRect(const TPoint<T>& topLeft, const TPoint<T>& bottomRight)
        : x1(topLeft.x), y1(topLeft.y), x2(bottomRight.x), y2(bottomRight.y) {}
    constexpr TRect(const TPoint<T>& topLeft, const TSize<T>& size)
        : TRect(topLeft.x, topLeft.y, size.width(), size.height()) {}
    constexpr TRect(const TPoint<T>& topLeft, T width, T height) : TRect(topLeft.x, topLeft.y, width, height) {}
    template<typename U>
    constexpr explicit TRect(const TRect<U>& other)
        : x1(static_cast<T>(other.left())), y1(static_cast<T>(other.top())),
          x2(static_cast<T>(other.right())), y2(static_cast<T>(other.bottom())) {}

    static constexpr TRect fromCorners(T left, T top, T right, T bottom)
    {
        TRect r;
        r.setCoords(left, top, right, bottom);
        return r;
    }

    // Null: no width and no height at all (the default rectangle). Empty: no
    // area, either side. Valid: at least one pixel, both sides.
    constexpr bool isNull() const { return x2 == x1 - 1 && y2 == y1 - 1; }
    constexpr bool isEmpty() const { return x1 > x2 || y1 > y2; }
    constexpr bool isValid() const { return x1 <= x2 && y1 <= y2; }

    constexpr T left() const { return x1; }
    constexpr T top() const { return y1; }
    constexpr T right() const { return x2; }
    constexpr T bottom() const { return y2; }
    constexpr T x() const { return x1; }
    constexpr T y() const { return y1; }
    constexpr T width() const { return x2 - x1 + 1; }
    constexpr T height() const { return y2 - y1 + 1; }
    constexpr T horizontalCenter() const { return x1 + (x2 - x1) / 2; }
    constexpr T verticalCenter() const { return y1 + (y2 - y1) / 2; }
    constexpr TPoint<T> topLeft() const { return {x1, y1}; }
    constexpr TPoint<T> bottomRight() const { return {x2, y2}; }
    constexpr TPoint<T> topRight() const { return {x2, y1}; }
    constexpr TPoint<T> bottomLeft() const { return {x1, y2}; }
    constexpr TPoint<T> center() const { return {horizontalCenter(), verticalCenter()}; }
    constexpr TSize<T> size() const { return {width(), height()}; }
    constexpr T area() const { return width() * height(); }

    constexpr void setLeft(T pos) { x1 = pos; }
    constexpr void setTop(T pos) { y1 = pos; }
    constexpr void setRight(T pos) { x2 = pos; }
    constexpr void setBottom(T pos) { y2 = pos; }
    constexpr void setX(T x) { x1 = x; }
    constexpr void setY(T y) { y1 = y; }
    constexpr void setTopLeft(const TPoint<T>& p) { x1 = p.x; y1 = p.y; }
    constexpr void setBottomRight(const TPoint<T>& p) { x2 = p.x; y2 = p.y; }
    constexpr void setTopRight(const TPoint<T>& p) { x2 = p.x; y1 = p.y; }
    constexpr void setBottomLeft(const TPoint<T>& p) { x1 = p.x; y2 = p.y; }
    constexpr void setWidth(T width) { x2 = x1 + width - 1; }
    constexpr void setHeight(T height) { y2 = y1 + height - 1; }
    constexpr void setSize(const TSize<T>& size) { setWidth(size.width()); setHeight(size.height()); }
    constexpr void resize(T width, T height) { setWidth(width); setHeight(height); }
    constexpr void resize(const TSize<T>& size) { setSize(size); }
    constexpr void setRect(T x, T y, T width, T height) { *this = TRect(x, y, width, height); }
    constexpr void setCoords(T left, T top, T right, T bottom) { x1 = left; y1 = top; x2 = right; y2 = bottom; }

    // Shifts both corners, keeping the size.
    constexpr void translate(T dx, T dy) { x1 += dx; y1 += dy; x2 += dx; y2 += dy; }
    constexpr void translate(const TPoint<T>& d) { translate(d.x, d.y); }
    constexpr TRect translated(T dx, T dy) const { TRect r = *this; r.translate(dx, dy); return r; }
    constexpr TRect translated(const TPoint<T>& d) const { return translated(d.x, d.y); }

    // Moves one edge or corner to a position, keeping the size.
    constexpr void moveLeft(T pos) { x2 += pos - x1; x1 = pos; }
    constexpr void moveTop(T pos) { y2 += pos - y1; y1 = pos; }
    constexpr void moveRight(T pos) { x1 += pos - x2; x2 = pos; }
    constexpr void moveBottom(T pos) { y1 += pos - y2; y2 = pos; }
    constexpr void moveTo(T x, T y) { moveLeft(x); moveTop(y); }
    constexpr void moveTo(const TPoint<T>& p) { moveTo(p.x, p.y); }
    constexpr void moveTopLeft(const TPoint<T>& p) { moveTo(p); }
    constexpr void moveBottomRight(const TPoint<T>& p) { moveRight(p.x); moveBottom(p.y); }
    constexpr void moveTopRight(const TPoint<T>& p) { moveRight(p.x); moveTop(p.y); }
    constexpr void moveBottomLeft(const TPoint<T>& p) { moveLeft(p.x); moveBottom(p.y); }
    constexpr void moveHorizontalCenter(T x) { moveLeft(x - (x2 - x1) / 2); }
    constexpr void moveVerticalCenter(T y) { moveTop(y - (y2 - y1) / 2); }
    constexpr void moveCenter(const TPoint<T>& p) { moveHorizontalCenter(p.x); moveVerticalCenter(p.y); }

    // Grows each edge outwards by the given amount (negative shrinks).
    constexpr void expand(T top, T right, T bottom, T left) { x1 -= left; y1 -= top; x2 += right; y2 += bottom; }
    constexpr void expand(T add) { expand(add, add, add, add); }
    constexpr TRect expanded(T top, T right, T bottom, T left) const
    {
        TRect r = *this;
        r.expand(top, right, bottom, left);
        return r;
    }
    constexpr TRect expanded(T add) const { return expanded(add, add, add, add); }

    // Point tests include the edges; insideOnly excludes them.
    constexpr bool contains(const TPoint<T>& p, bool insideOnly = false) const
    {
        if (insideOnly)
            return p.x > x1 && p.x < x2 && p.y > y1 && p.y < y2;
        return p.x >= x1 && p.x <= x2 && p.y >= y1 && p.y <= y2;
    }
    constexpr bool contains(const TRect& r) const
    {
        return isValid() && r.isValid() && r.x1 >= x1 && r.x2 <= x2 && r.y1 >= y1 && r.y2 <= y2;
    }

    constexpr bool intersects(const TRect& r) const
    {
        return isValid() && r.isValid() && std::max(x1, r.x1) <= std::min(x2, r.x2) &&
               std::max(y1, r.y1) <= std::min(y2, r.y2);
    }

    // The common area, or the null rectangle when the two do not meet.
    constexpr TRect intersection(const TRect& r) const
    {
        if (!intersects(r))
            return {};
        return fromCorners(std::max(x1, r.x1), std::max(y1, r.y1), std::min(x2, r.x2), std::min(y2, r.y2));
    }

    // The smallest rectangle holding both; an invalid side is left out.
    constexpr TRect united(const TRect& r) const
    {
        if (!r.isValid())
            return *this;
        if (!isValid())
            return r;
        return fromCorners(std::min(x1, r.x1), std::min(y1, r.y1), std::max(x2, r.x2), std::max(y2, r.y2));
    }

    // Moves the rectangle, keeping its size, so that it lies inside bounds. The
    // right and bottom edges are fixed first, so a rectangle larger than bounds
    // ends with its left and top edges on those of bounds.
    constexpr void keepInside(const TRect& bounds)
    {
        if (isNull() || bounds.isNull())
            return;
        if (bounds.x2 < x2)
            translate(bounds.x2 - x2, 0);
        if (bounds.y2 < y2)
            translate(0, bounds.y2 - y2);
        if (x1 < bounds.x1)
            translate(bounds.x1 - x1, 0);
        if (y1 < bounds.y1)
            translate(0, bounds.y1 - y1);
    }

    constexpr TRect operator&(const TRect& r) const { return intersection(r); }
    constexpr TRect operator|(const TRect& r) const { return united(r); }
    constexpr bool operator==(const TRect& r) const = default;

private:
    T x1{0};
    T y1{0};
    T x2{-1};
    T y2{-1};
};

using Rect = TRect<int>;
using RectF = TRect<float>;

// Text form: x, y, width and height, separated by white space.
template<typename T>
std::ostream& operator<<(std::ostream& out, const TRect<T>& r)
{
    return out << r.x() << " " << r.y() << " " << r.width() << " " << r.height();
}

template<typename T>
std::istream& operator>>(std::istream& in, TRect<T>& r)
{
    T x{};
    T y{};
    T w{};
    T h{};
    if (in >> x >> y >> w >> h)
        r.setRect(x, y, w, h);
    return in;
}
