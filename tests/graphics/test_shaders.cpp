// Shaders and painter programs: the prelude, compile and link failures, relinking,
// uniforms sent only on change, the extra textures and their units.
#include <gtest/gtest.h>

#include <thread>

#include <GLES3/gl3.h>

#include "core/clock.h"
#include "core/eventdispatcher.h"
#include "core/resourcemanager.h"
#include "glcontext.h"
#include "graphics/coordsbuffer.h"
#include "graphics/paintershaderprogram.h"
#include "graphics/rendercontext.h"
#include "graphics/shadersources.h"
#include "support/tempdir.h"

using namespace gltest;

namespace {

// Samples one channel from each extra texture.
constexpr const char* MultiTextureFragment = R"(
varying mediump vec2 v_TexCoord;
uniform sampler2D u_Tex0;
uniform sampler2D u_Tex1;
uniform sampler2D u_Tex2;
uniform sampler2D u_Tex3;
void main()
{
    gl_FragColor = vec4(texture2D(u_Tex1, v_TexCoord).r, texture2D(u_Tex2, v_TexCoord).g,
                        texture2D(u_Tex3, v_TexCoord).b, texture2D(u_Tex0, v_TexCoord).a);
}
)";

// Declares the uniforms the built-in programs leave out.
constexpr const char* TimeFragment = R"(
uniform float u_Time;
uniform vec2 u_Resolution;
uniform vec4 u_Color;
uniform float u_Opacity;
void main()
{
    gl_FragColor = vec4(u_Time, u_Resolution.x, 0.0, 1.0) * u_Color * u_Opacity;
}
)";

// Returns a program with both shaders attached but not yet linked, so the caller decides when to
// link. The checks are EXPECT because ASSERT may only be used in functions returning void.
PainterShaderProgramPtr makeProgram(const std::string& fragment)
{
    auto program = std::make_shared<PainterShaderProgram>();
    EXPECT_TRUE(program->addShaderFromSourceCode(Shader::Vertex, shadersources::texturedVertex()));
    EXPECT_TRUE(program->addShaderFromSourceCode(Shader::Fragment, fragment));
    return program;
}

// Reads the value back from GL, not from the program's cache, which is how the tests see whether
// something was really sent. GL writes as many floats as the uniform has, so this fits a float up
// to a vec4, with unused places staying 0; a matrix needs a larger array.
std::array<float, 4> uniform4(const ShaderProgram& program, int slot)
{
    std::array<float, 4> values{};
    glGetUniformfv(program.getProgramId(), program.getUniformLocation(slot), values.data());
    return values;
}

float uniform1(const ShaderProgram& program, int slot) { return uniform4(program, slot)[0]; }

using ShaderTest = GLTest;

// A plain TEST, since it only compares text and needs no GL context.
TEST(ShaderPreludeTest, IsTheExactPrecisionFallback)
{
    EXPECT_EQ(Shader::PrecisionPrelude,
              "#ifndef GL_FRAGMENT_PRECISION_HIGH\n#define highp mediump\n#endif\nprecision highp float;\n");
    // The four lines with their newlines come to 35 + 22 + 7 + 23 = 87 characters. The macro
    // stands before the precision statement, so where high precision is lacking that statement
    // itself becomes mediump.
    EXPECT_EQ(Shader::PrecisionPrelude.size(), 87u);
}

TEST_F(ShaderTest, CompileFailuresAttachNothing)
{
    LogCapture log;
    ShaderProgram program;
    EXPECT_FALSE(program.addShaderFromSourceCode(Shader::Fragment, "void main() { this is not glsl; }"));
    EXPECT_EQ(program.getShaderCount(), 0u);
    // The hash stays 0 until a shader has been attached; the next test shows the value it takes
    // then.
    EXPECT_EQ(program.getHash(), 0u);
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    // rfind with position 0 can only match at the start, so this is a starts-with test.
    EXPECT_EQ(lines[0].rfind("Failed to compile shader: ", 0), 0u);
    EXPECT_GT(lines[0].size(), std::string("Failed to compile shader: ").size()) << "the GL's log follows";

    // The prelude is in front of every text: highp compiles in a fragment shader.
    Shader shader(Shader::Fragment);
    EXPECT_TRUE(shader.compileSourceCode("void main() { highp float x = 1.0; gl_FragColor = vec4(x); }"));
    EXPECT_EQ(shader.log(), "");
}

