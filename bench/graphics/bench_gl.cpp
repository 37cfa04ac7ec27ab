// Drawing through the render context on Mesa's software renderer (EGL without a
// display): textured quads per second into a frame buffer, batched into one draw or
// one draw each, plus atlas placement and the CPU cost of building coords.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>

#include "graphics/coordsbuffer.h"
#include "graphics/framebuffer.h"
#include "graphics/graphics.h"
#include "benchgl.h"
#include "graphics/image.h"
#include "graphics/rendercontext.h"
#include "graphics/shaderprogram.h"
#include "graphics/textureatlas.h"

namespace {

// Sets three ways of drawing one sprite grid side by side: all quads in one coords buffer, one
// buffer a quad, and plain GL calls as the baseline. They share the texture and grid helpers, so
// the same picture is asked for and the path to GL is what differs. Geometry is prepared before
// the timed loop; each round binds the target, draws, releases it and waits for GL. The remaining
// benchmarks time texture upload, atlas filling and coords building separately, and the last of
// these needs no GL context.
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
    if (!benchGlReady()) {
        state.SkipWithError("no EGL context");
        return;
    }
    // The grid has 32 x 24 = 768 cells, so larger counts draw over earlier quads: quad 1000 lands
    // at x 256, y 224, the cell of quad 232. At 10,000 the target is covered 13 times, which makes
    // fill cost a large part of the result.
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
// Wall time is used because rasterising may run on the driver's own threads while this one waits
// in glFinish, and this thread's CPU time would leave that out.
BENCHMARK(BM_TexturedQuadsOneDraw)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TexturedQuadsDrawEach(benchmark::State& state)
{
    if (!benchGlReady()) {
        state.SkipWithError("no EGL context");
        return;
    }
    const int quads = int(state.range(0));
    auto target = std::make_shared<FrameBuffer>();
    target->resize(Size(1024, 768));
    const TexturePtr texture = spriteTexture();
    // One buffer a quad, filled before timing, so the loop pays for the separate draw calls and
    // not for building coords.
    std::vector<CoordsBuffer> each(static_cast<size_t>(quads));
    for (int i = 0; i < quads; ++i)
        each[size_t(i)].addRect(spriteRect(i), Rect(0, 0, 32, 32));
    for (auto _ : state) {
        target->bind();
        // Set once a round, as in the single draw, so that the difference between the two
        // benchmarks is the number of drawCoords calls.
        g_renderContext->setTexture(texture);
        for (const auto& coords : each)
            g_renderContext->drawCoords(coords);
        target->release();
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * quads);
}
BENCHMARK(BM_TexturedQuadsDrawEach)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same 10,000 quads as BM_TexturedQuadsOneDraw drawn with hand-written GL: one
// program, the vertices uploaded each frame as the render context does, one
// glDrawArrays. The ratio of the two is the render context's overhead.
GLuint compileHandWrittenProgram()
{
    static const char* vertexSource = "#version 300 es\n"
                                      "in vec2 a_Vertex; in vec2 a_TexCoord; out vec2 v_TexCoord;\n"
                                      "void main() { gl_Position = vec4(a_Vertex, 0.0, 1.0); v_TexCoord = a_TexCoord; }\n";
    static const char* fragmentSource = "#version 300 es\nprecision mediump float;\n"
                                        "uniform sampler2D u_Tex0; in vec2 v_TexCoord; out vec4 fragColor;\n"
                                        "void main() { fragColor = texture(u_Tex0, v_TexCoord); }\n";
    // The compile status is not read here: a shader that failed to compile makes the link fail,
    // and the link status below reports that as program 0.
    const auto compile = [](GLenum type, const char* source) {
        const GLuint shader = glCreateShader(type);
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        return shader;
    };
    const GLuint program = glCreateProgram();
    const GLuint vertex = compile(GL_VERTEX_SHADER, vertexSource);
    const GLuint fragment = compile(GL_FRAGMENT_SHADER, fragmentSource);
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    // Locations take effect at the next link, so they are bound before glLinkProgram. The draw
    // loop depends on 0 for positions and 1 for texture coordinates.
    glBindAttribLocation(program, 0, "a_Vertex");
    glBindAttribLocation(program, 1, "a_TexCoord");
    glLinkProgram(program);
    // Attached shaders are just marked for deletion here and go away with the program.
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    return linked ? program : 0;
}

void BM_TexturedQuadsHandWritten(benchmark::State& state)
{
    if (!benchGlReady()) {
        state.SkipWithError("no EGL context");
        return;
    }
    const int quads = int(state.range(0));
    auto target = std::make_shared<FrameBuffer>();
    target->resize(Size(1024, 768));
    const TexturePtr texture = spriteTexture();
    const GLuint program = compileHandWrittenProgram();
    if (program == 0) {
        state.SkipWithError("hand-written program did not link");
        return;
    }
    // Two triangles a quad, positions in clip space and texture coordinates in 0..1.
    std::vector<float> vertices, texCoords;
    // Six vertices of two floats each make 12 floats a quad in either array.
    vertices.reserve(size_t(quads) * 12);
    texCoords.reserve(size_t(quads) * 12);
    for (int i = 0; i < quads; ++i) {
        const Rect r = spriteRect(i);
        // Maps 0..1024 and 0..768 to -1..1, with y turned over because rectangles count downwards
        // and clip space upwards. A sprite at x 256, y 224 gets x from -0.5 to -0.4375 and y from
        // about 0.417 down to 0.333. The far edge is left or top plus 32, one past the last pixel.
        const float x0 = r.left() / 512.0f - 1.0f, x1 = (r.left() + 32) / 512.0f - 1.0f;
        const float y0 = 1.0f - r.top() / 384.0f, y1 = 1.0f - (r.top() + 32) / 384.0f;
        // Top left, top right, bottom left, then top right, bottom right, bottom left; the texture
        // coordinates must keep the same order.
        const float v[] = {x0, y0, x1, y0, x0, y1, x1, y0, x1, y1, x0, y1};
        const float t[] = {0, 0, 1, 0, 0, 1, 1, 0, 1, 1, 0, 1};
        vertices.insert(vertices.end(), std::begin(v), std::end(v));
        texCoords.insert(texCoords.end(), std::begin(t), std::end(t));
    }
    GLuint buffers[2];
    glGenBuffers(2, buffers);
    // Leave the painter programs' record of the bound program true: nothing bound.
    ShaderProgram::release();
    for (auto _ : state) {
        target->bind();
        glUseProgram(program);
        // The sampler uniform is never set and so keeps its initial value 0, which is texture unit
        // 0.
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, texture->getId());
        glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(float)), vertices.data(), GL_STREAM_DRAW);
        glEnableVertexAttribArray(0);
        // The attribute remembers the buffer bound at this call, so each pointer is set while its
        // own buffer is bound.
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
        glBindBuffer(GL_ARRAY_BUFFER, buffers[1]);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(texCoords.size() * sizeof(float)), texCoords.data(), GL_STREAM_DRAW);
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
        glDrawArrays(GL_TRIANGLES, 0, quads * 6);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        target->release();
        glFinish();
    }
    // A program still in use would be deleted only once it is no longer current. This also leaves
    // no program bound, as the release before the loop recorded.
    glUseProgram(0);
    glDeleteBuffers(2, buffers);
    glDeleteProgram(program);
    state.SetItemsProcessed(state.iterations() * quads);
}
BENCHMARK(BM_TexturedQuadsHandWritten)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Uploading a 2048 x 2048 RGBA image into a new GL texture.
void BM_TextureUpload2048(benchmark::State& state)
{
    if (!benchGlReady()) {
        state.SkipWithError("no EGL context");
        return;
    }
    auto image = std::make_shared<Image>(Size(2048, 2048), 4);
    auto& bytes = image->getPixels();
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 13);
    for (auto _ : state) {
        // A new texture each round makes create() start from nothing; the image is shared, so
        // filling its pixels stays out of the timing.
        auto texture = std::make_shared<Texture>(image);
        texture->create();
        glFinish();
        benchmark::DoNotOptimize(texture->getId());
    }
    // Each round counts 2048 * 2048 * 4 = 16,777,216 bytes.
    state.SetBytesProcessed(state.iterations() * int64_t(bytes.size()));
}
BENCHMARK(BM_TextureUpload2048)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AtlasPlaceAndFlush(benchmark::State& state)
{
    if (!benchGlReady()) {
        state.SkipWithError("no EGL context");
        return;
    }
    // Mixed sprite sizes, as interface images and glyph sheets come.
    std::vector<TexturePtr> textures;
    // Widths run from 8 to 64 and heights from 8 to 48; texture 10 is 21 x 15. The two cycles, 57
    // and 41 long, do not line up within 500, so no size occurs twice.
    for (int i = 0; i < 500; ++i)
        textures.push_back(std::make_shared<Texture>(Size(8 + (i * 7) % 57, 8 + (i * 13) % 41)));
    for (auto _ : state) {
        // Made inside the loop so that every round packs into an empty atlas; making and
        // destroying it is timed too.
        TextureAtlas atlas(1, 2048, false);
        for (const auto& texture : textures)
            atlas.addTexture(texture);
        // Argument 0 measures placement without the flush, 1 adds it.
        if (state.range(0))
            atlas.flush();
        glFinish();
        // The textures outlive the round's atlas, so their region under number 1, the one the
        // atlas was made with, is cleared before they are placed again.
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
        // The buffer is kept between rounds, and without this each round would add another 10,000
        // rectangles to the last.
        coords.clear();
        for (int i = 0; i < 10000; ++i)
            coords.addRect(spriteRect(i), Rect(0, 0, 32, 32));
        // Keeps the compiler from dropping the building work as unused.
        benchmark::DoNotOptimize(coords.getVertexArray().vertices());
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_CoordsBufferRects);

} // namespace
