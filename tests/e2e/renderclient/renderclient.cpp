// The client's application started as main starts it (work directory, user
// directory, init.lua, the two loops, the orderly shutdown), with a fixed scene in
// place of the game layer's draw hooks: textured quads into the map pool (frame
// buffer and atlas), coloured rectangles into the creature-information pool and
// textured quads and a line of TrueType text (the font init.lua imports) into the
// texts pool, drawn by a task of the logic thread. After
// some frames it takes a screenshot ("render.png" in the user directory) and exits
// from the logic thread.
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/applicationcontext.h"
#include "core/applicationdrawevents.h"
#include "core/eventdispatcher.h"
#include "core/graphicalapplication.h"
#include "core/logger.h"
#include "core/resourcemanager.h"
#include "graphics/bitmapfont.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/fontmanager.h"
#include "graphics/graphics.h"
#include "graphics/image.h"
#include "graphics/preparedtext.h"
#include "graphics/rendercontext.h"
#include "graphics/texture.h"
#include "script/luainterface.h"

namespace {

// A square texture of cells of two colours (bytes r, g, b, a each).
TexturePtr makeChecker(int size, int cell, uint32_t first, uint32_t second)
{
    std::vector<uint8_t> pixels(static_cast<size_t>(size) * size * 4);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const uint32_t c = ((x / cell + y / cell) % 2 == 0) ? first : second;
            uint8_t* p = &pixels[(static_cast<size_t>(y) * size + x) * 4];
            p[0] = c & 0xFF;
            p[1] = (c >> 8) & 0xFF;
            p[2] = (c >> 16) & 0xFF;
            p[3] = c >> 24;
        }
    }
    auto texture = std::make_shared<Texture>(std::make_shared<Image>(Size(size, size), 4, std::move(pixels)));
    texture->allowAtlasCache();
    return texture;
}

constexpr uint32_t packed(uint8_t r, uint8_t g, uint8_t b) { return r | (g << 8) | (b << 16) | 0xFF000000u; }

class Scene : public ApplicationDrawEvents
{
public:
    static constexpr int ScreenshotAfter = 10; // frames rendered
    static constexpr int ExitAfter = 40;
    static constexpr const char* LabelFont = "DejaVuSans_24";

    // Before the loops start: the label is drawn by the texts pool's task only.
    void setLabelFont(const BitmapFontPtr& font)
    {
        m_label.setAlign(Fw::AlignTopLeft);
        m_label.setFont(font);
        m_label.setText("Velmora");
    }

    void preLoad() override {}
    bool canDraw(DrawPoolType type) const override
    {
        return type == DrawPoolType::MAP || type == DrawPoolType::FOREGROUND_MAP;
    }

    void draw(DrawPoolType type) override
    {
        if (type == DrawPoolType::FOREGROUND_MAP) {
            drawTexts();
            return;
        }
        const Size viewport = g_graphics.getViewportSize();
        g_drawPools.preDraw(
            DrawPoolType::MAP,
            [this] {
                // Two draws of one texture in a row share a batch; the texture goes
                // into the map atlas at its first render.
                g_drawPools.addTexturedRect(Rect(16, 16, 64, 64), m_map, Rect(0, 0, 16, 16));
                g_drawPools.addTexturedRect(Rect(16, 144, 32, 32), m_map, Rect(0, 0, 16, 16));
            },
            {}, Rect(0, 0, viewport.width(), viewport.height()), Rect(), Color(40, 40, 40));
        g_drawPools.preDraw(DrawPoolType::CREATURE_INFORMATION, [] {
            g_drawPools.addFilledRect(Rect(96, 16, 32, 32), Color(255, 0, 0));
            g_drawPools.addBoundingRect(Rect(144, 16, 32, 32), Color(0, 0, 255), 4);
            g_drawPools.setOpacity(0.5f, true);
            g_drawPools.addFilledRect(Rect(192, 16, 32, 32), Color(255, 255, 255));
        });

        const int frames = m_rendered.load();
        if (frames >= ScreenshotAfter && !m_screenshotTaken) {
            m_screenshotTaken = true;
            g_logger.info("render client: {} frames rendered, taking the screenshot", frames);
            g_app.doScreenshot("render.png");
        }
        if (frames >= ExitAfter && !g_app.isStopping()) {
            g_logger.info("render client: done");
            g_app.exit();
        }
    }

    bool usesProtobufAssets() const override { return false; }
    bool forcesAsyncTextureLoading() const override { return false; }
    void onAsyncTextureLoadingChange(bool) override {}
    void doMapScreenshot(std::string) override {}

private:
    void drawTexts()
    {
        g_drawPools.preDraw(DrawPoolType::FOREGROUND_MAP, [this] {
            g_drawPools.addTexturedRect(Rect(16, 96, 32, 32), m_texts, Rect(0, 0, 8, 8));
            m_label.draw(Rect(64, 96, 160, 40), Color(255, 0, 255));
            // Counted on the main thread, where the frame is rendered.
            g_drawPools.addAction([this] { ++m_rendered; });
        });
    }

    TexturePtr m_map = makeChecker(16, 4, packed(255, 255, 0), packed(0, 128, 255));
    TexturePtr m_texts = makeChecker(8, 8, packed(0, 255, 0), packed(0, 255, 0));
    PreparedText m_label;
    std::atomic<int> m_rendered{0};
    bool m_screenshotTaken = false;
};

} // namespace

int main(int argc, char* argv[])
{
    std::vector<std::string> args(argv, argv + argc);
    g_resources.init(args[0].c_str());
    if (!g_resources.loadExecutablePath())
        return 1;
    const std::string userDirOption = "--user-dir=";
    for (const auto& arg : args) {
        if (arg.rfind(userDirOption, 0) == 0)
            g_resources.setUserDirOption(arg.substr(userDirOption.size()));
    }
    if (!g_resources.discoverWorkDir("init.lua"))
        g_logger.fatal("Unable to find work directory, the application cannot be initialized.");

    auto scene = std::make_shared<Scene>();
    auto* context = new GraphicalApplicationContext(32, scene);
    g_app.init(args, context);
    if (!g_lua.runScriptFile("init.lua"))
        g_logger.fatal("Unable to run script init.lua!");
    const BitmapFontPtr font = g_fonts.fontExists(Scene::LabelFont) ? g_fonts.getFont(Scene::LabelFont) : nullptr;
    if (!font)
        g_logger.fatal("render client: init.lua imported no font {}", Scene::LabelFont);
    scene->setLabelFont(font);

    // The map pool's frame buffer follows the window, as the map view would size it.
    // The frame goes through the screen pass with a plain textured program: solid
    // draws straight onto the X11 window surface come out wrong on the software
    // renderer (they are right in frame buffers), so the scene is drawn into the
    // screen target and that is put on the window.
    g_mainDispatcher.addEvent([] {
        if (auto* map = g_drawPools.get(DrawPoolType::MAP))
            map->getFrameBuffer()->resize(g_graphics.getViewportSize());
        g_drawPools.setScreenShaderProgram(g_renderContext->getDrawTexturedProgram());
    });

    g_app.run();
    g_app.terminate();
    g_app.teardown();
    scene.reset();
    return 0;
}
