// The graphics layer on desktop OpenGL: GLEW start-up (fatal without a context),
// the frame-buffer functions taken from the EXT extension, frame buffers and
// mipmaps absent with their entry points, the shader prelude, and uploads with the
// compress flag. Runs on the window's GLX context under an X server.
#include <gtest/gtest.h>

#include <array>


#include <GL/glew.h>
#include <GL/glx.h>

#include "core/logger.h"
#include "graphics/framebuffer.h"
#include "graphics/graphics.h"
#include "graphics/image.h"
#include "graphics/rendercontext.h"
#include "graphics/shader.h"
#include "graphics/texture.h"
#include "platform/platformwindow.h"
#include "platform/x11testing.h"
#include "support/freshtestprocess.h"
#include "support/logmarker.h"

#include "support/windowtest.h"

namespace {

// The six frame-buffer entry points, put back after each test.
struct FramebufferFunctions
{
    PFNGLGENFRAMEBUFFERSPROC gen = glGenFramebuffers;
    PFNGLDELETEFRAMEBUFFERSPROC del = glDeleteFramebuffers;
    PFNGLBINDFRAMEBUFFERPROC bind = glBindFramebuffer;
    PFNGLFRAMEBUFFERTEXTURE2DPROC attach = glFramebufferTexture2D;
    PFNGLCHECKFRAMEBUFFERSTATUSPROC check = glCheckFramebufferStatus;
    PFNGLGENERATEMIPMAPPROC mipmap = glGenerateMipmap;
    GLboolean arb = __GLEW_ARB_framebuffer_object;
    GLboolean ext = __GLEW_EXT_framebuffer_object;

    void restore() const
    {
        glGenFramebuffers = gen;
        glDeleteFramebuffers = del;
        glBindFramebuffer = bind;
        glFramebufferTexture2D = attach;
        glCheckFramebufferStatus = check;
        glGenerateMipmap = mipmap;
        __GLEW_ARB_framebuffer_object = arb;
        __GLEW_EXT_framebuffer_object = ext;
    }
};

class DesktopGLTest : public testsupport::WindowTest
{
protected:
    void SetUp() override
    {
        testsupport::WindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        m_saved = FramebufferFunctions{};
        while (glGetError() != GL_NO_ERROR) {
        }
    }
    void TearDown() override
    {
        if (!windowOpen())
            return;
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        m_saved.restore();
        closeWindow();
    }

    // The texture's level as sampled: drawn by the fixed pipeline of the
    // compatibility context over a 4 x 4 target, its centre pixel read back.
    static std::array<uint8_t, 4> sample(const Texture& texture, int level)
    {
        GLuint target = 0, colour = 0;
        glGenTextures(1, &colour);
        glBindTexture(GL_TEXTURE_2D, colour);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glGenFramebuffers(1, &target);
        glBindFramebuffer(GL_FRAMEBUFFER, target);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
        glViewport(0, 0, 4, 4);
        glUseProgram(0);
        glDisable(GL_BLEND);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, texture.getId());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, level);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, level);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        glBegin(GL_QUADS);
        glTexCoord2f(0, 0);
        glVertex2f(-1, -1);
        glTexCoord2f(1, 0);
        glVertex2f(1, -1);
        glTexCoord2f(1, 1);
        glVertex2f(1, 1);
        glTexCoord2f(0, 1);
        glVertex2f(-1, 1);
        glEnd();
        glDisable(GL_TEXTURE_2D);
        std::array<uint8_t, 4> pixel{};
        glReadPixels(2, 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &target);
        glDeleteTextures(1, &colour);
        glEnable(GL_BLEND);
        return pixel;
    }

    FramebufferFunctions m_saved;
};

} // namespace

