/*
 * Remembers the squares of each floor in blocks of 64 x 64, draws them as textures, and moves them
 * to and from a compressed cache file. updateTile, loadImage and decodeQxmm write squares through
 * getBlockLocked and mark their blocks; draw later has marked blocks rebuild their picture, and
 * encodeQxmm writes out the modified ones. The floors and their blocks are shared under m_lock.
 * resizeFloors has to run first: with no floors, writes are dropped, a cache file yields no blocks
 * and draw paints just the background.
 */
#include "game/map/minimap.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include <zlib.h>

#include "core/logger.h"
#include "core/resourcemanager.h"
#include "core/stdext/exception.h"
#include "game/map/tile.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/image.h"
#include "graphics/texture.h"

Minimap g_minimap;

namespace {
// What getTile answers for a square without a block: no flags, colour 255 (none), speed 10.
constexpr MinimapTile EmptyTile{};
// Four bytes without a terminating zero, so each use passes the length along.
constexpr char Magic[4] = {'Q', 'X', 'M', 'M'};
constexpr uint16_t Version = 1;
constexpr std::string_view Description = "QXMM 1.0";
constexpr int CompressionLevel = 3;
// 40 = 1 * 36 + 0 * 6 + 4, the cube steps (1, 0, 4), which are 51, 0 and 204. loadImage skips
// pixels of this index.
constexpr uint8_t WaterColor = 40; // "#3300cc" in the colour cube

// Channels of 0 to 255 fall into steps 0 to 5, giving an index of 0 to 215. Example: (255, 128, 0)
// gives 5 * 36 + 2 * 6 + 0 = 192, which MinimapBlock::update turns back into (255, 102, 0).
uint8_t cubeIndex(int r, int g, int b)
{
    return static_cast<uint8_t>((r / 51) * 36 + (g / 51) * 6 + b / 51);
}

// Names are plain file names in the write directory; one leading "/" is allowed.
bool plainFileName(const std::string& name, std::string& out)
{
    std::string_view view(name);
    if (!view.empty() && view.front() == '/')
        view.remove_prefix(1);
    // Only one leading slash has been removed, so "//a" still holds one here and is refused, like
    // a name with a directory in it.
    if (view.empty() || view == "." || view == ".." || view.find_first_of("/\\") != std::string_view::npos ||
        view.find('\0') != std::string_view::npos)
        return false;
    // "a" and "/a" both come out as "/a". On refusal out is left as it was.
    out = "/" + std::string(view);
    return true;
}

// Low byte first, whatever the machine's own order: 0x0102 is stored as 02 01. Reader::u16 is the
// inverse.
void putU16(std::string& out, uint16_t value)
{
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>(value >> 8));
}

// Reads the file's fields; every length is checked against what is left.
class Reader
{
public:
    // Holds a view, not a copy: the data must outlive the reader and the views that bytes()
    // returns.
    explicit Reader(std::string_view data) : m_data(data) {}

    std::string_view bytes(size_t count)
    {
        // m_pos never exceeds the size, so the subtraction cannot wrap, whereas m_pos + count
        // could for a huge count.
        if (count > m_data.size() - m_pos)
            throw stdext::exception("read failed: past the end of the file");
        const std::string_view out = m_data.substr(m_pos, count);
        m_pos += count;
        return out;
    }
    uint8_t u8() { return static_cast<uint8_t>(bytes(1)[0]); }
    uint16_t u16()
    {
        const std::string_view b = bytes(2);
        // Each char goes through uint8_t first; a signed char of 0x80 or more would otherwise
        // spread its sign bit over the other byte.
        return static_cast<uint16_t>(static_cast<uint8_t>(b[0]) | static_cast<uint8_t>(b[1]) << 8);
    }
    uint32_t u32() { return u16() | static_cast<uint32_t>(u16()) << 16; }
    void seek(size_t position)
    {
        // A position right at the end is accepted; the next read of a byte then throws.
        if (position > m_data.size())
            throw stdext::exception("seek failed: past the end of the file");
        m_pos = position;
    }

private:
    std::string_view m_data;
    size_t m_pos = 0;
};
} // namespace

