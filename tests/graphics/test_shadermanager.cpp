// The shader registry: programs built from code and files, ids and their limit,
// duplicates, failures, the game layer's uniform slots, the screen shader, and work
// asked for off the main thread.
#include <gtest/gtest.h>

#include <thread>

#include <GLES3/gl3.h>

#include "core/eventdispatcher.h"
#include "core/resourcemanager.h"
#include "glcontext.h"
#include "graphics/coordsbuffer.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/paintershaderprogram.h"
#include "graphics/rendercontext.h"
#include "graphics/shadermanager.h"
#include "support/tempdir.h"

using namespace gltest;

namespace {

// Draws the texture with its colours inverted.
constexpr const char* InvertFragment = R"(
varying mediump vec2 v_TexCoord;
uniform sampler2D u_Tex0;
void main()
{
    lowp vec4 c = texture2D(u_Tex0, v_TexCoord);
    gl_FragColor = vec4(1.0 - c.rgb, c.a);
}
)";

// Uses three of the four map uniforms and both text uniforms, so that the GL keeps them.
constexpr const char* MapFragment = R"(
uniform float u_MapZoom;
uniform vec2 u_WalkOffset;
uniform vec2 u_MapCenterCoord;
uniform vec2 u_Offset;
uniform vec2 u_Center;
uniform float u_ItemId;
void main()
{
    gl_FragColor = vec4(u_MapZoom, u_WalkOffset.x + u_MapCenterCoord.y, u_Offset.x + u_Center.y, u_ItemId);
}
)";

// GoogleTest builds a new fixture object for each test, so each test has its own ShaderManager,
// with ids counting from 1 and no names taken.
class ShaderManagerTest : public GLTest
{
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        // This runs on the test's own thread, which the tests then use as the main one: work asked
        // for here is done at once, work from another thread waits for poll().
        g_mainDispatcher.init();
    }

    void TearDown() override
    {
        // The programs go before the base fixture tears down. terminate() also clears the screen
        // shader, which is held by the global g_drawPools and would otherwise carry over into the
        // next test.
        m_shaders.terminate();
        GLTest::TearDown();
    }

    ShaderManager m_shaders;
};

TEST_F(ShaderManagerTest, ProgramsFromCodeDrawAndGetIdsInOrder)
{
    m_shaders.createFragmentShaderFromCode("invert", InvertFragment, true);
    const PainterShaderProgramPtr invert = m_shaders.getShader("invert");
    ASSERT_NE(invert, nullptr) << "made at once on the main thread";
    EXPECT_TRUE(invert->isLinked());
    EXPECT_TRUE(invert->isUseFramebuffer());
    EXPECT_EQ(invert->getId(), 1);

    auto target = makeTarget(Size(2, 2));
    target->bind();
    // The render context is given a bare pointer, so the local invert must outlive its use; the
    // reset to nullptr after the draw ends that use.
    g_renderContext->setShaderProgram(invert.get());
    const TexturePtr source = makeTexture(Size(1, 1), {rgba(200, 100, 0)});
    g_renderContext->setTexture(source);
    CoordsBuffer coords;
    // The single texel is stretched over the whole 2 x 2 target, so whichever pixel is read shows
    // the same colour.
    coords.addRect(Rect(0, 0, 2, 2), Rect(0, 0, 1, 1));
    g_renderContext->drawCoords(coords);
    g_renderContext->setShaderProgram(nullptr);
    target->release();
    // Each channel is 255 minus the source: 255 - 200 = 55, 255 - 100 = 155, 255 - 0 = 255. Alpha
    // is passed through unchanged.
    EXPECT_EQ(pixelAt(*target, 1, 1), rgba(55, 155, 255)) << describe(pixelAt(*target, 1, 1));

    // The same name again: built, then dropped; the first program stays.
    m_shaders.createFragmentShaderFromCode("invert", MapFragment, false);
    m_shaders.createShader("plain", false);
    EXPECT_EQ(m_shaders.getShader("invert"), invert);
    EXPECT_EQ(m_shaders.getProgramCount(), 2u);
    const PainterShaderProgramPtr plain = m_shaders.getShader("plain");
    ASSERT_NE(plain, nullptr);
    EXPECT_FALSE(plain->isLinked()) << "a program with no shaders";
    // The dropped duplicate used up no id, so the next program gets 2 and not 3.
    EXPECT_EQ(plain->getId(), 2);

    // Id 0 belongs to no program: it is what an unregistered program reports, so looking it up
    // must give null.
    EXPECT_EQ(m_shaders.getShaderById(0), nullptr);
    EXPECT_EQ(m_shaders.getShaderById(1), invert);
    EXPECT_EQ(m_shaders.getShaderById(2), plain);
    EXPECT_EQ(m_shaders.getShaderById(3), nullptr);
    EXPECT_EQ(m_shaders.getShader("nothing"), nullptr);

    m_shaders.terminate();
    // Only the manager's own reference is dropped here; the local pointer keeps the GL program
    // alive, which the next check relies on.
    EXPECT_EQ(m_shaders.getShaderById(1), nullptr);
    EXPECT_TRUE(invert->isLinked()) << "holders keep their programs";
    m_shaders.createShader("next", false);
    EXPECT_EQ(m_shaders.getShader("next")->getId(), 1) << "ids count from 1 again";
}

