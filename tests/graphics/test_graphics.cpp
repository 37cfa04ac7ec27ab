// The graphics context: what it records at start-up, a second start-up, calls from
// the wrong thread, teardown after which dropped GL objects make no GL call, and a
// new context whose names those objects must leave alone, and programs of the ended
// context built anew when used in the new one.
#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

#include <GLES3/gl3.h>

#include "glcontext.h"
#include "core/eventdispatcher.h"
#include "graphics/coordsbuffer.h"
#include "graphics/drawpool.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/graphics.h"
#include "graphics/paintershaderprogram.h"
#include "graphics/rendercontext.h"
#include "graphics/shader.h"
#include "graphics/shaderprogram.h"
#include "graphics/shadersources.h"
#include "graphics/texturemanager.h"

using namespace gltest;

namespace {

using GraphicsContextTest = GLTest;

TEST_F(GraphicsContextTest, StartUpRecordsTheDriverAndMakesTheRenderContext)
{
    EXPECT_TRUE(g_graphics.isLoaded());
    EXPECT_TRUE(g_graphics.isGLThread());
    EXPECT_FALSE(g_graphics.getRenderer().empty());
    EXPECT_EQ(g_graphics.getVersion().rfind("OpenGL ES 3", 0), 0u) << g_graphics.getVersion();
    EXPECT_FALSE(g_graphics.getVendor().empty());
    const int maxSize = g_graphics.getMaxTextureSize();
    EXPECT_GE(maxSize, 2048);
    ASSERT_TRUE(g_renderContext);
    ASSERT_TRUE(g_textures.getEmptyTexture());
    EXPECT_EQ(g_textures.getEmptyTexture()->getId(), 0u);
    EXPECT_EQ(g_textures.getEmptyTexture()->getSize(), Size(-1, -1));

    const RenderContext* firstContext = g_renderContext.get();
    const Texture* firstEmpty = g_textures.getEmptyTexture().get();
    g_graphics.init();
    EXPECT_NE(g_renderContext.get(), firstContext);
    EXPECT_NE(g_textures.getEmptyTexture().get(), firstEmpty);
    EXPECT_EQ(g_graphics.getMaxTextureSize(), maxSize);
    EXPECT_TRUE(g_renderContext->getDrawTexturedProgram()->isLinked());
}

TEST_F(GraphicsContextTest, CallsFromAnotherThreadAreRefusedAndLogged)
{
    auto target = makeTarget(Size(4, 4));
    target->bind();
    CoordsBuffer coords;
    coords.addRect(Rect(0, 0, 4, 4));
    bool allowed = true;
    bool onGlThread = true;
    LogCapture log;
    std::thread([&] {
        onGlThread = g_graphics.isGLThread();
        allowed = g_graphics.checkGLThread("Test::draw");
        g_renderContext->drawCoords(coords);
        FrameBuffer other;
        EXPECT_EQ(other.getId(), 0u);
    }).join();
    target->release();
    EXPECT_FALSE(onGlThread);
    EXPECT_FALSE(allowed);
    EXPECT_EQ(log.count("Test::draw refused: graphics calls are made only on the main thread"), 1u);
    EXPECT_EQ(log.count("RenderContext::drawCoords refused"), 1u);
    EXPECT_EQ(log.count("FrameBuffer::FrameBuffer refused"), 1u);
    EXPECT_EQ(readPixels(*target), std::vector<uint32_t>(16, 0u)) << "nothing was drawn";
}

TEST_F(GraphicsContextTest, AfterTeardownDroppedObjectsMakeNoGlCall)
{
    auto texture = makeTexture(Size(2, 2), {});
    auto target = makeTarget(Size(2, 2));
    auto program = std::make_shared<ShaderProgram>();
    const uint32_t textureId = texture->getId();
    const uint32_t targetId = target->getId();
    const uint32_t programId = program->getProgramId();

    g_graphics.terminate();
    EXPECT_FALSE(g_graphics.isLoaded());
    EXPECT_FALSE(g_graphics.isGLThread());
    EXPECT_EQ(g_renderContext, nullptr);
    EXPECT_EQ(g_textures.getEmptyTexture(), nullptr);
    EXPECT_EQ(g_textures.getTextureMatrices().size(), 0u);
    LogCapture log;
    texture.reset();
    target.reset();
    program.reset();
    EXPECT_TRUE(glIsTexture(textureId));
    EXPECT_TRUE(glIsFramebuffer(targetId));
    EXPECT_TRUE(glIsProgram(programId));
    EXPECT_TRUE(log.lines().empty()) << "not loaded is not a misuse";

    // The names are the context's until it goes; clean up for the next tests.
    glDeleteTextures(1, &textureId);
    glDeleteFramebuffers(1, &targetId);
    glDeleteProgram(programId);
    g_graphics.init();
    EXPECT_TRUE(g_graphics.isLoaded());
}

// The texture's pixels read straight from the GL object, rows bottom to top.
std::vector<uint32_t> texturePixels(uint32_t id, const Size& size)
{
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, id, 0);
    std::vector<uint32_t> pixels(size_t(size.width()) * size_t(size.height()), 0u);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE)
        glReadPixels(0, 0, size.width(), size.height(), GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindFramebuffer(GL_FRAMEBUFFER, FrameBuffer::getBoundFrameBuffer());
    glDeleteFramebuffers(1, &fbo);
    while (glGetError() != GL_NO_ERROR) {
    }
    return pixels;
}