TEST_F(ShaderTest, ProgramThatDoesNotLinkIsNeverMadeCurrent)
{
    ShaderProgram program;
    // A vertex shader alone attaches without trouble, but OpenGL ES will not link a program that
    // lacks a fragment shader.
    ASSERT_TRUE(program.addShaderFromSourceCode(Shader::Vertex, "void main() { gl_Position = vec4(0.0); }"));
    // The hash is the GL program id times a constant, modulo 2 to the 64th, with the high bits
    // folded into the low ones. For id 1, k is 0xff51afd7ed558ccd, k >> 33 is 0x7fa8d7eb, and the
    // hash is 0xff51afd792fd5b26.
    const uint64_t k = uint64_t(program.getProgramId()) * 0xff51afd7ed558ccdULL;
    EXPECT_EQ(program.getHash(), k ^ (k >> 33));
    const uint32_t current = ShaderProgram::getCurrentProgram();
    LogCapture log;
    EXPECT_FALSE(program.bind());
    EXPECT_FALSE(program.bind());
    EXPECT_EQ(log.lines().size(), 2u) << "each bind tries the link again and warns";
    EXPECT_FALSE(program.isLinked());
    EXPECT_EQ(ShaderProgram::getCurrentProgram(), current);
    GLint inUse = 0;
    // getCurrentProgram() gives the class's own record, so GL is asked as well: both must be
    // unaffected by the failed binds.
    glGetIntegerv(GL_CURRENT_PROGRAM, &inUse);
    EXPECT_NE(uint32_t(inUse), program.getProgramId());
}

TEST_F(ShaderTest, DrawingWithAProgramThatDoesNotLinkDrawsNothing)
{
    // The solid colour program is current after this draw.
    auto target = makeTarget(Size(2, 2));
    CoordsBuffer coords;
    coords.addRect(Rect(0, 0, 2, 2));
    g_renderContext->setColor(Color::white);
    target->bind();
    // This draw leaves a working program current with white as its colour. The check below proves
    // that it does paint, so an empty second target cannot be put down to a draw that never
    // worked.
    g_renderContext->drawCoords(coords);
    target->release();
    ASSERT_EQ(readPixels(*target), std::vector<uint32_t>(4, rgba(255, 255, 255)));

    PainterShaderProgram program;
    ASSERT_TRUE(program.addShaderFromSourceCode(Shader::Vertex, shadersources::texturedVertex()));
    LogCapture log;
    g_renderContext->setShaderProgram(&program);
    // A fresh target, so the white of the first draw cannot be mistaken for the second. If the
    // failed bind were ignored, GL would draw with the program still in use and these four pixels
    // would turn white.
    auto other = makeTarget(Size(2, 2));
    other->bind();
    g_renderContext->drawCoords(coords);
    other->release();
    // The program is a local object and the context holds only a pointer to it, so it is taken out
    // before the test ends.
    g_renderContext->setShaderProgram(nullptr);
    EXPECT_EQ(readPixels(*other), std::vector<uint32_t>(4, 0u)) << "not drawn with the program left current";
}

TEST_F(ShaderTest, AttachingAfterALinkRelinksAtTheNextBindAndRestartsTime)
{
    auto program = std::make_shared<PainterShaderProgram>();
    ASSERT_TRUE(program->addShaderFromSourceCode(Shader::Vertex, shadersources::texturedVertex()));
    g_clock.setMicrosForTesting(10'000'000);
    // The link is tried at 10 s and fails; that moment must not count as the start of the
    // program's time.
    EXPECT_FALSE(program->link()) << "no fragment shader yet";

    ASSERT_TRUE(program->addShaderFromSourceCode(Shader::Fragment, TimeFragment));
    EXPECT_FALSE(program->isLinked());
    g_clock.setMicrosForTesting(20'000'000);
    // bind() links a program that is not yet linked, here at 20 s, without a separate call to
    // link().
    EXPECT_TRUE(program->bind());
    EXPECT_TRUE(program->isLinked());
    g_clock.setMicrosForTesting(21'500'000);
    program->updateTime();
    // 21.5 s - 20 s = 1.5 s. Counted from the failed link at 10 s it would be 11.5.
    EXPECT_FLOAT_EQ(uniform1(*program, PainterShaderProgram::TimeUniform), 1.5f) << "time restarts at the link";

    // OpenGL ES takes one shader of a type; a second is refused, not reported attached.
    LogCapture log;
    EXPECT_FALSE(program->addShaderFromSourceCode(Shader::Fragment, TimeFragment));
    EXPECT_EQ(log.count("Failed to attach shader: the program already has a fragment shader"), 1u);
    // The refused shader leaves the program as it was: still linked, with its one vertex and one
    // fragment shader.
    EXPECT_TRUE(program->isLinked());
    EXPECT_EQ(program->getShaderCount(), 2u);
}

