#pragma once
// Copies many small textures into a few large layers, so that a draw pool can batch
// draws that would otherwise switch textures. Nearest and linear (smooth) textures
// live in separate groups of layers. The map atlas (index 0) serves the map pool,
// the foreground atlas (index 1) the other pools that have one. Everything that
// changes it runs on the main thread; recording threads only read a texture's
// region pointer and the region's ready flag.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "core/size.h"
#include "graphics/atlasregion.h"
#include "graphics/framebuffer.h"
#include "graphics/texture.h"

class TextureAtlas
{
public:
    // The built-in "maxAtlasSize" of "config.ini".
    static constexpr int DefaultMaxAtlasSize = 8192;
    static constexpr int NearestGroup = 0;
    static constexpr int LinearGroup = 1;

    // index: the atlas-region slot of the textures; requestedSize: the wanted side,
    // limited to maxAtlasSize; createLinearLayer: the atlas starts a group of layers
    // for smooth textures too. Layers (frame buffers) are made on the main thread
    // when the first texture of their group needs one.
    TextureAtlas(int index, int requestedSize, bool createLinearLayer, int maxAtlasSize = DefaultMaxAtlasSize);
    ~TextureAtlas();

    TextureAtlas(const TextureAtlas&) = delete;
    TextureAtlas& operator=(const TextureAtlas&) = delete;

    // Both sides of an atlas asked for with requestedSize.
    static int limitSize(int requestedSize, int maxAtlasSize);

    // Whether the texture is worth caching: at least 8 pixels on a side and at most
    // 35 % of a layer's area (with the linear group's padding).
    bool canAdd(const Texture& texture) const;
    // Main thread: reserves a region for the texture (reusing a released one of its
    // size, else the smallest free rectangle that fits, else in a new layer); it is
    // drawn into its layer at the next flush.
    void addTexture(const TexturePtr& texture);
    // Main thread: draws the pending textures into their layers and marks them ready.
    void flush();
    // Main thread: the texture of that GL name leaves the atlas; its region is kept
    // for the next texture of its size in the group given by smooth.
    void removeTexture(uint32_t textureId, bool smooth);

    // "size=WxH cached=N | nearest:layers=.. textures=.. free=.. inactive=.. | linear:.."
    std::string toString() const;

    int getIndex() const { return m_index; }
    const Size& getSize() const { return m_size; }
    bool hasLinearLayer() const { return m_linearLayer || !m_groups[LinearGroup].layers.empty(); }
    size_t getLayerCount(int group) const { return m_groups[static_cast<size_t>(group)].layers.size(); }
    const FrameBuffer& getLayer(int group, size_t layer) const
    {
        return *m_groups[static_cast<size_t>(group)].layers[layer].frameBuffer;
    }
    size_t getCachedCount() const { return m_regions.size(); }

private:
    struct FreeRegion
    {
        int x, y, width, height, layer;
        bool operator<(const FreeRegion& other) const;
    };
    struct Layer
    {
        std::unique_ptr<FrameBuffer> frameBuffer;
        std::vector<AtlasRegion*> pending;
    };
    struct Group
    {
        std::vector<Layer> layers;
        std::set<FreeRegion> freeRegions;
        std::map<int64_t, std::set<FreeRegion>> freeRegionsByArea;
        absl::flat_hash_map<uint64_t, std::vector<std::unique_ptr<AtlasRegion>>> inactiveRegions;
        // A layer of the group could not be made (the graphics refused its size or ran
        // out of memory): its textures are drawn by themselves from then on.
        bool layerRefused = false;
    };

    static uint64_t sizeKey(int width, int height);
    bool createLayer(int group);
    void addFreeRegion(Group& group, int x, int y, int width, int height, int layer);
    bool placeTexture(const TexturePtr& texture, int group);

    int m_index;
    Size m_size;
    bool m_linearLayer = false;
    std::array<Group, 2> m_groups;
    absl::flat_hash_map<uint32_t, std::unique_ptr<AtlasRegion>> m_regions;
};

using TextureAtlasPtr = std::shared_ptr<TextureAtlas>;
