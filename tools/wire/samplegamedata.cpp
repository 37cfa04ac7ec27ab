/*
 * Builds a small set of game data in memory: thingTypeFile() describes items, creature looks and
 * an effect, and spriteFile() paints the pictures they show. The two files are tied together only
 * by number, as a record names its sprite by the one-based position in the list that sprites()
 * fills. Records carry no ids either, so they must stand in id order, items before looks before
 * effects.
 */
#include "samplegamedata.h"

#include <array>
#include <utility>
#include <vector>

namespace sampledata {

namespace {

using gamedata::Bytes;
using Canvas = gamedata::SpriteCanvas;
using Rgba = Canvas::Rgba;

// Alpha 255 sets painted pixels apart from untouched ones, which a canvas starts as all zeros.
constexpr Rgba rgb(uint8_t r, uint8_t g, uint8_t b) { return {r, g, b, 255}; }

// A figure seen from above at an angle: head, body, legs.
Canvas figure(Rgba skin, Rgba body, Rgba legs)
{
    Canvas c;
    // The parts meet without overlapping: head in rows 3 to 10, body in 11 to 21, legs in 22 to
    // 29. Columns 15 and 16 stay free between the legs.
    c.fill(12, 3, 8, 8, skin).fill(9, 11, 14, 11, body).fill(10, 22, 5, 8, legs).fill(17, 22, 5, 8, legs);
    return c;
}

// New pictures belong at the end; one inserted earlier would shift the numbers of all behind it
// and change what existing records show.
std::vector<gamedata::SprSprite> sprites()
{
    std::vector<Canvas> pictures;
    pictures.push_back(Canvas().fill(0, 0, 32, 32, rgb(58, 140, 62)).speckle(7, 3, rgb(92, 178, 84)));   // 1 grass
    // Later calls paint over earlier ones, so the dark edge stays unbroken by the speckles. Only
    // the top row and left column get it, which leaves a one-pixel joint between neighbouring
    // tiles.
    pictures.push_back(Canvas().fill(0, 0, 32, 32, rgb(128, 128, 136)).speckle(11, 5, rgb(98, 98, 106))
                           .fill(0, 0, 32, 1, rgb(90, 90, 96)).fill(0, 0, 1, 32, rgb(90, 90, 96)));   // 2 stone floor
    // The upright joints sit at columns 15 and 16 in the upper half and 7 and 8 in the lower,
    // giving staggered bricks.
    pictures.push_back(Canvas().fill(0, 0, 32, 32, rgb(112, 72, 40)).fill(0, 15, 32, 2, rgb(70, 44, 24))
                           .fill(15, 0, 2, 15, rgb(70, 44, 24)).fill(7, 17, 2, 15, rgb(70, 44, 24)));  // 3 wall
    pictures.push_back(Canvas().fill(14, 12, 4, 16, rgb(110, 70, 30)).fill(12, 4, 8, 9, rgb(255, 170, 30))
                           .fill(14, 6, 4, 5, rgb(255, 240, 120)));                                   // 4 torch
    // The second square overlaps the first in columns 15 to 17 and rows 14 to 19, and lies in
    // front because it is painted later.
    pictures.push_back(Canvas().fill(8, 14, 10, 10, rgb(230, 190, 40)).fill(15, 10, 10, 10, rgb(250, 215, 60))
                           .fill(18, 13, 4, 4, rgb(255, 245, 160)));                                  // 5 coins
    pictures.push_back(Canvas().fill(15, 2, 3, 20, rgb(200, 210, 225)).fill(10, 21, 13, 3, rgb(120, 90, 40))
                           .fill(15, 24, 3, 6, rgb(90, 60, 30)));                                     // 6 sword
    pictures.push_back(figure(rgb(240, 200, 160), rgb(40, 90, 220), rgb(30, 40, 110)));               // 7 player
    pictures.push_back(Canvas().fill(6, 14, 18, 10, rgb(120, 84, 60)).fill(22, 12, 7, 7, rgb(140, 100, 72))
                           .fill(1, 18, 6, 2, rgb(200, 150, 150)).fill(26, 14, 2, 2, rgb(10, 10, 10)));  // 8 rat
    pictures.push_back(Canvas().fill(14, 6, 4, 20, rgb(255, 255, 200)).fill(6, 14, 20, 4, rgb(255, 255, 200))); // 9 sparkle
    std::vector<gamedata::SprSprite> out;
    for (const Canvas& c : pictures)
        out.push_back(c.sprite());
    return out;
}

// Each value is narrowed to one byte. This suits codes without a payload; withU16() appends those
// that have one.
Bytes attrs(std::initializer_list<uint32_t> codes) { return Bytes(codes.begin(), codes.end()); }

void addU16(Bytes& bytes, uint16_t value)
{
    bytes.push_back(static_cast<uint8_t>(value & 0xFF));
    bytes.push_back(static_cast<uint8_t>(value >> 8));
}

// Attribute codes of the version-860 layout.
enum Attr : uint8_t {
    // In the records below, Ground and MinimapColor are each followed by one 16-bit value and
    // Light by two; the other codes stand alone.
    Ground = 0,
    OnBottom = 2,
    Stackable = 5,
    NotWalkable = 12,
    NotMoveable = 13,
    BlockProjectile = 14,
    Pickupable = 16,
    Light = 21,
    MinimapColor = 28,
};

gamedata::DatRecord record(Bytes attributes, uint32_t sprite)
{
    return gamedata::plainRecord(std::move(attributes), {sprite});
}

// A creature look: the same picture for the four directions it can face.
gamedata::DatRecord look(uint32_t sprite)
{
    // Four x patterns of one tile, layer and phase make a sprite count of 4, hence four ids even
    // though they are equal.
    return gamedata::plainRecord({}, {sprite, sprite, sprite, sprite}, 1, 1, 4);
}

// Takes and returns the bytes by value so that calls can be nested. Ground with 150, then
// MinimapColor with 24, gives 0, 150, 0, 28, 24, 0; the terminator is left to the writer.
Bytes withU16(Bytes bytes, uint8_t code, std::initializer_list<uint16_t> values)
{
    bytes.push_back(code);
    for (const uint16_t v : values)
        addU16(bytes, v);
    return bytes;
}

} // namespace

Bytes thingTypeFile()
{
    std::vector<gamedata::DatRecord> records;
    records.push_back(record(withU16(withU16({}, Ground, {150}), MinimapColor, {24}), 1));      // 100 grass
    records.push_back(record(withU16(withU16({}, Ground, {110}), MinimapColor, {129}), 2));     // 101 stone floor
    records.push_back(record(withU16(attrs({OnBottom, NotWalkable, NotMoveable, BlockProjectile}), MinimapColor, {114}),
                             3));                                                               // 102 wall
    records.push_back(record(withU16(attrs({Pickupable}), Light, {6, WarmLightColor}), 4));    // 103 torch
    records.push_back(record(attrs({Stackable, Pickupable}), 5));                               // 104 gold coins
    records.push_back(record(attrs({Pickupable}), 6));                                          // 105 sword
    records.push_back(look(7));                                                                 // look 1: player
    records.push_back(look(8));                                                                 // look 2: rat
    records.push_back(record({}, 9));                                                           // effect 1
    // These are the highest ids, not counts: 105, 2, 1 and 0 stand for six items from 100, two
    // looks, one effect and no missiles, matching the nine records above. A new record needs its
    // limit raised as well.
    const uint16_t highest[4] = {LastItem, LastLook, SparkleEffect, 0};
    // Only the version is given, so wide sprite ids, animations and frame groups stay off.
    return gamedata::writeDat(DatSignature, highest, records, gamedata::DatFormat{ClientVersion});
}

// The narrow count goes with the narrow sprite ids of the thing-type file.
Bytes spriteFile() { return gamedata::writeSpr(SprSignature, sprites(), false, false); }

} // namespace sampledata
