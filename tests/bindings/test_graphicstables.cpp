// g_graphics, g_atlas, g_textures and g_shaders as scripts see them.
#include <memory>
#include <thread>

#include "bindings/bindingstest.h"
#include "core/eventdispatcher.h"
#include "core/resourcemanager.h"
#include "graphics/graphics.h"
#include "graphics/image.h"
#include "graphics/paintershaderprogram.h"
#include "graphics/shadermanager.h"
#include "graphics/texturemanager.h"
#include "support/tempdir.h"

// Drives the graphics tables from script code and compares the answers with the C++ singletons
// behind them. The fixture readies the main dispatcher before the script state and empties shaders
// and textures after each test, because those singletons outlive it. Texture calls take effect
// directly on the test's thread, while shader work asked for from a second thread takes effect
// only when the test polls g_mainDispatcher.
class GraphicsTables : public BindingsTest
{
protected:
    void SetUp() override
    {
        g_mainDispatcher.init();
        BindingsTest::SetUp();
    }

    void TearDown() override
    {
        g_shaders.terminate();
        g_textures.clearCache();
        BindingsTest::TearDown();
    }
};

TEST_F(GraphicsTables, GraphicsAndAtlasAnswerWithoutAContext)
{
    // The viewport belongs to the shared g_graphics object, so the old size is put back before
    // later checks or tests can see 800 x 600.
    const Size saved = g_graphics.getViewportSize();
    g_graphics.setViewportSize(Size(800, 600));
    EXPECT_EQ(eval<Size>("g_graphics.getViewportSize()"), Size(800, 600));
    g_graphics.setViewportSize(saved);
    EXPECT_EQ(eval<std::string>("type(g_graphics.getRenderer())"), "string");
    EXPECT_EQ(eval<std::string>("g_graphics.getVendor()"), g_graphics.getVendor());
    EXPECT_EQ(eval<std::string>("g_atlas.getStats()"), "map=disabled | fg=disabled");
}

TEST_F(GraphicsTables, TexturesArePreloadedAndCleared)
{
    testsupport::TempDir root;
    // The resource manager is restarted on the temporary directory, which serves both as write
    // directory and as search path, so the PNG saved as /icon.png is the one that preload finds.
    g_resources.terminate();
    ASSERT_TRUE(g_resources.init(nullptr));
    ASSERT_TRUE(g_resources.setWriteDir(root.path().generic_string()));
    ASSERT_TRUE(g_resources.addSearchPath(root.dir()));
    std::make_shared<Image>(Size(2, 2))->savePNG("/icon.png");

    run("g_textures.preload('/icon', true)");
    EXPECT_EQ(g_textures.getCacheSize(), 1u);
    // The lookup uses the same extensionless name and smooth flag as the preload.
    const TexturePtr icon = g_textures.findTexture("/icon", true);
    ASSERT_NE(icon, nullptr);
    EXPECT_TRUE(icon->isSmooth());

    // A file that cannot be loaded is reported by the texture manager, not raised.
    EXPECT_TRUE(eval<bool>("select('#', g_textures.preload('/none', false)) == 0"));
    EXPECT_EQ(countLogs("Unable to load texture '/none'", Fw::LogError), 1);

    run("g_textures.clearCache()");
    EXPECT_EQ(g_textures.getCacheSize(), 0u);
    g_resources.terminate();
}

TEST_F(GraphicsTables, ShadersAreHandedToScriptsAndClearedOnTheMainThread)
{
    EXPECT_TRUE(eval<bool>("g_shaders.getShader('glow') == nil"));
    const auto glow = std::make_shared<PainterShaderProgram>();
    ASSERT_TRUE(g_shaders.registerShader("glow", glow));
    EXPECT_EQ(eval<std::string>("g_shaders.getShader('glow'):getClassName()"), "PainterShaderProgram");
    EXPECT_EQ(eval<std::string>("type(g_shaders.getShader('glow').addMultiTexture)"), "function");

    // Scripts run on the logic thread: the work waits for the main thread's poll.
    std::thread([this] { run("g_shaders.createShader('plain', true) g_shaders.clear(1, 2)"); }).join();
    EXPECT_EQ(g_shaders.getShader("glow"), glow) << "clear returns before any program is dropped";
    g_mainDispatcher.poll();
    EXPECT_EQ(g_shaders.getShader("glow"), nullptr);
    EXPECT_EQ(g_shaders.getShader("plain"), nullptr) << "created, then cleared, in the order asked";

    // The same creation without a clear behind it, so the program survives and its framebuffer
    // flag can be read.
    std::thread([this] { run("g_shaders.createShader('plain', true)"); }).join();
    g_mainDispatcher.poll();
    const auto plain = g_shaders.getShader("plain");
    ASSERT_NE(plain, nullptr);
    EXPECT_TRUE(plain->isUseFramebuffer());
    // The id is 1 even though glow and an earlier plain were registered before the clear.
    EXPECT_EQ(plain->getId(), 1);
}
