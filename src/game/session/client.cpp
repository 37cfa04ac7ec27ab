/*
 * Decides which draw pools can be recorded and passes each one to the map view or the interface.
 * Drawing starts from a cached map panel: the MAP pass finds it by id and stores it, the other map
 * passes and preLoad reuse it, and a draw while offline or a destroyed widget drops it. Callers
 * copy the shared pointer under the mutex and work on the copy, so a panel replaced on another
 * thread stays alive until the call ends. Screenshots are queued on the main dispatcher.
 */
#include "game/session/client.h"

#include "core/eventdispatcher.h"
#include "core/logger.h"
#include "game/map/lightview.h"
#include "game/map/mapview.h"
#include "game/session/game.h"
#include "game/session/gameconfig.h"
#include "game/things/spritemanager.h"
#include "graphics/drawpoolmanager.h"
#include "ui/uimanager.h"
#include "ui/uiwidget.h"

Client g_client;

namespace {
bool poolCanRepaint(DrawPoolType type)
{
    const DrawPool* pool = g_drawPools.get(type);
    return pool && pool->canRepaint();
}

const char* const MapPanelId = "gameMapPanel";

// Null for an empty pointer or a widget that is no map view holder. The raw result is valid only
// while the caller keeps its shared pointer.
MapViewHolder* holderOf(const std::shared_ptr<UIWidget>& panel)
{
    return panel ? dynamic_cast<MapViewHolder*>(panel.get()) : nullptr;
}

// A screenshot name from a script: a plain file name in the write directory.
bool isPlainFileName(const std::string& name)
{
    // A colon could name a drive on Windows, and an embedded null character would cut the name
    // short in C file calls.
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\:") == std::string::npos &&
           name.find('\0') == std::string::npos;
}
} // namespace

std::shared_ptr<UIWidget> Client::currentMapPanel(bool lookUp)
{
    std::shared_ptr<UIWidget> panel = getMapPanel();
    if (panel && panel->isDestroyed()) {
        std::lock_guard lock(m_mapPanelMutex);
        // The copy was taken before this lock, so another thread may have cached a new panel
        // since; only the destroyed one is cleared.
        if (m_mapPanel == panel)
            m_mapPanel.reset();
        panel.reset();
    }
    if (!panel && lookUp) {
        if (const auto& root = g_ui.getRootWidget()) {
            panel = root->recursiveGetChildById(MapPanelId);
            // A widget that has the id but holds no map is not cached, so the next MAP pass
            // searches again.
            if (panel && (panel->isDestroyed() || !holderOf(panel)))
                panel.reset();
            if (panel) {
                std::lock_guard lock(m_mapPanelMutex);
                m_mapPanel = panel;
            }
        }
    }
    return panel;
}

void Client::preLoad()
{
    // Does not search, so nothing is preloaded until a panel has been cached.
    const std::shared_ptr<UIWidget> panel = currentMapPanel(false);
    if (MapViewHolder* holder = holderOf(panel))
        if (const MapViewPtr& view = holder->getMapView())
            view->preLoad(holder->getMapArea());
}

void Client::draw(DrawPoolType type)
{
    if (type == DrawPoolType::FOREGROUND) {
        // The interface is drawn offline too, so this comes before the online test.
        g_ui.render(DrawPoolType::FOREGROUND);
        if (!g_game.isOnline())
            clearMapPanel();
        return;
    }
    if (!g_game.isOnline()) {
        clearMapPanel();
        return;
    }
    // Only the MAP pass searches the widget tree; the others draw nothing while no panel is
    // cached.
    const std::shared_ptr<UIWidget> panel = currentMapPanel(type == DrawPoolType::MAP);
    MapViewHolder* holder = holderOf(panel);
    if (!holder)
        return;
    const MapViewPtr view = holder->getMapView();
    if (!view)
        return;
    const Rect area = holder->getMapArea();
    if (type == DrawPoolType::FOREGROUND_MAP) {
        // Pending map events are polled before either draw below. This one pass records creature
        // information and then the map foreground.
        g_mapDispatcher.poll();
        view->draw(DrawPoolType::CREATURE_INFORMATION, area);
        view->draw(DrawPoolType::FOREGROUND_MAP, area);
        return;
    }
    view->draw(type, area);
}

bool Client::canDraw(DrawPoolType type) const
{
    switch (type) {
    case DrawPoolType::MAP:
        return g_game.isOnline();
    case DrawPoolType::CREATURE_INFORMATION:
    case DrawPoolType::FOREGROUND_MAP:
        return g_game.isOnline() && poolCanRepaint(type);
    case DrawPoolType::LIGHT: {
        if (!g_game.isOnline())
            return false;
        const MapViewPtr view = getMapView();
        return view && view->isDrawingLights() && view->getLightView() && view->getLightView()->isEnabled();
    }
    case DrawPoolType::FOREGROUND:
        return poolCanRepaint(type);
    default:
        return false;
    }
}

bool Client::usesProtobufAssets() const
{
    return g_game.isUsingProtobuf();
}

bool Client::forcesAsyncTextureLoading() const
{
    return g_game.isUsingProtobuf();
}

void Client::onAsyncTextureLoadingChange(bool)
{
    if (g_sprites.isLoaded())
        g_sprites.openFileStreams();
}

void Client::setDrawViewportEdge(bool enable)
{
    // The panel is held for the whole call.
    const std::shared_ptr<UIWidget> panel = getMapPanel();
    if (MapViewHolder* holder = panel && !panel->isDestroyed() ? holderOf(panel) : nullptr)
        if (holder->getMapView())
            holder->setDrawViewportEdge(enable);
}

bool Client::isDrawingViewportEdge() const
{
    // The edge is drawn where every tile is drawn, border ones included.
    const MapViewPtr view = getMapView();
    return view && view->isDrawingAllTiles();
}

void Client::doMapScreenshot(std::string fileName)
{
    if (!getMapView())
        return;
    if (fileName.empty())
        fileName = "screenshot_map.png";
    if (!isPlainFileName(fileName)) {
        g_logger.error("Can't do map screenshot: '{}' is not a plain file name", fileName);
        return;
    }
    // Three sprite sizes, used for both margins: a size of 32 gives 96.
    const uint16_t margin = uint16_t(g_gameConfig.getSpriteSize() * 3);
    // Runs later on the main dispatcher, so name and margin are captured by value and the pool is
    // looked up at that time.
    g_mainDispatcher.addEventEx("Event", [fileName, margin] {
        // The picture on the screen, not a next frame already filled ahead.
        if (DrawPool* pool = g_drawPools.get(DrawPoolType::MAP))
            pool->readShownPicture(
                [&](FrameBuffer& frameBuffer) { frameBuffer.doScreenshot(fileName, margin, margin); });
    });
}

void Client::clearMapPanel()
{
    std::lock_guard lock(m_mapPanelMutex);
    m_mapPanel.reset();
}

void Client::setMapPanel(const std::shared_ptr<UIWidget>& panel)
{
    std::lock_guard lock(m_mapPanelMutex);
    m_mapPanel = panel;
}

std::shared_ptr<UIWidget> Client::getMapPanel() const
{
    std::lock_guard lock(m_mapPanelMutex);
    return m_mapPanel;
}

// The result shares ownership, so the view stays valid for the caller even if the panel is dropped
// meanwhile.
std::shared_ptr<MapView> Client::getMapView() const
{
    const std::shared_ptr<UIWidget> panel = getMapPanel();
    if (!panel || panel->isDestroyed())
        return nullptr;
    MapViewHolder* holder = holderOf(panel);
    return holder ? holder->getMapView() : nullptr;
}
