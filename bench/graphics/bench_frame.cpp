// A steady frame through the draw pools: 10,000 sprites into the map pool (frame
// buffer, map atlas) and 200 lines of text into the texts pool (batching, glyph
// quads in prepared coords buffers). Measures the build on the recording thread,
// the render on the main thread (Mesa's software renderer, EGL without a display),
// the GL draw calls per frame and the heap allocations of a steady frame.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>

#include "graphics/coordsbuffer.h"
#include "graphics/drawpool.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/framebuffer.h"
#include "graphics/graphics.h"
#include "benchgl.h"
#include "graphics/image.h"
#include "graphics/rendercontext.h"
#include "graphics/textureatlas.h"

// Allocations of the measuring thread while counting is on; other benchmarks of
// this program only pay the flag test.
namespace {
thread_local bool t_counting = false;
thread_local uint64_t t_allocations = 0;
} // namespace

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size)
{
    if (t_counting)
        ++t_allocations;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr int Sprites = 10'000;
constexpr int TextLines = 200;
constexpr int GlyphsPerLine = 40;
const Size Screen(1024, 768);

TexturePtr makeTexture(int size, uint8_t seed)
{
    auto image = std::make_shared<Image>(Size(size, size), 4);
    auto& bytes = image->getPixels();
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 7 + seed);
    auto texture = std::make_shared<Texture>(image);
    texture->allowAtlasCache();
    return texture;
}

// The pools of the scene, the sprite textures, the glyph texture and the text lines.
struct Scene
{
    Scene()
    {
        g_graphics.setViewportSize(Screen);
        auto map = std::make_unique<DrawPool>(DrawPoolType::MAP);
        auto frameBuffer = std::make_shared<FrameBuffer>();
        frameBuffer->setResetStateOnBind(true);
        frameBuffer->setAlphaWriting(false);
        frameBuffer->setNoBlendingOnDraw(true);
        frameBuffer->resize(Screen);
        map->setFrameBuffer(frameBuffer);
        map->setAtlas(std::make_shared<TextureAtlas>(0, 2048, false));
        auto texts = std::make_unique<DrawPool>(DrawPoolType::FOREGROUND_MAP);
        texts->setBatching(true);
        texts->setRefreshDelay(2);
        texts->setAtlas(std::make_shared<TextureAtlas>(1, 2048, true));
        pools.setPool(DrawPoolType::MAP, std::move(map));
        pools.setPool(DrawPoolType::FOREGROUND_MAP, std::move(texts));

        for (int i = 0; i < 64; ++i)
            sprites.push_back(makeTexture(32, uint8_t(i)));
        glyphs = makeTexture(256, 99);
        for (int line = 0; line < TextLines; ++line) {
            auto coords = std::make_shared<CoordsBuffer>();
            for (int g = 0; g < GlyphsPerLine; ++g)
                coords->addRect(Rect(g * 8, line * 3, 8, 12), Rect((g * 8) % 256, (g / 32) * 12, 8, 12));
            lines.push_back(std::move(coords));
        }
        target = std::make_shared<FrameBuffer>();
        target->resize(Screen);
    }
    ~Scene() { pools.terminate(); }

    // One frame of both pools; the sprites move by a pixel every other frame, as a
    // walking camera would, so that the map pool's frame is never a repeat.
    void build()
    {
        const int shift = int(frame++ & 1);
        pools.preDraw(
            DrawPoolType::MAP,
            [&] {
                for (int i = 0; i < Sprites; ++i)
                    pools.addTexturedRect(Rect((i * 32) % 1024 + shift, ((i * 32) / 1024 * 32) % 768, 32, 32),
                                          sprites[size_t(i) % sprites.size()], Rect(0, 0, 32, 32));
            },
            {}, Rect(0, 0, Screen.width(), Screen.height()));
        pools.preDraw(DrawPoolType::FOREGROUND_MAP, [&] {
            for (int line = 0; line < TextLines; ++line)
                pools.addTexturedCoordsBuffer(glyphs, lines[size_t(line)], Color(uint8_t(line), 255, 255));
        });
    }

    // The main thread's pass, into the target the window would be.
    size_t render()
    {
        target->bind();
        const size_t drawCalls = pools.draw();
        target->release();
        glFinish();
        return drawCalls;
    }

    DrawPoolManager pools;
    std::vector<TexturePtr> sprites;
    TexturePtr glyphs;
    std::vector<CoordsBufferPtr> lines;
    FrameBufferPtr target;
    uint64_t frame = 0;
};

// Warm: textures uploaded and taken into the atlases, buffers grown.
Scene& warmScene()
{
    static Scene* scene = [] {
        auto* s = new Scene;
        for (int i = 0; i < 6; ++i) {
            s->build();
            s->render();
        }
        return s;
    }();
    return *scene;
}

void BM_FrameBuild(benchmark::State& state)
{
    if (!benchGlReady()) {
        state.SkipWithError("no EGL context");
        return;
    }
    Scene& scene = warmScene();
    uint64_t allocations = 0;
    for (auto _ : state) {
        t_counting = true;
        const uint64_t before = t_allocations;
        scene.build();
        allocations += t_allocations - before;
        t_counting = false;
        // The main thread takes the frames (outside the measurement).
        state.PauseTiming();
        scene.pools.get(DrawPoolType::MAP)->takeFrame();
        scene.pools.get(DrawPoolType::FOREGROUND_MAP)->takeFrame();
        state.ResumeTiming();
    }
    state.counters["allocs/frame"] = double(allocations) / double(state.iterations());
    state.counters["sprites"] = Sprites;
    state.counters["text lines"] = TextLines;
}
BENCHMARK(BM_FrameBuild)->Unit(benchmark::kMicrosecond);

void BM_FrameRender(benchmark::State& state)
{
    if (!benchGlReady()) {
        state.SkipWithError("no EGL context");
        return;
    }
    Scene& scene = warmScene();
    uint64_t allocations = 0;
    size_t drawCalls = 0;
    for (auto _ : state) {
        state.PauseTiming();
        scene.build();
        state.ResumeTiming();
        t_counting = true;
        const uint64_t before = t_allocations;
        drawCalls = scene.render();
        allocations += t_allocations - before;
        t_counting = false;
    }
    state.counters["draw calls/frame"] = double(drawCalls);
    state.counters["allocs/frame"] = double(allocations) / double(state.iterations());
}
BENCHMARK(BM_FrameRender)->Unit(benchmark::kMicrosecond);

} // namespace
