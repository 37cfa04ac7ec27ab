/*
 * Holds a pair of sides of one number type and does the arithmetic, comparing, fitting and text
 * conversion on them. Operations that yield a size return a new value, while the setters, resize
 * and the compound operators change the object in place. No operation checks or corrects the
 * sides, so a subtraction can leave them negative, and isEmpty and isValid are there to test the
 * result. The point type is only declared until the class is complete.
 */
#pragma once
// A width and height: windows, textures, frame buffers, widgets. The default size
// (-1, -1) stands for "no size".
#include <algorithm>
#include <istream>
#include <ostream>

template<typename T>
class TPoint;

template<typename T>
class TSize
{
public:
    constexpr TSize() = default;
    constexpr TSize(T width, T height) : m_width(width), m_height(height) {}
    // Explicit, so that a lone number does not silently turn into a square.
    constexpr explicit TSize(T side) : m_width(side), m_height(side) {}
    template<typename U>
    constexpr explicit TSize(const TSize<U>& other)
        : m_width(static_cast<T>(other.width())), m_height(static_cast<T>(other.height())) {}

    constexpr T width() const { return m_width; }
    constexpr T height() const { return m_height; }
    constexpr void setWidth(T w) { m_width = w; }
    constexpr void setHeight(T h) { m_height = h; }
    constexpr void resize(T w, T h) { m_width = w; m_height = h; }

    // Null: neither side has any extent. Empty: at least one side has none.
    // Valid: both sides are zero or more (the default size is not).
    constexpr bool isNull() const { return m_width <= 0 && m_height <= 0; }
    constexpr bool isEmpty() const { return m_width <= 0 || m_height <= 0; }
    constexpr bool isValid() const { return m_width >= 0 && m_height >= 0; }

    // Multiplies the sides as they are: the default size gives 1, not 0, so an area alone does not
    // reveal a missing size.
    constexpr T area() const { return m_width * m_height; }
    constexpr T smaller() const { return std::min(m_width, m_height); }
    constexpr T bigger() const { return std::max(m_width, m_height); }
    // Both sides become float before the division, so 4 by 3 gives about 1.33 and not 1. The
    // height must not be zero.
    constexpr float ratio() const { return static_cast<float>(m_width) / static_cast<float>(m_height); }

    constexpr TPoint<T> toPoint() const;
    template<typename U>
    constexpr TSize<U> to() const { return TSize<U>(static_cast<U>(m_width), static_cast<U>(m_height)); }

    // The larger (or smaller) of each side of this size and another.
    constexpr TSize expandedTo(const TSize& o) const
    {
        // A default size passed in leaves a valid size unchanged, since -1 loses to any side of
        // zero or more.
        return TSize(std::max(m_width, o.m_width), std::max(m_height, o.m_height));
    }
    constexpr TSize boundedTo(const TSize& o) const
    {
        return TSize(std::min(m_width, o.m_width), std::min(m_height, o.m_height));
    }

    // Scales to fit inside (keep aspect) or to cover (expand) the given size,
    // keeping this size's aspect ratio.
    enum class AspectMode { Ignore, Keep, KeepByExpanding };
    constexpr TSize scaled(const TSize& to, AspectMode mode) const
    {
        // A source without extent has no ratio to keep and would divide by zero below, so the
        // target is returned as it is.
        if (mode == AspectMode::Ignore || m_width <= 0 || m_height <= 0)
            return to;
        // The width this size would have at the target's height, in double so that integer sides
        // keep their fraction until the final cast.
        const double w = static_cast<double>(to.m_height) * m_width / m_height;
        const bool fitsWidth = w <= to.m_width;
        // Keep matches the height when the resulting width fits; expanding does so when it does
        // not. For 200 by 100 scaled to 100 by 100, w is 200 and does not fit: Keep gives 100 by
        // 50, KeepByExpanding 200 by 100.
        if ((mode == AspectMode::Keep) == fitsWidth)
            return TSize(static_cast<T>(w), to.m_height);
        return TSize(to.m_width, static_cast<T>(static_cast<double>(to.m_width) * m_height / m_width));
    }

    constexpr TSize operator-() const { return TSize(-m_width, -m_height); }
    constexpr TSize operator+(const TSize& o) const { return TSize(m_width + o.m_width, m_height + o.m_height); }
    constexpr TSize operator-(const TSize& o) const { return TSize(m_width - o.m_width, m_height - o.m_height); }
    constexpr TSize operator*(const TSize& o) const { return TSize(m_width * o.m_width, m_height * o.m_height); }
    constexpr TSize operator/(const TSize& o) const { return TSize(m_width / o.m_width, m_height / o.m_height); }
    constexpr TSize operator+(T v) const { return TSize(m_width + v, m_height + v); }
    constexpr TSize operator-(T v) const { return TSize(m_width - v, m_height - v); }
    constexpr TSize operator*(T v) const { return TSize(m_width * v, m_height * v); }
    constexpr TSize operator/(T v) const { return TSize(m_width / v, m_height / v); }
    // Lets an integer size scale by a fraction, cutting each side toward zero: 5 by 3 times 1.5
    // gives 7 by 4. Excluded for float, where the overload taking T already has this signature.
    constexpr TSize operator*(float v) const requires(!std::is_same_v<T, float>)
    {
        return TSize(static_cast<T>(m_width * v), static_cast<T>(m_height * v));
    }
    constexpr TSize operator/(float v) const requires(!std::is_same_v<T, float>)
    {
        return TSize(static_cast<T>(m_width / v), static_cast<T>(m_height / v));
    }

    constexpr TSize& operator+=(const TSize& o) { m_width += o.m_width; m_height += o.m_height; return *this; }
    constexpr TSize& operator-=(const TSize& o) { m_width -= o.m_width; m_height -= o.m_height; return *this; }
    constexpr TSize& operator*=(T v) { m_width *= v; m_height *= v; return *this; }
    constexpr TSize& operator/=(T v) { m_width /= v; m_height /= v; return *this; }

    constexpr bool operator==(const TSize& o) const = default;

private:
    T m_width{-1};
    T m_height{-1};
};

using Size = TSize<int>;
using SizeF = TSize<float>;

// Text form: width then height, separated by white space.
template<typename T>
std::ostream& operator<<(std::ostream& out, const TSize<T>& s)
{
    return out << s.width() << " " << s.height();
}

template<typename T>
std::istream& operator>>(std::istream& in, TSize<T>& s)
{
    T w{};
    T h{};
    // Both numbers are read before the size is touched, so a failed read leaves it unchanged and
    // the stream in its failed state.
    if (in >> w >> h)
        s.resize(w, h);
    return in;
}

#include "core/point.h"

// Defined after the include above because building the point needs its complete type.
template<typename T>
constexpr TPoint<T> TSize<T>::toPoint() const
{
    return TPoint<T>(m_width, m_height);
}