TEST(DesktopGLStartTest, GlewWithoutAContextIsFatal)
{
    // In a fresh copy of the test program: the fatal path ends it with 255 after
    // logging the text.
    if (testsupport::FreshTestProcess::inChild()) {
        ASSERT_EQ(glXGetCurrentContext(), nullptr);
        g_graphics.initDesktopGL();
        return;
    }
    const auto child = testsupport::FreshTestProcess::runCurrentTest();
    EXPECT_TRUE(child.exitedWith(255));
    EXPECT_NE(child.output().find("Unable to init GLEW: Missing GL version"), std::string::npos) << child.output();
}

TEST_F(DesktopGLTest, StartsGlewAndKeepsTheFrameBufferFunctionsOfTheArbExtension)
{
    EXPECT_TRUE(GLEW_VERSION_2_0);
    EXPECT_EQ(g_window.getPlatformType(), "WIN32-WGL");
    ASSERT_TRUE(GLEW_ARB_framebuffer_object);
    Graphics::selectFramebufferFunctions();
    EXPECT_EQ(glGenFramebuffers, m_saved.gen);
    EXPECT_EQ(glGenerateMipmap, m_saved.mipmap);
}

TEST_F(DesktopGLTest, OnlyTheExtExtensionGivesFrameBuffersAndMipmapsThroughItsFunctions)
{
    __GLEW_ARB_framebuffer_object = GL_FALSE;
    __GLEW_EXT_framebuffer_object = GL_TRUE;
    ASSERT_NE(glGenFramebuffersEXT, nullptr);
    Graphics::selectFramebufferFunctions();
    EXPECT_EQ(glGenFramebuffers, glGenFramebuffersEXT);
    EXPECT_EQ(glDeleteFramebuffers, glDeleteFramebuffersEXT);
    EXPECT_EQ(glBindFramebuffer, glBindFramebufferEXT);
    EXPECT_EQ(glFramebufferTexture2D, glFramebufferTexture2DEXT);
    EXPECT_EQ(glCheckFramebufferStatus, glCheckFramebufferStatusEXT);
    EXPECT_EQ(glGenerateMipmap, glGenerateMipmapEXT);

    // A frame buffer made and drawn into through them.
    testsupport::LogMarker marker;
    auto target = std::make_shared<FrameBuffer>();
    ASSERT_NE(target->getId(), 0u);
    target->resize(Size(8, 8));
    target->bind();
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    std::array<uint8_t, 4> pixel{};
    glReadPixels(3, 3, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
    target->release();
    EXPECT_EQ(pixel, (std::array<uint8_t, 4>{255, 0, 0, 255}));
    EXPECT_EQ(marker.count("framebuffer", Fw::LogWarning), 0);

    auto texture = std::make_shared<Texture>(std::make_shared<Image>(Size(4, 4), 4));
    texture->create();
    texture->buildHardwareMipmaps();
    EXPECT_TRUE(texture->hasMipmaps());
    GLint width = 0;
    glBindTexture(GL_TEXTURE_2D, texture->getId());
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 2, GL_TEXTURE_WIDTH, &width);
    EXPECT_EQ(width, 1) << "the last level was built";
}

TEST_F(DesktopGLTest, WithoutEitherExtensionFrameBuffersAndMipmapsAreLeftOut)
{
    __GLEW_ARB_framebuffer_object = GL_FALSE;
    __GLEW_EXT_framebuffer_object = GL_FALSE;
    glGenFramebuffers = nullptr;
    glDeleteFramebuffers = nullptr;
    glBindFramebuffer = nullptr;
    glFramebufferTexture2D = nullptr;
    glCheckFramebufferStatus = nullptr;
    glGenerateMipmap = nullptr;
    testsupport::LogMarker marker;
    Graphics::selectFramebufferFunctions();
    EXPECT_EQ(marker.count("offers no frame buffers", Fw::LogError), 1);

    // Neither the frame buffer nor the mipmaps call a missing function.
    auto target = std::make_shared<FrameBuffer>();
    EXPECT_EQ(target->getId(), 0u);
    target->resize(Size(8, 8));
    target->bind();
    target->release();
    FrameBuffer::bindFrameBuffer(0);

    auto texture = std::make_shared<Texture>(std::make_shared<Image>(Size(4, 4), 4));
    texture->create();
    texture->buildHardwareMipmaps();
    EXPECT_FALSE(texture->hasMipmaps()) << "the flag stays clear";
    auto pending = std::make_shared<Texture>(std::make_shared<Image>(Size(4, 4), 4));
    pending->buildHardwareMipmaps();
    EXPECT_FALSE(pending->hasMipmaps());
    pending->create();
}

