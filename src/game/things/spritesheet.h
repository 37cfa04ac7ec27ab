#pragma once
// One sprite sheet of the asset directory: a run of consecutive sprite ids of one
// layout in a compressed 384 x 384 bitmap, loaded on first use. Texture builds on
// pool threads may load it: the load state changes atomically, and the pixels are
// published by the release store of the Loaded state (read them only after seeing
// it with an acquire load).
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "core/size.h"

class SpriteSheet
{
public:
    // Missing is terminal: the sheet's file does not exist, so its sprites are
    // neither loading nor loadable.
    enum LoadState : int32_t { NotLoaded = 0, Loading = 1, Loaded = 2, Missing = 3 };

    static constexpr int Side = 384;
    static constexpr size_t PixelBytes = size_t{Side} * Side * 4;
    static constexpr int LayoutCount = 36;

    SpriteSheet(int32_t firstId, int32_t lastId, int32_t layout, std::string file)
        : m_firstId(firstId), m_lastId(lastId), m_layout(layout), m_file(std::move(file))
    {
    }

    // Sprite width and height of a layout; an index outside 0..35 is 32 x 32.
    static Size getLayoutSize(int32_t layout);
    // Sprites of that size that fill one sheet.
    static int32_t getSpritesPerSheet(int32_t layout);

    Size getSpriteSize() const { return getLayoutSize(m_layout); }
    int32_t getSpritesPerSheet() const { return getSpritesPerSheet(m_layout); }

    int32_t getFirstId() const { return m_firstId; }
    int32_t getLastId() const { return m_lastId; }
    int32_t getLayout() const { return m_layout; }
    const std::string& getFile() const { return m_file; }
    LoadState getLoadState() const { return static_cast<LoadState>(m_loadState.load(std::memory_order_acquire)); }

    // The decoded RGBA pixels, rows top to bottom; null before the sheet is loaded.
    const uint8_t* getPixels() const { return getLoadState() == Loaded ? m_pixels.get() : nullptr; }

private:
    friend class SpriteAppearances;

    // Moves NotLoaded to Loading; false when the state was anything else.
    bool beginLoading()
    {
        int32_t expected = NotLoaded;
        return m_loadState.compare_exchange_strong(expected, Loading, std::memory_order_acq_rel);
    }
    void setLoadState(LoadState state) { m_loadState.store(state, std::memory_order_release); }
    // Written only by the thread that moved the sheet to Loading.
    void setPixels(std::unique_ptr<uint8_t[]> pixels) { m_pixels = std::move(pixels); }

    int32_t m_firstId;
    int32_t m_lastId;
    int32_t m_layout;
    std::atomic<int32_t> m_loadState{NotLoaded};
    std::unique_ptr<uint8_t[]> m_pixels;
    std::string m_file;
};

using SpriteSheetPtr = std::shared_ptr<SpriteSheet>;
