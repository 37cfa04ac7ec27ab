#pragma once
// What the client has seen of every map square (g_minimap): per floor, blocks of
// 64 x 64 squares by block index, guarded by a one-byte spin lock. Logic thread,
// read by path finding on pool threads: every block lookup and every tile read or
// write holds the lock.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "core/rect.h"
#include "core/spinlock.h"
#include "game/things/position.h"

class Color;
class Image;
class Texture;
class Tile;
using TilePtr = std::shared_ptr<Tile>;

enum MinimapTileFlags : uint8_t {
    MinimapTileWasSeen = 1,
    MinimapTileNotPathable = 2,
    MinimapTileNotWalkable = 4,
};

#pragma pack(push, 1)
struct MinimapTile
{
    uint8_t flags = 0;
    uint8_t color = 255;
    uint8_t speed = 10;

    bool hasFlag(uint8_t flag) const { return (flags & flag) != 0; }
    bool operator==(const MinimapTile&) const = default;
};
#pragma pack(pop)
static_assert(sizeof(MinimapTile) == 3, "a minimap square is three bytes");

class MinimapBlock
{
public:
    static constexpr int Size = 64;
    static constexpr size_t TileCount = Size * Size;
    static constexpr size_t ByteSize = TileCount * sizeof(MinimapTile); // 12,288

    MinimapTile& tile(int x, int y) { return m_tiles[static_cast<size_t>(y * Size + x)]; }
    std::array<MinimapTile, TileCount>& tiles() { return m_tiles; }
    bool mustUpdate() const { return m_mustUpdate; }
    void setMustUpdate(bool value) { m_mustUpdate = value; }
    bool isModified() const { return m_modified; }
    void setModified(bool value) { m_modified = value; }

    // Rebuilds the picture when a colour changed: opaque black for "no colour",
    // the colour cube for 1..215, transparent otherwise. A block without any
    // colour has no texture. Call with the minimap's lock held.
    void update();
    const std::shared_ptr<Texture>& getTexture() const { return m_texture; }
    const std::shared_ptr<Image>& getImage() const { return m_image; }

private:
    std::shared_ptr<Texture> m_texture;
    std::shared_ptr<Image> m_image;
    std::array<MinimapTile, TileCount> m_tiles{};
    bool m_mustUpdate = true;
    bool m_modified = false;
};
using MinimapBlockPtr = std::shared_ptr<MinimapBlock>;

class Minimap
{
public:
    using Floor = absl::flat_hash_map<uint32_t, MinimapBlockPtr>;

    // Gives the minimap one block map per floor (the map's start-up).
    void resizeFloors(size_t count);
    // Empties every floor.
    void clean();

    size_t getFloorCount() const;

    static uint32_t blockIndex(const Position& pos)
    {
        return static_cast<uint32_t>(pos.y / MinimapBlock::Size) * 1024u + static_cast<uint32_t>(pos.x / MinimapBlock::Size);
    }

    // Records what a square holds now; no tile stores "not walkable, not pathable".
    void updateTile(const Position& pos, const TilePtr& tile);
    // A copy of the square, or the empty square; never creates a block.
    MinimapTile getTile(const Position& pos) const;
    bool hasBlock(const Position& pos) const;
    // The block of the square, created when missing; null for a floor past the last.
    MinimapBlockPtr getBlock(const Position& pos);

    // Fills the rect with the background, then draws the blocks around the
    // centre at scale pixels per square into the current draw pool.
    void draw(const Rect& screenRect, const Position& mapCenter, float scale, const Color& background);
    // Where the square's top-left lands in the rect; (-1, -1) when not on the
    // centre's floor or the rect is invalid.
    Point getTilePoint(const Position& pos, const Rect& screenRect, const Position& mapCenter, float scale) const;

    // Imports a coloured image of an area into squares not seen yet.
    bool loadImage(const std::string& fileName, const Position& topLeft, float colorFactor);
    // Kept for scripts: writes nothing.
    void saveImage(const std::string&, const Rect&) {}
    // The cache file in the write directory; the name is a plain file name.
    bool loadQxmm(const std::string& fileName);
    void saveQxmm(const std::string& fileName);

    // The bytes of the cache file and their reader (the file operations use these).
    std::string encodeQxmm() const;
    // Throws stdext::exception on a damaged file; blocks read before stay.
    void decodeQxmm(std::string_view data);

private:
    MinimapBlockPtr getBlockLocked(const Position& pos);

    std::vector<Floor> m_floors;
    mutable SpinLock m_lock;
};

extern Minimap g_minimap;
