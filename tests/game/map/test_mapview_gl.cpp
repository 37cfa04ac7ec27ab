// The map view drawn for real on Mesa's software renderer: the client's hooks draw
// a small scene of filled squares into the map pool's frame buffer, the light pool
// lays the light map over it (one lamp, night), and the map screenshot is written.
// The picture is kept as "map-view.png" and the screenshot as "screenshot_map.png"
// in the tests' output directory.
#include <gtest/gtest.h>

#include <fstream>

#include "core/eventdispatcher.h"
#include "core/resourcemanager.h"
#include "core/threadpool.h"
#include "game/gamedata.h"
#include "game/map/lightview.h"
#include "game/map/map.h"
#include "game/map/mapview.h"
#include "game/session/client.h"
#include "game/session/game.h"
#include "game/things/thing.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/glcontext.h"
#include "graphics/graphics.h"
#include "graphics/paintershaderprogram.h"
#include "graphics/shadermanager.h"
#include "graphics/shadersources.h"
#include "script/luainterface.h"
#include "support/tempdir.h"
#include "ui/uiwidget.h"

namespace {

struct ScratchFileSystem : testsupport::VirtualFileSystemTest
{
    void TestBody() override {}
    void up() { SetUp(); }
    void down() { TearDown(); }
    std::filesystem::path root() const { return m_root.path(); }
};

// A thing that only gives light.
class Lamp : public Thing
{
public:
    void drawLightSource(const Point& dest, LightView* lightView) override
    {
        if (lightView)
            lightView->addLightSource(Point(dest.x + 16, dest.y + 16), {5, 215});
    }
};

class Panel : public UIWidget, public MapViewHolder
{
public:
    MapViewPtr view = std::make_shared<MapView>();
    const MapViewPtr& getMapView() const override { return view; }
    Rect area = Rect(0, 0, 480, 352);
    Rect getMapArea() const override { return area; }
};

class MapViewGLTest : public gltest::GLTest
{
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        if (IsSkipped())
            return;
        m_files.up();
        ASSERT_TRUE(g_resources.setWriteDir(m_files.root().generic_string()));
        ASSERT_TRUE(g_resources.addSearchPath(m_files.root().generic_string()));
        g_lua.init();
        g_lua.registerClass<UIWidget>("UIWidget");
        g_dispatcher.init();
        g_mainDispatcher.init();
        auto map = std::make_unique<DrawPool>(DrawPoolType::MAP);
        auto frameBuffer = std::make_shared<FrameBuffer>();
        frameBuffer->setResetStateOnBind(true);
        frameBuffer->setAlphaWriting(false);
        frameBuffer->setNoBlendingOnDraw(true);
        map->setFrameBuffer(frameBuffer);
        g_drawPools.setPool(DrawPoolType::MAP, std::move(map));
        g_drawPools.setPool(DrawPoolType::LIGHT, std::make_unique<DrawPool>(DrawPoolType::LIGHT));
        g_map.setupFloors();
        g_graphics.setViewportSize(Size(480, 352));
    }
    void TearDown() override
    {
        if (!IsSkipped()) {
            g_client.clearMapPanel();
            if (g_game.isOnline())
                g_game.processGameEnd();
            g_map.clearSessionState();
            g_map.setLight({});
            g_dispatcher.poll();
            g_mainDispatcher.poll();
            g_drawPools.terminate();
            g_lua.terminate();
            m_files.down();
        }
        GLTest::TearDown();
    }

