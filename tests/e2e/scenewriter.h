#pragma once
// Small game scenes for the end-to-end map tests: a sprite file of coloured blocks,
// a thing-type file at client version 860 (where the file's attribute codes are the
// attribute numbers), the server's map description around a centre, and reading back
// the client's PNG screenshots.
#include <png.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "e2e/wirewriter.h"

namespace e2ewire {

// A 32 x 32 sprite: a block of one colour, transparent around it.
struct BlockSprite
{
    std::array<uint8_t, 3> rgb;
    int x = 0, y = 0, width = 32, height = 32;
};

// A sprite file (signature 0x5151, 16-bit count) with one sprite per block, ids from 1.
inline std::string spriteFile(const std::vector<BlockSprite>& sprites)
{
    Writer out;
    out.u32(0x5151).u16(static_cast<uint32_t>(sprites.size()));
    std::vector<wire::Bytes> bodies;
    for (const BlockSprite& s : sprites) {
        // Pixels in rows: runs of transparent pixels, then of coloured ones.
        Writer runs;
        int transparent = 0;
        for (int y = 0; y < 32; ++y) {
            if (y < s.y || y >= s.y + s.height) {
                transparent += 32;
                continue;
            }
            transparent += s.x;
            runs.u16(static_cast<uint32_t>(transparent)).u16(static_cast<uint32_t>(s.width));
            for (int i = 0; i < s.width; ++i)
                runs.u8(s.rgb[0]).u8(s.rgb[1]).u8(s.rgb[2]);
            transparent = 32 - s.x - s.width;
        }
        Writer body;
        body.u8(0xFF).u8(0x00).u8(0xFF).u16(static_cast<uint32_t>(runs.data.size()));
        body.data.insert(body.data.end(), runs.data.begin(), runs.data.end());
        bodies.push_back(body.data);
    }
    uint32_t at = 4 + 2 + 4 * static_cast<uint32_t>(sprites.size());
    for (const auto& body : bodies) {
        out.u32(at);
        at += static_cast<uint32_t>(body.size());
    }
    for (const auto& body : bodies)
        out.data.insert(out.data.end(), body.begin(), body.end());
    return out.text();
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

inline std::string thingTypeFile(const std::vector<TypeRecord>& items, const std::vector<TypeRecord>& creatures)
{
    Writer dat;
    dat.u32(0x11223344).u16(99 + static_cast<uint32_t>(items.size())).u16(static_cast<uint32_t>(creatures.size()));
    dat.u16(0).u16(0);
    for (const auto* list : {&items, &creatures}) {
        for (const TypeRecord& t : *list) {
            dat.data.insert(dat.data.end(), t.attributes.begin(), t.attributes.end());
            dat.u8(255).u8(t.width).u8(t.height);
            if (t.width > 1 || t.height > 1)
                dat.u8(32 * std::max(t.width, t.height)); // exact size
            dat.u8(1).u8(t.xPatterns).u8(1).u8(1).u8(1); // layers, patterns, phases
            for (const uint16_t sprite : t.sprites)
                dat.u16(sprite);
        }
    }
    return dat.text();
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

struct Picture
{
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;

    std::array<int, 3> at(int x, int y) const
    {
        const size_t i = (size_t(y) * size_t(width) + size_t(x)) * 4;
        return {pixels[i], pixels[i + 1], pixels[i + 2]};
    }
    // Pixels of the region (corners included) that pass the test.
    template<typename F>
    int count(int x1, int y1, int x2, int y2, F test) const
    {
        int n = 0;
        for (int y = y1; y <= y2; ++y)
            for (int x = x1; x <= x2; ++x)
                n += test(at(x, y)) ? 1 : 0;
        return n;
    }
};

inline bool readPng(const std::string& path, Picture& picture)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    image.format = PNG_FORMAT_RGBA;
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    picture.pixels.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, picture.pixels.data(), 0, nullptr) != 0;
}

inline std::string findFile(const std::string& dir, const std::string& name)
{
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
        if (entry.path().filename() == name)
            return entry.path().string();
    return {};
}

// Within 8 of the colour on every channel.
inline bool near(const std::array<int, 3>& c, int r, int g, int b)
{
    return std::abs(c[0] - r) <= 8 && std::abs(c[1] - g) <= 8 && std::abs(c[2] - b) <= 8;
}

} // namespace e2ewire