TEST_F(GraphicsContextTest, ObjectsOfAnEndedContextLeaveTheNamesOfTheNextOneAlone)
{
    g_mainDispatcher.init();
    auto texture = makeTexture(Size(2, 2), {});
    auto target = makeTarget(Size(2, 2));
    auto program = std::make_shared<ShaderProgram>();
    auto shader = std::make_shared<Shader>(Shader::Fragment);
    // Dropped on another thread while its context lives: the deletion is posted and
    // runs only after that context has ended.
    auto posted = makeTexture(Size(2, 2), {});
    const uint32_t textureId = texture->getId();
    const uint32_t postedId = posted->getId();
    const uint32_t targetId = target->getId();
    const uint32_t programId = program->getProgramId();
    const uint32_t shaderId = shader->getShaderId();
    std::thread([&] { posted.reset(); }).join();

    // The window closes and opens again: a new context hands out the same numbers.
    g_graphics.terminate();
    ASSERT_TRUE(replaceContext());
    g_graphics.init();
    ASSERT_TRUE(g_graphics.isLoaded());

    // New objects until each old name names something of the new context.
    std::vector<TexturePtr> textures;
    std::vector<FrameBufferPtr> targets;
    std::vector<ShaderProgramPtr> programs;
    const auto fill = [](const std::function<bool()>& taken, const std::function<void()>& make) {
        for (int i = 0; i < 20000 && !taken(); ++i)
            make();
        return taken();
    };
    const auto makeNumbered = [&] {
        const auto n = uint8_t(textures.size());
        textures.push_back(makeTexture(Size(2, 2), std::vector<uint32_t>(4, rgba(n, 255 - n, 7))));
    };
    ASSERT_TRUE(fill([&] { return glIsTexture(textureId) && glIsTexture(postedId); }, makeNumbered));
    // A frame buffer name is an object once it has been bound.
    const auto makeBoundTarget = [&] {
        targets.push_back(std::make_shared<FrameBuffer>());
        glBindFramebuffer(GL_FRAMEBUFFER, targets.back()->getId());
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    };
    ASSERT_TRUE(fill([&] { return glIsFramebuffer(targetId) == GL_TRUE; }, makeBoundTarget));
    // Programs and shaders share their names.
    const auto programOrShader = [](uint32_t id) { return glIsProgram(id) || glIsShader(id); };
    ASSERT_TRUE(fill([&] { return programOrShader(programId) && programOrShader(shaderId); },
                     [&] { programs.push_back(std::make_shared<ShaderProgram>()); }));

    texture.reset();
    target.reset();
    program.reset();
    shader.reset();
    g_mainDispatcher.poll();

    EXPECT_TRUE(glIsTexture(textureId));
    EXPECT_TRUE(glIsTexture(postedId));
    EXPECT_TRUE(glIsFramebuffer(targetId));
    EXPECT_TRUE(programOrShader(programId));
    EXPECT_TRUE(programOrShader(shaderId));
    int owners = 0;
    for (const TexturePtr& made : textures) {
        const auto n = uint8_t(&made - textures.data());
        if (made->getId() != textureId && made->getId() != postedId)
            continue;
        ++owners;
        EXPECT_EQ(texturePixels(made->getId(), Size(2, 2)), std::vector<uint32_t>(4, rgba(n, 255 - n, 7)))
            << "texture " << made->getId();
    }
    EXPECT_EQ(owners, 2) << "the old names went to the new textures";
}