TEST_F(ShaderManagerTest, IdsNeverWrapOntoALiveProgram)
{
    std::vector<PainterShaderProgramPtr> programs;
    // Ids are handed out from 1, so program i gets id i + 1: "s0" has 1 and "s254" has 255, the
    // last one there is.
    for (size_t i = 0; i < ShaderManager::MaxShaders; ++i) {
        programs.push_back(std::make_shared<PainterShaderProgram>());
        ASSERT_TRUE(m_shaders.registerShader("s" + std::to_string(i), programs.back()));
    }
    EXPECT_EQ(programs.back()->getId(), 255);
    EXPECT_EQ(m_shaders.getShaderById(255), programs.back());

    LogCapture log;
    const auto extra = std::make_shared<PainterShaderProgram>();
    EXPECT_FALSE(m_shaders.registerShader("extra", extra));
    EXPECT_EQ(log.count("Unable to register shader 'extra': all 255 shader ids are in use"), 1u);
    EXPECT_EQ(m_shaders.getShader("extra"), nullptr);
    // A refused registration leaves no trace: the name finds nothing and the program keeps id 0.
    // Had an id been given out twice, the lookup of id 1 below could return the wrong program.
    EXPECT_EQ(extra->getId(), 0);
    EXPECT_EQ(m_shaders.getShaderById(1), programs.front()) << "the first program keeps its id";
}

