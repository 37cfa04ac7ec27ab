#include "graphics/textureatlas.h"

#include <algorithm>
#include <tuple>

#include <GLES3/gl3.h>
#include <fmt/format.h>

#include "core/logger.h"
#include "graphics/coordsbuffer.h"
#include "graphics/graphics.h"
#include "graphics/rendercontext.h"

namespace {
// Region layers are 8-bit.
constexpr size_t MaxLayers = 256;

int paddingOf(int group) { return group == TextureAtlas::LinearGroup ? 2 : 0; }
} // namespace

bool TextureAtlas::FreeRegion::operator<(const FreeRegion& other) const
{
    const int64_t area = int64_t(width) * height;
    const int64_t otherArea = int64_t(other.width) * other.height;
    return std::tie(layer, area, y, x, width) < std::tie(other.layer, otherArea, other.y, other.x, other.width);
}

TextureAtlas::TextureAtlas(int index, int requestedSize, bool createLinearLayer, int maxAtlasSize)
    : m_index(index), m_size(limitSize(requestedSize, maxAtlasSize), limitSize(requestedSize, maxAtlasSize)),
      m_linearLayer(createLinearLayer)
{
    // Layers are made when the first texture needs one: a frame buffer of the full
    // size (8192 x 8192 for a map atlas of size 0) costs a large allocation and a
    // clear, which start-up need not pay for an atlas nothing has used yet.
}

TextureAtlas::~TextureAtlas() = default;

int TextureAtlas::limitSize(int requestedSize, int maxAtlasSize) { return std::min(requestedSize, maxAtlasSize); }

uint64_t TextureAtlas::sizeKey(int width, int height)
{
    return (static_cast<uint64_t>(static_cast<uint32_t>(width)) << 32) | static_cast<uint32_t>(height);
}

bool TextureAtlas::canAdd(const Texture& texture) const
{
    const int padding = texture.isSmooth() ? 4 : 0;
    const int64_t w = int64_t(texture.getWidth()) + padding;
    const int64_t h = int64_t(texture.getHeight()) + padding;
    const int64_t limit = static_cast<int64_t>(double(m_size.width()) * double(m_size.height()) * 0.35);
    return w > 0 && h > 0 && w <= m_size.width() && h <= m_size.height() && w >= 8 && h >= 8 && w * h <= limit;
}

bool TextureAtlas::createLayer(int groupIndex)
{
    Group& group = m_groups[static_cast<size_t>(groupIndex)];
    // Errors of earlier calls are not this layer's.
    while (glGetError() != GL_NO_ERROR) {
    }
    // A layer is made while a pool renders: its colour texture binds itself, so the
    // texture the pool had selected for its current draw is selected again after.
    RenderContext* context = g_renderContext.get();
    const uint32_t boundTexture = context ? context->getTextureId() : 0;
    const uint16_t boundMatrix = context ? context->getTextureMatrixIndex() : 0;
    auto frameBuffer = std::make_unique<FrameBuffer>();
    frameBuffer->setResetStateOnBind(true);
    frameBuffer->setClearOnBind(false);
    frameBuffer->setSmooth(groupIndex == LinearGroup);
    frameBuffer->resize(m_size);
    if (context && boundTexture != 0 && context->getTextureId() != boundTexture) {
        context->forgetTexture(context->getTextureId());
        context->setTexture(boundTexture, boundMatrix);
    }
    // A layer without pixels would turn every texture placed in it into nothing on
    // the screen: the textures of its group are drawn by themselves instead.
    const GLenum error = glGetError();
    const TexturePtr& layerTexture = frameBuffer->getTexture();
    if (error == GL_OUT_OF_MEMORY || !layerTexture || layerTexture->getId() == 0) {
        g_logger.error("Unable to make a {} layer of {}x{} for texture atlas {} ({}): its textures are drawn by "
                       "themselves",
                       groupIndex == LinearGroup ? "linear" : "nearest", m_size.width(), m_size.height(), m_index,
                       error == GL_OUT_OF_MEMORY ? "out of graphics memory" : "the graphics refused the size");
        group.layerRefused = true;
        return false;
    }
    group.layers.push_back(Layer{std::move(frameBuffer), {}});
    addFreeRegion(group, 0, 0, m_size.width(), m_size.height(), static_cast<int>(group.layers.size() - 1));
    return true;
}

void TextureAtlas::addFreeRegion(Group& group, int x, int y, int width, int height, int layer)
{
    if (width <= 0 || height <= 0)
        return;
    const FreeRegion region{x, y, width, height, layer};
    group.freeRegions.insert(region);
    group.freeRegionsByArea[int64_t(width) * height].insert(region);
}

void TextureAtlas::addTexture(const TexturePtr& texture)
{
    if (!texture || !canAdd(*texture))
        return;
    const uint32_t id = texture->getId();
    // Not uploaded yet, or already placed: nothing to copy now.
    if (id == 0 || m_regions.contains(id))
        return;

    const int groupIndex = texture->isSmooth() ? LinearGroup : NearestGroup;
    Group& group = m_groups[static_cast<size_t>(groupIndex)];

    // A released region of exactly this size is taken over as it is.
    if (const auto it = group.inactiveRegions.find(sizeKey(texture->getWidth(), texture->getHeight()));
        it != group.inactiveRegions.end() && !it->second.empty()) {
        std::unique_ptr<AtlasRegion> region = std::move(it->second.back());
        it->second.pop_back();
        region->sourceId = id;
        region->matrixIndex = texture->getMatrixIndex();
        region->ready.store(false, std::memory_order_release);
        texture->setAtlasRegion(m_index, region.get());
        group.layers[region->layer].pending.push_back(region.get());
        m_regions[id] = std::move(region);
        return;
    }

    if (placeTexture(texture, groupIndex))
        return;
    if (group.layers.size() >= MaxLayers || group.layerRefused || !createLayer(groupIndex))
        return;
    placeTexture(texture, groupIndex);
}