// Fills the target with one colour, or with the texture when one is given.
void paint(FrameBuffer& target, const TexturePtr& texture, const Color& color)
{
    target.bind();
    g_renderContext->setCompositionMode(RenderContext::CompositionReplace);
    g_renderContext->setTexture(texture);
    g_renderContext->setColor(color);
    CoordsBuffer coords;
    const Rect whole(0, 0, target.getSize().width(), target.getSize().height());
    if (texture)
        coords.addRect(whole, whole);
    else
        coords.addRect(whole);
    g_renderContext->drawCoords(coords);
    g_renderContext->setCompositionMode(RenderContext::CompositionNormal);
    target.release();
}

TEST_F(GraphicsContextTest, ObjectsOfAnEndedContextUsedInTheNextOneNeverReachItsObjects)
{
    const Size size(2, 2);
    auto texture = makeTexture(size, std::vector<uint32_t>(4, rgba(255, 0, 0)));
    // A pool without an atlas records such a texture by its GL name.
    texture->allowAtlasCache();
    auto target = makeTarget(size);
    const uint32_t textureId = texture->getId();
    const uint32_t targetId = target->getId();

    g_graphics.terminate();
    ASSERT_TRUE(replaceContext());
    g_graphics.init();
    ASSERT_TRUE(g_graphics.isLoaded());

    // New objects until the old numbers name a green texture and a blue target.
    const uint32_t green = rgba(0, 255, 0);
    const uint32_t blue = rgba(0, 0, 255);
    std::vector<TexturePtr> textures;
    for (int i = 0; i < 20000 && (textures.empty() || textures.back()->getId() != textureId); ++i)
        textures.push_back(makeTexture(size, std::vector<uint32_t>(4, green)));
    ASSERT_EQ(textures.back()->getId(), textureId);
    std::vector<FrameBufferPtr> targets;
    for (int i = 0; i < 20000 && (targets.empty() || targets.back()->getId() != targetId); ++i)
        targets.push_back(makeTarget(size));
    ASSERT_EQ(targets.back()->getId(), targetId);
    paint(*targets.back(), nullptr, Color(0, 0, 255));
    ASSERT_EQ(readPixels(*targets.back()), std::vector<uint32_t>(4, blue));

    LogCapture log;
    // The old texture is drawn as nothing, never as the new green one: through a draw
    // pool, then bound straight.
    auto canvas = makeTarget(size);
    g_graphics.setViewportSize(size);
    DrawPoolManager pools;
    pools.setPool(DrawPoolType::LIGHT, std::make_unique<DrawPool>(DrawPoolType::LIGHT));
    pools.preDraw(DrawPoolType::LIGHT, [&] { pools.addTexturedRect(Rect(0, 0, 2, 2), texture, Rect(0, 0, 2, 2)); });
    canvas->bind();
    pools.draw();
    canvas->release();
    EXPECT_EQ(readPixels(*canvas), std::vector<uint32_t>(4, 0u)) << "through a pool";
    pools.terminate();
    for (int i = 0; i < 2; ++i) {
        paint(*canvas, texture, Color::white);
        EXPECT_EQ(readPixels(*canvas), std::vector<uint32_t>(4, 0u)) << "pass " << i;
    }
    EXPECT_EQ(texture->getId(), 0u);
    EXPECT_EQ(texturePixels(textureId, size), std::vector<uint32_t>(4, green));

    // The old target is made anew: it takes the drawing, the blue target keeps its own.
    paint(*target, nullptr, Color::white);
    paint(*target, nullptr, Color::white);
    EXPECT_NE(target->getId(), targetId);
    EXPECT_EQ(readPixels(*target), std::vector<uint32_t>(4, rgba(255, 255, 255)));
    EXPECT_EQ(readPixels(*targets.back()), std::vector<uint32_t>(4, blue));
    EXPECT_NE(target->getTexture()->getId(), 0u);
    EXPECT_FALSE(target->getTexture()->isOfEndedContext());

    EXPECT_EQ(log.count("A texture made in an ended graphics context is used in a new one"), 1u);
    EXPECT_EQ(log.count("A frame buffer made in an ended graphics context is used in a new one"), 1u);
}

