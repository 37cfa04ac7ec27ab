/*
 * Numbers each distinct pair of size and orientation in order of arrival and keeps its matrix at
 * that position, with one mutex over both the lookup map and the table.
 */
#include "graphics/texturematrixregistry.h"

#include "core/logger.h"

uint64_t TextureMatrixRegistry::key(const Size& size, bool upsideDown)
{
    // Orientation is bit 0, width starts at bit 1 and height at bit 33, so 2x3 upside down is 1 +
    // 4 + (3 << 33).
    return (upsideDown ? 1u : 0u) | (static_cast<uint64_t>(static_cast<uint32_t>(size.width())) << 1) |
           (static_cast<uint64_t>(static_cast<uint32_t>(size.height())) << 33);
}

Matrix3 TextureMatrixRegistry::matrixFor(const Size& size, bool upsideDown)
{
    // A side of 0 would put infinity into the matrix, so the size must not be empty.
    const float w = 1.0f / static_cast<float>(size.width());
    const float h = 1.0f / static_cast<float>(size.height());
    if (upsideDown)
        return Matrix3({w, 0, 0, 0, -h, 0, 0, 1, 1});
    return Matrix3({w, 0, 0, 0, h, 0, 0, 0, 1});
}

uint16_t TextureMatrixRegistry::indexOf(const Size& size, bool upsideDown)
{
    const uint64_t k = key(size, upsideDown);
    std::lock_guard lock(m_mutex);
    if (const auto it = m_indexes.find(k); it != m_indexes.end())
        return it->second;
    // The last index given out is 65534. A refused size is not remembered, so asking again logs
    // again.
    if (m_matrices.size() >= InvalidIndex) {
        // A wrapped 16-bit index would hand another size's matrix to this texture.
        g_logger.error("Too many texture sizes in use; texture {}x{} is drawn without its texture matrix",
                       size.width(), size.height());
        return InvalidIndex;
    }
    const auto index = static_cast<uint16_t>(m_matrices.size());
    m_matrices.push_back(std::make_unique<Matrix3>(matrixFor(size, upsideDown)));
    m_indexes.emplace(k, index);
    return index;
}

const Matrix3* TextureMatrixRegistry::get(uint16_t index) const
{
    std::lock_guard lock(m_mutex);
    return index < m_matrices.size() ? m_matrices[index].get() : nullptr;
}

size_t TextureMatrixRegistry::size() const
{
    std::lock_guard lock(m_mutex);
    return m_matrices.size();
}

void TextureMatrixRegistry::clear()
{
    // Numbering restarts at 0 and pointers from get dangle, so nothing may draw with old indexes
    // afterwards.
    std::lock_guard lock(m_mutex);
    m_indexes.clear();
    m_matrices.clear();
}
