// Asset loading and thing-type drawing against the plain work underneath: loading a
// 40,000-type appearances file against protobuf parsing the same bytes alone,
// building the atlases of a 2 x 2 creature with 8 phases against a hand-written blit
// of the same sprites, and 10,000 ThingType::draw calls against 10,000 direct
// textured-rect adds of the same rectangles (goal: 1.5 or less). Each pair runs
// interleaved and reports the ratio of the two.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include <nlohmann/json.hpp>

#include "../scratchfolder.h"
#include "basecompare.h"
#include "game/things/proto/appearances.pb.h"

#include "../../tests/game/things/sheetwriter.h"
#include "core/resourcemanager.h"
#include "game/session/game.h"
#include "game/session/gameconfig.h"
#include "game/things/spriteappearances.h"
#include "game/things/thingtypemanager.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/image.h"

namespace {

using basecompare::compare;

namespace ap = velmora::protobuf::appearances;
// The casts keep the low byte, so the channels wrap: x = 100 gives red 300 - 256 = 44. Alpha is
// fixed at 255, making every pixel opaque.
sheetwriter::Rgba pattern(int x, int y)
{
    return {static_cast<uint8_t>(x * 3), static_cast<uint8_t>(y * 5), static_cast<uint8_t>(x ^ y), 255};
}

// An asset directory in a temporary folder mounted at "/": one 32 x 32 sheet and
// an appearances file of 40,000 item types with a few flags each.
struct Assets
{
    // Writes the files first, then mounts the folder, then sets up the managers. The streams are
    // temporaries that close at the end of their statements, so each file is complete before
    // anything can load it.
    Assets()
    {
        const auto sheet = sheetwriter::sheet(pattern);
        std::ofstream(path / "sheet.bmp.lzma", std::ios::binary)
            .write(reinterpret_cast<const char*>(sheet.data()), static_cast<std::streamsize>(sheet.size()));

        ap::Appearances appearances;
        for (uint32_t id = 100; id < 40100; ++id) {
            auto& a = *appearances.add_object();
            a.set_id(id);
            a.set_name("item " + std::to_string(id));
            auto& info = *a.add_frame_group()->mutable_sprite_info();
            info.set_pattern_width(2);
            info.set_pattern_height(1);
            info.set_pattern_depth(1);
            info.set_layers(1);
            // The two ids are neighbours in the ranges 1 to 140 and 2 to 141, so they stay within
            // the 144 sprites the catalogue declares. Type 100, for example, gets sprites 101 and
            // 102.
            info.add_sprite_id(1 + id % 140);
            info.add_sprite_id(2 + id % 140);
            a.mutable_flags()->set_take(true);
            a.mutable_flags()->mutable_market()->set_category(ap::ITEM_CATEGORY_SWORDS);
            a.mutable_flags()->mutable_light()->set_brightness(id % 7);
        }
        // The string is kept as a member so that the parse-only baseline works on exactly the
        // bytes written to the file.
        appearances.SerializeToString(&appearanceBytes);
        std::ofstream(path / "appearances.dat", std::ios::binary) << appearanceBytes;
        const nlohmann::json catalog = nlohmann::json::array(
            {{{"type", "sprite"}, {"file", "sheet.bmp.lzma"}, {"firstspriteid", 1}, {"lastspriteid", 144},
              {"spritetype", 0}},
             {{"type", "appearances"}, {"file", "appearances.dat"}}});
        std::ofstream(path / "catalog-content.json") << catalog.dump();

        g_resources.init(nullptr);
        g_resources.addSearchPath(path.path().string());
        g_things.init();
        g_gameConfig.setLastSupportedVersion(1500);
        g_game.setProtocolVersion(1300);
    }
    // Shuts down in the reverse direction of use: the thing types and sprite sheets go before the
    // resource manager they load through. The folder member is destroyed after this body has run.
    ~Assets()
    {
        g_things.terminate();
        g_spriteAppearances.unload();
        g_resources.terminate();
    }

