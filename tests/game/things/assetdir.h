#pragma once
// Asset directories for the tests, written with the client's own generated message
// classes: the catalog, the asset hash, LZMA sprite sheets whose every sprite has a
// colour of its own, an appearances file and a static-data file.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "game/things/proto/appearances.pb.h"
#include "game/things/proto/staticdata.pb.h"

#include "game/things/sheetwriter.h"
#include "game/things/spritesheet.h"
#include "support/tempdir.h"

namespace assetdir {

namespace ap = velmora::protobuf::appearances;
namespace sd = velmora::protobuf::staticdata;

// The colour every pixel of a sprite id has (opaque, never the magenta key).
inline sheetwriter::Rgba spriteColor(int id)
{
    return {static_cast<uint8_t>(40 + id * 37 % 200), static_cast<uint8_t>(10 + id * 11 % 230),
            static_cast<uint8_t>(id * 53 % 250), 255};
}

// A sheet whose sprites starting at firstId are filled with their colours; with
// inset, a sprite keeps a transparent border of that many pixels.
inline sheetwriter::Bytes sheetFor(int firstId, int layout, int inset = 0)
{
    const Size size = SpriteSheet::getLayoutSize(layout);
    const int columns = SpriteSheet::Side / size.width();
    return sheetwriter::sheet([=](int x, int y) -> sheetwriter::Rgba {
        const int cx = x % size.width(), cy = y % size.height();
        if (cx < inset || cy < inset || cx >= size.width() - inset || cy >= size.height() - inset)
            return {0, 0, 0, 0};
        const int index = (y / size.height()) * columns + x / size.width();
        return spriteColor(firstId + index);
    });
}

struct Sheet
{
    std::string file;
    int firstId;
    int lastId;
    int layout;
    int inset = 0;
};

// One frame group of an appearance.
struct Group
{
    uint32_t x = 1, y = 1, z = 1, layers = 1, phases = 1;
    std::vector<uint32_t> sprites;
    int fixedGroup = ap::FIXED_FRAME_GROUP_OBJECT_INITIAL;
};

inline ap::Appearance& addAppearance(google::protobuf::RepeatedPtrField<ap::Appearance>* list, uint32_t id,
                                     const std::vector<Group>& groups, const std::string& name = {})
{
    ap::Appearance& appearance = *list->Add();
    appearance.set_id(id);
    if (!name.empty())
        appearance.set_name(name);
    for (const Group& g : groups) {
        auto& group = *appearance.add_frame_group();
        group.set_fixed_frame_group(static_cast<ap::FIXED_FRAME_GROUP>(g.fixedGroup));
        auto& info = *group.mutable_sprite_info();
        info.set_pattern_width(g.x);
        info.set_pattern_height(g.y);
        info.set_pattern_depth(g.z);
        info.set_layers(g.layers);
        for (const uint32_t id : g.sprites)
            info.add_sprite_id(id);
        if (g.phases >= 2) {
            for (uint32_t p = 0; p < g.phases; ++p) {
                auto& phase = *info.mutable_animation()->add_sprite_phase();
                phase.set_duration_min(100);
                phase.set_duration_max(100);
            }
        }
    }
    return appearance;
}

// Sprite ids first, first + 1, ... enough for the group's frames.
inline std::vector<uint32_t> run(uint32_t first, uint32_t count)
{
    std::vector<uint32_t> ids(count);
    for (uint32_t i = 0; i < count; ++i)
        ids[i] = first + i;
    return ids;
}

inline std::string bytes(const google::protobuf::Message& message)
{
    std::string out;
    message.SerializeToString(&out);
    return out;
}

// Writes a directory: the catalog lists the sheets, then the appearances and the
// static data (when given), then extra entries.
struct Directory
{
    std::vector<Sheet> sheets;
    ap::Appearances appearances;
    sd::Staticdata staticData;
    bool withStaticData = false;
    bool withHash = true;
    std::string proficiencies; // a file name; written when not empty
    nlohmann::json extraEntries = nlohmann::json::array();

    nlohmann::json catalog() const
    {
        nlohmann::json entries = nlohmann::json::array();
        for (const Sheet& s : sheets)
            entries.push_back({{"type", "sprite"},
                               {"file", s.file},
                               {"firstspriteid", s.firstId},
                               {"lastspriteid", s.lastId},
                               {"spritetype", s.layout}});
        entries.push_back({{"type", "appearances"}, {"file", "appearances-test.dat"}});
        if (withStaticData)
            entries.push_back({{"type", "staticdata"}, {"file", "staticdata-test.dat"}});
        if (!proficiencies.empty())
            entries.push_back({{"type", "proficiencies"}, {"file", proficiencies}});
        for (const auto& e : extraEntries)
            entries.push_back(e);
        return entries;
    }

    void write(const std::filesystem::path& dir) const
    {
        std::filesystem::create_directories(dir);
        testsupport::writeFile(dir / "catalog-content.json", catalog().dump(1));
        if (withHash)
            testsupport::writeFile(dir / "assets.json.sha256", "0123456789abcdef");
        for (const Sheet& s : sheets) {
            const auto data = sheetFor(s.firstId, s.layout, s.inset);
            testsupport::writeFile(dir / s.file,
                                   std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
        }
        testsupport::writeFile(dir / "appearances-test.dat", bytes(appearances));
        if (withStaticData)
            testsupport::writeFile(dir / "staticdata-test.dat", bytes(staticData));
        if (!proficiencies.empty())
            testsupport::writeFile(dir / proficiencies, R"([{"ProficiencyId": 1, "Name": "Sword"}])");
    }
};

inline sd::Creature& addCreature(google::protobuf::RepeatedPtrField<sd::Creature>* list, uint32_t raceId,
                                 const std::string& name)
{
    sd::Creature& creature = *list->Add();
    creature.set_raceid(raceId);
    creature.set_name(name);
    return creature;
}

} // namespace assetdir
