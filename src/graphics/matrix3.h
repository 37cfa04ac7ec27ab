#pragma once
// The 3 x 3 float matrix of the graphics subsystem, applied to row vectors
// (x, y, 1), with a cached hash of its nine values: matrices are compared by that
// hash everywhere (state comparison, batching, uniform uploads).
#include <array>
#include <cstddef>
#include <cstdint>

#include "core/size.h"

class Matrix3
{
public:
    Matrix3(); // identity
    explicit Matrix3(const std::array<float, 9>& values);

    float operator[](size_t index) const { return m_values[index]; }
    const std::array<float, 9>& data() const { return m_values; }
    uint64_t hash() const { return m_hash; }

    void set(size_t index, float value);
    // Recomputes the hash; +0.0 and -0.0 hash alike.
    void updateHash();

    bool operator==(const Matrix3& other) const { return m_hash == other.m_hash; }
    bool operator!=(const Matrix3& other) const { return m_hash != other.m_hash; }

    // r = a * b over the stored arrays, hash computed.
    static Matrix3 multiply(const Matrix3& a, const Matrix3& b);
    // The default projection of a size: pixel (0, 0) at the top-left corner of
    // clip space, y growing downwards.
    static Matrix3 orthographic(const Size& size);
    static const Matrix3& identity();

private:
    std::array<float, 9> m_values;
    uint64_t m_hash = 0;
};