    benchfiles::ScratchFolder path;
    std::string appearanceBytes;
};

Assets& assets()
{
    // One instance for all benchmarks here, so the files are written once. Benchmarks that need
    // only the mounted folder and managers call this and ignore the result.
    static Assets instance;
    return instance;
}

void LoadAppearancesAgainstParsingAlone(benchmark::State& state)
{
    const std::string& bytes = assets().appearanceBytes;
    // The message is created and destroyed inside the timed call, so the baseline pays for freeing
    // the parsed tree as well as for building it.
    const auto parseAlone = [&] {
        ap::Appearances parsed;
        benchmark::DoNotOptimize(parsed.ParseFromString(bytes));
    };
    // Goes through the catalogue in the mounted folder, so the ratio covers finding and reading
    // the files and filling the thing types on top of the parse.
    const auto load = [&] { benchmark::DoNotOptimize(g_things.loadAppearances("/")); };
    compare(state, parseAlone, load);
}
BENCHMARK(LoadAppearancesAgainstParsingAlone)->Unit(benchmark::kMillisecond);

// All 8 phases of a 2 x 2 creature look (4 directions, 2 layers, so 5 layer frames)
// against blitting the same sprite images into one atlas by hand.
void CreatureAtlasesAgainstBlit(benchmark::State& state)
{
    assets();
    // The sprite sheets are global and may have been filled by an earlier benchmark, so they are
    // cleared before this one registers its own sheet.
    g_spriteAppearances.unload();
    // 64 x 64 sprites (layout 3), 36 to a sheet.
    g_spriteAppearances.addSheet(std::make_shared<SpriteSheet>(1, 36, 3, "sheet.bmp.lzma"));
    g_spriteAppearances.setPath("/");

    ap::Appearance appearance;
    appearance.set_id(1);
    auto& info = *appearance.add_frame_group()->mutable_sprite_info();
    info.set_pattern_width(4);
    info.set_pattern_height(1);
    info.set_pattern_depth(1);
    info.set_layers(2);
    // 4 directions x 2 layers x 8 phases need 64 ids. The sheet has 36, so the ids start again at
    // 1 when i reaches 36.
    for (int i = 0; i < 64; ++i)
        info.add_sprite_id(1 + i % 36);
    for (int p = 0; p < 8; ++p) {
        auto& phase = *info.mutable_animation()->add_sprite_phase();
        phase.set_duration_min(100);
        phase.set_duration_max(100);
    }
    auto type = std::make_shared<ThingType>();
    type->loadFromAppearance(1, ThingCategoryCreature, appearance);
    // Decode the sheet once for both sides.
    bool loading = false;
    g_spriteAppearances.extractSpriteImage(1, loading);

    const auto blit = [&] {
        for (int phase = 0; phase < 8; ++phase) {
            // Room for 8 x 4 cells of 64 pixels. The 20 blits, 4 directions x 5 layer frames, fill
            // two rows and half of the third; the last one, i = 19, lands at (192, 128).
            auto atlas = std::make_shared<Image>(Size(512, 256));
            for (int i = 0; i < 20; ++i) {
                bool busy = false;
                // Each phase owns 8 consecutive entries of the id list above, reused until 20
                // cells are filled. Phase 7 with i = 3 gives 1 + 59 % 36 = 24, the same id as
                // entry 59 of the list.
                auto image = g_spriteAppearances.extractSpriteImage(1 + (phase * 8 + i % 8) % 36, busy);
                atlas->blit(Point((i % 8) * 64, (i / 8) * 64), image);
            }
            benchmark::DoNotOptimize(atlas->getPixelData());
        }
    };
    const auto build = [&] {
        // Unloading comes first so that each pass assembles all eight phases again instead of
        // finding those of the pass before.
        type->unload();
        for (int phase = 0; phase < 8; ++phase)
            type->assembleTexture(phase);
        benchmark::DoNotOptimize(type->hasTexture());
    };
    compare(state, blit, build);
}
BENCHMARK(CreatureAtlasesAgainstBlit)->Unit(benchmark::kMillisecond);

void DrawAgainstTexturedRects(benchmark::State& state)
{
    assets();
    constexpr int Count = 10000;
    g_spriteAppearances.unload();
    // The same sheet file as in the creature benchmark, here registered as 144 sprites with layout
    // 0, matching its catalogue entry.
    g_spriteAppearances.addSheet(std::make_shared<SpriteSheet>(1, 144, 0, "sheet.bmp.lzma"));
    g_spriteAppearances.setPath("/");
    // The pool must be in place before the drawing and the lookup of it below.
    g_drawPools.setPool(DrawPoolType::MAP, std::make_unique<DrawPool>(DrawPoolType::MAP));

    ap::Appearance appearance;
    appearance.set_id(1);
    auto& info = *appearance.add_frame_group()->mutable_sprite_info();
    info.set_pattern_width(1);
    info.set_pattern_height(1);
    info.set_pattern_depth(1);
    info.set_layers(1);
    info.add_sprite_id(5);
    auto type = std::make_shared<ThingType>();
    type->loadFromAppearance(1, ThingCategoryItem, appearance);
    // Asking for the texture before the comparison keeps its first build out of the timings, and
    // gives the baseline the texture and source rectangle it has to pass by hand.
    const ThingType::PhaseTexture& entry = type->getTexture(0);
    const TexturePtr texture = entry.texture.load();
    // Without a texture the baseline would have nothing to draw, so the benchmark reports an error
    // instead of a ratio.
    if (!texture) {
        state.SkipWithError("no texture");
        return;
    }
    const Rect source = entry.frames.at(0).visible;
    DrawPool* pool = g_drawPools.get(DrawPoolType::MAP);
    // Positions form a grid of 100 columns and 100 rows in steps of 32: i = 250 lands at (1600,
    // 64). The source rectangle was looked up beforehand, so this side pays only for adding the
    // rectangles.
    const auto direct = [&] {
        g_drawPools.preDraw(DrawPoolType::MAP, [&] {
            for (int i = 0; i < Count; ++i)
                g_drawPools.addTexturedRect(Rect((i % 100) * 32, (i / 100) * 32, 32, 32), texture, source,
                                            Color::white);
        });
        // Both sides take the finished frame inside their timed call, so this cost is in both
        // times and each pass hands over its own frame.
        pool->takeFrame();
    };
    const auto viaTypes = [&] {
        g_drawPools.preDraw(DrawPoolType::MAP, [&] {
            // The same grid as the baseline, but here each call has to find the texture and the
            // rectangles itself; that lookup is what the ratio shows.
            for (int i = 0; i < Count; ++i)
                type->draw(Point((i % 100) * 32, (i / 100) * 32), 0, 0, 0, 0, 0, Color::white);
        });
        pool->takeFrame();
    };
    compare(state, direct, viaTypes);
    // Runs after the last pass, as both lambdas use the pool through a raw pointer.
    g_drawPools.terminate();
}
BENCHMARK(DrawAgainstTexturedRects)->Unit(benchmark::kMillisecond);

} // namespace
