// Sprite sheets and attached effects against the plain work underneath them: a sheet
// decoded against liblzma decoding the same stream alone, a sprite cut against a
// memcpy of the same rows, and 1,000 image effects with waves drawn against 1,000
// direct textured-rect adds. Each pair runs interleaved in one benchmark and
// reports the ratio of the two (goal for sheets: 1.2 or less).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <vector>

#include <lzma.h>

#include "../scratchfolder.h"
#include "basecompare.h"
#include "../../tests/game/things/sheetwriter.h"
#include "core/resourcemanager.h"
#include "game/things/attachedeffectmanager.h"
#include "game/things/spriteappearances.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/image.h"
#include "graphics/texture.h"

namespace {

using basecompare::compare;

sheetwriter::Rgba pattern(int x, int y)
{
    return {static_cast<uint8_t>(x * 3), static_cast<uint8_t>(y * 5), static_cast<uint8_t>(x ^ y),
            static_cast<uint8_t>((x + y) % 251)};
}

// A temporary directory mounted as a search path and the write directory, holding
// one sheet and one PNG.
struct Assets
{
    Assets()
    {
        sheet = sheetwriter::sheet(pattern);
        std::ofstream(path / "bench.lzma", std::ios::binary)
            .write(reinterpret_cast<const char*>(sheet.data()), static_cast<std::streamsize>(sheet.size()));
        g_resources.init(nullptr);
        g_resources.addSearchPath(path.path().string());
        g_resources.setWriteDir(path.path().string());
        Image(Size(32, 32), 4).savePNG("glow.png");
        g_spriteAppearances.setPath("/");
    }
    ~Assets()
    {
        g_spriteAppearances.unload();
        g_resources.terminate();
    }

    benchfiles::ScratchFolder path;
    sheetwriter::Bytes sheet;
};

Assets& assets()
{
    static Assets instance;
    return instance;
}

void SheetLoadAgainstLzmaAlone(benchmark::State& state)
{
    const auto& file = assets().sheet;
    // The stream starts after the 29-byte header the writer puts in front of it.
    constexpr size_t HeaderBytes = 12 + 4 + 8;
    std::vector<uint8_t> out(SpriteAppearances::DecodedBytes + 1);
    const auto lzmaAlone = [&] {
        lzma_options_lzma options{};
        options.lc = 3;
        options.lp = 0;
        options.pb = 2;
        options.dict_size = 1u << 20;
        lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
        lzma_stream stream = LZMA_STREAM_INIT;
        if (lzma_raw_decoder(&stream, filters) != LZMA_OK)
            return;
        stream.next_in = file.data() + HeaderBytes;
        stream.avail_in = file.size() - HeaderBytes;
        stream.next_out = out.data();
        stream.avail_out = out.size();
        benchmark::DoNotOptimize(lzma_code(&stream, LZMA_FINISH));
        lzma_end(&stream);
    };
    const auto loadSheet = [&] {
        auto pixels = SpriteAppearances::decodeSheet(file.data(), file.size());
        benchmark::DoNotOptimize(pixels.get());
    };
    compare(state, lzmaAlone, loadSheet);
}
BENCHMARK(SheetLoadAgainstLzmaAlone)->Unit(benchmark::kMillisecond);

// A sprite of the layout cut out of a loaded sheet, against copying its rows.
void SpriteCutAgainstMemcpy(benchmark::State& state)
{
    assets();
    const auto layout = static_cast<int32_t>(state.range(0));
    g_spriteAppearances.unload();
    auto sheet = std::make_shared<SpriteSheet>(1, SpriteSheet::getSpritesPerSheet(layout), layout, "bench.lzma");
    g_spriteAppearances.addSheet(sheet);
    if (!g_spriteAppearances.loadSheet(sheet)) {
        state.SkipWithError("the sheet does not load");
        return;
    }
    const Size size = sheet->getSpriteSize();
    const size_t rowBytes = size_t(size.width()) * 4;
    std::vector<uint8_t> rows(rowBytes * size_t(size.height()));
    const uint8_t* pixels = sheet->getPixels();
    const int32_t id = sheet->getLastId();
    const auto copyRows = [&] {
        for (int r = 0; r < size.height(); ++r)
            std::memcpy(rows.data() + size_t(r) * rowBytes, pixels + size_t(r) * SpriteSheet::Side * 4, rowBytes);
        benchmark::DoNotOptimize(rows.data());
    };
    const auto cut = [&] {
        bool loading = false;
        benchmark::DoNotOptimize(g_spriteAppearances.extractSpriteImage(id, loading));
    };
    compare(state, copyRows, cut);
}
BENCHMARK(SpriteCutAgainstMemcpy)->Arg(0)->Arg(14)->Arg(35);

// 1,000 image effects with a bounce and a pulse drawn into the map pool, against
// 1,000 textured rectangles added directly.
void EffectsAgainstTexturedRects(benchmark::State& state)
{
    assets();
    constexpr int Count = 1000;
    g_drawPools.setPool(DrawPoolType::MAP, std::make_unique<DrawPool>(DrawPoolType::MAP));
    g_attachedEffects.clear();
    g_attachedEffects.registerByImage(1, "glow", "/glow", false);
    std::vector<AttachedEffectPtr> effects;
    for (int i = 0; i < Count; ++i) {
        auto effect = g_attachedEffects.getById(1);
        effect->setBounce(0, 10, 100);
        effect->setPulse(0, 20, 200);
        effect->setOffset(static_cast<int16_t>(i % 7), static_cast<int16_t>(i % 5));
        effects.push_back(effect);
    }
    const TexturePtr texture = effects.front()->getTexture();
    DrawPool* pool = g_drawPools.get(DrawPoolType::MAP);
    const auto direct = [&] {
        g_drawPools.preDraw(DrawPoolType::MAP, [&] {
            for (int i = 0; i < Count; ++i)
                g_drawPools.addTexturedRect(Rect((i % 40) * 32, (i / 40) * 32, 32, 32), texture,
                                            Rect(0, 0, 32, 32), Color::white);
        });
        pool->takeFrame();
    };
    const auto viaEffects = [&] {
        g_drawPools.preDraw(DrawPoolType::MAP, [&] {
            for (int i = 0; i < Count; ++i)
                effects[size_t(i)]->draw(Point((i % 40) * 32, (i / 40) * 32), false, nullptr);
        });
        pool->takeFrame();
    };
    compare(state, direct, viaEffects);
    effects.clear();
    g_attachedEffects.clear();
    g_drawPools.terminate();
}
BENCHMARK(EffectsAgainstTexturedRects)->Unit(benchmark::kMillisecond);

} // namespace