    static void keep(const std::string& name, int width, int height, const std::vector<uint32_t>& pixels)
    {
        std::vector<uint8_t> bytes(pixels.size() * 4);
        for (size_t i = 0; i < pixels.size(); ++i)
            for (int b = 0; b < 4; ++b)
                bytes[i * 4 + size_t(b)] = b == 3 ? 255 : uint8_t(pixels[i] >> (8 * b)); // the map has no alpha
        const auto png = gamedata::encodePng(width, height, bytes);
        std::filesystem::create_directories(VELMORA_TEST_OUTPUT_DIR);
        std::ofstream(std::string(VELMORA_TEST_OUTPUT_DIR) + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    }

    // Grey squares around the camera with one lamp on its square, at night, shown by
    // the panel; the map frame buffer sized.
    static void startNight(const std::shared_ptr<Panel>& panel)
    {
        const MapViewPtr& view = panel->view;
        const Position camera(100, 100, 7);
        for (int y = 94; y <= 106; ++y) {
            for (int x = 92; x <= 108; ++x) {
                const TilePtr& tile = g_map.getOrCreateTile(Position(x, y, 7));
                tile->setFill(Color(0xFF808080u));
                // A thing, so that the square counts as shown.
                tile->addThing(std::make_shared<Thing>(), -1);
            }
        }
        g_map.getTile(camera)->addThing(std::make_shared<Lamp>(), -1);
        g_map.setLight({0, 215}); // night
        g_game.processGameStart();
        g_client.setMapPanel(panel);
        view->setCameraPosition(camera);
        view->updateLight();
        ASSERT_TRUE(g_client.canDraw(DrawPoolType::LIGHT));
        g_mainDispatcher.poll(); // the map frame buffer takes the view's size
    }

    ScratchFileSystem m_files;
};

TEST_F(MapViewGLTest, MapLightAndScreenshot)
{
    auto panel = std::make_shared<Panel>();
    ASSERT_NO_FATAL_FAILURE(startNight(panel));

    g_client.preLoad();
    g_client.draw(DrawPoolType::MAP);
    g_client.draw(DrawPoolType::LIGHT);

    const FrameBufferPtr target = makeTarget(Size(480, 352));
    target->bind();
    g_drawPools.draw();
    target->release();
    const auto pixels = readPixels(*target);
    keep("map-view.png", 480, 352, pixels);

    const auto at = [&](int x, int y) { return pixels[size_t(y) * 480 + size_t(x)]; };
    // The camera square is shown at (224, 160): lit fully, its grey stays.
    const uint32_t lit = at(240, 176);
    EXPECT_NEAR(int(lit & 0xFF), 0x80, 2) << gltest::describe(lit);
    // One square east: 0.8 of the lamp.
    EXPECT_NEAR(int(at(272, 176) & 0xFF), 0x66, 3) << gltest::describe(at(272, 176));
    // Far away: the night leaves it black.
    EXPECT_LE(int(at(16, 16) & 0xFF), 2) << gltest::describe(at(16, 16));

    g_client.doMapScreenshot("");
    g_mainDispatcher.poll();
    g_threadPool->waitForTasks();
    const auto written = m_files.root() / "screenshot_map.png";
    ASSERT_TRUE(std::filesystem::exists(written));
    std::filesystem::create_directories(VELMORA_TEST_OUTPUT_DIR);
    std::filesystem::copy_file(written, std::string(VELMORA_TEST_OUTPUT_DIR) + "/screenshot_map.png",
                               std::filesystem::copy_options::overwrite_existing);
    EXPECT_GT(std::filesystem::file_size(written), 100u);
}

// Without a map shader the map picture and the names and bars over it take the light
// as they are drawn, and the light pool draws nothing more: the window shows what the
// separate light pass gives (an action among the names keeps that pass), to the
// rounding of a channel (two on translucent names). Only the map area is lit: a bar reaching out of it and the
// texts drawn after the light keep their colours.
TEST_F(MapViewGLTest, LightTakenInPlaceShowsWhatTheLightPassShows)
{
    auto panel = std::make_shared<Panel>();
    panel->area = Rect(40, 24, 400, 300);
    ASSERT_NO_FATAL_FAILURE(startNight(panel));
    g_client.preLoad();
    g_client.draw(DrawPoolType::MAP);
    g_client.draw(DrawPoolType::LIGHT);
    g_drawPools.setPool(DrawPoolType::CREATURE_INFORMATION, std::make_unique<DrawPool>(DrawPoolType::CREATURE_INFORMATION));
    g_drawPools.setPool(DrawPoolType::FOREGROUND_MAP, std::make_unique<DrawPool>(DrawPoolType::FOREGROUND_MAP));
    // Rows of alpha 0, 64, 128, 192 and 255, white to red.
    std::vector<uint32_t> glyph;
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 8; ++x)
            glyph.push_back(gltest::rgba(255, uint8_t(255 - 32 * x), uint8_t(255 - 32 * x), uint8_t(std::min(255, 64 * y))));
    const TexturePtr texture = makeTexture(Size(8, 5), glyph);
    const auto recordNames = [&](bool keepLightPass) {
        g_drawPools.preDraw(DrawPoolType::CREATURE_INFORMATION, [&] {
            g_drawPools.addFilledRect(Rect(20, 100, 60, 8), Color(200, 40, 40, 255)); // across the map's left edge
            g_drawPools.addFilledRect(Rect(200, 150, 80, 40), Color(40, 220, 90, 128)); // over the lamp
            g_drawPools.addTexturedRect(Rect(230, 160, 64, 40), texture, Rect(0, 0, 8, 5));
            g_drawPools.addTexturedRect(Rect(60, 40, 64, 40), texture, Rect(0, 0, 8, 5)); // in the dark
            if (keepLightPass)
                g_drawPools.addAction([] {});
        });
    };
    g_drawPools.preDraw(DrawPoolType::FOREGROUND_MAP,
                        [] { g_drawPools.addFilledRect(Rect(300, 60, 30, 10), Color(250, 240, 230, 255)); });
    const LightView& light = *panel->view->getLightView();
    const FrameBufferPtr target = makeTarget(Size(480, 352));
    const auto drawWindow = [&] {
        target->bind();
        g_drawPools.draw();
        target->release();
        return readPixels(*target);
    };

