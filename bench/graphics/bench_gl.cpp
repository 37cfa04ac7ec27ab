// Drawing through the render context on Mesa's software renderer (EGL without a
// display): textured quads per second into a frame buffer, batched into one draw or
// one draw each, plus atlas placement and the CPU cost of building coords.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>

#include "graphics/coordsbuffer.h"
#include "graphics/framebuffer.h"
#include "graphics/graphics.h"
#include "graphics/image.h"
#include "graphics/rendercontext.h"
#include "graphics/textureatlas.h"

namespace {

// A surfaceless GLES 3 context, current on the benchmark thread; false without one.
bool glReady()
{
    static const bool s_ready = [] {
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
        auto getPlatformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (!getPlatformDisplay)
            return false;
        EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr))
            return false;
        eglBindAPI(EGL_OPENGL_ES_API);
        const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_NONE};
        EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
        if (context == EGL_NO_CONTEXT || !eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context))
            return false;
        g_graphics.init();
        return g_graphics.isLoaded();
    }();
    return s_ready;
}

TexturePtr spriteTexture()
{
    auto image = std::make_shared<Image>(Size(32, 32), 4);
    auto& bytes = image->getPixels();
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 7);
    auto texture = std::make_shared<Texture>(image);
    texture->create();
    return texture;
}

// 32 x 32 sprites on a 1024 x 768 target, row after row.
Rect spriteRect(int i) { return Rect((i * 32) % 1024, ((i * 32) / 1024 * 32) % 768, 32, 32); }

void BM_TexturedQuadsOneDraw(benchmark::State& state)
{
    if (!glReady()) {
        state.SkipWithError("no EGL context");
        return;
    }
    const int quads = int(state.range(0));
    auto target = std::make_shared<FrameBuffer>();
    target->resize(Size(1024, 768));
    const TexturePtr texture = spriteTexture();
    CoordsBuffer coords;
    for (int i = 0; i < quads; ++i)
        coords.addRect(spriteRect(i), Rect(0, 0, 32, 32));
    for (auto _ : state) {
        target->bind();
        g_renderContext->setTexture(texture);
        g_renderContext->drawCoords(coords);
        target->release();
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * quads);
}
BENCHMARK(BM_TexturedQuadsOneDraw)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TexturedQuadsDrawEach(benchmark::State& state)
{
    if (!glReady()) {
        state.SkipWithError("no EGL context");
        return;
    }
    const int quads = int(state.range(0));
    auto target = std::make_shared<FrameBuffer>();
    target->resize(Size(1024, 768));
    const TexturePtr texture = spriteTexture();
    std::vector<CoordsBuffer> each(static_cast<size_t>(quads));
    for (int i = 0; i < quads; ++i)
        each[size_t(i)].addRect(spriteRect(i), Rect(0, 0, 32, 32));
    for (auto _ : state) {
        target->bind();
        g_renderContext->setTexture(texture);
        for (const auto& coords : each)
            g_renderContext->drawCoords(coords);
        target->release();
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * quads);
}
BENCHMARK(BM_TexturedQuadsDrawEach)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AtlasPlaceAndFlush(benchmark::State& state)
{
    if (!glReady()) {
        state.SkipWithError("no EGL context");
        return;
    }
    // Mixed sprite sizes, as interface images and glyph sheets come.
    std::vector<TexturePtr> textures;
    for (int i = 0; i < 500; ++i)
        textures.push_back(std::make_shared<Texture>(Size(8 + (i * 7) % 57, 8 + (i * 13) % 41)));
    for (auto _ : state) {
        TextureAtlas atlas(1, 2048, false);
        for (const auto& texture : textures)
            atlas.addTexture(texture);
        if (state.range(0))
            atlas.flush();
        glFinish();
        for (const auto& texture : textures)
            texture->setAtlasRegion(1, nullptr);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(textures.size()));
}
BENCHMARK(BM_AtlasPlaceAndFlush)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CoordsBufferRects(benchmark::State& state)
{
    CoordsBuffer coords;
    for (auto _ : state) {
        coords.clear();
        for (int i = 0; i < 10000; ++i)
            coords.addRect(spriteRect(i), Rect(0, 0, 32, 32));
        benchmark::DoNotOptimize(coords.getVertexArray().vertices());
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_CoordsBufferRects);

} // namespace