TEST_F(DesktopGLTest, ShadersWrittenWithPrecisionQualifiersCompile)
{
    EXPECT_EQ(Shader::DesktopPrelude, "#define lowp\n#define mediump\n#define highp\n");
    EXPECT_EQ(Shader::DesktopPrelude.size(), 43u);
    const std::string source = "varying mediump vec2 v_TexCoord;\n"
                               "uniform lowp vec4 u_Color;\n"
                               "void main()\n{\n    highp vec4 c = u_Color * v_TexCoord.x;\n    gl_FragColor = c;\n}\n";
    Shader shader(Shader::Fragment);
    EXPECT_TRUE(shader.compileSourceCode(source)) << shader.log();

    // Without the prelude the same text is no desktop GLSL: the qualifiers are not words there.
    const GLuint bare = glCreateShader(GL_FRAGMENT_SHADER);
    const char* text = source.c_str();
    glShaderSource(bare, 1, &text, nullptr);
    glCompileShader(bare);
    GLint status = GL_TRUE;
    glGetShaderiv(bare, GL_COMPILE_STATUS, &status);
    glDeleteShader(bare);
    EXPECT_EQ(status, GL_FALSE);

    // The render context's own programs were built with it.
    EXPECT_TRUE(g_renderContext->getDrawSolidColorProgram());
}

TEST_F(DesktopGLTest, UploadsWithTheCompressFlagKeepTheirPixels)
{
    // 8 x 8 images of one value, in every channel count: the driver chooses what
    // the generic compressed format becomes (kept whole, or a block format whose
    // colour end points have 5 or 6 bits), so what is checked is no GL error and
    // the right pixels as sampled, within that rounding, at every uploaded level.
    struct Case
    {
        int bpp;
        std::array<uint8_t, 4> value;    // per channel
        std::array<uint8_t, 4> expected; // read back as RGBA
    };
    const Case cases[] = {
        {1, {200, 0, 0, 0}, {200, 200, 200, 255}},
        {2, {90, 128, 0, 0}, {90, 90, 90, 128}},
        {3, {10, 20, 30, 0}, {10, 20, 30, 255}},
        {4, {40, 80, 120, 160}, {40, 80, 120, 160}},
    };
    for (const bool compress : {false, true}) {
        for (const auto& c : cases) {
            std::vector<uint8_t> bytes;
            for (int i = 0; i < 64; ++i)
                bytes.insert(bytes.end(), c.value.begin(), c.value.begin() + c.bpp);
            auto image = std::make_shared<Image>(Size(8, 8), c.bpp, std::move(bytes));
            auto texture = std::make_shared<Texture>(image, true, compress);
            EXPECT_EQ(texture->hasFlag(Texture::Compress), compress);
            texture->create();
            EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << c.bpp << " channels, compress " << compress;
            // Levels beyond 0 are made from four-channel images only.
            for (const int level : c.bpp == 4 ? std::vector<int>{0, 1, 3} : std::vector<int>{0}) {
                const auto pixel = sample(*texture, level);
                for (size_t channel = 0; channel < 4; ++channel) {
                    EXPECT_NEAR(pixel[channel], c.expected[channel], compress ? 8 : 1)
                        << c.bpp << " channels, compress " << compress << ", level " << level << ", channel "
                        << channel;
                }
            }
            EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        }
    }
}
