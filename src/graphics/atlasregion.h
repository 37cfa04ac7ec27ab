#pragma once
// Where one texture sits in a texture atlas layer. Owned by the atlas and never
// freed while it lives, so a texture's pointer to it stays readable; written on the
// main thread, read by the threads that record draws (ready is atomic).
#include <atomic>
#include <cstdint>

class Texture;

struct AtlasRegion
{
    uint32_t sourceId = 0;      // GL name of the texture copied here (regions key)
    int16_t x = 0;              // top-left pixel of the texture in the layer
    int16_t y = 0;
    uint8_t layer = 0;          // index within the filter group
    int16_t width = 0;          // of the texture, without padding
    int16_t height = 0;
    uint16_t matrixIndex = 0;   // the source texture's, to draw it into the layer
    Texture* layerTexture = nullptr; // colour texture of the layer's frame buffer
    std::atomic<bool> ready{false};  // drawn into the layer and still placed

    bool isReady() const { return ready.load(std::memory_order_acquire); }
};