TEST_F(ShaderTest, UniformsAreSentOnlyWhenTheyChange)
{
    auto owned = makeProgram(TimeFragment);
    ASSERT_TRUE(owned->link());
    PainterShaderProgram& program = *owned;
    program.setColor(Color::red);
    EXPECT_EQ(uniform4(program, PainterShaderProgram::ColorUniform), (std::array<float, 4>{1, 0, 0, 1}));

    // Changed behind the cache's back: an equal value is not sent again...
    ASSERT_TRUE(program.bind());
    glUniform4f(program.getUniformLocation(PainterShaderProgram::ColorUniform), 0, 0, 1, 1);
    glUniform1f(program.getUniformLocation(PainterShaderProgram::OpacityUniform), 0.25f);
    // The last three values are the translation (5, 6). The matrix goes through the cache first
    // and is then overwritten in GL with the identity, so that a second send would show.
    const Matrix3 shift({1, 0, 0, 0, 1, 0, 5, 6, 1});
    program.setTransformMatrix(shift);
    glUniformMatrix3fv(program.getUniformLocation(PainterShaderProgram::TransformMatrixUniform), 1, GL_FALSE,
                       Matrix3::identity().data().data());
    program.setColor(Color::red);
    // Opacity was never set in this test, yet 1.0 is not sent: the cache already starts from 1.0.
    // The 0.25 written directly therefore stays.
    program.setOpacity(1.0f);
    // Negative zero equals zero but has different bits; the matrix must still count as unchanged.
    program.setTransformMatrix(Matrix3({1, -0.0f, 0, 0, 1, 0, 5, 6, 1})); // same hash as shift
    // Blue is the value written behind the cache. Red here would mean that the equal colour had
    // been sent again.
    EXPECT_EQ(uniform4(program, PainterShaderProgram::ColorUniform), (std::array<float, 4>{0, 0, 1, 1}));
    EXPECT_FLOAT_EQ(uniform1(program, PainterShaderProgram::OpacityUniform), 0.25f);
    std::array<float, 9> transform{};
    glGetUniformfv(program.getProgramId(), program.getUniformLocation(PainterShaderProgram::TransformMatrixUniform),
                   transform.data());
    EXPECT_EQ(transform, Matrix3::identity().data());

    // ...and a different one is.
    program.setColor(Color::green);
    program.setOpacity(0.5f);
    program.setResolution(Size(640, 480));
    EXPECT_EQ(uniform4(program, PainterShaderProgram::ColorUniform), (std::array<float, 4>{0, 1, 0, 1}));
    EXPECT_FLOAT_EQ(uniform1(program, PainterShaderProgram::OpacityUniform), 0.5f);
    // Index 1 is the height of 640 x 480.
    EXPECT_EQ(uniform4(program, PainterShaderProgram::ResolutionUniform)[1], 480.0f);
}

