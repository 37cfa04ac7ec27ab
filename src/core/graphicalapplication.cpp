#include "core/graphicalapplication.h"

#include "core/eventdispatcher.h"
#include "core/logger.h"
#include "core/threadpool.h"
#include "graphics/drawpool.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/fontmanager.h"
#include "graphics/graphics.h"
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

    if (auto* graphicalContext = dynamic_cast<GraphicalApplicationContext*>(context))
        m_drawEvents = graphicalContext->getDrawEvents();

    g_window.init();
    g_window.hide();
    g_window.setTitleBarColor(Color::black);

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
    g_window.setOnClose([this] { g_dispatcher.addEventEx("Event", [this] { close(); }); });

    auto root = std::make_shared<UIWidget>();
    root->setPositionKind(UIWidget::PositionRelative);
    g_ui.setRootWidget(root);
    root->setId("root");
    g_ui.setMouseReceiver(root);
    g_ui.setKeyboardReceiver(root);

    g_graphics.init();

    if (auto* graphicalContext = dynamic_cast<GraphicalApplicationContext*>(context);
        graphicalContext && graphicalContext->getSpriteSize() != 0)
        g_drawPools.setSpriteSize(graphicalContext->getSpriteSize());

    g_drawPools.createPools();

    resize(g_window.getSize());

    g_sounds.init();

    m_processingFrameCounter.start();
    m_graphicsFrameCounter.start();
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
    g_particles.terminate();
    g_ui.terminate();

    Application::teardown();

    g_sounds.terminate();

    g_drawPools.terminate();
    g_fonts.clearFonts();
    g_textures.terminate();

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

void GraphicalApplication::resize(const Size& size)
{
    g_graphics.setViewportSize(size);
    const float scale = g_window.getHUDScale();
    const int width = static_cast<int>(size.width() / scale);
    const int height = static_cast<int>(size.height() / scale);

    m_onInputEvent = true;
    if (const auto& root = g_ui.getRootWidget()) {
        const Rect& rect = root->getRect();
        root->setRect(Rect(Point(rect.left(), rect.top()), Point(rect.left() + width - 1, rect.top() + height - 1)));
    }
    m_onInputEvent = false;

    g_mainDispatcher.addEventEx("Event", [width, height] {
        if (auto* pool = g_drawPools.get(DrawPoolType::FOREGROUND))
            pool->resize(Size(width, height));
    });
}

void GraphicalApplication::doScreenshot(std::string file)
{
    if (file.empty())
        file = "screenshot.png";
    g_mainDispatcher.addEventEx("Event", [file] {
        try {
            g_graphics.saveScreenshot(file);
        } catch (const std::exception& e) {
            g_logger.error(std::string("Can't do screenshot: ") + e.what());
        }
    });
}

void GraphicalApplication::doMapScreenshot(std::string file)
{
    if (m_drawEvents)
        m_drawEvents->doMapScreenshot(std::move(file));
}

void GraphicalApplication::setHUDScale(float scale)
{
    if (scale != g_window.getHUDScale()) {
        g_window.setHUDScale(scale);
        g_window.onHUDScaleChange();
    }
    resize(g_graphics.getViewportSize());
}

bool GraphicalApplication::isScaled() const { return g_window.getHUDScale() != 1.0f; }

void GraphicalApplication::setLoadingAsyncTexture(bool v)
{
    if (!m_drawEvents) {
        m_loadingAsyncTexture = v;
        return;
    }
    m_loadingAsyncTexture = m_drawEvents->forcesAsyncTextureLoading() ? true : v;
    m_drawEvents->onAsyncTextureLoadingChange(m_loadingAsyncTexture);
}
