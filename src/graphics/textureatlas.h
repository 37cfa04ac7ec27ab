#pragma once
// A texture atlas: square layers into which a draw pool copies small textures so
// that its draws can be batched. The map atlas (index 0) serves the map pool, the
// foreground atlas (index 1) the other pools that have one. Main thread, except
// the read-only queries. Placing textures comes with the GL back end.
#include <cstdint>
#include <memory>

#include "core/size.h"

class TextureAtlas
{
public:
    // The built-in "maxAtlasSize" of "config.ini".
    static constexpr int DefaultMaxAtlasSize = 8192;

    // index: the atlas-region slot of the textures; requestedSize: the wanted side,
    // limited to maxAtlasSize; createLinearLayer: the atlas keeps a second group of
    // layers for smooth textures.
    TextureAtlas(int index, int requestedSize, bool createLinearLayer, int maxAtlasSize = DefaultMaxAtlasSize);

    // Both sides of an atlas asked for with requestedSize.
    static int limitSize(int requestedSize, int maxAtlasSize);

    int getIndex() const { return m_index; }
    const Size& getSize() const { return m_size; }
    bool hasLinearLayer() const { return m_linearLayer; }

private:
    int m_index;
    Size m_size;
    bool m_linearLayer;
};

using TextureAtlasPtr = std::shared_ptr<TextureAtlas>;