TEST_F(ShaderTest, ExtraTexturesGoToUnitsOneToThree)
{
    auto program = makeProgram(MultiTextureFragment);
    ASSERT_TRUE(program->link());
    LogCapture log;
    // Each texture has a value only in the channel that the fragment shader takes from its unit,
    // so a texture on the wrong unit would give 0 there. The fourth goes over the limit and is
    // refused with a warning, leaving the first three in place.
    program->addMultiTexture(makeTexture(Size(1, 1), {rgba(200, 0, 0)}));
    program->addMultiTexture(makeTexture(Size(1, 1), {rgba(0, 100, 0)}));
    program->addMultiTexture(makeTexture(Size(1, 1), {rgba(0, 0, 50)}));
    program->addMultiTexture(makeTexture(Size(1, 1), {rgba(9, 9, 9)}));
    EXPECT_EQ(program->getMultiTextures().size(), 3u);
    EXPECT_EQ(log.count("Cannot add more multi textures to shader, the max is 3"), 1u);
    for (const auto& texture : program->getMultiTextures()) {
        // Smooth and repeat are checked on the attached textures, as the test itself never asked
        // for either.
        EXPECT_TRUE(texture->isSmooth());
        EXPECT_TRUE(texture->isRepeat());
    }

    auto target = makeTarget(Size(2, 2));
    target->bind();
    g_renderContext->setShaderProgram(program.get());
    const TexturePtr base = makeTexture(Size(1, 1), {rgba(1, 1, 1, 255)});
    g_renderContext->setTexture(base);
    CoordsBuffer coords;
    coords.addRect(Rect(0, 0, 2, 2), Rect(0, 0, 1, 1));
    g_renderContext->drawCoords(coords);
    g_renderContext->setShaderProgram(nullptr);
    target->release();
    // Red 200 comes from unit 1, green 100 from unit 2, blue 50 from unit 3, and alpha 255 from
    // the base texture on unit 0.
    EXPECT_EQ(pixelAt(*target, 1, 1), rgba(200, 100, 50)) << describe(pixelAt(*target, 1, 1));
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    // glBindTexture acts on the active unit, so a draw that left another one active would send
    // later textures to the wrong place.
    EXPECT_EQ(active, GL_TEXTURE0);
}

class ShaderFileTest : public testsupport::VirtualFileSystemTest
{
protected:
    void SetUp() override
    {
        VirtualFileSystemTest::SetUp();
        // The skip returns from SetUp, so the paths below are set only when there is a context.
        // The dispatcher is not set up here; the test that needs it does so itself.
        if (!prepareGraphics())
            GTEST_SKIP() << "no EGL context: " << contextFailure();
        ASSERT_TRUE(g_resources.setWriteDir(m_root.path().generic_string()));
        ASSERT_TRUE(g_resources.addSearchPath(m_root.dir()));
    }
};

TEST_F(ShaderFileTest, ExtraTextureFromAFileIsPostedFromOtherThreads)
{
    g_mainDispatcher.init();
    GLTest::makeImage(Size(1, 1), {rgba(10, 20, 30)})->savePNG("/glow.png");
    auto program = makeProgram(MultiTextureFragment);
    // The lambda captures by reference, which is sound because the thread is joined before program
    // can go out of scope.
    std::thread([&] { program->addMultiTexture("/glow"); }).join();
    EXPECT_TRUE(program->getMultiTextures().empty()) << "the work waits for the main thread";
    g_mainDispatcher.poll();
    ASSERT_EQ(program->getMultiTextures().size(), 1u);
    // A texture has id 0 until it is uploaded, so another value shows that the poll did the upload
    // as well as the load.
    EXPECT_NE(program->getMultiTextures()[0]->getId(), 0u) << "uploaded when attached";
    EXPECT_EQ(program->getMultiTextures()[0]->getSize(), Size(1, 1));

    LogCapture log;
    // Called on the main thread, this runs at once without a poll. The failed load is logged and
    // leaves the list as it was.
    program->addMultiTexture("/missing");
    EXPECT_EQ(program->getMultiTextures().size(), 1u);
    EXPECT_EQ(log.count("Unable to load texture '/missing'"), 1u);
}

TEST_F(ShaderFileTest, ShaderSourceFromAFile)
{
    // The two pieces are joined into one complete fragment source and written straight to disk,
    // then read back through the virtual path.
    testsupport::writeFile(m_root / "shaders" / "tint.frag",
                           std::string(shadersources::fragmentMain) + std::string(shadersources::solidPixel));
    PainterShaderProgram program;
    ASSERT_TRUE(program.addShaderFromSourceCode(Shader::Vertex, shadersources::texturedVertex()));
    // The path is given with its type here, whereas ShaderManager's createFragmentShader accepts
    // it without and adds .frag.
    EXPECT_TRUE(program.addShaderFromSourceFile(Shader::Fragment, "/shaders/tint.frag"));
    EXPECT_TRUE(program.link());

    LogCapture log;
    EXPECT_FALSE(program.addShaderFromSourceFile(Shader::Fragment, "/no/such/shader.frag"));
    EXPECT_EQ(log.count("Unable to load shader source form file '/no/such/shader.frag': "), 1u);
    EXPECT_EQ(log.count("Failed to compile shader: "), 1u);
    // The two are the vertex shader and the one from tint.frag; the file that could not be read
    // added nothing.
    EXPECT_EQ(program.getShaderCount(), 2u);
}

} // namespace
