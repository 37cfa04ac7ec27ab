#pragma once
// Small game scenes for the end-to-end map tests: a sprite file of coloured blocks
// and a thing-type file at client version 860 (where the file's attribute codes are
// the attribute numbers), both through the wire library's file writers; the server's
// map description around a centre, and the colour checks of the client's screenshots.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "e2e/picture.h"
#include "e2e/wirewriter.h"
#include "gamefiles.h"

namespace e2ewire {

// A 32 x 32 sprite: a block of one colour, transparent around it.
struct BlockSprite
{
    std::array<uint8_t, 3> rgb;
    int x = 0, y = 0, width = 32, height = 32;
};

inline std::string fileText(const wire::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A sprite file (signature 0x5151, 16-bit count) with one sprite per block, ids from 1.
inline std::string spriteFile(const std::vector<BlockSprite>& sprites)
{
    std::vector<gamedata::SprSprite> out;
    for (const BlockSprite& s : sprites)
        out.push_back(gamedata::SpriteCanvas()
                          .fill(s.x, s.y, s.width, s.height, {s.rgb[0], s.rgb[1], s.rgb[2], 255})
                          .sprite());
    return fileText(gamedata::writeSpr(0x5151, out, false, false));
}

// One thing type of the thing-type file: attribute bytes (codes with their values),
// then the size, the x patterns (4 for a creature look, one per direction) and the
// sprite ids of a single-phase frame group.
struct TypeRecord
{
    wire::Bytes attributes;
    uint8_t width = 1, height = 1;
    std::vector<uint16_t> sprites;
    uint8_t xPatterns = 1;
};

// Items from 100 and creature looks from 1; no effects or missiles.
inline std::string thingTypeFile(const std::vector<TypeRecord>& items, const std::vector<TypeRecord>& creatures)
{
    std::vector<gamedata::DatRecord> records;
    for (const auto* list : {&items, &creatures})
        for (const TypeRecord& t : *list)
            records.push_back(gamedata::plainRecord(t.attributes, {t.sprites.begin(), t.sprites.end()}, t.width,
                                                    t.height, t.xPatterns));
    const uint16_t highest[4] = {static_cast<uint16_t>(99 + items.size()), static_cast<uint16_t>(creatures.size()), 0,
                                 0};
    return fileText(gamedata::writeDat(0x11223344, highest, records, gamedata::DatFormat{}));
}

// A new creature at client version 860 without features.
inline void creature(Writer& m, uint32_t id, const std::string& name, uint8_t lookType, uint16_t speed = 220,
                     uint8_t direction = 2)
{
    m.u16(0x61).u32(0).u32(id).str(name);
    m.u8(100).u8(direction);                // health, direction
    m.u8(lookType).u8(0).u8(0).u8(0).u8(0); // outfit
    m.u8(0).u8(0).u16(speed);               // light, speed
    m.u8(0).u8(0);                          // skull, shield
    m.u8(1);                                // unpassable
}

// The map description (0x64) around a centre on the surface with the default aware
// range (8, 6, 9, 7): floors 7 up to 0, each 18 x 14 squares column by column, a
// floor above shifted one square down and right per floor. Squares not given are
// empty; `fill` writes the things of every square of the centre's floor not given.
struct MapDescription
{
    using Square = std::tuple<int, int, int>;
    std::map<Square, std::function<void(Writer&)>> squares;
    std::function<void(Writer&)> fill;

    wire::Bytes write(int cx, int cy) const
    {
        Writer m;
        m.u8(0x64).pos(static_cast<uint16_t>(cx), static_cast<uint16_t>(cy), 7);
        // Every square in the order the client reads them, with its writer or none.
        std::vector<std::function<void(Writer&)>> order;
        for (int z = 7; z >= 0; --z) {
            const int offset = 7 - z;
            for (int nx = 0; nx < 18; ++nx) {
                for (int ny = 0; ny < 14; ++ny) {
                    const Square at{cx - 8 + offset + nx, cy - 6 + offset + ny, z};
                    const auto it = squares.find(at);
                    if (it != squares.end())
                        order.push_back(it->second);
                    else
                        order.push_back(z == 7 ? fill : nullptr);
                }
            }
        }
        // A square's things end with 0xFF00 + the count of empty squares after it.
        for (size_t i = 0; i < order.size();) {
            if (order[i])
                order[i](m);
            size_t empty = 0;
            while (empty < 255 && i + 1 + empty < order.size() && !order[i + 1 + empty])
                ++empty;
            m.u16(0xFF00 | static_cast<uint32_t>(empty));
            i += 1 + empty;
        }
        return m.data;
    }
};

// init.lua lines of a map scene: the user directory `userDir`, the thing types
// and sprites of things.dat and things.spr in the work directory, the window
// shown, and `map`, a map panel "gameMapPanel" of 480 x 352 at the root's corner.
inline std::string mapPanelScript(const std::string& userDir)
{
    return "assert(g_resources.setupUserWriteDir('" + userDir + "'))\n" + R"(assert(g_things.loadDat('/things'))
assert(g_sprites.loadSpr('/things'))
g_window.show()
local map = UIMap.create()
map:setId('gameMapPanel')
g_ui.getRootWidget():addChild(map)
map:setRect({x = 0, y = 0, width = 480, height = 352}))" + "\n";
}

// The top-left pixel of a square in the map panel's picture of 15 x 11 visible
// squares around the camera's square (100, 100), the eighth column and sixth row.
inline std::pair<int, int> squareCorner(int x, int y) { return {(x - 100 + 7) * 32, (y - 100 + 5) * 32}; }

// Within 8 of the colour on every channel.
inline bool near(const std::array<int, 3>& c, int r, int g, int b)
{
    return std::abs(c[0] - r) <= 8 && std::abs(c[1] - g) <= 8 && std::abs(c[2] - b) <= 8;
}

} // namespace e2ewire