TEST_F(ShaderManagerTest, FailedBuildsRegisterNothing)
{
    struct Case
    {
        const char* code;
        std::vector<std::string> errors;
    };
    // The first text fails in the compiler, which logs once for the shader and once for the
    // manager. The second compiles, but reads a varying that the vertex shader does not supply, so
    // it fails only at the link.
    const Case cases[] = {
        {"void main() { this is not glsl }", {"Failed to compile shader: ", "Unable to load fragment shader 'bad'"}},
        {"varying mediump vec3 v_Missing; void main() { gl_FragColor = vec4(v_Missing, 1.0); }",
         {"Unable to link shader 'bad'"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // The capture is made anew for each case, so the counts of one log line do not add up
        // across cases.
        LogCapture log;
        m_shaders.createFragmentShaderFromCode("bad", c.code, false);
        EXPECT_EQ(m_shaders.getShader("bad"), nullptr);
        for (const std::string& error : c.errors)
            EXPECT_EQ(log.count(error), 1u) << error;
    }
    EXPECT_EQ(m_shaders.getProgramCount(), 0u);
}

TEST_F(ShaderManagerTest, SetupsRecordTheUniformSlots)
{
    m_shaders.createFragmentShaderFromCode("map", MapFragment, false);
    m_shaders.createShader("empty", false);
    // Each setup is called for a linked program, for one without shaders and for a name that was
    // never registered; the last two must pass without harm.
    for (const char* name : {"map", "empty", "unknown"}) {
        m_shaders.setupMapShader(name);
        m_shaders.setupTextShader(name);
        m_shaders.setupItemShader(name);
        m_shaders.setupOutfitShader(name);
        m_shaders.setupMountShader(name);
    }

    using P = PainterShaderProgram;
    const PainterShaderProgramPtr map = m_shaders.getShader("map");
    ASSERT_NE(map, nullptr);
    // A location of 0 or more means that the setup found the uniform in the linked program. The
    // map, text and item setups each fill their own slots, so this also shows that one does not
    // undo another.
    for (const P::Uniform slot : {P::MapZoomUniform, P::WalkOffsetUniform, P::MapCenterCoordUniform, P::OffsetUniform,
                                  P::CenterUniform, P::ItemIdUniform})
        EXPECT_GE(map->getUniformLocation(slot), 0) << slot;
    // MapFragment declares none of these three, and GL reports -1 for a uniform it does not know,
    // although the outfit and mount setups did run.
    for (const P::Uniform slot : {P::MapGlobalCoordUniform, P::OutfitIdUniform, P::MountIdUniform})
        EXPECT_EQ(map->getUniformLocation(slot), -1) << slot;

    const PainterShaderProgramPtr empty = m_shaders.getShader("empty");
    // One slot each from the map, text and item setups stands for the rest.
    for (const P::Uniform slot : {P::MapZoomUniform, P::OffsetUniform, P::ItemIdUniform})
        EXPECT_EQ(empty->getUniformLocation(slot), -1) << "an unlinked program declares nothing";
}

TEST_F(ShaderManagerTest, ScreenShaderIsSetOrCleared)
{
    m_shaders.createFragmentShaderFromCode("invert", InvertFragment, false);
    const auto invert = m_shaders.getShader("invert");
    // An empty name and an unknown one both clear the shader. It is set again at the start of each
    // round, so that each clearing has something to clear.
    for (const char* clearing : {"", "unknown"}) {
        m_shaders.setScreenShader("invert");
        EXPECT_EQ(g_drawPools.getScreenShaderProgram(), invert);
        m_shaders.setScreenShader(clearing);
        EXPECT_EQ(g_drawPools.getScreenShaderProgram(), nullptr) << "'" << clearing << "'";
    }
    // The loop ended with the shader cleared; without setting it again, the check after
    // terminate() would pass whatever terminate() did.
    m_shaders.setScreenShader("invert");
    m_shaders.terminate();
    EXPECT_EQ(g_drawPools.getScreenShaderProgram(), nullptr);
}

TEST_F(ShaderManagerTest, WorkAskedForOffTheMainThreadWaitsForItsPoll)
{
    // The join comes before the first check, so all three requests are queued by then and the
    // result does not depend on timing.
    std::thread([this] {
        m_shaders.createFragmentShaderFromCode("late", InvertFragment, false);
        m_shaders.setupTextShader("late");
        m_shaders.setScreenShader("late");
    }).join();
    EXPECT_EQ(m_shaders.getShader("late"), nullptr);
    g_mainDispatcher.poll();
    const auto late = m_shaders.getShader("late");
    ASSERT_NE(late, nullptr);
    // Order matters: had the screen shader been set before "late" was built, the name would have
    // been unknown and the screen shader left null.
    EXPECT_EQ(g_drawPools.getScreenShaderProgram(), late) << "in the order asked";
    m_shaders.setScreenShader("");
}

// The base here supplies the file system and not the graphics, so the fixture prepares the GL
// context itself.
class ShaderManagerFileTest : public testsupport::VirtualFileSystemTest
{
protected:
    void SetUp() override
    {
        VirtualFileSystemTest::SetUp();
        // The skip returns from SetUp at once, leaving the dispatcher and the paths below unset.
        // GoogleTest still calls TearDown, which therefore has to cope without a context.
        if (!prepareGraphics())
            GTEST_SKIP() << "no EGL context: " << contextFailure();
        g_mainDispatcher.init();
        // Writing and reading share one directory, so a file put there, directly or through
        // savePNG, is found again under its virtual path.
        ASSERT_TRUE(g_resources.setWriteDir(m_root.path().generic_string()));
        ASSERT_TRUE(g_resources.addSearchPath(m_root.dir()));
    }

    void TearDown() override
    {
        m_shaders.terminate();
        // Asked after terminate(), so that errors from releasing the programs count too, and only
        // with a context, since glGetError means nothing without one.
        if (contextAvailable()) {
            EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        }
        VirtualFileSystemTest::TearDown();
    }

    ShaderManager m_shaders;
};

TEST_F(ShaderManagerFileTest, FragmentFilesAndExtraTextures)
{
    testsupport::writeFile(m_root / "effects" / "glow.frag", InvertFragment);
    m_shaders.createFragmentShader("glow", "/effects/glow", false);
    const auto glow = m_shaders.getShader("glow");
    ASSERT_NE(glow, nullptr) << "the name without a type is read as a .frag file";
    EXPECT_TRUE(glow->isLinked());

    GLTest::makeImage(Size(1, 1), {rgba(10, 20, 30)})->savePNG("/effects/noise.png");
    m_shaders.addMultiTexture("glow", "/effects/noise");
    // An unknown program name adds nothing anywhere: the size check below still finds the one
    // texture.
    m_shaders.addMultiTexture("unknown", "/effects/noise");
    ASSERT_EQ(glow->getMultiTextures().size(), 1u);
    EXPECT_EQ(glow->getMultiTextures()[0]->getSize(), Size(1, 1));

    LogCapture log;
    // A missing file is logged three times: by the read, by the compile that fails after it, and
    // by the manager, which then registers nothing. The messages show the path with .frag already
    // added.
    m_shaders.createFragmentShader("missing", "/effects/none", false);
    EXPECT_EQ(m_shaders.getShader("missing"), nullptr);
    EXPECT_EQ(log.count("Unable to load shader source form file '/effects/none.frag': "), 1u);
    EXPECT_EQ(log.count("Failed to compile shader: "), 1u);
    EXPECT_EQ(log.count("Unable to load fragment shader 'missing' from source file '/effects/none.frag'"), 1u);
}

} // namespace
