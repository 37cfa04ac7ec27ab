#pragma once
// One sprite sheet of the asset directory: a run of consecutive sprite ids of one
// layout in a compressed 384 x 384 bitmap, loaded on first use. Its load state is
// changed atomically because texture builds on pool threads may load it.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class SpriteSheet
{
public:
    enum LoadState : int32_t { NotLoaded = 0, Loading = 1, Loaded = 2 };

    SpriteSheet(int32_t firstId, int32_t lastId, int32_t layout, std::string file)
        : m_firstId(firstId), m_lastId(lastId), m_layout(layout), m_file(std::move(file))
    {
    }

    int32_t getFirstId() const { return m_firstId; }
    int32_t getLastId() const { return m_lastId; }
    int32_t getLayout() const { return m_layout; }
    const std::string& getFile() const { return m_file; }
    LoadState getLoadState() const { return static_cast<LoadState>(m_loadState.load(std::memory_order_acquire)); }

private:
    int32_t m_firstId;
    int32_t m_lastId;
    int32_t m_layout;
    std::atomic<int32_t> m_loadState{NotLoaded};
    std::string m_file;
};

using SpriteSheetPtr = std::shared_ptr<SpriteSheet>;
