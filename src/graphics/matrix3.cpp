/*
 * Keeps nine floats row by row and rehashes them on construction and in set, because equality
 * looks at the hash alone.
 */
#include "graphics/matrix3.h"

#include "core/stdext/hash.h"

Matrix3::Matrix3() : m_values{1, 0, 0, 0, 1, 0, 0, 0, 1} { updateHash(); }

Matrix3::Matrix3(const std::array<float, 9>& values) : m_values(values) { updateHash(); }

void Matrix3::set(size_t index, float value)
{
    m_values[index] = value;
    updateHash();
}

void Matrix3::updateHash()
{
    uint64_t seed = 0;
    for (const float value : m_values)
        stdext::hash_combine(seed, value);
    m_hash = seed;
}

Matrix3 Matrix3::multiply(const Matrix3& a, const Matrix3& b)
{
    std::array<float, 9> r{};
    for (size_t i = 0; i < 3; ++i)
        for (size_t j = 0; j < 3; ++j)
            r[3 * i + j] = a[3 * i] * b[j] + a[3 * i + 1] * b[3 + j] + a[3 * i + 2] * b[6 + j];
    return Matrix3(r);
}

Matrix3 Matrix3::orthographic(const Size& size)
{
    const auto w = static_cast<float>(size.width());
    const auto h = static_cast<float>(size.height());
    // For a row vector, x becomes 2x/w - 1 and y becomes 1 - 2y/h: at 800 x 600, (400, 300) lands
    // on (0, 0). Neither side may be 0.
    return Matrix3({2.0f / w, 0, 0, 0, -2.0f / h, 0, -1, 1, 1});
}

const Matrix3& Matrix3::identity()
{
    static const Matrix3 s_identity;
    return s_identity;
}