void MinimapBlock::update()
{
    if (!m_mustUpdate)
        return;
    // ::Size is the global type, the plain Size inside the class is the block's side of 64.
    auto image = std::make_shared<Image>(::Size(Size, Size));
    uint8_t* pixels = image->getPixelData();
    bool colored = false;
    // Squares and pixels both run row by row, so square i is pixel i, at four bytes each.
    for (size_t i = 0; i < TileCount; ++i) {
        const uint8_t c = m_tiles[i].color;
        uint8_t* p = pixels + i * 4;
        if (c == 255) {
            p[0] = p[1] = p[2] = 0;
            p[3] = 255;
            continue;
        }
        // Any value but 255 counts, even one drawn transparent below, so such a block still gets a
        // texture.
        colored = true;
        // The inverse of cubeIndex: 40 gives 40 / 36 = 1, 40 / 6 % 6 = 0 and 40 % 6 = 4, so (51,
        // 0, 204).
        if (c >= 1 && c <= 215) {
            p[0] = static_cast<uint8_t>((c / 36) % 6 * 51);
            p[1] = static_cast<uint8_t>((c / 6) % 6 * 51);
            p[2] = static_cast<uint8_t>(c % 6 * 51);
            p[3] = 255;
        } else {
            p[0] = p[1] = p[2] = p[3] = 0;
        }
    }
    m_image = image;
    if (colored)
        m_texture = std::make_shared<Texture>(image, true);
    else
        m_texture.reset();
    m_mustUpdate = false;
}

// Finds the square at the rect's top-left, steps back to the start of its block and lays out whole
// blocks from there until the rect is covered. The clip rect cuts off what sticks out and is put
// back at the end.
void Minimap::draw(const Rect& r, const Position& center, float scale, const Color& background)
{
    if (!r.isValid())
        return;
    const Rect oldClip = g_drawPools.getClipRect();
    g_drawPools.setClipRect(r);
    g_drawPools.addFilledRect(r, background);

    // With a side below one pixel the truncated steps of px and py could stand still (10 + 0.5
    // becomes 10 again) and the loops would not end. getFloorCount takes the lock itself, so it is
    // asked before the lock is held.
    const float blockSide = scale * MinimapBlock::Size;
    if (blockSide > 1 && center.x >= 0 && center.x <= 65534 && center.y >= 0 && center.y <= 65534 &&
        center.z < getFloorCount()) {
        // getTilePoint repeats this arithmetic, rows rounded up and columns cut off. Change both
        // together, or points laid over the map drift away from their squares.
        const int rows = static_cast<int>(std::ceil(static_cast<float>(r.height()) / scale));
        const int columns = static_cast<int>(static_cast<float>(r.width()) / scale);
        const int top = center.y - (rows - 1) / 2;
        const int left = center.x - (columns - 1) / 2;
        // How far the first visible square lies inside its block. Height 101, scale 2 and centre y
        // 100 give 51 rows, top 75 and oy 11: the first block starts at square 64 and is drawn 22
        // pixels above the rect. A top of -10 gives oy -10, so the walk starts at square 0, moved
        // down by ten squares.
        const int oy = top % MinimapBlock::Size;
        const int ox = left % MinimapBlock::Size;
        const int y0 = r.top() - static_cast<int>((static_cast<int>(rows * scale) - r.height()) * 0.5f) -
                       static_cast<int>(oy * scale);
        const int x0 = r.left() - static_cast<int>((static_cast<int>(columns * scale) - r.width()) * 0.5f) -
                       static_cast<int>(ox * scale);
        const int side = static_cast<int>(blockSide);
        for (int sy = top - oy, py = y0; py < r.bottom(); sy += MinimapBlock::Size, py = static_cast<int>(py + blockSide)) {
            // Blocks off the map are stepped over, not drawn: 65536 / 64 = 1024 is the end of a
            // row in blockIndex, and a negative square would turn into a huge index.
            if (sy >= 65536 || sy < 0)
                continue;
            for (int sx = left - ox, px = x0; px < r.right();
                 sx += MinimapBlock::Size, px = static_cast<int>(px + blockSide)) {
                if (sx >= 65536 || sx < 0)
                    continue;
                // The copied pointer keeps the texture alive once the lock is released, so the
                // draw call needs no lock. The lookup uses find, so drawing never creates blocks.
                std::shared_ptr<Texture> texture;
                {
                    std::lock_guard lock(m_lock);
                    const auto& floor = m_floors[center.z];
                    const auto it = floor.find(blockIndex(Position(sx, sy, center.z)));
                    if (it == floor.end())
                        continue;
                    it->second->update();
                    texture = it->second->getTexture();
                }
                if (texture)
                    g_drawPools.addTexturedRect(Rect::fromCorners(px, py, px + side - 1, py + side - 1), texture);
            }
        }
    }
    g_drawPools.setClipRect(oldClip);
}