// A plain program painting the colour of its uniform u_Tint, looked up by name.
PainterShaderProgramPtr makeTintProgram()
{
    auto program = std::make_shared<PainterShaderProgram>();
    EXPECT_TRUE(program->addShaderFromSourceCode(
        Shader::Vertex, std::string(shadersources::plainVertexMain) + std::string(shadersources::position)));
    EXPECT_TRUE(program->addShaderFromSourceCode(Shader::Fragment, std::string(shadersources::fragmentMain) + R"(
uniform lowp vec4 u_Tint;
lowp vec4 calculatePixel() { return u_Tint; }
)"));
    EXPECT_TRUE(program->link());
    program->bindUniformLocation(PainterShaderProgram::OffsetUniform, "u_Tint");
    return program;
}

// Fills the target through the program with the tint given.
void paintWith(PainterShaderProgram& program, FrameBuffer& target, const Color& tint)
{
    target.bind();
    g_renderContext->setShaderProgram(&program);
    if (program.bind())
        glUniform4f(program.getUniformLocation(PainterShaderProgram::OffsetUniform), tint.rF(), tint.gF(),
                    tint.bF(), tint.aF());
    CoordsBuffer coords;
    coords.addRect(Rect(0, 0, target.getSize().width(), target.getSize().height()));
    g_renderContext->drawCoords(coords);
    g_renderContext->setShaderProgram(nullptr);
    target.release();
}

TEST_F(GraphicsContextTest, ProgramOfAnEndedContextIsBuiltAnewAndNeverUsesTheNextOnesProgram)
{
    const Size size(2, 2);
    auto old = makeTintProgram();
    const uint32_t oldId = old->getProgramId();
    auto canvas = makeTarget(size);
    paintWith(*old, *canvas, Color(255, 0, 0));
    ASSERT_EQ(readPixels(*canvas), std::vector<uint32_t>(4, rgba(255, 0, 0)));

    g_graphics.terminate();
    ASSERT_TRUE(replaceContext());
    g_graphics.init();
    ASSERT_TRUE(g_graphics.isLoaded());

    // New programs until the old number names one of them; it is made current.
    std::vector<PainterShaderProgramPtr> programs;
    for (int i = 0; i < 20000 && (programs.empty() || programs.back()->getProgramId() != oldId); ++i)
        programs.push_back(std::make_shared<PainterShaderProgram>());
    ASSERT_EQ(programs.back()->getProgramId(), oldId);
    PainterShaderProgram& holder = *programs.back();
    ASSERT_TRUE(holder.addShaderFromSourceCode(Shader::Vertex, std::string(shadersources::plainVertexMain) +
                                                                   std::string(shadersources::position)));
    ASSERT_TRUE(holder.addShaderFromSourceCode(Shader::Fragment, "void main() { gl_FragColor = vec4(0, 1, 0, 1); }"));
    ASSERT_TRUE(holder.bind());
    ASSERT_EQ(ShaderProgram::getCurrentProgram(), oldId);

    LogCapture log;
    // The old program paints its own tint through a new name of its own, also with
    // the uniform it looked up by name; the holder of its old number is untouched.
    auto target = makeTarget(size);
    for (const Color& tint : {Color(0, 0, 255), Color(255, 255, 0)}) {
        paintWith(*old, *target, tint);
        EXPECT_EQ(readPixels(*target), std::vector<uint32_t>(4, tint.rgba()));
    }
    EXPECT_NE(old->getProgramId(), oldId);
    EXPECT_TRUE(old->isLinked());
    GLint inUse = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &inUse);
    EXPECT_EQ(uint32_t(inUse), old->getProgramId());
    EXPECT_EQ(old->getUniformLocation(PainterShaderProgram::OffsetUniform),
              glGetUniformLocation(old->getProgramId(), "u_Tint"));
    GLint attached = 0;
    glGetProgramiv(oldId, GL_ATTACHED_SHADERS, &attached);
    EXPECT_EQ(attached, 2) << "nothing attached to the holder's name";
    paintWith(holder, *target, Color::white);
    EXPECT_EQ(readPixels(*target), std::vector<uint32_t>(4, rgba(0, 255, 0)));
    EXPECT_EQ(log.count("A shader program made in an ended graphics context is used in a new one"), 1u);
}

} // namespace