bool TextureAtlas::placeTexture(const TexturePtr& texture, int groupIndex)
{
    Group& group = m_groups[static_cast<size_t>(groupIndex)];
    const int padding = paddingOf(groupIndex);
    const int w = texture->getWidth() + 2 * padding;
    const int h = texture->getHeight() + 2 * padding;

    // The smallest area that can hold the texture first; within one area, set order.
    const FreeRegion* found = nullptr;
    for (auto it = group.freeRegionsByArea.lower_bound(int64_t(w) * h); it != group.freeRegionsByArea.end() && !found;
         ++it) {
        for (const FreeRegion& candidate : it->second) {
            if (candidate.width >= w && candidate.height >= h) {
                found = &candidate;
                break;
            }
        }
    }
    if (!found)
        return false;

    const FreeRegion free = *found;
    group.freeRegions.erase(free);
    group.freeRegionsByArea[int64_t(free.width) * free.height].erase(free);
    addFreeRegion(group, free.x + w, free.y, free.width - w, h, free.layer);
    addFreeRegion(group, free.x, free.y + h, w, free.height - h, free.layer);
    addFreeRegion(group, free.x + w, free.y + h, free.width - w, free.height - h, free.layer);

    auto region = std::make_unique<AtlasRegion>();
    region->sourceId = texture->getId();
    region->x = static_cast<int16_t>(free.x + padding);
    region->y = static_cast<int16_t>(free.y + padding);
    region->layer = static_cast<uint8_t>(free.layer);
    region->width = static_cast<int16_t>(texture->getWidth());
    region->height = static_cast<int16_t>(texture->getHeight());
    region->matrixIndex = texture->getMatrixIndex();
    Layer& layer = group.layers[static_cast<size_t>(free.layer)];
    region->layerTexture = layer.frameBuffer->getTexture().get();
    texture->setAtlasRegion(m_index, region.get());
    layer.pending.push_back(region.get());
    m_regions[region->sourceId] = std::move(region);
    return true;
}

void TextureAtlas::removeTexture(uint32_t textureId, bool smooth)
{
    const auto it = m_regions.find(textureId);
    if (it == m_regions.end())
        return;
    std::unique_ptr<AtlasRegion> region = std::move(it->second);
    m_regions.erase(it);
    region->ready.exchange(false, std::memory_order_acq_rel);
    // The region is kept in the group whose layer holds it (the texture's smoothing
    // normally says the same); in the other group its layer number means nothing.
    int groupIndex = smooth ? LinearGroup : NearestGroup;
    if (region->layerTexture)
        groupIndex = region->layerTexture->isSmooth() ? LinearGroup : NearestGroup;
    Group& group = m_groups[static_cast<size_t>(groupIndex)];
    group.inactiveRegions[sizeKey(region->width, region->height)].push_back(std::move(region));
}

void TextureAtlas::flush()
{
    if (!g_graphics.checkGLThread("TextureAtlas::flush") || !g_renderContext)
        return;
    RenderContext& context = *g_renderContext;

    for (int groupIndex = NearestGroup; groupIndex <= LinearGroup; ++groupIndex) {
        const int padding = paddingOf(groupIndex);
        for (Layer& layer : m_groups[static_cast<size_t>(groupIndex)].layers) {
            if (layer.pending.empty())
                continue;
            layer.frameBuffer->bind();
            glDisable(GL_BLEND);
            for (AtlasRegion* region : layer.pending) {
                // Released before it was drawn: its texture is gone or elsewhere now.
                const auto placed = m_regions.find(region->sourceId);
                if (placed == m_regions.end() || placed->second.get() != region)
                    continue;
                context.setClipRect(Rect(region->x - padding, region->y - padding, region->width + 2 * padding,
                                         region->height + 2 * padding));
                glClearColor(0, 0, 0, 0);
                glClear(GL_COLOR_BUFFER_BIT);

                context.setTexture(region->sourceId, region->matrixIndex);
                CoordsBuffer coords;
                if (groupIndex == LinearGroup) {
                    // With clamp-to-edge sampling the border repeats the edge pixels,
                    // so linear filtering in the layer never blends in a neighbour.
                    coords.addRect(Rect(region->x - 2, region->y - 2, region->width + 4, region->height + 4),
                                   Rect(-2, -2, region->width + 4, region->height + 4));
                }
                coords.addRect(Rect(region->x, region->y, region->width, region->height),
                               Rect(0, 0, region->width, region->height));
                context.drawCoords(coords);
                region->ready.store(true, std::memory_order_release);
            }
            glEnable(GL_BLEND);
            layer.pending.clear();
            context.setClipRect(Rect());
            layer.frameBuffer->release();
        }
    }
}

std::string TextureAtlas::toString() const
{
    std::string text = fmt::format("size={}x{} cached={}", m_size.width(), m_size.height(), m_regions.size());
    for (int groupIndex = NearestGroup; groupIndex <= LinearGroup; ++groupIndex) {
        const Group& group = m_groups[static_cast<size_t>(groupIndex)];
        size_t pending = 0;
        for (const Layer& layer : group.layers)
            pending += layer.pending.size();
        text += fmt::format(" | {}:layers={} textures={} free={} inactive={}",
                            groupIndex == LinearGroup ? "linear" : "nearest", group.layers.size(), pending,
                            group.freeRegions.size(), group.inactiveRegions.size());
    }
    return text;
}