// The result is the middle of the square, not its corner, and is not clipped: a square outside the
// view gives a point outside the rect. Example: width 100 from left 0, scale 2 and pos at the
// centre give 50 columns, left = centre - 24 and x = 1 + 48 = 49.
Point Minimap::getTilePoint(const Position& pos, const Rect& r, const Position& center, float scale) const
{
    if (!r.isValid() || pos.z != center.z)
        return {-1, -1};
    const int rows = static_cast<int>(std::ceil(static_cast<float>(r.height()) / scale));
    const int columns = static_cast<int>(static_cast<float>(r.width()) / scale);
    const int left = center.x - (columns - 1) / 2;
    const int top = center.y - (rows - 1) / 2;
    // Half a square in whole pixels, cut off twice: scale 5 gives 2, a scale below 2 gives 0.
    const int half = static_cast<int>(static_cast<int>(scale) * 0.5f);
    const int x = half + r.left() - static_cast<int>((static_cast<int>(columns * scale) - r.width()) * 0.5f) +
                  static_cast<int>((pos.x - left) * scale);
    const int y = half + r.top() - static_cast<int>((static_cast<int>(rows * scale) - r.height()) * 0.5f) +
                  static_cast<int>((pos.y - top) * scale);
    return {x, y};
}

// Growing keeps the blocks already there; shrinking drops the floors past the new count.
void Minimap::resizeFloors(size_t count)
{
    std::lock_guard lock(m_lock);
    m_floors.resize(count);
}

void Minimap::clean()
{
    // The floors themselves stay, so floor numbers remain valid indices afterwards.
    std::lock_guard lock(m_lock);
    for (auto& floor : m_floors)
        floor.clear();
}

// Locks by itself; code already holding the lock reads m_floors.size() directly, as getBlockLocked
// does.
size_t Minimap::getFloorCount() const
{
    std::lock_guard lock(m_lock);
    return m_floors.size();
}

// The caller must hold m_lock. Null means a floor past the last or a negative coordinate.
MinimapBlockPtr Minimap::getBlockLocked(const Position& pos)
{
    if (pos.z >= m_floors.size() || pos.x < 0 || pos.y < 0)
        return nullptr;
    // operator[] inserts a null pointer for a new index. It is filled under the same lock, because
    // getTile and draw use the blocks they find without a null check.
    auto& slot = m_floors[pos.z][blockIndex(pos)];
    if (!slot)
        slot = std::make_shared<MinimapBlock>();
    return slot;
}

// The caller shares ownership: a block it holds survives clean(), but is then no longer part of
// the map.
MinimapBlockPtr Minimap::getBlock(const Position& pos)
{
    std::lock_guard lock(m_lock);
    return getBlockLocked(pos);
}

bool Minimap::hasBlock(const Position& pos) const
{
    std::lock_guard lock(m_lock);
    return pos.z < m_floors.size() && pos.x >= 0 && pos.y >= 0 && m_floors[pos.z].contains(blockIndex(pos));
}

MinimapTile Minimap::getTile(const Position& pos) const
{
    std::lock_guard lock(m_lock);
    if (pos.z >= m_floors.size() || pos.x < 0 || pos.y < 0)
        return EmptyTile;
    const auto& floor = m_floors[pos.z];
    const auto it = floor.find(blockIndex(pos));
    if (it == floor.end())
        return EmptyTile;
    // x = 100 lies in block column 1, at 100 % 64 = 36 inside it.
    return it->second->tile(pos.x % MinimapBlock::Size, pos.y % MinimapBlock::Size);
}

