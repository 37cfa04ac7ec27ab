// One frame of a steady scene on the client's own window, built into the draw
// pools, rendered and swapped: compiled once for each client build, so that
// bench_windowframe_gles (EGL, OpenGL ES 3) and bench_windowframe_gl (GLX, desktop
// OpenGL through GLEW) measure the same work on the two back ends. Needs DISPLAY
// (an Xvfb server gives Mesa's software renderer on both).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "graphics/coordsbuffer.h"
#include "graphics/drawpool.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/framebuffer.h"
#include "graphics/glapi.h"
#include "graphics/graphics.h"
#include "graphics/image.h"
#include "graphics/rendercontext.h"
#include "graphics/textureatlas.h"
#include "platform/platformwindow.h"

namespace {

// Times building and presenting a frame together, on a scene that is made on first use and kept
// until the process ends. Each iteration first records the sprites and text into two pools of the
// scene's own manager, then draws those pools to the window, swaps and waits for GL. Recording has
// to come before drawing, and both run on the benchmark's thread. The scene's constructor opens
// the window before it touches the graphics, as GL objects need a context.
constexpr int Sprites = 2'000;
constexpr int TextLines = 60;
constexpr int GlyphsPerLine = 40;

// The byte pattern wraps at 256 and starts at the seed, so seed 99 gives 99, 106, 113 and so on,
// and the sprites, seeded 0 to 31, all differ in content.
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

// The window, the graphics context and the scene's pools, made once.
struct Scene
{
    Scene()
    {
        g_window.init();
        g_window.show();
        g_graphics.init();
        // Read once, after the window is shown: the viewport, the resolution, the map's frame
        // buffer and the sprite grid in build() all rely on this one size.
        screen = g_window.getSize();
        g_graphics.setViewportSize(screen);
        g_renderContext->setResolution(screen);
        auto map = std::make_unique<DrawPool>(DrawPoolType::MAP);
        auto frameBuffer = std::make_shared<FrameBuffer>();
        frameBuffer->setResetStateOnBind(true);
        frameBuffer->setAlphaWriting(false);
        frameBuffer->setNoBlendingOnDraw(true);
        frameBuffer->resize(screen);
        map->setFrameBuffer(frameBuffer);
        map->setAtlas(std::make_shared<TextureAtlas>(0, 2048, false));
        auto texts = std::make_unique<DrawPool>(DrawPoolType::FOREGROUND_MAP);
        texts->setBatching(true);
        texts->setAtlas(std::make_shared<TextureAtlas>(1, 2048, true));
        pools.setPool(DrawPoolType::MAP, std::move(map));
        pools.setPool(DrawPoolType::FOREGROUND_MAP, std::move(texts));
        for (int i = 0; i < 32; ++i)
            sprites.push_back(makeTexture(32, uint8_t(i)));
        glyphs = makeTexture(256, 99);
        for (int line = 0; line < TextLines; ++line) {
            auto coords = std::make_shared<CoordsBuffer>();
            // Glyph cells are 8 x 12, 32 to a row of the 256 pixel texture. Glyph 35 is drawn at x
            // 280 and read from x 24, y 12.
            for (int g = 0; g < GlyphsPerLine; ++g)
                coords->addRect(Rect(g * 8, line * 10, 8, 12), Rect((g * 8) % 256, (g / 32) * 12, 8, 12));
            lines.push_back(std::move(coords));
        }
    }

    void build()
    {
        // Alternates 0, 1, 0, 1, so two frames in a row never record the same sprite rectangles.
        const int shift = int(frame++ & 1);
        pools.preDraw(
            DrawPoolType::MAP,
            [&] {
                // Sprites fill rows from the left and start again at the top when the height is
                // used up. On a window 1024 wide, sprite 40 lands at x 256, y 32, plus the shift.
                for (int i = 0; i < Sprites; ++i)
                    pools.addTexturedRect(Rect((i * 32) % screen.width() + shift, ((i * 32) / screen.width() * 32) % screen.height(), 32, 32),
                                          sprites[size_t(i) % sprites.size()], Rect(0, 0, 32, 32));
                pools.addFilledRect(Rect(96, 16, 32, 32), Color(255, 0, 0));
                pools.addBoundingRect(Rect(144, 16, 32, 32), Color(0, 0, 255), 4);
            },
            {}, Rect(0, 0, screen.width(), screen.height()), Rect(), Color(40, 40, 40));
        pools.preDraw(DrawPoolType::FOREGROUND_MAP, [&] {
            for (int line = 0; line < TextLines; ++line)
                pools.addTexturedCoordsBuffer(glyphs, lines[size_t(line)], Color(uint8_t(line), 255, 255));
        });
    }

    // The main thread's pass onto the window, presented.
    void render()
    {
        FrameBuffer::bindFrameBuffer(0);
        pools.draw();
        g_window.swapBuffers();
        // Waits until GL has carried out the frame, so that its cost falls in the iteration that
        // issued it.
        glFinish();
    }

    Size screen;
    DrawPoolManager pools;
    std::vector<TexturePtr> sprites;
    TexturePtr glyphs;
    std::vector<CoordsBufferPtr> lines;
    uint64_t frame = 0;
};

Scene* scene()
{
    // The initialiser runs once and its result is kept, null included, so repeated calls of the
    // benchmark neither reopen the window nor warm up again. Six frames cover both values of the
    // shift.
    static Scene* s = [] () -> Scene* {
        if (!std::getenv("DISPLAY"))
            return nullptr;
        auto* made = new Scene;
        for (int i = 0; i < 6; ++i) {
            made->build();
            made->render();
        }
        return made;
    }();
    return s;
}

void BM_WindowFrame(benchmark::State& state)
{
    Scene* s = scene();
    if (!s) {
        state.SkipWithError("needs DISPLAY");
        return;
    }
    for (auto _ : state) {
        s->build();
        s->render();
    }
    state.SetLabel(g_window.getPlatformType() + " " + g_graphics.getVersion());
    state.counters["sprites"] = Sprites;
}
BENCHMARK(BM_WindowFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
