// The graphics context: what it records at start-up, a second start-up, calls from
// the wrong thread, and teardown after which dropped GL objects make no GL call.
#include <gtest/gtest.h>

#include <thread>

#include <GLES3/gl3.h>

#include "glcontext.h"
#include "graphics/coordsbuffer.h"
#include "graphics/graphics.h"
#include "graphics/rendercontext.h"
#include "graphics/shaderprogram.h"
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

} // namespace
