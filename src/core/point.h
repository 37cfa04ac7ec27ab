/*
 * Does arithmetic axis by axis: an operator with another point pairs x with x and y with y, one
 * with a scalar applies it to both. Plain operators and helpers return a new point; the compound
 * forms change this one and return it for chaining. The stream operators carry the text form.
 * TSize is only declared ahead of the class, so the body of toSize has to wait until core/size.h
 * is included at the end.
 */
#pragma once
// A 2D point or offset: screen and widget positions, mouse positions, movement.
// A plain value type, copied freely.
#include <cmath>
#include <istream>
#include <ostream>
#include <type_traits>

template<typename T>
class TSize;

template<typename T>
class TPoint
{
public:
    constexpr TPoint() = default;
    constexpr TPoint(T x, T y) : x(x), y(y) {}
    template<typename U>
    constexpr explicit TPoint(const TPoint<U>& other) : x(static_cast<T>(other.x)), y(static_cast<T>(other.y)) {}

    constexpr bool isNull() const { return x == 0 && y == 0; }
    constexpr TSize<T> toSize() const;
    template<typename U>
    constexpr TPoint<U> to() const { return TPoint<U>(static_cast<U>(x), static_cast<U>(y)); }

    constexpr T manhattanLength() const { return abs(x) + abs(y); }
    float length() const { return std::sqrt(static_cast<float>(x * x + y * y)); }
    float distanceFrom(const TPoint& other) const { return (*this - other).length(); }

    constexpr TPoint translated(T dx, T dy) const { return TPoint(x + dx, y + dy); }
    // The float products are cast back to T, so int points lose the fraction towards zero:
    // Point(5, -5) scaled by 0.5 gives (2, -2).
    constexpr TPoint scale(float factor) const
    {
        return TPoint(static_cast<T>(x * factor), static_cast<T>(y * factor));
    }

    constexpr TPoint operator-() const { return TPoint(-x, -y); }
    constexpr TPoint operator+(const TPoint& o) const { return TPoint(x + o.x, y + o.y); }
    constexpr TPoint operator-(const TPoint& o) const { return TPoint(x - o.x, y - o.y); }
    constexpr TPoint operator*(const TPoint& o) const { return TPoint(x * o.x, y * o.y); }
    // Divides in T, so with int both axes of the divisor must be non-zero and remainders are
    // dropped.
    constexpr TPoint operator/(const TPoint& o) const { return TPoint(x / o.x, y / o.y); }
    constexpr TPoint operator+(T v) const { return TPoint(x + v, y + v); }
    constexpr TPoint operator-(T v) const { return TPoint(x - v, y - v); }
    constexpr TPoint operator*(T v) const { return TPoint(x * v, y * v); }
    constexpr TPoint operator/(T v) const { return TPoint(x / v, y / v); }

    constexpr TPoint& operator+=(const TPoint& o) { x += o.x; y += o.y; return *this; }
    constexpr TPoint& operator-=(const TPoint& o) { x -= o.x; y -= o.y; return *this; }
    constexpr TPoint& operator*=(const TPoint& o) { x *= o.x; y *= o.y; return *this; }
    constexpr TPoint& operator/=(const TPoint& o) { x /= o.x; y /= o.y; return *this; }
    // v is a copy, so p += p.x adds the old x to both axes.
    constexpr TPoint& operator+=(T v) { x += v; y += v; return *this; }
    constexpr TPoint& operator-=(T v) { x -= v; y -= v; return *this; }
    constexpr TPoint& operator*=(T v) { x *= v; y *= v; return *this; }
    constexpr TPoint& operator/=(T v) { x /= v; y /= v; return *this; }

    constexpr bool operator==(const TPoint& o) const = default;

    T x{0};
    T y{0};

private:
    static constexpr T abs(T v) { return v < 0 ? -v : v; }
};

using Point = TPoint<int>;
using PointF = TPoint<float>;

// Text form: x then y, separated by white space.
template<typename T>
std::ostream& operator<<(std::ostream& out, const TPoint<T>& p)
{
    return out << p.x << " " << p.y;
}

template<typename T>
std::istream& operator>>(std::istream& in, TPoint<T>& p)
{
    // Reads into locals first, so when either number fails p keeps its old value and the stream
    // state reports the failure.
    T x{};
    T y{};
    if (in >> x >> y)
        p = TPoint<T>(x, y);
    return in;
}

#include "core/size.h"

template<typename T>
constexpr TSize<T> TPoint<T>::toSize() const
{
    return TSize<T>(x, y);
}