// The tile is read before the lock is taken, which keeps the spin lock short.
void Minimap::updateTile(const Position& pos, const TilePtr& tile)
{
    // The order is flags, colour, speed. Without WasSeen, loadImage may still colour the square.
    MinimapTile value{MinimapTileNotPathable | MinimapTileNotWalkable, 255, 10};
    if (tile) {
        value.color = tile->getMinimapColorByte();
        value.flags = MinimapTileWasSeen;
        if (tile->hasFlag(TileFlag::NotPathable))
            value.flags |= MinimapTileNotPathable;
        // True leaves creatures out of the answer, so one standing there does not mark the square
        // as blocked.
        if (!tile->isWalkable(true))
            value.flags |= MinimapTileNotWalkable;
        // Kept in tenths, rounded up: 155 is stored as 16. The cap comes before the cast, so 4000
        // becomes 255 and does not wrap.
        const float speed = std::ceil(static_cast<float>(tile->getGroundSpeed()) * 0.1f);
        value.speed = static_cast<uint8_t>(std::min(speed, 255.0f));
    }
    if (value == EmptyTile)
        return;

    std::lock_guard lock(m_lock);
    const MinimapBlockPtr block = getBlockLocked(pos);
    if (!block)
        return;
    MinimapTile& stored = block->tile(pos.x % MinimapBlock::Size, pos.y % MinimapBlock::Size);
    // Compared before the store below overwrites the old value. Only the colour shows in the
    // picture, so a change of flags or speed needs saving but no new texture.
    if (stored.color != value.color)
        block->setMustUpdate(true);
    stored = value;
    block->setModified(true);
}

bool Minimap::loadImage(const std::string& fileName, const Position& topLeft, float colorFactor)
{
    if (colorFactor <= 0.01f)
        colorFactor = 1.0f;
    const ImagePtr image = Image::load(fileName);
    if (!image || image->getBpp() != 4) {
        g_logger.error("Failed to load QXMM minimap: {}",
                       image ? "the image has no alpha channel" : fmt::format("unable to load image '{}'", fileName));
        return false;
    }
    const int width = image->getWidth();
    const int height = image->getHeight();
    const uint8_t* pixels = image->getPixelData();
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = pixels + (static_cast<size_t>(y) * width + x) * 4;
            // The remainder keeps a brightened channel within cubeIndex's range: 200 * 1.5 = 300
            // becomes 44.
            const auto scale = [&](uint8_t v) { return static_cast<int>(static_cast<int64_t>(v * colorFactor) % 256); };
            const uint8_t c = cubeIndex(scale(p[0]), scale(p[1]), scale(p[2]));
            if (c == WaterColor || p[3] == 0)
                continue;
            // Squares past the last column or row are skipped, not wrapped into
            // blocks of other places.
            const int64_t sx = int64_t{topLeft.x} + x;
            const int64_t sy = int64_t{topLeft.y} + y;
            if (sx > 65535 || sy > 65535)
                continue;
            const Position square(static_cast<int>(sx), static_cast<int>(sy), topLeft.z);
            // Taken per pixel, so that other threads can reach the map during a large import.
            std::lock_guard lock(m_lock);
            const MinimapBlockPtr block = getBlockLocked(square);
            if (!block)
                continue;
            MinimapTile& tile = block->tile(square.x % MinimapBlock::Size, square.y % MinimapBlock::Size);
            // A seen square keeps what updateTile recorded. The block is not marked modified, so
            // imported colours alone do not put it into the cache file.
            if (!tile.hasFlag(MinimapTileWasSeen)) {
                tile.color = c;
                tile.flags = 0;
                block->setMustUpdate(true);
            }
        }
    }
    return true;
}

