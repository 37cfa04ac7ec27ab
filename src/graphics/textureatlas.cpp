#include "graphics/textureatlas.h"

#include <algorithm>

TextureAtlas::TextureAtlas(int index, int requestedSize, bool createLinearLayer, int maxAtlasSize)
    : m_index(index), m_size(limitSize(requestedSize, maxAtlasSize), limitSize(requestedSize, maxAtlasSize)),
      m_linearLayer(createLinearLayer)
{
}

int TextureAtlas::limitSize(int requestedSize, int maxAtlasSize) { return std::min(requestedSize, maxAtlasSize); }
