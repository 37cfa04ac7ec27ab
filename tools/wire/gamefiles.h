#pragma once
// Game data files written in the layout the client reads: thing-type files and
// sprite files. The tests build their cases with them; the sample data generator
// writes the sample work directory's files with them.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace gamedata {

using Bytes = std::vector<uint8_t>;

// Little-endian writer.
struct Writer
{
    Bytes bytes;
    void u8(uint32_t v) { bytes.push_back(static_cast<uint8_t>(v)); }
    void u16(uint32_t v)
    {
        u8(v);
        u8(v >> 8);
    }
    void u32(uint32_t v)
    {
        u16(v);
        u16(v >> 16);
    }
    void str(const std::string& s)
    {
        u16(static_cast<uint32_t>(s.size()));
        bytes.insert(bytes.end(), s.begin(), s.end());
    }
    void raw(const Bytes& b) { bytes.insert(bytes.end(), b.begin(), b.end()); }
    std::string text() const { return std::string(bytes.begin(), bytes.end()); }
};

// What shapes the file: the client version and features 18, 59 and 71.
struct DatFormat
{
    uint16_t clientVersion = 860;
    bool wideSpriteIds = false; // 18
    bool animations = false;    // 59
    bool frameGroups = false;   // 71
};

struct DatAnimation
{
    uint8_t synchronised = 1;
    uint32_t loopCount = 0;
    int8_t startPhase = 0;
    std::vector<std::pair<uint32_t, uint32_t>> durations; // one per phase; filled with 100/100 when empty
};

struct DatGroup
{
    uint8_t type = 0; // written only with frame groups
    uint8_t width = 1;
    uint8_t height = 1;
    uint8_t exactSize = 32; // written only when width or height > 1
    uint8_t layers = 1;
    uint8_t patternX = 1;
    uint8_t patternY = 1;
    uint8_t patternZ = 1; // written from client version 755
    uint8_t phases = 1;
    DatAnimation animation; // written when phases > 1 and animations are on
    // The ids; when empty, 1, 2, 3 ... up to the group's sprite count.
    std::vector<uint32_t> sprites;
    // At most this many ids are written (a group that only claims its count).
    uint64_t writtenSprites = UINT64_MAX;

    // Pattern z counts from client version 755, where it is written.
    uint64_t spriteCount(uint16_t clientVersion = 860) const
    {
        return uint64_t{width} * height * layers * patternX * patternY * (clientVersion >= 755 ? patternZ : 1) * phases;
    }
};

struct DatRecord
{
    Bytes attributes; // codes and payloads; the writer adds the terminator 255
    std::vector<DatGroup> groups{DatGroup{}};
    bool terminate = true;
};

// A record of one single-phase frame group with one layer: the size (a larger
// thing's exact size is 32 times its longer side), the x patterns and the sprite ids.
DatRecord plainRecord(Bytes attributes, std::vector<uint32_t> sprites, uint8_t width = 1, uint8_t height = 1,
                      uint8_t patternX = 1);

// A whole thing-type file: header, then the records of items 100.., creatures 1..,
// effects 1.., missiles 1.. (missing records are written as empty ones).
Bytes writeDat(uint32_t signature, const uint16_t (&highestIds)[4], const std::vector<DatRecord>& records,
               const DatFormat& format);
void writeDatRecord(Writer& out, const DatRecord& record, bool creature, const DatFormat& format);

// One sprite of a sprite file: its pixel runs as they are stored.
struct SprRun
{
    uint16_t transparent = 0;
    std::vector<std::array<uint8_t, 4>> colored; // RGBA; alpha written only with alpha runs
    std::optional<uint16_t> claimedColored;      // a count that differs from the pixels stored
};
struct SprSprite
{
    bool empty = false; // address 0
    std::vector<SprRun> runs;
};
// A 32 x 32 sprite painted with filled rectangles, turned into the sprite file's
// runs of transparent and coloured pixels.
class SpriteCanvas
{
public:
    using Rgba = std::array<uint8_t, 4>;
    static constexpr int Size = 32;

    // Fills the part of the rectangle that lies on the sprite.
    SpriteCanvas& fill(int x, int y, int w, int h, Rgba colour);
    // A regular pattern of dots over the picture: every step-th pixel from the offset.
    SpriteCanvas& speckle(int step, int offset, Rgba colour);
    SprSprite sprite() const;

private:
    std::array<Rgba, Size * Size> m_pixels{};
};

Bytes writeSpr(uint32_t signature, const std::vector<SprSprite>& sprites, bool wideCount, bool alpha,
               std::optional<uint32_t> claimedCount = std::nullopt);

} // namespace gamedata