    recordNames(false);
    const auto inPlace = drawWindow();
    EXPECT_TRUE(light.isLitInPlaceThisPass());
    recordNames(true);
    const auto separate = drawWindow();
    EXPECT_FALSE(light.isLitInPlaceThisPass());

    const auto at = [](const std::vector<uint32_t>& pixels, int x, int y) { return pixels[size_t(y) * 480 + size_t(x)]; };
    // The light rounds each translucent layer on its own instead of once after them:
    // there a channel may differ by two.
    const Rect translucent = Rect(200, 150, 80, 40).united(Rect(230, 160, 64, 40)).united(Rect(60, 40, 64, 40));
    int largest = 0, largestOpaque = 0;
    for (size_t i = 0; i < inPlace.size(); ++i) {
        for (int c = 0; c < 3; ++c) {
            const int d = std::abs(int((inPlace[i] >> (8 * c)) & 0xFF) - int((separate[i] >> (8 * c)) & 0xFF));
            largest = std::max(largest, d);
            if (!translucent.contains(Point(int(i % 480), int(i / 480))))
                largestOpaque = std::max(largestOpaque, d);
        }
    }
    EXPECT_LE(largestOpaque, 1);
    EXPECT_LE(largest, 2);
    // A map shader keeps the separate pass, and the same picture.
    auto plain = std::make_shared<PainterShaderProgram>();
    plain->addShaderFromSourceCode(Shader::Vertex, shadersources::texturedVertex());
    plain->addShaderFromSourceCode(Shader::Fragment,
                                   std::string(shadersources::fragmentMain) + std::string(shadersources::texturedPixel));
    ASSERT_TRUE(plain->link());
    ASSERT_TRUE(g_shaders.registerShader("plain", plain));
    panel->view->setShader("plain", 0, 0);
    g_mainDispatcher.poll();
    recordNames(false);
    const auto shaded = drawWindow();
    EXPECT_FALSE(light.isLitInPlaceThisPass());
    g_shaders.terminate();
    EXPECT_EQ(shaded, separate);

    for (const auto* pixels : {&inPlace, &separate}) {
        // Out of the map the bar keeps its red; in the dark its other end is black.
        EXPECT_EQ(at(*pixels, 25, 104) & 0xFFFFFF, gltest::rgba(200, 40, 40) & 0xFFFFFF) << gltest::describe(at(*pixels, 25, 104));
        EXPECT_LE(int(at(*pixels, 70, 104) & 0xFF), 2) << gltest::describe(at(*pixels, 70, 104));
        EXPECT_LE(int(at(*pixels, 100, 70) & 0xFF), 2) << gltest::describe(at(*pixels, 100, 70));
        // Near the lamp the name is lit; the text after the light is not dimmed.
        EXPECT_GT(int((at(*pixels, 240, 175) >> 8) & 0xFF), 100) << gltest::describe(at(*pixels, 240, 175));
        EXPECT_EQ(at(*pixels, 310, 65) & 0xFFFFFF, gltest::rgba(250, 240, 230) & 0xFFFFFF) << gltest::describe(at(*pixels, 310, 65));
    }
}

} // namespace