// Layout: magic, start of the blocks, version, four zero bytes, description with its length, then
// per block its corner, floor, packed length and packed squares, and last an end marker.
std::string Minimap::encodeQxmm() const
{
    std::string out(Magic, sizeof(Magic));
    putU16(out, 0);
    putU16(out, Version);
    putU16(out, 0);
    putU16(out, 0);
    putU16(out, static_cast<uint16_t>(Description.size()));
    out += Description;
    // Known only now, so it replaces the zero written after the magic: 14 fixed bytes + 8 of
    // description = 22.
    const uint16_t start = static_cast<uint16_t>(out.size());
    out[4] = static_cast<char>(start & 0xFF);
    out[5] = static_cast<char>(start >> 8);

    // compressBound is zlib's worst case for one block, so compress2 has room even for squares
    // that do not shrink.
    std::vector<Bytef> compressed(compressBound(MinimapBlock::ByteSize));
    std::lock_guard lock(m_lock);
    for (size_t z = 0; z < m_floors.size(); ++z) {
        for (const auto& [index, block] : m_floors[z]) {
            if (!block->isModified())
                continue;
            // Both input and output of compress2: the room available, then the bytes written. It
            // therefore starts afresh for each block.
            uLongf length = compressed.size();
            if (compress2(compressed.data(), &length, reinterpret_cast<const Bytef*>(block->tiles().data()),
                          MinimapBlock::ByteSize, CompressionLevel) != Z_OK)
                throw stdext::exception("compression failed");
            // The inverse of blockIndex: index 1026 is column 2, row 1, so the corner (128, 64).
            putU16(out, static_cast<uint16_t>(MinimapBlock::Size * (index % 1024)));
            putU16(out, static_cast<uint16_t>(MinimapBlock::Size * ((index / 1024) % 1024)));
            out.push_back(static_cast<char>(z));
            putU16(out, static_cast<uint16_t>(length));
            out.append(reinterpret_cast<const char*>(compressed.data()), length);
        }
    }
    // Corners are multiples of 64 and reach 65472 at most, so no block can be mistaken for this
    // marker.
    putU16(out, 0xFFFF);
    putU16(out, 0xFFFF);
    out.push_back(static_cast<char>(0xFF));
    return out;
}

// Each block replaces the stored one whole, including squares seen since the start.
void Minimap::decodeQxmm(std::string_view data)
{
    Reader in(data);
    if (in.bytes(4) != std::string_view(Magic, sizeof(Magic)))
        throw stdext::exception("invalid QXMM file");
    const uint16_t start = in.u16();
    if (in.u16() != Version)
        throw stdext::exception("QXMM version not supported");
    in.u32();
    in.bytes(in.u16());
    // The stored start decides where the blocks begin, not the end of the description.
    in.seek(start);

    // Filled straight from the unpacked bytes; this works because a square is packed into exactly
    // three.
    std::array<MinimapTile, MinimapBlock::TileCount> tiles;
    for (;;) {
        const uint16_t x = in.u16();
        const uint16_t y = in.u16();
        const uint8_t z = in.u8();
        // A floor the minimap does not have ends the reading, so resizeFloors must come before a
        // load.
        if ((x == 0xFFFF && y == 0xFFFF && z == 255) || z >= getFloorCount())
            break;
        const std::string_view packed = in.bytes(in.u16());
        // The output buffer is exactly one block: zlib never writes past it and
        // reports a buffer error for data that would inflate to more.
        uLongf length = MinimapBlock::ByteSize;
        if (uncompress(reinterpret_cast<Bytef*>(tiles.data()), &length, reinterpret_cast<const Bytef*>(packed.data()),
                       static_cast<uLong>(packed.size())) != Z_OK ||
            length != MinimapBlock::ByteSize)
            break;
        std::lock_guard lock(m_lock);
        const MinimapBlockPtr block = getBlockLocked(Position(x, y, z));
        if (!block)
            break;
        block->tiles() = tiles;
        block->setMustUpdate(true);
        // encodeQxmm writes only modified blocks; without this the next save would drop the ones
        // loaded here.
        block->setModified(true);
    }
}

bool Minimap::loadQxmm(const std::string& fileName)
{
    try {
        std::string path;
        if (!plainFileName(fileName, path))
            throw stdext::exception(fmt::format("invalid file name '{}'", fileName));
        const std::string data = g_resources.readFileContents(path);
        // An empty result is treated like a file that could not be read.
        if (data.empty())
            throw stdext::exception("unable to open file");
        decodeQxmm(data);
        return true;
    } catch (const std::exception& e) {
        g_logger.error("Failed to load QXMM minimap: {}", e.what());
        return false;
    }
}

void Minimap::saveQxmm(const std::string& fileName)
{
    try {
        std::string path;
        if (!plainFileName(fileName, path))
            throw stdext::exception(fmt::format("invalid file name '{}'", fileName));
        // The bytes are complete before the write begins, so a failed compression leaves an
        // existing file alone.
        if (!g_resources.writeFileContents(path, encodeQxmm()))
            throw stdext::exception("write failed");
    } catch (const std::exception& e) {
        g_logger.error("Failed to save QXMM minimap: {}", e.what());
    }
}
