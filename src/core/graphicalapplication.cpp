/*
 * Brings the client's window, interface, graphics, draw pools and sound up and down around the
 * base application, and handles input, resizing, screenshots and scaling. Window callbacks hand
 * their work to g_dispatcher while the loops run; work on the graphics context goes the other way,
 * through g_mainDispatcher. m_onInputEvent is raised around input, close and resize, so that code
 * called from them can ask isOnInputEvent. init must come before run, and teardown after it.
 */
#include "core/graphicalapplication.h"

#include <GLES3/gl3.h>

#include "core/color.h"
#include "core/configmanager.h"
#include "core/eventdispatcher.h"
#include "core/logger.h"
#include "core/threadpool.h"
#include "graphics/drawpool.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/fontmanager.h"
#include "graphics/framebuffer.h"
#include "graphics/graphics.h"
#include "graphics/image.h"
#include "graphics/particlemanager.h"
#include "graphics/textureatlas.h"
#include "graphics/texturemanager.h"
#include "platform/inputevent.h"
#include "platform/platformwindow.h"
#include "sound/soundmanager.h"
#include "ui/uimanager.h"
#include "ui/uiwidget.h"

GraphicalApplication g_app;

GraphicalApplication::~GraphicalApplication() = default;

void GraphicalApplication::init(std::vector<std::string>& args, ApplicationContext* context)
{
    Application::init(args, context);

    // A context of another kind leaves m_drawEvents as setDrawEvents left it; a graphical one
    // replaces it.
    if (auto* graphicalContext = dynamic_cast<GraphicalApplicationContext*>(context))
        m_drawEvents = graphicalContext->getDrawEvents();

    g_window.init();
    // Stays hidden until run has polled both sides once and shows it.
    g_window.hide();
    g_window.setTitleBarColor(Color::black);

    // Before m_running is set the two polls run on one thread, so the size is applied directly;
    // afterwards the logic thread has to do it, as it changes the widgets.
    g_window.setOnResize([this](const Size& size) {
        if (m_running)
            g_dispatcher.addEventEx("Event", [this, size] { resize(size); });
        else
            resize(size);
    });
    g_window.setOnInputEvent([this](const InputEvent& event) {
        if (m_running)
            g_dispatcher.addEventEx("Event", [this, event] { inputEvent(event); });
        else
            inputEvent(event);
    });
    // Queued even before the loops run, so close starts from a dispatcher poll and not inside the
    // window's callback.
    g_window.setOnClose([this] { g_dispatcher.addEventEx("Event", [this] { close(); }); });

    g_ui.init();

    g_graphics.init();

    if (auto* graphicalContext = dynamic_cast<GraphicalApplicationContext*>(context);
        graphicalContext && graphicalContext->getSpriteSize() != 0)
        g_drawPools.setSpriteSize(graphicalContext->getSpriteSize());

    createDrawPools();

    // The first layout takes the window's current size instead of waiting for a resize callback.
    resize(g_window.getSize());

    g_sounds.init();

    m_processingFrameCounter.start();
    m_graphicsFrameCounter.start();
}

void GraphicalApplication::createDrawPools()
{
    // A requested atlas size of 0 stands for the largest texture the graphics allow;
    // a size below 1 creates no atlas.
    const int maxAtlasSize = g_configs.getMaxAtlasSize();
    auto makeAtlas = [&](int requested, int kind, bool secondLayer) -> TextureAtlasPtr {
        const int size = requested == 0 ? g_graphics.getMaxTextureSize() : requested;
        if (size < 1)
            return nullptr;
        return std::make_shared<TextureAtlas>(kind, size, secondLayer, maxAtlasSize);
    };
    const TextureAtlasPtr mapAtlas = makeAtlas(g_configs.getMapAtlasSize(), 0, false);
    // Shared by the creature information, foreground map and foreground pools; mapAtlas serves the
    // map pool alone, and the light pool has none. Either may be null when its size is below 1.
    const TextureAtlasPtr foregroundAtlas = makeAtlas(g_configs.getForegroundAtlasSize(), 1, true);

    auto map = std::make_unique<DrawPool>(DrawPoolType::MAP);
    auto mapFrameBuffer = std::make_shared<FrameBuffer>();
    mapFrameBuffer->setResetStateOnBind(true);
    mapFrameBuffer->setAlphaWriting(false);
    mapFrameBuffer->setNoBlendingOnDraw(true);
    map->setFrameBuffer(mapFrameBuffer);
    map->setAtlas(mapAtlas);

    auto creatureInformation = std::make_unique<DrawPool>(DrawPoolType::CREATURE_INFORMATION);
    creatureInformation->setAtlas(foregroundAtlas);
    creatureInformation->setRefreshDelay(2);
    creatureInformation->setBatching(true);
    // Names, bars and texts change only when something moves: unchanged frames need
    // not be drawn again, nor does an unchanged light map.
    creatureInformation->setFrameHashing(DrawPool::FrameHashing::Draws);

    auto light = std::make_unique<DrawPool>(DrawPoolType::LIGHT);
    light->setFrameHashing(DrawPool::FrameHashing::DrawsAndActions);

    auto foregroundMap = std::make_unique<DrawPool>(DrawPoolType::FOREGROUND_MAP);
    foregroundMap->setAtlas(foregroundAtlas);
    foregroundMap->setRefreshDelay(2);
    foregroundMap->setBatching(true);
    foregroundMap->setFrameHashing(DrawPool::FrameHashing::Draws);

    auto foreground = std::make_unique<DrawPool>(DrawPoolType::FOREGROUND);
    auto foregroundFrameBuffer = std::make_shared<FrameBuffer>();
    foregroundFrameBuffer->setResetStateOnBind(true);
    foreground->setFrameBuffer(foregroundFrameBuffer);
    auto temporary = std::make_shared<FrameBuffer>();
    temporary->setResetStateOnBind(true);
    foreground->getTemporaryFrameBuffers().push_back(temporary);
    foreground->setAtlas(foregroundAtlas);
    foreground->setRefreshDelay(100);

    // Each pool is set up in full before it is handed over; the local pointers are empty from here
    // on.
    g_drawPools.setPool(DrawPoolType::MAP, std::move(map));
    g_drawPools.setPool(DrawPoolType::CREATURE_INFORMATION, std::move(creatureInformation));
    g_drawPools.setPool(DrawPoolType::LIGHT, std::move(light));
    g_drawPools.setPool(DrawPoolType::FOREGROUND_MAP, std::move(foregroundMap));
    g_drawPools.setPool(DrawPoolType::FOREGROUND, std::move(foreground));
}

