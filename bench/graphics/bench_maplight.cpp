// The map picture and its light on Mesa's software renderer (EGL without a display),
// as the game screen draws them: the map's 480 x 352 frame buffer scaled smoothly
// onto a 732 x 537 panel of a 1280 x 720 target without blending, then the light map
// (one smooth texel a square) laid over the panel with a multiplying blend; or the
// picture drawn with the light taken in by the render context's map light, in one
// pass. CPU of all the process's threads (the rasterisers) a pass.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include <GLES3/gl3.h>

#include "benchgl.h"
#include "graphics/coordsbuffer.h"
#include "graphics/framebuffer.h"
#include "graphics/image.h"
#include "graphics/rendercontext.h"
#include "graphics/texture.h"

namespace {

constexpr int TileSize = 32;
const Size LightSize(17, 13);
const Rect Panel(164, 4, 732, 537);
const Rect Source(48, 44, 480 - 96, 352 - 88);

struct Scene
{
    FrameBufferPtr window = std::make_shared<FrameBuffer>();
    FrameBufferPtr map = std::make_shared<FrameBuffer>();
    TexturePtr light;
    CoordsBuffer lightQuad;

    Scene()
    {
        window->resize(Size(1280, 720));
        map->setNoBlendingOnDraw(true);
        map->resize(Size(480, 352));
        // Something on the picture, so that it is not one colour.
        map->bind();
        CoordsBuffer squares;
        for (int y = 0; y < 352; y += 16)
            for (int x = (y / 16) % 2 * 16; x < 480; x += 32)
                squares.addRect(Rect(x, y, 16, 16));
        g_renderContext->setColor(Color(180, 140, 90, 255));
        g_renderContext->drawCoords(squares);
        g_renderContext->setColor(Color::white);
        map->release();
        map->prepare(Panel, Source);

        auto image = std::make_shared<Image>(LightSize, 4);
        auto& bytes = image->getPixels();
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = i % 4 == 3 ? 255 : uint8_t(i * 37);
        light = std::make_shared<Texture>(image);
        light->setSmooth(true);
        light->create();
        const float t = TileSize;
        lightQuad.getVertexArray().addQuad(float(Panel.left()), float(Panel.top()), float(Panel.right() + 1),
                                           float(Panel.bottom() + 1));
        lightQuad.getTextureCoordArray().addQuad(float(Source.left()) / t, float(Source.top()) / t,
                                                 float(Source.right() + 1) / t, float(Source.bottom() + 1) / t);
    }

    Matrix3 windowToLight() const
    {
        const double kx = double(Source.width()) / Panel.width();
        const double ky = double(Source.height()) / Panel.height();
        const double w = double(TileSize) * LightSize.width();
        const double h = double(TileSize) * LightSize.height();
        return Matrix3({float(kx / w), 0, 0, 0, float(ky / h), 0, float((Source.left() - Panel.left() * kx) / w),
                        float((Source.top() - Panel.top() * ky) / h), 1});
    }
};

// One pass a round: the window bound, the pass drawn, everything finished.
template <typename Pass>
void runPasses(benchmark::State& state, Pass pass)
{
    if (!benchGlReady()) {
        state.SkipWithError("no EGL context");
        return;
    }
    Scene scene;
    for (auto _ : state) {
        scene.window->bind();
        pass(scene);
        scene.window->release();
        glFinish();
    }
}

void BM_MapPictureThenLightPass(benchmark::State& state)
{
    runPasses(state, [](Scene& scene) {
        scene.map->draw();
        g_renderContext->setCompositionMode(RenderContext::CompositionMultiply);
        g_renderContext->setTexture(scene.light);
        g_renderContext->drawCoords(scene.lightQuad);
        g_renderContext->setCompositionMode(RenderContext::CompositionNormal);
    });
}
BENCHMARK(BM_MapPictureThenLightPass)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_MapPictureLitInPlace(benchmark::State& state)
{
    runPasses(state, [](Scene& scene) {
        g_renderContext->setMapLight(scene.light->getId(), scene.windowToLight(), Panel);
        scene.map->draw();
        g_renderContext->clearMapLight();
    });
}
BENCHMARK(BM_MapPictureLitInPlace)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_MapPictureAlone(benchmark::State& state)
{
    runPasses(state, [](Scene& scene) { scene.map->draw(); });
}
BENCHMARK(BM_MapPictureAlone)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

} // namespace