void GraphicalApplication::inputEvent(const InputEvent& event)
{
    m_onInputEvent = true;
    g_ui.inputEvent(event);
    m_onInputEvent = false;
}

void GraphicalApplication::terminate()
{
    g_window.hide();
    Application::terminate();
}

void GraphicalApplication::teardown()
{
    // Particles and interface end before the base teardown, sound after it. Pools, fonts and
    // graphics then go while the window still exists, since init created the window before the
    // graphics; the window is last.
    g_particles.terminate();
    g_ui.terminate();

    Application::teardown();

    g_sounds.terminate();

    g_drawPools.terminate();
    g_fonts.clearFonts();
    g_graphics.terminate(); // the texture cache with it

    g_window.terminate();
    m_terminated = true;
}

bool GraphicalApplication::close()
{
    m_onInputEvent = true;
    const bool answer = Application::close();
    m_onInputEvent = false;
    return answer;
}

// Takes the size in pixels. The viewport keeps it, while the root widget and the foreground pool
// get it divided by the display density, fractions cut off: 1920x1080 at density 1.5 gives
// 1280x720.
void GraphicalApplication::resize(const Size& size)
{
    g_graphics.setViewportSize(size);
    const float scale = g_window.getDisplayDensity();
    const int width = static_cast<int>(size.width() / scale);
    const int height = static_cast<int>(size.height() / scale);

    m_onInputEvent = true;
    if (const auto& root = g_ui.getRootWidget()) {
        const Rect& rect = root->getRect();
        // Corners are inclusive, hence the -1: a width of 1280 from left 0 ends at 1279. The root
        // keeps its top left corner.
        root->setRect(Rect::fromCorners(rect.left(), rect.top(), rect.left() + width - 1, rect.top() + height - 1));
    }
    m_onInputEvent = false;

    // The pool is resized on the main thread, and looked up only when the event runs. The scaled
    // size is captured by value, so a later resize can't alter this one.
    g_mainDispatcher.addEventEx("Event", [width, height] {
        if (auto* pool = g_drawPools.get(DrawPoolType::FOREGROUND))
            pool->resize(Size(width, height));
    });
}

void GraphicalApplication::doScreenshot(std::string file)
{
    if (file.empty())
        file = "screenshot.png";
    // The pixels are read on the main thread, which owns the graphics context, from
    // the next frame drawn (a buffer already swapped holds no defined picture); the
    // PNG is encoded on a pool worker. With no frame to come they are read at once.
    g_mainDispatcher.addEventEx("Event", [this, file] {
        // Decided when the event runs, not when the screenshot was asked for: the loop may have
        // begun to stop in between.
        if (m_running && !m_stopping)
            m_pendingScreenshots.push_back(file);
        else
            readScreenshot(file);
    });
}

void GraphicalApplication::readScreenshot(const std::string& file)
{
    const Size size = g_graphics.getViewportSize();
    // An empty viewport has no pixels to read; the request is logged and dropped, not kept for a
    // later frame.
    if (size.width() <= 0 || size.height() <= 0) {
        g_logger.error("Can't do screenshot: no viewport");
        return;
    }
    FrameBuffer::savePixels(0, 0, size, file, "Can't do screenshot");
}

void GraphicalApplication::readPendingScreenshots()
{
    // Several requests waiting together are read from the same frame, each into its own file.
    // Clearing the list afterwards keeps the next frame from writing them again.
    for (const std::string& file : m_pendingScreenshots)
        readScreenshot(file);
    m_pendingScreenshots.clear();
}

void GraphicalApplication::doMapScreenshot(std::string file)
{
    // Without draw hooks the request is dropped silently.
    if (m_drawEvents)
        m_drawEvents->doMapScreenshot(std::move(file));
}

void GraphicalApplication::setHUDScale(float scale)
{
    // The density is set before onDisplayDensityChanged, so whatever that calls reads the new
    // value.
    if (scale != g_window.getDisplayDensity()) {
        g_window.setDisplayDensity(scale);
        g_window.onDisplayDensityChanged();
    }
    // Runs even for an unchanged scale. The viewport size is in pixels and independent of the
    // density, so resize can derive the new layout from it: 1920 wide going from 1.0 to 2.0 gives
    // the root 960.
    resize(g_graphics.getViewportSize());
}

bool GraphicalApplication::isScaled() const { return g_window.getDisplayDensity() != 1.0f; }

void GraphicalApplication::setLoadingAsyncTexture(bool v)
{
    if (!m_drawEvents) {
        m_loadingAsyncTexture = v;
        return;
    }
    // The hooks can force loading on, whatever v says, and they are told the resulting value
    // rather than the requested one. Without hooks v is stored as it is.
    m_loadingAsyncTexture = m_drawEvents->forcesAsyncTextureLoading() ? true : v;
    m_drawEvents->onAsyncTextureLoadingChange(m_loadingAsyncTexture);
}
